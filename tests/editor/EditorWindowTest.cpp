// The editor view in a real X window: a test host with its own parent window and run loop attaches
// the plug-in's view, then checks what the window shows and what mouse input does to the
// parameters and to the host's component handler. Needs a display (Xvfb); skips without one.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IGraphics.h"
#include "kit/graphics/IRECT.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/HostFrame.h"
#include "tests/host/BundleModule.h"
#include "tests/host/PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int kEditorW = 1252;
constexpr int kEditorH = 358;
// Upper bound of run-loop rounds while waiting for the server and the plug-in; only reached when
// something is wrong.
constexpr int kMaxRounds = 2000;
// The same while comparing whole windows, each round reading one back.
constexpr int kMaxPixelRounds = 200;
// How long one round waits for the X connections to become readable.
constexpr int kWaitMilliseconds = 5;

// ---- The test host ----

using HandlerEvent = testhost::ComponentHandler::Event;

// ---- Pixels ----

// One colour channel of a TrueColor visual: where its bits sit and how many there are.
struct Channel
{
  int shift = 0;
  int bits = 0;

  explicit Channel(unsigned long mask)
  {
    while (mask && !(mask & 1ul))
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

  std::uint32_t Top() const { return (1u << bits) - 1u; }
  // The channel of pixel, widened to 8 bits.
  std::uint32_t Read8(unsigned long pixel) const
  {
    const std::uint32_t v = static_cast<std::uint32_t>(pixel >> shift) & Top();
    return (v * 255u + Top() / 2u) / Top();
  }
  // What the channel shows for the 8-bit value c: the nearest of its levels, widened again.
  std::uint32_t Shown8(std::uint32_t c) const
  {
    const std::uint32_t level = (c * Top() + 127u) / 255u;
    return (level * 255u + Top() / 2u) / Top();
  }
};

struct PixelFormat
{
  Channel red{0};
  Channel green{0};
  Channel blue{0};
};

PixelFormat FormatOf(Display* display, Window w)
{
  XWindowAttributes attrs = {};
  PixelFormat format;
  if (XGetWindowAttributes(display, w, &attrs) && attrs.visual)
  {
    format.red = Channel(attrs.visual->red_mask);
    format.green = Channel(attrs.visual->green_mask);
    format.blue = Channel(attrs.visual->blue_mask);
  }
  return format;
}

// 0x00RRGGBB of every pixel of window w, read back from the server.
std::vector<std::uint32_t> ReadWindow(Display* display, Window w)
{
  XSync(display, False);
  const PixelFormat format = FormatOf(display, w);
  XImage* image = XGetImage(display, w, 0, 0, kEditorW, kEditorH, AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (!image)
    return pixels;
  pixels.resize(static_cast<size_t>(kEditorW) * kEditorH);
  for (int y = 0; y < kEditorH; ++y)
    for (int x = 0; x < kEditorW; ++x)
    {
      const unsigned long p = XGetPixel(image, x, y);
      pixels[static_cast<size_t>(y) * kEditorW + x] =
        (format.red.Read8(p) << 16) | (format.green.Read8(p) << 8) | format.blue.Read8(p);
    }
  XDestroyImage(image);
  return pixels;
}

// 0x00RRGGBB of the back buffer as a window of the given format shows it (on a 24-bit visual,
// exactly the back buffer).
std::vector<std::uint32_t> BackBufferAsShown(const IGraphics& graphics, const PixelFormat& format)
{
  const std::uint32_t* buffer = graphics.GetBackBuffer();
  std::vector<std::uint32_t> pixels(buffer, buffer + graphics.Width() * graphics.Height());
  for (std::uint32_t& p : pixels)
    p = (format.red.Shown8((p >> 16) & 0xffu) << 16) |
        (format.green.Shown8((p >> 8) & 0xffu) << 8) | format.blue.Shown8(p & 0xffu);
  return pixels;
}

bool WritePNG(const std::string& path, const std::vector<std::uint32_t>& rgb, int w, int h)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by longjmp: nothing with a destructor is made after the setjmp.
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  volatile bool ok = false;
  if (info && !setjmp(png_jmpbuf(png)))
  {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
    {
      for (int x = 0; x < w; ++x)
      {
        const std::uint32_t p = rgb[static_cast<size_t>(y) * w + x];
        row[3 * x] = static_cast<png_byte>(p >> 16);
        row[3 * x + 1] = static_cast<png_byte>(p >> 8);
        row[3 * x + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

// Opens the display named by DISPLAY. An X server started without -noreset resets when its last
// client leaves and refuses connections meanwhile, so a program that follows another one on the
// same server may have to try again. The first connection stays open for the whole program, so
// the server does not reset between its tests.
Display* OpenDisplay()
{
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

// ---- The fixture ----

class EditorWindowTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
      GTEST_SKIP() << "no DISPLAY: the editor window tests need an X server (Xvfb)";
    mDisplay = OpenDisplay();
    ASSERT_NE(mDisplay, nullptr) << "cannot open DISPLAY=" << name;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    mHaveXTest = XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor);

    mParent = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 100, 400, kEditorW,
                                  kEditorH, 0, 0, 0);
    XSelectInput(mDisplay, mParent, StructureNotifyMask);
    XMapWindow(mDisplay, mParent);
    XEvent event;
    do
      XWindowEvent(mDisplay, mParent, StructureNotifyMask, &event);
    while (event.type != MapNotify);

    UseRepositoryImages();
    mPlug = new TROVEK(IPlugInstanceInfo{});
    ASSERT_EQ(mPlug->initialize(nullptr), kResultOk);
    mHandler.OfferContextMenu();
    mPlug->setComponentHandler(&mHandler);
  }

  void TearDown() override
  {
    ReleaseButtons();
    if (mView)
      mView->release();
    if (mPlug)
    {
      mPlug->setComponentHandler(nullptr);
      mPlug->terminate();
      mPlug->release();
    }
    if (mDisplay)
    {
      if (mParent)
        XDestroyWindow(mDisplay, mParent);
      XCloseDisplay(mDisplay);
    }
  }

  // Points the editor's image lookup at the repository's image folder.
  static void UseRepositoryImages();

  IGraphics& Graphics() { return *mPlug->GetGUI(); }

  // Creates the view of type "editor", gives it the frame and attaches it to the parent window.
  ::testing::AssertionResult OpenEditor()
  {
    if (!mView)
      mView = mPlug->createView(ViewType::kEditor);
    if (!mView)
      return ::testing::AssertionFailure() << "no editor view";
    mView->setFrame(&mFrame);
    const tresult r =
      mView->attached(reinterpret_cast<void*>(mParent), kPlatformTypeX11EmbedWindowID);
    if (r != kResultOk)
      return ::testing::AssertionFailure() << "attached answered " << r;
    if (!PumpUntil([&] { return EditorWindowIsViewable(); }))
      return ::testing::AssertionFailure() << "the editor window never became viewable";
    return ::testing::AssertionSuccess();
  }

  // The child windows of the parent.
  std::vector<Window> Children()
  {
    XSync(mDisplay, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    std::vector<Window> result;
    if (XQueryTree(mDisplay, mParent, &root, &parent, &children, &n))
    {
      result.assign(children, children + n);
      XFree(children);
    }
    return result;
  }

  Window EditorWindow()
  {
    const std::vector<Window> children = Children();
    return children.size() == 1 ? children[0] : 0;
  }

  bool EditorWindowIsViewable()
  {
    const Window w = EditorWindow();
    XWindowAttributes attrs = {};
    return w && XGetWindowAttributes(mDisplay, w, &attrs) && attrs.map_state == IsViewable;
  }

  void Pump(int rounds)
  {
    for (int i = 0; i < rounds; ++i)
      mFrame.Tick(kWaitMilliseconds);
  }

  bool PumpUntil(const std::function<bool()>& done, int maxRounds = kMaxRounds)
  {
    for (int i = 0; i < maxRounds; ++i)
    {
      if (done())
        return true;
      mFrame.Tick(kWaitMilliseconds);
    }
    return done();
  }

  std::vector<std::uint32_t> BackBuffer()
  {
    const std::uint32_t* buffer = Graphics().GetBackBuffer();
    return std::vector<std::uint32_t>(buffer, buffer + kEditorW * kEditorH);
  }

  bool WindowShowsBackBuffer()
  {
    const Window w = EditorWindow();
    return ReadWindow(mDisplay, w) == BackBufferAsShown(Graphics(), FormatOf(mDisplay, w));
  }

  // Runs the loop until the window shows the back buffer; the plug-in's requests travel on a
  // connection of their own, so they may still be on the way when this one asks.
  ::testing::AssertionResult ShowsBackBufferSoon()
  {
    if (PumpUntil([&] { return WindowShowsBackBuffer(); }, kMaxPixelRounds))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window does not show the back buffer";
  }

  // ---- Real input through XTEST (the pointer moves over the editor window) ----

  void MovePointer(int x, int y)
  {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(mDisplay, EditorWindow(), DefaultRootWindow(mDisplay), x, y, &rootX,
                          &rootY, &child);
    XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, CurrentTime);
    XSync(mDisplay, False);
  }

  void Button(unsigned button, bool down)
  {
    XTestFakeButtonEvent(mDisplay, button, down ? True : False, CurrentTime);
    XSync(mDisplay, False);
    if (down)
      mButtonsDown.push_back(button);
    else
      mButtonsDown.erase(std::remove(mButtonsDown.begin(), mButtonsDown.end(), button),
                         mButtonsDown.end());
  }

  void ReleaseButtons()
  {
    while (!mButtonsDown.empty())
      Button(mButtonsDown.back(), false);
  }

  void Click(unsigned button, int x, int y)
  {
    MovePointer(x, y);
    Button(button, true);
    Button(button, false);
  }

  // Runs the loop until the handler has seen nEdits edits in all.
  bool PumpUntilEdits(int nEdits)
  {
    return PumpUntil([&] { return mHandler.NEdits() >= nEdits; });
  }

  // Runs the loop until the handler has seen n end edits for paramIdx.
  bool PumpUntilEndEdits(int paramIdx, int n)
  {
    return PumpUntil([&] {
      return mHandler.Count(HandlerEvent::kEnd, static_cast<ParamID>(paramIdx)) >= n;
    });
  }

  // ---- Synthetic events with chosen timestamps and modifiers (XSendEvent) ----

  void SendButton(int type, unsigned button, int x, int y, unsigned state, Time time)
  {
    XEvent event = {};
    XButtonEvent& e = event.xbutton;
    e.type = type;
    e.display = mDisplay;
    e.window = EditorWindow();
    e.root = DefaultRootWindow(mDisplay);
    e.time = time;
    e.x = x;
    e.y = y;
    e.x_root = x;
    e.y_root = y;
    e.state = state;
    e.button = button;
    e.same_screen = True;
    XSendEvent(mDisplay, e.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &event);
    XSync(mDisplay, False);
  }

  void SendMotion(int x, int y, unsigned state, Time time)
  {
    XEvent event = {};
    XMotionEvent& e = event.xmotion;
    e.type = MotionNotify;
    e.display = mDisplay;
    e.window = EditorWindow();
    e.root = DefaultRootWindow(mDisplay);
    e.time = time;
    e.x = x;
    e.y = y;
    e.x_root = x;
    e.y_root = y;
    e.state = state;
    e.same_screen = True;
    XSendEvent(mDisplay, e.window, False, ButtonMotionMask, &event);
    XSync(mDisplay, False);
  }

  // A press and a release of button at (x, y), pressed at time and released 10 ms later.
  void SendClick(unsigned button, int x, int y, unsigned state, Time time)
  {
    SendButton(ButtonPress, button, x, y, state, time);
    const unsigned held = button == Button1 ? Button1Mask : button == Button3 ? Button3Mask : 0;
    SendButton(ButtonRelease, button, x, y, state | held, time + 10);
  }

  // ---- Controls ----

  IRECT ControlRect(int paramIdx);

  int CenterX(int paramIdx)
  {
    const IRECT r = ControlRect(paramIdx);
    return (r.L + r.R) / 2;
  }
  int CenterY(int paramIdx)
  {
    const IRECT r = ControlRect(paramIdx);
    return (r.T + r.B) / 2;
  }

  double Step(int paramIdx) { return mPlug->GetParam(paramIdx)->Value(); }

  // What a host does when it closes the plug-in: removes and releases the view, terminates and
  // releases the plug-in.
  void HostClosesEverything()
  {
    mView->removed();
    mView->release();
    mView = nullptr;
    mPlug->terminate();
    mPlug->release();
    mPlug = nullptr;
  }

  // Nothing of the editor is left in the parent window or on the run loop.
  ::testing::AssertionResult EditorIsGone()
  {
    if (!Children().empty())
      return ::testing::AssertionFailure() << "the editor window is still there";
    if (mFrame.NHandlers() != 0 || mFrame.NTimers() != 0)
      return ::testing::AssertionFailure() << "still registered with the run loop";
    return ::testing::AssertionSuccess();
  }

  // Moves the controls of paramIdx to normalized as the audio thread would, and shows it.
  void SetFromPlug(int paramIdx, double normalized)
  {
    mPlug->GetParam(paramIdx)->SetNormalized(normalized);
    Graphics().SetParameterFromPlug(paramIdx, normalized, true);
    Pump(2);
  }

  Display* mDisplay = nullptr;
  bool mHaveXTest = false;
  Window mParent = 0;
  TROVEK* mPlug = nullptr;
  IPlugView* mView = nullptr;
  testhost::HostFrame mFrame;
  testhost::ComponentHandler mHandler;
  std::vector<unsigned> mButtonsDown;
};

void EditorWindowTest::UseRepositoryImages()
{
  IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
}

IRECT EditorWindowTest::ControlRect(int paramIdx)
{
  for (int i = 0; i < Graphics().NControls(); ++i)
    if (Graphics().GetControl(i)->ParamIdx() == paramIdx)
      return Graphics().GetControl(i)->GetRECT();
  ADD_FAILURE() << "no control for parameter " << paramIdx;
  return IRECT();
}

// ---- The view and its window ----

TEST_F(EditorWindowTest, ViewOffersOnlyTheX11EmbedTypeAndTheEditorSize)
{
  EXPECT_EQ(mPlug->createView("other"), nullptr);
  mView = mPlug->createView(ViewType::kEditor);
  ASSERT_NE(mView, nullptr);
  EXPECT_EQ(mView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_NE(mView->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
  EXPECT_NE(mView->isPlatformTypeSupported(kPlatformTypeNSView), kResultTrue);

  ViewRect size;
  ASSERT_EQ(mView->getSize(&size), kResultTrue);
  EXPECT_EQ(size.getWidth(), kEditorW);
  EXPECT_EQ(size.getHeight(), kEditorH);
  EXPECT_NE(mView->canResize(), kResultTrue);
  ViewRect wanted(0, 0, 800, 200);
  mView->checkSizeConstraint(&wanted);
  EXPECT_EQ(wanted.getWidth(), kEditorW);
  EXPECT_EQ(wanted.getHeight(), kEditorH);
}

TEST_F(EditorWindowTest, AttachIsRefusedForAnotherTypeOrAFrameWithoutRunLoop)
{
  mView = mPlug->createView(ViewType::kEditor);
  ASSERT_NE(mView, nullptr);
  void* parent = reinterpret_cast<void*>(mParent);

  mView->setFrame(&mFrame);
  EXPECT_EQ(mView->attached(parent, kPlatformTypeHWND), kResultFalse);

  testhost::HostFrame frameWithoutRunLoop;
  frameWithoutRunLoop.OfferRunLoop(false);
  mView->setFrame(&frameWithoutRunLoop);
  EXPECT_EQ(mView->attached(parent, kPlatformTypeX11EmbedWindowID), kResultFalse);

  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);
  mView->setFrame(nullptr);
}

TEST_F(EditorWindowTest, OpenedWindowShowsTheBackBufferAndRunsOnTheHostLoop)
{
  ASSERT_TRUE(OpenEditor());
  const Window w = EditorWindow();
  ASSERT_NE(w, 0u);
  XWindowAttributes attrs = {};
  ASSERT_TRUE(XGetWindowAttributes(mDisplay, w, &attrs));
  EXPECT_EQ(attrs.x, 0);
  EXPECT_EQ(attrs.y, 0);
  EXPECT_EQ(attrs.width, kEditorW);
  EXPECT_EQ(attrs.height, kEditorH);
  // Keys stay with the host.
  EXPECT_EQ(attrs.all_event_masks & (KeyPressMask | KeyReleaseMask), 0);

  EXPECT_EQ(mFrame.NHandlers(), 1u);
  ASSERT_EQ(mFrame.NTimers(), 1u);
  EXPECT_EQ(mFrame.TimerInterval(0), 40u);

  EXPECT_TRUE(ShowsBackBufferSoon());

  // A picture of the editor for the documentation, when asked for.
  if (const char* path = std::getenv("TROVEK_EDITOR_SCREENSHOT"))
  {
    EXPECT_TRUE(WritePNG(path, ReadWindow(mDisplay, w), kEditorW, kEditorH)) << path;
  }
}

TEST_F(EditorWindowTest, ValuesFromThePlugInShowAtTheNextTick)
{
  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  const std::vector<std::uint32_t> before = ReadWindow(mDisplay, EditorWindow());

  const std::vector<std::uint32_t> bufferBefore = BackBuffer();
  Graphics().SetParameterFromPlug(kLowGainLeft, 1.0, true);
  Graphics().SetParameterFromPlug(kMidSide, 0.0, true);
  EXPECT_EQ(BackBuffer(), bufferBefore) << "drawn before the tick";
  Pump(1);
  ASSERT_TRUE(ShowsBackBufferSoon());
  const std::vector<std::uint32_t> after = ReadWindow(mDisplay, EditorWindow());

  // Only the two controls' areas changed.
  const IRECT knob = ControlRect(kLowGainLeft);
  const IRECT sw = ControlRect(kMidSide);
  bool knobChanged = false;
  bool switchChanged = false;
  for (int y = 0; y < kEditorH; ++y)
    for (int x = 0; x < kEditorW; ++x)
    {
      const size_t i = static_cast<size_t>(y) * kEditorW + x;
      if (before[i] == after[i])
        continue;
      const bool inKnob = knob.Contains(x, y);
      const bool inSwitch = sw.Contains(x, y);
      knobChanged |= inKnob;
      switchChanged |= inSwitch;
      ASSERT_TRUE(inKnob || inSwitch) << "pixel (" << x << ", " << y << ") changed";
    }
  EXPECT_TRUE(knobChanged);
  EXPECT_TRUE(switchChanged);
}

TEST_F(EditorWindowTest, ExposedAreasArePutBackFromTheBackBuffer)
{
  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  const Window w = EditorWindow();

  // Paint over part of the window behind the plug-in's back, then expose that part.
  GC gc = XCreateGC(mDisplay, w, 0, nullptr);
  XSetForeground(mDisplay, gc, 0x123456);
  XFillRectangle(mDisplay, w, gc, 50, 40, 700, 200);
  XFreeGC(mDisplay, gc);
  ASSERT_FALSE(WindowShowsBackBuffer());

  XClearArea(mDisplay, w, 50, 40, 700, 200, True);
  XSync(mDisplay, False);
  EXPECT_TRUE(ShowsBackBufferSoon());
}

// ---- Mouse input ----

TEST_F(EditorWindowTest, DragOnAKnobEditsItsParameterBetweenBeginAndEndEdit)
{
  if (!mHaveXTest)
    GTEST_SKIP() << "the X server has no XTEST extension";
  ASSERT_TRUE(OpenEditor());
  const IRECT r = ControlRect(kLowGainLeft);
  const int x = CenterX(kLowGainLeft);
  const int y = CenterY(kLowGainLeft);
  ASSERT_EQ(Step(kLowGainLeft), 10.0);

  // Up by one control height in a few moves: +0.25, from step 10 to step 15.
  MovePointer(x, y);
  Button(1, true);
  const int h = r.H();
  for (int moved = 0; moved < h;)
  {
    moved = std::min(h, moved + 7);
    MovePointer(x, y - moved);
  }
  Button(1, false);
  ASSERT_TRUE(PumpUntilEndEdits(kLowGainLeft, 1));

  EXPECT_EQ(Step(kLowGainLeft), 15.0);
  const std::vector<HandlerEvent> edits = mHandler.Events();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().kind, HandlerEvent::kBegin);
  EXPECT_EQ(edits.back().kind, HandlerEvent::kEnd);
  for (size_t i = 1; i + 1 < edits.size(); ++i)
  {
    EXPECT_EQ(edits[i].kind, HandlerEvent::kPerform);
    EXPECT_EQ(edits[i].id, static_cast<ParamID>(kLowGainLeft));
  }
  // The moves add up in floating point, so the sum may miss 0.25 in the last bits.
  EXPECT_NEAR(edits[edits.size() - 2].value, 0.75, 1e-12);
  EXPECT_TRUE(ShowsBackBufferSoon());
}

TEST_F(EditorWindowTest, ShiftMakesTheDragFiner)
{
  ASSERT_TRUE(OpenEditor());
  const IRECT r = ControlRect(kMidGainLeft);
  const int x = CenterX(kMidGainLeft);
  const int y = CenterY(kMidGainLeft);
  SendButton(ButtonPress, Button1, x, y, ShiftMask, 1000);
  SendMotion(x, y - r.H(), ShiftMask | Button1Mask, 1020);
  SendButton(ButtonRelease, Button1, x, y - r.H(), ShiftMask | Button1Mask, 1040);
  ASSERT_TRUE(PumpUntilEndEdits(kMidGainLeft, 1));
  ASSERT_EQ(mHandler.Count(HandlerEvent::kPerform, kMidGainLeft), 1);
  EXPECT_NEAR(mHandler.Events()[1].value, 0.525, 1e-12);
  EXPECT_EQ(Step(kMidGainLeft), 11.0);
}

TEST_F(EditorWindowTest, WheelStepsAKnobWithoutBeginOrEndEdit)
{
  if (!mHaveXTest)
    GTEST_SKIP() << "the X server has no XTEST extension";
  ASSERT_TRUE(OpenEditor());
  const int x = CenterX(kHighGainLeft);
  const int y = CenterY(kHighGainLeft);
  for (int i = 0; i < 3; ++i)
    Click(4, x, y);
  ASSERT_TRUE(PumpUntilEdits(3));
  EXPECT_EQ(Step(kHighGainLeft), 11.0); // 0.53
  // The horizontal wheel does nothing.
  Click(6, x, y);
  Click(7, x, y);
  Click(5, x, y);
  // Events arrive in order: once the last one has acted, the horizontal ones have been seen.
  ASSERT_TRUE(PumpUntilEdits(4));
  EXPECT_EQ(mHandler.NEdits(), 4);
  EXPECT_EQ(Step(kHighGainLeft), 10.0); // 0.52
  for (const HandlerEvent& e : mHandler.Events())
    EXPECT_EQ(e.kind, HandlerEvent::kPerform);
}

TEST_F(EditorWindowTest, ClickOnASwitchTogglesIt)
{
  if (!mHaveXTest)
    GTEST_SKIP() << "the X server has no XTEST extension";
  ASSERT_TRUE(OpenEditor());
  Click(1, CenterX(kBypassLeft), CenterY(kBypassLeft));
  ASSERT_TRUE(PumpUntilEndEdits(kBypassLeft, 1));
  EXPECT_EQ(Step(kBypassLeft), 1.0);
  EXPECT_EQ(mHandler.Count(HandlerEvent::kBegin, kBypassLeft), 1);
  EXPECT_EQ(mHandler.Count(HandlerEvent::kPerform, kBypassLeft), 1);
  EXPECT_TRUE(ShowsBackBufferSoon());
}

// A second left press soon after and near the first is a double click, which returns a knob to
// its default; the X server's timestamps decide, and they wrap around at 32 bits.
TEST_F(EditorWindowTest, DoubleClickNeedsASecondPressSoonAndNear)
{
  struct Case
  {
    Time firstPress;
    Time gap;
    int dx;
    bool isDouble;
  };
  const Case cases[] = {
    {1000, 200, 0, true},      {1000, 300, 0, true},  {1000, 301, 0, false},
    {1000, 100, 4, true},      {1000, 100, 5, false}, {0xffffffc0ul, 0x180, 0, false},
    {0xffffffc0ul, 0x80, 0, true},
  };
  ASSERT_TRUE(OpenEditor());
  const int x = CenterX(kLowFreqLeft);
  const int y = CenterY(kLowFreqLeft);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " ms, dx " << c.dx);
    SetFromPlug(kLowFreqLeft, 1.0);
    ASSERT_EQ(Step(kLowFreqLeft), 5.0);
    // Break any chain with the previous case.
    SendClick(Button3, 5, 5, 0, c.firstPress - 5000);
    SendClick(Button1, x, y, 0, c.firstPress);
    // The server's timestamps are 32 bits wide.
    const Time second = static_cast<std::uint32_t>(c.firstPress + c.gap);
    SendClick(Button1, x + c.dx, y, 0, second);
    ASSERT_TRUE(PumpUntilEndEdits(kLowFreqLeft, 2));
    EXPECT_EQ(Step(kLowFreqLeft), c.isDouble ? 0.0 : 5.0);
    mHandler.Clear();
  }
}

TEST_F(EditorWindowTest, RightClickAndSuperClickAskTheHostForTheContextMenu)
{
  ASSERT_TRUE(OpenEditor());
  const int x = CenterX(kOutputRight);
  const int y = CenterY(kOutputRight);
  if (mHaveXTest)
    Click(3, x, y);
  else
    SendClick(Button3, x, y, 0, 1000);
  SendClick(Button1, x, y, Mod4Mask, 5000);
  ASSERT_TRUE(PumpUntil([&] { return mHandler.Events(HandlerEvent::kMenu).size() == 2; }));
  Pump(5);

  for (const HandlerEvent& request : mHandler.Events(HandlerEvent::kMenu))
  {
    EXPECT_EQ(request.view, mView);
    EXPECT_TRUE(request.named);
    EXPECT_EQ(request.id, static_cast<ParamID>(kOutputRight));
  }
  ASSERT_EQ(mHandler.Menu().Popups().size(), 2u);
  for (const testhost::ContextMenu::Popup& p : mHandler.Menu().Popups())
  {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
  }
  EXPECT_EQ(mHandler.Menu().References(), 0) << "the menu must be released";
  EXPECT_EQ(mHandler.Count(HandlerEvent::kPerform, kOutputRight), 0);
  EXPECT_EQ(Step(kOutputRight), 10.0);
}

// ---- Lifecycle ----

TEST_F(EditorWindowTest, RemovedAndReattachedKeepsEveryValue)
{
  ASSERT_TRUE(OpenEditor());
  SendClick(Button1, CenterX(kLink), CenterY(kLink), 0, 1000);
  ASSERT_TRUE(PumpUntilEndEdits(kLink, 1));
  ASSERT_EQ(Step(kLink), 1.0);
  ASSERT_TRUE(ShowsBackBufferSoon());
  const std::vector<std::uint32_t> shown = ReadWindow(mDisplay, EditorWindow());

  ASSERT_EQ(mView->removed(), kResultOk);
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);

  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  EXPECT_EQ(ReadWindow(mDisplay, EditorWindow()), shown);

  // A change while closed shows on reopening.
  ASSERT_EQ(mView->removed(), kResultOk);
  Graphics().SetParameterFromPlug(kLink, 0.0, true);
  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  EXPECT_NE(ReadWindow(mDisplay, EditorWindow()), shown);
}

TEST_F(EditorWindowTest, ANewViewTakesOverFromAnOlderOne)
{
  ASSERT_TRUE(OpenEditor());
  IPlugView* older = mView;
  mView = mPlug->createView(ViewType::kEditor);
  ASSERT_NE(mView, nullptr);

  // The older view is detached and no longer shows the editor.
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(mFrame.NTimers(), 0u);
  EXPECT_EQ(older->attached(reinterpret_cast<void*>(mParent), kPlatformTypeX11EmbedWindowID),
            kResultFalse);
  older->release();

  ASSERT_TRUE(OpenEditor());
  EXPECT_TRUE(ShowsBackBufferSoon());
}

// Hosts may destroy their window before they remove the view. Destroying the plug-in's window a
// second time would raise an X error, whose default handler ends the process.
TEST_F(EditorWindowTest, ParentDestroyedBeforeRemovedIsHandled)
{
  ASSERT_TRUE(OpenEditor());
  XDestroyWindow(mDisplay, mParent);
  XSync(mDisplay, False);
  mParent = 0;

  EXPECT_EQ(mView->removed(), kResultOk);
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);
  EXPECT_FALSE(Graphics().WindowIsOpen());
}

// Xlib's default error handler would end the host's process at the first failed request.
TEST_F(EditorWindowTest, RequestsOnAWindowThatIsGoneDoNotEndTheProcess)
{
  ASSERT_TRUE(OpenEditor());
  XDestroyWindow(mDisplay, mParent);
  XFlush(mDisplay);
  mParent = 0;
  // Repaints into the destroyed window, then the close.
  Graphics().SetParameterFromPlug(kLowGainLeft, 1.0, true);
  Pump(5);
  Graphics().SetParameterFromPlug(kLowGainLeft, 0.0, true);
  Pump(5);
  EXPECT_EQ(mView->removed(), kResultOk);
  EXPECT_FALSE(Graphics().WindowIsOpen());

  // A parent that no longer exists is refused.
  const Window gone = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 10, 10,
                                          0, 0, 0);
  XDestroyWindow(mDisplay, gone);
  XSync(mDisplay, False);
  EXPECT_EQ(mView->attached(reinterpret_cast<void*>(gone), kPlatformTypeX11EmbedWindowID),
            kResultFalse);
  EXPECT_FALSE(Graphics().WindowIsOpen());
}

TEST_F(EditorWindowTest, DestroyingThePlugInWithTheViewOpenDetachesTheView)
{
  ASSERT_TRUE(OpenEditor());
  mPlug->setComponentHandler(nullptr);
  mPlug->terminate();
  mPlug->release();
  mPlug = nullptr;

  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);
  // The host may still hold the view; it now answers without a window.
  EXPECT_EQ(mView->removed(), kResultFalse);
  EXPECT_EQ(mView->attached(reinterpret_cast<void*>(mParent), kPlatformTypeX11EmbedWindowID),
            kResultFalse);
}
// A host may close the editor and destroy the plug-in inside a call that the editor's event
// handling makes; the editor then touches neither (the sanitizer build sees any use after free).
TEST_F(EditorWindowTest, HostMayCloseEverythingFromItsContextMenu)
{
  ASSERT_TRUE(OpenEditor());
  mHandler.Menu().OnPopup([this] { HostClosesEverything(); });
  SendClick(Button3, CenterX(kOutputRight), CenterY(kOutputRight), 0, 1000);
  ASSERT_TRUE(PumpUntil([&] { return !mPlug; }));
  Pump(5);
  EXPECT_TRUE(EditorIsGone());
  EXPECT_EQ(mHandler.Menu().References(), 0) << "the menu must be released";
}

TEST_F(EditorWindowTest, HostMayCloseEverythingFromAnEditDuringADrag)
{
  ASSERT_TRUE(OpenEditor());
  mHandler.OnCall([this](const HandlerEvent& e) {
    if (e.kind == HandlerEvent::kPerform)
      HostClosesEverything();
  });
  const int x = CenterX(kLowGainLeft);
  const int y = CenterY(kLowGainLeft);
  SendButton(ButtonPress, Button1, x, y, 0, 1000);
  SendMotion(x, y - 10, Button1Mask, 1020);
  SendMotion(x, y - 20, Button1Mask, 1040);
  SendButton(ButtonRelease, Button1, x, y - 20, Button1Mask, 1060);
  ASSERT_TRUE(PumpUntil([&] { return !mPlug; }));
  Pump(5);
  EXPECT_TRUE(EditorIsGone());
  // The events queued behind the fatal edit went nowhere.
  EXPECT_EQ(mHandler.Count(HandlerEvent::kPerform, kLowGainLeft), 1);
  EXPECT_EQ(mHandler.Count(HandlerEvent::kEnd, kLowGainLeft), 0);
}

// ---- The host's own X error handler ----

// Xlib has one error handler for the whole process. The editor's may be current only during the
// editor's own requests: a host or toolkit that saves the current handler while the editor is
// open, or simply keeps its own, must never call into a module that is gone.

int gHostErrors = 0;
int gHostErrorCode = 0;

int HostErrorHandler(Display*, XErrorEvent* error)
{
  ++gHostErrors;
  gHostErrorCode = error->error_code;
  return 0;
}

// The handler of a toolkit that takes over while the editor is open.
int ToolkitErrorHandler(Display*, XErrorEvent*)
{
  return 0;
}

// The host's calls made from the editor's event handling (a menu, an edit) run with the host's
// own handler current.
TEST_F(EditorWindowTest, HostCallsFromTheEditorRunWithTheHostsErrorHandler)
{
  const XErrorHandler before = XSetErrorHandler(HostErrorHandler);
  std::vector<XErrorHandler> current;
  auto look = [&] {
    current.push_back(XSetErrorHandler(HostErrorHandler));
  };
  mHandler.Menu().OnPopup(look);
  mHandler.OnCall([&](const HandlerEvent& e) {
    if (e.kind == HandlerEvent::kPerform)
      look();
  });
  const bool opened = OpenEditor();
  if (opened)
  {
    SendClick(Button3, CenterX(kOutputRight), CenterY(kOutputRight), 0, 1000);
    SendClick(Button1, CenterX(kBypassLeft), CenterY(kBypassLeft), 0, 5000);
  }
  const bool done = opened && PumpUntilEndEdits(kBypassLeft, 1);
  XSetErrorHandler(before);
  ASSERT_TRUE(done);
  ASSERT_EQ(current.size(), 2u);
  for (const XErrorHandler handler : current)
    EXPECT_EQ(handler, &HostErrorHandler);
}

// A request of the host's that fails: XMapWindow of a window that no longer exists, then XSync.
// True when the host's handler got that error.
bool HostHandlerGetsBadWindow(Display* display)
{
  const Window gone =
    XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  const int before = gHostErrors;
  XMapWindow(display, gone);
  XSync(display, False);
  return gHostErrors == before + 1 && gHostErrorCode == BadWindow;
}

// The editor's whole life as a host with a connection and an error handler of its own sees it,
// with the bundle loaded by dlopen: open the editor on the run loop, close everything, unload the
// module, then fail a request. With toolkitSaves, a toolkit replaces the handler while the editor
// is open and puts back the one it saved after the unload. 0 when every check held; otherwise the
// reason goes to stderr.
int HostErrorsAroundTheEditorsLife(bool toolkitSaves)
{
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  };
  Display* display = OpenDisplay();
  if (!display)
    return fail("cannot open the display");
  XSetErrorHandler(HostErrorHandler);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kEditorW,
                                            kEditorH, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);

  std::string error;
  std::unique_ptr<testhost::BundleModule> module =
    testhost::BundleModule::Load(testhost::TestBundlePath(), &error);
  if (!module)
    return fail(error);
  const std::string library = module->LibraryPath();
  XErrorHandler saved = nullptr;
  {
    testhost::HostFrame frame;
    std::unique_ptr<testhost::PluginInstance> instance = module->CreateInstance();
    if (!instance || instance->Initialize() != kResultOk)
      return fail("no instance");
    IPtr<IPlugView> view = instance->CreateView();
    if (!view)
      return fail("no view");
    view->setFrame(&frame);
    if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) !=
        kResultOk)
      return fail("attached refused");
    for (int i = 0; i < 10; ++i)
      frame.Tick(kWaitMilliseconds);
    if (!HostHandlerGetsBadWindow(display))
      return fail("with the editor open, the host's error missed the host's handler");
    if (toolkitSaves)
    {
      saved = XSetErrorHandler(ToolkitErrorHandler);
      if (saved != HostErrorHandler)
        return fail("with the editor open, the current handler is not the host's");
      for (int i = 0; i < 10; ++i)
        frame.Tick(kWaitMilliseconds);
    }
    if (view->removed() != kResultOk)
      return fail("removed refused");
    view->setFrame(nullptr);
    view = nullptr;
    instance.reset();
  }
  module.reset();
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD))
    return fail("the module is still loaded");
  if (toolkitSaves)
    XSetErrorHandler(saved);

  if (!HostHandlerGetsBadWindow(display))
    return fail("after the unload, the host's error missed the host's handler");
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
  return 0;
}

// Each case in a process of its own, so that a jump into the unloaded module fails the case.
TEST(EditorErrorHandlerDeathTest, HostErrorsReachTheHostAfterTheEditorIsUnloaded)
{
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
    GTEST_SKIP() << "no DISPLAY: the editor window tests need an X server (Xvfb)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool toolkitSaves : {false, true})
  {
    SCOPED_TRACE(toolkitSaves ? "a toolkit saved the handler while the editor was open"
                              : "the host kept its handler");
    EXPECT_EXIT(std::_Exit(HostErrorsAroundTheEditorsLife(toolkitSaves)),
                ::testing::ExitedWithCode(0), "");
  }
}
} // namespace
