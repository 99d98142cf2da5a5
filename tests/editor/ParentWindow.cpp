/*
 * Opens an X connection, creates and maps one window, and blocks until the server reports it
 * mapped, so that a test can embed into it at once. Without a display both handles stay empty, and
 * the destructor and the screen check return early.
 */
#include "tests/editor/ParentWindow.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/editor/WindowPixels.h"

namespace testhost
{
ParentWindow::ParentWindow(int width, int height, int x, int y)
  : mX(x), mY(y), mWidth(width), mHeight(height)
{
  mDisplay = OpenDisplay();
  if (!mDisplay)
    return;
  mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), x, y,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                0);
  // Selected before the map request: otherwise MapNotify could go unreported and the loop below
  // would wait forever.
  XSelectInput(mDisplay, mWindow, StructureNotifyMask);
  XMapWindow(mDisplay, mWindow);
  XEvent event;
  do
    XWindowEvent(mDisplay, mWindow, StructureNotifyMask, &event);
  while (event.type != MapNotify);
}

ParentWindow::~ParentWindow()
{
  if (!mDisplay)
    return;
  Destroy();
  XCloseDisplay(mDisplay);
}

void ParentWindow::Destroy()
{
  if (mWindow)
    XDestroyWindow(mDisplay, mWindow);
  // Zero makes a second call, such as the destructor's, do nothing.
  mWindow = 0;
}

bool ParentWindow::OnScreen() const
{
  if (!mDisplay)
    return false;
  const int screen = DefaultScreen(mDisplay);
  return mX >= 0 && mY >= 0 && mX + mWidth <= DisplayWidth(mDisplay, screen) &&
         mY + mHeight <= DisplayHeight(mDisplay, screen);
}

std::vector<std::uint32_t> ParentWindow::Read() const
{
  return ReadWindow(mDisplay, mWindow, mWidth, mHeight);
}

Display* ParentWindow::OpenDisplay()
{
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name)
    return nullptr;
  // Runs once, trying for about 10 s (100 times 0.1 s); a failure is kept too, so later calls
  // return null without waiting.
  static Display* const keeper = [] {
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      if (Display* display = XOpenDisplay(nullptr))
        return display;
      usleep(100000);
    }
    return static_cast<Display*>(nullptr);
  }();
  return keeper ? XOpenDisplay(nullptr) : nullptr;
}
} // namespace testhost
