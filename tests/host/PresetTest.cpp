// The host-visible "Preset" parameter, driven as a host drives it: points in process calls,
// initialise and terminate.
#include <gtest/gtest.h>

#include "TROVEK/TROVEKParams.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/host/HostedPlugTest.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace testhost;

namespace
{
// Fits within the fixture's kMaxBlock of 512.
constexpr int kFrames = 256;

using PresetTest = HostedPlugTest;

TEST_F(PresetTest, PointBelowOneLoadsTheDefaultsEveryTimeAndTellsTheHostNothing)
{
  for (double point : {0.0, 0.3, 0.99})
  {
    // The second round sends the value the parameter already has. A plug-in that reacted only to a
    // changed value would pass the first round and fail this one.
    for (int repeat = 0; repeat < 2; ++repeat)
    {
      SCOPED_TRACE(point);
      // Changed() moves all values off their defaults and turns the bypass on, so both the reset
      // and the surviving flag are visible.
      ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
      plug->Handler().Clear();
      Run(*plug, Sines<double>(kFrames), {{kPreset, point}});
      const SavedState now = StateOf(*plug);
      EXPECT_TRUE(SameValues(now, SavedState()));
      EXPECT_EQ(now.flag, 1) << "a preset load leaves the host bypass alone";
      for (ParamID p = 0; p < 18; ++p)
      {
        ParameterInfo info;
        // Two other parameters come first in the controller's list, so id p sits at index p + 2.
        ASSERT_EQ(plug->Controller()->getParameterInfo(static_cast<int32>(p) + 2, info), kResultOk);
        ASSERT_EQ(info.id, p);
        EXPECT_EQ(plug->Normalized(p), info.defaultNormalizedValue) << p;
      }
      EXPECT_TRUE(plug->Handler().Events().empty());
    }
  }
}

TEST_F(PresetTest, PointOfOneNamesNoPresetAndChangesNothing)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  // The upper boundary: 0.99 still loads the defaults, 1.0 does not.
  Run(*plug, Sines<double>(kFrames), {{kPreset, 1.0}});
  EXPECT_TRUE(SameValues(StateOf(*plug), SavedState::Changed()));
}

TEST_F(PresetTest, LaterPointInTheListDecidesBetweenPresetAndParameter)
{
  // Both points have offset 0, so list order alone decides. With the preset first, 0.75 lands on
  // top of the defaults and gives 15.0; with it last, the default 10.0 replaces that value.
  struct Case
  {
    bool presetFirst;
    double expected;
  } cases[] = {{true, 15.0}, {false, 10.0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.presetFirst);
    ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
    if (c.presetFirst)
      Run(*plug, Sines<double>(kFrames), {{kPreset, 0.0}, {kMidGainLeft, 0.75}});
    else
      Run(*plug, Sines<double>(kFrames), {{kMidGainLeft, 0.75}, {kPreset, 0.0}});
    SavedState expected;
    expected.values[kMidGainLeft] = c.expected;
    EXPECT_TRUE(SameValues(StateOf(*plug), expected));
  }
}

TEST_F(PresetTest, SecondInitializeAfterTerminateLoadsTheDefaultsAgain)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  ASSERT_EQ(plug->Terminate(), kResultOk);
  EXPECT_EQ(plug->Host().References(), 0) << "terminate gives the host context back";
  EXPECT_EQ(plug->Handler().References(), 0) << "and the component handler";
  // An empty list here, then 20 after Initialize, shows that the parameters are rebuilt and not
  // appended.
  EXPECT_EQ(plug->Controller()->getParameterCount(), 0);

  ASSERT_EQ(plug->Initialize(), kResultOk);
  EXPECT_TRUE(SameValues(StateOf(*plug), SavedState()));
  EXPECT_EQ(plug->Controller()->getParameterCount(), 20);
  FUnknownPtr<IUnitInfo> units(plug->Controller());
  ASSERT_TRUE(units);
  EXPECT_EQ(units->getUnitCount(), 1);
  EXPECT_EQ(plug->Component()->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(plug->Component()->getBusCount(kAudio, kOutput), 1);
  // Terminate also stopped processing, so the instance needs a fresh SetUp before it can take a
  // block.
  ASSERT_EQ(plug->SetUp(kRate, kMaxBlock, kSample64), kResultOk);
  Channels<double> out;
  EXPECT_EQ(plug->Process(Sines<double>(kFrames), out), kResultOk);
}

TEST_F(PresetTest, InitializeWhileInitializedIsRefusedYetLoadsTheDefaults)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  // Called on the component directly, bypassing PluginInstance::Initialize, so the handler is not
  // set again. The wrapper still counts the instance as initialised, and TearDown terminates it
  // once.
  EXPECT_EQ(plug->Component()->initialize(&plug->Host()), kResultFalse);
  EXPECT_TRUE(SameValues(StateOf(*plug), SavedState()));
  EXPECT_EQ(plug->Controller()->getParameterCount(), 20) << "nothing added twice";
  EXPECT_EQ(plug->Component()->getBusCount(kAudio, kInput), 1);
}
} // namespace
