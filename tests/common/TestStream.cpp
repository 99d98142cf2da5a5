/*
 * Serves reads and writes from one byte vector and one shared position, so a read after a write
 * continues where the write stopped. Both check their arguments, build the usual answer from the
 * settings, let Decide replace it, clamp the byte count, move the bytes and then report. The
 * reported count is zeroed first, so a rejected call reports no bytes.
 */
#include "tests/common/TestStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace testhost
{
tresult PLUGIN_API TestStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
  ++mReadCalls;
  if (numBytesRead)
    *numBytesRead = 0;
  if (numBytes < 0 || (numBytes > 0 && !buffer))
    return kInvalidArgument;
  const int64_t size = static_cast<int64_t>(mBytes.size());
  // A seek may leave the position past the end: with 10 bytes and position 12 the difference is
  // -2, taken as 0.
  const int64_t left = mEndless ? numBytes : std::max<int64_t>(size - mPosition, 0);
  const int32 asked = mPerCall >= 0 ? std::min(numBytes, mPerCall) : numBytes;
  Answer usual{static_cast<int32>(std::min<int64_t>(asked, left)), kResultOk, std::nullopt};
  // Short is measured against the per-call cap, not numBytes: with a cap of 4, a read of 10 that
  // gets 4 bytes still answers kResultOk.
  if (usual.bytes < asked && mFailShortReads)
    usual.result = kResultFalse;
  const Answer answer = Decide({false, numBytes, mPosition, size}, usual);

  // A policy may answer any count; the clamp keeps the copy inside the caller's buffer and the
  // stored bytes.
  const int32 count =
    static_cast<int32>(std::clamp<int64_t>(answer.bytes, 0, std::min<int64_t>(numBytes, left)));
  auto* out = static_cast<uint8_t*>(buffer);
  if (mEndless)
    for (int32 i = 0; i < count; ++i)
    {
      const int64_t at = mPosition + i;
      out[i] = size ? mBytes[static_cast<size_t>(at % size)] : static_cast<uint8_t>(at);
    }
  else if (count > 0)
    std::memcpy(out, mBytes.data() + mPosition, static_cast<size_t>(count));
  mPosition += count;
  if (numBytesRead)
    *numBytesRead = answer.reported.value_or(count);
  return answer.result;
}

tresult PLUGIN_API TestStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
  ++mWriteCalls;
  if (numBytesWritten)
    *numBytesWritten = 0;
  if (numBytes < 0 || (numBytes > 0 && !buffer))
    return kInvalidArgument;
  Answer usual{0, kResultFalse, std::nullopt};
  if (!mRefuseWrites)
  {
    int64_t count = mPerCall >= 0 ? std::min(numBytes, mPerCall) : numBytes;
    if (mWriteLimit >= 0)
      count = std::max<int64_t>(std::min<int64_t>(count, mWriteLimit - mPosition), 0);
    usual = {static_cast<int32>(count), kResultOk, std::nullopt};
  }
  const Answer answer =
    Decide({true, numBytes, mPosition, static_cast<int64_t>(mBytes.size())}, usual);

  const int32 count = std::clamp<int32>(answer.bytes, 0, numBytes);
  // When a seek went past the end, resize fills the gap before the new bytes with zeros.
  if (mBytes.size() < static_cast<size_t>(mPosition + count))
    mBytes.resize(static_cast<size_t>(mPosition + count));
  if (count > 0)
    std::memcpy(mBytes.data() + mPosition, buffer, static_cast<size_t>(count));
  mPosition += count;
  if (numBytesWritten)
    *numBytesWritten = answer.reported.value_or(count);
  return answer.result;
}

tresult PLUGIN_API TestStream::seek(int64 pos, int32 mode, int64* result)
{
  if (mEndless)
    return kResultFalse;
  int64_t base = 0;
  if (mode == kIBSeekCur)
    base = mPosition;
  else if (mode == kIBSeekEnd)
    base = static_cast<int64_t>(mBytes.size());
  else if (mode != kIBSeekSet)
    return kInvalidArgument;
  if (base + pos < 0)
    return kResultFalse;
  mPosition = base + pos;
  if (result)
    *result = mPosition;
  return kResultOk;
}

tresult PLUGIN_API TestStream::tell(int64* pos)
{
  if (!pos)
    return kInvalidArgument;
  *pos = mPosition;
  return kResultOk;
}
} // namespace testhost
