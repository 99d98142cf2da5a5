// The 148-byte saved state as a host writes and reads it: through the edit controller, through
// the component, from streams that misbehave, and in a .vstpreset file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "TROVEK/TROVEK.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IGraphics.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "tests/host/HostedPlugTest.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace testhost;

namespace
{
// A state whose every value differs from the defaults and from SavedState::Changed(), which the
// tests load as the current one. Parameter 12 holds a value with all its bytes in use, so that a
// value delivered in part cannot pass for the current one.
SavedState DistinctState()
{
  SavedState s;
  const double values[SavedState::kValues] = {13, 14, 15, 16, 17, 18, 5, 4, 2, 1, 0, 3,
                                              40.0 / 3.0, 20, 0, 0, 1, 1};
  std::memcpy(s.values, values, sizeof(values));
  s.flag = 0;
  return s;
}

using StateTest = HostedPlugTest;

TEST_F(StateTest, NewInstanceWritesTheDefaultsByteForByte)
{
  std::vector<uint8_t> expected(148, 0);
  const uint8_t ten[8] = {0, 0, 0, 0, 0, 0, 0x24, 0x40};
  const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  for (int offset : {0, 8, 16, 24, 32, 40, 96, 104})
    std::memcpy(&expected[static_cast<size_t>(offset)], ten, 8);
  std::memcpy(&expected[136], one, 8);

  tresult controllerResult = kInternalError;
  tresult componentResult = kInternalError;
  EXPECT_EQ(plug->GetControllerState(&controllerResult), expected);
  EXPECT_EQ(plug->GetComponentState(&componentResult), expected);
  EXPECT_EQ(controllerResult, kResultOk);
  EXPECT_EQ(componentResult, kResultOk);
}

TEST_F(StateTest, WritesTheValuesAndFlagInTwoWrites)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  TestStream stream;
  EXPECT_EQ(plug->Controller()->getState(&stream), kResultOk);
  EXPECT_EQ(stream.WriteCalls(), 2);
  EXPECT_EQ(stream.Bytes(), SavedState::Changed().Encode());
}

TEST_F(StateTest, FlagFieldTurnsTheHostBypassOnWheneverItIsNotZero)
{
  for (int32_t flag : {0, 1, 2, -1, 0x100})
  {
    SCOPED_TRACE(flag);
    SavedState state;
    state.flag = flag;
    ASSERT_EQ(plug->SetControllerState(state.Encode()), kResultOk);
    const bool on = flag != 0;
    EXPECT_EQ(plug->Normalized(kBypass), on ? 1.0 : 0.0);
    EXPECT_EQ(StateOf(*plug).flag, on ? 1 : 0);
  }
}

TEST_F(StateTest, StateMovesToAnotherInstanceWithValuesAndFlag)
{
  // Values set the way a host sets them: points in process calls, the host bypass among them.
  Run(*plug, Sines<double>(64),
      {{kLink, 1.0}, {kLowGainRight, 0.25}, {kMidFreqLeft, 0.8}, {kOutputRight, 1.0},
       {kMidSide, 0.0}, {kBypass, 1.0}});
  const std::vector<uint8_t> bytes = plug->GetControllerState();
  ASSERT_EQ(bytes.size(), 148u);

  auto other = NewInstance();
  ASSERT_TRUE(other);
  ASSERT_EQ(other->SetControllerState(bytes), kResultOk);
  EXPECT_EQ(other->GetControllerState(), bytes);
  EXPECT_EQ(other->Normalized(kBypass), 1.0);
  for (ParamID p = 0; p < 18; ++p)
    EXPECT_EQ(other->Normalized(p), plug->Normalized(p)) << p;
  EXPECT_EQ(other->Normalized(kLowGainRight), 0.25);
  EXPECT_TRUE(other->Handler().Events().empty()) << "a state load tells the host nothing";
}

// Loading stores every value clamped but unrounded; a value that is not a number is not stored.
TEST_F(StateTest, ValuesAreClampedUnroundedAndNotANumberKeepsTheCurrentValue)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    int param;
    double stored;
    double expected; // NaN: the current value
  } cases[] = {
    {kLowGainLeft, 3.7, 3.7},       {kLowGainRight, 25.0, 20.0},   {kMidGainLeft, -4.0, 0.0},
    {kMidSide, 0.5, 0.5},           {kLowFreqLeft, inf, 5.0},      {kLowFreqRight, -inf, 0.0},
    {kMidGainRight, nan, nan},      {kHighFreqLeft, 5.0000001, 5.0}, {kOutputLeft, 1e308, 20.0},
    {kBypassLeft, -nan, nan},       {kLink, 0.999, 0.999},         {kHighGainLeft, -0.0, -0.0},
  };
  SavedState state = DistinctState();
  for (const Case& c : cases)
    state.values[c.param] = c.stored;
  ASSERT_EQ(plug->SetControllerState(state.Encode()), kResultOk);

  SavedState expected = DistinctState();
  for (const Case& c : cases)
    expected.values[c.param] =
      std::isnan(c.expected) ? SavedState::Changed().values[c.param] : c.expected;
  EXPECT_TRUE(SameValues(StateOf(*plug), expected));
}

// What the stream delivers decides: whole values take the stream's bytes, the rest keep the
// current values; the flag read decides the bypass and the answer; bytes after 148 stay unread.
struct StreamCase
{
  const char* name;
  size_t size;       // bytes the stream holds
  bool failShort;    // a read the stream cannot fill answers kResultFalse
  int32_t flag;      // the flag field of the stream's bytes
  tresult expected;  // the answer of setState
  int fromStream;    // parameters 0 .. fromStream-1 take the stream's values
  bool bypassAfter;  // the host bypass afterwards (it was on)
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
  *os << c.name;
}

class StateStreamTest : public HostedPlugTest, public ::testing::WithParamInterface<StreamCase>
{
};

TEST_P(StateStreamTest, ReadsWhatTheStreamDelivers)
{
  const StreamCase& c = GetParam();
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  ASSERT_EQ(plug->Normalized(kBypass), 1.0);

  SavedState source = DistinctState();
  source.flag = c.flag;
  std::vector<uint8_t> bytes = source.Encode();
  bytes.resize(c.size, 0xEE);
  TestStream stream(bytes);
  stream.FailShortReads(c.failShort);

  EXPECT_EQ(plug->Controller()->setState(&stream), c.expected);
  EXPECT_LE(stream.Position(), 148);
  SavedState expected = SavedState::Changed();
  for (int p = 0; p < c.fromStream; ++p)
    expected.values[p] = source.values[p];
  const SavedState now = StateOf(*plug);
  EXPECT_TRUE(SameValues(now, expected));
  EXPECT_EQ(now.flag, c.bypassAfter ? 1 : 0);
  EXPECT_EQ(plug->Normalized(kBypass), c.bypassAfter ? 1.0 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(
  Streams, StateStreamTest,
  ::testing::Values(
    StreamCase{"Empty", 0, false, 0, kResultOk, 0, false},
    StreamCase{"EmptyFailing", 0, true, 0, kResultFalse, 0, true},
    // Parameter 12 is delivered in part (4 of its 8 bytes) and keeps its current value.
    StreamCase{"Bytes100", 100, false, 0, kResultOk, 12, false},
    StreamCase{"Bytes144FlagReadOk", 144, false, 1, kResultOk, 18, false},
    StreamCase{"Bytes144FlagReadFails", 144, true, 0, kResultFalse, 18, true},
    // The flag's fourth byte is missing; 0x01000000 has its only set bit there.
    StreamCase{"Bytes147", 147, false, 0x01000000, kResultOk, 18, false},
    StreamCase{"Bytes147LowByte", 147, false, 0x00000100, kResultOk, 18, true},
    StreamCase{"Bytes148", 148, true, 0, kResultOk, 18, false},
    StreamCase{"Bytes200", 200, false, 2, kResultOk, 18, true}),
  [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST_F(StateTest, WriteThatTheStreamDoesNotTakeAnswersFalse)
{
  struct Case
  {
    bool refuse;
    int64_t limit;
    tresult expected;
  } cases[] = {{true, -1, kResultFalse}, {false, 0, kResultFalse}, {false, 100, kResultFalse},
               {false, 144, kResultFalse}, {false, 147, kResultFalse}, {false, 148, kResultOk}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.limit);
    TestStream controllerStream;
    controllerStream.RefuseWrites(c.refuse).LimitSize(c.limit);
    EXPECT_EQ(plug->Controller()->getState(&controllerStream), c.expected);
    TestStream componentStream;
    componentStream.RefuseWrites(c.refuse).LimitSize(c.limit);
    EXPECT_EQ(plug->Component()->getState(&componentStream), c.expected);
  }
}

// Streams that move a few bytes per call (a pipe, a socket) carry the whole state both ways.
TEST_F(StateTest, StreamsThatMoveFewBytesPerCallCarryTheWholeState)
{
  const SavedState distinct = DistinctState();
  ASSERT_EQ(plug->SetControllerState(distinct.Encode()), kResultOk);
  const std::vector<uint8_t> expected = distinct.Encode();
  for (int32 perCall : {1, 7, 100, 147})
  {
    SCOPED_TRACE(perCall);
    TestStream written;
    written.MovePerCall(perCall);
    EXPECT_EQ(plug->Controller()->getState(&written), kResultOk);
    EXPECT_EQ(written.Bytes(), expected);

    auto other = NewInstance();
    ASSERT_TRUE(other);
    ASSERT_EQ(other->SetControllerState(SavedState::Changed().Encode()), kResultOk);
    std::vector<uint8_t> longer = expected;
    longer.resize(200, 0xEE);
    TestStream read(longer);
    read.MovePerCall(perCall);
    EXPECT_EQ(other->Controller()->setState(&read), kResultOk);
    EXPECT_EQ(read.Position(), 148) << "bytes after the state stay unread";
    EXPECT_TRUE(SameValues(StateOf(*other), distinct));
    EXPECT_EQ(StateOf(*other).flag, 0);
    EXPECT_EQ(other->Normalized(kBypass), 0.0) << "the flag came whole";
  }
}

TEST_F(StateTest, ComponentStateIsTheSameStateAndTheControllerNeedsNoCopy)
{
  ASSERT_EQ(plug->SetComponentState(SavedState::Changed().Encode()), kResultOk);
  EXPECT_EQ(plug->GetControllerState(), SavedState::Changed().Encode());
  EXPECT_EQ(plug->GetComponentState(), SavedState::Changed().Encode());

  // A host hands the component's state to the controller as well: already applied, nothing read.
  TestStream stream(DistinctState().Encode());
  EXPECT_EQ(plug->Controller()->setComponentState(&stream), kResultOk);
  EXPECT_EQ(stream.ReadCalls(), 0);
  EXPECT_EQ(plug->GetComponentState(), SavedState::Changed().Encode());
}

TEST_F(StateTest, PresetFileKeepsTheSettingsLikeAHostsUserPreset)
{
  ASSERT_EQ(plug->SetControllerState(SavedState::Changed().Encode()), kResultOk);
  const std::string classID = module->ClassID();
  TUID tuid;
  std::memcpy(tuid, classID.data(), sizeof(tuid));
  const FUID cid = FUID::fromTUID(tuid);

  IPtr<MemoryStream> file = owned(new MemoryStream());
  ASSERT_TRUE(PresetFile::savePreset(file, cid, plug->Component(), plug->Controller()));
  // The component chunk holds the 148 bytes.
  const std::vector<uint8_t> saved(file->getData(), file->getData() + file->getSize());
  const std::vector<uint8_t> state = SavedState::Changed().Encode();
  ASSERT_EQ(std::memcmp(saved.data(), "VST3", 4), 0);
  EXPECT_NE(std::search(saved.begin(), saved.end(), state.begin(), state.end()), saved.end());

  auto other = NewInstance();
  ASSERT_TRUE(other);
  file->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_TRUE(PresetFile::loadPreset(file, cid, other->Component(), other->Controller()));
  EXPECT_EQ(other->GetControllerState(), state);
  EXPECT_EQ(other->Normalized(kBypass), 1.0);
}

TEST_F(StateTest, StateReadSetsEveryValueBeforeNotifyingAndMovesTheControls)
{
  // The plug-in's own class, with its notifications recorded.
  struct Recording : TROVEK
  {
    Recording() : TROVEK(IPlugInstanceInfo{}) {}
    void OnParamChange(int idx) override
    {
      std::vector<double> values;
      for (int p = 0; p < NParams(); ++p)
        values.push_back(GetParam(p)->Value());
      calls.push_back({idx, values});
      TROVEK::OnParamChange(idx);
    }
    std::vector<std::pair<int, std::vector<double>>> calls;
  };
  auto* recording = new Recording();
  auto local = PluginInstance::Adopt(static_cast<IAudioProcessor*>(recording));
  ASSERT_TRUE(local);
  ASSERT_EQ(local->Initialize(), kResultOk);
  recording->calls.clear();

  const SavedState distinct = DistinctState();
  const std::vector<double> target(std::begin(distinct.values), std::end(distinct.values));
  ASSERT_EQ(local->SetControllerState(DistinctState().Encode()), kResultOk);
  ASSERT_EQ(recording->calls.size(), 18u);
  for (int p = 0; p < 18; ++p)
  {
    EXPECT_EQ(recording->calls[static_cast<size_t>(p)].first, p);
    EXPECT_EQ(recording->calls[static_cast<size_t>(p)].second, target) << "at call " << p;
  }
  // The editor's controls show the loaded values.
  IGraphics* gui = recording->GetGUI();
  ASSERT_TRUE(gui);
  auto controlsShowTheValues = [&] {
    gui->ApplyPlugValues();
    int shown = 0;
    for (int i = 0; i < gui->NControls(); ++i)
    {
      const IControl* control = gui->GetControl(i);
      if (control->ParamIdx() >= 0 &&
          control->GetValue() == recording->GetParam(control->ParamIdx())->GetNormalized())
        ++shown;
    }
    return shown;
  };
  EXPECT_EQ(controlsShowTheValues(), 18);

  // A state that ends early still notifies every parameter, but the controls are not redrawn:
  // the two values it delivered (zeros) are not shown.
  recording->calls.clear();
  TestStream shortStream(std::vector<uint8_t>(16, 0));
  shortStream.FailShortReads();
  EXPECT_EQ(local->Controller()->setState(&shortStream), kResultFalse);
  EXPECT_EQ(recording->calls.size(), 18u);
  EXPECT_EQ(recording->GetParam(kLowGainLeft)->Value(), 0.0);
  EXPECT_EQ(controlsShowTheValues(), 16);
}
} // namespace
