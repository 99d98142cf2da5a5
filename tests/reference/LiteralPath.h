#pragma once

#include <atomic>

#include "TROVEK/SignalState.h"
#include "TROVEK/TROVEK.h"

class IPlugBase;

// The per-frame signal path exactly as written: at every frame all four setters of all six band
// filters (type, gain, Q, rate, frequency, each designing), then the filters, the flush, the
// output gains and the mid/side decoding. The reference that the shipped FastPath is compared
// with bit for bit; built only into the tests and the benchmarks.
//
// Frames 0 .. nFrames-1 (nFrames > 0) of a block whose block-start steps have run, on state's
// smoothers, filters and converted values, with the switches and the rate of plug (the rate read
// at every setFs).
void LiteralFrames(SignalState& state, const IPlugBase& plug, double** inputs, double** outputs,
                   int nFrames);

// The plug-in with a choice of per-frame path: the shipped one (the default) or LiteralFrames.
// The block-start steps are the plug-in's own either way.
class LiteralTROVEK : public TROVEK
{
public:
  LiteralTROVEK() : TROVEK(IPlugInstanceInfo{}) {}

  // Any thread; takes effect at the next block.
  void UseLiteralPath(bool literal) { mLiteral.store(literal, std::memory_order_relaxed); }

  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;

private:
  std::atomic<bool> mLiteral{false};
};
