#include "TROVEK/TROVEK.h"

#include <cmath>

#include "TROVEK/FastSmooth.h"
#include "TROVEK/StepTables.h"
#include "kit/graphics/IGraphics.h"
#include "kit/plug/Bits.h"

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
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamDecl& d = kParamDecls[i];
    GetParam(i)->InitInt(d.name, d.defaultVal, d.minVal, d.maxVal, d.label, "");
  }
  // The caches start at the defaults, the converted values at the defaults' table entries.
  for (int k = 0; k < kNumCached; ++k)
    stepCache[k] = kParamDecls[k].defaultVal;
  for (int k = 0; k < kNumSmoothed; ++k)
  {
    convertedValue[k] = StepTables::kTableOf[k].values[kParamDecls[k].defaultVal];
    mConvertedStep[k] = Bits(stepCache[k]);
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
constexpr double kMinusTwoPi = -6.283185307179586;

// Link pairs of the first phase: left-hand cached step -> right-hand parameter.
constexpr int kLinkPairs[][2] = {
  {kLowGainLeft, kLowGainRight},   {kMidGainLeft, kMidGainRight},
  {kHighGainLeft, kHighGainRight}, {kLowFreqLeft, kLowFreqRight},
  {kMidFreqLeft, kMidFreqRight},   {kHighFreqLeft, kHighFreqRight},
  {kOutputLeft, kOutputRight},
};
} // namespace

bool TROVEK::LinkEngaged() const
{
  return static_cast<int>(GetParam(kLink)->Value()) == 0;
}

void TROVEK::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  StartBlock();
  if (nFrames > 0)
    mFastPath.Process(*this, *this, inputs, outputs, nFrames);
}

inline void TROVEK::CopyLinked(int idx, double v, unsigned control, IGraphics* gui)
{
  IParam* param = GetParam(idx);
  // A parameter that already holds v (a value within its range) would store it unchanged.
  if (Bits(param->Value()) != Bits(v))
    param->Set(v);
  if (!gui)
    return;
  // The editor takes v as the parameter's normalized value, kept for v's bits (and the
  // floating-point control that the division rounds under).
  const double normalized = mLinkNormalized[idx].Of(
    v, control, [param](double plain) { return param->ToNormalized(plain); });
  gui->SetParameterFromPlug(idx, normalized, true);
}

void TROVEK::StartBlock()
{
  IGraphics* gui = GetGUI();
  const unsigned control = FastSmooth::Control();

  // Link, first phase: re-read before every pair, so a change of "Link" during the block stops
  // the copying before the next pair.
  for (const auto& pair : kLinkPairs)
  {
    if (!LinkEngaged())
      break;
    const double v = stepCache[pair[0]];
    CopyLinked(pair[1], v, control, gui);
    stepCache[pair[1]] = v;
  }

  // A conversion depends on stepCache[k] and convertedValue[k] alone, and after construction
  // nothing but this loop writes convertedValue: a step with the bits of the last one converted
  // would change nothing.
  uint64_t moved = 0;
  for (int k = 0; k < kNumSmoothed; ++k)
    moved |= Bits(stepCache[k]) ^ mConvertedStep[k];
  if (moved != 0)
  {
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      const uint64_t step = Bits(stepCache[k]);
      if (step == mConvertedStep[k])
        continue;
      StepTables::Lookup(StepTables::kTableOf[k], stepCache[k], &convertedValue[k]);
      mConvertedStep[k] = step;
    }
  }

  // Link, second phase: the cached "Bypass Left" into "Bypass Right".
  if (LinkEngaged())
    CopyLinked(kBypassRight, stepCache[kBypassLeft], control, gui);

  // One-pole smoothing with its corner at 1 Hz at the current rate.
  const double b = mSmoothingPole.Of(GetSampleRate(), control, [](double rate) {
    return std::exp((1.0 / rate) * kMinusTwoPi);
  });
  const double a = 1.0 - b;
  // Only this loop sets the smoothers' coefficients, all fourteen alike, so the first smoother
  // tells whether they hold a and b already.
  if (Bits(smoothers[0].a) == Bits(a) && Bits(smoothers[0].b) == Bits(b))
    return;
  for (Smooth& s : smoothers)
  {
    s.a = a;
    s.b = b;
  }
}
