#include "kit/linux/IGraphicsLinux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "kit/graphics/IMouseMod.h"
#include "kit/graphics/IRECT.h"
#include "kit/linux/XErrorScope.h"

namespace
{
// A second left press counts as a double click when it comes this soon after the previous one,
// by the X server's event timestamps, and this close to it.
// The server's timestamps are 32-bit milliseconds that wrap around.
constexpr std::uint32_t kDoubleClickMs = 300;
constexpr int kDoubleClickSlop = 4;

// X buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one.
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;

constexpr long kEventMask =
  ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;

// One colour channel of the visual: where its bits sit and how many there are.
struct Channel
{
  int shift = 0;
  int bits = 0;

  explicit Channel(unsigned long mask)
  {
    if (mask == 0)
      return;
    while (!(mask & 1ul))
    {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1ul)
    {
      mask >>= 1;
      ++bits;
    }
  }

  unsigned long Place(std::uint32_t value8) const
  {
    const unsigned long top = (1ul << bits) - 1ul;
    return ((value8 * top + 127u) / 255u) << shift;
  }
};

IMouseMod ModFromState(unsigned int state)
{
  IMouseMod mod;
  mod.L = (state & Button1Mask) != 0;
  mod.R = (state & Button3Mask) != 0;
  mod.S = (state & ShiftMask) != 0;
  mod.C = (state & ControlMask) != 0;
  mod.A = (state & Mod1Mask) != 0;
  mod.Cmd = (state & Mod4Mask) != 0;
  return mod;
}

bool NativeIsLittleEndian()
{
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}
} // namespace

struct IGraphicsLinux::XState
{
  Display* display = nullptr;
  Window window = 0;
  // False once the server has destroyed the window under us (with the host's parent).
  bool windowAlive = false;
  // True once a request on the connection has failed: the window is gone (with the host's
  // parent), so nothing more is drawn.
  bool failed = false;
  GC gc = nullptr;
  XImage* image = nullptr;
  std::vector<char> imageData;
  // The visual takes 0x00RRGGBB in 32-bit pixels, so the back buffer is copied as it is.
  bool directPixels = false;
  unsigned long opaqueBits = 0;
  Channel red{0};
  Channel green{0};
  Channel blue{0};

  // The position last reported to the graphics, the origin of the next drag's dX and dY.
  int lastX = 0;
  int lastY = 0;
  // The previous left press, for double-click detection.
  bool havePress = false;
  Time pressTime = 0;
  int pressX = 0;
  int pressY = 0;

  unsigned long PixelFor(std::uint32_t argb) const
  {
    return red.Place((argb >> 16) & 0xffu) | green.Place((argb >> 8) & 0xffu) |
           blue.Place(argb & 0xffu) | opaqueBits;
  }
};

IGraphicsLinux::IGraphicsLinux(IPlugBase* plug, int width, int height, int refreshFPS)
  : IGraphics(plug, width, height, refreshFPS)
  , mX(new XState)
{
}

IGraphicsLinux::~IGraphicsLinux()
{
  CloseWindow();
}

bool IGraphicsLinux::OpenWindow(void* parentWindow)
{
  if (mX->display || !parentWindow || Width() <= 0 || Height() <= 0)
    return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  XState& x = *mX;
  XErrorScope errors(display, x.failed);
  auto giveUp = [&] {
    errors.CloseDisplay();
    x = XState();
    return false;
  };

  const Window parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parentWindow));
  // Depth and visual follow the parent, so a host window of any visual accepts the child.
  // No background: every exposed area is put from the back buffer, so the server need not clear.
  XSetWindowAttributes attrs = {};
  attrs.event_mask = kEventMask;
  attrs.background_pixmap = None;
  const Window window =
    XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(Width()),
                  static_cast<unsigned>(Height()), 0, CopyFromParent, InputOutput,
                  CopyFromParent, CWEventMask | CWBackPixmap, &attrs);

  XWindowAttributes info = {};
  XSync(display, False);
  if (!window || x.failed || !XGetWindowAttributes(display, window, &info) || !info.visual ||
      info.visual->c_class != TrueColor)
    return giveUp();

  XImage* image = XCreateImage(display, info.visual, static_cast<unsigned>(info.depth), ZPixmap,
                               0, nullptr, static_cast<unsigned>(Width()),
                               static_cast<unsigned>(Height()), 32, 0);
  if (!image)
    return giveUp();
  // The pixels are written in the machine's own byte order; XPutImage swaps if the server's
  // differs.
  image->byte_order = NativeIsLittleEndian() ? LSBFirst : MSBFirst;
  XInitImage(image);

  try
  {
    x.imageData.assign(
      static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(Height()), 0);
  }
  catch (const std::bad_alloc&)
  {
    XDestroyImage(image);
    return giveUp();
  }
  image->data = x.imageData.data();
  x.display = display;
  x.window = window;
  x.windowAlive = true;
  x.image = image;
  x.gc = XCreateGC(display, window, 0, nullptr);
  x.red = Channel(info.visual->red_mask);
  x.green = Channel(info.visual->green_mask);
  x.blue = Channel(info.visual->blue_mask);
  // On a 32-bit (alpha) visual the bits outside the colour masks are alpha: keep them opaque.
  const unsigned long depthBits =
    info.depth >= static_cast<int>(8 * sizeof(unsigned long)) ? ~0ul : (1ul << info.depth) - 1ul;
  x.opaqueBits =
    depthBits & ~(info.visual->red_mask | info.visual->green_mask | info.visual->blue_mask);
  x.directPixels = image->bits_per_pixel == 32 && info.visual->red_mask == 0xff0000ul &&
                   info.visual->green_mask == 0x00ff00ul && info.visual->blue_mask == 0x0000fful;
  x.havePress = false;

  // XEmbed client information: protocol version 0, mapped.
  const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  const long embedInfo[2] = {0, 1};
  XChangeProperty(display, window, xembedInfo, xembedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(embedInfo), 2);

  XMapWindow(display, window);
  return true;
}

void IGraphicsLinux::CloseWindow()
{
  XState& x = *mX;
  if (!x.display)
    return;
  {
    XErrorScope errors(x.display, x.failed);
    if (x.gc)
      XFreeGC(x.display, x.gc);
    if (x.image)
    {
      x.image->data = nullptr; // the pixels belong to imageData
      XDestroyImage(x.image);
    }
    // Closing the connection destroys the window that it made, which raises no error even when
    // the host has destroyed the parent (and so the window) already.
    errors.CloseDisplay();
  }
  *mX = XState();
}

bool IGraphicsLinux::WindowIsOpen() const
{
  return mX->display != nullptr;
}

int IGraphicsLinux::GetFD() const
{
  return mX->display ? ConnectionNumber(mX->display) : -1;
}

std::uintptr_t IGraphicsLinux::GetWindowID() const
{
  return mX->display ? static_cast<std::uintptr_t>(mX->window) : 0;
}

void IGraphicsLinux::Repaint(const IRECT& r)
{
  if (!mX->display)
    return;
  XErrorScope errors(mX->display, mX->failed);
  PutArea(r);
}

void IGraphicsLinux::PutArea(const IRECT& r)
{
  XState& x = *mX;
  const std::uint32_t* backBuffer = GetBackBuffer();
  if (!x.display || !x.windowAlive || x.failed || !backBuffer)
    return;
  const int left = std::max(r.L, 0);
  const int top = std::max(r.T, 0);
  const int right = std::min(r.R, Width());
  const int bottom = std::min(r.B, Height());
  if (left >= right || top >= bottom)
    return;

  for (int row = top; row < bottom; ++row)
  {
    const std::uint32_t* src = backBuffer + static_cast<size_t>(row) * Width();
    if (x.directPixels)
    {
      auto* dst = reinterpret_cast<std::uint32_t*>(x.image->data + row * x.image->bytes_per_line);
      for (int col = left; col < right; ++col)
        dst[col] = (src[col] & 0x00ffffffu) | static_cast<std::uint32_t>(x.opaqueBits);
    }
    else
    {
      for (int col = left; col < right; ++col)
        XPutPixel(x.image, col, row, x.PixelFor(src[col]));
    }
  }
  XPutImage(x.display, x.window, x.gc, x.image, left, top, left, top,
            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

void IGraphicsLinux::ProcessEvents()
{
  // Each event is read inside an error scope and handled outside one: the graphics' mouse
  // handlers call the host, whose code may use Xlib itself or close this window.
  XEvent event;
  while (NextEvent(event))
    HandleEvent(event);
}

bool IGraphicsLinux::NextEvent(XEvent& event)
{
  XState& x = *mX;
  if (!x.display)
    return false;
  XErrorScope errors(x.display, x.failed);
  if (XPending(x.display) <= 0)
    return false;
  XNextEvent(x.display, &event);
  return true;
}

void IGraphicsLinux::HandleEvent(const XEvent& event)
{
  XState& x = *mX;
  if (event.xany.window != x.window)
    return;

  switch (event.type)
  {
    case Expose:
    {
      const XExposeEvent& e = event.xexpose;
      Repaint(IRECT(e.x, e.y, e.x + e.width, e.y + e.height));
      break;
    }
    case ButtonPress:
    {
      const XButtonEvent& e = event.xbutton;
      IMouseMod mod = ModFromState(e.state);
      if (e.button == Button1 || e.button == Button3)
      {
        const bool left = e.button == Button1;
        mod.L = left;
        mod.R = !left;
        // Only successive left presses make a double click; the chain goes on, so each
        // further quick press is one more double click.
        const std::uint32_t sincePress = static_cast<std::uint32_t>(e.time - x.pressTime);
        const bool isDouble = left && x.havePress && sincePress <= kDoubleClickMs &&
                              std::abs(e.x - x.pressX) <= kDoubleClickSlop &&
                              std::abs(e.y - x.pressY) <= kDoubleClickSlop;
        x.havePress = left;
        x.pressTime = e.time;
        x.pressX = e.x;
        x.pressY = e.y;
        x.lastX = e.x;
        x.lastY = e.y;
        // A press that asks the host for a context menu gives up the button's automatic
        // grab first (the scope's end waits until the server has done it), so that the host's
        // menu can take the pointer.
        if (!isDouble && (!left || mod.Cmd))
        {
          XErrorScope errors(x.display, x.failed);
          XUngrabPointer(x.display, CurrentTime);
        }
        if (isDouble)
          OnMouseDblClick(e.x, e.y, mod);
        else
          OnMouseDown(e.x, e.y, mod);
      }
      else if (e.button == kWheelUp || e.button == kWheelDown)
      {
        OnMouseWheel(e.x, e.y, mod, e.button == kWheelUp ? 1.0f : -1.0f);
      }
      break;
    }
    case ButtonRelease:
    {
      const XButtonEvent& e = event.xbutton;
      if (e.button == Button1 || e.button == Button3)
      {
        IMouseMod mod = ModFromState(e.state);
        mod.L = e.button == Button1;
        mod.R = e.button == Button3;
        OnMouseUp(e.x, e.y, mod);
      }
      break;
    }
    case MotionNotify:
    {
      const XMotionEvent& e = event.xmotion;
      const IMouseMod mod = ModFromState(e.state);
      if ((mod.L || mod.R) && (e.x != x.lastX || e.y != x.lastY))
      {
        const int dX = e.x - x.lastX;
        const int dY = e.y - x.lastY;
        x.lastX = e.x;
        x.lastY = e.y;
        OnMouseDrag(e.x, e.y, dX, dY, mod);
      }
      break;
    }
    case DestroyNotify:
      if (event.xdestroywindow.window == x.window)
        x.windowAlive = false;
      break;
    default:
      break;
  }
}
