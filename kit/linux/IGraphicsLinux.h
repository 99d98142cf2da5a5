#pragma once

#include <cstdint>
#include <memory>

#include "kit/graphics/IGraphics.h"

union _XEvent; // Xlib's XEvent

// The editor graphics on Linux: an X11 child window inside the host's parent window, shown from
// the back buffer. The window has an X connection of its own; it starts no thread and no timer:
// the host's run loop calls ProcessEvents when GetFD() is readable and OnTimer at the refresh rate
// (the VST 3 view arranges both). Key events are not selected, so they stay with the host.
// X errors on the connection are caught only inside the editor's own Xlib calls (XErrorScope):
// each call ends with the error handler that was current before it, and no handler of the
// editor's is current while the graphics' mouse handlers, and through them the host, run.
//
// Threads: everything here runs on the host's main thread (the editor thread).
class IGraphicsLinux : public IGraphics
{
public:
  // refreshFPS 0 or less means 25 per second.
  IGraphicsLinux(IPlugBase* plug, int width, int height, int refreshFPS);
  // Closes a window still open.
  ~IGraphicsLinux() override;

  // parentWindow is the X11 Window id of the host's parent, cast to a pointer. Opens a connection
  // to the default display ($DISPLAY), creates and maps a Width() x Height() child at (0, 0).
  // False (and nothing left open) when a window is already open, the display cannot be opened or
  // its visual is not TrueColor.
  bool OpenWindow(void* parentWindow) override;
  // Destroys the window, its image and the connection. Harmless when none is open.
  void CloseWindow() override;
  bool WindowIsOpen() const override;
  // Puts the area r of the back buffer (clipped to the window) on the screen.
  void Repaint(const IRECT& r) override;

  // The connection's file descriptor, -1 while no window is open.
  int GetFD() const;
  // Handles every event queued or readable on the connection: exposures, buttons, motion, the
  // window's destruction. Does nothing while no window is open.
  void ProcessEvents();
  // X11 Window id of the child window, 0 while none is open.
  std::uintptr_t GetWindowID() const;

private:
  struct XState;

  // Converts area r of the back buffer into the window's image and puts it, without flushing.
  void PutArea(const IRECT& r);
  // The next event queued or readable on the connection; false when there is none.
  bool NextEvent(_XEvent& event);
  // One event of the connection; may call the graphics' mouse handlers (and so the host).
  void HandleEvent(const _XEvent& event);

  std::unique_ptr<XState> mX;
};
