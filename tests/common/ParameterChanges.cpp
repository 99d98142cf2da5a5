/*
 * Holds parameter changes as one queue of points per added entry, for a test to fill and a plug-in
 * to read. The test's calls, Add and AddQueue, abort when a capacity is exceeded, whereas the
 * interface calls report it with null or kResultFalse. Both ways store points through
 * Queue::addPoint, which keeps them sorted by offset.
 */
#include "tests/common/ParameterChanges.h"

#include <cstdio>
#include <cstdlib>

using namespace Steinberg;

namespace testhost
{
namespace
{
// A test that fills more than the capacity holds is wrong, not the plug-in: it stops loudly
// rather than send the plug-in fewer changes than the test meant.
[[noreturn]] void Overflow(const char* what, int capacity)
{
  std::fprintf(stderr, "testhost::ParameterChanges: more than %d %s; raise the capacity\n",
               capacity, what);
  std::abort();
}
} // namespace

ParameterChanges& ParameterChanges::Add(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
  // Add extends the first queue with this id and appends one only if there is none; AddQueue
  // appends without looking, so an id can occur twice.
  Queue* queue = Find(id, nullptr);
  int32 index = 0;
  if ((queue ? *queue : Append(id)).addPoint(sampleOffset, value, index) != kResultOk)
    Overflow("points in a queue", kMaxPoints);
  return *this;
}

ParameterChanges& ParameterChanges::AddQueue(Vst::ParamID id,
                                             std::initializer_list<Vst::ParamValue> values)
{
  return AddQueue(id, values.begin(), static_cast<int>(values.size()));
}

ParameterChanges& ParameterChanges::AddQueue(Vst::ParamID id, const Vst::ParamValue* values,
                                             int count)
{
  Queue& queue = Append(id);
  int32 index = 0;
  // The position in the list is the sample offset: {0.1, 0.5, 0.9} gives points at 0, 1 and 2. A
  // count of 0 leaves an empty queue.
  for (int i = 0; i < count; ++i)
    if (queue.addPoint(i, values[i], index) != kResultOk)
      Overflow("points in a queue", kMaxPoints);
  return *this;
}

ParameterChanges::PointList ParameterChanges::Points(Vst::ParamID id) const
{
  for (int i = 0; i < mCount; ++i)
    if (mQueues[i].Id() == id)
      return mQueues[i].Points();
  return {nullptr, 0};
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
  return index >= 0 && index < mCount ? &mQueues[index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id,
                                                                     int32& index)
{
  if (Queue* queue = Find(id, &index))
    return queue;
  // Checked here because Append would abort the test, while a caller of the interface gets null
  // and an untouched index.
  if (mCount >= kMaxQueues)
    return nullptr;
  // Taken before Append raises mCount, so it is the new queue's position.
  index = mCount;
  return &Append(id);
}

ParameterChanges::Queue* ParameterChanges::Find(Vst::ParamID id, int32* index)
{
  for (int i = 0; i < mCount; ++i)
    if (mQueues[i].Id() == id)
    {
      if (index)
        *index = i;
      return &mQueues[i];
    }
  return nullptr;
}

ParameterChanges::Queue& ParameterChanges::Append(Vst::ParamID id)
{
  if (mCount >= kMaxQueues)
    Overflow("queues", kMaxQueues);
  Queue& queue = mQueues[mCount++];
  queue.Reset(id);
  return queue;
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset,
                                                     Vst::ParamValue& value)
{
  // On a bad index both outputs keep their old values.
  if (index < 0 || index >= mCount)
    return kInvalidArgument;
  sampleOffset = mPoints[index].offset;
  value = mPoints[index].value;
  return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value,
                                                     int32& index)
{
  // Walks back from the end to the insertion place. With points at 0, 8 and 16, offset 4 stops at
  // 1, moves 8 and 16 up one place and reports index 1.
  int at = mCount;
  while (at > 0 && mPoints[at - 1].offset > sampleOffset)
    --at;
  // An offset already present has its value replaced, so offsets stay unique; this comes before
  // the capacity check and therefore works in a full queue too.
  if (at > 0 && mPoints[at - 1].offset == sampleOffset)
  {
    mPoints[at - 1].value = value;
    index = at - 1;
    return kResultOk;
  }
  if (mCount >= kMaxPoints)
    return kResultFalse;
  // Runs from the top down so that each point is copied before its place is overwritten.
  for (int i = mCount; i > at; --i)
    mPoints[i] = mPoints[i - 1];
  mPoints[at] = {sampleOffset, value};
  ++mCount;
  index = at;
  return kResultOk;
}
} // namespace testhost
