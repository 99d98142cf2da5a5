// The host-visible "Bypass" parameter, driven as a host drives it: points in process calls and
// set-ups; the controller refuses to set it or "Preset".
#include <gtest/gtest.h>

#include "TROVEK/TROVEKParams.h"
#include "pluginterfaces/base/ustring.h"
#include "tests/host/HostedPlugTest.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace testhost;

namespace
{
constexpr int kFrames = 256;

using BypassTest = HostedPlugTest;

TEST_F(BypassTest, PointAboveOneHalfTurnsItOn)
{
  // The threshold is strict: 0.5 itself is off and 0.5000001 is on. The cases alternate between on
  // and off, so each point has to change the state that the one before it left.
  struct Case
  {
    double value;
    bool on;
  } cases[] = {{0.51, true}, {0.5, false}, {1.0, true}, {0.0, false}, {0.5000001, true}};
  long start = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    const Channels<double> in = Sines<double>(kFrames, start);
    // Moves the sine on by one block, so that the input continues across the cases and does not
    // start over.
    start += kFrames;
    const Channels<double> out = Run(*plug, in, {{kBypass, c.value}});
    // The parameter reads back as a switch, not as the value sent: 0.51 gives 1.0.
    EXPECT_EQ(plug->Normalized(kBypass), c.on ? 1.0 : 0.0);
    EXPECT_EQ(StateOf(*plug).flag, c.on ? 1 : 0);
    // Checked in both directions. With the bypass off the output must differ from the input in at
    // least one bit, so a plug-in that always passed its input through would fail here.
    EXPECT_EQ(static_cast<bool>(SameBits(out, in)), c.on) << "passed through";
  }
}

// With the bypass on, the audio passes through bit for bit whatever else the call changes.
TEST_F(BypassTest, PassesThroughBitForBitWithEverySettingChanged)
{
  auto plug32 = NewInstance(kSample32);
  ASSERT_TRUE(plug32);
  const HostedPlugTest::Points everything = {
    {kBypass, 1.0},        {kLowGainLeft, 1.0},   {kLowGainRight, 0.0},  {kMidGainLeft, 0.05},
    {kMidGainRight, 0.95}, {kHighGainLeft, 0.0},  {kHighGainRight, 1.0}, {kLowFreqLeft, 1.0},
    {kLowFreqRight, 0.4},  {kMidFreqLeft, 0.6},   {kMidFreqRight, 1.0},  {kHighFreqLeft, 0.2},
    {kHighFreqRight, 0.8}, {kOutputLeft, 1.0},    {kOutputRight, 0.0},   {kBypassLeft, 1.0},
    {kBypassRight, 1.0},   {kLink, 1.0},          {kMidSide, 0.0}};
  for (int block = 0; block < 4; ++block)
  {
    SCOPED_TRACE(block);
    const Channels<double> in64 = Sines<double>(kFrames, block * kFrames);
    const Channels<float> in32 = Sines<float>(kFrames, block * kFrames);
    // Only block 0 carries the points. The other three blocks come without any, which shows that
    // the bypass stays on until something turns it off.
    const HostedPlugTest::Points points = block == 0 ? everything : HostedPlugTest::Points{};
    EXPECT_TRUE(SameBits(Run(*plug, in64, points), in64));
    EXPECT_TRUE(SameBits(Run(*plug32, in32, points), in32));
  }
  // The changes reached the parameters all the same.
  for (PluginInstance* instance : {plug.get(), plug32.get()})
  {
    const SavedState state = StateOf(*instance);
    // The saved state holds plain values, not normalised ones: the low gain's 1.0 is stored as
    // 20.0, the top of its range.
    EXPECT_EQ(state.values[kLowGainLeft], 20.0);
    EXPECT_EQ(state.values[kMidSide], 0.0);
    EXPECT_EQ(state.values[kLink], 1.0);
    EXPECT_EQ(state.flag, 1);
  }
}

// The filters and smoothers stand still while bypassed: after it, the output is what an
// instance gives that never saw the bypassed blocks and got their changes with the next block.
TEST_F(BypassTest, ProcessingResumesFromTheLastProcessedBlock)
{
  auto reference = NewInstance();
  ASSERT_TRUE(reference);
  const HostedPlugTest::Points changes = {{kLink, 1.0},        {kLowGainLeft, 0.9},
                                          {kMidGainRight, 0.2}, {kHighFreqLeft, 0.6},
                                          {kOutputRight, 0.7},  {kMidSide, 0.0}};
  // Depends on the block number alone, so both instances get the same samples for the same number.
  // Block 3, for example, starts at frame 768.
  auto block = [](int b) { return Sines<double>(kFrames, b * kFrames); };

  // Gives both instances the same history, with filters and a gain change in motion, before their
  // paths part.
  for (int b = 0; b < 3; ++b)
    EXPECT_TRUE(SameBits(Run(*plug, block(b), {{kLowGainRight, 0.3}}),
                         Run(*reference, block(b), {{kLowGainRight, 0.3}})));

  // This instance gets the changes in block 3 together with the bypass and stays bypassed through
  // block 4. The reference is never given these two blocks.
  ParameterChanges onWithChanges;
  onWithChanges.Add(kBypass, 1.0);
  for (const auto& change : changes)
    onWithChanges.Add(change.first, change.second);
  Channels<double> out;
  ASSERT_EQ(plug->Process(block(3), out, &onWithChanges), kResultOk);
  EXPECT_TRUE(SameBits(out, block(3)));
  EXPECT_TRUE(SameBits(Run(*plug, block(4)), block(4)));

  ParameterChanges offAgain;
  offAgain.Add(kBypass, 0.0);
  ASSERT_EQ(plug->Process(block(5), out, &offAgain), kResultOk);
  // The reference gets the same changes only now, with block 5, where the other instance leaves
  // the bypass. Equal output means that the bypassed blocks moved neither filters nor smoothers.
  ParameterChanges late;
  for (const auto& change : changes)
    late.Add(change.first, change.second);
  Channels<double> expected;
  ASSERT_EQ(reference->Process(block(5), expected, &late), kResultOk);
  EXPECT_TRUE(SameBits(out, expected));
  EXPECT_FALSE(SameBits(out, block(5))) << "processed, not passed through";
  // Further blocks follow because a small difference in filter or smoother state may show only
  // later.
  for (int b = 6; b < 9; ++b)
    EXPECT_TRUE(SameBits(Run(*plug, block(b)), Run(*reference, block(b))));
}

TEST_F(BypassTest, AcceptedSetUpTurnsItOffAndTheNextBlockIsProcessed)
{
  auto fresh = NewInstance();
  ASSERT_TRUE(fresh);
  const Channels<double> first = Sines<double>(kFrames);
  EXPECT_TRUE(SameBits(Run(*plug, first, {{kBypass, 1.0}}), first));
  ASSERT_EQ(plug->Normalized(kBypass), 1.0);

  // A set-up that is refused changes nothing.
  EXPECT_EQ(plug->SetUp(kRate, kMaxBlock, 3), kResultFalse);
  // The refused sample size, 3, is neither kSample32 nor kSample64. The bypass still being on
  // shows that the refusal came before anything was reset.
  EXPECT_EQ(plug->Normalized(kBypass), 1.0);

  // A set-up that is accepted resets the bypass in the parameter and in the saved state alike,
  // without a point from the host.
  ASSERT_EQ(plug->SetUp(kRate, kMaxBlock, kSample64), kResultOk);
  EXPECT_EQ(plug->Normalized(kBypass), 0.0);
  EXPECT_EQ(StateOf(*plug).flag, 0);
  const Channels<double> second = Sines<double>(kFrames, kFrames);
  const Channels<double> out = Run(*plug, second);
  EXPECT_FALSE(SameBits(out, second));
  // The bypassed block left the filters as they were: as good as new.
  EXPECT_TRUE(SameBits(out, Run(*fresh, second)));
}

TEST_F(BypassTest, ControllerCannotSetBypassOrPresetButParsesTheBypassTexts)
{
  // Loading a state is a way to turn the bypass on that the controller does accept; the refused
  // calls below must then leave it at 1.0.
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  EXPECT_EQ(plug->Controller()->setParamNormalized(kBypass, 0.0), kResultFalse);
  EXPECT_EQ(plug->Controller()->setParamNormalized(kPreset, 0.0), kResultFalse);
  EXPECT_EQ(plug->Normalized(kBypass), 1.0);
  EXPECT_EQ(plug->Normalized(kPreset), 0.0);
  EXPECT_TRUE(SameValues(StateOf(*plug), SavedState::Changed()));

  String128 text = {};
  EXPECT_EQ(plug->Controller()->getParamStringByValue(kBypass, 1.0, text), kResultFalse);
  EXPECT_EQ(plug->Controller()->getParamStringByValue(kPreset, 0.0, text), kResultFalse);
  // Lies outside the normalised range, so a result of 1.0 can only have been written by the
  // parser.
  ParamValue value = -1.0;
  String128 on;
  UString(on, str16BufferSize(String128)).fromAscii("on");
  EXPECT_EQ(plug->Controller()->getParamValueByString(kBypass, on, value), kResultOk);
  EXPECT_EQ(value, 1.0);
}
} // namespace
