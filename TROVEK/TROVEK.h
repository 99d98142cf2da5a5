#pragma once

#include <atomic>

#include "Coeffs/Smooth.h"
#include "TROVEK/FastBand.h"
#include "TROVEK/NewBiquad.h"
#include "TROVEK/TROVEKParams.h"
#include "kit/vst3/IPlugVST3.h"

class FastSmooth;

// The equalizer: two lanes (left/right or mid/side) of low shelf, twice-rate peaking mid band
// and twice-rate high shelf, with smoothed gains, frequencies and output gains, a link of the
// right-hand settings to the left-hand ones and per-channel bypass.
class TROVEK : public IPlugVST3
{
public:
  // The four-character codes "TRV1" (plug-in) and "Cvwk" (maker), first character in the most
  // significant byte.
  static const int kUniqueID;
  static const int kMfrID;

  explicit TROVEK(IPlugInstanceInfo instanceInfo);
  ~TROVEK() override;

  // [main thread] Takes and releases the plug-in mutex; changes nothing, so filters, smoothers
  // and caches carry over every set-up and change of sample rate.
  void Reset() override;
  // [mutex taken, nests] Caches the raw value of parameters 0..14; other indices do nothing.
  void OnParamChange(int paramIdx) override;
  // [audio thread, mutex held] One block: link, step conversion, smoothing coefficient, then
  // the per-frame signal path.
  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;

  // For tests and benchmarks only: true runs the per-frame path exactly as written, all four
  // setters of all six band filters designing at every frame; false (the default, and what the
  // plug-in ships with) the fast path, which gives the same outputs and state bit for bit.
  // Any thread; takes effect at the next block.
  void UseLiteralPath(bool literal) { mLiteralPath.store(literal, std::memory_order_relaxed); }

  // Processing members; smoothers[k] belongs to parameter k.
  Smooth smoothers[kNumSmoothed];
  double convertedValue[kNumSmoothed];
  Biquad lowLeft;
  Biquad lowRight;
  Biquad midLeft;
  Biquad midRight;
  Biquad highLeft;
  Biquad highRight;
  double stepCache[kNumCached];

private:
  // The per-frame loops, after the block-start steps, for nFrames > 0.
  void ProcessFramesLiteral(double** inputs, double** outputs, int nFrames);
  void ProcessFramesFast(double** inputs, double** outputs, int nFrames);
  // The fast loop's per-block values: the block's smoothers by parameter, the indices of those
  // that move, and each band's Q and design rate in the order of mFastBands.
  struct FastBlock
  {
    FastSmooth* smooth;
    const int* moving;
    int nMoving;
    const float* bandQ;
    const float* bandFs;
  };
  // kBandsMove: some band setting may change within the block, so every frame sets the bands;
  // otherwise they are set once before the first frame.
  template <bool kBandsMove>
  void RunFastFrames(double** inputs, double** outputs, int nFrames, const FastBlock& block);

  // "Link" engaged: its value cut toward zero is 0.
  bool LinkEngaged() const;
  // A switch read by cutting its value toward zero: true at 1.
  bool SwitchOn(int paramIdx) const;
  // Builds the editor graphics with its background and eighteen controls and attaches it.
  void AttachEditor();

  std::atomic<bool> mLiteralPath{false};
  // The fast path's designs of lowLeft, lowRight, midLeft, midRight, highLeft, highRight, kept
  // between blocks and stored into the filters at the end of each block, and the floating-point
  // control (FastSmooth::Control) that they were made under.
  FastBand mFastBands[6];
  unsigned mFastControl = 0;
};
