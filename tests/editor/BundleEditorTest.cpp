// The built bundle's editor in a real X window, loaded as a host loads it: the bundle finds its
// images in its own Resources folder. Needs a display: ctest gives it an Xvfb of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IGraphics.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/common/HostFrame.h"
#include "tests/editor/ParentWindow.h"
#include "tests/editor/WindowPixels.h"
#include "tests/host/TestHost.h"

using namespace Steinberg;
using namespace testhost;

namespace
{
// Upper bound of run-loop rounds (10 ms apart) until the window shows the picture; only reached
// when something is wrong.
constexpr int kMaxRounds = 500;

// The editor of the plug-in linked into this program, drawn from the repository's images:
// 0x00RRGGBB row by row.
std::vector<std::uint32_t> RepositoryPicture(int* width, int* height)
{
  IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
  TROVEK* plug = new TROVEK(IPlugInstanceInfo{});
  IGraphics::SetResourceFolderForTesting("");
  IGraphics* gui = plug->GetGUI();
  gui->SetAllControlsDirty();
  gui->OnTimer();
  *width = gui->Width();
  *height = gui->Height();
  const std::uint32_t* buffer = gui->GetBackBuffer();
  std::vector<std::uint32_t> picture(buffer, buffer + *width * *height);
  for (std::uint32_t& p : picture)
    p &= 0xffffffu;
  plug->release();
  return picture;
}
} // namespace

TEST(BundleEditorTest, TheBundlesEditorShowsTheImagesFromItsOwnResources)
{
  int width = 0;
  int height = 0;
  const std::vector<std::uint32_t> picture = RepositoryPicture(&width, &height);
  ParentWindow parent(width, height);
  ASSERT_TRUE(parent.Open()) << "no X display; " << ParentWindow::kHowToRun;
  ASSERT_TRUE(parent.OnScreen()) << "the screen is too small for the editor; "
                                 << ParentWindow::kHowToRun;
  const std::vector<std::uint32_t> expected =
    AsShown(picture, FormatOf(parent.XDisplay(), parent.XWindow()));

  testhost::HostFrame frame;
  std::string error;
  std::unique_ptr<BundleModule> module = BundleModule::Load(TestBundlePath(), &error);
  ASSERT_TRUE(module) << error;
  std::unique_ptr<PluginInstance> plug = module->CreateInstance();
  ASSERT_TRUE(plug);
  ASSERT_EQ(plug->Initialize(), kResultOk);
  IPtr<IPlugView> view = plug->CreateView();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  ASSERT_EQ(view->attached(parent.Handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
  // The plug-in draws on a connection of its own, so its picture arrives after a while.
  std::vector<std::uint32_t> shown;
  for (int round = 0; round < kMaxRounds && shown != expected; ++round)
  {
    frame.Tick();
    usleep(10000);
    shown = parent.Read();
  }
  EXPECT_EQ(view->removed(), kResultOk);
  view->setFrame(nullptr);

  ASSERT_EQ(shown.size(), expected.size()) << "the window could not be read";
  size_t differing = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    differing += shown[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "pixels that differ from the editor drawn from the repository's "
                              "images (a black window: the bundle found no images)";
}
