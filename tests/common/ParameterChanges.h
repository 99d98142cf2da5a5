#pragma once

#include <initializer_list>

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tests/common/HostObject.h"

namespace testhost
{
// The parameter changes of one process call, in the host's list order: the input changes (filled
// by the test) or the output changes (filled by the plug-in through addParameterData and
// addPoint). Its capacity is fixed: filling, clearing and reading it never allocate, so the
// audio thread of a real-time test may fill it. Owned by the test; not thread-safe.
class ParameterChanges : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
  static constexpr int kMaxQueues = 48;
  static constexpr int kMaxPoints = 16;

  struct Point
  {
    Steinberg::int32 offset;
    Steinberg::Vst::ParamValue value;
  };
  // The points of one queue, in offset order; valid until the changes are next filled or cleared.
  struct PointList
  {
    const Point* points;
    int count;

    const Point* begin() const { return points; }
    const Point* end() const { return points + count; }
    int size() const { return count; }
    const Point& operator[](int i) const { return points[i]; }
  };

  // A point in id's queue (the first one with id; a new queue at the end of the list when there
  // is none), kept in offset order; a point at an offset that the queue holds replaces it.
  // Returns *this, so a test can write changes.Add(a, 0.5).Add(b, 1.0).
  ParameterChanges& Add(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                        Steinberg::int32 sampleOffset = 0);
  // A new queue for id at the end of the list, also when id has one already (as a careless host
  // may send), holding the values at offsets 0, 1, 2, ... (none: an empty queue).
  ParameterChanges& AddQueue(Steinberg::Vst::ParamID id,
                             std::initializer_list<Steinberg::Vst::ParamValue> values);
  ParameterChanges& AddQueue(Steinberg::Vst::ParamID id, const Steinberg::Vst::ParamValue* values,
                             int count);
  // Empties the list.
  void Clear() { mCount = 0; }

  // The points of id's first queue; none when id has no queue.
  PointList Points(Steinberg::Vst::ParamID id) const;

  // ---- IParameterChanges ----
  Steinberg::int32 PLUGIN_API getParameterCount() override { return mCount; }
  // Null when index names no queue.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  // id's first queue (a new one at the end of the list when it has none), its list index in
  // index; null when the list is full.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

private:
  // One parameter's points, in offset order.
  class Queue : public HostObject<Steinberg::Vst::IParamValueQueue>
  {
  public:
    void Reset(Steinberg::Vst::ParamID id)
    {
      mId = id;
      mCount = 0;
    }
    Steinberg::Vst::ParamID Id() const { return mId; }
    PointList Points() const { return {mPoints, mCount}; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return mCount; }
    // kInvalidArgument when index names no point.
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Inserted in offset order, replacing a point at the same offset; kResultFalse when the
    // queue is full.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

  private:
    Steinberg::Vst::ParamID mId = 0;
    int mCount = 0;
    Point mPoints[kMaxPoints];
  };

  Queue* Find(Steinberg::Vst::ParamID id, Steinberg::int32* index);
  // A new queue at the end of the list; a test that needs more than kMaxQueues ends the program.
  Queue& Append(Steinberg::Vst::ParamID id);

  Queue mQueues[kMaxQueues];
  int mCount = 0;
};
} // namespace testhost
