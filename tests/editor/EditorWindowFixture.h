#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IGraphics.h"
#include "kit/graphics/IRECT.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/HostFrame.h"
#include "tests/editor/ParentWindow.h"

namespace testhost
{
// The editor tests' host: the plug-in linked into the test program, a parent window of its own
// at (100, 400) on the display, the host's frame and run loop and its component handler (with
// context menus), and what a test needs to drive the editor through the X server: the loop run
// until something holds, the window read back, real input through XTEST and synthetic events
// with chosen timestamps. [test thread]
class EditorWindowFixture : public ::testing::Test
{
public:
  static constexpr int kEditorW = 1252;
  static constexpr int kEditorH = 358;
  // Upper bound of run-loop rounds while waiting for the server and the plug-in; only reached
  // when something is wrong.
  static constexpr int kMaxRounds = 2000;
  // The same while comparing whole windows, each round reading one back.
  static constexpr int kMaxPixelRounds = 200;
  // How long one round waits for the X connections to become readable.
  static constexpr int kWaitMilliseconds = 5;

protected:
  using HandlerEvent = ComponentHandler::Event;

  EditorWindowFixture();

  void SetUp() override;
  void TearDown() override;

  IGraphics& Graphics() { return *mPlug->GetGUI(); }

  // Creates the view of type "editor", gives it the frame and attaches it to the parent window.
  ::testing::AssertionResult OpenEditor();

  // The child windows of the parent; the editor's, when it is the only one.
  std::vector<Window> Children();
  Window EditorWindow();
  bool EditorWindowIsViewable();

  // Rounds of the host's run loop.
  void Pump(int rounds);
  bool PumpUntil(const std::function<bool()>& done, int maxRounds = kMaxRounds);

  std::vector<std::uint32_t> BackBuffer();
  bool WindowShowsBackBuffer();
  // Runs the loop until the window shows the back buffer; the plug-in's requests travel on a
  // connection of their own, so they may still be on the way when this one asks.
  ::testing::AssertionResult ShowsBackBufferSoon();
  // 0x00RRGGBB of the editor's window as the server shows it.
  std::vector<std::uint32_t> ReadEditorWindow();

  // ---- Real input through XTEST (the pointer moves over the editor window) ----
  void MovePointer(int x, int y);
  void Button(unsigned button, bool down);
  void ReleaseButtons();
  void Click(unsigned button, int x, int y);

  // Runs the loop until the handler has seen nEdits edits in all.
  bool PumpUntilEdits(int nEdits);
  // Runs the loop until the handler has seen n end edits for paramIdx.
  bool PumpUntilEndEdits(int paramIdx, int n);

  // ---- Synthetic events with chosen timestamps and modifiers (XSendEvent) ----
  void SendButton(int type, unsigned button, int x, int y, unsigned state, Time time);
  void SendMotion(int x, int y, unsigned state, Time time);
  // A press and a release of button at (x, y), pressed at time and released 10 ms later.
  void SendClick(unsigned button, int x, int y, unsigned state, Time time);

  // ---- Controls ----
  IRECT ControlRect(int paramIdx);
  int CenterX(int paramIdx);
  int CenterY(int paramIdx);
  double Step(int paramIdx) { return mPlug->GetParam(paramIdx)->Value(); }
  // Moves the controls of paramIdx to normalized as the audio thread would, and shows it.
  void SetFromPlug(int paramIdx, double normalized);

  // What a host does when it closes the plug-in: removes and releases the view, terminates and
  // releases the plug-in.
  void HostClosesEverything();
  // Nothing of the editor is left in the parent window or on the run loop.
  ::testing::AssertionResult EditorIsGone();

  ParentWindow mParent;
  Display* mDisplay = nullptr;
  bool mHaveXTest = false;
  TROVEK* mPlug = nullptr;
  Steinberg::IPlugView* mView = nullptr;
  HostFrame mFrame;
  ComponentHandler mHandler;
  std::vector<unsigned> mButtonsDown;
};
} // namespace testhost
