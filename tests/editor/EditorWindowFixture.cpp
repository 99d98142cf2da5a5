/*
 * Runs the plug-in's editor inside a real X parent window and lets a test act as both host and
 * user. SetUp opens the display and creates the plug-in, OpenEditor attaches the view, and the
 * test then injects input and ticks the run loop until the expected edits or pixels appear. Input
 * only reaches the X server when it is injected; the editor handles it during later ticks, so a
 * test must pump before it checks a result. TearDown releases whatever the test left open.
 */
#include "tests/editor/EditorWindowFixture.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

#include "kit/graphics/IControl.h"
#include "tests/editor/WindowPixels.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost
{
namespace
{
// The fields that the button and motion events sent to window share: the position (x, y), given
// as the root position too, the modifier and button state and the server time.
template <typename PointerEvent>
void Aim(PointerEvent& e, Display* display, Window window, int x, int y, unsigned state, Time time)
{
  e.display = display;
  e.window = window;
  e.root = DefaultRootWindow(display);
  e.time = time;
  e.x = x;
  e.y = y;
  e.x_root = x;
  e.y_root = y;
  e.state = state;
  e.same_screen = True;
}
} // namespace

EditorWindowFixture::EditorWindowFixture() : mParent(kEditorW, kEditorH, 100, 400) {}

void EditorWindowFixture::SetUp()
{
  // A failed assertion returns from SetUp early, before the plug-in exists; TearDown therefore
  // checks the pointers before it uses them.
  const char* name = std::getenv("DISPLAY");
  ASSERT_TRUE(name && *name) << "no DISPLAY; " << ParentWindow::kHowToRun;
  ASSERT_TRUE(mParent.Open()) << "cannot open DISPLAY=" << name << "; " << ParentWindow::kHowToRun;
  mDisplay = mParent.XDisplay();
  ASSERT_TRUE(mParent.OnScreen()) << "the screen of DISPLAY=" << name
                                  << " is too small for the parent window; "
                                  << ParentWindow::kHowToRun;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  mHaveXTest = XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor);

  IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
  mPlug = new TROVEK(IPlugInstanceInfo{});
  ASSERT_EQ(mPlug->initialize(nullptr), kResultOk);
  mHandler.OfferContextMenu();
  mPlug->setComponentHandler(&mHandler);
}

void EditorWindowFixture::TearDown()
{
  // Buttons pressed through XTest stay down in the X server until they are released, so this comes
  // first, while the display is still open.
  ReleaseButtons();
  if (mView)
    mView->release();
  if (mPlug)
  {
    // The handler is detached before the plug-in shuts down, and the view is released before the
    // plug-in that created it.
    mPlug->setComponentHandler(nullptr);
    mPlug->terminate();
    mPlug->release();
  }
}

::testing::AssertionResult EditorWindowFixture::OpenEditor()
{
  if (!mView)
    mView = mPlug->createView(ViewType::kEditor);
  if (!mView)
    return ::testing::AssertionFailure() << "no editor view";
  mView->setFrame(&mFrame);
  const tresult r = mView->attached(mParent.Handle(), kPlatformTypeX11EmbedWindowID);
  if (r != kResultOk)
    return ::testing::AssertionFailure() << "attached answered " << r;
  // An accepted attach does not mean that the window is mapped yet, so the run loop is ticked
  // until the server reports it viewable.
  if (!PumpUntil([&] { return EditorWindowIsViewable(); }))
    return ::testing::AssertionFailure() << "the editor window never became viewable";
  return ::testing::AssertionSuccess();
}

std::vector<Window> EditorWindowFixture::Children()
{
  XSync(mDisplay, False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<Window> result;
  if (XQueryTree(mDisplay, mParent.XWindow(), &root, &parent, &children, &n))
  {
    result.assign(children, children + n);
    XFree(children);
  }
  return result;
}

Window EditorWindowFixture::EditorWindow()
{
  const std::vector<Window> children = Children();
  // Answers 0 unless there is exactly one child, so a second window under the parent counts as no
  // editor window.
  return children.size() == 1 ? children[0] : 0;
}

bool EditorWindowFixture::EditorWindowIsViewable()
{
  const Window w = EditorWindow();
  XWindowAttributes attrs = {};
  // The test of w comes first because querying window 0 would raise an X error.
  return w && XGetWindowAttributes(mDisplay, w, &attrs) && attrs.map_state == IsViewable;
}

void EditorWindowFixture::Pump(int rounds)
{
  for (int i = 0; i < rounds; ++i)
    mFrame.Tick(kWaitMilliseconds);
}

bool EditorWindowFixture::PumpUntil(const std::function<bool()>& done, int maxRounds)
{
  // The condition is checked before each tick and once more after the last: 3 rounds give up to 4
  // checks and 3 ticks, and a condition that already holds costs no tick.
  for (int i = 0; i < maxRounds; ++i)
  {
    if (done())
      return true;
    mFrame.Tick(kWaitMilliseconds);
  }
  return done();
}

std::vector<std::uint32_t> EditorWindowFixture::BackBuffer()
{
  const std::uint32_t* buffer = Graphics().GetBackBuffer();
  return std::vector<std::uint32_t>(buffer, buffer + kEditorW * kEditorH);
}

bool EditorWindowFixture::WindowShowsBackBuffer()
{
  // The back buffer is first converted with the window's own format, because the comparison is
  // exact and one differing pixel fails it.
  return ReadEditorWindow() == AsShown(BackBuffer(), FormatOf(mDisplay, EditorWindow()));
}

::testing::AssertionResult EditorWindowFixture::ShowsBackBufferSoon()
{
  if (PumpUntil([&] { return WindowShowsBackBuffer(); }, kMaxPixelRounds))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the window does not show the back buffer";
}

std::vector<std::uint32_t> EditorWindowFixture::ReadEditorWindow()
{
  return ReadWindow(mDisplay, EditorWindow(), kEditorW, kEditorH);
}

void EditorWindowFixture::MovePointer(int x, int y)
{
  int rootX = 0, rootY = 0;
  Window child = 0;
  // XTest moves the real pointer in root coordinates. With the editor's corner at root (30, 50),
  // the point (5, 6) becomes (35, 56).
  XTranslateCoordinates(mDisplay, EditorWindow(), DefaultRootWindow(mDisplay), x, y, &rootX,
                        &rootY, &child);
  XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, CurrentTime);
  XSync(mDisplay, False);
}

void EditorWindowFixture::Button(unsigned button, bool down)
{
  XTestFakeButtonEvent(mDisplay, button, down ? True : False, CurrentTime);
  XSync(mDisplay, False);
  if (down)
    mButtonsDown.push_back(button);
  else
    mButtonsDown.erase(std::remove(mButtonsDown.begin(), mButtonsDown.end(), button),
                       mButtonsDown.end());
}

void EditorWindowFixture::ReleaseButtons()
{
  while (!mButtonsDown.empty())
    Button(mButtonsDown.back(), false);
}

void EditorWindowFixture::Click(unsigned button, int x, int y)
{
  // XTest button events carry no position and act where the pointer is, so the move has to come
  // first.
  MovePointer(x, y);
  Button(button, true);
  Button(button, false);
}

bool EditorWindowFixture::PumpUntilEdits(int nEdits)
{
  return PumpUntil([&] { return mHandler.NEdits() >= nEdits; });
}

bool EditorWindowFixture::PumpUntilEndEdits(int paramIdx, int n)
{
  return PumpUntil(
    [&] { return mHandler.Count(HandlerEvent::kEnd, static_cast<ParamID>(paramIdx)) >= n; });
}

void EditorWindowFixture::SendButton(int type, unsigned button, int x, int y, unsigned state,
                                     Time time)
{
  XEvent event = {};
  XButtonEvent& e = event.xbutton;
  Aim(e, mDisplay, EditorWindow(), x, y, state, time);
  e.type = type;
  e.button = button;
  // Sent straight to the editor window, without moving the real pointer or changing the server's
  // button state. Only clients that selected the given mask on that window receive it, and the
  // caller chooses the time stamp, so intervals between clicks do not depend on how fast the test
  // runs.
  XSendEvent(mDisplay, e.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
             &event);
  XSync(mDisplay, False);
}

void EditorWindowFixture::SendMotion(int x, int y, unsigned state, Time time)
{
  XEvent event = {};
  XMotionEvent& e = event.xmotion;
  Aim(e, mDisplay, EditorWindow(), x, y, state, time);
  e.type = MotionNotify;
  XSendEvent(mDisplay, e.window, False, ButtonMotionMask, &event);
  XSync(mDisplay, False);
}

void EditorWindowFixture::SendClick(unsigned button, int x, int y, unsigned state, Time time)
{
  SendButton(ButtonPress, button, x, y, state, time);
  // X reports the state as it was just before the event, so a press lacks its own button and the
  // release includes it. For Button1 with state 0 at time 1000, the press carries 0 and the
  // release carries Button1Mask at 1010.
  const unsigned held = button == Button1 ? Button1Mask : button == Button3 ? Button3Mask : 0;
  SendButton(ButtonRelease, button, x, y, state | held, time + 10);
}

IRECT EditorWindowFixture::ControlRect(int paramIdx)
{
  // The first control bound to the parameter wins. Without one the test is marked as failed but
  // goes on with a default rectangle.
  for (int i = 0; i < Graphics().NControls(); ++i)
    if (Graphics().GetControl(i)->ParamIdx() == paramIdx)
      return Graphics().GetControl(i)->GetRECT();
  ADD_FAILURE() << "no control for parameter " << paramIdx;
  return IRECT();
}

int EditorWindowFixture::CenterX(int paramIdx)
{
  const IRECT r = ControlRect(paramIdx);
  return (r.L + r.R) / 2;
}

int EditorWindowFixture::CenterY(int paramIdx)
{
  const IRECT r = ControlRect(paramIdx);
  return (r.T + r.B) / 2;
}

void EditorWindowFixture::SetFromPlug(int paramIdx, double normalized)
{
  // The parameter and its control are set separately, then two ticks give the editor time to
  // react.
  mPlug->GetParam(paramIdx)->SetNormalized(normalized);
  Graphics().SetParameterFromPlug(paramIdx, normalized, true);
  Pump(2);
}

void EditorWindowFixture::HostClosesEverything()
{
  // Needs an open view. The pointers are cleared after the release so that TearDown does not
  // release them again.
  mView->removed();
  mView->release();
  mView = nullptr;
  mPlug->terminate();
  mPlug->release();
  mPlug = nullptr;
}

::testing::AssertionResult EditorWindowFixture::EditorIsGone()
{
  if (!Children().empty())
    return ::testing::AssertionFailure() << "the editor window is still there";
  // A closed window is not enough: a handler or timer left in the run loop would still be called
  // after the editor has gone.
  if (mFrame.NHandlers() != 0 || mFrame.NTimers() != 0)
    return ::testing::AssertionFailure() << "still registered with the run loop";
  return ::testing::AssertionSuccess();
}
} // namespace testhost
