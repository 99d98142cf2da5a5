/*
 * Checks a two-channel biquad section against independently written formulas, mostly bit for bit.
 * The design tests set the type, gain, Q, rate and frequency, then compare the stored coefficients
 * with a float copy of the formulas whose operation order fixes the rounding. The processing tests
 * run samples through the difference equation and compare outputs and per-channel history with a
 * hand-rounded recurrence or with a second section fed the same data. The last group leaves bit
 * equality behind: it computes the response in double, from the float coefficients or from a
 * filtered sine, and compares it in decibels with the cookbook's result. Writing the type takes
 * effect at the next design, so helpers set it before calling setters.
 */
#include "TROVEK/NewBiquad.h"
#include "kit/plug/Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

// Not normalised: a0 is kept beside the others because the section stores it and divides by it
// while processing. The field order matters, since CoeffsOf and ExpectedDesign fill this by
// position.
struct Coeffs
{
  float b0, b1, b2, a0, a1, a2;
};

Coeffs CoeffsOf(const Biquad& f)
{
  return {f.b0, f.b1, f.b2, f.a0, f.a1, f.a2};
}

// Bit-exact comparison of all six coefficients, naming the one that differs.
void ExpectSameBits(const Coeffs& actual, const Coeffs& expected)
{
  // Comparing bit patterns is stricter than comparing floats in one way and looser in another: +0
  // and -0 differ, while a not-a-number equals another with the same bits.
  EXPECT_EQ(Bits(actual.b0), Bits(expected.b0)) << "b0 " << actual.b0 << " vs " << expected.b0;
  EXPECT_EQ(Bits(actual.b1), Bits(expected.b1)) << "b1 " << actual.b1 << " vs " << expected.b1;
  EXPECT_EQ(Bits(actual.b2), Bits(expected.b2)) << "b2 " << actual.b2 << " vs " << expected.b2;
  EXPECT_EQ(Bits(actual.a0), Bits(expected.a0)) << "a0 " << actual.a0 << " vs " << expected.a0;
  EXPECT_EQ(Bits(actual.a1), Bits(expected.a1)) << "a1 " << actual.a1 << " vs " << expected.a1;
  EXPECT_EQ(Bits(actual.a2), Bits(expected.a2)) << "a2 " << actual.a2 << " vs " << expected.a2;
}

// Every field, bit for bit: settings, derived values, both channel states and coefficients.
void ExpectSameSection(const Biquad& actual, const Biquad& expected)
{
  EXPECT_EQ(actual.type, expected.type);
  // Member pointers let one loop compare the same field in both sections. The type is an integer
  // and the histories are arrays, so those are compared separately.
  const struct
  {
    const char* name;
    float Biquad::*field;
  } settings[] = {{"fs", &Biquad::fs},       {"freq", &Biquad::freq},   {"Q", &Biquad::Q},
                  {"ampdB", &Biquad::ampdB}, {"w0", &Biquad::w0},       {"alpha", &Biquad::alpha},
                  {"A", &Biquad::A}};
  for (const auto& s : settings)
    EXPECT_EQ(Bits(actual.*s.field), Bits(expected.*s.field)) << s.name;
  for (int ch = 0; ch < 2; ++ch)
  {
    EXPECT_EQ(Bits(actual.x1[ch]), Bits(expected.x1[ch])) << "x1 channel " << ch;
    EXPECT_EQ(Bits(actual.x2[ch]), Bits(expected.x2[ch])) << "x2 channel " << ch;
    EXPECT_EQ(Bits(actual.y1[ch]), Bits(expected.y1[ch])) << "y1 channel " << ch;
    EXPECT_EQ(Bits(actual.y2[ch]), Bits(expected.y2[ch])) << "y2 channel " << ch;
  }
  ExpectSameBits(CoeffsOf(actual), CoeffsOf(expected));
}

// A deterministic test signal with some structure in every sample.
std::vector<float> Signal(int n)
{
  std::vector<float> s(n);
  uint32_t r = 12345;
  for (int i = 0; i < n; ++i)
  {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same in each
    // call. Read as signed and scaled by 2^-31, a value lies between -1 and 1. A shorter signal is
    // a prefix of a longer one, which the channel test relies on for its shifted copy.
    r = r * 1664525u + 1013904223u;
    s[i] = static_cast<float>(static_cast<int32_t>(r)) * (1.0f / 2147483648.0f);
  }
  return s;
}

// Builds a section with clear history. The type goes first because assigning it recomputes
// nothing; the setters that follow each run a design, and the last one sees all the final
// settings. Swapping the type to the end would leave the coefficients of type 0.
Biquad Designed(uint32_t type, float fs, float freq, float q, float dB)
{
  Biquad f;
  f.type = type;
  f.setAmpdB(dB);
  f.setQ(q);
  f.setFs(fs);
  f.setFreq(freq);
  return f;
}

} // namespace

TEST(BiquadTest, NewSectionHoldsTheDocumentedInitialValues)
{
  const Biquad f;
  EXPECT_EQ(f.type, 0u);
  struct Field
  {
    const char* name;
    float value;
    uint32_t bits;
  } fields[] = {
    {"fs", f.fs, 0x473B8000},   {"freq", f.freq, 0x41A00000},   {"Q", f.Q, 0x3F34FDF4},
    {"ampdB", f.ampdB, 0},      {"w0", f.w0, 0x3B2B92A7},       {"alpha", f.alpha, 0x3AF2AD52},
    {"A", f.A, 0x3F800000},     {"b0", f.b0, 0x3F800000},       {"b1", f.b1, 0},
    {"b2", f.b2, 0},            {"a0", f.a0, 0x3F800000},       {"a1", f.a1, 0},
    {"a2", f.a2, 0},            {"x1[0]", f.x1[0], 0},          {"x1[1]", f.x1[1], 0},
    {"x2[0]", f.x2[0], 0},      {"x2[1]", f.x2[1], 0},          {"y1[0]", f.y1[0], 0},
    {"y1[1]", f.y1[1], 0},      {"y2[0]", f.y2[0], 0},          {"y2[1]", f.y2[1], 0},
  };
  for (const Field& field : fields)
    EXPECT_EQ(Bits(field.value), field.bits) << field.name;

  // The derived initial values are what the frequency derivation gives for the initial settings.
  volatile float freq = 20.0f, fs = 48000.0f, q = 0.707f;
  // The product is taken before the division, and that order is part of the expectation: dividing
  // first could round to different bits. The volatile inputs keep the compiler from folding the
  // calculation, so it happens at run time.
  const float w0 = (freq * 6.2831855f) / fs;
  EXPECT_EQ(Bits(f.w0), Bits(w0));
  EXPECT_EQ(Bits(f.alpha), Bits(sinf(w0) / (2.0f * q)));
  EXPECT_EQ(f.getFs(), 48000.0f);
  EXPECT_EQ(f.getFreq(), 20.0f);
  EXPECT_EQ(f.getQ(), 0.707f);
  EXPECT_EQ(f.getAmpdB(), 0.0f);
}

// With b0 = a0 = 1 and the other coefficients 0, the output is 1 * x plus products of the history
// with zero. The inputs follow one another through one section, so that history is not empty. Only
// finite values qualify: an infinity in the history times 0 would give not-a-number. The
// comparison is by value, so the sign of a zero does not matter.
TEST(BiquadTest, NewSectionPassesFiniteSamplesThroughUntilItsFirstDesign)
{
  const float inputs[] = {1.0f, -3.5f, 1e38f, -1e38f, 1e-45f, 0.1f, 0.0f, 12345.678f, -2e-38f};
  for (int ch = 0; ch < 2; ++ch)
  {
    Biquad f;
    for (float x : inputs)
      EXPECT_EQ(f.processSample(x, ch), x) << "channel " << ch;
  }
}

// Zero and negative counts must both mean "no samples", yet the design still runs first. The
// coefficients therefore move from the pass-through values to those of type 0, while the history
// stays at +0.
TEST(BiquadTest, EmptyBufferTouchesNoSampleButDesignsTheInitialLowpass)
{
  for (int count : {0, -1, -1000})
  {
    Biquad f;
    float sentinel[2] = {7.0f, -7.0f};
    f.processBuffer(sentinel, count, 0);
    EXPECT_EQ(sentinel[0], 7.0f);
    EXPECT_EQ(sentinel[1], -7.0f);

    // Low-pass for 20 Hz at 48000 Hz, Q 0.707, from the cookbook's formulas in float, with a1
    // from the double-precision cosine.
    volatile float freq = 20.0f, fs = 48000.0f, q = 0.707f;
    const float w0 = (freq * 6.2831855f) / fs;
    const float alpha = sinf(w0) / (2.0f * q);
    const float c = cosf(w0);
    const Coeffs expected = {(1.0f - c) * 0.5f, 1.0f - c,
                             (1.0f - c) * 0.5f, 1.0f + alpha,
                             static_cast<float>(-2.0 * std::cos(static_cast<double>(w0))),
                             1.0f - alpha};
    ExpectSameBits(CoeffsOf(f), expected);
    for (int ch = 0; ch < 2; ++ch)
    {
      EXPECT_EQ(Bits(f.x1[ch]), 0u);
      EXPECT_EQ(Bits(f.y1[ch]), 0u);
    }
  }
}

namespace
{

// Each type's design from the cookbook's formulas, in float, in the order the section uses.
Coeffs ExpectedDesign(uint32_t type, float w0, float alpha, float A)
{
  // The caller passes w0, alpha and A, so a test can supply values it derived itself or those the
  // section holds. The parentheses are significant: regrouping a sum such as (Ap - Am * c) + t is
  // equal on paper but may round differently and fail the bit comparison.
  const float c = cosf(w0);
  const float s = sinf(w0);
  const float Ap = A + 1.0f, Am = A - 1.0f, t = (2.0f * std::sqrt(A)) * alpha;
  switch (type)
  {
    case kLowpass:
      // Here a1 takes the cosine in double and rounds once at the end, unlike the other cases,
      // which use the float cosine. The default case repeats this design with the float form.
      return {(1.0f - c) * 0.5f, 1.0f - c, (1.0f - c) * 0.5f, 1.0f + alpha,
              static_cast<float>(-2.0 * std::cos(static_cast<double>(w0))), 1.0f - alpha};
    case kHighpass:
      return {(1.0f + c) * 0.5f, -(1.0f + c), (1.0f + c) * 0.5f, 1.0f + alpha, -2.0f * c, 1.0f - alpha};
    case kBandpassSkirt:
      return {s * 0.5f, 0.0f, -(s * 0.5f), 1.0f + alpha, -2.0f * c, 1.0f - alpha};
    case kBandpassPeak:
      return {alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha};
    case kNotch:
      return {1.0f, -2.0f * c, 1.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha};
    case kLowShelf:
      return {((Ap - Am * c) + t) * A, (Am - Ap * c) * (2.0f * A), ((Ap - Am * c) - t) * A,
              (Ap + Am * c) + t,       (Am + Ap * c) * -2.0f,      (Ap + Am * c) - t};
    case kHighShelf:
      return {((Ap + Am * c) + t) * A, (Am + Ap * c) * (-2.0f * A), ((Ap + Am * c) - t) * A,
              (Ap - Am * c) + t,       (Am - Ap * c) * 2.0f,        (Ap - Am * c) - t};
    case kPeak:
      return {1.0f + alpha * A, -2.0f * c, 1.0f - alpha * A, 1.0f + alpha / A, -2.0f * c, 1.0f - alpha / A};
    case kAllpass:
      return {1.0f - alpha, -2.0f * c, 1.0f + alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha};
    default:
      return {(1.0f - c) * 0.5f, 1.0f - c, (1.0f - c) * 0.5f, 1.0f + alpha, -2.0f * c, 1.0f - alpha};
  }
}

} // namespace

TEST(BiquadTest, EveryTypeDesignsItsFormulasBitForBit)
{
  const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFFFFFFu};
  const struct
  {
    float fs, freq, q, dB;
  } settings[] = {{48000.0f, 1000.0f, 0.707f, 6.0f}, {44100.0f, 80.0f, 2.5f, -12.0f},
                  {96000.0f, 15000.0f, 0.3f, 3.3f}, {88200.0f, 1159.0f, 1.0f, 0.0f}};
  for (uint32_t type : types)
    for (const auto& s : settings)
    {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << s.freq << " Hz at " << s.fs
                                      << " Hz, Q " << s.q << ", " << s.dB << " dB");
      const Biquad f = Designed(type, s.fs, s.freq, s.q, s.dB);
      const float w0 = (s.freq * 6.2831855f) / s.fs;
      const float alpha = sinf(w0) / (2.0f * s.q);
      // Dividing by 40 rather than 20 makes A the square root of the linear gain. For 6 dB, A =
      // 10^0.15, about 1.41, and its square is about 2, the full boost the peak and shelf formulas
      // reach.
      const float A = powf(10.0f, s.dB / 40.0f);
      EXPECT_EQ(Bits(f.w0), Bits(w0));
      EXPECT_EQ(Bits(f.alpha), Bits(alpha));
      EXPECT_EQ(Bits(f.A), Bits(A));
      ExpectSameBits(CoeffsOf(f), ExpectedDesign(type, w0, alpha, A));
    }
}

TEST(BiquadTest, SkirtBandpassTakesHalfTheSineNotQTimesAlpha)
{
  // A setting where the cookbook's equal form Q * alpha rounds differently from sin(w0) / 2.
  float freq = 0.0f, q = 0.0f, w0 = 0.0f;
  // Searches 100 Hz to 19900 Hz and Q 0.1 to 9.9 for the first pair where dividing by 2Q and
  // multiplying back by Q does not return exactly half the sine. A q of 0 means nothing has been
  // found yet, and both loop conditions test it, so the first hit ends the search.
  for (int hz = 100; hz < 20000 && q == 0.0f; hz += 100)
    for (int i = 1; i < 100 && q == 0.0f; ++i)
    {
      const float candidateQ = 0.1f * static_cast<float>(i);
      const float candidateW0 = (static_cast<float>(hz) * 6.2831855f) / 48000.0f;
      if (candidateQ * (sinf(candidateW0) / (2.0f * candidateQ)) != sinf(candidateW0) * 0.5f)
      {
        freq = static_cast<float>(hz);
        q = candidateQ;
        w0 = candidateW0;
      }
    }
  // Without a distinguishing pair the checks below could not tell the two formulas apart, so the
  // test stops here instead of passing without proof.
  ASSERT_NE(q, 0.0f);

  const Biquad f = Designed(kBandpassSkirt, 48000.0f, freq, q, 0.0f);
  EXPECT_EQ(Bits(f.b0), Bits(sinf(w0) * 0.5f));
  EXPECT_EQ(Bits(f.b2), Bits(-(sinf(w0) * 0.5f)));
  EXPECT_NE(Bits(f.b0), Bits(q * f.alpha));
}

TEST(BiquadTest, BandpassZeroCoefficientIsPositiveZero)
{
  for (uint32_t type : {uint32_t{kBandpassSkirt}, uint32_t{kBandpassPeak}})
  {
    const Biquad f = Designed(type, 48000.0f, 1000.0f, 1.0f, 0.0f);
    // A float comparison would accept -0 as well; the all-zero pattern admits just +0.
    EXPECT_EQ(Bits(f.b1), 0u) << "type " << type;
  }
}

TEST(BiquadTest, WritingTheTypeDesignsNothingUntilTheNextDesign)
{
  // Each entry writes back the value already stored, or changes no setting at all, so the type is
  // the sole difference between the designs before and after. The buffer entry passes null with a
  // count of 0, which works because an empty buffer is never read.
  const struct
  {
    const char* how;
    void (*design)(Biquad&);
  } designers[] = {
    {"setQ", [](Biquad& f) { f.setQ(f.getQ()); }},
    {"setFreq", [](Biquad& f) { f.setFreq(f.getFreq()); }},
    {"setFs", [](Biquad& f) { f.setFs(f.getFs()); }},
    {"setAmpdB", [](Biquad& f) { f.setAmpdB(f.getAmpdB()); }},
    {"updateCoefficients", [](Biquad& f) { f.updateCoefficients(); }},
    {"processBuffer", [](Biquad& f) { f.processBuffer(nullptr, 0, 1); }},
  };
  for (const auto& d : designers)
  {
    SCOPED_TRACE(d.how);
    Biquad f = Designed(kLowpass, 48000.0f, 1000.0f, 0.707f, 6.0f);
    const Coeffs lowpass = CoeffsOf(f);
    f.type = kHighShelf;
    ExpectSameBits(CoeffsOf(f), lowpass);
    d.design(f);
    // The 6 dB gain was stored while the type was low-pass, whose formulas ignore A. The shelf
    // design picks it up now, which shows that A is kept up to date whatever the type.
    ExpectSameBits(CoeffsOf(f), ExpectedDesign(kHighShelf, f.w0, f.alpha, f.A));
  }
}

TEST(BiquadTest, CodesAboveEightAreTheLowpassWithSinglePrecisionA1)
{
  // A frequency where the double and single-precision cosines round to different a1, so the
  // test tells the two apart.
  float freq = 0.0f;
  // Takes the lowest whole frequency at which the two forms of a1 differ. At most frequencies they
  // might agree, and then a section using the wrong cosine would still pass; the assertion after
  // the loop makes sure one was found.
  for (int hz = 1; hz < 24000 && freq == 0.0f; ++hz)
  {
    const float w0 = (static_cast<float>(hz) * 6.2831855f) / 48000.0f;
    if (static_cast<float>(-2.0 * std::cos(static_cast<double>(w0))) != -2.0f * cosf(w0))
      freq = static_cast<float>(hz);
  }
  ASSERT_NE(freq, 0.0f);

  const Biquad lowpass = Designed(kLowpass, 48000.0f, freq, 0.707f, 0.0f);
  EXPECT_EQ(Bits(lowpass.a1), Bits(static_cast<float>(-2.0 * std::cos(static_cast<double>(lowpass.w0)))));
  // The list includes codes with the top bit set, which would be negative if the type were handled
  // as a signed number and could miss a simple "greater than 8" test.
  for (uint32_t type : {9u, 10u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
  {
    SCOPED_TRACE(testing::Message() << "type " << type);
    const Biquad f = Designed(type, 48000.0f, freq, 0.707f, 0.0f);
    // Starts from the real low-pass design and replaces a1 alone, so the other five coefficients
    // must still match it exactly.
    Coeffs expected = CoeffsOf(lowpass);
    expected.a1 = -2.0f * cosf(f.w0);
    ExpectSameBits(CoeffsOf(f), expected);
    EXPECT_NE(Bits(f.a1), Bits(lowpass.a1));
  }
}

TEST(BiquadTest, ZeroDecibelsGivesUnitGainAndEqualNumeratorAndDenominator)
{
  for (uint32_t type : {uint32_t{kLowShelf}, uint32_t{kHighShelf}, uint32_t{kPeak}})
    for (float freq : {30.0f, 1000.0f, 17000.0f})
      for (float q : {0.2f, 0.707f, 4.0f})
      {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << freq << " Hz, Q " << q);
        // Starting at 9 dB and then returning to 0 makes the section recompute A instead of
        // keeping its initial 1. With A = 1, Am is 0 and Ap is 2, so the low shelf has b0 = a0 = 2
        // + t and b1 = a1 = -4c. The quotients b0/a0, b1/a1 and b2/a2 are then all 1, and the
        // filter is flat.
        Biquad f = Designed(type, 48000.0f, freq, q, 9.0f);
        f.setAmpdB(0.0f);
        EXPECT_EQ(Bits(f.A), Bits(1.0f));
        EXPECT_EQ(Bits(f.b0), Bits(f.a0));
        EXPECT_EQ(Bits(f.b1), Bits(f.a1));
        EXPECT_EQ(Bits(f.b2), Bits(f.a2));
      }
}

TEST(BiquadTest, SetFreqWithTheStoredFrequencyAfterSetFsChangesNothing)
{
  for (uint32_t type : {uint32_t{kLowpass}, uint32_t{kLowShelf}, uint32_t{kPeak}})
    for (float fs : {44100.0f, 96000.0f, 22050.0f, 192000.0f})
    {
      SCOPED_TRACE(testing::Message() << "type " << type << " at " << fs << " Hz");
      Biquad f;
      f.type = type;
      f.setFs(fs);
      // The frequency was never set, so setFs must rederive w0 and alpha from the stored 20 Hz and
      // Q of 0.707. Setting the same frequency again then has to be a no-op for all fields,
      // history included.
      const float w0 = (20.0f * 6.2831855f) / fs;
      EXPECT_EQ(Bits(f.w0), Bits(w0));
      EXPECT_EQ(Bits(f.alpha), Bits(sinf(w0) / (2.0f * 0.707f)));
      ExpectSameBits(CoeffsOf(f), ExpectedDesign(type, w0, f.alpha, 1.0f));

      const Biquad afterSetFs = f;
      f.setFreq(f.getFreq());
      ExpectSameSection(f, afterSetFs);
    }
}

TEST(BiquadTest, RecurrenceDividesByA0AtEverySampleInTheWrittenOrder)
{
  Biquad f;
  // The coefficients are written straight into the fields, since any setter would run a design and
  // overwrite them. An a0 other than 1 is needed to reveal a missing division.
  f.b0 = 0.3f;
  f.b1 = -0.7f;
  f.b2 = 0.11f;
  f.a0 = 1.7f;
  f.a1 = -0.9f;
  f.a2 = 0.35f;
  const std::vector<float> x = Signal(64);
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  for (float in : x)
  {
    // Every quotient, product and partial sum rounded to float, left to right.
    volatile float q0 = f.b0 / f.a0, q1 = f.b1 / f.a0, q2 = f.b2 / f.a0, q3 = f.a1 / f.a0,
                   q4 = f.a2 / f.a0;
    // Volatile stores force each intermediate to float, which rules out extra precision and fused
    // multiply-adds that would change the last bit. The sum runs b0, b1, b2, then subtracts a1 and
    // a2; another order can round differently.
    volatile float p0 = q0 * in, p1 = q1 * x1, p2 = q2 * x2, p3 = q3 * y1, p4 = q4 * y2;
    volatile float s = p0 + p1;
    s = s + p2;
    s = s - p3;
    s = s - p4;
    const float y = s;
    EXPECT_EQ(Bits(f.processSample(in, 1)), Bits(y));
    // The older value must be saved before the newer one replaces it; with the two lines swapped,
    // x2 would equal the current input. The same holds for y2 and y1.
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    EXPECT_EQ(Bits(f.x1[1]), Bits(x1));
    EXPECT_EQ(Bits(f.x2[1]), Bits(x2));
    EXPECT_EQ(Bits(f.y1[1]), Bits(y1));
    EXPECT_EQ(Bits(f.y2[1]), Bits(y2));
  }
  EXPECT_EQ(f.x1[0], 0.0f);
  EXPECT_EQ(f.y1[0], 0.0f);
}

TEST(BiquadTest, ChannelsAreIndependentAndInterleavingMatchesTwoSections)
{
  const Biquad design = Designed(kPeak, 48000.0f, 2500.0f, 1.3f, 8.0f);
  const std::vector<float> left = Signal(300);
  std::vector<float> right = Signal(301);
  // Dropping the first sample makes right[i] equal to left[i + 1], so the channels carry different
  // data at each step and mixing up their histories would show.
  right.erase(right.begin());

  Biquad shared = design;
  Biquad onlyLeft = design;
  Biquad onlyRight = design;
  for (size_t i = 0; i < left.size(); ++i)
  {
    const float l = shared.processSample(left[i], 0);
    const float r = shared.processSample(right[i], 1);
    ASSERT_EQ(Bits(l), Bits(onlyLeft.processSample(left[i], 0))) << "sample " << i;
    ASSERT_EQ(Bits(r), Bits(onlyRight.processSample(right[i], 1))) << "sample " << i;
  }

  // A burst on channel 1 leaves channel 0's state, and so its next output, alone.
  const Biquad before = shared;
  for (float x : Signal(50))
    shared.processSample(x * 100.0f, 1);
  EXPECT_EQ(Bits(shared.x1[0]), Bits(before.x1[0]));
  EXPECT_EQ(Bits(shared.x2[0]), Bits(before.x2[0]));
  EXPECT_EQ(Bits(shared.y1[0]), Bits(before.y1[0]));
  EXPECT_EQ(Bits(shared.y2[0]), Bits(before.y2[0]));
  // onlyLeft has seen the same 300 samples but no burst, so equal output here means the burst had
  // no influence on channel 0.
  EXPECT_EQ(Bits(shared.processSample(0.25f, 0)), Bits(onlyLeft.processSample(0.25f, 0)));
}

TEST(BiquadTest, ProcessBufferIsOneDesignThenProcessSampleOnEachSample)
{
  for (int ch = 0; ch < 2; ++ch)
    for (int n : {1, 7, 256})
    {
      SCOPED_TRACE(testing::Message() << "channel " << ch << ", " << n << " samples");
      Biquad viaBuffer = Designed(kLowpass, 44100.0f, 3000.0f, 0.9f, -5.0f);
      // Some history on both channels first, and a type written but not yet designed, so the
      // buffer's own design is what the outputs depend on.
      for (float x : Signal(10))
      {
        viaBuffer.processSample(x, 0);
        viaBuffer.processSample(-x, 1);
      }
      viaBuffer.type = kLowShelf;
      // Copied after the type is written but before any design, so both sections hold the same
      // history, stale low-pass coefficients and pending type. One explicit design below stands in
      // for the one that processBuffer runs itself.
      Biquad viaSamples = viaBuffer;

      std::vector<float> buffer = Signal(n);
      const std::vector<float> input = buffer;
      viaBuffer.processBuffer(buffer.data(), n, ch);

      viaSamples.updateCoefficients();
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(Bits(buffer[i]), Bits(viaSamples.processSample(input[i], ch))) << "sample " << i;
      ExpectSameSection(viaBuffer, viaSamples);

      // Buffers and single samples continue the same history.
      float more[3] = {0.5f, -0.25f, 0.125f};
      viaBuffer.processBuffer(more, 3, ch);
      viaSamples.updateCoefficients();
      EXPECT_EQ(Bits(more[0]), Bits(viaSamples.processSample(0.5f, ch)));
      EXPECT_EQ(Bits(more[1]), Bits(viaSamples.processSample(-0.25f, ch)));
      EXPECT_EQ(Bits(more[2]), Bits(viaSamples.processSample(0.125f, ch)));
    }
}

TEST(BiquadTest, DegenerateSettingsGiveIeeeResultsWithoutTrapping)
{
  const float inf = std::numeric_limits<float>::infinity();
  {
    SCOPED_TRACE("Q 0 at a nonzero frequency: alpha infinite");
    Biquad f;
    f.setFreq(1000.0f);
    f.setQ(0.0f);
    // sin(w0) / (2 * 0) is a positive number over zero, hence infinity, and a0 = 1 + alpha and a2
    // = 1 - alpha take opposite infinite signs. The quotient a2 / a0 is then not-a-number, and it
    // spoils the output even though the history is zero.
    EXPECT_EQ(f.alpha, inf);
    EXPECT_EQ(f.a0, inf);
    EXPECT_EQ(f.a2, -inf);
    EXPECT_TRUE(std::isnan(f.processSample(1.0f, 0)));
  }
  {
    SCOPED_TRACE("Q 0 at 0 Hz: alpha not-a-number");
    Biquad f;
    f.setFreq(0.0f);
    f.setQ(0.0f);
    EXPECT_EQ(Bits(f.w0), 0u);
    // At 0 Hz the sine is 0 as well, so alpha is 0 / 0 instead of a nonzero value over 0.
    EXPECT_TRUE(std::isnan(f.alpha));
    EXPECT_TRUE(std::isnan(f.a0));
  }
  {
    SCOPED_TRACE("rate 0: w0 infinite, alpha and coefficients not-a-number");
    Biquad f;
    f.setFs(0.0f);
    // 20 Hz over a rate of 0 gives an infinite w0. The sine and cosine of infinity are
    // not-a-number, and one of them enters each low-pass coefficient.
    EXPECT_EQ(f.w0, inf);
    EXPECT_TRUE(std::isnan(f.alpha));
    for (float c : {f.b0, f.b1, f.b2, f.a0, f.a1, f.a2})
      EXPECT_TRUE(std::isnan(c));
  }
  {
    SCOPED_TRACE("rate 0 and 0 Hz: w0 not-a-number");
    Biquad f;
    f.setFreq(0.0f);
    f.setFs(0.0f);
    EXPECT_TRUE(std::isnan(f.w0));
    EXPECT_TRUE(std::isnan(f.alpha));
  }
  {
    SCOPED_TRACE("a0 of 0 with zero coefficients: 0 / 0 quotients, not-a-number output");
    Biquad f;
    f.a0 = 0.0f;
    EXPECT_TRUE(std::isnan(f.processSample(1.0f, 0)));
  }
  {
    SCOPED_TRACE("a0 of 0 with nonzero coefficients: infinite, then not-a-number output");
    Biquad f;
    // All five quotients become +infinity. The feedback terms are subtracted, so a history of -1
    // turns them into additions and the first sum stays +infinity. That output then becomes y1,
    // and the next sample computes infinity minus infinity.
    f.b0 = f.b1 = f.b2 = f.a1 = f.a2 = 1.0f;
    f.a0 = 0.0f;
    f.x1[0] = f.x2[0] = 1.0f;
    f.y1[0] = f.y2[0] = -1.0f;
    EXPECT_EQ(f.processSample(1.0f, 0), inf);
    EXPECT_TRUE(std::isnan(f.processSample(1.0f, 0)));
  }
  {
    SCOPED_TRACE("a not-a-number in a channel's history stays there after a sane design");
    Biquad f;
    f.setFs(0.0f);
    EXPECT_TRUE(std::isnan(f.processSample(1.0f, 1)));
    f.setFs(48000.0f);
    // The new design makes the coefficients finite again, but the feedback term still multiplies
    // the stored not-a-number, so each output is not-a-number and is stored in turn. Silence does
    // not flush it out.
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(std::isnan(f.processSample(0.0f, 1))) << "sample " << i;
    EXPECT_FALSE(std::isnan(f.processSample(1.0f, 0))) << "the other channel is unaffected";
  }
}

TEST(BiquadTest, GettersReturnTheStoredSettingsAndGainInDecibels)
{
  Biquad f;
  f.setAmpdB(6.0f);
  f.setFs(44100.0f);
  f.setFreq(440.0f);
  f.setQ(2.0f);
  EXPECT_EQ(f.getAmpdB(), 6.0f);
  EXPECT_EQ(Bits(f.A), Bits(powf(10.0f, 6.0f / 40.0f)));
  EXPECT_NE(f.getAmpdB(), f.A);
  EXPECT_EQ(f.getFs(), 44100.0f);
  EXPECT_EQ(f.getFreq(), 440.0f);
  EXPECT_EQ(f.getQ(), 2.0f);
}

namespace
{

// The Audio EQ Cookbook's design in double, written in the cookbook's own form, normalised by a0.
struct DoubleBiquad
{
  // There is no a0 because CookbookDesign divides it out; readers of this struct take it as 1.
  double b0, b1, b2, a1, a2;
};

DoubleBiquad CookbookDesign(uint32_t type, double fs, double f0, double Q, double dBgain)
{
  const double pi = 3.14159265358979323846;
  const double A = std::pow(10.0, dBgain / 40.0);
  const double w0 = 2.0 * pi * f0 / fs;
  const double cw = std::cos(w0), sw = std::sin(w0);
  const double alpha = sw / (2.0 * Q);
  const double sA = 2.0 * std::sqrt(A) * alpha;
  double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
  switch (type)
  {
    case kLowpass:
      b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kHighpass:
      b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kBandpassSkirt:
      b0 = Q * alpha; b1 = 0; b2 = -Q * alpha;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kBandpassPeak:
      b0 = alpha; b1 = 0; b2 = -alpha;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kNotch:
      b0 = 1; b1 = -2 * cw; b2 = 1;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kAllpass:
      b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha;
      a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
      break;
    case kPeak:
      b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
      a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
      break;
    case kLowShelf:
      b0 = A * ((A + 1) - (A - 1) * cw + sA);
      b1 = 2 * A * ((A - 1) - (A + 1) * cw);
      b2 = A * ((A + 1) - (A - 1) * cw - sA);
      a0 = (A + 1) + (A - 1) * cw + sA;
      a1 = -2 * ((A - 1) + (A + 1) * cw);
      a2 = (A + 1) + (A - 1) * cw - sA;
      break;
    case kHighShelf:
      b0 = A * ((A + 1) + (A - 1) * cw + sA);
      b1 = -2 * A * ((A - 1) + (A + 1) * cw);
      b2 = A * ((A + 1) + (A - 1) * cw - sA);
      a0 = (A + 1) - (A - 1) * cw + sA;
      a1 = 2 * ((A - 1) - (A + 1) * cw);
      a2 = (A + 1) - (A - 1) * cw - sA;
      break;
    default:
      break;
  }
  // An unlisted type leaves all terms at 0, so the quotients are 0 / 0 and any comparison with
  // them fails instead of passing by accident.
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// The cookbook's closed form of the magnitude in dB, with phi = sin^2(w/2).
double CookbookMagnitudeDb(const DoubleBiquad& c, double w)
{
  const double phi = std::pow(std::sin(w / 2.0), 2.0);
  const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a0 = 1.0, a1 = c.a1, a2 = c.a2;
  // At w = 0, phi is 0 and this is (b0 + b1 + b2)^2; at w = pi, phi is 1 and it reduces to (b0 -
  // b1 + b2)^2. These are squared magnitudes, hence the factor 10 before the logarithm rather than
  // 20.
  const double num = (b0 + b1 + b2) * (b0 + b1 + b2) - 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2) * phi
                     + 16.0 * b0 * b2 * phi * phi;
  const double den = (a0 + a1 + a2) * (a0 + a1 + a2) - 4.0 * (a0 * a1 + 4.0 * a0 * a2 + a1 * a2) * phi
                     + 16.0 * a0 * a2 * phi * phi;
  return 10.0 * std::log10(num) - 10.0 * std::log10(den);
}

// How far rounding the coefficients to float may move a response, in dB. It is largest for a low
// shelf near DC, where the numerator and denominator sums nearly cancel (about 0.002 dB for a
// 200 Hz shelf at 48000 Hz); a wrong sign or term moves the response by a decibel or more.
constexpr double kFloatDesignToleranceDb = 0.01;

// The section's own response, from its float coefficients, evaluated in double.
double SectionMagnitudeDb(const Biquad& f, double w)
{
  // This is z^-1 on the unit circle at angle w. The ratio below needs no normalising, since a0
  // appears in the denominator as the section stores it.
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2;
  const std::complex<double> den = double(f.a0) + double(f.a1) * z1 + double(f.a2) * z2;
  return 20.0 * std::log10(std::abs(num / den));
}

} // namespace

TEST(BiquadTest, MagnitudeResponseMatchesTheCookbook)
{
  const double pi = 3.14159265358979323846;
  const struct
  {
    uint32_t type;
    double fs, f0, Q, dB;
  } cases[] = {
    {kPeak, 48000, 1000, 1.0, 12.0},     {kPeak, 96000, 8000, 0.4, -9.0},
    {kLowShelf, 48000, 200, 0.707, 9.0}, {kLowShelf, 44100, 1200, 1.5, -15.0},
    {kHighShelf, 48000, 6000, 0.707, -6.0}, {kHighShelf, 96000, 3000, 0.5, 10.0},
    {kLowpass, 48000, 2000, 0.707, 0.0}, {kHighpass, 48000, 500, 2.0, 0.0},
    {kBandpassSkirt, 48000, 1500, 3.0, 0.0}, {kBandpassPeak, 48000, 1500, 3.0, 0.0},
    {kNotch, 48000, 3000, 1.0, 0.0},     {kAllpass, 48000, 3000, 1.0, 0.0},
  };
  for (const auto& c : cases)
  {
    const Biquad f = Designed(c.type, float(c.fs), float(c.f0), float(c.Q), float(c.dB));
    const DoubleBiquad reference = CookbookDesign(c.type, c.fs, c.f0, c.Q, c.dB);
    // The ratios avoid 1, where the notch has a true zero and its level in decibels runs to minus
    // infinity.
    for (double ratio : {0.01, 0.25, 0.7, 1.3, 4.0})
    {
      const double hz = c.f0 * ratio;
      // Frequencies from half the rate upward are skipped. The 6000 Hz shelf at ratio 4 lands on
      // 24000 Hz, exactly half of 48000, and is left out.
      if (hz >= c.fs / 2)
        continue;
      SCOPED_TRACE(testing::Message() << "type " << c.type << ", f0 " << c.f0 << " at " << c.fs
                                      << ", Q " << c.Q << ", " << c.dB << " dB; at " << hz << " Hz");
      const double w = 2.0 * pi * hz / c.fs;
      EXPECT_NEAR(SectionMagnitudeDb(f, w), CookbookMagnitudeDb(reference, w), kFloatDesignToleranceDb);
    }
  }
}

TEST(BiquadTest, MagnitudeAtTheCentreAndBandEdgesIsTheCookbooksClosedForm)
{
  const double pi = 3.14159265358979323846;
  // Known points of each response, independent of any coefficient formula: the peak's gain at
  // its centre, the shelves' full gain at one end, half of it at the midpoint and none at the
  // other end, the low-pass and high-pass at Q at the corner.
  const struct
  {
    uint32_t type;
    double f0, Q, dB, atHz, expectedDb;
  } points[] = {
    {kPeak, 1000, 1.0, 12.0, 1000, 12.0},      {kPeak, 3000, 0.5, -7.5, 3000, -7.5},
    {kLowShelf, 300, 0.707, 9.0, 300, 4.5},    {kLowShelf, 300, 0.707, 9.0, 0.01, 9.0},
    {kLowShelf, 300, 0.707, 9.0, 24000, 0.0},  {kHighShelf, 5000, 0.707, -6.0, 5000, -3.0},
    {kHighShelf, 5000, 0.707, -6.0, 24000, -6.0}, {kHighShelf, 5000, 0.707, -6.0, 0.01, 0.0},
    {kLowpass, 2000, 2.0, 0.0, 2000, 20.0 * std::log10(2.0)},
    {kHighpass, 2000, 0.5, 0.0, 2000, 20.0 * std::log10(0.5)},
    {kBandpassPeak, 2000, 3.0, 0.0, 2000, 0.0},
    {kBandpassSkirt, 2000, 3.0, 0.0, 2000, 20.0 * std::log10(3.0)},
    {kAllpass, 2000, 0.707, 0.0, 700, 0.0},
  };
  // At its centre the skirt band-pass reaches Q, about 9.5 dB for Q 3, while the peak-normalised
  // one reaches 0 dB. The all-pass is flat, so its 700 Hz point is arbitrary. The low end is
  // probed at 0.01 Hz and the high end at 24000 Hz, half the rate.
  for (const auto& p : points)
  {
    SCOPED_TRACE(testing::Message() << "type " << p.type << ", f0 " << p.f0 << ", Q " << p.Q << ", "
                                    << p.dB << " dB; at " << p.atHz << " Hz");
    const Biquad f = Designed(p.type, 48000.0f, float(p.f0), float(p.Q), float(p.dB));
    EXPECT_NEAR(SectionMagnitudeDb(f, 2.0 * pi * p.atHz / 48000.0), p.expectedDb, kFloatDesignToleranceDb);
  }
}

TEST(BiquadTest, SineThroughThePeakFilterComesOutAtTheDesignedGain)
{
  const double pi = 3.14159265358979323846;
  const Biquad design = Designed(kPeak, 48000.0f, 1000.0f, 1.0f, 12.0f);
  for (double hz : {250.0, 1000.0, 4000.0})
  {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    Biquad f = design;
    const int n = 48000;
    std::vector<float> buffer(n);
    for (int i = 0; i < n; ++i)
      buffer[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * hz * i / 48000.0));
    f.processBuffer(buffer.data(), n, 1);
    // Correlate the second half (whole periods, the transient long gone) with sine and cosine.
    double s = 0, c = 0;
    // The second half holds 24000 samples, which is 125, 500 or 2000 full periods of the three
    // tones, so the correlation has no leakage from a partial period.
    for (int i = n / 2; i < n; ++i)
    {
      s += buffer[i] * std::sin(2.0 * pi * hz * i / 48000.0);
      c += buffer[i] * std::cos(2.0 * pi * hz * i / 48000.0);
    }
    // A sine of amplitude a correlates to a * N / 2 over N samples, which 2 / N undoes. The filter
    // shifts the phase, so the sine and cosine parts are combined; either alone would read low.
    // Dividing by the input's 0.5 below gives the gain.
    const double amplitude = 2.0 / (n / 2) * std::sqrt(s * s + c * c);
    const double w = 2.0 * pi * hz / 48000.0;
    const double expectedDb =
      CookbookMagnitudeDb(CookbookDesign(kPeak, 48000.0, 1000.0, 1.0, 12.0), w);
    EXPECT_NEAR(20.0 * std::log10(amplitude / 0.5), expectedDb, kFloatDesignToleranceDb);
  }
}
