#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tests/common/TestStream.h"

// Host byte streams for the state calls, with the misbehaviours that real hosts' streams show:
// policies, chosen by the fuzz input, on the test host's TestStream.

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

struct ReadMisbehaviour
{
  ReadBehaviour behaviour = ReadBehaviour::kWhole;
  // kChunked: the most bytes per read (at least 1).
  int32_t chunk = 1;
  // kFailAt: bytes delivered before reads fail; partialOnFail: the failing read still delivers
  // (and reports) the bytes up to the limit.
  size_t limit = 0;
  bool partialOnFail = false;
  // kMisreports: the count written back, whatever was delivered.
  Steinberg::int32 reported = 0;
};

// Makes the reads of stream behave as m says.
inline void Misbehave(testhost::TestStream& stream, const ReadMisbehaviour& m)
{
  using Call = testhost::TestStream::Call;
  using Answer = testhost::TestStream::Answer;
  switch (m.behaviour)
  {
  case ReadBehaviour::kWholeEndFalse:
    stream.OnCall([](const Call& call, Answer answer) {
      if (answer.bytes == 0 && call.asked > 0)
        answer.result = Steinberg::kResultFalse;
      return answer;
    });
    break;
  case ReadBehaviour::kChunked:
    stream.MovePerCall(std::max<int32_t>(m.chunk, 1));
    break;
  case ReadBehaviour::kFailAt:
    stream.OnCall([m](const Call& call, Answer answer) {
      const auto limit = static_cast<int64_t>(m.limit);
      if (call.position + call.asked <= limit)
        return answer;
      const int64_t prefix = m.partialOnFail ? std::max<int64_t>(limit - call.position, 0) : 0;
      return Answer{static_cast<Steinberg::int32>(prefix), Steinberg::kResultFalse, {}};
    });
    break;
  case ReadBehaviour::kMisreports:
    stream.OnCall([m](const Call&, Answer answer) {
      answer.reported = m.reported;
      return answer;
    });
    break;
  case ReadBehaviour::kEndless:
    stream.Endless();
    break;
  default:
    break;
  }
}

// Makes stream a write stream that takes at most acceptLimit bytes in all: a write that crosses
// the limit fails and takes nothing, or (shortWrites) takes the part up to the limit, reports
// that part and answers kResultOk, as some hosts' streams do.
inline void LimitWrites(testhost::TestStream& stream, size_t acceptLimit, bool shortWrites)
{
  using Call = testhost::TestStream::Call;
  using Answer = testhost::TestStream::Answer;
  const auto limit = static_cast<int64_t>(acceptLimit);
  if (shortWrites)
  {
    stream.LimitSize(limit);
    return;
  }
  stream.OnCall([limit](const Call& call, Answer answer) {
    if (call.position + call.asked > limit)
      return Answer{0, Steinberg::kResultFalse, {}};
    return answer;
  });
}
