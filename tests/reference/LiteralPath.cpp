#include "tests/reference/LiteralPath.h"

#include <cmath>

#include "TROVEK/SignalPath.h"

using namespace SignalPath;

namespace
{
// One band filter's settings, in the order type, gain, Q, rate, frequency; gain and frequency
// are the new values of their smoothers, stepped toward their targets, the frequency through
// DesignFrequency (so the filter's freq holds the design frequency, as FastBand stores it).
// The rate is the plug-in's current one, read at the setFs call; doubled for the twice-rate bands.
inline void SetBand(const IPlugBase& plug, Biquad& filter, uint32_t type, Smooth& gain,
                    double gainTarget, float q, bool doubleRate, Smooth& freq, double freqTarget)
{
  filter.type = type;
  filter.setAmpdB(static_cast<float>(gain.process(gainTarget)));
  filter.setQ(q);
  const double rate = plug.GetSampleRate();
  const float fs = static_cast<float>(doubleRate ? rate + rate : rate);
  filter.setFs(fs);
  filter.setFreq(DesignFrequency(static_cast<float>(freq.process(freqTarget)), fs));
}

inline void ClearHistory(Biquad& filter, int ch)
{
  filter.x1[ch] = filter.x2[ch] = filter.y1[ch] = filter.y2[ch] = 0.0f;
}

} // namespace

void LiteralFrames(SignalState& state, const IPlugBase& plug, double** inputs, double** outputs,
                   int nFrames)
{
  Smooth* const smoothers = state.smoothers;
  const double* const convertedValue = state.convertedValue;
  for (int i = 0; i < nFrames; ++i)
  {
    // Band filter settings: type, gain, Q, rate, frequency; the last setter leaves the
    // coefficients designed from all of them.
    SetBand(plug, state.lowLeft, kLowShelf, smoothers[kLowGainLeft], convertedValue[kLowGainLeft],
            kShelfQ, false, smoothers[kLowFreqLeft], convertedValue[kLowFreqLeft]);
    SetBand(plug, state.lowRight, kLowShelf, smoothers[kLowGainRight], convertedValue[kLowGainRight],
            kShelfQ, false, smoothers[kLowFreqRight], convertedValue[kLowFreqRight]);

    const double qL = MidQ(convertedValue[kMidGainLeft]);
    const double qR = MidQ(convertedValue[kMidGainRight]);

    SetBand(plug, state.midLeft, kPeak, smoothers[kMidGainLeft],
            convertedValue[kMidGainLeft] * kMidGainFactor, static_cast<float>(qL), true,
            smoothers[kMidFreqLeft], convertedValue[kMidFreqLeft]);
    SetBand(plug, state.midRight, kPeak, smoothers[kMidGainRight],
            convertedValue[kMidGainRight] * kMidGainFactor, static_cast<float>(qR), true,
            smoothers[kMidFreqRight], convertedValue[kMidFreqRight]);
    SetBand(plug, state.highLeft, kHighShelf, smoothers[kHighGainLeft],
            convertedValue[kHighGainLeft] / kHighGainDivisor, kShelfQ, true,
            smoothers[kHighFreqLeft], convertedValue[kHighFreqLeft]);
    SetBand(plug, state.highRight, kHighShelf, smoothers[kHighGainRight],
            convertedValue[kHighGainRight] / kHighGainDivisor, kShelfQ, true,
            smoothers[kHighFreqRight], convertedValue[kHighFreqRight]);

    // Both inputs are read before anything of the frame is written (in-place processing).
    const double inL = inputs[0][i];
    const double inR = inputs[1][i];
    double uL;
    double uR;
    if (LeftRightMode(plug))
    {
      uL = inL + kOffset;
      uR = inR + kOffset;
    }
    else
    {
      uL = ((inL + inR) / kSqrt2) + kOffset;
      uR = ((inL - inR) / kSqrt2) + kOffset;
    }

    // Low and mid bands; the mid filter runs at twice the rate, fed the sample and then a zero.
    const float mL = state.midLeft.processSample(state.lowLeft.processSample(static_cast<float>(uL), 1), 1);
    const float mR = state.midRight.processSample(state.lowRight.processSample(static_cast<float>(uR), 1), 1);
    state.midLeft.processSample(0.0f, 1);
    state.midRight.processSample(0.0f, 1);

    // High band at twice the rate, fed the sample twice; the first output goes on.
    const double hL = state.highLeft.processSample(mL, 1);
    const double hR = state.highRight.processSample(mR, 1);
    state.highLeft.processSample(mL, 1);
    state.highRight.processSample(mR, 1);
    const double yL = Flush(hL);
    const double yR = Flush(hR);
    // A non-finite sample would leave the lane's histories non-finite for good; clearing them
    // lets the lane recover from the next finite input.
    if (!std::isfinite(hL))
    {
      ClearHistory(state.lowLeft, 1);
      ClearHistory(state.midLeft, 1);
      ClearHistory(state.highLeft, 1);
    }
    if (!std::isfinite(hR))
    {
      ClearHistory(state.lowRight, 1);
      ClearHistory(state.midRight, 1);
      ClearHistory(state.highRight, 1);
    }

    // Output gains glide in the linear domain.
    const double gL = std::pow(10.0, convertedValue[kOutputLeft] / 20.0);
    const double gR = std::pow(10.0, convertedValue[kOutputRight] / 20.0);
    const double oL = yL * smoothers[kOutputLeft].process(gL);
    const double oR = yR * smoothers[kOutputRight].process(gR);

    double dL = oL;
    double dR = oR;
    if (!LeftRightMode(plug))
    {
      dL = (oL + oR) / kSqrt2;
      dR = (oL - oR) / kSqrt2;
    }

    outputs[0][i] = Bypassed(plug, kBypassLeft) ? inL : dL + (-kOffset);
    outputs[1][i] = Bypassed(plug, kBypassRight) ? inR : dR + (-kOffset);
  }
}

void LiteralTROVEK::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  if (!mLiteral.load(std::memory_order_relaxed))
  {
    TROVEK::ProcessDoubleReplacing(inputs, outputs, nFrames);
    return;
  }
  StartBlock();
  if (nFrames > 0)
    LiteralFrames(*this, *this, inputs, outputs, nFrames);
}
