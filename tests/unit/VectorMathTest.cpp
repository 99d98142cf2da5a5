#include "TROVEK/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/plug/Bits.h"
#include "tests/unit/TestBuild.h"

namespace VectorMath
{
// Names the width in the test's messages.
void PrintTo(Width width, std::ostream* os)
{
  *os << (width == Width::kSse2 ? "SSE2" : width == Width::kAvx2 ? "AVX2" : "library");
}
} // namespace VectorMath

namespace
{

using VectorMath::Width;

// The sanitizer build scans every 61st float of the domains (an odd stride reaches every residue
// of the low bits); the plain build scans every float.
constexpr uint32_t kStride = trovek_test::kSanitized ? 61 : 1;

float LibraryPow10(float e) { return powf(10.0f, e); }

// The references, called through pointers so that the compiler does not make a sinf and a cosf
// of one value a single sincosf call: the filter designs call them apart.
float (*volatile const gSinf)(float) = sinf;
float (*volatile const gCosf)(float) = cosf;

std::string Hex(float f)
{
  std::ostringstream s;
  s << std::hexfloat << f << " (0x" << std::hex << Bits(f) << ")";
  return s.str();
}

// The differences found by a scan: their number and the first few, for the failure message.
class Mismatches
{
public:
  void Add(const char* what, float in, float got, float want)
  {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (++mCount <= 8)
      mText += std::string(what) + "(" + Hex(in) + "): " + Hex(got) + ", library " + Hex(want) +
               "\n";
  }
  uint64_t Count() const { return mCount; }
  const std::string& Text() const { return mText; }

private:
  std::mutex mMutex;
  uint64_t mCount = 0;
  std::string mText;
};

// Every kStride-th bit pattern from first to last (inclusive) through `check(in, n, mismatches)`
// in batches, spread over the hardware threads.
template <class Check>
void ScanBits(uint32_t first, uint32_t last, Check check, Mismatches& mismatches)
{
  constexpr uint64_t kBatch = 4096;
  const uint64_t count = (uint64_t{last} - first) / kStride + 1;
  std::atomic<uint64_t> next{0};
  auto work = [&] {
    std::vector<float> in(kBatch);
    for (uint64_t start = next.fetch_add(kBatch); start < count; start = next.fetch_add(kBatch))
    {
      const uint64_t n = std::min(kBatch, count - start);
      for (uint64_t k = 0; k < n; ++k)
        in[k] = FromBits32(static_cast<uint32_t>(first + (start + k) * kStride));
      check(in.data(), static_cast<int>(n), mismatches);
    }
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread& t : threads)
    t = std::thread(work);
  for (std::thread& t : threads)
    t.join();
}

void CheckSinCos(Width width, const float* in, int n, Mismatches& mismatches)
{
  std::vector<float> s(static_cast<size_t>(n)), c(static_cast<size_t>(n));
  VectorMath::SinCosWith(width, in, s.data(), c.data(), n);
  for (int i = 0; i < n; ++i)
  {
    const float ws = gSinf(in[i]), wc = gCosf(in[i]);
    if (Bits(s[static_cast<size_t>(i)]) != Bits(ws))
      mismatches.Add("sinf", in[i], s[static_cast<size_t>(i)], ws);
    if (Bits(c[static_cast<size_t>(i)]) != Bits(wc))
      mismatches.Add("cosf", in[i], c[static_cast<size_t>(i)], wc);
  }
}

void CheckPow10(Width width, const float* in, int n, Mismatches& mismatches)
{
  std::vector<float> o(static_cast<size_t>(n));
  VectorMath::Pow10With(width, in, o.data(), n);
  for (int i = 0; i < n; ++i)
  {
    const float want = LibraryPow10(in[i]);
    if (Bits(o[static_cast<size_t>(i)]) != Bits(want))
      mismatches.Add("powf(10, x)", in[i], o[static_cast<size_t>(i)], want);
  }
}

class VectorMathWidthTest : public ::testing::TestWithParam<Width>
{
protected:
  void SetUp() override
  {
    if (!VectorMath::Supported(GetParam()))
      GTEST_SKIP() << "this CPU does not run the width";
  }
};

TEST_P(VectorMathWidthTest, SinCosGivesTheLibrarysBitsForEveryFloatFrom0To3_2)
{
  Mismatches mismatches;
  auto check = [&](const float* in, int n, Mismatches& m) { CheckSinCos(GetParam(), in, n, m); };
  ScanBits(Bits(0.0f), Bits(3.2f), check, mismatches);
  ScanBits(Bits(-0.0f), Bits(-0.0f), check, mismatches);
  EXPECT_EQ(mismatches.Count(), 0u) << mismatches.Text();
}

TEST_P(VectorMathWidthTest, Pow10GivesTheLibrarysBitsForEveryFloatFromMinus1To0_25)
{
  Mismatches mismatches;
  auto check = [&](const float* in, int n, Mismatches& m) { CheckPow10(GetParam(), in, n, m); };
  ScanBits(Bits(0.0f), Bits(0.25f), check, mismatches);
  ScanBits(Bits(-0.0f), Bits(-1.0f), check, mismatches);
  EXPECT_EQ(mismatches.Count(), 0u) << mismatches.Text();
}

// Inputs outside the vector code's domains, each of which the library answers in its own way.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kOddInputs[] = {
  kNaN, -kNaN, FromBits32(0x7f800001u) /* signalling */, FromBits32(0x7fc12345u), kInf, -kInf,
  std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -0x1p-149f, -1e-3f,
  -1.0f, -1.0000001f, -2.0f, -3.2f, std::nextafter(0.25f, 1.0f), std::nextafter(3.2f, 4.0f),
  3.9269908f, 100.0f, 120.0f, 1e6f, 1e30f, 38.5f, -38.0f, -45.0f, -120.0f};

// In-domain values that the odd inputs are mixed with.
float Ordinary(int k) { return 0.05f + 0.01f * static_cast<float>(k); }

// Every length up to 11 at every start offset of a buffer, with one odd input at each position:
// each element gives the library's bits, and nothing past the end is written.
TEST_P(VectorMathWidthTest, EveryLengthOffsetAndOddInputGivesTheLibrarysBits)
{
  constexpr int kMaxLength = 11, kMaxOffset = 3, kSize = kMaxLength + kMaxOffset + 4;
  const float sentinel = FromBits32(0x7fbadbadu);
  for (const float odd : kOddInputs)
    for (int length = 0; length <= kMaxLength; ++length)
      for (int offset = 0; offset <= kMaxOffset; ++offset)
        for (int pos = 0; pos <= length; ++pos) // pos == length: no odd input
        {
          float in[kSize], s[kSize], c[kSize], p[kSize];
          for (int i = 0; i < kSize; ++i)
          {
            in[i] = Ordinary(i);
            s[i] = c[i] = p[i] = sentinel;
          }
          in[offset + pos] = odd;
          VectorMath::SinCosWith(GetParam(), in + offset, s + offset, c + offset, length);
          VectorMath::Pow10With(GetParam(), in + offset, p + offset, length);
          SCOPED_TRACE(::testing::Message() << "odd input " << Hex(odd) << ", length " << length
                                            << ", offset " << offset << ", position " << pos);
          for (int i = 0; i < kSize; ++i)
          {
            const bool inside = i >= offset && i < offset + length;
            EXPECT_EQ(Bits(s[i]), Bits(inside ? gSinf(in[i]) : sentinel)) << i;
            EXPECT_EQ(Bits(c[i]), Bits(inside ? gCosf(in[i]) : sentinel)) << i;
            EXPECT_EQ(Bits(p[i]), Bits(inside ? LibraryPow10(in[i]) : sentinel)) << i;
          }
        }
}

// In place, the library calls of a block with an odd input still see the inputs, not the results
// stored before them.
TEST_P(VectorMathWidthTest, OutputsMayBeTheInputArray)
{
  constexpr int kLength = 9;
  for (const float odd : kOddInputs)
  {
    float in[kLength];
    for (int i = 0; i < kLength; ++i)
      in[i] = i == 5 ? odd : Ordinary(i);
    float sinInPlace[kLength], cosApart[kLength], cosInPlace[kLength], sinApart[kLength];
    float powInPlace[kLength];
    std::memcpy(sinInPlace, in, sizeof in);
    std::memcpy(cosInPlace, in, sizeof in);
    std::memcpy(powInPlace, in, sizeof in);
    VectorMath::SinCosWith(GetParam(), sinInPlace, sinInPlace, cosApart, kLength);
    VectorMath::SinCosWith(GetParam(), cosInPlace, sinApart, cosInPlace, kLength);
    VectorMath::Pow10With(GetParam(), powInPlace, powInPlace, kLength);
    SCOPED_TRACE(::testing::Message() << "odd input " << Hex(odd));
    for (int i = 0; i < kLength; ++i)
    {
      EXPECT_EQ(Bits(sinInPlace[i]), Bits(gSinf(in[i]))) << i;
      EXPECT_EQ(Bits(cosApart[i]), Bits(gCosf(in[i]))) << i;
      EXPECT_EQ(Bits(sinApart[i]), Bits(gSinf(in[i]))) << i;
      EXPECT_EQ(Bits(cosInPlace[i]), Bits(gCosf(in[i]))) << i;
      EXPECT_EQ(Bits(powInPlace[i]), Bits(LibraryPow10(in[i]))) << i;
    }
  }
}

// A library whose sinf, cosf or powf rounds correctly (to the float nearest the exact value)
// differs from this one at few inputs (powf(10, x) at about one in 4000 of the domain); the load
// check must still see it.
TEST_P(VectorMathWidthTest, TheLoadCheckRejectsALibraryThatRoundsOtherwise)
{
  const VectorMath::Reference library = {sinf, cosf, LibraryPow10};
  EXPECT_TRUE(VectorMath::Matches(GetParam(), library));

  // The double-precision functions, rounded once to float.
  float (*const roundedSin)(float) = [](float w) { return float(std::sin(double{w})); };
  float (*const roundedCos)(float) = [](float w) { return float(std::cos(double{w})); };
  float (*const roundedPow10)(float) = [](float e) { return float(std::pow(10.0, double{e})); };
  EXPECT_FALSE(VectorMath::Matches(GetParam(), {roundedSin, cosf, LibraryPow10}));
  EXPECT_FALSE(VectorMath::Matches(GetParam(), {sinf, roundedCos, LibraryPow10}));
  EXPECT_FALSE(VectorMath::Matches(GetParam(), {sinf, cosf, roundedPow10}));
}

INSTANTIATE_TEST_SUITE_P(Widths, VectorMathWidthTest, ::testing::Values(Width::kSse2, Width::kAvx2),
                         [](const ::testing::TestParamInfo<Width>& info) {
                           return info.param == Width::kSse2 ? "Sse2" : "Avx2";
                         });

TEST(VectorMathTest, TheLoadCheckChoosesTheWidestWidthOnThisLibrary)
{
  VectorMath::Init();
  EXPECT_TRUE(VectorMath::Exact());
  EXPECT_EQ(VectorMath::ActiveWidth(),
            VectorMath::Supported(Width::kAvx2) ? Width::kAvx2 : Width::kSse2);

  const float w[] = {0.0f, 0.5f, 1.0f, 3.0f, 5.0f};
  float s[5], c[5], p[5];
  VectorMath::SinCos(w, s, c, 5);
  VectorMath::Pow10(w, p, 5);
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(Bits(s[i]), Bits(gSinf(w[i])));
    EXPECT_EQ(Bits(c[i]), Bits(gCosf(w[i])));
    EXPECT_EQ(Bits(p[i]), Bits(LibraryPow10(w[i])));
  }
}

} // namespace
