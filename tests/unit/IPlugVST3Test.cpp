/*
 * Drives the VST3 wrapper the way a host does: parameter queries, editor edits, bus layouts,
 * processing set-up, audio blocks and saved state. Most tests take an initialized equalizer from
 * MakeInitializedPlug, call Setup, send parameter changes through HostAudio and then compare
 * values, counters or output bits. Two small probe plug-ins replace the equalizer where a test
 * must see the buffers the wrapper hands over or choose the samples it gets back. Set-up has to
 * come before audio, because it fixes the announced block size by which longer calls are split.
 * The last tests run a second thread that keeps processing, to show that host callbacks happen
 * without the plug-in's mutex.
 */
#include "kit/vst3/IPlugVST3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <xmmintrin.h>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <chrono>

#include "kit/plug/FloatingPointControl.h"
#include "tests/unit/PlugFixture.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/common/ComponentHandler.h"
#include "tests/common/TestStream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace trovek_test;

namespace
{

// A null pointer gives an empty string. Characters from 128 up become '?', so an unexpected one
// shows as a mismatch and is not silently narrowed to some other character.
std::string Ascii(const TChar* text)
{
  std::string s;
  for (; text && *text; ++text)
    s += *text < 128 ? static_cast<char>(*text) : '?';
  return s;
}

// Each char is widened on its own, which is right for ASCII text only. The closing zero is part of
// the vector, so data() can be passed as a terminated string, even for empty text.
std::vector<TChar> Utf16(const char* text)
{
  std::vector<TChar> s;
  for (; *text; ++text)
    s.push_back(static_cast<TChar>(*text));
  s.push_back(0);
  return s;
}

// Refusal is turned into a marker string, so one EXPECT_EQ covers both the result code and the
// text. In the SDK kResultOk and kResultTrue are the same value, so either answer counts as
// success.
std::string HostText(IPlugVST3& plug, ParamID tag, ParamValue normalized)
{
  String128 text = {};
  if (plug.getParamStringByValue(tag, normalized, text) != kResultOk)
    return "<refused>";
  return Ascii(text);
}

Owned<CountingTROVEK> MakeInitializedPlug()
{
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
  // in a function that returns an object. A failed initialize is reported, and the test goes on
  // with the plug.
  Owned<CountingTROVEK> plug = MakePlug();
  EXPECT_EQ(plug->initialize(nullptr), kResultOk);
  return plug;
}

// ---- The parameters as the host sees them ----

TEST(IPlugVST3Parameters, PresetAndBypassComeFirst)
{
  auto plug = MakeInitializedPlug();
  // Two host-side parameters come before the plug-in's eighteen. List position and id therefore
  // differ: plug-in parameter i sits at position i + 2 but has id i.
  ASSERT_EQ(plug->getParameterCount(), 20);

  ParameterInfo preset{};
  ASSERT_EQ(plug->getParameterInfo(0, preset), kResultTrue);
  EXPECT_EQ(Ascii(preset.title), "Preset");
  EXPECT_EQ(preset.id, 0x70727374u);
  EXPECT_EQ(preset.stepCount, 1);
  EXPECT_EQ(preset.flags, ParameterInfo::kIsProgramChange);

  ParameterInfo bypass{};
  ASSERT_EQ(plug->getParameterInfo(1, bypass), kResultTrue);
  EXPECT_EQ(Ascii(bypass.title), "Bypass");
  EXPECT_EQ(bypass.id, 0x62706173u);
  EXPECT_EQ(bypass.stepCount, 1);
  EXPECT_EQ(bypass.flags,
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass);

  // The plug-in gives text for its own eighteen only.
  EXPECT_EQ(HostText(*plug, IPlugVST3::kPresetParam, 0.0), "<refused>");
  EXPECT_EQ(HostText(*plug, IPlugVST3::kBypassParam, 1.0), "<refused>");

}

TEST(IPlugVST3Parameters, HostQueriesOutsideTheListsAreRefusedWithoutThrowing)
{
  auto plug = MakeInitializedPlug();
  EXPECT_EQ(plug->getUnitCount(), 1);
  ParameterInfo param{};
  UnitInfo unit{};
  ProgramListInfo list{};
  BusInfo bus{};
  SpeakerArrangement arr = 0;
  // These indices are just past the end or negative, or point into a list that is empty: the
  // plug-in has no program list and no event bus, so index 0 is already out of range there.
  // Exceptions must not cross the host interface.
  const struct
  {
    const char* what;
    std::function<tresult(IPlugVST3&)> call;
  } cases[] = {
    {"getParameterInfo(20)", [&](IPlugVST3& p) { return p.getParameterInfo(20, param); }},
    {"getParameterInfo(-1)", [&](IPlugVST3& p) { return p.getParameterInfo(-1, param); }},
    {"getUnitInfo(1)", [&](IPlugVST3& p) { return p.getUnitInfo(1, unit); }},
    {"getUnitInfo(-1)", [&](IPlugVST3& p) { return p.getUnitInfo(-1, unit); }},
    {"getProgramListInfo(0)", [&](IPlugVST3& p) { return p.getProgramListInfo(0, list); }},
    {"getBusInfo(input 1)", [&](IPlugVST3& p) { return p.getBusInfo(kAudio, kInput, 1, bus); }},
    {"getBusInfo(event input 0)",
     [&](IPlugVST3& p) { return p.getBusInfo(kEvent, kInput, 0, bus); }},
    {"getBusArrangement(output 1)",
     [&](IPlugVST3& p) { return p.getBusArrangement(kOutput, 1, arr); }},
    {"activateBus(input -1)",
     [&](IPlugVST3& p) { return p.activateBus(kAudio, kInput, -1, true); }},
  };
  for (const auto& c : cases)
  {
    // Starting from kResultOk makes the second check fail as well if the call throws before it can
    // assign a result.
    tresult result = kResultOk;
    EXPECT_NO_THROW(result = c.call(*plug)) << c.what << " must answer, not throw into the host";
    EXPECT_NE(result, kResultOk) << c.what;
  }
}

TEST(IPlugVST3Parameters, TheEighteenAsTheHostSeesThem)
{
  // The text columns are plain step numbers, not converted units: a gain at its default reads "10"
  // although its unit is dB. Row order is the parameter id order, since the loop uses the row
  // index as the id.
  const struct
  {
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
    const char* textAtZero;
    const char* textAtDefault;
    const char* textAtOne;
  } rows[18] = {
    {"Low Gain Left", "dB", 20, 0.5, "0", "10", "20"},
    {"Low Gain Right", "dB", 20, 0.5, "0", "10", "20"},
    {"Mid Gain Left", "dB", 20, 0.5, "0", "10", "20"},
    {"Mid Gain Right", "dB", 20, 0.5, "0", "10", "20"},
    {"High Gain Left", "dB", 20, 0.5, "0", "10", "20"},
    {"High Gain Right", "dB", 20, 0.5, "0", "10", "20"},
    {"Low Freq Left", "", 5, 0.0, "0", "0", "5"},
    {"Low Freq Right", "", 5, 0.0, "0", "0", "5"},
    {"Mid Freq Left", "", 5, 0.0, "0", "0", "5"},
    {"Mid Freq Right", "", 5, 0.0, "0", "0", "5"},
    {"High Freq Left", "", 5, 0.0, "0", "0", "5"},
    {"High Freq Right", "", 5, 0.0, "0", "0", "5"},
    {"Output Left", "dB", 20, 0.5, "0", "10", "20"},
    {"Output Right", "dB", 20, 0.5, "0", "10", "20"},
    {"Bypass Left", "", 1, 0.0, "0", "0", "1"},
    {"Bypass Right", "", 1, 0.0, "0", "0", "1"},
    {"Link", "", 1, 0.0, "0", "0", "1"},
    {"Mid/Side", "", 1, 1.0, "0", "1", "1"},
  };

  auto plug = MakeInitializedPlug();
  for (int i = 0; i < 18; ++i)
  {
    SCOPED_TRACE(rows[i].title);
    ParameterInfo info{};
    // Skips Preset and Bypass, which hold the first two positions.
    ASSERT_EQ(plug->getParameterInfo(i + 2, info), kResultTrue);
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(Ascii(info.title), rows[i].title);
    EXPECT_EQ(Ascii(info.units), rows[i].units);
    EXPECT_EQ(info.stepCount, rows[i].stepCount);
    EXPECT_EQ(info.defaultNormalizedValue, rows[i].defaultNormalized);
    // The flags are compared whole, so even the two-position switches must not carry the list or
    // bypass flag that the host's own Bypass parameter has.
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.unitId, kRootUnitId);
    Parameter* object = plug->getParameterObject(static_cast<ParamID>(i));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getPrecision(), 0);

    EXPECT_EQ(plug->getParamNormalized(static_cast<ParamID>(i)), rows[i].defaultNormalized);
    EXPECT_EQ(HostText(*plug, static_cast<ParamID>(i), 0.0), rows[i].textAtZero);
    EXPECT_EQ(HostText(*plug, static_cast<ParamID>(i), rows[i].defaultNormalized),
              rows[i].textAtDefault);
    EXPECT_EQ(HostText(*plug, static_cast<ParamID>(i), 1.0), rows[i].textAtOne);
    // The SDK's own path to the text goes through the same parameter object.
    String128 text = {};
    // Naming the base class switches off virtual dispatch, so EditController's own version runs
    // here even if the plug-in overrides the method. Both routes must give the same text.
    ASSERT_EQ(plug->EditController::getParamStringByValue(static_cast<ParamID>(i), 1.0, text),
              kResultTrue);
    EXPECT_EQ(Ascii(text), rows[i].textAtOne);
  }
}

TEST(IPlugVST3Parameters, NormalizedValuesBecomeWholeSteps)
{
  // The value read back is that of the stored step, not the one sent. For kMidFreqRight, 0.5 of 5
  // steps is 2.5, which rounds up to 3 and reads back as 0.6; 0.529 of 20 becomes step 11 and
  // reads back as 0.55.
  const struct
  {
    ParamID tag;
    ParamValue normalized;
    double step;
    ParamValue readBack;
  } cases[] = {
    {kLowGainLeft, 0.525, 11, 0.55}, {kLowGainLeft, 0.529, 11, 0.55},
    {kLowGainLeft, 1.0, 20, 1.0},    {kLowGainLeft, 0.0, 0, 0.0},
    {kMidFreqRight, 0.5, 3, 0.6},    {kMidSide, 0.4, 0, 0.0},
    {kLink, 0.5, 1, 1.0},
  };
  for (const auto& c : cases)
  {
    auto plug = MakeInitializedPlug();
    // Counting from a baseline keeps calls made during construction or initialization out of the
    // result.
    const int calls = plug->paramChangeCalls;
    EXPECT_EQ(plug->setParamNormalized(c.tag, c.normalized), kResultOk);
    EXPECT_EQ(plug->GetParam(static_cast<int>(c.tag))->Value(), c.step)
      << "tag " << c.tag << " normalized " << c.normalized;
    EXPECT_EQ(plug->getParamNormalized(c.tag), c.readBack);
    EXPECT_EQ(plug->paramChangeCalls, calls) << "set-normalized must not run OnParamChange";
  }
}

TEST(IPlugVST3Parameters, SetNormalizedLeavesTheCacheAlone)
{
  auto plug = MakeInitializedPlug();
  // The parameter itself goes to step 20 here, yet stepCache must still show the default 10. The
  // cache follows editor edits and the changes delivered with a process call, not this controller
  // call.
  ASSERT_EQ(plug->setParamNormalized(kLowGainLeft, 1.0), kResultOk);
  ASSERT_EQ(plug->setParamNormalized(kBypassLeft, 1.0), kResultOk);
  EXPECT_EQ(plug->stepCache[kLowGainLeft], 10.0);
  EXPECT_EQ(plug->stepCache[kBypassLeft], 0.0);
  // Id 18 is the first one after the eighteen parameters.
  EXPECT_EQ(plug->setParamNormalized(18, 0.5), kResultFalse);
}

TEST(IPlugVST3Parameters, TextAndTypedTextEdgeCases)
{
  auto plug = MakeInitializedPlug();
  // Text is cut toward zero before any rounding takes place: 0.529 is 10.58 and reads "10". Once
  // applied, the same value is stored as step 11, whose own normalized value 0.55 reads "11".
  EXPECT_EQ(HostText(*plug, kLowGainLeft, 0.529), "10");
  EXPECT_EQ(HostText(*plug, kLowGainLeft, 0.55), "11");
  EXPECT_EQ(HostText(*plug, kMidSide, plug->getParamNormalized(kMidSide)), "1");
  EXPECT_EQ(plug->getParamNormalized(kMidSide), 1.0);
  EXPECT_EQ(plug->getParamNormalized(kLink), 0.0);
  EXPECT_EQ(HostText(*plug, kLink, plug->getParamNormalized(kLink)), "0");
  EXPECT_EQ(HostText(*plug, 18, 0.5), "<refused>");

  // Typed numbers are clamped but not rounded during parsing; rounding comes when the result is
  // applied. "12.5" gives 0.625, and setting that stores 13. "7" on a 0..5 range is held at 5 and
  // gives 1.0. Leading blanks and text after the number are accepted.
  const struct
  {
    ParamID tag;
    const char* typed;
    ParamValue normalized;
    double applied;
  } typed[] = {
    {kLowFreqLeft, "7", 1.0, 5},      {kLowFreqLeft, "-2", 0.0, 0},
    {kLowGainLeft, "12.5", 0.625, 13}, {kLowGainLeft, " 3", 0.15, 3},
    {kHighFreqRight, "2", 0.4, 2},    {kLowGainLeft, "3 dB", 0.15, 3},
  };
  for (const auto& t : typed)
  {
    SCOPED_TRACE(t.typed);
    std::vector<TChar> text = Utf16(t.typed);
    // -1 is not a valid normalized value, so a call that reports success without writing its
    // result is caught.
    ParamValue n = -1.0;
    ASSERT_EQ(plug->getParamValueByString(t.tag, text.data(), n), kResultTrue);
    EXPECT_EQ(n, t.normalized);
    ASSERT_EQ(plug->setParamNormalized(t.tag, n), kResultOk);
    EXPECT_EQ(plug->GetParam(static_cast<int>(t.tag))->Value(), t.applied);
  }

  // Text must begin with a number after any blanks. "nan" is refused too, although the standard C
  // number parsers would accept it.
  for (const char* bad : {"", "abc", "dB 3", "nan"})
  {
    std::vector<TChar> text = Utf16(bad);
    ParamValue n = -1.0;
    EXPECT_EQ(plug->getParamValueByString(kLowGainLeft, text.data(), n), kResultFalse)
      << '"' << bad << '"';
  }
}

// ---- Editor edits reach the host ----

using HandlerEvent = testhost::ComponentHandler::Event;

TEST(IPlugVST3Editing, AnEditorEditIsSetSentAndCached)
{
  // The handler is declared outside the inner scope so that it outlives the plug-in that holds a
  // pointer to it.
  testhost::ComponentHandler handler;
  {
    auto plug = MakeInitializedPlug();
    plug->setComponentHandler(&handler);
    const int calls = plug->paramChangeCalls;

    // Begin and End bracket the edit so the host can treat it as one gesture. The event list is
    // compared as a whole, so a missing, repeated or reordered call fails the test.
    plug->BeginInformHostOfParamChange(kMidGainLeft);
    plug->SetParameterFromGUI(kMidGainLeft, 0.7);
    plug->EndInformHostOfParamChange(kMidGainLeft);

    EXPECT_EQ(handler.Events(), (std::vector<HandlerEvent>{HandlerEvent::Begin(kMidGainLeft),
                                                           HandlerEvent::Perform(kMidGainLeft, 0.7),
                                                           HandlerEvent::End(kMidGainLeft)}));
    // 0.7 of 20 is step 14. Unlike setParamNormalized, an editor edit also updates the cache and
    // runs OnParamChange exactly once.
    EXPECT_EQ(plug->GetParam(kMidGainLeft)->Value(), 14.0);
    EXPECT_EQ(plug->stepCache[kMidGainLeft], 14.0);
    EXPECT_EQ(plug->paramChangeCalls, calls + 1);
    EXPECT_EQ(plug->lastParamChange, kMidGainLeft);
    plug->setComponentHandler(nullptr);
  }
}

// ---- Buses ----

struct BusState
{
  std::string inName;
  int32 inChannels;
  std::string outName;
  int32 outChannels;
};

// Also checks that there is one audio bus in each direction, so every layout test confirms that a
// change of arrangement neither adds nor drops a bus.
BusState Buses(IPlugVST3& plug)
{
  BusInfo in{};
  BusInfo out{};
  EXPECT_EQ(plug.getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(plug.getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(plug.getBusInfo(kAudio, kInput, 0, in), kResultTrue);
  EXPECT_EQ(plug.getBusInfo(kAudio, kOutput, 0, out), kResultTrue);
  return {Ascii(in.name), in.channelCount, Ascii(out.name), out.channelCount};
}

void ExpectBuses(IPlugVST3& plug, const BusState& expected)
{
  const BusState b = Buses(plug);
  EXPECT_EQ(b.inName, expected.inName);
  EXPECT_EQ(b.inChannels, expected.inChannels);
  EXPECT_EQ(b.outName, expected.outName);
  EXPECT_EQ(b.outChannels, expected.outChannels);
}

TEST(IPlugVST3Buses, InitializeMakesAStereoMainInputAndOutput)
{
  auto plug = MakeInitializedPlug();
  ExpectBuses(*plug, {"Main Input", 2, "Output", 2});
  BusInfo in{};
  ASSERT_EQ(plug->getBusInfo(kAudio, kInput, 0, in), kResultTrue);
  EXPECT_EQ(in.busType, kMain);
  // Only the default-active bit is tested, so other flags on the bus do not affect this check.
  EXPECT_EQ(in.flags & BusInfo::kDefaultActive, static_cast<uint32>(BusInfo::kDefaultActive));
  EXPECT_EQ(plug->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(plug->getLatencySamples(), 0u);
  EXPECT_EQ(plug->getTailSamples(), kNoTail);
}

TEST(IPlugVST3Buses, ArrangementsFollowTheLegalLayouts)
{
  const SpeakerArrangement M = SpeakerArr::kMono;
  const SpeakerArrangement S = SpeakerArr::kStereo;
  const SpeakerArrangement S51 = SpeakerArr::k51;
  const BusState unchanged{"Main Input", 2, "Output", 2};
  // A result of kResultFalse does not mean that nothing changed. With two mono input buses offered
  // the call is refused, yet the first input and the output have already become mono. In the
  // stereo-first case the layout was stereo before, so the same partial handling leaves no trace.
  const struct
  {
    const char* what;
    std::vector<SpeakerArrangement> ins;
    std::vector<SpeakerArrangement> outs;
    tresult result;
    BusState after;
  } cases[] = {
    {"mono to mono", {M}, {M}, kResultOk, {"Input", 1, "Output", 1}},
    {"stereo to stereo", {S}, {S}, kResultOk, unchanged},
    {"mono to stereo", {M}, {S}, kResultFalse, unchanged},
    {"stereo to mono", {S}, {M}, kResultFalse, unchanged},
    {"5.1 to 5.1", {S51}, {S51}, kResultFalse, unchanged},
    {"no input arrangement", {}, {S}, kResultFalse, unchanged},
    {"no output arrangement", {S}, {}, kResultFalse, unchanged},
    {"two input buses, mono first", {M, M}, {M}, kResultFalse, {"Input", 1, "Output", 1}},
    {"two input buses, stereo first", {S, M}, {S}, kResultFalse, unchanged},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakeInitializedPlug();
    std::vector<SpeakerArrangement> ins = c.ins;
    std::vector<SpeakerArrangement> outs = c.outs;
    // An empty list is passed as a null pointer with a count of zero, so the plug-in must look at
    // the counts before it reads an arrangement.
    EXPECT_EQ(plug->setBusArrangements(ins.empty() ? nullptr : ins.data(),
                                       static_cast<int32>(ins.size()),
                                       outs.empty() ? nullptr : outs.data(),
                                       static_cast<int32>(outs.size())),
              c.result);
    ExpectBuses(*plug, c.after);
  }
}

TEST(IPlugVST3Buses, BackFromMonoTheStereoInputIsNamedInput)
{
  auto plug = MakeInitializedPlug();
  SpeakerArrangement mono = SpeakerArr::kMono;
  SpeakerArrangement stereo = SpeakerArr::kStereo;
  // The detour through mono is what matters. Asking for stereo straight after initialize leaves
  // the name "Main Input", as the layout table shows, but a bus changed to mono is renamed "Input"
  // and keeps that name when it returns to stereo.
  ASSERT_EQ(plug->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
  ASSERT_EQ(plug->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
  ExpectBuses(*plug, {"Input", 2, "Output", 2});
  SpeakerArrangement arr = 0;
  ASSERT_EQ(plug->getBusArrangement(kInput, 0, arr), kResultTrue);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
}

// ---- Processing set-up ----

TEST(IPlugVST3Setup, StoresRateAndBlockSizeClearsTheHostBypassAndResets)
{
  auto plug = MakeInitializedPlug();
  EXPECT_EQ(plug->GetSampleRate(), 44100.0);
  EXPECT_EQ(plug->resetCalls, 0) << "neither construction nor initialise resets";

  ParameterChanges bypassOn;
  bypassOn.AddQueue(IPlugVST3::kBypassParam, {1.0});
  HostAudio<float> audio(2, 1);
  // A call of zero frames delivers the parameter change alone. The bypass has to be on before
  // Setup, or the later check that set-up clears it would prove nothing.
  ASSERT_EQ(audio.Process(*plug, 0, 0, &bypassOn), kResultOk);
  ASSERT_TRUE(plug->GetHostBypass());

  ASSERT_EQ(trovek_test::Setup(*plug, 96000.0, 333, kSample32), kResultOk);
  EXPECT_EQ(plug->GetSampleRate(), 96000.0);
  EXPECT_EQ(plug->GetBlockSize(), 333);
  EXPECT_FALSE(plug->GetHostBypass());
  EXPECT_EQ(plug->resetCalls, 1);
  EXPECT_EQ(plug->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(plug->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(plug->canProcessSampleSize(2), kResultFalse);

  // Both limits are themselves accepted; the rates refused in the next test start just outside
  // them.
  for (double rate : {IPlugVST3::kMinSampleRate, IPlugVST3::kMaxSampleRate})
  {
    ASSERT_EQ(trovek_test::Setup(*plug, rate, 64), kResultOk) << rate;
    EXPECT_EQ(plug->GetSampleRate(), rate);
  }
}

TEST(IPlugVST3Setup, RefusesABadSampleSizeOrRateAndChangesNothing)
{
  // Testing for a positive finite rate is not enough: the subnormal rate, 1e-300 and 1 Hz are all
  // positive and finite and must still be refused. The values right next to the limits show that
  // no tolerance is applied there.
  const struct
  {
    const char* what;
    int32 sampleSize;
    double rate;
  } cases[] = {
    {"sample size 2", 2, 48000.0},
    {"sample size -1", -1, 48000.0},
    {"rate 0", kSample64, 0.0},
    {"rate -0", kSample64, -0.0},
    {"negative rate", kSample32, -48000.0},
    {"infinite rate", kSample64, std::numeric_limits<double>::infinity()},
    {"not-a-number rate", kSample64, std::numeric_limits<double>::quiet_NaN()},
    {"smallest subnormal rate", kSample64, 4.9e-324},
    {"rate 1e-300", kSample64, 1e-300},
    {"rate 1", kSample64, 1.0},
    {"rate 8", kSample32, 8.0},
    {"just below 8000 Hz", kSample64, 7999.999},
    {"just above 384000 Hz", kSample64, 384000.001},
    {"the next double above 384000 Hz", kSample32, 384000.00000000006},
    {"rate 768000", kSample64, 768000.0},
    {"rate 1536000", kSample64, 1536000.0},
    {"rate 1e7", kSample32, 1e7},
    {"rate 1e300", kSample64, 1e300},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakeInitializedPlug();
    // A good set-up and an active host bypass come first, so each thing that a refused call might
    // disturb has a known value that differs from its starting state.
    ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
    ParameterChanges bypassOn;
    bypassOn.AddQueue(IPlugVST3::kBypassParam, {1.0});
    HostAudio<double> audio(2, 200);
    ASSERT_EQ(audio.Process(*plug, 0, 0, &bypassOn), kResultOk);
    const int resets = plug->resetCalls;

    // The block size 512 is legal and differs from the current 64, so a set-up that stored its
    // fields before checking them would show in GetBlockSize.
    ProcessSetup setup{kRealtime, c.sampleSize, 512, c.rate};
    EXPECT_EQ(plug->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(plug->GetBlockSize(), 64);
    // An accepted set-up clears the host bypass, so finding it still on shows that the refusal
    // came before that step.
    EXPECT_TRUE(plug->GetHostBypass());
    EXPECT_EQ(plug->resetCalls, resets);
  }
}

// ---- Processing ----

// A plug-in of one parameter whose block copies its inputs and records what it was given.
class ProbePlug : public IPlugVST3
{
public:
  ProbePlug()
    : IPlugVST3(IPlugInstanceInfo{}, 1, "1-1 2-2", 1, "Probe", "", "Test", 0x10000, 1, 2, 0,
                false, true, false, 0)
  {
    GetParam(0)->InitInt("Gain", 10, 0, 20, "dB", "");
    MakeDefaultPreset("-", 1);
  }

  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override
  {
    // Calls past the end of the array are still counted but not recorded. The test with the
    // largest frame count makes 32768 calls, far more than the 16 entries.
    if (calls < kMaxCalls)
      frames[calls] = nFrames;
    ++calls;
    totalFrames += nFrames;
    if (!copy)
      return;
    // Pointers are compared here, not samples: the spare input must not be the spare output's
    // buffer or the first input's, even while their contents happen to agree.
    if (inputs[1] == outputs[1] || inputs[0] == inputs[1])
      sharedSpare = true;
    IPlugBase::ProcessDoubleReplacing(inputs, outputs, nFrames);
    for (int i = 0; i < nFrames; ++i)
    {
      // Comparing bits makes a negative zero count as noise too. The 7.0 written below is the
      // trap: if a later block got this buffer as its input, the value would be found here.
      if (Bits(inputs[1][i]) != 0 && monoHost)
        noisySpareInput = true;
      // What the plug-in's second lane would do with the spare output.
      if (monoHost)
        outputs[1][i] = 7.0;
    }
  }

  static constexpr int kMaxCalls = 16;
  int frames[kMaxCalls] = {};
  int calls = 0;
  long long totalFrames = 0;
  bool copy = true;
  bool monoHost = false;
  bool sharedSpare = false;
  bool noisySpareInput = false;
};

// The channel number shifts the phase by one radian, so the channels carry different samples and a
// swapped or duplicated channel cannot pass a comparison.
template <typename Sample>
void FillDistinct(HostAudio<Sample>& audio)
{
  for (size_t c = 0; c < audio.in.size(); ++c)
    for (size_t i = 0; i < audio.in[c].size(); ++i)
      audio.in[c][i] = static_cast<Sample>(std::sin(0.01 * static_cast<double>(i) + c) * 0.9);
}

TEST(IPlugVST3Process, OnlyTheLastPointOfEachQueueIsApplied)
{
  auto plug = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
  const int calls = plug->paramChangeCalls;
  ParameterChanges changes;
  // Taking the first point of the queue would give step 20 and the middle one step 0; the last,
  // 0.7, gives 14. The bypass queue goes on and then off again, and must end off.
  changes.AddQueue(kLowGainLeft, {1.0, 0.0, 0.7})
    .AddQueue(kMidFreqLeft, {0.2, 1.0})
    .AddQueue(kLink, {0.0, 1.0})
    .AddQueue(IPlugVST3::kBypassParam, {1.0, 0.0});
  HostAudio<double> audio(2, 64);
  ASSERT_EQ(audio.Process(*plug, 0, 64, &changes), kResultOk);
  EXPECT_EQ(plug->GetParam(kLowGainLeft)->Value(), 14.0);
  EXPECT_EQ(plug->stepCache[kLowGainLeft], 14.0);
  EXPECT_EQ(plug->GetParam(kMidFreqLeft)->Value(), 5.0);
  EXPECT_EQ(plug->stepCache[kMidFreqLeft], 5.0);
  EXPECT_EQ(plug->GetParam(kLink)->Value(), 1.0);
  EXPECT_FALSE(plug->GetHostBypass());
  // Four queues but three calls: the host bypass is not one of the plug-in's own parameters and
  // does not reach OnParamChange.
  EXPECT_EQ(plug->paramChangeCalls, calls + 3) << "one OnParamChange per changed parameter";
  EXPECT_EQ(plug->convertedValue[kLowGainLeft], 2.0) << "the block ran after the changes";
}

TEST(IPlugVST3Process, ParameterChangesApplyWithoutFramesOrBuffers)
{
  const struct
  {
    const char* what;
    int32 frames;
    bool busWithoutBuffers;
  } cases[] = {{"0 frames, no buses", 0, false},
               {"0 frames, a bus without buffers", 0, true},
               {"negative frames, no buses", -5, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakeInitializedPlug();
    ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
    ParameterChanges changes;
    // Only the left gain is sent. Link is at its default 0 and the right gain is still expected to
    // follow, so 0 must not be read as unlinked.
    changes.AddQueue(kLowGainLeft, {1.0});
    // A default-constructed bus has null channel pointers. With numChannels set to 2 below, it
    // announces channels for which there is no memory, so the plug-in must check the pointers or
    // the frame count before using them.
    AudioBusBuffers in;
    AudioBusBuffers out;
    in.numChannels = out.numChannels = 2;
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = c.frames;
    if (c.busWithoutBuffers)
    {
      data.numInputs = data.numOutputs = 1;
      data.inputs = &in;
      data.outputs = &out;
    }
    data.inputParameterChanges = &changes;
    EXPECT_EQ(plug->process(data), kResultOk);
    EXPECT_EQ(plug->GetParam(kLowGainLeft)->Value(), 20.0);
    EXPECT_EQ(plug->stepCache[kLowGainLeft], 20.0);
    // The block's set-up ran: the link copied the change and the tables converted it.
    EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 20.0);
    EXPECT_EQ(plug->convertedValue[kLowGainRight], 6.0);
  }
}

TEST(IPlugVST3Process, WhileTheHostBypassIsOnChangesApplyButTheBlockStandsStill)
{
  auto plug = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
  HostAudio<double> audio(2, 64);
  FillDistinct(audio);
  // A normal block first moves the processing state away from its initial values; otherwise a
  // state that was wrongly reset during bypass could look unchanged.
  ASSERT_EQ(audio.Process(*plug, 0, 64), kResultOk);

  ParameterChanges changes;
  changes.AddQueue(IPlugVST3::kBypassParam, {1.0}).AddQueue(kLowGainLeft, {0.0});
  // The snapshot is taken before the bypassed block, and the one permitted difference, the cached
  // step of the changed gain, is then patched into it. Any other member that moves is reported by
  // FirstDifference.
  Members before(*plug);
  ASSERT_EQ(audio.Process(*plug, 0, 64, &changes), kResultOk);
  EXPECT_TRUE(plug->GetHostBypass());
  EXPECT_EQ(plug->stepCache[kLowGainLeft], 0.0);
  before.stepCache[kLowGainLeft] = 0.0;
  EXPECT_EQ(FirstDifference(Members(*plug), before), nullptr);
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 10.0) << "no block, so no link";
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(Bits(audio.out[c][i]), Bits(audio.in[c][i])) << c << ":" << i;
}

// Samples are compared as bits because == would call a NaN unequal to itself and the two zeros
// equal. The caller's changes go in with the audio, so a bypass queue takes effect for this very
// block.
template <typename Plug>
void ExpectExact32BitRoundTrip(Plug& plug, ParameterChanges* changes)
{
  const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu,
                               0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u,
                               0x7FC12345u, 0xFFC00001u, 0x3F800000u, 0x33800000u};
  const int n = 63; // odd: the last sample converts on its own
  HostAudio<float> audio(2, n);
  FillDistinct(audio);
  for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i)
  {
    // The left channel holds the special values from the front and the right channel from the
    // back. They therefore meet both the grouped conversion at the start and the single sample
    // left over at the end.
    audio.in[0][i] = FromBits32(specials[i]);
    audio.in[1][n - 1 - i] = FromBits32(specials[i]);
  }
  ASSERT_EQ(audio.Process(plug, 0, n, changes), kResultOk);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(Bits(audio.out[c][i]), Bits(audio.in[c][i])) << "channel " << c << " frame " << i;
}

TEST(IPlugVST3Process, ThirtyTwoBitBuffersRoundTripExactlyThroughAPassThrough)
{
  ProbePlug probe;
  ASSERT_EQ(probe.initialize(nullptr), kResultOk);
  ASSERT_EQ(trovek_test::Setup(probe, 48000.0, 64, kSample32), kResultOk);
  ExpectExact32BitRoundTrip(probe, nullptr);
  probe.terminate();
}

TEST(IPlugVST3Process, ThirtyTwoBitBuffersRoundTripExactlyThroughTheHostBypass)
{
  auto plug = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*plug, 44100.0, 64, kSample32), kResultOk);
  ParameterChanges bypassOn;
  bypassOn.AddQueue(IPlugVST3::kBypassParam, {1.0});
  // The bypass is switched on by the same call that carries the audio, which works because
  // parameter changes are applied before the samples are handled.
  ExpectExact32BitRoundTrip(*plug, &bypassOn);
}

// Writes a table of doubles to both outputs, cycled and continued from call to call (the right
// output three entries ahead).
class NarrowingProbe : public IPlugVST3
{
public:
  NarrowingProbe(const double* table, int count)
    : IPlugVST3(IPlugInstanceInfo{}, 1, "2-2", 1, "Probe", "", "Test", 0x10000, 1, 2, 0, false,
                true, false, 0)
    , mTable(table)
    , mCount(count)
  {
    GetParam(0)->InitInt("Gain", 10, 0, 20, "dB", "");
    MakeDefaultPreset("-", 1);
  }

  // The value written to output c at frame i, counted from the first call.
  double At(int c, long i) const { return mTable[(i + 3 * c) % mCount]; }

  // mNext moves on by the frames of each call, so the table continues across calls and across
  // pieces of one call. A test that predicts values with At has to advance its own frame counter
  // by the same amounts.
  void ProcessDoubleReplacing(double**, double** outputs, int nFrames) override
  {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = At(c, mNext + i);
    mNext += nFrames;
  }

private:
  const double* mTable;
  int mCount;
  long mNext = 0;
};

TEST(IPlugVST3Process, ThirtyTwoBitOutputsAreTheFloatsOfTheSamplesSaturatingFiniteOnesBeyond)
{
  const double largest = std::numeric_limits<float>::max();
  const double inf = std::numeric_limits<double>::infinity();
  // Around the largest float: the doubles above it that a plain conversion rounds down to it
  // (below the midpoint to 2^128) and those it rounds up to an infinity; rounding within the
  // range and into the subnormal floats; infinities beside saturating samples.
  const double table[] = {largest, std::nextafter(largest, inf), 0x1.fffffefffffffp127,
                          0x1.ffffffp127, 1e39, std::numeric_limits<double>::max(), -largest,
                          -0x1.ffffffp127, -1e300, inf, -inf, 0.1, -1.0 / 3.0, -0.0, 1e-40,
                          0x1p-150, 0x1.8p-150, -0x1.fffffep-127, 2.5};
  // The table has 19 entries, an odd number, so each pass through it starts at a different place
  // relative to conversion groups of two, four or eight samples.
  const int count = static_cast<int>(sizeof table / sizeof table[0]);
  NarrowingProbe probe(table, count);
  ASSERT_EQ(probe.initialize(nullptr), kResultOk);
  ASSERT_EQ(trovek_test::Setup(probe, 48000.0, 64, kSample32), kResultOk);
  // Mirrors the probe's own position: after the calls of 1 and 2 frames, both stand at 3.
  long frame = 0;
  // Calls of every length up to nine put each sample at each place of the conversion's groups.
  for (int frames : {1, 2, 3, 4, 5, 6, 7, 8, 9, 33, 64})
  {
    HostAudio<float> audio(2, frames);
    ASSERT_EQ(audio.Process(probe, 0, frames), kResultOk);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i)
      {
        // Only finite values are limited. 1e39 becomes the largest float and -1e300 its negative,
        // while a true infinity stays infinite. Values within the range follow the ordinary
        // conversion, including its rounding into subnormals.
        const double v = probe.At(c, frame + i);
        const float expected = std::isfinite(v) && std::fabs(v) > largest
                                 ? static_cast<float>(std::copysign(largest, v))
                                 : static_cast<float>(v);
        ASSERT_EQ(Bits(audio.out[c][i]), Bits(expected))
          << "channel " << c << " frame " << i << " of " << frames << ": " << v;
      }
    frame += frames;
  }
  probe.terminate();
}

// The host side has one channel whatever the bus layout says, so the wrapper must supply the
// second input and output that the probe's block works on.
template <typename Sample>
void ProcessOneChannel(ProbePlug& probe, int frames)
{
  HostAudio<Sample> audio(1, frames);
  FillDistinct(audio);
  ASSERT_EQ(audio.Process(probe, 0, frames), kResultOk);
  EXPECT_EQ(audio.out[0], audio.in[0]);
}

TEST(IPlugVST3Process, OneHostChannelLeavesASilentSpareInputNeverSharedWithAnOutput)
{
  for (int32 size : {kSample32, kSample64})
    for (bool monoBus : {true, false})
    {
      SCOPED_TRACE(::testing::Message() << (size == kSample32 ? "32-bit" : "64-bit")
                                        << (monoBus ? ", mono bus" : ", stereo bus"));
      ProbePlug probe;
      // Makes the probe write 7.0 to the spare output and check that the spare input is silent.
      probe.monoHost = true;
      ASSERT_EQ(probe.initialize(nullptr), kResultOk);
      SpeakerArrangement mono = SpeakerArr::kMono;
      if (monoBus)
      {
        // Without this call the bus stays stereo and the host simply delivers fewer channels than
        // announced; both routes need the same spare buffers.
        ASSERT_EQ(probe.setBusArrangements(&mono, 1, &mono, 1), kResultOk);
      }
      ASSERT_EQ(trovek_test::Setup(probe, 48000.0, 32, size), kResultOk);
      // The spare output is written every block; a new block size renews the buffers.
      for (int maxBlock : {32, 32, 48, 48, 16})
      {
        // Repeating a size shows whether anything written in the previous block leaks into the
        // spare input, while 48 and then 16 make the buffers grow and shrink.
        ASSERT_EQ(trovek_test::Setup(probe, 48000.0, maxBlock, size), kResultOk);
        if (size == kSample32)
          ProcessOneChannel<float>(probe, maxBlock);
        else
          ProcessOneChannel<double>(probe, maxBlock);
      }
      // Each block is exactly as long as announced, so none is split and five blocks give five
      // calls.
      EXPECT_EQ(probe.calls, 5);
      EXPECT_FALSE(probe.sharedSpare);
      EXPECT_FALSE(probe.noisySpareInput) << "the spare input must stay silent";
      probe.terminate();
    }
}

TEST(IPlugVST3Process, MoreFramesThanAnnouncedComeInPiecesOfTheAnnouncedSize)
{
  for (int32 size : {kSample32, kSample64})
  {
    SCOPED_TRACE(size == kSample32 ? "32-bit" : "64-bit");
    ProbePlug probe;
    ASSERT_EQ(probe.initialize(nullptr), kResultOk);
    ASSERT_EQ(trovek_test::Setup(probe, 48000.0, 64, size), kResultOk);
    if (size == kSample32)
    {
      HostAudio<float> audio(2, 200);
      FillDistinct(audio);
      ASSERT_EQ(audio.Process(probe, 0, 200), kResultOk);
      EXPECT_EQ(audio.out, audio.in);
    }
    else
    {
      HostAudio<double> audio(2, 200);
      FillDistinct(audio);
      ASSERT_EQ(audio.Process(probe, 0, 200), kResultOk);
      EXPECT_EQ(audio.out, audio.in);
    }
    // 200 frames at an announced 64 are split into 64 + 64 + 64 + 8. The output comparison above
    // also proves that the pieces join without a gap or an overlap.
    ASSERT_EQ(probe.calls, 4);
    EXPECT_EQ(probe.frames[0], 64);
    EXPECT_EQ(probe.frames[1], 64);
    EXPECT_EQ(probe.frames[2], 64);
    EXPECT_EQ(probe.frames[3], 8);
    probe.terminate();
  }
}

TEST(IPlugVST3Process, AHugeAnnouncedBlockSizeCostsBoundedBuffers)
{
  ProbePlug probe;
  ASSERT_EQ(probe.initialize(nullptr), kResultOk);
  // Buffers sized directly from this number would need gigabytes. The announced value is still
  // reported back unchanged, but the pieces are capped at 65536 frames.
  ASSERT_EQ(trovek_test::Setup(probe, 48000.0, std::numeric_limits<int32>::max(), kSample32),
            kResultOk);
  EXPECT_EQ(probe.GetBlockSize(), std::numeric_limits<int32>::max());
  // Five frames more than the cap, so that the split becomes visible as 65536 + 5.
  const int frames = (1 << 16) + 5;
  HostAudio<float> audio(2, frames);
  FillDistinct(audio);
  ASSERT_EQ(audio.Process(probe, 0, frames), kResultOk);
  EXPECT_EQ(audio.out, audio.in);
  ASSERT_EQ(probe.calls, 2);
  EXPECT_EQ(probe.frames[0], 1 << 16);
  EXPECT_EQ(probe.frames[1], 5);
  probe.terminate();
}

// A host audio thread with flush-to-zero and denormals-are-zero gets the same bits as one in the
// default state, and keeps its own state.
TEST(IPlugVST3Process, TheHostsFloatingPointStateChangesNoBit)
{
  auto host = MakeInitializedPlug();
  auto plain = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*host, 48000.0, 256, kSample64), kResultOk);
  ASSERT_EQ(trovek_test::Setup(*plain, 48000.0, 256, kSample64), kResultOk);
  // Smoothers about to decay into subnormal numbers, where flushing would change their bits.
  for (auto* plug : {host.get(), plain.get()})
    for (Smooth& s : plug->smoothers)
      s.z = 2.3e-308;

  HostAudio<double> a(2, 256);
  FillDistinct(a);
  // A copy gives both plug-ins identical input, which leaves the thread's floating-point state as
  // the only difference between the two runs.
  HostAudio<double> b = a;
  // The control register belongs to the thread, so the flushing state is set just around the host
  // call. The reference plug-in and the test's own arithmetic run in the saved state.
  const unsigned int saved = _mm_getcsr();
  const unsigned int flushing = saved | 0x8040u; // flush-to-zero and denormals-are-zero
  for (int block = 0; block < 40; ++block)
  {
    _mm_setcsr(flushing);
    ASSERT_EQ(a.Process(*host, 0, 256), kResultOk);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(saved);
    // The mask leaves out the low six bits, which are status flags that ordinary arithmetic may
    // set. The next test compares the whole register.
    EXPECT_EQ(after & 0xFFC0u, flushing & 0xFFC0u) << "the host's state is given back";
    ASSERT_EQ(b.Process(*plain, 0, 256), kResultOk);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Bits(a.out[c][i]), Bits(b.out[c][i])) << "block " << block << " frame " << i;
  }
  // The filter state is compared as well as the output, since a flushed subnormal can be too small
  // to alter an output sample yet would still affect later blocks.
  for (int k = 0; k < kNumSmoothed; ++k)
    EXPECT_EQ(Bits(host->smoothers[k].z), Bits(plain->smoothers[k].z)) << "smoother " << k;
}

// Whatever the host's floating-point state, status flags included, a process call gives the bits
// of one in the default state and leaves the host's state exactly as it was.
TEST(IPlugVST3Process, TheHostsFloatingPointStateComesBackExactlyFlagsIncluded)
{
  const unsigned int states[] = {
    kDefaultMXCSR,
    kDefaultMXCSR | kMXCSRStatusFlags,
    kDefaultMXCSR | 0x20u,            // inexact
    kDefaultMXCSR | 0x8040u | 0x21u,  // flush-to-zero, denormals-are-zero, inexact, invalid
    (kDefaultMXCSR | 0x6000u) | 0x3u, // toward zero, invalid and denormal
  };
  // The changes move several gains in the first block, so the smoothers and the table conversions
  // also run under each of the unusual states.
  ParameterChanges boost;
  boost.AddQueue(kLowGainLeft, {1.0}).AddQueue(kOutputRight, {0.35}).AddQueue(kLink, {1.0});
  for (unsigned int state : states)
  {
    SCOPED_TRACE(::testing::Message() << std::hex << state);
    auto host = MakeInitializedPlug();
    auto plain = MakeInitializedPlug();
    ASSERT_EQ(trovek_test::Setup(*host, 48000.0, 64, kSample32), kResultOk);
    ASSERT_EQ(trovek_test::Setup(*plain, 48000.0, 64, kSample32), kResultOk);
    HostAudio<float> a(2, 64);
    FillDistinct(a);
    HostAudio<float> b = a;
    const unsigned int saved = _mm_getcsr();
    for (int block = 0; block < 3; ++block)
    {
      _mm_setcsr(state);
      // The result is kept and checked only after the register is back at its default, so the test
      // macros neither run under the altered state nor disturb the flags before they are read.
      const tresult result = a.Process(*host, 0, 64, block == 0 ? &boost : nullptr);
      const unsigned int after = _mm_getcsr();
      // The reference run uses the default state and not the saved one, so the comparison does not
      // depend on what the test thread was using before.
      _mm_setcsr(kDefaultMXCSR);
      ASSERT_EQ(result, kResultOk);
      EXPECT_EQ(after, state) << "block " << block;
      ASSERT_EQ(b.Process(*plain, 0, 64, block == 0 ? &boost : nullptr), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
          ASSERT_EQ(Bits(a.out[c][i]), Bits(b.out[c][i])) << "block " << block << " frame " << i;
    }
    _mm_setcsr(saved);
  }
}

// The equalizer driven by a host: a long block equals the same frames in blocks of the announced
// size, since every block-start step gives the same result when repeated.
template <typename Sample>
void ExpectLongBlockEqualsAnnouncedBlocks()
{
  const int maxBlock = 256;
  const int total = 1000;
  auto whole = MakeInitializedPlug();
  auto pieces = MakeInitializedPlug();
  const int32 size = sizeof(Sample) == sizeof(double) ? kSample64 : kSample32;
  ASSERT_EQ(trovek_test::Setup(*whole, 48000.0, maxBlock, size), kResultOk);
  ASSERT_EQ(trovek_test::Setup(*pieces, 48000.0, maxBlock, size), kResultOk);

  HostAudio<Sample> a(2, total);
  FillDistinct(a);
  HostAudio<Sample> b = a;
  ParameterChanges changesA;
  changesA.AddQueue(kLowGainLeft, {1.0}).AddQueue(kMidFreqLeft, {0.6});
  changesA.AddQueue(kHighGainRight, {0.0});
  ParameterChanges changesB;
  changesB.AddQueue(kLowGainLeft, {1.0}).AddQueue(kMidFreqLeft, {0.6});
  changesB.AddQueue(kHighGainRight, {0.0});

  // The single call is split inside the plug-in into 256 + 256 + 256 + 232, the same lengths the
  // loop below sends one by one.
  ASSERT_EQ(a.Process(*whole, 0, total, &changesA), kResultOk);
  for (int start = 0; start < total; start += maxBlock)
  {
    const int n = total - start < maxBlock ? total - start : maxBlock;
    // The changes go with the first piece only, matching the long call, where they are applied
    // once before any frame.
    ASSERT_EQ(b.Process(*pieces, start, n, start == 0 ? &changesB : nullptr), kResultOk);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < total; ++i)
      ASSERT_EQ(Bits(a.out[c][i]), Bits(b.out[c][i])) << "channel " << c << " frame " << i;
  // Without this check, two plug-ins that merely passed the audio through would satisfy the
  // comparison.
  EXPECT_NE(a.out[0][total - 1], a.in[0][total - 1]) << "the audio was processed";
}

TEST(IPlugVST3Process, ALongBlockEqualsTheSameFramesInAnnouncedBlocks)
{
  ExpectLongBlockEqualsAnnouncedBlocks<double>();
  ExpectLongBlockEqualsAnnouncedBlocks<float>();
}

TEST(IPlugVST3Process, AMonoHostFeedsTheSecondLaneSilence)
{
  // In mid/side mode the second lane reaches the left output, so a mono host must give the same
  // left output as a stereo host whose right input is silent.
  auto mono = MakeInitializedPlug();
  auto stereo = MakeInitializedPlug();
  SpeakerArrangement m = SpeakerArr::kMono;
  ASSERT_EQ(mono->setBusArrangements(&m, 1, &m, 1), kResultOk);
  ASSERT_EQ(trovek_test::Setup(*mono, 44100.0, 128), kResultOk);
  ASSERT_EQ(trovek_test::Setup(*stereo, 44100.0, 128), kResultOk);

  HostAudio<double> monoAudio(1, 128 * 4);
  HostAudio<double> stereoAudio(2, 128 * 4);
  FillDistinct(monoAudio);
  // The right input is not filled and has to be silent for the comparison to hold, so FillDistinct
  // must not be used on the stereo audio.
  stereoAudio.in[0] = monoAudio.in[0];
  for (int block = 0; block < 4; ++block)
  {
    ParameterChanges changesA;
    ParameterChanges changesB;
    if (block == 0)
    {
      // Mid/Side stands at 1, left/right, by default. Setting it to 0 is what routes the second
      // lane into the left output; without it, a noisy spare input would go unnoticed.
      changesA.AddQueue(kMidSide, {0.0}).AddQueue(kLowGainLeft, {1.0}).AddQueue(kLink, {1.0});
      changesB.AddQueue(kMidSide, {0.0}).AddQueue(kLowGainLeft, {1.0}).AddQueue(kLink, {1.0});
    }
    ASSERT_EQ(monoAudio.Process(*mono, block * 128, 128, &changesA), kResultOk);
    ASSERT_EQ(stereoAudio.Process(*stereo, block * 128, 128, &changesB), kResultOk);
  }
  for (int i = 0; i < 128 * 4; ++i)
    ASSERT_EQ(Bits(monoAudio.out[0][i]), Bits(stereoAudio.out[0][i])) << "frame " << i;
}

TEST(IPlugVST3Process, ACountUpToIntMaxIsProcessedInPiecesAndReturns)
{
  // No host buffers: the plug-in's own stand in, so no host memory of that size is needed.
  ProbePlug probe;
  // Each call then just counts its frames, so two billion frames finish quickly. No sample is read
  // or written by the probe.
  probe.copy = false;
  ASSERT_EQ(probe.initialize(nullptr), kResultOk);
  ASSERT_EQ(trovek_test::Setup(probe, 48000.0, 1 << 16), kResultOk);
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.numSamples = std::numeric_limits<int32>::max();
  ASSERT_EQ(probe.process(data), kResultOk);
  // Adding a full piece to the frame position near the end would overflow a 32-bit integer, so the
  // splitting loop has to count in a way that avoids this. The sum here is kept in a long long.
  EXPECT_EQ(probe.totalFrames, std::numeric_limits<int32>::max());
  // 2147483647 frames in pieces of 65536 make 32767 full pieces and a last one of 65535, which is
  // 32768 calls.
  EXPECT_EQ(probe.calls, 1 << 15);
  probe.terminate();
}

// Output gains at +6 dB lift a finite full-range sine past the largest float.
TEST(IPlugVST3Process, FiniteThirtyTwoBitInputNeverGivesNonFiniteOutput)
{
  for (double midSide : {0.0, 1.0})
  {
    SCOPED_TRACE(midSide == 0.0 ? "mid/side" : "left/right");
    auto plug = MakeInitializedPlug();
    ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 512, kSample32), kResultOk);
    const int frames = 512;
    HostAudio<float> audio(2, frames);
    int nonFinite = 0;
    int beyondHalf = 0;
    // About three seconds of audio, 281 blocks, which leaves the smoothed gains time to rise to
    // their new values.
    for (int block = 0; block < 3 * 48000 / frames; ++block)
    {
      // The phase is computed from the running frame number, so the sine continues across block
      // borders. At about twice the 2e38 peak the result passes the largest float, roughly 3.4e38,
      // and has to be limited.
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
          audio.in[c][i] = static_cast<float>(
            2e38 * std::sin(6.283185307179586 * 1000.0 * (block * frames + i) / 48000.0 + c));
      ParameterChanges changes;
      if (block == 0)
        changes.AddQueue(kOutputLeft, {1.0})
          .AddQueue(kOutputRight, {1.0})
          .AddQueue(kMidSide, {midSide});
      ASSERT_EQ(audio.Process(*plug, 0, frames, &changes), kResultOk);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
          nonFinite += !std::isfinite(audio.out[c][i]);
          beyondHalf += std::fabs(audio.out[c][i]) > 1.7e38f;
        }
    }
    EXPECT_EQ(nonFinite, 0);
    // Guards against an empty success: an output that stayed small would be finite without any
    // limiting having taken place.
    EXPECT_GT(beyondHalf, 0) << "the output reached the top of the float range";
  }
}

// Output 0 in input 1's buffer and output 1 in input 0's: the host bypass swaps their contents.
TEST(IPlugVST3Process, TheHostBypassReadsBothInputsOfAFrameBeforeWriting)
{
  for (int32 size : {kSample32, kSample64})
  {
    SCOPED_TRACE(size == kSample32 ? "32-bit" : "64-bit");
    auto plug = MakeInitializedPlug();
    ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64, size), kResultOk);
    const int frames = 64;
    std::vector<double> wide[2] = {std::vector<double>(frames, 0.25),
                                   std::vector<double>(frames, -0.75)};
    std::vector<float> narrow[2] = {std::vector<float>(frames, 0.25f),
                                    std::vector<float>(frames, -0.75f)};
    // The outputs are crossed over the inputs. Writing output 0 before reading input 1 would put
    // 0.25 over the -0.75 still needed, and both outputs would then be 0.25. Both inputs of a
    // frame must be read first.
    testhost::HostBlock<double> block64(wide[0].data(), wide[1].data(), wide[1].data(),
                                        wide[0].data(), frames);
    testhost::HostBlock<float> block32(narrow[0].data(), narrow[1].data(), narrow[1].data(),
                                       narrow[0].data(), frames);
    ParameterChanges bypassOn;
    bypassOn.AddQueue(IPlugVST3::kBypassParam, {1.0});
    // Both blocks are built in each round, but only the one that matches the announced sample size
    // is processed.
    ProcessData& data = size == kSample64 ? block64.data : block32.data;
    data.inputParameterChanges = &bypassOn;
    ASSERT_EQ(plug->process(data), kResultOk);
    for (int i = 0; i < frames; ++i)
    {
      // Output 0 lies in the second buffer and output 1 in the first, hence the crossed indices.
      const double left = size == kSample64 ? wide[1][i] : narrow[1][i];
      const double right = size == kSample64 ? wide[0][i] : narrow[0][i];
      ASSERT_EQ(left, 0.25) << "frame " << i;
      ASSERT_EQ(right, -0.75) << "frame " << i;
    }
  }
}

// ---- The host is never called with the plug-in mutex held ----

// The host's audio thread: 64-frame blocks until the object goes away.
class AudioThread
{
public:
  // The thread starts inside the constructor and uses the plug-in by reference until the
  // destructor joins it. The plug-in must therefore be set up beforehand and outlive this object,
  // which declaring it earlier in the test ensures.
  explicit AudioThread(IPlugVST3& plug)
    : mThread([this, &plug] {
        HostAudio<double> audio(2, 64);
        while (!mStop.load())
        {
          audio.Process(plug, 0, 64);
          ++mBlocks;
        }
      })
  {
  }
  ~AudioThread()
  {
    // The flag has to be set before the join, or the loop would never end and join would wait
    // forever.
    mStop = true;
    mThread.join();
  }

  // True when a whole block runs after this call, within ten seconds: a host call that waits
  // here while the plug-in holds its mutex would stall its audio thread for as long.
  bool BlockRuns() const
  {
    const long start = mBlocks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
      // One finished block is not enough, since it may have started before this call. With the
      // counter at 5 and a block under way, 6 may be that older block; reaching 7 proves that
      // another one ran entirely afterwards.
      if (mBlocks.load() >= start + 2)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

private:
  // The thread member must stay last: members are initialized in the order of declaration, and the
  // new thread reads the flag and the counter at once.
  std::atomic<bool> mStop{false};
  std::atomic<long> mBlocks{0};
  std::thread mThread;
};

// A state stream whose every read and write first waits for the audio thread's next block;
// *stalled tells whether one of them waited in vain.
void WaitForEachBlock(testhost::TestStream& stream, const AudioThread& audio, bool* stalled)
{
  *stalled = false;
  // The callback keeps references to the audio thread and the flag, so both must live as long as
  // the stream is used. After one stall the || skips further waiting, so a failing test does not
  // spend ten seconds on every later call. Returning the usual answer leaves the stream's
  // behaviour unchanged.
  stream.OnCall([&audio, stalled](const testhost::TestStream::Call&,
                                  testhost::TestStream::Answer usual) {
    *stalled = *stalled || !audio.BlockRuns();
    return usual;
  });
}

TEST(IPlugVST3HostCalls, StateStreamsAreReadAndWrittenWithoutTheMutex)
{
  auto plug = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
  // Step 3 differs from the default 10, so finding it in the second plug-in at the end proves that
  // the state was really loaded.
  SetStep(*plug, kMidGainLeft, 3.0);
  // Component and controller each declare getState and setState. The plug-in implements both
  // interfaces in one object, and the two pointers choose through which one the call arrives.
  IComponent* const component = plug.get();
  IEditController* const controller = plug.get();
  std::vector<uint8> saved;
  {
    AudioThread audio(*plug);
    for (bool viaComponent : {true, false})
    {
      testhost::TestStream out;
      bool stalled = false;
      WaitForEachBlock(out, audio, &stalled);
      EXPECT_EQ(viaComponent ? component->getState(&out) : controller->getState(&out), kResultOk);
      EXPECT_FALSE(stalled) << (viaComponent ? "component" : "controller");
      // Overwritten in each round, so the bytes restored below are those saved through the
      // controller. Loading them through the component as well shows that the two formats are
      // interchangeable.
      saved = out.Bytes();
    }
  }
  ASSERT_EQ(saved.size(), 148u);

  auto other = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*other, 48000.0, 64), kResultOk);
  IComponent* const otherComponent = other.get();
  IEditController* const otherController = other.get();
  // The first audio thread has already ended with its scope; this one keeps the second plug-in
  // busy while its state is read.
  AudioThread audio(*other);
  for (bool viaComponent : {true, false})
  {
    testhost::TestStream in(saved);
    bool stalled = false;
    WaitForEachBlock(in, audio, &stalled);
    EXPECT_EQ(viaComponent ? otherComponent->setState(&in) : otherController->setState(&in),
              kResultOk);
    EXPECT_FALSE(stalled) << (viaComponent ? "component" : "controller");
  }
  EXPECT_EQ(other->GetParam(kMidGainLeft)->Value(), 3.0);
}

TEST(IPlugVST3HostCalls, AnEditorEditTellsTheHostAfterReleasingTheMutex)
{
  auto plug = MakeInitializedPlug();
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), kResultOk);
  AudioThread audio(*plug);
  // Each perform edit first waits for the audio thread's next block.
  testhost::ComponentHandler handler;
  bool stalledAudio = false;
  // Only the perform call waits, as it is the one sent while the new value is being stored. If the
  // plug-in still held its mutex there, the audio thread could not finish a block and BlockRuns
  // would time out.
  handler.OnCall([&](const HandlerEvent& e) {
    if (e.kind == HandlerEvent::kPerform)
      stalledAudio = stalledAudio || !audio.BlockRuns();
  });
  plug->setComponentHandler(&handler);
  plug->BeginInformHostOfParamChange(kLowGainLeft);
  plug->SetParameterFromGUI(kLowGainLeft, 0.25);
  plug->EndInformHostOfParamChange(kLowGainLeft);
  // The handler is destroyed before the plug-in, being declared later, so the pointer to it has to
  // be withdrawn first.
  plug->setComponentHandler(nullptr);
  EXPECT_FALSE(stalledAudio);
  EXPECT_EQ(handler.Events(), (std::vector<HandlerEvent>{HandlerEvent::Begin(kLowGainLeft),
                                                         HandlerEvent::Perform(kLowGainLeft, 0.25),
                                                         HandlerEvent::End(kLowGainLeft)}));
  // 0.25 of 20 is step 5, so the edit was also cached and not just reported to the host.
  EXPECT_EQ(plug->stepCache[kLowGainLeft], 5.0);
}

} // namespace
