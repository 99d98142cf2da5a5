#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "kit/plug/Bits.h"

// A growable byte buffer. Values are appended and read in little-endian byte order, whatever the
// machine, so that saved states move between machines unchanged.
class ByteChunk
{
public:
  // Appends the eight bytes of v, least significant first. False when the buffer cannot grow.
  bool PutDouble(double v)
  {
    const uint64_t bits = Bits(v);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return PutBytes(bytes, sizeof(bytes));
  }

  bool PutBytes(const void* data, size_t size)
  {
    try
    {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      mBytes.insert(mBytes.end(), p, p + size);
      return true;
    }
    catch (const std::bad_alloc&)
    {
      return false;
    }
  }

  // Reads the double at pos into v. Returns the position after it, or -1 (v untouched) when the
  // buffer holds fewer than eight bytes there.
  int GetDouble(double* v, int pos) const
  {
    if (pos < 0 || static_cast<size_t>(pos) + 8 > mBytes.size())
      return -1;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits |= static_cast<uint64_t>(mBytes[static_cast<size_t>(pos + i)]) << (8 * i);
    *v = FromBits(bits);
    return pos + 8;
  }

  int Size() const { return static_cast<int>(mBytes.size()); }
  uint8_t* GetBytes() { return mBytes.data(); }
  const uint8_t* GetBytes() const { return mBytes.data(); }
  void Clear() { mBytes.clear(); }

private:
  std::vector<uint8_t> mBytes;
};
