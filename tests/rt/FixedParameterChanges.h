#pragma once

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tests/common/HostObject.h"

// A host's parameter-change list of fixed capacity: filling, clearing and reading it never
// allocates, so a test may build it on the audio thread. Every queue is its own entry, also when
// two share an identifier (as a careless host may send). Lives on the test's stack or in a
// fixture; reference counts do nothing.
class FixedParameterChanges : public HostObject<Steinberg::Vst::IParameterChanges>
{
public:
  static constexpr int kMaxQueues = 48;
  static constexpr int kMaxPoints = 8;

  // Empties the list.
  void Clear() { mCount = 0; }
  // A new queue for id with the given values at offsets 0, 1, 2, ...; false (nothing added) when
  // the list is full. Values beyond kMaxPoints are dropped.
  bool AddQueue(Steinberg::Vst::ParamID id, const double* values, int nValues)
  {
    Steinberg::int32 index = 0;
    Steinberg::Vst::IParamValueQueue* queue = addParameterData(id, index);
    if (!queue)
      return false;
    for (int i = 0; i < nValues; ++i)
      queue->addPoint(i, values[i], index);
    return true;
  }
  bool Add(Steinberg::Vst::ParamID id, double value) { return AddQueue(id, &value, 1); }

  Steinberg::int32 PLUGIN_API getParameterCount() override { return mCount; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
  {
    return (index >= 0 && index < mCount) ? &mQueues[index] : nullptr;
  }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override
  {
    if (mCount >= kMaxQueues)
      return nullptr;
    index = mCount;
    mQueues[mCount].Reset(id);
    return &mQueues[mCount++];
  }

private:
  class Queue : public HostObject<Steinberg::Vst::IParamValueQueue>
  {
  public:
    void Reset(Steinberg::Vst::ParamID id)
    {
      mId = id;
      mNPoints = 0;
    }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return mNPoints; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override
    {
      if (index < 0 || index >= mNPoints)
        return Steinberg::kInvalidArgument;
      sampleOffset = mOffsets[index];
      value = mValues[index];
      return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override
    {
      if (mNPoints >= kMaxPoints)
        return Steinberg::kResultFalse;
      index = mNPoints;
      mOffsets[mNPoints] = sampleOffset;
      mValues[mNPoints++] = value;
      return Steinberg::kResultOk;
    }

  private:
    Steinberg::Vst::ParamID mId = 0;
    Steinberg::int32 mNPoints = 0;
    Steinberg::int32 mOffsets[kMaxPoints] = {};
    Steinberg::Vst::ParamValue mValues[kMaxPoints] = {};
  };

  Queue mQueues[kMaxQueues];
  Steinberg::int32 mCount = 0;
};
