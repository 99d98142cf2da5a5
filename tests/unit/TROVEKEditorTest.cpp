/*
 * Drives the plug-in's editor without a window: the fixture builds the plug-in with the
 * repository's images, feeds mouse, wheel and timer events to its IGraphics, and reads back
 * control values, bitmap frames and parameter steps. A subclass records the edits meant for the
 * host, so the tests can compare their exact order. Values that come from the plug-in's side are
 * checked after a timer tick, while mouse and wheel events are checked at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/unit/EditorHostCalls.h"
#include "tests/unit/PlugFixture.h"
#include "kit/graphics/IBitmapControl.h"
#include "kit/graphics/IGraphics.h"
#include "kit/graphics/IKnobMultiControl.h"
#include "kit/graphics/ISwitchControl.h"
#include "kit/plug/ByteChunk.h"

namespace
{

using namespace trovek_test;

// The plug-in with the host's side of editing recorded instead of sent.
class EditedTROVEK : public TROVEK
{
public:
  EditedTROVEK() : TROVEK(IPlugInstanceInfo{}) {}

  // These overrides record the call and do not pass it to the base class, so no host is needed and
  // a whole gesture reads as Begin, Perform, End in calls.
  void BeginInformHostOfParamChange(int idx) override { calls.push_back(Begin(idx)); }
  void InformHostOfParamChange(int idx, double v) override { calls.push_back(Perform(idx, v)); }
  void EndInformHostOfParamChange(int idx) override { calls.push_back(End(idx)); }
  bool PopupHostContextMenuForParam(int idx, int x, int y) override
  {
    calls.push_back(Menu(idx, x, y));
    return true;
  }

  HostCalls calls;
};

// The repository's images, found from this file: tests/unit/ lies two folders below the root.
std::string RepositoryImages()
{
  // The first parent_path drops the file name, the next two climb from tests/unit to tests and on
  // to the root. If the compiler gives a relative __FILE__, the result depends on the working
  // directory of the test run.
  const std::filesystem::path root =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  return (root / "TROVEK" / "resources" / "img").string();
}

enum Kind { kKnobRow, kSwitchRow };

// The editor as laid out: control index = row, its parameter, kind, top-left corner, frames.
struct Row
{
  int param;
  Kind kind;
  int x, y;
  // The frame count also fixes the control's height: the frames are stacked, so the rectangle is
  // the bitmap's width by H / frames.
  int frames;
};
constexpr Row kRows[] = {
  {kLowGainLeft, kKnobRow, 78, 48, 21},      {kLowGainRight, kKnobRow, 696, 48, 21},
  {kMidGainLeft, kKnobRow, 263, 62, 21},     {kMidGainRight, kKnobRow, 877, 62, 21},
  {kHighGainLeft, kKnobRow, 409, 48, 21},    {kHighGainRight, kKnobRow, 1035, 48, 21},
  {kLowFreqLeft, kKnobRow, 96, 202, 6},      {kLowFreqRight, kKnobRow, 708, 202, 6},
  {kMidFreqLeft, kKnobRow, 271, 198, 6},     {kMidFreqRight, kKnobRow, 889, 198, 6},
  {kHighFreqLeft, kKnobRow, 427, 202, 6},    {kHighFreqRight, kKnobRow, 1047, 202, 6},
  {kOutputLeft, kKnobRow, 342, 275, 21},     {kOutputRight, kKnobRow, 964, 275, 21},
  {kBypassLeft, kSwitchRow, 213, 281, 2},    {kBypassRight, kSwitchRow, 835, 281, 2},
  {kLink, kSwitchRow, 596, 208, 2},          {kMidSide, kSwitchRow, 596, 85, 2},
};

class TROVEKEditorTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The folder has to be set before the plug-in is constructed, so that it is in place when the
    // editor loads its bitmaps.
    IGraphics::SetResourceFolderForTesting(RepositoryImages());
    mPlug.reset(new EditedTROVEK);
    mGraphics = mPlug->GetGUI();
    ASSERT_NE(mGraphics, nullptr);
  }
  void TearDown() override
  {
    // The plug-in goes first, while its image folder is still set. The folder is set through a
    // static call and outlives the fixture, so it is reset here for the tests that follow.
    mPlug.reset();
    IGraphics::SetResourceFolderForTesting("");
  }

  // Control of parameter p (the list holds the background first, then one per parameter).
  IControl* Control(int p) const { return mGraphics->GetControl(p + 1); }
  const IBitmap& Bitmap(int p) const
  {
    // Knobs are tried first and switches are reached through IBitmapControl, so the control of p
    // has to be one of these two.
    if (auto* knob = dynamic_cast<const IKnobMultiControl*>(Control(p)))
      return knob->GetBitmap();
    return dynamic_cast<const IBitmapControl*>(Control(p))->GetBitmap();
  }
  // Frames count from 1: on a 21-frame knob the value 0.5, step 10, gives frame 11.
  int Frame(int p) const { return Bitmap(p).Frame(Control(p)->GetValue()); }
  int CenterX(int p) const { return (Control(p)->GetRECT().L + Control(p)->GetRECT().R) / 2; }
  int CenterY(int p) const { return (Control(p)->GetRECT().T + Control(p)->GetRECT().B) / 2; }
  double Step(int p) const { return mPlug->GetParam(p)->Value(); }

  // Sets parameter p to a step as the host's state does and lets the editor show it.
  void ShowStep(int p, double step)
  {
    // The parameter has to be set before its controls are refreshed, and the tick comes after
    // both. Clearing the calls last drops anything recorded during this set-up, so a test sees
    // only its own gestures.
    mPlug->GetParam(p)->Set(step);
    mPlug->RedrawParamControls();
    mGraphics->OnTimer();
    mPlug->calls.clear();
  }

  void Click(int p, const IMouseMod& mod)
  {
    mGraphics->OnMouseDown(CenterX(p), CenterY(p), mod);
    mGraphics->OnMouseUp(CenterX(p), CenterY(p), mod);
  }

  Owned<EditedTROVEK> mPlug;
  // A plain pointer that the fixture never deletes; it must not be used once mPlug has been reset.
  IGraphics* mGraphics = nullptr;
};

const IMouseMod kLeft{true};
IMouseMod LeftWith(bool shift, bool control)
{
  IMouseMod mod{true};
  mod.S = shift;
  mod.C = control;
  return mod;
}

TEST_F(TROVEKEditorTest, TheEditorIsBuiltFromTheLayoutTable)
{
  EXPECT_EQ(mGraphics->Width(), 1252);
  EXPECT_EQ(mGraphics->Height(), 358);
  EXPECT_EQ(mGraphics->FPS(), 25);
  EXPECT_EQ(mGraphics->mBundleID, "com.CindervaleWorks.vst3.TROVEK");
  // The background and 18 parameter controls.
  ASSERT_EQ(mGraphics->NControls(), 19);

  auto* background = dynamic_cast<IBitmapControl*>(mGraphics->GetControl(0));
  ASSERT_NE(background, nullptr);
  // An index of -1 marks a control that is tied to no parameter.
  EXPECT_EQ(background->ParamIdx(), -1);
  EXPECT_NE(background->GetBitmap().mData, nullptr);
  EXPECT_TRUE(background->GetRECT() == IRECT(0, 0, 1252, 358)) << "the image covers the editor";

  for (const Row& row : kRows)
  {
    SCOPED_TRACE(row.param);
    IControl* control = Control(row.param);
    auto* knob = dynamic_cast<IKnobMultiControl*>(control);
    auto* sw = dynamic_cast<ISwitchControl*>(control);
    // Stops at a control of the wrong type, because Bitmap below relies on its cast succeeding.
    ASSERT_TRUE(row.kind == kKnobRow ? knob != nullptr : sw != nullptr);
    EXPECT_EQ(control->ParamIdx(), row.param);
    const IBitmap& bitmap = Bitmap(row.param);
    EXPECT_NE(bitmap.mData, nullptr);
    EXPECT_EQ(bitmap.N, row.frames);
    EXPECT_FALSE(bitmap.mFramesAreHorizontal);
    // With a remainder, H / frames would round down and the rectangle checked next would not match
    // a whole frame.
    EXPECT_EQ(bitmap.H % row.frames, 0) << "frames stacked in whole rows";
    EXPECT_TRUE(control->GetRECT() ==
                IRECT(row.x, row.y, row.x + bitmap.W, row.y + bitmap.H / row.frames));
    if (knob)
    {
      EXPECT_EQ(knob->GetDirection(), kVertical);
      // A gearing of 4 means that four control heights cover the full range, hence the quarter per
      // height in the drag tests.
      EXPECT_EQ(knob->GetGearing(), 4.0);
    }
  }
}

TEST_F(TROVEKEditorTest, AfterConstructionEveryControlShowsItsParametersDefault)
{
  // The expected frame is the default step plus one: a gain at step 10 shows frame 11, a frequency
  // at step 0 shows frame 1, and kMidSide, which is on by default, shows frame 2.
  const struct
  {
    int param;
    int frame;
  } cases[] = {{kLowGainLeft, 11},  {kMidGainRight, 11}, {kHighGainLeft, 11}, {kOutputLeft, 11},
               {kOutputRight, 11},  {kLowFreqLeft, 1},   {kMidFreqRight, 1},  {kHighFreqLeft, 1},
               {kBypassLeft, 1},    {kBypassRight, 1},   {kLink, 1},          {kMidSide, 2}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(Frame(c.param), c.frame) << c.param;
    // A double click returns to the control's own default, so this must agree with the
    // parameter's.
    EXPECT_EQ(Control(c.param)->GetDefaultValue(), Control(c.param)->GetValue()) << c.param;
  }
}

TEST_F(TROVEKEditorTest, ADoubleClickReturnsToTheDefaultPushedAtAttachAfterAStateRestore)
{
  // The chunk holds one double per parameter in index order: step 3 for the six band gains, step 4
  // for the six frequencies and 0 for the rest.
  ByteChunk state;
  for (int p = 0; p < kNumParams; ++p)
    state.PutDouble(p < kLowFreqLeft ? 3.0 : (p < kOutputLeft ? 4.0 : 0.0));
  ASSERT_GE(mPlug->UnserializeParams(&state, 0), 0);
  mPlug->RedrawParamControls();
  mGraphics->OnTimer();

  // A normalized value is the step divided by the highest step: 3 / 20 = 0.15 for the gain, 4 / 5
  // = 0.8 for the frequency.
  const struct
  {
    int param;
    double restored, normalizedDefault, defaultStep;
  } cases[] = {{kMidGainLeft, 0.15, 0.5, 10.0}, {kHighFreqRight, 0.8, 0.0, 0.0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.param);
    EXPECT_DOUBLE_EQ(Control(c.param)->GetValue(), c.restored);
    mPlug->calls.clear();
    mGraphics->OnMouseDblClick(CenterX(c.param), CenterY(c.param), kLeft);
    EXPECT_EQ(Control(c.param)->GetValue(), c.normalizedDefault);
    EXPECT_EQ(Step(c.param), c.defaultStep);
    // A double click on its own reports a single Perform, with no Begin or End around it.
    EXPECT_EQ(mPlug->calls, HostCalls{Perform(c.param, c.normalizedDefault)});
  }
}

TEST_F(TROVEKEditorTest, DraggingOneControlHeightUpFromStepZeroMovesAQuarterOrAFortieth)
{
  const struct
  {
    bool shift, control;
    double value;
  } cases[] = {{false, false, 0.25}, {true, false, 0.025}, {false, true, 0.025}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " control " << c.control);
    // Every case starts again from 0, because a drag adds to the value the knob already has.
    ShowStep(kLowGainRight, 0.0);
    const IMouseMod mod = LeftWith(c.shift, c.control);
    const int x = CenterX(kLowGainRight), y = CenterY(kLowGainRight);
    const int height = Control(kLowGainRight)->GetRECT().H();
    mGraphics->OnMouseDown(x, y, mod);
    mGraphics->OnMouseDrag(x, y - height, 0, -height, mod);
    mGraphics->OnMouseUp(x, y - height, mod);
    EXPECT_EQ(Control(kLowGainRight)->GetValue(), c.value);
    EXPECT_EQ(mPlug->calls, (HostCalls{Begin(kLowGainRight), Perform(kLowGainRight, c.value),
                                       End(kLowGainRight)}));
  }
  ShowStep(kLowGainRight, 0.0);
  mGraphics->OnMouseDown(CenterX(kLowGainRight), CenterY(kLowGainRight), kLeft);
  // The position 0, 0 lies far from the knob: the drag still goes to the control that took the
  // press, and only the vertical delta counts. A quarter of 20 steps is step 5, so frame 6 shows.
  mGraphics->OnMouseDrag(0, 0, 0, -Control(kLowGainRight)->GetRECT().H(), kLeft);
  EXPECT_EQ(Step(kLowGainRight), 5.0);
  EXPECT_EQ(Frame(kLowGainRight), 6);
}

TEST_F(TROVEKEditorTest, DraggingPastEitherEndStopsThereAndComingBackMovesAtOnce)
{
  const int height = Control(kOutputLeft)->GetRECT().H();
  // The knob starts at 0.5. Three heights up would add 0.75, but the value stops at 1.0; one
  // height down then gives 0.75 at once, so the surplus 0.25 was dropped. Ten heights down and one
  // more stay at 0, and one up gives 0.25.
  const struct
  {
    int heights; // drag down by this many control heights (negative: up)
    double value, step;
  } moves[] = {{-3, 1.0, 20.0}, {1, 0.75, 15.0}, {10, 0.0, 0.0}, {1, 0.0, 0.0}, {-1, 0.25, 5.0}};
  mGraphics->OnMouseDown(CenterX(kOutputLeft), CenterY(kOutputLeft), kLeft);
  int y = CenterY(kOutputLeft);
  for (const auto& m : moves)
  {
    SCOPED_TRACE(m.heights);
    y += m.heights * height; // the pointer may leave the control and the editor
    mGraphics->OnMouseDrag(CenterX(kOutputLeft), y, 0, m.heights * height, kLeft);
    EXPECT_EQ(Control(kOutputLeft)->GetValue(), m.value);
    EXPECT_EQ(Step(kOutputLeft), m.step);
  }
}

TEST_F(TROVEKEditorTest, TheWheelMovesAHundredthPerStepAndIgnoresPartSteps)
{
  const int x = CenterX(kMidGainLeft), y = CenterY(kMidGainLeft);
  // Part steps are cut off towards zero: 0.9 and -0.9 move nothing, and -2.7 counts as -2. From
  // 0.5, three single steps give 0.51, 0.52 and 0.53, which on 20 steps are 10.2, 10.4 and 10.6,
  // so only the third rounds to step 11.
  const struct
  {
    float d;
    double value, step;
    int frame;
  } turns[] = {{0.9f, 0.5, 10.0, 11},  {-0.9f, 0.5, 10.0, 11}, {1.0f, 0.51, 10.0, 11},
               {1.0f, 0.52, 10.0, 11}, {1.0f, 0.53, 11.0, 12}, {-2.7f, 0.51, 10.0, 11}};
  for (const auto& t : turns)
  {
    SCOPED_TRACE(t.d);
    mGraphics->OnMouseWheel(x, y, IMouseMod{}, t.d);
    EXPECT_DOUBLE_EQ(Control(kMidGainLeft)->GetValue(), t.value);
    EXPECT_EQ(Step(kMidGainLeft), t.step);
    EXPECT_EQ(Frame(kMidGainLeft), t.frame);
  }
  // Four of the six turns hold a whole step, and the -2.7 turn reports its two steps as one edit.
  ASSERT_EQ(mPlug->calls.size(), 4u) << "one perform edit per whole step, no begin or end";
  for (const HostCall& call : mPlug->calls)
    EXPECT_EQ(call.kind, HostCall::kPerform);

  // Shift makes the wheel ten times finer: 0.51 + 0.001.
  IMouseMod fine;
  fine.S = true;
  mGraphics->OnMouseWheel(x, y, fine, 1.0f);
  EXPECT_DOUBLE_EQ(Control(kMidGainLeft)->GetValue(), 0.511);
}

TEST_F(TROVEKEditorTest, AClickTogglesASwitchWithBeginPerformEndAndADoubleClickTogglesTwice)
{
  // One switch starts off and the other on, so both directions of the toggle are covered.
  const struct
  {
    int param;
    double before, after;
  } cases[] = {{kBypassLeft, 0.0, 1.0}, {kMidSide, 1.0, 0.0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.param);
    mPlug->calls.clear();
    Click(c.param, kLeft);
    EXPECT_EQ(Control(c.param)->GetValue(), c.after);
    EXPECT_EQ(Step(c.param), c.after);
    EXPECT_EQ(Frame(c.param), c.after == 1.0 ? 2 : 1);
    EXPECT_EQ(mPlug->calls, (HostCalls{Begin(c.param), Perform(c.param, c.after), End(c.param)}));

    // A double click as the window reports it: press, release, second press, release.
    mPlug->calls.clear();
    mGraphics->OnMouseDown(CenterX(c.param), CenterY(c.param), kLeft);
    mGraphics->OnMouseUp(CenterX(c.param), CenterY(c.param), kLeft);
    mGraphics->OnMouseDblClick(CenterX(c.param), CenterY(c.param), kLeft);
    mGraphics->OnMouseUp(CenterX(c.param), CenterY(c.param), kLeft);
    EXPECT_EQ(Control(c.param)->GetValue(), c.after);
    // The first press toggles back to the earlier value and the double click toggles again. The
    // second press arrives as a double click, which sends no Begin, yet its release still sends
    // End, hence five calls and not six.
    EXPECT_EQ(mPlug->calls, (HostCalls{Begin(c.param), Perform(c.param, c.before), End(c.param),
                                       Perform(c.param, c.after), End(c.param)}));
  }
}

TEST_F(TROVEKEditorTest, ARightClickOrCmdClickAsksForTheContextMenuOnlyOverAControl)
{
  IMouseMod right;
  right.R = true;
  IMouseMod cmd{true};
  cmd.Cmd = true;
  const struct
  {
    int param; // -1: the background
    IMouseMod mod;
  } cases[] = {{kHighGainRight, right}, {kLink, cmd}, {-1, right}, {-1, cmd}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.param);
    mPlug->calls.clear();
    // The point 2, 2 lies outside every rectangle of the layout table, so only the background is
    // under it.
    const int x = c.param < 0 ? 2 : CenterX(c.param);
    const int y = c.param < 0 ? 2 : CenterY(c.param);
    const double before = c.param < 0 ? 0.0 : Control(c.param)->GetValue();
    mGraphics->OnMouseDown(x, y, c.mod);
    // This drag must have no effect: the menu request takes the place of an edit, so the value
    // stays and neither Begin nor Perform joins the recorded call.
    mGraphics->OnMouseDrag(x, y + 30, 0, 30, c.mod);
    if (c.param < 0)
    {
      EXPECT_TRUE(mPlug->calls.empty());
      continue;
    }
    EXPECT_EQ(mPlug->calls, HostCalls{Menu(c.param, x, y)});
    EXPECT_EQ(Control(c.param)->GetValue(), before);
  }
}

TEST_F(TROVEKEditorTest, AHostValueBetweenStepsShowsTheFrameOfTheNearestStep)
{
  // On 20 steps, 0.51 is 10.2 and 0.49 is 9.8, both nearest to step 10 and so frame 11, while 0.47
  // is 9.4, step 9, frame 10. Values that are not normalized are steps already: 12.6 is nearest to
  // 13, frame 14.
  const struct
  {
    double value;
    bool normalized;
    int frame;
  } cases[] = {{0.51, true, 11}, {0.49, true, 11}, {0.47, true, 10}, {10.2, false, 11},
               {12.6, false, 14}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    mGraphics->SetParameterFromPlug(kHighGainLeft, c.value, c.normalized);
    mGraphics->OnTimer();
    EXPECT_EQ(Frame(kHighGainLeft), c.frame);
  }
}

TEST_F(TROVEKEditorTest, TheFirstTickDrawsTheWholeEditorFromTheImages)
{
  mGraphics->SetAllControlsDirty();
  mGraphics->OnTimer();
  // One 32-bit entry per pixel, alpha in the top byte, in rows of 1252; the entry 2 * 1252 + 2 is
  // therefore x 2, y 2.
  const uint32_t* pixels = mGraphics->GetBackBuffer();
  ASSERT_NE(pixels, nullptr);
  // ASSERT ends the test at the first bad pixel, where EXPECT could print up to 448216 failures.
  for (int i = 0; i < 1252 * 358; ++i)
    ASSERT_EQ(pixels[i] >> 24, 0xffu) << "opaque everywhere, pixel " << i;
  // Away from every control the background shows unchanged.
  const IBitmap& bg = dynamic_cast<IBitmapControl*>(mGraphics->GetControl(0))->GetBitmap();
  // The expected pixel gets full alpha, because the buffer is opaque whatever alpha the image
  // holds there.
  EXPECT_EQ(pixels[2 * 1252 + 2], bg.mData->Pixel(2, 2) | 0xff000000u);
}

} // namespace
