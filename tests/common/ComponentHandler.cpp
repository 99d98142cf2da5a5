/*
 * Turns each callback from the plug-in into an Event and passes it to Called, which counts it,
 * runs the hook and then stores it. The query methods filter the stored list under the same mutex
 * that guards the writing.
 */
#include "tests/common/ComponentHandler.h"

#include <algorithm>
#include <iterator>

using namespace Steinberg;

namespace testhost
{
tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id)
{
  Called(Event::Begin(id));
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized)
{
  Called(Event::Perform(id, valueNormalized));
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id)
{
  Called(Event::End(id));
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
  Event event{Event::kRestart};
  event.flags = flags;
  Called(event);
  return kResultOk;
}

Vst::IContextMenu* PLUGIN_API ComponentHandler::createContextMenu(IPlugView* plugView,
                                                                  const Vst::ParamID* paramID)
{
  Event event{Event::kMenu};
  event.view = plugView;
  // id is 0 both for a request without a parameter and for one that names parameter 0; named tells
  // the two apart.
  event.named = paramID != nullptr;
  event.id = paramID ? *paramID : 0;
  Called(event);
  // The caller receives a reference that it must release, which is what lets the menu's
  // References() reveal a leak.
  mMenu.addRef();
  return &mMenu;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  // Both bases have an FUnknown; answering it through IComponentHandler every time gives the
  // object one stable identity pointer.
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
      FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid))
  {
    addRef();
    *obj = static_cast<Vst::IComponentHandler*>(this);
    return kResultOk;
  }
  if (mOfferMenu && FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler3::iid))
  {
    addRef();
    *obj = static_cast<Vst::IComponentHandler3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

std::vector<ComponentHandler::Event> ComponentHandler::Events() const
{
  // The returned copy is made before the lock is released, so a test can iterate over it while
  // other threads keep calling.
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

std::vector<ComponentHandler::Event> ComponentHandler::Events(Event::Kind kind) const
{
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<Event> events;
  std::copy_if(mEvents.begin(), mEvents.end(), std::back_inserter(events),
               [kind](const Event& e) { return e.kind == kind; });
  return events;
}

int ComponentHandler::Count(Event::Kind kind, Vst::ParamID id) const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(std::count_if(mEvents.begin(), mEvents.end(), [&](const Event& e) {
    // Restart events keep the default id 0, so Count(kRestart, 0) counts every recorded restart.
    return e.kind == kind && e.id == id;
  }));
}

int ComponentHandler::NEdits() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(
    std::count_if(mEvents.begin(), mEvents.end(), [](const Event& e) { return e.IsEdit(); }));
}

void ComponentHandler::Clear()
{
  // Only the events go; Calls() keeps its running total.
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.clear();
}

void ComponentHandler::Called(const Event& event)
{
  // Counted before the hook runs, so inside the hook Calls() includes this call while Events()
  // does not yet hold it. The mutex is not recursive: taking it before the hook would deadlock a
  // hook that calls Events().
  ++mCalls;
  if (mHook)
    mHook(event);
  if (!mRecord)
    return;
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(event);
}

std::ostream& operator<<(std::ostream& os, const ComponentHandler::Event& event)
{
  // Indexed by kind, so the order must follow the enum: kRestart is 3 and gives "restart".
  static const char* const kNames[] = {"begin", "perform", "end", "restart", "menu"};
  os << kNames[event.kind] << "(";
  switch (event.kind)
  {
  case ComponentHandler::Event::kPerform:
    return os << event.id << ", " << event.value << ")";
  case ComponentHandler::Event::kRestart:
    return os << event.flags << ")";
  case ComponentHandler::Event::kMenu:
    return os << event.view << ", " << (event.named ? std::to_string(event.id) : "none") << ")";
  default:
    return os << event.id << ")";
  }
}
} // namespace testhost
