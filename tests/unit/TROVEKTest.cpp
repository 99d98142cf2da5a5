/*
 * Pins the plug-in's state through construction, preset load, parameter changes, locking and
 * Reset. OnParamChange fills a step cache one index at a time; the tests compare snapshots of the
 * members from before and after a call to show that nothing else moved. The mutex tests hold the
 * lock on the test thread and watch whether a call on a second thread gets through. No instance is
 * shared between tests.
 */
#include "TROVEK/TROVEK.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/unit/PlugFixture.h"

using namespace trovek_test;

namespace
{

// Pairs with kDefaultValues by index: a gain or output step of 10 converts to 0, and step 0 at
// indexes 6 to 11 converts to 40, 200 or 4500. The last step has no converted value.
constexpr double kDefaultSteps[kNumCached] = {10, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0, 10, 10, 0};
constexpr double kDefaultValues[kNumSmoothed] = {0,  0,  0,   0,   0,    0,    40,
                                                 40, 200, 200, 4500, 4500, 0, 0};

// Compares bit patterns because == would accept -0.0 for 0.0.
void ExpectDefaultCache(const TROVEK& plug)
{
  for (int k = 0; k < kNumCached; ++k)
    EXPECT_EQ(Bits(plug.stepCache[k]), Bits(kDefaultSteps[k])) << "stepCache[" << k << "]";
  for (int k = 0; k < kNumSmoothed; ++k)
    EXPECT_EQ(Bits(plug.convertedValue[k]), Bits(kDefaultValues[k]))
      << "convertedValue[" << k << "]";
}

TEST(TROVEKConstruction, DeclaresTheEighteenParametersAtTheirDefaults)
{
  const struct
  {
    double defaultVal, minVal, maxVal;
    const char* label;
  } rows[kNumParams] = {
    {10, 0, 20, "dB"}, {10, 0, 20, "dB"}, {10, 0, 20, "dB"}, {10, 0, 20, "dB"}, {10, 0, 20, "dB"},
    {10, 0, 20, "dB"}, {0, 0, 5, ""},     {0, 0, 5, ""},     {0, 0, 5, ""},     {0, 0, 5, ""},
    {0, 0, 5, ""},     {0, 0, 5, ""},     {10, 0, 20, "dB"}, {10, 0, 20, "dB"}, {0, 0, 1, ""},
    {0, 0, 1, ""},     {0, 0, 1, ""},     {1, 0, 1, ""},
  };
  auto plug = MakePlug();
  ASSERT_EQ(plug->NParams(), kNumParams);
  for (int i = 0; i < kNumParams; ++i)
  {
    const IParam* p = plug->GetParam(i);
    EXPECT_EQ(p->Type(), IParam::kTypeInt) << i;
    EXPECT_EQ(p->Value(), rows[i].defaultVal) << i;
    EXPECT_EQ(p->GetMin(), rows[i].minVal) << i;
    EXPECT_EQ(p->GetMax(), rows[i].maxVal) << i;
    EXPECT_STREQ(p->GetLabelForHost(), rows[i].label) << i;
    EXPECT_STREQ(p->GetGroupForHost(), "") << i;
  }
}

TEST(TROVEKConstruction, BuildsTheBaseFromThePlugInsRecord)
{
  auto plug = MakePlug();
  EXPECT_STREQ(plug->GetEffectName(), "TROVEK");
  EXPECT_STREQ(plug->GetProductName(), "");
  EXPECT_STREQ(plug->GetMfrName(), "CindervaleWorks");
  EXPECT_EQ(plug->GetEffectVersion(), 0x00010100);
  EXPECT_EQ(plug->GetUniqueID(), 0x54525631); // "TRV1"
  EXPECT_EQ(plug->GetMfrID(), 0x4376776B);    // "Cvwk"
  EXPECT_EQ(plug->GetLatency(), 0);
  EXPECT_EQ(plug->NInChannels(), 2);
  EXPECT_EQ(plug->NOutChannels(), 2);
  EXPECT_TRUE(plug->LegalIO(1, 1));
  EXPECT_TRUE(plug->LegalIO(2, 2));
  EXPECT_FALSE(plug->LegalIO(1, 2));
  EXPECT_FALSE(plug->LegalIO(2, 1));
  EXPECT_EQ(plug->GetSampleRate(), 44100.0);
  ASSERT_EQ(plug->NPresets(), 1);
  EXPECT_STREQ(plug->GetPreset(0)->mName, "-");
  EXPECT_NE(plug->GetGUI(), nullptr) << "the editor graphics live from construction on";
}

TEST(TROVEKConstruction, LeavesTheProcessingMembersAtTheirStartValues)
{
  auto plug = MakePlug();
  EXPECT_EQ(plug->paramChangeCalls, 0) << "construction runs no OnParamChange";
  EXPECT_EQ(plug->resetCalls, 0) << "construction runs no Reset";
  ExpectDefaultCache(*plug);
  for (const Smooth& s : plug->smoothers)
  {
    EXPECT_EQ(s.a, 1.0);
    EXPECT_EQ(s.b, 0.0);
    EXPECT_EQ(Bits(s.z), Bits(0.0));
  }
  const Biquad fresh;
  const Members m(*plug);
  for (const Biquad& f : m.filters)
    EXPECT_EQ(std::memcmp(&f, &fresh, sizeof(Biquad)), 0) << "a band filter was touched";
}

TEST(TROVEKInitialize, LoadsThePresetWhichLeavesTheSameCache)
{
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  // The preset holds the defaults, so the unchanged cache cannot show by itself that the load ran;
  // the call count does.
  EXPECT_EQ(plug->paramChangeCalls, kNumParams) << "OnParamChange for every parameter";
  EXPECT_EQ(plug->lastParamChange, kNumParams - 1);
  ExpectDefaultCache(*plug);
  EXPECT_EQ(plug->resetCalls, 0);
}

// A value of every parameter that differs from its default (and so from the default cache).
double OtherValue(int idx)
{
  // Gives 3 to 8, 15 and 16, which miss the default 10.
  if (idx <= kHighGainRight || idx == kOutputLeft || idx == kOutputRight)
    return 3.0 + idx;
  // Stays within steps 1 to 5, clear of the default 0: index 9 gives 5 and index 10 wraps to 1.
  if (idx <= kHighFreqRight)
    return idx % 5 + 1.0;
  return idx == kMidSide ? 0.0 : 1.0;
}

TEST(TROVEKOnParamChange, CachesExactlyTheOneIndexFromZeroToFourteen)
{
  // Goes one index past each end, where nothing may change; 15 to 17 are real parameters without a
  // cache slot. A new instance per index keeps one change from masking another.
  for (int idx = -1; idx <= kNumParams; ++idx)
  {
    SCOPED_TRACE(idx);
    auto plug = MakePlug();
    for (int i = 0; i < kNumParams; ++i)
      plug->GetParam(i)->Set(OtherValue(i));
    // Taken after the Set calls, which leave the cache alone, so only the slot of idx is patched:
    // for idx 6, 2 replaces 0; for idx 15, nothing does.
    Members expected(*plug);
    if (idx >= 0 && idx < kNumCached)
      expected.stepCache[idx] = OtherValue(idx);

    plug->OnParamChange(idx);
    EXPECT_EQ(FirstDifference(Members(*plug), expected), nullptr);
  }
}

TEST(TROVEKOnParamChange, CachesTheValueUnrounded)
{
  auto plug = MakePlug();
  // Rounding to whole steps would show in the first three, as 19.999 would become 20; -0.0 checks
  // that the sign bit survives.
  const double values[] = {10.5, std::nextafter(10.0, 11.0), 19.999, -0.0};
  for (double v : values)
  {
    SetStep(*plug, kLowGainLeft, v);
    EXPECT_EQ(Bits(plug->stepCache[kLowGainLeft]), Bits(v)) << v;
  }
  SetStep(*plug, kBypassLeft, 1.0);
  EXPECT_EQ(plug->stepCache[kBypassLeft], 1.0);
}

// ---- The plug-in mutex ----

// Starts `call` on another thread while this thread holds the mutex; true when it returned
// before the mutex was released.
bool ReturnedWhileHeld(TROVEK& plug, const std::function<void(TROVEK&)>& call)
{
  // The caller must hold the mutex exactly once and must not release it afterwards, since this
  // function does the Leave.
  std::atomic<bool> started{false};
  std::atomic<bool> returned{false};
  std::thread other([&] {
    started = true;
    call(plug);
    returned = true;
  });
  while (!started)
    std::this_thread::yield();
  // Chances for the other thread to run past the lock if the lock failed to stop it.
  for (int i = 0; i < 1000 && !returned; ++i)
    std::this_thread::yield();
  // Read before Leave, after which the call is free to finish.
  const bool early = returned;
  // Must precede join: the other thread may be waiting for this mutex, and joining first would
  // deadlock.
  plug.GetMutex()->Leave();
  other.join();
  EXPECT_TRUE(returned);
  return early;
}

TEST(TROVEKMutex, OnParamChangeReentersTheMutexItsThreadHolds)
{
  auto plug = MakePlug();
  plug->GetParam(kMidGainLeft)->Set(15.0);
  plug->GetMutex()->Enter();
  // The two Enters are matched by the Leave below and the one inside ReturnedWhileHeld.
  plug->GetMutex()->Enter();
  plug->OnParamChange(kMidGainLeft); // a non-recursive mutex would hang here
  plug->Reset();
  plug->GetMutex()->Leave();
  EXPECT_EQ(plug->stepCache[kMidGainLeft], 15.0);
  // Still held once: another thread waits for the last Leave.
  EXPECT_FALSE(ReturnedWhileHeld(*plug, [](TROVEK& p) { p.Reset(); }));
}

TEST(TROVEKMutex, AnotherThreadWaitsWhileTheMutexIsHeld)
{
  const struct
  {
    const char* what;
    std::function<void(TROVEK&)> call;
    // OnParamChange picks up the 15 set on the parameter; Reset leaves the cached default 10,
    // because Set alone does not reach the cache.
    double cachedAfter;
  } cases[] = {
    {"OnParamChange", [](TROVEK& p) { p.OnParamChange(kMidGainLeft); }, 15.0},
    {"Reset", [](TROVEK& p) { p.Reset(); }, 10.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakePlug();
    plug->GetParam(kMidGainLeft)->Set(15.0);
    plug->GetMutex()->Enter();
    EXPECT_FALSE(ReturnedWhileHeld(*plug, c.call))
      << c.what << " returned while another thread held the mutex";
    // The other thread has been joined by now, so this read needs no lock.
    EXPECT_EQ(plug->stepCache[kMidGainLeft], c.cachedAfter);
  }
}

// ---- Reset ----

TEST(TROVEKReset, ChangesNothingAlsoAcrossARateChange)
{
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 256), Steinberg::kResultOk);
  // Moves steps off their defaults so that a Reset restoring start values would show up in the
  // comparison.
  SetStep(*plug, kLink, 1);
  SetStep(*plug, kLowGainLeft, 17);
  SetStep(*plug, kMidGainRight, 2);
  SetStep(*plug, kHighFreqLeft, 4);
  SetStep(*plug, kOutputRight, 5);
  Stereo audio(256);
  for (int i = 0; i < 256; ++i)
  {
    audio.inL[static_cast<size_t>(i)] = std::sin(0.05 * i);
    audio.inR[static_cast<size_t>(i)] = std::cos(0.07 * i);
  }
  // Eight blocks of 256 frames last about 43 ms at 48 kHz, far short of the six seconds
  // MeasureResponse.cpp allows for settling, so Reset meets smoothers still in motion.
  for (int block = 0; block < 8; ++block)
    audio.Process(*plug);

  const Members before(*plug);
  plug->Reset();
  EXPECT_EQ(FirstDifference(Members(*plug), before), nullptr) << "after Reset";

  // Read after the direct Reset, so the check below counts just the one made by the new setup.
  const int resets = plug->resetCalls;
  ASSERT_EQ(trovek_test::Setup(*plug, 96000.0, 1024), Steinberg::kResultOk);
  EXPECT_EQ(plug->resetCalls, resets + 1);
  EXPECT_EQ(plug->GetSampleRate(), 96000.0);
  EXPECT_EQ(FirstDifference(Members(*plug), before), nullptr) << "after a new rate";
}

} // namespace
