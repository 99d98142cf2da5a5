#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "tests/common/HostObject.h"

namespace testhost
{
// A byte stream with the misbehaviours a state call must survive. Reading delivers the bytes it
// holds from the current position; a read that cannot be filled completely delivers what is
// left and answers kResultOk (as a memory stream does) or, with FailShortReads, kResultFalse.
// Writing puts the bytes at the current position up to an optional limit (a write cut short
// answers kResultOk with fewer bytes) or, with RefuseWrites, takes nothing and answers
// kResultFalse. With MovePerCall, each call moves at most that many bytes. An Endless stream
// never runs short: past its end its bytes repeat. A policy (OnCall) sees each read and write
// before any byte moves and decides what it does. Owned by the test; not thread-safe.
class TestStream : public HostObject<Steinberg::IBStream>
{
public:
  // One read or write as the stream sees it, before any byte moves.
  struct Call
  {
    bool write;                // false: a read
    Steinberg::int32 asked;    // the bytes asked for (at least 0)
    int64_t position;          // the position before the call
    int64_t size;              // the bytes the stream holds
  };
  // What the call does: it moves bytes (a read no more than the stream can deliver, a write no
  // more than asked), writes back reported (the bytes moved when empty) and answers result.
  struct Answer
  {
    Steinberg::int32 bytes;
    Steinberg::tresult result;
    std::optional<Steinberg::int32> reported;
  };
  // Called with each call and the answer that the stream's settings give; it answers instead.
  using Policy = std::function<Answer(const Call& call, Answer usual)>;

  explicit TestStream(std::vector<uint8_t> bytes = {}) : mBytes(std::move(bytes)) {}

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
  // Reads never run short: the byte at position p is Bytes()[p % size], or the low byte of p
  // when the stream holds none (a stream of unending length). Seeking is refused.
  TestStream& Endless(bool endless = true)
  {
    mEndless = endless;
    return *this;
  }
  TestStream& OnCall(Policy policy)
  {
    mPolicy = std::move(policy);
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  int64_t Position() const { return mPosition; }
  int ReadCalls() const { return mReadCalls; }
  int WriteCalls() const { return mWriteCalls; }

  // kInvalidArgument for a negative count or a missing buffer; otherwise as the settings and
  // the policy decide.
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
  Answer Decide(const Call& call, Answer usual) const
  {
    return mPolicy ? mPolicy(call, usual) : usual;
  }

  std::vector<uint8_t> mBytes;
  int64_t mPosition = 0;
  bool mFailShortReads = false;
  bool mRefuseWrites = false;
  bool mEndless = false;
  int64_t mWriteLimit = -1;
  Steinberg::int32 mPerCall = -1;
  Policy mPolicy;
  int mReadCalls = 0;
  int mWriteCalls = 0;
};
} // namespace testhost
