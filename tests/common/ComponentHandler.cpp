#include "tests/common/ComponentHandler.h"

using namespace Steinberg;

namespace testhost
{
tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id)
{
  Record({Event::kBegin, id, 0.0, 0});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized)
{
  Record({Event::kPerform, id, valueNormalized, 0});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id)
{
  Record({Event::kEnd, id, 0.0, 0});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
  Record({Event::kRestart, 0, 0.0, flags});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IComponentHandler)
  QUERY_INTERFACE(iid, obj, Vst::IComponentHandler::iid, Vst::IComponentHandler)
  *obj = nullptr;
  return kNoInterface;
}

std::vector<ComponentHandler::Event> ComponentHandler::Events() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

void ComponentHandler::Clear()
{
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.clear();
}

void ComponentHandler::Record(const Event& event)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(event);
}
} // namespace testhost
