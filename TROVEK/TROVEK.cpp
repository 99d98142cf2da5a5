#include "TROVEK/TROVEK.h"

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

void TROVEK::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  PassThroughBuffers(inputs, outputs, nFrames);
}
