#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <xmmintrin.h>

namespace trovek_test
{
// True in the AddressSanitizer build (GCC and clang), where the long exhaustive and differential
// runs take a sample of their inputs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs the scope under the floating-point control csr (MXCSR) and restores the one before.
class ScopedMxcsr
{
public:
  explicit ScopedMxcsr(unsigned csr) : mSaved(_mm_getcsr()) { _mm_setcsr(csr); }
  ~ScopedMxcsr() { _mm_setcsr(mSaved); }
  ScopedMxcsr(const ScopedMxcsr&) = delete;
  ScopedMxcsr& operator=(const ScopedMxcsr&) = delete;

private:
  unsigned mSaved;
};

// A seeded pseudo-random source, so that every run of a randomized test makes the same cases.
class Random
{
public:
  explicit Random(uint64_t seed) : mEngine(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mEngine); }
  uint64_t U64(uint64_t lo, uint64_t hi)
  {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(mEngine);
  }
  double Real(double lo, double hi)
  {
    return std::uniform_real_distribution<double>(lo, hi)(mEngine);
  }
  bool Chance(double p) { return Real(0.0, 1.0) < p; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N])
  {
    return items[static_cast<size_t>(Int(0, static_cast<int>(N) - 1))];
  }

private:
  std::mt19937_64 mEngine;
};
} // namespace trovek_test
