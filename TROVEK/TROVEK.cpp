#include "TROVEK/TROVEK.h"

#include <cmath>
#include <limits>

#include "TROVEK/StepTables.h"
#include "kit/graphics/IGraphics.h"

namespace
{
constexpr int FourCC(const char (&code)[5])
{
  return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                          (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                          (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                          static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}

constexpr int kVendorVersion = 0x00010100; // 1.1.0

struct ParamDecl
{
  const char* name;
  int defaultVal;
  int minVal;
  int maxVal;
  const char* label;
};

// In index order. The frequency choices show a step number, not hertz, so they carry no unit.
constexpr ParamDecl kParamDecls[kNumParams] = {
  {"Low Gain Left", 10, 0, 20, "dB"},   {"Low Gain Right", 10, 0, 20, "dB"},
  {"Mid Gain Left", 10, 0, 20, "dB"},   {"Mid Gain Right", 10, 0, 20, "dB"},
  {"High Gain Left", 10, 0, 20, "dB"},  {"High Gain Right", 10, 0, 20, "dB"},
  {"Low Freq Left", 0, 0, 5, ""},       {"Low Freq Right", 0, 0, 5, ""},
  {"Mid Freq Left", 0, 0, 5, ""},       {"Mid Freq Right", 0, 0, 5, ""},
  {"High Freq Left", 0, 0, 5, ""},      {"High Freq Right", 0, 0, 5, ""},
  {"Output Left", 10, 0, 20, "dB"},     {"Output Right", 10, 0, 20, "dB"},
  {"Bypass Left", 0, 0, 1, ""},         {"Bypass Right", 0, 0, 1, ""},
  {"Link", 0, 0, 1, ""},                {"Mid/Side", 1, 0, 1, ""},
};
} // namespace

const int TROVEK::kUniqueID = FourCC("TRV1");
const int TROVEK::kMfrID = FourCC("Cvwk");

TROVEK::TROVEK(IPlugInstanceInfo instanceInfo)
  : IPlugVST3(instanceInfo, kNumParams, "1-1 2-2", 1, "TROVEK", "", "CindervaleWorks",
              kVendorVersion, kUniqueID, kMfrID, 0, false, true, false, 0)
  , convertedValue{0, 0, 0, 0, 0, 0, 40, 40, 200, 200, 4500, 4500, 0, 0}
  , stepCache{10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0, 10, 10, 0}
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamDecl& d = kParamDecls[i];
    GetParam(i)->InitInt(d.name, d.defaultVal, d.minVal, d.maxVal, d.label, "");
  }

  AttachEditor();

  MakeDefaultPreset("-", 1);
}

TROVEK::~TROVEK() = default;

void TROVEK::Reset()
{
  WDL_MutexLock lock(&mMutex);
}

void TROVEK::OnParamChange(int paramIdx)
{
  WDL_MutexLock lock(&mMutex);
  if (paramIdx >= 0 && paramIdx < kNumCached)
    stepCache[paramIdx] = GetParam(paramIdx)->Value();
}

// ---- The audio block ----

namespace
{
constexpr float kShelfQ = 0.3f;
constexpr double kMidQAtBoost = 0.2;
constexpr double kMidGainFactor = 1.65;
constexpr double kHighGainDivisor = 1.1;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kOffset = 1e-10;
constexpr double kMinusTwoPi = -6.283185307179586;
constexpr double kFlushBound = 5.551115123125783e-17; // 2^-54

// Link pairs of the first phase: left-hand cached step -> right-hand parameter.
constexpr int kLinkPairs[][2] = {
  {kLowGainLeft, kLowGainRight},   {kMidGainLeft, kMidGainRight},
  {kHighGainLeft, kHighGainRight}, {kLowFreqLeft, kLowFreqRight},
  {kMidFreqLeft, kMidFreqRight},   {kHighFreqLeft, kHighFreqRight},
  {kOutputLeft, kOutputRight},
};

// Not-a-number, infinities and magnitudes below 2^-54 become +0.0; everything else passes.
inline double Flush(double x)
{
  return (std::fabs(x) >= kFlushBound && std::fabs(x) <= std::numeric_limits<double>::max())
           ? x
           : 0.0;
}

inline double MidQ(double midGain)
{
  return midGain < 0.0 ? (1.0 - midGain) * 0.25 : kMidQAtBoost;
}

inline void ClearHistory(Biquad& filter, int ch)
{
  filter.x1[ch] = filter.x2[ch] = filter.y1[ch] = filter.y2[ch] = 0.0f;
}
} // namespace

bool TROVEK::LinkEngaged() const
{
  return static_cast<int>(GetParam(kLink)->Value()) == 0;
}

bool TROVEK::SwitchOn(int paramIdx) const
{
  return static_cast<int>(GetParam(paramIdx)->Value()) == 1;
}

void TROVEK::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  IGraphics* gui = GetGUI();

  // Link, first phase: re-read before every pair, so a change of "Link" during the block stops
  // the copying before the next pair.
  bool linked = LinkEngaged();
  for (const auto& pair : kLinkPairs)
  {
    if (!linked)
      break;
    const double v = stepCache[pair[0]];
    GetParam(pair[1])->Set(v);
    stepCache[pair[1]] = v;
    if (gui)
      gui->SetParameterFromPlug(pair[1], v, false);
    linked = LinkEngaged();
  }

  for (int k = 0; k < kNumSmoothed; ++k)
    StepTables::Lookup(StepTables::kTableOf[k], stepCache[k], &convertedValue[k]);

  // Link, second phase: the cached "Bypass Left" into "Bypass Right".
  if (LinkEngaged())
  {
    const double v = stepCache[kBypassLeft];
    GetParam(kBypassRight)->Set(v);
    if (gui)
      gui->SetParameterFromPlug(kBypassRight, v, false);
  }

  // One-pole smoothing with its corner at 1 Hz at the current rate.
  const double x = (1.0 / GetSampleRate()) * kMinusTwoPi;
  const double b = std::exp(x);
  const double a = 1.0 - b;
  for (Smooth& s : smoothers)
  {
    s.a = a;
    s.b = b;
  }

  if (nFrames <= 0)
    return;

  for (int i = 0; i < nFrames; ++i)
  {
    // Band filter settings: type, gain, Q, rate, frequency; the last setter leaves the
    // coefficients designed from all of them.
    lowLeft.type = kLowShelf;
    lowLeft.setAmpdB(static_cast<float>(smoothers[kLowGainLeft].process(convertedValue[kLowGainLeft])));
    lowLeft.setQ(kShelfQ);
    lowLeft.setFs(static_cast<float>(GetSampleRate()));
    lowLeft.setFreq(static_cast<float>(smoothers[kLowFreqLeft].process(convertedValue[kLowFreqLeft])));

    lowRight.type = kLowShelf;
    lowRight.setAmpdB(static_cast<float>(smoothers[kLowGainRight].process(convertedValue[kLowGainRight])));
    lowRight.setQ(kShelfQ);
    lowRight.setFs(static_cast<float>(GetSampleRate()));
    lowRight.setFreq(static_cast<float>(smoothers[kLowFreqRight].process(convertedValue[kLowFreqRight])));

    const double qL = MidQ(convertedValue[kMidGainLeft]);
    const double qR = MidQ(convertedValue[kMidGainRight]);

    midLeft.type = kPeak;
    midLeft.setAmpdB(static_cast<float>(
      smoothers[kMidGainLeft].process(convertedValue[kMidGainLeft] * kMidGainFactor)));
    midLeft.setQ(static_cast<float>(qL));
    midLeft.setFs(static_cast<float>(GetSampleRate() + GetSampleRate()));
    midLeft.setFreq(static_cast<float>(smoothers[kMidFreqLeft].process(convertedValue[kMidFreqLeft])));

    midRight.type = kPeak;
    midRight.setAmpdB(static_cast<float>(
      smoothers[kMidGainRight].process(convertedValue[kMidGainRight] * kMidGainFactor)));
    midRight.setQ(static_cast<float>(qR));
    midRight.setFs(static_cast<float>(GetSampleRate() + GetSampleRate()));
    midRight.setFreq(static_cast<float>(smoothers[kMidFreqRight].process(convertedValue[kMidFreqRight])));

    highLeft.type = kHighShelf;
    highLeft.setAmpdB(static_cast<float>(
      smoothers[kHighGainLeft].process(convertedValue[kHighGainLeft] / kHighGainDivisor)));
    highLeft.setQ(kShelfQ);
    highLeft.setFs(static_cast<float>(GetSampleRate() + GetSampleRate()));
    highLeft.setFreq(static_cast<float>(smoothers[kHighFreqLeft].process(convertedValue[kHighFreqLeft])));

    highRight.type = kHighShelf;
    highRight.setAmpdB(static_cast<float>(
      smoothers[kHighGainRight].process(convertedValue[kHighGainRight] / kHighGainDivisor)));
    highRight.setQ(kShelfQ);
    highRight.setFs(static_cast<float>(GetSampleRate() + GetSampleRate()));
    highRight.setFreq(static_cast<float>(smoothers[kHighFreqRight].process(convertedValue[kHighFreqRight])));

    // Both inputs are read before anything of the frame is written (in-place processing).
    const double inL = inputs[0][i];
    const double inR = inputs[1][i];
    double uL;
    double uR;
    if (SwitchOn(kMidSide))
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
    const float mL = midLeft.processSample(lowLeft.processSample(static_cast<float>(uL), 1), 1);
    const float mR = midRight.processSample(lowRight.processSample(static_cast<float>(uR), 1), 1);
    midLeft.processSample(0.0f, 1);
    midRight.processSample(0.0f, 1);

    // High band at twice the rate, fed the sample twice; the first output goes on.
    const double hL = highLeft.processSample(mL, 1);
    const double hR = highRight.processSample(mR, 1);
    highLeft.processSample(mL, 1);
    highRight.processSample(mR, 1);
    const double yL = Flush(hL);
    const double yR = Flush(hR);
    // A non-finite sample would leave the lane's histories non-finite for good; clearing them
    // lets the lane recover from the next finite input.
    if (!std::isfinite(hL))
    {
      ClearHistory(lowLeft, 1);
      ClearHistory(midLeft, 1);
      ClearHistory(highLeft, 1);
    }
    if (!std::isfinite(hR))
    {
      ClearHistory(lowRight, 1);
      ClearHistory(midRight, 1);
      ClearHistory(highRight, 1);
    }

    // Output gains glide in the linear domain.
    const double gL = std::pow(10.0, convertedValue[kOutputLeft] / 20.0);
    const double gR = std::pow(10.0, convertedValue[kOutputRight] / 20.0);
    const double oL = yL * smoothers[kOutputLeft].process(gL);
    const double oR = yR * smoothers[kOutputRight].process(gR);

    double dL = oL;
    double dR = oR;
    if (!SwitchOn(kMidSide))
    {
      dL = (oL + oR) / kSqrt2;
      dR = (oL - oR) / kSqrt2;
    }

    outputs[0][i] = SwitchOn(kBypassLeft) ? inL : dL + (-kOffset);
    outputs[1][i] = SwitchOn(kBypassRight) ? inR : dR + (-kOffset);
  }
}
