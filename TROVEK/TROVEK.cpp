#include "TROVEK/TROVEK.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

#include "TROVEK/FastSmooth.h"
#include "TROVEK/StepTables.h"
#include "TROVEK/StereoBand.h"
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

// The design frequency's cap, as a fraction of the design rate. Below 22050 Hz the high shelf's
// upper steps, and its glides toward them, reach or pass half its doubled design rate, where
// sin(w0) vanishes or turns negative and the poles leave the unit circle for good. 0.46 lies a
// little above the largest ratio that any band reaches from 22050 Hz up (the high shelf's
// 20000 Hz at 44100 Hz, 0.4535), and above the mid band's largest at any rate (7000 Hz at
// 16000 Hz, 0.4375), so only the high shelf below 22050 Hz ever meets it; a shelf at the cap
// keeps its poles within a radius of about 0.93.
constexpr float kMaxDesignRatio = 0.46f;

// The frequency that a band is designed at, from its smoothed frequency and design rate r.
// Wherever the cap does not act, the smoothed value passes with its own bits (a not-a-number
// too), so those designs are exactly the ones that the smoothed frequency gives.
inline float DesignFrequency(float smoothed, float r)
{
  const float cap = r * kMaxDesignRatio;
  return smoothed > cap ? cap : smoothed;
}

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

inline double MidQ(double midGain)
{
  return midGain < 0.0 ? (1.0 - midGain) * 0.25 : kMidQAtBoost;
}

inline void ClearHistory(Biquad& filter, int ch)
{
  filter.x1[ch] = filter.x2[ch] = filter.y1[ch] = filter.y2[ch] = 0.0f;
}

// The fast path's bands, in the order of TROVEK::mFastBands, with each band's response type and
// the smoothers of its gain and frequency.
enum FastBandIndex
{
  kBandLowLeft,
  kBandLowRight,
  kBandMidLeft,
  kBandMidRight,
  kBandHighLeft,
  kBandHighRight,
  kNumBands
};
constexpr uint32_t kBandType[kNumBands] = {kLowShelf, kLowShelf, kPeak,
                                           kPeak,     kHighShelf, kHighShelf};
constexpr int kBandGain[kNumBands] = {kLowGainLeft,  kLowGainRight,  kMidGainLeft,
                                      kMidGainRight, kHighGainLeft, kHighGainRight};
constexpr int kBandFreq[kNumBands] = {kLowFreqLeft,  kLowFreqRight,  kMidFreqLeft,
                                      kMidFreqRight, kHighFreqLeft, kHighFreqRight};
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

  if (mLiteralPath.load(std::memory_order_relaxed))
    ProcessFramesLiteral(inputs, outputs, nFrames);
  else
    ProcessFramesFast(inputs, outputs, nFrames);
}

void TROVEK::ProcessFramesLiteral(double** inputs, double** outputs, int nFrames)
{
  for (int i = 0; i < nFrames; ++i)
  {
    // Band filter settings: type, gain, Q, rate, frequency; the last setter leaves the
    // coefficients designed from all of them.
    SetBand(*this, lowLeft, kLowShelf, smoothers[kLowGainLeft], convertedValue[kLowGainLeft],
            kShelfQ, false, smoothers[kLowFreqLeft], convertedValue[kLowFreqLeft]);
    SetBand(*this, lowRight, kLowShelf, smoothers[kLowGainRight], convertedValue[kLowGainRight],
            kShelfQ, false, smoothers[kLowFreqRight], convertedValue[kLowFreqRight]);

    const double qL = MidQ(convertedValue[kMidGainLeft]);
    const double qR = MidQ(convertedValue[kMidGainRight]);

    SetBand(*this, midLeft, kPeak, smoothers[kMidGainLeft],
            convertedValue[kMidGainLeft] * kMidGainFactor, static_cast<float>(qL), true,
            smoothers[kMidFreqLeft], convertedValue[kMidFreqLeft]);
    SetBand(*this, midRight, kPeak, smoothers[kMidGainRight],
            convertedValue[kMidGainRight] * kMidGainFactor, static_cast<float>(qR), true,
            smoothers[kMidFreqRight], convertedValue[kMidFreqRight]);
    SetBand(*this, highLeft, kHighShelf, smoothers[kHighGainLeft],
            convertedValue[kHighGainLeft] / kHighGainDivisor, kShelfQ, true,
            smoothers[kHighFreqLeft], convertedValue[kHighFreqLeft]);
    SetBand(*this, highRight, kHighShelf, smoothers[kHighGainRight],
            convertedValue[kHighGainRight] / kHighGainDivisor, kShelfQ, true,
            smoothers[kHighFreqRight], convertedValue[kHighFreqRight]);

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

// The literal loop's work, minus what cannot change a bit: the rate, the targets, the mid Q and
// the output gains' pow hold for the block (the rate changes only in the host's processing
// set-up, which never overlaps a block); a band re-designs only when its settings move
// (FastBand); a settled smoother is not stepped, and one crawling toward zero is stepped without
// subnormal arithmetic (FastSmooth); both lanes filter together, element-wise (StereoBand).
void TROVEK::ProcessFramesFast(double** inputs, double** outputs, int nFrames)
{
  const double rate = GetSampleRate();
  const float lowFs = static_cast<float>(rate);
  const float highFs = static_cast<float>(rate + rate);
  const float bandFs[kNumBands] = {lowFs, lowFs, highFs, highFs, highFs, highFs};
  const float bandQ[kNumBands] = {kShelfQ,
                                  kShelfQ,
                                  static_cast<float>(MidQ(convertedValue[kMidGainLeft])),
                                  static_cast<float>(MidQ(convertedValue[kMidGainRight])),
                                  kShelfQ,
                                  kShelfQ};

  double target[kNumSmoothed];
  for (int k = 0; k < kNumSmoothed; ++k)
    target[k] = convertedValue[k];
  target[kMidGainLeft] = convertedValue[kMidGainLeft] * kMidGainFactor;
  target[kMidGainRight] = convertedValue[kMidGainRight] * kMidGainFactor;
  target[kHighGainLeft] = convertedValue[kHighGainLeft] / kHighGainDivisor;
  target[kHighGainRight] = convertedValue[kHighGainRight] / kHighGainDivisor;
  target[kOutputLeft] = std::pow(10.0, convertedValue[kOutputLeft] / 20.0);
  target[kOutputRight] = std::pow(10.0, convertedValue[kOutputRight] / 20.0);

  // The smoothers that move in this block, and whether any band setting (a smoother's float)
  // does.
  const unsigned control = FastSmooth::Control();
  if (control != mFastControl)
  {
    for (FastBand& band : mFastBands)
      band.Forget();
    mFastControl = control;
  }
  const bool defaultEnvironment = control == FastSmooth::kDefaultControl;
  FastSmooth smooth[kNumSmoothed];
  int moving[kNumSmoothed];
  int nMoving = 0;
  bool bandsHeld = true;
  for (int k = 0; k < kNumSmoothed; ++k)
  {
    smooth[k].Begin(smoothers[k], target[k], defaultEnvironment);
    if (!smooth[k].Settled())
      moving[nMoving++] = k;
    if (k < kOutputLeft && !smooth[k].FloatHeld())
      bandsHeld = false;
  }

  const FastBlock block{smooth, moving, nMoving, bandQ, bandFs};
  if (bandsHeld)
    RunFastFrames<false>(inputs, outputs, nFrames, block);
  else
    RunFastFrames<true>(inputs, outputs, nFrames, block);

  // Every band was set at least once in the block.
  Biquad* const filters[kNumBands] = {&lowLeft, &lowRight, &midLeft, &midRight, &highLeft,
                                      &highRight};
  for (int b = 0; b < kNumBands; ++b)
    mFastBands[b].Store(*filters[b]);
  for (int k = 0; k < kNumSmoothed; ++k)
    smooth[k].End(smoothers[k]);
}

template <bool kBandsMove>
void TROVEK::RunFastFrames(double** inputs, double** outputs, int nFrames, const FastBlock& block)
{
  FastSmooth* const smooth = block.smooth;
  StereoBand low;
  StereoBand mid;
  StereoBand high;

  // Both lanes' bands of pair p (0 low, 1 mid, 2 high); the pair takes new quotients when either
  // lane re-designed.
  auto setPair = [&](StereoBand& pair, int p) {
    const int l = 2 * p;
    const int r = 2 * p + 1;
    const bool newLeft = mFastBands[l].Set(
      kBandType[l], smooth[kBandGain[l]].FloatValue(), block.bandQ[l], block.bandFs[l],
      DesignFrequency(smooth[kBandFreq[l]].FloatValue(), block.bandFs[l]));
    const bool newRight = mFastBands[r].Set(
      kBandType[r], smooth[kBandGain[r]].FloatValue(), block.bandQ[r], block.bandFs[r],
      DesignFrequency(smooth[kBandFreq[r]].FloatValue(), block.bandFs[r]));
    if (newLeft || newRight)
      pair.SetQuotients(mFastBands[l], mFastBands[r]);
  };
  auto setBands = [&]() {
    setPair(low, 0);
    setPair(mid, 1);
    setPair(high, 2);
  };
  low.SetQuotients(mFastBands[kBandLowLeft], mFastBands[kBandLowRight]);
  mid.SetQuotients(mFastBands[kBandMidLeft], mFastBands[kBandMidRight]);
  high.SetQuotients(mFastBands[kBandHighLeft], mFastBands[kBandHighRight]);
  // Held settings give every frame the first frame's design.
  if constexpr (!kBandsMove)
    setBands();

  low.LoadHistory(lowLeft, lowRight);
  mid.LoadHistory(midLeft, midRight);
  high.LoadHistory(highLeft, highRight);

  const __m128d offset = _mm_set1_pd(kOffset);
  const __m128d minusOffset = _mm_set1_pd(-kOffset);
  const __m128d sqrt2 = _mm_set1_pd(kSqrt2);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d flushBound = _mm_set1_pd(kFlushBound);
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const __m128 zero = _mm_setzero_ps();
  const FastSmooth& outL = smooth[kOutputLeft];
  const FastSmooth& outR = smooth[kOutputRight];

  for (int i = 0; i < nFrames; ++i)
  {
    for (int j = 0; j < block.nMoving; ++j)
      smooth[block.moving[j]].Step();
    if constexpr (kBandsMove)
      setBands();

    // Element 0 is the left lane, element 1 the right.
    const double inL = inputs[0][i];
    const double inR = inputs[1][i];
    __m128d u;
    if (SwitchOn(kMidSide))
      u = _mm_add_pd(_mm_setr_pd(inL, inR), offset);
    else
      u = _mm_add_pd(_mm_div_pd(_mm_setr_pd(inL + inR, inL - inR), sqrt2), offset);

    const __m128 m = mid.Process(low.Process(_mm_cvtpd_ps(u)));
    mid.Process(zero);
    const __m128 h = high.Process(m);
    high.Process(m);

    // The flush, and the lanes whose high band gave a non-finite sample.
    const __m128d wide = _mm_cvtps_pd(h);
    const __m128d mag = _mm_and_pd(wide, magnitude);
    const __m128d finite = _mm_cmple_pd(mag, largest);
    const __m128d y = _mm_and_pd(wide, _mm_and_pd(_mm_cmpge_pd(mag, flushBound), finite));
    if (const int nonFinite = _mm_movemask_pd(finite) ^ 3)
    {
      const __m128 lanes = _mm_castsi128_ps(
        _mm_setr_epi32((nonFinite & 1) ? -1 : 0, (nonFinite & 2) ? -1 : 0, 0, 0));
      low.ClearHistory(lanes);
      mid.ClearHistory(lanes);
      high.ClearHistory(lanes);
    }

    const __m128d o = _mm_mul_pd(y, _mm_setr_pd(outL.Value(), outR.Value()));
    __m128d d = o;
    if (!SwitchOn(kMidSide))
    {
      // Element 0: oL + oR and oL - oR.
      const __m128d swapped = _mm_shuffle_pd(o, o, 1);
      d = _mm_div_pd(_mm_unpacklo_pd(_mm_add_pd(o, swapped), _mm_sub_pd(o, swapped)), sqrt2);
    }
    const __m128d out = _mm_add_pd(d, minusOffset);
    outputs[0][i] = SwitchOn(kBypassLeft) ? inL : _mm_cvtsd_f64(out);
    outputs[1][i] = SwitchOn(kBypassRight) ? inR : _mm_cvtsd_f64(_mm_unpackhi_pd(out, out));
  }

  low.StoreHistory(lowLeft, lowRight);
  mid.StoreHistory(midLeft, midRight);
  high.StoreHistory(highLeft, highRight);
}
