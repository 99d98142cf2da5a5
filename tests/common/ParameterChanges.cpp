#include "tests/common/ParameterChanges.h"

#include <algorithm>

using namespace Steinberg;

namespace testhost
{
ParameterChanges& ParameterChanges::Add(Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
  int32 index = 0;
  int32 pointIndex = 0;
  addParameterData(id, index)->addPoint(sampleOffset, value, pointIndex);
  return *this;
}

std::vector<std::pair<int32, Vst::ParamValue>> ParameterChanges::Points(Vst::ParamID id) const
{
  const Queue* queue = Find(id, nullptr);
  return queue ? queue->points : std::vector<std::pair<int32, Vst::ParamValue>>{};
}

ParameterChanges::Queue* ParameterChanges::Find(Vst::ParamID id, int32* index) const
{
  for (size_t i = 0; i < mQueues.size(); ++i)
  {
    if (mQueues[i]->getParameterId() == id)
    {
      if (index)
        *index = static_cast<int32>(i);
      return mQueues[i].get();
    }
  }
  return nullptr;
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
  return static_cast<int32>(mQueues.size());
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
  if (index < 0 || static_cast<size_t>(index) >= mQueues.size())
    return nullptr;
  return mQueues[static_cast<size_t>(index)].get();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id,
                                                                     int32& index)
{
  if (Queue* queue = Find(id, &index))
    return queue;
  mQueues.push_back(std::make_unique<Queue>(id));
  index = static_cast<int32>(mQueues.size() - 1);
  return mQueues.back().get();
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParameterChanges)
  QUERY_INTERFACE(iid, obj, Vst::IParameterChanges::iid, Vst::IParameterChanges)
  *obj = nullptr;
  return kNoInterface;
}

int32 PLUGIN_API ParameterChanges::Queue::getPointCount()
{
  return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset,
                                                     Vst::ParamValue& value)
{
  if (index < 0 || static_cast<size_t>(index) >= points.size())
    return kResultFalse;
  sampleOffset = points[static_cast<size_t>(index)].first;
  value = points[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value,
                                                     int32& index)
{
  auto at = std::lower_bound(points.begin(), points.end(), sampleOffset,
                             [](const auto& point, int32 offset) { return point.first < offset; });
  if (at != points.end() && at->first == sampleOffset)
    at->second = value;
  else
    at = points.insert(at, {sampleOffset, value});
  index = static_cast<int32>(at - points.begin());
  return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParamValueQueue)
  QUERY_INTERFACE(iid, obj, Vst::IParamValueQueue::iid, Vst::IParamValueQueue)
  *obj = nullptr;
  return kNoInterface;
}
} // namespace testhost
