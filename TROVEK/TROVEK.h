#pragma once

#include <cstdint>

#include "TROVEK/FastPath.h"
#include "TROVEK/LastResult.h"
#include "TROVEK/SignalState.h"
#include "TROVEK/TROVEKParams.h"
#include "kit/vst3/IPlugVST3.h"

// The equalizer: two lanes (left/right or mid/side) of low shelf, twice-rate peaking mid band
// and twice-rate high shelf, with smoothed gains, frequencies and output gains, a link of the
// right-hand settings to the left-hand ones and per-channel bypass. The processing members
// (smoothers, converted values, band filters) are those of SignalState.
class TROVEK : public IPlugVST3, public SignalState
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
  // [audio thread, mutex held] One block: the block-start steps, then the per-frame signal
  // path (FastPath).
  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;

  // The raw step values of parameters 0..14, as OnParamChange cached them.
  double stepCache[kNumCached];

protected:
  // [audio thread, mutex held] The block-start steps: link, step conversion, then the
  // smoothing coefficients at the current rate.
  void StartBlock();

private:
  // "Link" engaged: its value cut toward zero is 0.
  bool LinkEngaged() const;
  // The link's copy of v into parameter idx and its hand-over to the editor (gui, may be null),
  // under floating-point control `control`.
  void CopyLinked(int idx, double v, unsigned control, IGraphics* gui);
  // Builds the editor graphics with its background and eighteen controls and attaches it.
  void AttachEditor();

  FastPath mFastPath;
  // The bits of stepCache[k] that the tables last converted into convertedValue[k]: a step
  // that still has them would convert to what is already there, or leave it as it is.
  uint64_t mConvertedStep[kNumSmoothed];
  // Per parameter: the normalized value of the link's last copy into it.
  LastResult mLinkNormalized[kNumParams];
  // The smoothing coefficient b = exp((1 / rate) * -2 pi), kept for the rate's bits.
  LastResult mSmoothingPole;
};
