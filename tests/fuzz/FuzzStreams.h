#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "tests/common/HostObject.h"

// Host byte streams for the state calls, with the misbehaviours that real hosts' streams show.
// Both live on the caller's stack; reference counts do nothing.

// What a read stream does when the plug-in reads from it.
enum class ReadBehaviour : uint8_t
{
  kWhole,        // delivers what is asked while bytes last; at the end 0 bytes and kResultOk
  kWholeEndFalse,// the same, but a read at the end answers kResultFalse
  kChunked,      // at most `chunk` bytes per read, answering kResultOk
  kFailAt,       // after `limit` bytes every read fails; the failing read delivers a prefix
  kMisreports,   // delivers as kWhole but reports `reported` as the count
  kEndless,      // a huge stream: the bytes repeat for ever and no read ever runs short
  kCount
};

class FuzzReadStream : public HostObject<Steinberg::IBStream>
{
public:
  FuzzReadStream(const uint8_t* data, size_t size, ReadBehaviour behaviour)
    : mData(data), mSize(size), mBehaviour(behaviour)
  {
  }

  // kChunked: the most bytes per read (at least 1).
  int32_t chunk = 1;
  // kFailAt: bytes delivered before reads fail; partialOnFail: the failing read still delivers
  // (and reports) the bytes up to the limit.
  size_t limit = 0;
  bool partialOnFail = false;
  // kMisreports: the count written back, whatever was delivered.
  Steinberg::int32 reported = 0;

  size_t Position() const { return mPos; }
  int Reads() const { return mReads; }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override
  {
    ++mReads;
    if (numBytesRead)
      *numBytesRead = 0;
    if (!buffer || numBytes < 0)
      return Steinberg::kInvalidArgument;
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t asked = static_cast<size_t>(numBytes);

    switch (mBehaviour)
    {
    case ReadBehaviour::kEndless:
      for (size_t i = 0; i < asked; ++i, ++mPos)
        out[i] = mSize ? mData[mPos % mSize] : static_cast<uint8_t>(mPos);
      Report(numBytesRead, numBytes);
      return Steinberg::kResultOk;
    case ReadBehaviour::kFailAt:
      if (mPos + asked > limit)
      {
        const size_t n = partialOnFail ? Deliver(out, limit > mPos ? limit - mPos : 0) : 0;
        Report(numBytesRead, static_cast<Steinberg::int32>(n));
        return Steinberg::kResultFalse;
      }
      break;
    default:
      break;
    }

    size_t want = asked;
    if (mBehaviour == ReadBehaviour::kChunked)
      want = std::min(want, static_cast<size_t>(std::max<int32_t>(chunk, 1)));
    const size_t n = Deliver(out, want);
    if (mBehaviour == ReadBehaviour::kMisreports)
    {
      if (numBytesRead)
        *numBytesRead = reported;
      return Steinberg::kResultOk;
    }
    Report(numBytesRead, static_cast<Steinberg::int32>(n));
    if (n == 0 && asked > 0 && mBehaviour == ReadBehaviour::kWholeEndFalse)
      return Steinberg::kResultFalse;
    return Steinberg::kResultOk;
  }

  Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32, Steinberg::int32* written) override
  {
    if (written)
      *written = 0;
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override
  {
    if (mBehaviour == ReadBehaviour::kEndless)
      return Steinberg::kResultFalse;
    Steinberg::int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur
                                                          ? static_cast<Steinberg::int64>(mPos)
                                                          : static_cast<Steinberg::int64>(mSize);
    const Steinberg::int64 target = base + pos;
    if (target < 0 || target > static_cast<Steinberg::int64>(mSize))
      return Steinberg::kResultFalse;
    mPos = static_cast<size_t>(target);
    if (result)
      *result = target;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
  {
    if (pos)
      *pos = static_cast<Steinberg::int64>(mPos);
    return Steinberg::kResultOk;
  }


private:
  size_t Deliver(uint8_t* out, size_t want)
  {
    const size_t n = mPos < mSize ? std::min(want, mSize - mPos) : 0;
    if (n)
      std::memcpy(out, mData + mPos, n);
    mPos += n;
    return n;
  }
  static void Report(Steinberg::int32* numBytesRead, Steinberg::int32 n)
  {
    if (numBytesRead)
      *numBytesRead = n;
  }

  const uint8_t* mData;
  size_t mSize;
  ReadBehaviour mBehaviour;
  size_t mPos = 0;
  int mReads = 0;
};

// A write stream that collects what it accepts: everything, or (acceptLimit) only that many
// bytes in all, after which writes fail; shortWrites accepts part of a write that crosses the
// limit and reports that part, answering kResultOk as some hosts' streams do.
class FuzzWriteStream : public HostObject<Steinberg::IBStream>
{
public:
  static constexpr size_t kUnlimited = static_cast<size_t>(-1);

  explicit FuzzWriteStream(size_t acceptLimit = kUnlimited, bool shortWrites = false)
    : mLimit(acceptLimit), mShort(shortWrites)
  {
  }

  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  int Writes() const { return mWrites; }

  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override
  {
    ++mWrites;
    if (numBytesWritten)
      *numBytesWritten = 0;
    if (!buffer || numBytes < 0)
      return Steinberg::kInvalidArgument;
    size_t n = static_cast<size_t>(numBytes);
    if (mLimit != kUnlimited && mBytes.size() + n > mLimit)
    {
      if (!mShort)
        return Steinberg::kResultFalse;
      n = mLimit - mBytes.size();
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    mBytes.insert(mBytes.end(), p, p + n);
    if (numBytesWritten)
      *numBytesWritten = static_cast<Steinberg::int32>(n);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API read(void*, Steinberg::int32, Steinberg::int32* n) override
  {
    if (n)
      *n = 0;
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32,
                                     Steinberg::int64*) override
  {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
  {
    if (pos)
      *pos = static_cast<Steinberg::int64>(mBytes.size());
    return Steinberg::kResultOk;
  }


private:
  size_t mLimit;
  bool mShort;
  std::vector<uint8_t> mBytes;
  int mWrites = 0;
};
