#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/common/ContextMenu.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// The host's side of the edit controller. It records every call, in order: begin, perform and
// end edit, restart requests and, when it offers IComponentHandler3 (OfferContextMenu), every
// context-menu request, which it answers with its one ContextMenu. It answers kResultOk. A hook
// (OnCall) may run before each call is recorded, on the calling thread and without the
// handler's lock: a test waits or checks there. Any thread; owned by the test.
class ComponentHandler : public Steinberg::Vst::IComponentHandler,
                         public Steinberg::Vst::IComponentHandler3
{
public:
  struct Event
  {
    enum Kind
    {
      kBegin,
      kPerform,
      kEnd,
      kRestart,
      kMenu
    };
    Kind kind;
    Steinberg::Vst::ParamID id = 0;        // the edited parameter; kMenu: the one named, or 0
    Steinberg::Vst::ParamValue value = 0.0; // kPerform: the normalized value
    Steinberg::int32 flags = 0;            // kRestart: the flags
    Steinberg::IPlugView* view = nullptr;  // kMenu: the view that asked
    bool named = false;                    // kMenu: whether a parameter was named

    static Event Begin(Steinberg::Vst::ParamID id) { return {kBegin, id}; }
    static Event Perform(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value)
    {
      return {kPerform, id, value};
    }
    static Event End(Steinberg::Vst::ParamID id) { return {kEnd, id}; }

    bool operator==(const Event& other) const
    {
      return kind == other.kind && id == other.id && value == other.value &&
             flags == other.flags && view == other.view && named == other.named;
    }
    bool IsEdit() const { return kind == kBegin || kind == kPerform || kind == kEnd; }
  };

  ComponentHandler() = default;
  virtual ~ComponentHandler() = default;
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  // ---- Options, set before the plug-in gets the handler ----
  // Offers IComponentHandler3, so that the plug-in may ask for context menus.
  void OfferContextMenu(bool offer = true) { mOfferMenu = offer; }
  // Keeps no events (Events() stays empty); Calls() and the hook still see every call.
  void Record(bool record) { mRecord = record; }
  // Runs before each call is recorded.
  void OnCall(std::function<void(const Event&)> hook) { mHook = std::move(hook); }

  // ---- What the plug-in did ----
  // A copy of the events recorded so far, oldest first; only those of kind.
  std::vector<Event> Events() const;
  std::vector<Event> Events(Event::Kind kind) const;
  // The recorded events of kind for id.
  int Count(Event::Kind kind, Steinberg::Vst::ParamID id) const;
  // The recorded begin, perform and end edits.
  int NEdits() const;
  void Clear();
  // Every call so far, recorded or not.
  int Calls() const { return mCalls.load(); }
  int References() const { return mRefs.Count(); }
  ContextMenu& Menu() { return mMenu; }

  // ---- IComponentHandler ----
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                            Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

  // ---- IComponentHandler3 ----
  // The handler's ContextMenu, with a reference for the caller.
  Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu(
    Steinberg::IPlugView* plugView, const Steinberg::Vst::ParamID* paramID) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

private:
  void Called(const Event& event);

  bool mOfferMenu = false;
  bool mRecord = true;
  std::function<void(const Event&)> mHook;
  mutable std::mutex mMutex;
  std::vector<Event> mEvents;
  std::atomic<int> mCalls{0};
  ContextMenu mMenu;
  HostRefCount mRefs;
};

// How gtest prints an event: "perform(2, 0.7)".
std::ostream& operator<<(std::ostream& os, const ComponentHandler::Event& event);
} // namespace testhost
