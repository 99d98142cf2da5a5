#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace testhost
{
// The plug-in's saved state as a host stores it: eighteen parameter values as little-endian
// 64-bit floats in index order, then the host bypass flag as a little-endian 32-bit integer.
struct SavedState
{
  static constexpr int kValues = 18;
  static constexpr int kValueBytes = 8 * kValues;
  static constexpr int kBytes = kValueBytes + 4;

  double values[kValues] = {10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 1};
  int32_t flag = 0;

  // Every value away from its default (and inside its range); the host bypass on.
  static SavedState Changed()
  {
    SavedState s;
    const double changed[kValues] = {3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 1, 2, 3, 1, 1, 1, 0};
    std::memcpy(s.values, changed, sizeof(changed));
    s.flag = 1;
    return s;
  }

  // Reads the first 148 bytes; missing bytes count as zero.
  static SavedState Decode(const std::vector<uint8_t>& bytes)
  {
    SavedState state;
    auto byteAt = [&](size_t i) -> uint64_t { return i < bytes.size() ? bytes[i] : 0; };
    for (int p = 0; p < kValues; ++p)
    {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i)
        bits |= byteAt(static_cast<size_t>(8 * p + i)) << (8 * i);
      std::memcpy(&state.values[p], &bits, sizeof(bits));
    }
    uint32_t flagBits = 0;
    for (int i = 0; i < 4; ++i)
      flagBits |= static_cast<uint32_t>(byteAt(static_cast<size_t>(kValueBytes + i))) << (8 * i);
    state.flag = static_cast<int32_t>(flagBits);
    return state;
  }

  std::vector<uint8_t> Encode() const
  {
    std::vector<uint8_t> bytes;
    for (double v : values)
    {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof(bits));
      for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    const auto flagBits = static_cast<uint32_t>(flag);
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(flagBits >> (8 * i)));
    return bytes;
  }
};
} // namespace testhost
