// The editor view in a real X window: the test host of EditorWindowFixture attaches the
// plug-in's view to its own parent window and run loop, then checks what the window shows and
// what mouse input does to the parameters and to the host's component handler. Needs a display:
// ctest gives each one an Xvfb of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/graphics/IRECT.h"
#include "tests/editor/EditorWindowFixture.h"
#include "tests/editor/WindowPixels.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
class EditorWindowTest : public testhost::EditorWindowFixture
{
};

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
  void* parent = mParent.Handle();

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
    EXPECT_TRUE(testhost::WritePNG(path, ReadEditorWindow(), kEditorW, kEditorH)) << path;
  }
}

TEST_F(EditorWindowTest, ValuesFromThePlugInShowAtTheNextTick)
{
  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  const std::vector<std::uint32_t> before = ReadEditorWindow();

  const std::vector<std::uint32_t> bufferBefore = BackBuffer();
  Graphics().SetParameterFromPlug(kLowGainLeft, 1.0, true);
  Graphics().SetParameterFromPlug(kMidSide, 0.0, true);
  EXPECT_EQ(BackBuffer(), bufferBefore) << "drawn before the tick";
  Pump(1);
  ASSERT_TRUE(ShowsBackBufferSoon());
  const std::vector<std::uint32_t> after = ReadEditorWindow();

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
  ASSERT_TRUE(mHaveXTest) << "the X server has no XTEST extension";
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
  ASSERT_TRUE(mHaveXTest) << "the X server has no XTEST extension";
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
  ASSERT_TRUE(mHaveXTest) << "the X server has no XTEST extension";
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
  const std::vector<std::uint32_t> shown = ReadEditorWindow();

  ASSERT_EQ(mView->removed(), kResultOk);
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);

  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  EXPECT_EQ(ReadEditorWindow(), shown);

  // A change while closed shows on reopening.
  ASSERT_EQ(mView->removed(), kResultOk);
  Graphics().SetParameterFromPlug(kLink, 0.0, true);
  ASSERT_TRUE(OpenEditor());
  ASSERT_TRUE(ShowsBackBufferSoon());
  EXPECT_NE(ReadEditorWindow(), shown);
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
  EXPECT_EQ(older->attached(mParent.Handle(), kPlatformTypeX11EmbedWindowID),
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
  mParent.Destroy();
  XSync(mDisplay, False);

  EXPECT_EQ(mView->removed(), kResultOk);
  EXPECT_EQ(mFrame.NHandlers(), 0u);
  EXPECT_EQ(mFrame.NTimers(), 0u);
  EXPECT_FALSE(Graphics().WindowIsOpen());
}

// Xlib's default error handler would end the host's process at the first failed request.
TEST_F(EditorWindowTest, RequestsOnAWindowThatIsGoneDoNotEndTheProcess)
{
  ASSERT_TRUE(OpenEditor());
  mParent.Destroy();
  XFlush(mDisplay);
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
  EXPECT_EQ(mView->attached(mParent.Handle(), kPlatformTypeX11EmbedWindowID),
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
} // namespace
