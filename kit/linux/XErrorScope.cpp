#include "kit/linux/XErrorScope.h"

#include <mutex>

namespace
{
// The chain of scopes in effect, innermost first, and the handler that the last outermost scope
// replaced. The handler may run on another thread (an error of another connection), so both are
// read and changed under the mutex; the handler calls no other handler while holding it.
std::mutex& ScopeMutex()
{
  static std::mutex mutex;
  return mutex;
}

XErrorScope*& Innermost()
{
  static XErrorScope* innermost = nullptr;
  return innermost;
}

// For an error of another connection that reaches the handler just as the outermost scope ends
// (another thread read the handler a moment before it was put back).
XErrorHandler& LastReplaced()
{
  static XErrorHandler replaced = nullptr;
  return replaced;
}
} // namespace

XErrorScope::XErrorScope(Display* display, bool& failed)
  : mDisplay(display)
  , mFailed(failed)
{
  std::lock_guard<std::mutex> lock(ScopeMutex());
  mReplaced = XSetErrorHandler(&Handle);
  mOuter = Innermost();
  Innermost() = this;
  if (!mOuter)
    LastReplaced() = mReplaced;
}

XErrorScope::~XErrorScope()
{
  // The server answers in order: once it has answered the last request, every error of the
  // earlier ones has been read and handled. Reading events leaves nothing outstanding, so a
  // scope that made no request costs no round trip.
  if (mDisplay && XNextRequest(mDisplay) - 1 != XLastKnownRequestProcessed(mDisplay))
    XSync(mDisplay, False);
  std::lock_guard<std::mutex> lock(ScopeMutex());
  XSetErrorHandler(mReplaced);
  Innermost() = mOuter;
}

void XErrorScope::CloseDisplay()
{
  if (!mDisplay)
    return;
  XCloseDisplay(mDisplay);
  std::lock_guard<std::mutex> lock(ScopeMutex());
  mDisplay = nullptr;
}

int XErrorScope::Handle(Display* display, XErrorEvent* error)
{
  XErrorHandler forward = nullptr;
  {
    std::lock_guard<std::mutex> lock(ScopeMutex());
    for (XErrorScope* scope = Innermost(); scope; scope = scope->mOuter)
    {
      if (scope->mDisplay == display)
      {
        scope->mFailed = true;
        return 0;
      }
      forward = scope->mReplaced;
    }
    if (!Innermost())
      forward = LastReplaced();
  }
  return forward && forward != &Handle ? forward(display, error) : 0;
}
