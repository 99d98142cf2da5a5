#pragma once

#include <vector>

#include "pluginterfaces/gui/iplugview.h"

// A host's frame for an editor view with the Linux run loop the view asks it for. It keeps the
// handlers the view registers and calls them when the test says so (Tick), on the test's main
// thread, as a host's event loop would. Lives on the test's stack; reference counts do nothing.
class HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
  // One turn of the host's loop: every registered file descriptor is reported readable (the view
  // reads only what is there) and every timer fires once.
  void Tick()
  {
    // Held copies, since a handler may unregister itself or the others.
    const std::vector<EventEntry> events = mEvents;
    const std::vector<Steinberg::Linux::ITimerHandler*> timers = mTimers;
    for (const EventEntry& e : events)
      e.handler->addRef();
    for (Steinberg::Linux::ITimerHandler* t : timers)
      t->addRef();
    for (const EventEntry& e : events)
      e.handler->onFDIsSet(e.fd);
    for (Steinberg::Linux::ITimerHandler* t : timers)
      t->onTimer();
    for (const EventEntry& e : events)
      e.handler->release();
    for (Steinberg::Linux::ITimerHandler* t : timers)
      t->release();
  }
  int NTimers() const { return static_cast<int>(mTimers.size()); }

  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override
  {
    return Steinberg::kResultFalse;
  }

  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override
  {
    if (!handler)
      return Steinberg::kInvalidArgument;
    handler->addRef();
    mEvents.push_back({handler, fd});
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API
  unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
  {
    for (auto it = mEvents.begin(); it != mEvents.end(); ++it)
      if (it->handler == handler)
      {
        handler->release();
        mEvents.erase(it);
        return Steinberg::kResultOk;
      }
    return Steinberg::kInvalidArgument;
  }
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval) override
  {
    if (!handler)
      return Steinberg::kInvalidArgument;
    handler->addRef();
    mTimers.push_back(handler);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override
  {
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
      if (*it == handler)
      {
        handler->release();
        mTimers.erase(it);
        return Steinberg::kResultOk;
      }
    return Steinberg::kInvalidArgument;
  }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
  {
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IPlugFrame::iid))
    {
      *obj = static_cast<Steinberg::IPlugFrame*>(this);
      return Steinberg::kResultOk;
    }
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid))
    {
      *obj = static_cast<Steinberg::Linux::IRunLoop*>(this);
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
  struct EventEntry
  {
    Steinberg::Linux::IEventHandler* handler;
    Steinberg::Linux::FileDescriptor fd;
  };
  std::vector<EventEntry> mEvents;
  std::vector<Steinberg::Linux::ITimerHandler*> mTimers;
};
