#pragma once

#include <cstdint>
#include <cstring>

// The bit patterns of floating-point values and the values of bit patterns, for comparing and
// storing values exactly (-0.0 differs from +0.0, a not-a-number keeps its payload).
template <class To, class From>
To BitCast(From from)
{
  static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

inline uint64_t Bits(double d) { return BitCast<uint64_t>(d); }
inline uint32_t Bits(float f) { return BitCast<uint32_t>(f); }
inline double FromBits(uint64_t u) { return BitCast<double>(u); }
inline float FromBits32(uint32_t u) { return BitCast<float>(u); }
