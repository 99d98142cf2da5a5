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
  const int64_t available = std::max<int64_t>(static_cast<int64_t>(mBytes.size()) - mPosition, 0);
  const int32 asked = mPerCall >= 0 ? std::min(numBytes, mPerCall) : numBytes;
  const int32 count = static_cast<int32>(std::min<int64_t>(asked, available));
  if (count > 0)
    std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(count));
  mPosition += count;
  if (numBytesRead)
    *numBytesRead = count;
  return (count < asked && mFailShortReads) ? kResultFalse : kResultOk;
}

tresult PLUGIN_API TestStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
  ++mWriteCalls;
  if (numBytesWritten)
    *numBytesWritten = 0;
  if (mRefuseWrites)
    return kResultFalse;
  if (numBytes < 0 || (numBytes > 0 && !buffer))
    return kInvalidArgument;
  int64_t count = mPerCall >= 0 ? std::min(numBytes, mPerCall) : numBytes;
  if (mWriteLimit >= 0)
    count = std::max<int64_t>(std::min<int64_t>(count, mWriteLimit - mPosition), 0);
  if (mBytes.size() < static_cast<size_t>(mPosition + count))
    mBytes.resize(static_cast<size_t>(mPosition + count));
  if (count > 0)
    std::memcpy(mBytes.data() + mPosition, buffer, static_cast<size_t>(count));
  mPosition += count;
  if (numBytesWritten)
    *numBytesWritten = static_cast<int32>(count);
  return kResultOk;
}

tresult PLUGIN_API TestStream::seek(int64 pos, int32 mode, int64* result)
{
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

tresult PLUGIN_API TestStream::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, FUnknown::iid, IBStream)
  QUERY_INTERFACE(iid, obj, IBStream::iid, IBStream)
  *obj = nullptr;
  return kNoInterface;
}
} // namespace testhost
