#pragma once

#include "Coeffs/Smooth.h"
#include "TROVEK/NewBiquad.h"
#include "TROVEK/TROVEKParams.h"
#include "kit/vst3/IPlugVST3.h"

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
  // "Link" engaged: its value cut toward zero is 0.
  bool LinkEngaged() const;
  // A switch read by cutting its value toward zero: true at 1.
  bool SwitchOn(int paramIdx) const;
  // Builds the editor graphics with its background and eighteen controls and attaches it.
  void AttachEditor();
};
