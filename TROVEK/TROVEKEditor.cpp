#include <memory>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IGraphics.h"
#include "kit/graphics/IKnobMultiControl.h"
#include "kit/graphics/ISwitchControl.h"
#include "kit/graphics/PlatformGraphics.h"

namespace
{
constexpr int kEditorWidth = 1252;
constexpr int kEditorHeight = 358;
// 0: the kit's default of 25 per second.
constexpr int kEditorFPS = 0;
constexpr const char* kBundleID = "com.CindervaleWorks.vst3.TROVEK";

constexpr int kBackgroundID = 101;
constexpr const char* kBackgroundFile = "resources/img/BG.png";

enum class EControlKind
{
  kKnob,
  kSwitch
};

// One control of the editor. Resource ids 101..119 number the image files alphabetically; each
// knob has one frame per step of its parameter, each switch one per value; (x, y) is the
// control's top-left corner.
struct LayoutRow
{
  int order;
  EControlKind kind;
  int paramIdx;
  int resourceID;
  const char* file;
  int frames;
  int x;
  int y;
};

constexpr EControlKind kKnob = EControlKind::kKnob;
constexpr EControlKind kSwitch = EControlKind::kSwitch;

// In attach order: order is the index in the control list (0 is the background).
constexpr LayoutRow kLayout[] = {
  {1, kKnob, kLowGainLeft, 110, "resources/img/LGL.png", 21, 78, 48},
  {2, kKnob, kLowGainRight, 111, "resources/img/LGR.png", 21, 696, 48},
  {3, kKnob, kMidGainLeft, 115, "resources/img/MGL.png", 21, 263, 62},
  {4, kKnob, kMidGainRight, 116, "resources/img/MGR.png", 21, 877, 62},
  {5, kKnob, kHighGainLeft, 106, "resources/img/HGL.png", 21, 409, 48},
  {6, kKnob, kHighGainRight, 107, "resources/img/HGR.png", 21, 1035, 48},
  {7, kKnob, kLowFreqLeft, 108, "resources/img/LFL.png", 6, 96, 202},
  {8, kKnob, kLowFreqRight, 109, "resources/img/LFR.png", 6, 708, 202},
  {9, kKnob, kMidFreqLeft, 113, "resources/img/MFL.png", 6, 271, 198},
  {10, kKnob, kMidFreqRight, 114, "resources/img/MFR.png", 6, 889, 198},
  {11, kKnob, kHighFreqLeft, 104, "resources/img/HFL.png", 6, 427, 202},
  {12, kKnob, kHighFreqRight, 105, "resources/img/HFR.png", 6, 1047, 202},
  {13, kKnob, kOutputLeft, 118, "resources/img/OUTL.png", 21, 342, 275},
  {14, kKnob, kOutputRight, 119, "resources/img/OUTR.png", 21, 964, 275},
  {15, kSwitch, kBypassLeft, 102, "resources/img/BYL.png", 2, 213, 281},
  {16, kSwitch, kBypassRight, 103, "resources/img/BYR.png", 2, 835, 281},
  {17, kSwitch, kLink, 112, "resources/img/LINK.png", 2, 596, 208},
  {18, kSwitch, kMidSide, 117, "resources/img/MS.png", 2, 596, 85},
};

constexpr bool LayoutInOrder()
{
  int expected = 1;
  for (const LayoutRow& row : kLayout)
    if (row.order != expected++)
      return false;
  return expected == 1 + kNumParams;
}
static_assert(LayoutInOrder(), "one row per parameter, in list order");
} // namespace

// The graphics for the plug-in with its bundle identifier set.
IGraphics* MakeGraphics(IPlugVST3* plug, int w, int h, int fps)
{
  std::unique_ptr<IGraphics> graphics(MakePlatformGraphics(plug, w, h, fps));
  graphics->mBundleID = kBundleID;
  return graphics.release();
}

void TROVEK::AttachEditor()
{
  // Owned here until the plug-in base takes it, so a throw while building frees it.
  std::unique_ptr<IGraphics> graphics(MakeGraphics(this, kEditorWidth, kEditorHeight, kEditorFPS));
  graphics->AttachBackground(kBackgroundID, kBackgroundFile);
  for (const LayoutRow& row : kLayout)
  {
    const IBitmap bitmap = graphics->LoadIBitmap(row.resourceID, row.file, row.frames, false);
    if (row.kind == kKnob)
      graphics->AttachControl(new IKnobMultiControl(this, row.x, row.y, row.paramIdx, bitmap));
    else
      graphics->AttachControl(new ISwitchControl(this, row.x, row.y, row.paramIdx, bitmap));
  }
  AttachGraphics(graphics.release());
}
