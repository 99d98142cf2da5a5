// The constants and tables below are those of glibc's sinf, cosf and powf, which come from Arm's
// optimized-routines:
//
//   Copyright (c) 2017-2018, Arm Limited.
//   SPDX-License-Identifier: MIT OR Apache-2.0 WITH LLVM-exception
//
// The vector code using them is this project's own.

#include "VectorMath.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kit/plug/Bits.h"

namespace
{

// ---- sinf and cosf ----

// The vector code's domain; below 2^-12 the library returns w and 1.0f without arithmetic.
constexpr float kSinCosMin = 0x1p-12f;
constexpr float kSinCosMax = 3.2f;

// 2/pi scaled by 2^24, and pi/2.
constexpr double kHalfPiInv24 = 0x1.45F306DC9C883p+23;
constexpr double kHalfPi = 0x1.921FB54442D18p0;

// cos(x) ~ c0 + c1 x^2 + c2 x^4 + c3 x^6 + c4 x^8.
constexpr double kCos0 = 0x1p0;
constexpr double kCos1 = -0x1.ffffffd0c621cp-2;
constexpr double kCos2 = 0x1.55553e1068f19p-5;
constexpr double kCos3 = -0x1.6c087e89a359dp-10;
constexpr double kCos4 = 0x1.99343027bf8c3p-16;

// sin(x) ~ x + s1 x^3 + s2 x^5 + s3 x^7.
constexpr double kSin1 = -0x1.555545995a603p-3;
constexpr double kSin2 = 0x1.1107605230bc4p-7;
constexpr double kSin3 = -0x1.994eb3774cf24p-13;

// ---- powf ----

// The vector code's domain of exponents for base 10.
constexpr float kPow10Min = -1.0f;
constexpr float kPow10Max = 0.25f;

// exp2: entry i is the bits of 2^(i/32) less i << 47, so that adding k << 47 for any k with
// k mod 32 = i gives 2^(k/32).
constexpr uint64_t kExp2Table[32] = {
  0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
  0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
  0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
  0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
  0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
  0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
  0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
  0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double kExp2Shift = 0x1.8p+52 / 32;
// 2^r ~ 1 + p2 r + p1 r^2 + p0 r^3 for |r| <= 1/64.
constexpr double kExp2Poly0 = 0x1.c6af84b912394p-5;
constexpr double kExp2Poly1 = 0x1.ebfce50fac4f3p-3;
constexpr double kExp2Poly2 = 0x1.62e42ff0c52d6p-1;

// log2: x = 2^k z with z in [0x3f330000, 2 * 0x3f330000) as float bits, split into 16 intervals
// of 1/c, log2(c) each with c near the interval's centre; log2(z) = log2(c) + log1p(z/c - 1)/ln2
// with log1p(r)/ln2 ~ a4 r + a3 r^2 + a2 r^3 + a1 r^4 + a0 r^5.
struct Log2Entry
{
  double invc, logc;
};
constexpr Log2Entry kLog2Table[16] = {
  {0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2}, {0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2},
  {0x1.49539f0f010bp+0, -0x1.7418b0a1fb77bp-2},  {0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2},
  {0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2}, {0x1.25e227b0b8eap+0, -0x1.97c1d1b3b7afp-3},
  {0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3}, {0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4},
  {0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5}, {0x1p+0, 0x0p+0},
  {0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4},  {0x1.ca4b31f026aap-1, 0x1.476a9543891bap-3},
  {0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2},
  {0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2},  {0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2},
};
constexpr double kLog2Poly[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2,
                                 0x1.ec70a6ca7baddp-2, -0x1.7154748bef6c8p-1,
                                 0x1.71547652ab82bp0};

// powf's log2 of a positive normal float given by its bits, in the library's steps. It is not
// the correctly rounded log2: for 10 it is 0x1.a934f0979b22dp+1, not 0x1.a934f0979a371p+1.
double PowfLog2(uint32_t ix)
{
  const uint32_t tmp = ix - 0x3f330000u;
  const uint32_t i = (tmp >> (23 - 4)) % 16;
  const uint32_t top = tmp & 0xff800000u;
  const uint32_t iz = ix - top;
  const int k = static_cast<int32_t>(top) >> 23;
  const double invc = kLog2Table[i].invc;
  const double logc = kLog2Table[i].logc;
  const double z = FromBits32(iz);

  const double r = z * invc - 1;
  const double y0 = logc + static_cast<double>(k);
  const double r2 = r * r;
  double y = kLog2Poly[0] * r + kLog2Poly[1];
  const double p = kLog2Poly[2] * r + kLog2Poly[3];
  const double r4 = r2 * r2;
  double q = kLog2Poly[4] * r + y0;
  q = p * r2 + q;
  y = y * r4 + q;
  return y;
}

double Log2Of10()
{
  static const double log2Of10 = PowfLog2(Bits(10.0f));
  return log2Of10;
}

} // namespace

// ---- The kernels, once per width ----

#define VECTORMATH_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace sse2
{
namespace
{
struct V
{
  using D = __m128d;
  using N = __m128i; // in the low two 32-bit lanes
  using Q = __m128i;
  using F = __m128;
  static constexpr int kBlock = 4;

  static VECTORMATH_ALWAYS_INLINE F LoadFloats(const float* p) { return _mm_loadu_ps(p); }
  // True when a lane is outside [lo, hi] (not-a-numbers included).
  static VECTORMATH_ALWAYS_INLINE bool AnyOutside(F f, float lo, float hi)
  {
    const F in = _mm_and_ps(_mm_cmpge_ps(f, _mm_set1_ps(lo)), _mm_cmple_ps(f, _mm_set1_ps(hi)));
    return _mm_movemask_ps(in) != 0xf;
  }
  static VECTORMATH_ALWAYS_INLINE void Widen(F f, D& lo, D& hi)
  {
    lo = _mm_cvtps_pd(f);
    hi = _mm_cvtps_pd(_mm_movehl_ps(f, f));
  }
  static VECTORMATH_ALWAYS_INLINE void StoreFloats(float* p, D lo, D hi)
  {
    _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }

  static VECTORMATH_ALWAYS_INLINE D Set(double v) { return _mm_set1_pd(v); }
  static VECTORMATH_ALWAYS_INLINE D Add(D a, D b) { return _mm_add_pd(a, b); }
  static VECTORMATH_ALWAYS_INLINE D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static VECTORMATH_ALWAYS_INLINE D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static VECTORMATH_ALWAYS_INLINE D And(D a, D b) { return _mm_and_pd(a, b); }
  static VECTORMATH_ALWAYS_INLINE D Xor(D a, D b) { return _mm_xor_pd(a, b); }

  // ((int32_t)r + 0x800000) >> 24, and back to double.
  static VECTORMATH_ALWAYS_INLINE N Quadrant(D r)
  {
    return _mm_srai_epi32(_mm_add_epi32(_mm_cvttpd_epi32(r), _mm_set1_epi32(0x800000)), 24);
  }
  static VECTORMATH_ALWAYS_INLINE D ToDouble(N n) { return _mm_cvtepi32_pd(n); }
  // n's lanes in 64-bit lanes; only the low bits count (each 32-bit lane doubled).
  static VECTORMATH_ALWAYS_INLINE Q Spread(N n)
  {
    return _mm_shuffle_epi32(n, _MM_SHUFFLE(1, 1, 0, 0));
  }
  static VECTORMATH_ALWAYS_INLINE Q ShiftRight1(Q q) { return _mm_srli_epi64(q, 1); }
  static VECTORMATH_ALWAYS_INLINE Q Xor64(Q a, Q b) { return _mm_xor_si128(a, b); }
  // The sign bit where bit 0 is set.
  static VECTORMATH_ALWAYS_INLINE D SignFromBit0(Q q)
  {
    return _mm_castsi128_pd(_mm_slli_epi64(q, 63));
  }
  // All ones where bit 0 is set (both 32-bit halves of a Spread lane are equal).
  static VECTORMATH_ALWAYS_INLINE D MaskFromBit0(Q q)
  {
    const Q one = _mm_set1_epi32(1);
    return _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
  }

  static VECTORMATH_ALWAYS_INLINE Q Bits(D v) { return _mm_castpd_si128(v); }
  static VECTORMATH_ALWAYS_INLINE D FromBits(Q q) { return _mm_castsi128_pd(q); }
  static VECTORMATH_ALWAYS_INLINE Q Add64(Q a, Q b) { return _mm_add_epi64(a, b); }
  static VECTORMATH_ALWAYS_INLINE Q ShiftLeft47(Q a) { return _mm_slli_epi64(a, 47); }
  // table[index mod 32].
  static VECTORMATH_ALWAYS_INLINE Q Lookup32(const uint64_t* table, Q index)
  {
    const Q high = _mm_unpackhi_epi64(index, index);
    const uint64_t i0 = static_cast<uint64_t>(_mm_cvtsi128_si64(index)) % 32;
    const uint64_t i1 = static_cast<uint64_t>(_mm_cvtsi128_si64(high)) % 32;
    return _mm_set_epi64x(static_cast<long long>(table[i1]), static_cast<long long>(table[i0]));
  }
};

#define VECTORMATH_INLINE VECTORMATH_ALWAYS_INLINE
#define VECTORMATH_TARGET
#include "VectorMathKernels.inc"
#undef VECTORMATH_INLINE
#undef VECTORMATH_TARGET
} // namespace
} // namespace sse2

// Without "fma": the kernels' multiplications and additions stay separate roundings.
#define VECTORMATH_AVX2 __attribute__((target("avx2")))
#define VECTORMATH_AVX2_INLINE VECTORMATH_AVX2 VECTORMATH_ALWAYS_INLINE

namespace avx2
{
namespace
{
struct V
{
  using D = __m256d;
  using N = __m128i;
  using Q = __m256i;
  using F = __m256;
  static constexpr int kBlock = 8;

  static VECTORMATH_AVX2_INLINE F LoadFloats(const float* p) { return _mm256_loadu_ps(p); }
  static VECTORMATH_AVX2_INLINE bool AnyOutside(F f, float lo, float hi)
  {
    const F in = _mm256_and_ps(_mm256_cmp_ps(f, _mm256_set1_ps(lo), _CMP_GE_OQ),
                               _mm256_cmp_ps(f, _mm256_set1_ps(hi), _CMP_LE_OQ));
    return _mm256_movemask_ps(in) != 0xff;
  }
  static VECTORMATH_AVX2_INLINE void Widen(F f, D& lo, D& hi)
  {
    lo = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
    hi = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
  }
  static VECTORMATH_AVX2_INLINE void StoreFloats(float* p, D lo, D hi)
  {
    _mm256_storeu_ps(p, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)),
                                             _mm256_cvtpd_ps(hi), 1));
  }

  static VECTORMATH_AVX2_INLINE D Set(double v) { return _mm256_set1_pd(v); }
  static VECTORMATH_AVX2_INLINE D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static VECTORMATH_AVX2_INLINE D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static VECTORMATH_AVX2_INLINE D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static VECTORMATH_AVX2_INLINE D And(D a, D b) { return _mm256_and_pd(a, b); }
  static VECTORMATH_AVX2_INLINE D Xor(D a, D b) { return _mm256_xor_pd(a, b); }

  static VECTORMATH_AVX2_INLINE N Quadrant(D r)
  {
    return _mm_srai_epi32(_mm_add_epi32(_mm256_cvttpd_epi32(r), _mm_set1_epi32(0x800000)), 24);
  }
  static VECTORMATH_AVX2_INLINE D ToDouble(N n) { return _mm256_cvtepi32_pd(n); }
  static VECTORMATH_AVX2_INLINE Q Spread(N n) { return _mm256_cvtepi32_epi64(n); }
  static VECTORMATH_AVX2_INLINE Q ShiftRight1(Q q) { return _mm256_srli_epi64(q, 1); }
  static VECTORMATH_AVX2_INLINE Q Xor64(Q a, Q b) { return _mm256_xor_si256(a, b); }
  static VECTORMATH_AVX2_INLINE D SignFromBit0(Q q)
  {
    return _mm256_castsi256_pd(_mm256_slli_epi64(q, 63));
  }
  static VECTORMATH_AVX2_INLINE D MaskFromBit0(Q q)
  {
    const Q one = _mm256_set1_epi64x(1);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
  }

  static VECTORMATH_AVX2_INLINE Q Bits(D v) { return _mm256_castpd_si256(v); }
  static VECTORMATH_AVX2_INLINE D FromBits(Q q) { return _mm256_castsi256_pd(q); }
  static VECTORMATH_AVX2_INLINE Q Add64(Q a, Q b) { return _mm256_add_epi64(a, b); }
  static VECTORMATH_AVX2_INLINE Q ShiftLeft47(Q a) { return _mm256_slli_epi64(a, 47); }
  static VECTORMATH_AVX2_INLINE Q Lookup32(const uint64_t* table, Q index)
  {
    return _mm256_i64gather_epi64(reinterpret_cast<const long long*>(table),
                                  _mm256_and_si256(index, _mm256_set1_epi64x(31)), 8);
  }
};

#define VECTORMATH_INLINE VECTORMATH_AVX2_INLINE
#define VECTORMATH_TARGET VECTORMATH_AVX2
#include "VectorMathKernels.inc"
#undef VECTORMATH_INLINE
#undef VECTORMATH_TARGET
} // namespace
} // namespace avx2

// ---- The load check ----

namespace
{

// The 24 inputs of each function whose double-precision result lies nearest a midpoint between
// two floats (within about 1e-7 float ulps), found by scanning every float of the domain: where a
// last-bit difference in any double step, or a library that rounds otherwise (a correctly rounded
// one, say), shows first.
constexpr float kSinCosHard[] = {
  // sinf
  0x1.d12ed8p-12f, 0x1.349d0cp-7f, 0x1.416464p-1f, 0x1.25ed4ap-1f, 0x1.52a0ecp-7f, 0x1.921fb6p+1f,
  0x1.bc5fa6p-3f, 0x1.a6a594p-11f, 0x1.0d587ap+0f, 0x1.51fc78p-6f, 0x1.f51a6ap-11f, 0x1.f50b7p-5f,
  0x1.0a4034p-10f, 0x1.0243fep-4f, 0x1.250c02p-11f, 0x1.2829ccp-6f, 0x1.19be44p+1f, 0x1.7793d2p+0f,
  0x1.d7590ep-1f, 0x1.5a6022p-2f, 0x1.741414p-8f, 0x1.c7485p-10f, 0x1.d12ed6p-12f, 0x1.250c04p-11f,
  // cosf
  0x1.1e377ap-11f, 0x1.c5adb4p-9f, 0x1.921fb6p+0f, 0x1p-12f, 0x1.36bc32p-1f, 0x1.77bb46p-6f,
  0x1.675f2cp+0f, 0x1.58a68cp-10f, 0x1.d00c2ep-1f, 0x1.fcae8cp-7f, 0x1.a8872ap-11f, 0x1.2388bp-9f,
  0x1.4012eep-2f, 0x1.3bac04p-7f, 0x1.0da308p-9f, 0x1.b8851ep-2f, 0x1.66ebb8p-1f, 0x1.4b4d48p-7f,
  0x1.a2e7b6p-1f, 0x1.056e28p-5f, 0x1.f69d7p-4f, 0x1.fa89d2p-7f, 0x1.249bc4p+1f, 0x1.62e5b4p-9f,
};
constexpr float kPow10Hard[] = {
  0x1.2e97b2p-10f, -0x1.4d89c6p-25f, 0x1.62623ep-20f, 0x1.cd455ap-14f, -0x1.bcb7b2p-27f,
  0x1.b5cd78p-12f, 0x1.a0ec2ap-22f,  0x1.bcb7bp-26f,  -0x1.6bb77ep-5f, -0x1.847d1cp-11f,
  -0x1.a8f834p-16f, 0x1.bb1912p-8f,  -0x1.3cb97p-12f, 0x1.15f2ccp-23f, -0x1.f44eacp-24f,
  0x1.e16bb8p-10f, 0x1.c5584ap-13f,  0x1.8520b6p-23f, -0x1.958b88p-15f, 0x1.de471ap-7f,
  -0x1.15f2dp-24f, -0x1.8520bep-24f, 0x1.bcb7b2p-26f, 0x1.a8df66p-11f,
};

// Each float whose bits are within `reach` of a's.
template <class Sink>
void Neighbours(Sink& sink, float a, int reach)
{
  for (int d = -reach; d <= reach; ++d)
    sink(FromBits32(Bits(a) + static_cast<uint32_t>(d)));
}

// `count` floats from lo to hi (of one sign) spaced evenly in their bits: dense near zero.
template <class Sink>
void SpreadInBits(Sink& sink, float lo, float hi, uint32_t count)
{
  const uint64_t b0 = Bits(lo), b1 = Bits(hi);
  for (uint64_t k = 0; k < count; ++k)
    sink(FromBits32(static_cast<uint32_t>(b0 + (b1 - b0) * k / (count - 1))));
}

// `count` floats from lo to hi spaced evenly in value.
template <class Sink>
void SpreadInValue(Sink& sink, float lo, float hi, int count)
{
  for (int k = 0; k < count; ++k)
    sink(lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(count - 1));
}

template <class Sink>
void SinCosCheckInputs(Sink& sink)
{
  constexpr double kPi = 3.14159265358979323846;
  // The library's branch points (2^-12, 0.75), the multiples of pi/4 where the quadrant changes
  // (pi/4, 3pi/4) or the reduced argument cancels to near zero (pi/2, pi), the domain's end and
  // the smallest normal float, each with its neighbours; zero and the smallest subnormals.
  const float anchors[] = {0x1p-12f,
                           0.75f,
                           static_cast<float>(kPi / 4),
                           static_cast<float>(kPi / 2),
                           static_cast<float>(3 * kPi / 4),
                           static_cast<float>(kPi),
                           kSinCosMax,
                           0x1p-126f};
  for (const float a : anchors)
    Neighbours(sink, a, 8);
  for (uint32_t b = 0; b <= 16; ++b)
    sink(FromBits32(b));
  sink(-0.0f);
  SpreadInBits(sink, 0.0f, kSinCosMax, 2048);
  SpreadInValue(sink, 0.0f, kSinCosMax, 1024);
  for (const float w : kSinCosHard)
    sink(w);
}

template <class Sink>
void Pow10CheckInputs(Sink& sink)
{
  for (const float a : {kPow10Min, kPow10Max})
    Neighbours(sink, a, 8);
  for (uint32_t b = 0; b <= 16; ++b)
  {
    sink(FromBits32(b));
    sink(FromBits32(0x80000000u | b));
  }
  // Where e log2(10) crosses an odd multiple of 1/64 the table entry changes; where it crosses
  // an integer the result's binade does.
  const double l = Log2Of10();
  const int jMin = static_cast<int>(std::floor(kPow10Min * l * 32 - 0.5));
  const int jMax = static_cast<int>(std::ceil(kPow10Max * l * 32 - 0.5));
  for (int j = jMin; j <= jMax; ++j)
    Neighbours(sink, static_cast<float>((j + 0.5) / 32 / l), 4);
  for (int m = -3; m < 0; ++m)
    Neighbours(sink, static_cast<float>(m / l), 4);
  SpreadInBits(sink, 0.0f, kPow10Max, 1024);
  SpreadInBits(sink, -0.0f, kPow10Min, 1024);
  SpreadInValue(sink, kPow10Min, kPow10Max, 1024);
  for (const float e : kPow10Hard)
    sink(e);
}

// Feeds `inputs` to `compare` in chunks; true when every chunk compared equal.
// An odd length: every chunk ends in a part vector.
constexpr int kCheckChunk = 61;

template <class Inputs, class Compare>
bool AllMatch(Inputs inputs, Compare compare)
{
  float in[kCheckChunk];
  int count = 0;
  bool same = true;
  auto flush = [&] {
    same = compare(in, count) && same;
    count = 0;
  };
  auto sink = [&](float v) {
    in[count++] = v;
    if (count == kCheckChunk)
      flush();
  };
  inputs(sink);
  flush();
  return same;
}

float LibraryPow10(float e) { return powf(10.0f, e); }

bool HasAvx2()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

VectorMath::Width ChooseWidth()
{
  const VectorMath::Reference library = {sinf, cosf, LibraryPow10};
  for (const VectorMath::Width w : {VectorMath::Width::kAvx2, VectorMath::Width::kSse2})
    if (VectorMath::Supported(w) && VectorMath::Matches(w, library))
      return w;
  return VectorMath::Width::kLibrary;
}

} // namespace

namespace VectorMath
{

void Init() { ActiveWidth(); }

bool Exact() { return ActiveWidth() != Width::kLibrary; }

Width ActiveWidth()
{
  static const Width width = ChooseWidth();
  return width;
}

bool Supported(Width width) { return width != Width::kAvx2 || HasAvx2(); }

void SinCos(const float* w, float* sinOut, float* cosOut, int n)
{
  SinCosWith(ActiveWidth(), w, sinOut, cosOut, n);
}

void Pow10(const float* e, float* out, int n) { Pow10With(ActiveWidth(), e, out, n); }

void SinCosWith(Width width, const float* w, float* sinOut, float* cosOut, int n)
{
  switch (width)
  {
    case Width::kAvx2:
      avx2::SinCosArray(w, sinOut, cosOut, n);
      return;
    case Width::kSse2:
      sse2::SinCosArray(w, sinOut, cosOut, n);
      return;
    case Width::kLibrary:
      break;
  }
  for (int i = 0; i < n; ++i)
  {
    const float v = w[i];
    sinOut[i] = sinf(v);
    cosOut[i] = cosf(v);
  }
}

void Pow10With(Width width, const float* e, float* out, int n)
{
  switch (width)
  {
    case Width::kAvx2:
      avx2::Pow10Array(e, out, n, Log2Of10());
      return;
    case Width::kSse2:
      sse2::Pow10Array(e, out, n, Log2Of10());
      return;
    case Width::kLibrary:
      break;
  }
  for (int i = 0; i < n; ++i)
    out[i] = powf(10.0f, e[i]);
}

bool Matches(Width width, const Reference& reference)
{
  const bool sinCos = AllMatch([](auto& sink) { SinCosCheckInputs(sink); },
                               [&](const float* in, int n) {
                                 float s[kCheckChunk], c[kCheckChunk];
                                 SinCosWith(width, in, s, c, n);
                                 bool same = true;
                                 for (int i = 0; i < n; ++i)
                                   same = same && Bits(s[i]) == Bits(reference.sine(in[i])) &&
                                          Bits(c[i]) == Bits(reference.cosine(in[i]));
                                 return same;
                               });
  const bool pow10 = AllMatch([](auto& sink) { Pow10CheckInputs(sink); },
                              [&](const float* in, int n) {
                                float o[kCheckChunk];
                                Pow10With(width, in, o, n);
                                bool same = true;
                                for (int i = 0; i < n; ++i)
                                  same = same && Bits(o[i]) == Bits(reference.pow10(in[i]));
                                return same;
                              });
  return sinCos && pow10;
}

} // namespace VectorMath
