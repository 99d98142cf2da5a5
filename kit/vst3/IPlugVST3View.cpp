#include "kit/vst3/IPlugVST3View.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kit/linux/IGraphicsLinux.h"
#include "kit/vst3/IPlugVST3.h"

using namespace Steinberg;

// The run loop's handlers are objects of their own, each with its own reference count, so a host
// that keeps one a little longer than the view never calls into a view that is gone: the view
// cuts the link when it unregisters.
template <class Interface>
class RunLoopHandler : public Interface
{
public:
  explicit RunLoopHandler(IPlugVST3View* view) : mView(view) {}
  virtual ~RunLoopHandler() = default;

  void Disconnect() { mView = nullptr; }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Interface)
    QUERY_INTERFACE(iid, obj, Interface::iid, Interface)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefCount; }
  uint32 PLUGIN_API release() override
  {
    const uint32 count = --mRefCount;
    if (count == 0)
      delete this;
    return count;
  }

protected:
  IPlugVST3View* mView;

private:
  std::atomic<uint32> mRefCount{1};
};

class IPlugVST3View::EventHandler : public RunLoopHandler<Linux::IEventHandler>
{
public:
  using RunLoopHandler::RunLoopHandler;

  void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
  {
    if (mView)
      mView->OnWindowEvents();
  }
};

class IPlugVST3View::TimerHandler : public RunLoopHandler<Linux::ITimerHandler>
{
public:
  using RunLoopHandler::RunLoopHandler;

  void PLUGIN_API onTimer() override
  {
    if (mView)
      mView->OnRefreshTimer();
  }
};

namespace
{
ViewRect SizeOf(const IGraphics* graphics)
{
  return graphics ? ViewRect(0, 0, graphics->Width(), graphics->Height()) : ViewRect();
}
} // namespace

IPlugVST3View::IPlugVST3View(IPlugVST3* plug)
  : mPlug(plug)
{
  if (mPlug)
    rect = SizeOf(mPlug->GetGUI());
}

IPlugVST3View::~IPlugVST3View()
{
  Detach();
  if (mPlug)
    mPlug->OnViewDestroyed(this);
}

IGraphicsLinux* IPlugVST3View::Graphics() const
{
  return mPlug ? dynamic_cast<IGraphicsLinux*>(mPlug->GetGUI()) : nullptr;
}

tresult PLUGIN_API IPlugVST3View::isPlatformTypeSupported(FIDString type)
{
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                        : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::attached(void* parent, FIDString type)
{
  if (!parent || isPlatformTypeSupported(type) != kResultTrue || isAttached())
    return kResultFalse;
  IGraphicsLinux* graphics = Graphics();
  if (!graphics || graphics->WindowIsOpen() || !plugFrame)
    return kResultFalse;
  FUnknownPtr<Linux::IRunLoop> runLoop(plugFrame);
  if (!runLoop)
    return kResultFalse;
  // No exception may reach the host.
  IPtr<EventHandler> eventHandler = owned(new (std::nothrow) EventHandler(this));
  IPtr<TimerHandler> timerHandler = owned(new (std::nothrow) TimerHandler(this));
  if (!eventHandler || !timerHandler || !graphics->OpenWindow(parent))
    return kResultFalse;

  mRunLoop = runLoop;
  mEventHandler = eventHandler;
  mTimerHandler = timerHandler;
  CPluginView::attached(parent, type);

  graphics->SetAllControlsDirty();
  graphics->OnTimer();

  const int fps = graphics->FPS() > 0 ? graphics->FPS() : 25;
  if (mRunLoop->registerEventHandler(mEventHandler, graphics->GetFD()) != kResultOk ||
      mRunLoop->registerTimer(mTimerHandler, static_cast<Linux::TimerInterval>(1000 / fps)) !=
        kResultOk)
  {
    Detach();
    return kResultFalse;
  }
  return kResultOk;
}

tresult PLUGIN_API IPlugVST3View::removed()
{
  if (!isAttached())
    return kResultFalse;
  Detach();
  return kResultOk;
}

void IPlugVST3View::Detach()
{
  if (!isAttached())
    return;
  if (mRunLoop)
  {
    mRunLoop->unregisterTimer(mTimerHandler);
    mRunLoop->unregisterEventHandler(mEventHandler);
  }
  if (mTimerHandler)
    mTimerHandler->Disconnect();
  if (mEventHandler)
    mEventHandler->Disconnect();
  mTimerHandler = nullptr;
  mEventHandler = nullptr;
  mRunLoop = nullptr;
  if (IGraphicsLinux* graphics = Graphics())
    graphics->CloseWindow();
  CPluginView::removed();
}

void IPlugVST3View::Orphan()
{
  Detach();
  mPlug = nullptr;
}

// The mouse handlers call the host (begin, perform and end edit, the context menu), and the
// host may remove and release this view and terminate and release the plug-in from there. Both
// hold on for the whole dispatch, so what runs after the host's call (the control, the
// graphics' event loop) still finds them; the last release then destroys them here.
void IPlugVST3View::OnWindowEvents()
{
  const IPtr<IPlugVST3View> keepView(this);
  const IPtr<IPlugVST3> keepPlug(mPlug);
  if (IGraphicsLinux* graphics = Graphics())
    graphics->ProcessEvents();
}

void IPlugVST3View::OnRefreshTimer()
{
  const IPtr<IPlugVST3View> keepView(this);
  const IPtr<IPlugVST3> keepPlug(mPlug);
  IGraphicsLinux* graphics = Graphics();
  if (!graphics)
    return;
  // Events that Xlib read into its queue while answering a request leave the connection's file
  // descriptor quiet; picking them up here keeps them from waiting for the next readable byte.
  graphics->ProcessEvents();
  if (isAttached())
    graphics->OnTimer();
}

tresult PLUGIN_API IPlugVST3View::onSize(ViewRect* newSize)
{
  if (!newSize)
    return kInvalidArgument;
  return newSize->getWidth() == rect.getWidth() && newSize->getHeight() == rect.getHeight()
           ? kResultTrue
           : kResultFalse;
}

tresult PLUGIN_API IPlugVST3View::checkSizeConstraint(ViewRect* newRect)
{
  if (!newRect)
    return kInvalidArgument;
  newRect->right = newRect->left + rect.getWidth();
  newRect->bottom = newRect->top + rect.getHeight();
  return kResultTrue;
}
