#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// A parent window on the display named by DISPLAY, as a host gives its editor: width x height
// pixels at (0, 0), mapped, on a connection of the test's own. Open() is false when there is no
// display. For the test programs that open the editor in a window (the only tests that include
// Xlib). [test thread]
class ParentWindow
{
public:
  ParentWindow(int width, int height) : mWidth(width), mHeight(height)
  {
    mDisplay = OpenDisplay();
    if (!mDisplay)
      return;
    mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                  0, 0);
    XMapWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
  }
  ~ParentWindow()
  {
    if (!mDisplay)
      return;
    XDestroyWindow(mDisplay, mWindow);
    XCloseDisplay(mDisplay);
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  bool Open() const { return mDisplay != nullptr; }
  // The X11 Window id as IPlugView::attached takes it.
  void* Handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow)); }

  // True when the display's visual has 8 bits per colour channel at 0x00RRGGBB (Xvfb at depth 24),
  // so that Read gives the editor's pixels unchanged.
  bool EightBitChannels() const
  {
    const Visual* visual = DefaultVisual(mDisplay, DefaultScreen(mDisplay));
    return visual->red_mask == 0xff0000u && visual->green_mask == 0xff00u &&
           visual->blue_mask == 0xffu;
  }

  // 0x00RRGGBB of every pixel, row by row, with what the editor's child window shows; empty when
  // the window cannot be read. Needs EightBitChannels().
  std::vector<std::uint32_t> Read() const
  {
    XSync(mDisplay, False);
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(mDisplay, mWindow, 0, 0, static_cast<unsigned>(mWidth),
                              static_cast<unsigned>(mHeight), AllPlanes, ZPixmap);
    if (!image)
      return pixels;
    pixels.reserve(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight));
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x)
        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
    XDestroyImage(image);
    return pixels;
  }

private:
  // A server started without -noreset resets when its last client leaves and refuses
  // connections meanwhile, so a program that follows another one may have to try again.
  static Display* OpenDisplay()
  {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
      return nullptr;
    for (int attempt = 0; attempt < 30; ++attempt)
    {
      if (Display* display = XOpenDisplay(nullptr))
        return display;
      usleep(100000);
    }
    return nullptr;
  }

  int mWidth;
  int mHeight;
  Display* mDisplay = nullptr;
  Window mWindow = 0;
};
