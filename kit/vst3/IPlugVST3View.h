#pragma once

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/common/pluginview.h"

class IGraphicsLinux;
class IPlugVST3;

// The VST 3 editor view of type "editor": shows the plug-in's editor graphics, of the graphics'
// fixed size, in an X11 child window of the host's parent ("X11EmbedWindowID" only). While
// attached, the window's events and the graphics' refresh timer run on the host's run loop
// (Steinberg::Linux::IRunLoop, queried from the IPlugFrame given to setFrame); the view starts no
// thread and no timer of its own.
//
// Threads: every call comes on the host's main thread.
// Ownership: reference counted (FObject); the host holds it. The plug-in is not referenced
// (except during a run-loop call): it tells the view when it goes away (Orphan), and the view
// tells it in turn (OnViewDestroyed).
class IPlugVST3View : public Steinberg::CPluginView
{
public:
  explicit IPlugVST3View(IPlugVST3* plug);
  ~IPlugVST3View() override;

  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  // kResultFalse, leaving nothing open, when the type is not "X11EmbedWindowID", the frame offers
  // no run loop, the view is already attached or the window cannot be opened. Otherwise opens the
  // window on parent (an X11 Window id), draws every control and registers the window's
  // connection and a timer of 1000 / FPS milliseconds with the run loop.
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  // Unregisters from the run loop and closes the window; the graphics and its values stay.
  Steinberg::tresult PLUGIN_API removed() override;
  // The size is fixed: only the view's own size is accepted.
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
  // Sets rect to the view's fixed size.
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  // [plug-in] The plug-in is going away or has a newer view: detach and forget the plug-in.
  void Orphan();

  // [run loop] The window's connection is readable / the refresh timer fired. The view and the
  // plug-in live until these return, also when the host releases both from a call that the
  // editor makes meanwhile (a context menu, an edit).
  void OnWindowEvents();
  void OnRefreshTimer();

  OBJ_METHODS(IPlugVST3View, Steinberg::CPluginView)

private:
  class EventHandler;
  class TimerHandler;

  void Detach();
  IGraphicsLinux* Graphics() const;

  IPlugVST3* mPlug;
  Steinberg::IPtr<Steinberg::Linux::IRunLoop> mRunLoop;
  Steinberg::IPtr<EventHandler> mEventHandler;
  Steinberg::IPtr<TimerHandler> mTimerHandler;
};
