// The fast audio path against the literal one: the band design kept between frames (FastBand),
// the block smoother (FastSmooth), and two plug-in instances driven side by side through the
// VST 3 process call on long random scripts, compared bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "tests/unit/DesignFields.h"
#include "tests/unit/PlugFixture.h"
#include "tests/unit/TestBuild.h"
#include "TROVEK/FastBand.h"
#include "TROVEK/FastSmooth.h"
#include "TROVEK/StereoBand.h"
#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace trovek_test;

namespace
{

// The literal path is slow, and an order of magnitude slower under the sanitizers.
constexpr long kFrameBudget = kSanitized ? 300000 : 10000000;
// The named glide scenarios run this fraction of their audio under the sanitizers.
constexpr double kScenarioScale = kFrameBudget < 1000000 ? 0.1 : 1.0;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Same bits, or both not-a-number: which operand's payload a NaN result carries depends on the
// compiler's operand order for commutative operations, and the plug-in never keeps a NaN.
bool SameOrBothNaN(float a, float b)
{
  return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult SameSection(const Biquad& fast, const Biquad& ref)
{
  if (::testing::AssertionResult same = SameDesign(fast, ref); !same)
    return same;
  for (int ch = 0; ch < 2; ++ch)
  {
    const float fh[] = {fast.x1[ch], fast.x2[ch], fast.y1[ch], fast.y2[ch]};
    const float rh[] = {ref.x1[ch], ref.x2[ch], ref.y1[ch], ref.y2[ch]};
    for (int i = 0; i < 4; ++i)
      if (!SameOrBothNaN(fh[i], rh[i]))
        return ::testing::AssertionFailure() << "history " << i << " channel " << ch << ": "
                                             << fh[i] << " vs " << rh[i];
  }
  return ::testing::AssertionSuccess();
}

// ---- FastBand ----

// A setting for the next frame: mostly the last one again, sometimes a plausible new value,
// sometimes one of IEEE's corner values.
float NextSetting(Random& rnd, float last, float lo, float hi)
{
  static const float kCorners[] = {0.0f,   -0.0f, kNaNf, kInff, -kInff,
                                   1e-45f, 1e-38f, -1.0f, 1e30f, 0.5f};
  if (rnd.Chance(0.6))
    return last;
  if (rnd.Chance(0.1))
    return rnd.Pick(kCorners);
  return static_cast<float>(rnd.Real(lo, hi));
}

// Random settings of one lane of a band pair.
struct LaneSettings
{
  uint32_t t = kLowShelf;
  float g = 0.0f;
  float q = 0.3f;
  float r = 48000.0f;
  float f = 100.0f;

  void Next(Random& rnd)
  {
    if (rnd.Chance(0.05))
      t = static_cast<uint32_t>(rnd.Int(0, 10));
    if (rnd.Chance(0.01))
      t = 0xFFFFFFFFu;
    g = NextSetting(rnd, g, -40.0f, 12.0f);
    q = NextSetting(rnd, q, 0.05f, 8.0f);
    r = NextSetting(rnd, r, 8000.0f, 192000.0f);
    f = NextSetting(rnd, f, 10.0f, 22000.0f);
  }
  void Apply(Biquad& b) const
  {
    b.type = t;
    b.setAmpdB(g);
    b.setQ(q);
    b.setFs(r);
    b.setFreq(f);
  }
  bool Apply(FastBand& band) const { return band.Set(t, g, q, r, f); }
};

float Element(__m128 v, int i)
{
  alignas(16) float e[4];
  _mm_store_ps(e, v);
  return e[i];
}

TEST(FastPathBand, WithStereoBandGivesTheFieldsAndOutputsOfTheSettersAndProcessSample)
{
  // Two lanes with settings of their own, in blocks as the plug-in runs them, against two
  // Biquads set by the four setters and filtered by processSample at every frame.
  Random rnd(7);
  Biquad ref[2];
  Biquad held[2]; // what the bands load from and store into
  FastBand band[2];
  LaneSettings lane[2];
  for (int block = 0; block < 4000; ++block)
  {
    StereoBand pair;
    pair.SetQuotients(band[0], band[1]);
    pair.LoadHistory(held[0], held[1]);
    const int frames = rnd.Int(1, 40);
    for (int i = 0; i < frames; ++i)
    {
      bool redesigned = false;
      for (int c = 0; c < 2; ++c)
      {
        lane[c].Next(rnd);
        lane[c].Apply(ref[c]);
        redesigned = lane[c].Apply(band[c]) || redesigned;
      }
      if (redesigned)
        pair.SetQuotients(band[0], band[1]);

      float x[2];
      for (float& v : x)
      {
        v = static_cast<float>(rnd.Real(-1.0, 1.0));
        if (rnd.Chance(0.002))
          v = rnd.Chance(0.5) ? kNaNf : kInff;
      }
      const __m128 y = pair.Process(_mm_setr_ps(x[0], x[1], 0.0f, 0.0f));
      int bad = 0;
      for (int c = 0; c < 2; ++c)
      {
        const float yRef = ref[c].processSample(x[c], 1);
        ASSERT_TRUE(SameOrBothNaN(Element(y, c), yRef))
          << "block " << block << " frame " << i << " lane " << c << ": " << Element(y, c)
          << " vs " << yRef;
        // A history gone non-finite stays so in the Biquad; start that lane over from silence.
        if (!std::isfinite(yRef))
        {
          bad |= 1 << c;
          ref[c].x1[1] = ref[c].x2[1] = ref[c].y1[1] = ref[c].y2[1] = 0.0f;
        }
      }
      ASSERT_EQ(Element(y, 2), 0.0f);
      if (bad != 0)
        pair.ClearHistory(_mm_castsi128_ps(
          _mm_setr_epi32((bad & 1) ? -1 : 0, (bad & 2) ? -1 : 0, 0, 0)));
    }
    band[0].Store(held[0]);
    band[1].Store(held[1]);
    pair.StoreHistory(held[0], held[1]);
    for (int c = 0; c < 2; ++c)
      ASSERT_TRUE(SameSection(held[c], ref[c])) << "block " << block << " lane " << c;
  }
}

// ---- FastSmooth ----

double Subnormal(uint64_t m, bool negative)
{
  return FromBits((negative ? 0x8000000000000000u : 0u) | m);
}

// n steps of a Smooth and of a FastSmooth from the same start, step by step.
::testing::AssertionResult SameSteps(double a, double b, double z, double target, int n,
                                     bool defaultEnvironment)
{
  Smooth ref;
  ref.a = a;
  ref.b = b;
  ref.z = z;
  FastSmooth fast;
  fast.Begin(ref, target, defaultEnvironment);
  if (fast.Settled())
  {
    Smooth probe = ref;
    if (Bits(probe.process(target)) != Bits(z))
      return ::testing::AssertionFailure() << "settled at " << z << " but a step moves it";
  }
  const bool held = fast.FloatHeld();
  const uint32_t heldFloat = Bits(fast.FloatValue());
  for (int i = 0; i < n; ++i)
  {
    const double expected = ref.process(target);
    const double got = fast.Step();
    if (held && Bits(static_cast<float>(expected)) != heldFloat)
      return ::testing::AssertionFailure() << "float held at " << z << " but step " << i
                                           << " changes it";
    if (Bits(got) != Bits(expected))
      return ::testing::AssertionFailure() << "step " << i << " from z " << z << ": " << got
                                           << " vs " << expected;
    if (Bits(fast.FloatValue()) != Bits(static_cast<float>(expected)))
      return ::testing::AssertionFailure() << "float of step " << i << " from z " << z;
  }
  Smooth back;
  fast.End(back);
  if (Bits(back.z) != Bits(ref.z))
    return ::testing::AssertionFailure() << "state written back";
  return ::testing::AssertionSuccess();
}

TEST(FastPathSmooth, StepsWithTheBitsOfSmoothProcess)
{
  Random rnd(11);
  const double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 8.0, 1e300};
  const double targets[] = {0.0, -0.0, 1.0, 40.0, 4500.0, -39.6, 5.454545454545454, 1e-310};
  for (int run = 0; run < 20000; ++run)
  {
    const double rate = rnd.Pick(rates);
    const double b = std::exp((1.0 / rate) * -6.283185307179586);
    const double a = 1.0 - b;
    const double target = rnd.Pick(targets);
    double z;
    switch (rnd.Int(0, 5))
    {
      case 0: // a subnormal anywhere
        z = Subnormal(rnd.U64(1, (uint64_t(1) << 52) - 1), rnd.Chance(0.5));
        break;
      case 1: // a subnormal near where the decay stops
        z = Subnormal(rnd.U64(1, 20000), rnd.Chance(0.5));
        break;
      case 2: // crossing from normal into subnormal
        z = rnd.Real(-1.0, 1.0) * 3e-308;
        break;
      case 3:
        z = rnd.Pick(targets);
        break;
      case 4:
        z = rnd.Chance(0.5) ? kNaN : -kInf;
        break;
      default:
        z = rnd.Real(-50.0, 5000.0);
        break;
    }
    ASSERT_TRUE(SameSteps(a, b, z, target, 200, true)) << "rate " << rate << " target " << target;
    ASSERT_TRUE(SameSteps(a, b, z, target, 20, false)) << "rate " << rate << " target " << target;
  }
}

TEST(FastPathSmooth, TheIntegerStepRoundsLikeTheHardwareOnEverySubnormal)
{
  // Half the runs take coefficients of all 53 bits; the other half short ones, b = n / 2^s with n
  // odd, whose products with small subnormals often fall exactly halfway between two
  // subnormals, where the rounding goes to even.
  Random rnd(13);
  int ties = 0;
  for (int run = 0; run < 200000; ++run)
  {
    double b;
    uint64_t m;
    if (run % 2 == 0)
    {
      b = FromBits(0x3FE0000000000000u | rnd.U64(1, (uint64_t(1) << 52) - 1));
      m = rnd.U64(1, (uint64_t(1) << 52) - 1);
    }
    else
    {
      const int shift = rnd.Int(2, 12);
      const uint64_t half = uint64_t(1) << (shift - 1);
      const uint64_t n = half + 1 + 2 * rnd.U64(0, half / 2 - 1);
      b = std::ldexp(static_cast<double>(n), -shift);
      m = rnd.U64(1, 4096);
      if ((n * m) % (2 * half) == half)
        ++ties;
    }
    ASSERT_TRUE(SameSteps(1.0 - b, b, Subnormal(m, run % 4 < 2), 0.0, 1, true))
      << "b " << b << " m " << m;
  }
  EXPECT_GT(ties, 1000);
}

TEST(FastPathSmooth, UsesTheHardwareOutsideTheDefaultEnvironment)
{
  constexpr unsigned kFlushToZero = 0x8000;
  constexpr unsigned kDenormalsAreZero = 0x0040;
  constexpr unsigned kRoundUp = 0x4000;
  EXPECT_TRUE(FastSmooth::DefaultEnvironment());
  for (unsigned extra :
       {kFlushToZero, kDenormalsAreZero, kRoundUp, kFlushToZero | kDenormalsAreZero})
  {
    ScopedMxcsr csr(0x1F80u | extra);
    const bool def = FastSmooth::DefaultEnvironment();
    EXPECT_FALSE(def) << std::hex << extra;
    const double b = std::exp((1.0 / 48000.0) * -6.283185307179586);
    EXPECT_TRUE(SameSteps(1.0 - b, b, Subnormal(123456789, false), 0.0, 50, def))
      << std::hex << extra;
    EXPECT_TRUE(SameSteps(1.0 - b, b, 1e-300, 0.0, 50, def)) << std::hex << extra;
  }
}

// ---- Two plug-ins side by side ----

constexpr int kMaxBlock = 4096;

// Targets of the smoothers as the block computes them.
double SmootherTarget(const TROVEK& p, int k)
{
  const double v = p.convertedValue[k];
  if (k == kMidGainLeft || k == kMidGainRight)
    return v * 1.65;
  if (k == kHighGainLeft || k == kHighGainRight)
    return v / 1.1;
  if (k == kOutputLeft || k == kOutputRight)
    return std::pow(10.0, v / 20.0);
  return v;
}

template <typename Sample>
class SideBySide
{
public:
  SideBySide(int channels, Random& rnd)
    : mRnd(rnd)
    , mChannels(channels)
    , mLiteral(MakePlug())
    , mFast(MakePlug())
    , mLiteralAudio(channels, kMaxBlock)
    , mFastAudio(channels, kMaxBlock)
  {
    mLiteral->UseLiteralPath(true);
    for (TROVEK* p : {static_cast<TROVEK*>(mLiteral.get()), static_cast<TROVEK*>(mFast.get())})
    {
      EXPECT_EQ(p->initialize(nullptr), Steinberg::kResultOk);
      if (channels == 1)
      {
        Steinberg::Vst::SpeakerArrangement mono = Steinberg::Vst::SpeakerArr::kMono;
        EXPECT_EQ(p->setBusArrangements(&mono, 1, &mono, 1), Steinberg::kResultOk);
      }
    }
  }

  ~SideBySide()
  {
    mLiteral->terminate();
    mFast->terminate();
  }

  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  long Frames() const { return mFrames; }

  // A processing set-up of both at rate with blocks up to maxBlock frames.
  void SetUp(double rate, int maxBlock)
  {
    const Steinberg::int32 size =
      sizeof(Sample) == sizeof(double) ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32;
    EXPECT_EQ(trovek_test::Setup(*mLiteral, rate, maxBlock, size), Steinberg::kResultOk);
    EXPECT_EQ(trovek_test::Setup(*mFast, rate, maxBlock, size), Steinberg::kResultOk);
    mRate = rate;
  }

  // One process call of `frames` frames on both, with the same input and changes; then every
  // output sample, parameter value and processing member compared bit for bit.
  ::testing::AssertionResult Block(int frames, Steinberg::Vst::IParameterChanges* changes)
  {
    FillInput(frames);
    for (int c = 0; c < mChannels; ++c)
      std::copy_n(mLiteralAudio.in[c].begin(), frames, mFastAudio.in[c].begin());
    // The outputs start as a marker, so that a sample one path leaves unwritten shows.
    for (int c = 0; c < mChannels; ++c)
    {
      for (int i = 0; i < frames; ++i)
      {
        mLiteralAudio.out[c][static_cast<size_t>(i)] = static_cast<Sample>(c + 1);
        mFastAudio.out[c][static_cast<size_t>(i)] = static_cast<Sample>(c + 1);
      }
    }
    if (mLiteralAudio.Process(*mLiteral, 0, frames, changes) != Steinberg::kResultOk ||
        mFastAudio.Process(*mFast, 0, frames, changes) != Steinberg::kResultOk)
      return ::testing::AssertionFailure() << "process refused";
    ++mBlocks;
    mFrames += frames;

    for (int c = 0; c < mChannels; ++c)
    {
      const Sample* lit = mLiteralAudio.out[c].data();
      const Sample* fast = mFastAudio.out[c].data();
      if (frames > 0 && std::memcmp(lit, fast, sizeof(Sample) * static_cast<size_t>(frames)) != 0)
      {
        int i = 0;
        while (std::memcmp(&lit[i], &fast[i], sizeof(Sample)) == 0)
          ++i;
        return ::testing::AssertionFailure()
               << "block " << mBlocks << " channel " << c << " frame " << i << " of " << frames
               << ": fast " << fast[i] << " literal " << lit[i] << " at " << mRate << " Hz";
      }
    }
    for (int p = 0; p < kNumParams; ++p)
      if (Bits(mLiteral->GetParam(p)->Value()) != Bits(mFast->GetParam(p)->Value()))
        return ::testing::AssertionFailure() << "block " << mBlocks << " parameter " << p;
    if (mLiteral->GetHostBypass() != mFast->GetHostBypass())
      return ::testing::AssertionFailure() << "block " << mBlocks << " host bypass";
    if (const char* what = FirstDifference(Members(*mLiteral), Members(*mFast)))
      return ::testing::AssertionFailure() << "block " << mBlocks << ": " << what;
    return ::testing::AssertionSuccess();
  }

  // The same saved state, 18 values and the bypass flag, restored into both.
  void RestoreState(const double (&values)[kNumParams], uint32_t bypassFlag)
  {
    unsigned char bytes[kNumParams * 8 + 4];
    for (int p = 0; p < kNumParams; ++p)
    {
      const uint64_t u = Bits(values[p]);
      for (int i = 0; i < 8; ++i)
        bytes[p * 8 + i] = static_cast<unsigned char>(u >> (8 * i));
    }
    for (int i = 0; i < 4; ++i)
      bytes[kNumParams * 8 + i] = static_cast<unsigned char>(bypassFlag >> (8 * i));
    for (TROVEK* p : {static_cast<TROVEK*>(mLiteral.get()), static_cast<TROVEK*>(mFast.get())})
    {
      Steinberg::MemoryStream stream;
      Steinberg::int32 written = 0;
      stream.write(bytes, sizeof bytes, &written);
      stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
      EXPECT_EQ(p->setState(&stream), Steinberg::kResultOk);
    }
  }

  // What the edit controller's set-normalized does: the value, without OnParamChange.
  void SetNormalized(int param, double normalized)
  {
    mLiteral->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(param), normalized);
    mFast->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(param), normalized);
  }

  // Both instances' smoothers moved on by up to `steps` steps toward their targets, as that many
  // frames would, so that settling needs no long audio. FastSmooth steps exactly as Smooth does
  // (tested above) and keeps subnormals fast.
  void FastForwardSmoothers(long steps)
  {
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      FastSmooth s;
      s.Begin(mLiteral->smoothers[k], SmootherTarget(*mLiteral, k),
              FastSmooth::DefaultEnvironment());
      for (long i = 0; i < steps && !s.Settled(); ++i)
      {
        const double before = s.Value();
        if (Bits(s.Step()) == Bits(before))
          break;
      }
      mLiteral->smoothers[k].z = s.Value();
      mFast->smoothers[k].z = s.Value();
    }
  }

  // The gain smoothers of both instances put at the same subnormal or zero state.
  void SeedSubnormalGains()
  {
    for (int k = 0; k <= kHighGainRight; ++k)
    {
      // A zero of either sign now and then, else a subnormal of `bits` significant bits.
      const int bits = mRnd.Int(0, 52);
      const uint64_t m =
        bits == 0 ? 0 : mRnd.U64(uint64_t(1) << (bits - 1), (uint64_t(1) << bits) - 1);
      const double z = FromBits((mRnd.Chance(0.5) ? 0x8000000000000000u : 0u) | m);
      mLiteral->smoothers[k].z = z;
      mFast->smoothers[k].z = z;
    }
  }

  // The same direct change of one field of one band filter in both.
  void TamperWithAFilter()
  {
    const int which = mRnd.Int(0, 5);
    const int field = mRnd.Int(0, 3);
    const float value = static_cast<float>(mRnd.Real(0.1, 2.0));
    for (TROVEK* p : {static_cast<TROVEK*>(mLiteral.get()), static_cast<TROVEK*>(mFast.get())})
    {
      Biquad* filters[6] = {&p->lowLeft, &p->lowRight, &p->midLeft,
                            &p->midRight, &p->highLeft, &p->highRight};
      Biquad& f = *filters[which];
      switch (field)
      {
        case 0: f.Q = value; break;
        case 1: f.b1 = value; break;
        case 2: f.y1[1] = value; break;
        default: f.setFreq(value * 1000.0f); break;
      }
    }
  }

  // The fast instance runs the literal path for a while; the fast path then takes the filters
  // over as the literal one left them.
  void FastInstanceUsesLiteralPath(bool literal) { mFast->UseLiteralPath(literal); }

private:
  void FillInput(int frames)
  {
    const int kind = mRnd.Int(0, 4);
    const double amp = mRnd.Chance(0.2) ? mRnd.Real(0.0, 8.0) : mRnd.Real(0.0, 1.0);
    const double hz = mRnd.Real(20.0, 20000.0);
    for (int c = 0; c < mChannels; ++c)
    {
      std::vector<Sample>& in = mLiteralAudio.in[c];
      for (int i = 0; i < frames; ++i)
      {
        double v = 0.0;
        switch (kind)
        {
          case 0: v = 0.0; break;
          case 1: v = amp * mRnd.Real(-1.0, 1.0); break;
          case 2: v = amp * std::sin(6.283185307179586 * hz * (mPhase + i) / mRate + c); break;
          case 3: v = amp * (c == 0 ? 1.0 : -0.5); break;
          default: v = mRnd.Chance(0.5) ? amp : -amp; break;
        }
        in[static_cast<size_t>(i)] = static_cast<Sample>(v);
      }
      if (frames > 0 && mRnd.Chance(0.03))
      {
        static const double kSpecials[] = {kNaN, kInf, -kInf, 1e300, -1e300, 4e-320, -0.0, 1e-40};
        const int n = mRnd.Int(1, 3);
        for (int j = 0; j < n; ++j)
          in[static_cast<size_t>(mRnd.Int(0, frames - 1))] =
            static_cast<Sample>(mRnd.Pick(kSpecials));
      }
    }
    mPhase += frames;
  }

  Random& mRnd;
  int mChannels;
  Owned<CountingTROVEK> mLiteral;
  Owned<CountingTROVEK> mFast;
  HostAudio<Sample> mLiteralAudio;
  HostAudio<Sample> mFastAudio;
  double mRate = 44100.0;
  long mPhase = 0;
  long mBlocks = 0;
  long mFrames = 0;
};

// Normalized values of every kind: whole steps, values between steps (rounded by the kit), the
// ends.
// The highest step of a parameter: 20 for gains and output gains, 5 for frequencies, 1 for the
// switches.
int MaxStep(int param)
{
  if (param >= kLowFreqLeft && param <= kHighFreqRight)
    return 5;
  return param < kNumSmoothed ? 20 : 1;
}

double RandomNormalized(Random& rnd, int param)
{
  const int steps = MaxStep(param);
  switch (rnd.Int(0, 3))
  {
    case 0: return rnd.Real(0.0, 1.0);
    case 1: return rnd.Chance(0.5) ? 0.0 : 1.0;
    default: return static_cast<double>(rnd.Int(0, steps)) / steps;
  }
}

// A saved-state value: whole steps, fractions, out of range, not-a-number.
double RandomStateValue(Random& rnd, int param)
{
  const double max = MaxStep(param);
  switch (rnd.Int(0, 5))
  {
    case 0: return rnd.Real(-1.0, max + 1.0);
    case 1: return std::floor(rnd.Real(0.0, max + 1.0)) + 0.5;
    case 2: return rnd.Chance(0.5) ? kNaN : -0.0;
    default: return std::floor(rnd.Real(0.0, max + 0.999));
  }
}

constexpr int kSwitches[] = {kLink, kMidSide, kBypassLeft, kBypassRight};

// 0x1F80 is the default; 0x9FC0 adds flush-to-zero and denormals-are-zero, as many hosts run
// their audio threads; 0x5F80 rounds toward +infinity.
constexpr unsigned kControls[] = {0x1F80u, 0x9FC0u, 0x5F80u};

template <typename Sample>
// switchControl: the floating-point control changes now and then between blocks, as a host
// might change it between process calls.
void RunSession(Random& rnd, int channels, bool switchControl, long frameBudget, long* framesDone)
{
  SideBySide<Sample> pair(channels, rnd);
  // Below 22050 Hz the high band's design frequency can meet its cap.
  const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 11025.0, 16000.0};
  const int maxBlocks[] = {1, 7, 64, 128, 333, 512, 1024, kMaxBlock};
  bool fastUsesLiteral = false;
  while (pair.Frames() < frameBudget)
  {
    const double rate = rnd.Pick(rates);
    const int maxBlock = rnd.Pick(maxBlocks);
    pair.SetUp(rate, maxBlock);
    // Some stretches change nothing, so that the smoothers settle.
    const bool quiet = rnd.Chance(0.3);
    const long segmentEnd = pair.Frames() + static_cast<long>(rnd.Real(0.1, 1.5) * rate);
    while (pair.Frames() < segmentEnd && pair.Frames() < frameBudget)
    {
      ParameterChanges changes;
      bool any = false;
      if (!quiet && rnd.Chance(0.08))
      {
        const int queues = rnd.Int(1, 4);
        for (int j = 0; j < queues; ++j)
        {
          const int what = rnd.Int(0, 25);
          if (what < kNumParams)
            changes.AddQueue(static_cast<Steinberg::Vst::ParamID>(what),
                        {RandomNormalized(rnd, what), RandomNormalized(rnd, what)});
          else if (what < 22)
            changes.AddQueue(IPlugVST3::kBypassParam, {rnd.Chance(0.7) ? 0.0 : 1.0});
          else if (what < 23)
            changes.AddQueue(IPlugVST3::kPresetParam, {0.0});
          else
            changes.AddQueue(static_cast<Steinberg::Vst::ParamID>(rnd.Pick(kSwitches)),
                        {rnd.Chance(0.5) ? 0.0 : 1.0});
        }
        any = true;
      }
      if (!quiet && rnd.Chance(0.01))
      {
        double values[kNumParams];
        for (int p = 0; p < kNumParams; ++p)
          values[p] = RandomStateValue(rnd, p);
        pair.RestoreState(values, rnd.Chance(0.8) ? 0u : 1u);
      }
      if (!quiet && rnd.Chance(0.01))
        pair.SetNormalized(rnd.Int(0, kNumParams - 1), rnd.Real(0.0, 1.0));
      // About once per 20000 frames whatever the block size.
      const double rare = 0.00005 * maxBlock;
      if (rnd.Chance(rare))
        pair.FastForwardSmoothers(static_cast<long>(rnd.Real(0.0, 12.0) * rate));
      if (rnd.Chance(rare))
        pair.SeedSubnormalGains();
      if (!quiet && rnd.Chance(0.003))
        pair.TamperWithAFilter();
      if (rnd.Chance(fastUsesLiteral ? 0.2 : 0.005))
      {
        fastUsesLiteral = !fastUsesLiteral;
        pair.FastInstanceUsesLiteralPath(fastUsesLiteral);
      }
      if (switchControl && rnd.Chance(rare))
        _mm_setcsr(rnd.Pick(kControls));

      int frames;
      if (rnd.Chance(0.05))
        frames = 0;
      else if (rnd.Chance(0.05))
        frames = rnd.Int(maxBlock, 2 * maxBlock); // more than announced
      else
        frames = rnd.Int(1, maxBlock);
      frames = std::min(frames, kMaxBlock);
      ASSERT_TRUE(pair.Block(frames, any ? &changes : nullptr));
    }
  }
  *framesDone += pair.Frames();
}

// A caller that runs the block itself under another floating-point control once everything has
// settled: the same settings design other bits there, so the fast path must design again rather
// than repeat the settled blocks before.
TEST(FastPathQuietBlocks, AnotherControlAfterSettledBlocksDesignsAgain)
{
  constexpr int kFrames = 512;
  auto literal = MakePlug();
  auto fast = MakePlug();
  literal->UseLiteralPath(true);
  for (TROVEK* p : {static_cast<TROVEK*>(literal.get()), static_cast<TROVEK*>(fast.get())})
  {
    ASSERT_EQ(p->initialize(nullptr), Steinberg::kResultOk);
    ASSERT_EQ(trovek_test::Setup(*p, 48000.0, kFrames, Steinberg::Vst::kSample64),
              Steinberg::kResultOk);
    trovek_test::SetStep(*p, kLowGainLeft, 17);
    trovek_test::SetStep(*p, kMidFreqLeft, 3);
  }
  std::vector<double> in(kFrames);
  for (int i = 0; i < kFrames; ++i)
    in[static_cast<size_t>(i)] = 0.5 * std::sin(0.031 * i);
  std::vector<double> out[2][2];
  for (auto& lanes : out)
    for (std::vector<double>& o : lanes)
      o.resize(kFrames);
  const auto block = [&](int b) {
    double* inputs[2] = {in.data(), in.data()};
    double* lit[2] = {out[0][0].data(), out[0][1].data()};
    double* fst[2] = {out[1][0].data(), out[1][1].data()};
    literal->ProcessDoubleReplacing(inputs, lit, kFrames);
    fast->ProcessDoubleReplacing(inputs, fst, kFrames);
    for (int c = 0; c < 2; ++c)
      ASSERT_EQ(std::memcmp(out[0][c].data(), out[1][c].data(), sizeof(double) * kFrames), 0)
        << "block " << b << " lane " << c;
  };
  int b = 0;
  for (; b < 700; ++b) // past six seconds: settled
    ASSERT_NO_FATAL_FAILURE(block(b));
  {
    ScopedMxcsr roundUp(0x5F80u);
    for (int end = b + 8; b < end; ++b)
      ASSERT_NO_FATAL_FAILURE(block(b));
  }
  for (int end = b + 8; b < end; ++b)
    ASSERT_NO_FATAL_FAILURE(block(b));
  literal->terminate();
  fast->terminate();
}

// Gains that glide back to 0 dB pass into the range where their power is 1 exactly (the fast path
// then keeps the band's design and only its gain); some bands' frequencies move on meanwhile,
// and each lane goes its own way. Under the default control and with flush-to-zero.
TEST(FastPathUnityGlide, ReturnsToZeroDecibelsAgreeBitForBit)
{
  for (const unsigned control : {0x1F80u, 0x9FC0u})
  {
    ScopedMxcsr csr(control);
    Random rnd(20240611 + control);
    SideBySide<double> pair(2, rnd);
    pair.SetUp(48000.0, 512);
    {
      ParameterChanges unlink;
      unlink.Add(kLink, 1.0); // "Link" at 1: the lanes are independent
      ParameterChanges up;
      const int steps[] = {16, 4, 20, 11, 0, 13};
      for (int b = 0; b < SignalPath::kNumBands; ++b)
        up.Add(static_cast<Steinberg::Vst::ParamID>(SignalPath::kBandGain[b]), steps[b] / 20.0);
      ASSERT_TRUE(pair.Block(64, &unlink));
      ASSERT_TRUE(pair.Block(64, &up));
    }
    while (pair.Frames() < 3 * 48000)
      ASSERT_TRUE(pair.Block(rnd.Int(1, 512), nullptr));
    ParameterChanges back;
    for (int b = 0; b < SignalPath::kNumBands; ++b)
      back.Add(static_cast<Steinberg::Vst::ParamID>(SignalPath::kBandGain[b]), 0.5);
    ASSERT_TRUE(pair.Block(300, &back));
    const long returned = pair.Frames();
    bool freqMoved = false;
    while (pair.Frames() < returned + 8 * 48000)
    {
      ParameterChanges freq;
      const bool move = !freqMoved && pair.Frames() > returned + 4 * 48000;
      if (move)
      {
        freq.Add(kLowFreqRight, 1.0);
        freq.Add(kHighFreqLeft, 0.2);
        freqMoved = true;
      }
      ASSERT_TRUE(pair.Block(rnd.Int(1, 1024), move ? &freq : nullptr));
    }
  }
}

// One long script per case; the cases run as separate tests, so side by side under ctest -j.
struct ScriptCase
{
  const char* name;
  int channels;
  bool floatSamples;
  unsigned mxcsr; // the floating-point control the script starts under
  bool switchControl;
  uint64_t seed;
  long frames;
};

const ScriptCase kScriptCases[] = {
  {"Stereo64", 2, false, 0x1F80u, false, 20240601, kFrameBudget * 4 / 10},
  {"Stereo32", 2, true, 0x1F80u, false, 20240602, kFrameBudget * 2 / 10},
  {"Mono64", 1, false, 0x1F80u, false, 20240603, kFrameBudget * 2 / 10},
  {"Stereo64FlushToZero", 2, false, 0x9FC0u, false, 20240604, kFrameBudget * 2 / 10},
  {"Stereo64SwitchingControl", 2, false, 0x1F80u, true, 20240605, kFrameBudget / 10},
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
  *os << c.name;
}

class FastPathScript : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(FastPathScript, AgreesWithTheLiteralPathBitForBit)
{
  const ScriptCase& c = GetParam();
  ScopedMxcsr csr(c.mxcsr);
  Random rnd(c.seed);
  long frames = 0;
  // A few sessions, each a new pair of instances.
  for (int s = 0; s < 3 && !HasFatalFailure(); ++s)
  {
    if (c.floatSamples)
      RunSession<float>(rnd, c.channels, c.switchControl, c.frames / 3, &frames);
    else
      RunSession<double>(rnd, c.channels, c.switchControl, c.frames / 3, &frames);
  }
  if (!HasFatalFailure())
  {
    EXPECT_GE(frames, c.frames - 3);
  }
}

INSTANTIATE_TEST_SUITE_P(LongRandomScripts, FastPathScript, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                           return std::string(info.param.name);
                         });

// Named glides, each from a fresh pair of instances: parameter changes at given times in
// 512-frame blocks, with a rate change, a host bypass or a jump of the smoothers into their
// subnormal tail where the scenario says.
struct GlideEvent
{
  double at;    // seconds from the start
  int param;    // a parameter index, IPlugVST3::kBypassParam, or kRateChange / kAgeSmoothers
  double value; // normalized value; for kRateChange the new rate; for kAgeSmoothers seconds
};
constexpr int kRateChange = -1;
constexpr int kAgeSmoothers = -2;

struct GlideScenario
{
  const char* name;
  double rate;
  bool floatSamples;
  int channels;
  double seconds;
  std::vector<GlideEvent> events;
};

void PrintTo(const GlideScenario& g, std::ostream* os)
{
  *os << g.name;
}

constexpr int kLinkOff = kLink; // "Link" at 1: the lanes are independent
const GlideScenario kGlides[] = {
  {"GainOnlyLinked", 48000.0, false, 2, 3.0, {{0.0, kLowGainLeft, 0.8}}},
  {"GainOnly32BitHostBuffers", 44100.0, true, 2, 3.0,
   {{0.0, kLinkOff, 1.0}, {0.0, kMidGainLeft, 0.0}, {1.0, kMidGainLeft, 1.0}}},
  {"FrequencyOnly", 48000.0, false, 2, 3.0,
   {{0.0, kLinkOff, 1.0}, {0.0, kHighFreqLeft, 1.0}, {0.1, kLowFreqRight, 0.6}}},
  {"MixedUnlinked", 96000.0, false, 2, 3.0,
   {{0.0, kLinkOff, 1.0},
    {0.0, kMidGainLeft, 0.05},
    {0.0, kMidFreqLeft, 0.6},
    {0.2, kHighGainRight, 1.0},
    {0.2, kOutputRight, 0.0},
    {1.0, kLowFreqLeft, 1.0},
    {1.0, kLowGainLeft, 0.3}}},
  {"EverythingAtOnceInMidSide", 48000.0, false, 2, 2.0,
   {{0.0, kMidSide, 0.0}, {0.0, kLowGainLeft, 1.0}, {0.0, kMidGainLeft, 1.0},
    {0.0, kHighGainLeft, 0.0}, {0.0, kLowFreqLeft, 1.0}, {0.0, kMidFreqLeft, 1.0},
    {0.0, kHighFreqLeft, 1.0}, {0.0, kOutputLeft, 1.0}}},
  {"ReturnTo0dBIntoSubnormals", 48000.0, false, 2, 9.0,
   {{0.0, kLowGainLeft, 0.8},
    {0.0, kHighGainLeft, 0.2},
    {2.0, kLowGainLeft, 0.5},
    {2.0, kHighGainLeft, 0.5},
    {5.0, kAgeSmoothers, 108.0}}},
  {"RateChangeDuringAGlide", 48000.0, false, 2, 3.0,
   {{0.0, kLinkOff, 1.0}, {0.0, kMidFreqLeft, 1.0}, {0.0, kLowGainRight, 1.0},
    {1.0, kRateChange, 22050.0}, {2.0, kRateChange, 8000.0}}},
  {"HostBypassDuringAGlide", 48000.0, false, 2, 3.0,
   {{0.0, kHighGainLeft, 1.0}, {0.0, kMidFreqLeft, 0.4}, {0.5, IPlugVST3::kBypassParam, 1.0},
    {1.5, IPlugVST3::kBypassParam, 0.0}, {1.5, kBypassLeft, 1.0}, {2.0, kBypassLeft, 0.0}}},
  // Lanes on the same glide design once, until one of them parts.
  {"UnlinkedLanesOnOneGlideThenParting", 48000.0, false, 2, 2.0,
   {{0.0, kLinkOff, 1.0},
    {0.0, kLowGainLeft, 0.9},
    {0.0, kLowGainRight, 0.9},
    {0.0, kMidGainLeft, 0.1},
    {0.0, kMidGainRight, 0.1},
    {0.0, kMidFreqLeft, 0.7},
    {0.0, kMidFreqRight, 0.7},
    {0.0, kOutputLeft, 0.2},
    {0.0, kOutputRight, 0.2},
    {0.6, kMidFreqRight, 0.2},
    {0.9, kOutputRight, 0.9},
    {1.2, kLowGainLeft, 0.4}}},
  {"LinkedGlideReleasedAndRejoined", 44100.0, true, 2, 3.0,
   {{0.0, kLowGainLeft, 1.0},
    {0.0, kHighFreqLeft, 0.0},
    {0.0, kHighGainLeft, 0.8},
    {0.0, kOutputLeft, 0.7},
    {0.5, kLinkOff, 1.0},
    {0.5, kHighGainRight, 0.1},
    {1.0, kLinkOff, 0.0},
    {1.0, kLowGainLeft, 0.3}}},
  {"LinkEngagedAndReleasedMidGlide", 48000.0, false, 1, 3.0,
   {{0.0, kLinkOff, 1.0}, {0.0, kLowGainRight, 0.0}, {0.0, kLowGainLeft, 1.0},
    {0.7, kLinkOff, 0.0}, {1.8, kLinkOff, 1.0}, {1.8, kLowGainRight, 0.5}}},
};

template <typename Sample>
void RunGlide(const GlideScenario& g)
{
  Random rnd(20241219);
  SideBySide<Sample> pair(g.channels, rnd);
  constexpr int kGlideBlock = 512;
  double rate = g.rate;
  pair.SetUp(rate, kGlideBlock);
  size_t next = 0;
  double t = 0.0;
  const double end = g.seconds * kScenarioScale;
  while (t < end && !::testing::Test::HasFatalFailure())
  {
    ParameterChanges changes;
    bool any = false;
    for (; next < g.events.size() && g.events[next].at * kScenarioScale <= t; ++next)
    {
      const GlideEvent& e = g.events[next];
      if (e.param == kRateChange)
      {
        rate = e.value;
        pair.SetUp(rate, kGlideBlock);
      }
      else if (e.param == kAgeSmoothers)
      {
        pair.FastForwardSmoothers(static_cast<long>(e.value * rate));
      }
      else
      {
        changes.Add(static_cast<Steinberg::Vst::ParamID>(e.param), e.value);
        any = true;
      }
    }
    ASSERT_TRUE(pair.Block(kGlideBlock, any ? &changes : nullptr)) << "at " << t << " s";
    t += kGlideBlock / rate;
  }
}

class FastPathGlide : public ::testing::TestWithParam<GlideScenario>
{
};

TEST_P(FastPathGlide, AgreesWithTheLiteralPathBitForBit)
{
  const GlideScenario& g = GetParam();
  if (g.floatSamples)
    RunGlide<float>(g);
  else
    RunGlide<double>(g);
}

INSTANTIATE_TEST_SUITE_P(NamedGlides, FastPathGlide, ::testing::ValuesIn(kGlides),
                         [](const ::testing::TestParamInfo<GlideScenario>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

