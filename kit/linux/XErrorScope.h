#pragma once

#include <X11/Xlib.h>

// The editor's X error handler, current only for the life of one scope around the editor's own
// requests on its own connection. Xlib's default handler ends the process; the editor's remembers
// errors on its connection (a window that the host destroyed under us, a parent that is already
// gone) and passes every other error on to the handler that it replaced.
//
// Xlib keeps one handler for the whole process, and hosts, toolkits and other plug-ins save the
// current one and put it back later, so none of the editor's may be current outside its own
// calls: a saved or left-over handler of ours would call into a module that the host has
// unloaded. A scope therefore never spans a call into the graphics' handlers or the host.
//
// Threads: the editor thread. Errors of other connections may come on any thread meanwhile; they
// go to the replaced handler. Scopes nest (the inner one changes nothing).
class XErrorScope
{
public:
  // Makes the editor's handler current; errors on display from now on set failed (true).
  XErrorScope(Display* display, bool& failed);
  // Waits until the server has answered every request made on the connection (so that their
  // errors have come in; no round trip when none is outstanding), then puts the replaced
  // handler back.
  ~XErrorScope();

  XErrorScope(const XErrorScope&) = delete;
  XErrorScope& operator=(const XErrorScope&) = delete;

  // XCloseDisplay inside the scope, so that the errors it reads still come here.
  void CloseDisplay();

private:
  static int Handle(Display* display, XErrorEvent* error);

  Display* mDisplay;
  bool& mFailed;
  XErrorHandler mReplaced = nullptr;
  // The scope that was innermost when this one began; null for the outermost.
  XErrorScope* mOuter = nullptr;
};
