// The host's own X error handler around the editor. Xlib has one error handler for the whole
// process. The editor's may be current only during the editor's own requests: a host or toolkit
// that saves the current handler while the editor is open, or simply keeps its own, must never
// call into a module that is gone. Needs a display: ctest gives each one an Xvfb of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/common/HostFrame.h"
#include "tests/editor/EditorWindowFixture.h"
#include "tests/editor/ParentWindow.h"
#include "tests/host/BundleModule.h"
#include "tests/host/PluginInstance.h"

using namespace Steinberg;

namespace
{
using Fixture = testhost::EditorWindowFixture;

class EditorErrorHandlerTest : public Fixture
{
};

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
TEST_F(EditorErrorHandlerTest, HostCallsFromTheEditorRunWithTheHostsErrorHandler)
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
  testhost::ParentWindow parent(Fixture::kEditorW, Fixture::kEditorH);
  Display* const display = parent.XDisplay();
  if (!display)
    return fail("cannot open the display");
  XSetErrorHandler(HostErrorHandler);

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
    if (view->attached(parent.Handle(), kPlatformTypeX11EmbedWindowID) !=
        kResultOk)
      return fail("attached refused");
    for (int i = 0; i < 10; ++i)
      frame.Tick(Fixture::kWaitMilliseconds);
    if (!HostHandlerGetsBadWindow(display))
      return fail("with the editor open, the host's error missed the host's handler");
    if (toolkitSaves)
    {
      saved = XSetErrorHandler(ToolkitErrorHandler);
      if (saved != HostErrorHandler)
        return fail("with the editor open, the current handler is not the host's");
      for (int i = 0; i < 10; ++i)
        frame.Tick(Fixture::kWaitMilliseconds);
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
  return 0;
}

// Each case in a process of its own, so that a jump into the unloaded module fails the case.
TEST(EditorErrorHandlerDeathTest, HostErrorsReachTheHostAfterTheEditorIsUnloaded)
{
  const char* name = std::getenv("DISPLAY");
  ASSERT_TRUE(name && *name) << "no DISPLAY; " << testhost::ParentWindow::kHowToRun;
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
