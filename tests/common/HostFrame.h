#pragma once

#include <cstddef>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "tests/common/HostRefCount.h"

namespace testhost
{
// A host's frame for an editor view, with the Linux run loop that the view asks it for (unless
// OfferRunLoop(false)). It keeps the handlers the view registers and calls them when the test
// says so (Tick), on the test's thread, as a host's event loop would; timers therefore count
// turns, not time. Owned by the test; it counts references and never deletes itself.
class HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
  HostFrame() = default;
  virtual ~HostFrame() = default;
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  // Whether queryInterface answers IRunLoop; set before the view gets the frame.
  void OfferRunLoop(bool offer) { mOfferRunLoop = offer; }

  // One turn of the host's loop: waits up to waitMilliseconds for a registered descriptor to
  // become readable, calls the handlers of the readable ones, then fires every registered timer
  // once. A handler that an earlier call of the turn unregistered is not called; each one is
  // held (addRef) for the turn.
  void Tick(int waitMilliseconds = 0);

  size_t NHandlers() const { return mHandlers.size(); }
  size_t NTimers() const { return mTimers.size(); }
  // The interval that timer i was registered with.
  Steinberg::Linux::TimerInterval TimerInterval(size_t i) const { return mTimers[i].interval; }
  int References() const { return mRefs.Count(); }

  // ---- IPlugFrame ----
  // The editor has a fixed size: kResultFalse.
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override
  {
    return Steinberg::kResultFalse;
  }

  // ---- IRunLoop ----
  // kInvalidArgument for a null handler or a negative descriptor.
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  // kResultFalse when handler is not registered.
  Steinberg::tresult PLUGIN_API
  unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval interval) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return mRefs.Add(); }
  Steinberg::uint32 PLUGIN_API release() override { return mRefs.Remove(); }

private:
  struct EventEntry
  {
    Steinberg::Linux::IEventHandler* handler;
    Steinberg::Linux::FileDescriptor fd;
  };
  struct TimerEntry
  {
    Steinberg::Linux::ITimerHandler* handler;
    Steinberg::Linux::TimerInterval interval;
  };

  bool mOfferRunLoop = true;
  std::vector<EventEntry> mHandlers;
  std::vector<TimerEntry> mTimers;
  HostRefCount mRefs;
};
} // namespace testhost
