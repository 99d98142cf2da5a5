#pragma once

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// A byte stream with the misbehaviours a state call must survive. Reading delivers the bytes it
// holds from the current position; a read that cannot be filled completely delivers what is
// left and answers kResultOk (as a memory stream does) or, with FailShortReads, kResultFalse.
// Writing appends at the current position up to an optional limit (a write cut short answers
// kResultOk with fewer bytes) or, with RefuseWrites, takes nothing and answers kResultFalse.
// With MovePerCall, each call moves at most that many bytes and answers kResultOk.
// Owned by the test host; not thread-safe.
class TestStream : public Steinberg::IBStream
{
public:
  explicit TestStream(std::vector<uint8_t> bytes = {}) : mBytes(std::move(bytes)) {}
  virtual ~TestStream() = default;
  TestStream(const TestStream&) = delete;
  TestStream& operator=(const TestStream&) = delete;

  TestStream& FailShortReads(bool fail = true)
  {
    mFailShortReads = fail;
    return *this;
  }
  TestStream& RefuseWrites(bool refuse = true)
  {
    mRefuseWrites = refuse;
    return *this;
  }
  // At most n bytes move in one read or write call (as a pipe or socket stream may); -1 for no
  // limit.
  TestStream& MovePerCall(Steinberg::int32 n)
  {
    mPerCall = n;
    return *this;
  }
  // At most limit bytes in the stream; -1 for no limit.
  TestStream& LimitSize(int64_t limit)
  {
    mWriteLimit = limit;
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  int64_t Position() const { return mPosition; }
  int ReadCalls() const { return mReadCalls; }
  int WriteCalls() const { return mWriteCalls; }
  int References() const { return mRefs.Count(); }

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

private:
  std::vector<uint8_t> mBytes;
  int64_t mPosition = 0;
  bool mFailShortReads = false;
  bool mRefuseWrites = false;
  int64_t mWriteLimit = -1;
  Steinberg::int32 mPerCall = -1;
  int mReadCalls = 0;
  int mWriteCalls = 0;
  HostRefCount mRefs;
};
} // namespace testhost
