// BandDesigner against FastBand::Set called frame by frame, bit for bit: the quotients in force at
// every frame and the kept design after each run, over glides made with the plug-in's smoother,
// returns to 0 dB, edge inputs, other floating-point controls and long random scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "Coeffs/Smooth.h"
#include "tests/unit/DesignFields.h"
#include "tests/unit/PlugFixture.h"
#include "tests/unit/TestBuild.h"
#include "TROVEK/BandDesigner.h"
#include "TROVEK/FastBand.h"
#include "TROVEK/StepTables.h"

using namespace trovek_test;

namespace
{


constexpr double kMinusTwoPi = -6.283185307179586;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// A smoother as the block sets it up at `rate`, starting from z.
Smooth SmootherAt(double rate, double z)
{
  Smooth s;
  s.b = std::exp((1.0 / rate) * kMinusTwoPi);
  s.a = 1.0 - s.b;
  s.z = z;
  return s;
}

// The next n floats of s stepped toward target.
std::vector<float> Steps(Smooth& s, double target, int n)
{
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v)
    x = static_cast<float>(s.process(target));
  return v;
}

// A band of the plug-in: its type, Q and design rate, and the factor of its gain target.
struct BandKind
{
  uint32_t type;
  bool doubleRate;
  const double* gains;
  const double* freqs;
};
const BandKind kLow{kLowShelf, false, StepTables::gainTable, StepTables::lowFreqTable};
const BandKind kMid{kPeak, true, StepTables::midGainTable, StepTables::midFreqTable};
const BandKind kHigh{kHighShelf, true, StepTables::gainTable, StepTables::highFreqTable};

// The block's smoother target of a gain step's value, and the band's Q for it.
double GainTarget(const BandKind& band, double value)
{
  if (band.type == kPeak)
    return value * 1.65;
  if (band.type == kHighShelf)
    return value / 1.1;
  return value;
}
float BandQ(const BandKind& band, double gainValue)
{
  if (band.type != kPeak)
    return 0.3f;
  return static_cast<float>(gainValue < 0.0 ? (1.0 - gainValue) * 0.25 : 0.2);
}
float DesignRate(const BandKind& band, double rate)
{
  return static_cast<float>(band.doubleRate ? rate + rate : rate);
}

using QuotientBits = std::array<uint32_t, 5>;

QuotientBits QuotientsOf(const float* q)
{
  return {Bits(q[0]), Bits(q[1]), Bits(q[2]), Bits(q[3]), Bits(q[4])};
}

// The kept designs of two bands, field by field, as Store leaves them, and their quotients.
::testing::AssertionResult SameKeptDesign(const FastBand& got, const FastBand& want)
{
  Biquad g;
  Biquad w;
  got.Store(g);
  want.Store(w);
  if (::testing::AssertionResult same = SameDesign(g, w); !same)
    return same;
  if (QuotientsOf(got.Quotients()) != QuotientsOf(want.Quotients()))
    return ::testing::AssertionFailure() << "quotients";
  return ::testing::AssertionSuccess();
}

// Frames g, f of a band with type t, Q q and rate r, from `band`'s kept design (`valid` when it
// holds one), through FastBand::Set frame by frame and through BandDesigner::Run in runs of
// random lengths up to maxRun: the same quotients in force at every frame, changes listed only
// where they change, and the same kept design after. Leaves band as Set leaves it.
::testing::AssertionResult SameAsSet(FastBand& band, bool valid, uint32_t t, float q, float r,
                                     const std::vector<float>& g, const std::vector<float>& f,
                                     Random& rnd, int maxRun = 600)
{
  static BandDesigner designer;
  const int n = static_cast<int>(g.size());
  FastBand batch = band;
  std::vector<QuotientBits> want(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    band.Set(t, g[static_cast<size_t>(i)], q, r, f[static_cast<size_t>(i)]);
    want[static_cast<size_t>(i)] = QuotientsOf(band.Quotients());
  }

  const size_t room = static_cast<size_t>(n) + 4;
  std::vector<int> frames(room);
  std::vector<float> quotients[5];
  for (std::vector<float>& column : quotients)
    column.resize(room);
  const BandDesigner::Changes changes = {frames.data(),
                                         {quotients[0].data(), quotients[1].data(),
                                          quotients[2].data(), quotients[3].data(),
                                          quotients[4].data()}};
  QuotientBits inForce = QuotientsOf(batch.Quotients());
  bool held = valid;
  for (int start = 0; start < n;)
  {
    const int length = std::min(n - start, rnd.Int(1, maxRun));
    const int count = designer.Run(batch, t, q, r, &g[static_cast<size_t>(start)],
                                   &f[static_cast<size_t>(start)], length, changes);
    if (count < 0 || count > length)
      return ::testing::AssertionFailure() << count << " changes in a run of " << length;
    if (!held && (count == 0 || frames[0] != 0))
      return ::testing::AssertionFailure() << "no change at the first frame of a fresh band";
    int next = 0;
    for (int j = 0; j < length; ++j)
    {
      if (next < count && frames[static_cast<size_t>(next)] == j)
      {
        float listed[5];
        for (int c = 0; c < 5; ++c)
          listed[c] = quotients[c][static_cast<size_t>(next)];
        const QuotientBits now = QuotientsOf(listed);
        if (held && now == inForce)
          return ::testing::AssertionFailure() << "frame " << start + j << " listed unchanged";
        inForce = now;
        held = true;
        ++next;
      }
      if (inForce != want[static_cast<size_t>(start + j)])
        return ::testing::AssertionFailure()
               << "quotients at frame " << start + j << " (g " << g[static_cast<size_t>(start + j)]
               << ", f " << f[static_cast<size_t>(start + j)] << ")";
    }
    if (next != count)
      return ::testing::AssertionFailure() << "changes out of order or out of the run";
    start += length;
  }
  if (n > 0)
    if (::testing::AssertionResult same = SameKeptDesign(batch, band); !same)
      return same;
  return ::testing::AssertionSuccess();
}

// A band holding the design of its last frame before a window.
FastBand DesignedAt(uint32_t t, float g, float q, float r, float f)
{
  FastBand band;
  band.Set(t, g, q, r, f);
  return band;
}

TEST(BandDesigner, GlidesBetweenStepsGiveTheBitsOfSet)
{
  // Gain-only, frequency-only and mixed glides of each band at each rate, from a step change to
  // its tail: the first frames, after 0.4 s and after 3 s (where the floats move by an ulp or
  // less per frame). A new mid gain target also changes the mid Q at the first frame.
  Random rnd(1);
  const double rates[] = {8000.0,  11025.0, 22050.0,  44100.0, 48000.0,
                          88200.0, 96000.0, 176400.0, 192000.0};
  const struct
  {
    int gainFrom, gainTo, freqFrom, freqTo;
  } steps[] = {{10, 16, 0, 5}, {20, 0, 3, 1}};
  enum Glide
  {
    kGain,
    kFreq,
    kMixed
  };
  for (double rate : rates)
    for (const BandKind* band : {&kLow, &kMid, &kHigh})
      for (const auto& step : steps)
        for (Glide glide : {kGain, kFreq, kMixed})
          for (double age : {0.0, 0.4, 3.0})
          {
            const double gFrom = band->gains[step.gainFrom];
            const double gTo = glide == kFreq ? gFrom : band->gains[step.gainTo];
            const double fFrom = band->freqs[step.freqFrom];
            const double fTo = glide == kGain ? fFrom : band->freqs[step.freqTo];
            Smooth gs = SmootherAt(rate, GainTarget(*band, gFrom));
            Smooth fs = SmootherAt(rate, fFrom);
            for (long i = 0; i < static_cast<long>(age * rate); ++i)
            {
              gs.process(GainTarget(*band, gTo));
              fs.process(fTo);
            }
            const float r = DesignRate(*band, rate);
            const float qBefore = BandQ(*band, age == 0.0 ? gFrom : gTo);
            FastBand kept = DesignedAt(band->type, static_cast<float>(gs.z), qBefore, r,
                                       static_cast<float>(fs.z));
            const int n = age == 3.0 ? 3000 : 1500;
            const std::vector<float> g = Steps(gs, GainTarget(*band, gTo), n);
            const std::vector<float> f = Steps(fs, fTo, n);
            ASSERT_TRUE(SameAsSet(kept, true, band->type, BandQ(*band, gTo), r, g, f, rnd))
              << "rate " << rate << " type " << band->type << " glide " << glide << " age " << age
              << " steps " << step.gainFrom << "->" << step.gainTo;
          }
}

TEST(BandDesigner, ReturnsToZeroDecibelsGiveTheBitsOfSetDownToTheZeros)
{
  // A gain decaying to 0 dB passes through the unity range (A exactly 1), subnormal floats and
  // ends at a zero of its sign; windows around where it enters each.
  Random rnd(2);
  const struct
  {
    const BandKind* band;
    double from; // gain step value
  } cases[] = {{&kLow, 6.0}, {&kLow, -6.0}, {&kMid, -24.0}, {&kMid, 0.5}, {&kHigh, -0.5}};
  const float kBelow[] = {1e-3f, BandDesigner::kUnityHigh, 1.17549435e-38f, 1e-44f, 0.0f};
  for (double rate : {8000.0, 48000.0, 192000.0})
    for (const auto& c : cases)
    {
      const float r = DesignRate(*c.band, rate);
      const float q = BandQ(*c.band, 0.0);
      const float f = static_cast<float>(c.band->freqs[2]);
      Smooth s = SmootherAt(rate, GainTarget(*c.band, c.from));
      float last = static_cast<float>(s.z);
      for (float below : kBelow)
      {
        // Move on to 2000 frames before the float first comes within `below` of zero (or is
        // zero).
        Smooth probe = s;
        long ahead = 0;
        while (std::fabs(static_cast<float>(probe.process(0.0))) > below)
          ++ahead;
        for (long i = 0; i + 2000 < ahead; ++i)
          last = static_cast<float>(s.process(0.0));
        FastBand kept = DesignedAt(c.band->type, last, q, r, f);
        const std::vector<float> g = Steps(s, 0.0, 6000);
        last = g.back();
        const std::vector<float> fs(g.size(), f);
        ASSERT_TRUE(SameAsSet(kept, true, c.band->type, q, r, g, fs, rnd))
          << "rate " << rate << " type " << c.band->type << " from " << c.from << " below "
          << below;
      }
      EXPECT_EQ(Bits(last), c.from < 0.0 ? 0x80000000u : 0u);
    }
}

// Values at IEEE's corners and beyond the band's design range, as bit patterns.
const uint32_t kEdgeBits[] = {
  0x00000000u, // +0
  0x80000000u, // -0
  0x7FC00000u, // not-a-number
  0xFFC00000u, // the default not-a-number of x86
  0x7FC12345u, // not-a-number with a payload
  0xFF812345u, // signalling, negative
  0x7F800000u, // +infinity
  0xFF800000u, // -infinity
  0x00000001u, // smallest subnormal
  0x80400000u, // negative subnormal
  0x7F7FFFFFu, // largest float
  0x44FA0000u, // 2000: A overflows
  0xC4FA0000u, // -2000: A underflows to 0
  0x3F800000u, // 1
  0xBF800000u, // -1
  0x4E6E6B28u, // 1e9
};

float NextEdgy(Random& rnd, float last, float lo, float hi)
{
  if (rnd.Chance(0.4))
    return last;
  if (rnd.Chance(0.4))
    return FromBits32(rnd.Pick(kEdgeBits));
  return static_cast<float>(rnd.Real(lo, hi));
}

TEST(BandDesigner, EdgeInputsGiveTheBitsOfSetAndItsNotANumbers)
{
  // Zeros of both signs, not-a-numbers with payloads, infinities, subnormals and designs that
  // overflow, for every band type and others, with edge Qs and rates, from a band without a
  // design, a forgotten one and one designed with other settings.
  Random rnd(3);
  const uint32_t types[] = {kLowShelf, kPeak, kHighShelf, kLowpass, kAllpass, 0xFFFFFFFFu};
  const float qs[] = {0.3f, 6.25f, 0.0f, -0.0f, kNaNf, kInff, 1e-45f, -1.0f};
  const float rs[] = {48000.0f, 96000.0f, 0.0f, kNaNf, kInff, -44100.0f, 1e-40f};
  for (int run = 0; run < 3000; ++run)
  {
    const uint32_t t = run % 4 == 3 ? rnd.Pick(types) : types[run % 3];
    const float q = rnd.Chance(0.7) ? qs[0] : rnd.Pick(qs);
    const float r = rnd.Chance(0.7) ? rs[0] : rnd.Pick(rs);
    FastBand band;
    bool valid = false;
    switch (run % 3)
    {
      case 0:
        break;
      case 1:
        band.Set(t, 1.5f, q, r, 500.0f);
        band.Forget();
        break;
      default:
        band.Set(rnd.Pick(types), 3.0f, rnd.Pick(qs), rnd.Pick(rs), 1000.0f);
        valid = true;
        break;
    }
    const int n = rnd.Int(1, 300);
    std::vector<float> g(static_cast<size_t>(n));
    std::vector<float> f(static_cast<size_t>(n));
    float lastG = 2.0f;
    float lastF = 1000.0f;
    for (int i = 0; i < n; ++i)
    {
      lastG = g[static_cast<size_t>(i)] = NextEdgy(rnd, lastG, -40.0f, 12.0f);
      lastF = f[static_cast<size_t>(i)] = NextEdgy(rnd, lastF, 10.0f, 22000.0f);
    }
    ASSERT_TRUE(SameAsSet(band, valid, t, q, r, g, f, rnd, 80))
      << "run " << run << " type " << t << " q " << q << " r " << r;
  }
}

TEST(BandDesigner, UnderAnotherFloatingPointControlGivesTheBitsOfSet)
{
  // Flush-to-zero, denormals-are-zero and the directed roundings change the designs' bits;
  // rounding up also gives powers other than 1 in the unity range. A mixed glide, then a gain
  // through the unity range and the subnormals down to zero.
  Random rnd(4);
  for (unsigned extra : {0x8000u, 0x0040u, 0x8040u, 0x2000u, 0x4000u, 0x6000u})
  {
    ScopedMxcsr csr(0x1F80u | extra);
    for (const BandKind* band : {&kLow, &kMid, &kHigh})
    {
      const float r = DesignRate(*band, 48000.0);
      Smooth gs = SmootherAt(48000.0, GainTarget(*band, 6.0));
      Smooth fs = SmootherAt(48000.0, band->freqs[0]);
      FastBand kept;
      const std::vector<float> g = Steps(gs, GainTarget(*band, -2.0), 2000);
      const std::vector<float> f = Steps(fs, band->freqs[5], 2000);
      ASSERT_TRUE(SameAsSet(kept, false, band->type, BandQ(*band, -2.0), r, g, f, rnd))
        << std::hex << extra << " type " << band->type;

      // At 8000 Hz the decay from the unity range's edge to a zero takes some 115000 frames
      // (rounding up, it never gets there).
      Smooth tail = SmootherAt(8000.0, 2e-6);
      std::vector<float> back;
      while (back.size() < 120000 && (back.empty() || back.back() != 0.0f))
        back.push_back(static_cast<float>(tail.process(0.0)));
      const std::vector<float> held(back.size(), f.back());
      ASSERT_TRUE(SameAsSet(kept, true, band->type, 0.2f, DesignRate(*band, 8000.0), back, held,
                            rnd))
        << std::hex << extra << " type " << band->type;
    }
  }
}

TEST(BandDesigner, RandomScriptsGiveTheBitsOfSet)
{
  // Bands of random type and rate in blocks of random length; at block starts a target may
  // step, the rate change or the band be forgotten, and now and then a frame takes an edge value.
  // Runs split at random, across the passes of kMaxFrames frames.
  const long budget = kSanitized ? 1000000 : 8000000;
  Random rnd(5);
  const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  const BandKind* kinds[] = {&kLow, &kMid, &kHigh};
  long frames = 0;
  while (frames < budget)
  {
    const BandKind& band = *rnd.Pick(kinds);
    double rate = rnd.Pick(rates);
    double gStep = band.gains[rnd.Int(0, StepTables::kGainSteps - 1)];
    double fStep = band.freqs[rnd.Int(0, StepTables::kFreqSteps - 1)];
    Smooth gs = SmootherAt(rate, GainTarget(band, gStep));
    Smooth fs = SmootherAt(rate, fStep);
    FastBand kept;
    bool valid = false;
    for (int block = 0; block < 40; ++block)
    {
      if (rnd.Chance(0.3))
        gStep = band.gains[rnd.Int(0, StepTables::kGainSteps - 1)];
      if (rnd.Chance(0.3))
        fStep = band.freqs[rnd.Int(0, StepTables::kFreqSteps - 1)];
      if (rnd.Chance(0.03))
      {
        rate = rnd.Pick(rates);
        gs = SmootherAt(rate, gs.z);
        fs = SmootherAt(rate, fs.z);
      }
      if (rnd.Chance(0.03))
      {
        kept.Forget();
        valid = false;
      }
      const int n = rnd.Int(1, 1200);
      std::vector<float> g = Steps(gs, GainTarget(band, gStep), n);
      std::vector<float> f = Steps(fs, fStep, n);
      if (rnd.Chance(0.05))
      {
        const size_t at = static_cast<size_t>(rnd.Int(0, n - 1));
        (rnd.Chance(0.5) ? g : f)[at] = FromBits32(rnd.Pick(kEdgeBits));
      }
      ASSERT_TRUE(SameAsSet(kept, valid, band.type, BandQ(band, gStep), DesignRate(band, rate),
                            g, f, rnd))
        << "block " << block << " frames so far " << frames;
      valid = true;
      frames += n;
    }
  }
}

TEST(BandDesigner, EveryGainInTheUnityRangeHasAPowerOfOneInTheLibrary)
{
  // The designer takes A = 1 for these gains without the power: proven here for every float of
  // the range (every 4th under the sanitizers), and just beyond both ends, where it must not be 1.
  const auto power = [](float g) { return ::powf(10.0f, g / 40.0f); };
  EXPECT_NE(power(std::nextafter(BandDesigner::kUnityHigh, 1.0f)), 1.0f);
  EXPECT_NE(power(std::nextafter(BandDesigner::kUnityLow, -1.0f)), 1.0f);
  const uint32_t stride = kSanitized ? 4 : 1;
  const struct
  {
    uint32_t from, to;
  } ranges[] = {{0x00000000u, Bits(BandDesigner::kUnityHigh)},
                {0x80000000u, Bits(BandDesigner::kUnityLow)}};
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::atomic<uint64_t> failures{0};
  std::atomic<uint32_t> firstFailure{0};
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k)
    pool.emplace_back([&, k] {
      for (const auto& range : ranges)
        for (uint64_t u = range.from + k * stride; u <= range.to; u += threads * stride)
        {
          const uint32_t bits = static_cast<uint32_t>(u);
          volatile float g = FromBits32(bits);
          if (power(g) != 1.0f && failures.fetch_add(1) == 0)
            firstFailure = bits;
        }
    });
  for (std::thread& t : pool)
    t.join();
  EXPECT_EQ(failures.load(), 0u) << "first at bits " << std::hex << firstFailure.load();
  // Both ends themselves, whatever the stride.
  EXPECT_EQ(power(BandDesigner::kUnityHigh), 1.0f);
  EXPECT_EQ(power(BandDesigner::kUnityLow), 1.0f);
}

} // namespace
