#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace testhost
{
// A parent window on the display named by DISPLAY, as a host gives its editor: width x height
// pixels at (x, y) of the root window, mapped (the constructor waits until it is), on a
// connection of the test's own. Open() is false when there is no display. For the test programs
// that open the editor in a window (the only tests that include Xlib). [test thread]
class ParentWindow
{
public:
  // What a window test adds when it has no display or a screen too small for its windows.
  static constexpr const char* kHowToRun =
    "ctest runs the window tests on a private Xvfb of a large enough screen; run the program "
    "through tests/common/with_xvfb.sh";

  ParentWindow(int width, int height, int x = 0, int y = 0);
  // Destroys the window (unless Destroy did) and closes the connection.
  ~ParentWindow();
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  bool Open() const { return mDisplay != nullptr; }
  Display* XDisplay() const { return mDisplay; }
  // 0 once destroyed.
  Window XWindow() const { return mWindow; }
  // The X11 Window id as IPlugView::attached takes it.
  void* Handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow)); }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  // Whether all of the window lies on the screen, as reading it back needs.
  bool OnScreen() const;

  // Asks the server to destroy the window now, as a host may before it removes the editor;
  // neither flushes nor waits.
  void Destroy();

  // 0x00RRGGBB of every pixel, row by row, with what the editor's child window shows, 8 bits per
  // channel whatever the visual; empty when the window cannot be read.
  std::vector<std::uint32_t> Read() const;

  // A connection to the display named by DISPLAY (null when there is none), the caller's to
  // close. A server started without -noreset resets when its last client leaves and refuses
  // connections meanwhile, so a program that follows another one may have to try again; the
  // first connection stays open for the whole program, so that the server does not reset
  // between its tests.
  static Display* OpenDisplay();

private:
  int mX;
  int mY;
  int mWidth;
  int mHeight;
  Display* mDisplay = nullptr;
  Window mWindow = 0;
};
} // namespace testhost
