/*
 * Plays the host's event loop for an editor view. Registering adds an entry and a reference,
 * unregistering removes both, and Tick polls the descriptors and calls the handlers on the calling
 * thread. Tick works from copies of the lists but checks the live ones before each call, so
 * changes made by a handler take effect within the turn.
 */
#include "tests/common/HostFrame.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;

namespace testhost
{
namespace
{
template <typename Entry, typename Handler>
bool Holds(const std::vector<Entry>& entries, Handler* handler)
{
  return std::any_of(entries.begin(), entries.end(),
                     [handler](const Entry& e) { return e.handler == handler; });
}

// Drops handler's entry and the reference it held; kResultFalse when there is none.
template <typename Entry, typename Handler>
tresult Drop(std::vector<Entry>& entries, Handler* handler)
{
  // Only the first match goes: a handler registered twice has two entries and two references, and
  // needs two calls. A null handler matches nothing, since registration refuses null.
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->handler == handler)
    {
      // Erased before the release, because the release may destroy the handler and run code that
      // comes back to this list; the iterator is not used afterwards.
      entries.erase(it);
      handler->release();
      return kResultOk;
    }
  return kResultFalse;
}
} // namespace

void HostFrame::Tick(int waitMilliseconds)
{
  // Copies, each handler held: a handler may unregister itself or the others, and a host that
  // closes the editor from one of them must not pull the others from under the loop.
  const std::vector<EventEntry> handlers = mHandlers;
  const std::vector<TimerEntry> timers = mTimers;
  for (const EventEntry& e : handlers)
    e.handler->addRef();
  for (const TimerEntry& t : timers)
    t.handler->addRef();

  // Built in the order of handlers, so fds[i] and handlers[i] belong together.
  std::vector<pollfd> fds;
  for (const EventEntry& e : handlers)
    fds.push_back({e.fd, POLLIN, 0});
  // Without descriptors there is no wait at all. A timeout (0) or an error (-1) from poll skips
  // the handlers, and the timers still fire.
  if (!fds.empty() && poll(fds.data(), fds.size(), waitMilliseconds) > 0)
    for (size_t i = 0; i < fds.size(); ++i)
      if ((fds[i].revents & POLLIN) && Holds(mHandlers, handlers[i].handler))
        handlers[i].handler->onFDIsSet(handlers[i].fd);
  // A timer registered during this turn is not in the copy and first fires on the next one.
  for (const TimerEntry& t : timers)
    if (Holds(mTimers, t.handler))
      t.handler->onTimer();

  // Released only after both loops: for a handler that unregistered itself this may be the last
  // reference.
  for (const EventEntry& e : handlers)
    e.handler->release();
  for (const TimerEntry& t : timers)
    t.handler->release();
}

tresult PLUGIN_API HostFrame::registerEventHandler(Linux::IEventHandler* handler,
                                                   Linux::FileDescriptor fd)
{
  if (!handler || fd < 0)
    return kInvalidArgument;
  handler->addRef();
  mHandlers.push_back({handler, fd});
  return kResultOk;
}

tresult PLUGIN_API HostFrame::unregisterEventHandler(Linux::IEventHandler* handler)
{
  return Drop(mHandlers, handler);
}

tresult PLUGIN_API HostFrame::registerTimer(Linux::ITimerHandler* handler,
                                            Linux::TimerInterval interval)
{
  if (!handler)
    return kInvalidArgument;
  handler->addRef();
  // The interval is kept for TimerInterval() only; Tick does not look at it.
  mTimers.push_back({handler, interval});
  return kResultOk;
}

tresult PLUGIN_API HostFrame::unregisterTimer(Linux::ITimerHandler* handler)
{
  return Drop(mTimers, handler);
}

tresult PLUGIN_API HostFrame::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
      FUnknownPrivate::iidEqual(iid, IPlugFrame::iid))
  {
    addRef();
    *obj = static_cast<IPlugFrame*>(this);
    return kResultOk;
  }
  if (mOfferRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
  {
    addRef();
    *obj = static_cast<Linux::IRunLoop*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
} // namespace testhost
