// The band filters stay stable at every accepted sample rate: full-scale noise through every
// frequency step, with the gains at both ends, comes out bounded, and every design that the
// smoothers can reach below 22050 Hz, where the twice-rate bands come near the design rate's
// Nyquist frequency, has its poles inside the unit circle. At the top rates the low shelf's
// lowest frequencies come near z = 1 instead, where single precision leaves a margin of a float
// step or two: there every gain step, and the gains between, are tried.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TROVEK/StepTables.h"
#include "tests/unit/PlugFixture.h"

using namespace trovek_test;

namespace
{

// The three bands' largest boosts together are about 21 dB (a factor of 12); noise through a
// stable lane peaks far below this, an unstable lane runs off to the float range.
constexpr double kPeakBound = 16.0;
constexpr int kBlock = 512;

// A fresh instance at `rate`, unlinked, with every other setting at its default.
Owned<CountingTROVEK> Unlinked(double rate, bool literal = false)
{
  Owned<CountingTROVEK> plug = MakePlug();
  plug->UseLiteralPath(literal);
  EXPECT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  EXPECT_EQ(trovek_test::Setup(*plug, rate, kBlock), Steinberg::kResultOk);
  SetStep(*plug, kLink, 1);
  return plug;
}

// A fresh instance at `rate`, unlinked, with every band of both lanes at frequency step `step`,
// the left lane's gains at their lowest step and the right lane's at their highest. The
// smoothers start from zero, so the frequencies glide up through every value below the step.
Owned<CountingTROVEK> BandsAtStep(double rate, int step, bool literal)
{
  Owned<CountingTROVEK> plug = Unlinked(rate, literal);
  for (int p : {kLowGainLeft, kMidGainLeft, kHighGainLeft})
    SetStep(*plug, p, 0);
  for (int p : {kLowGainRight, kMidGainRight, kHighGainRight})
    SetStep(*plug, p, 20);
  for (int p : {kLowFreqLeft, kLowFreqRight, kMidFreqLeft, kMidFreqRight, kHighFreqLeft,
                kHighFreqRight})
    SetStep(*plug, p, step);
  return plug;
}

// Plays `seconds` of independent full-scale uniform noise into both channels; fails at the first
// output sample beyond the bound or not finite.
::testing::AssertionResult NoiseStaysBounded(TROVEK& plug, double rate, double seconds,
                                             uint64_t seed)
{
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  Stereo audio(kBlock);
  const long frames = static_cast<long>(seconds * rate);
  for (long done = 0; done < frames; done += kBlock)
  {
    const int n = static_cast<int>(std::min<long>(kBlock, frames - done));
    for (int i = 0; i < n; ++i)
    {
      audio.inL[static_cast<size_t>(i)] = noise(engine);
      audio.inR[static_cast<size_t>(i)] = noise(engine);
    }
    audio.Process(plug, 0, n);
    for (int i = 0; i < n; ++i)
    {
      const double l = audio.outL[static_cast<size_t>(i)];
      const double r = audio.outR[static_cast<size_t>(i)];
      if (!(std::fabs(l) <= kPeakBound) || !(std::fabs(r) <= kPeakBound))
        return ::testing::AssertionFailure() << "frame " << done + i << " (" << (done + i) / rate
                                             << " s): " << l << ", " << r;
    }
  }
  return ::testing::AssertionSuccess();
}

class StabilityAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P(StabilityAtRate, EveryFrequencyStepWithTheGainsAtBothEndsGivesABoundedOutput)
{
  const double rate = GetParam();
  for (int step = 0; step < 6; ++step)
  {
    auto plug = BandsAtStep(rate, step, false);
    EXPECT_TRUE(NoiseStaysBounded(*plug, rate, 3.0, 100 + step)) << rate << " Hz, step " << step;
    plug->terminate();
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, StabilityAtRate,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 20000.0, 22050.0, 32000.0,
                                           44100.0, 48000.0, 96000.0, 192000.0,
                                           IPlugVST3::kMaxSampleRate),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

TEST(Stability, TheLiteralPathStaysBoundedWhereTheHighBandComesNearTheDesignRatesNyquist)
{
  for (double rate : {8000.0, 11025.0, 16000.0})
    for (int step = 3; step < 6; ++step)
    {
      auto plug = BandsAtStep(rate, step, true);
      EXPECT_TRUE(NoiseStaysBounded(*plug, rate, 1.5, 200 + step)) << rate << " Hz, step " << step;
      plug->terminate();
    }
}

// The pole radius of the recurrence that Biquad::processSample runs, with its quotients as it
// takes them.
long double PoleRadius(const Biquad& f)
{
  const long double a1 = f.a1 / f.a0;
  const long double a2 = f.a2 / f.a0;
  const long double disc = a1 * a1 - 4.0L * a2;
  if (disc < 0.0L)
    return std::sqrt(a2);
  const long double root = std::sqrt(disc);
  return std::max(std::fabs(-a1 + root), std::fabs(-a1 - root)) / 2.0L;
}

TEST(Stability, EveryDesignThatTheSmoothersReachBelow22050HzHasItsPolesInsideTheUnitCircle)
{
  // Each lane's smoothers are put at gains at the ends of their glides and at frequencies
  // across each band's glide between its lowest and highest step, the lanes in opposite
  // directions; one frame then designs all six bands. The mid Q comes from the mid gain steps:
  // 6.25 on the left lane (step 0), 0.2 on the right (step 20), each tried with both gains.
  constexpr int kPoints = 200;
  for (double rate = 8000.0; rate < 22050.0; rate += 50.0)
  {
    auto plug = BandsAtStep(rate, 0, false);
    Stereo one(1);
    one.Process(*plug, 0, 0);
    for (int swapGains = 0; swapGains < 2; ++swapGains)
      for (int j = 0; j <= kPoints; ++j)
      {
        for (int lane = 0; lane < 2; ++lane)
        {
          const bool low = (lane == 0) != (swapGains == 1);
          plug->smoothers[kLowGainLeft + lane].z = low ? -6.0 : 6.0;
          plug->smoothers[kMidGainLeft + lane].z = low ? -24.0 * 1.65 : 6.0 * 1.65;
          plug->smoothers[kHighGainLeft + lane].z = low ? -6.0 / 1.1 : 6.0 / 1.1;
          const double x = static_cast<double>(lane == 0 ? j : kPoints - j) / kPoints;
          plug->smoothers[kLowFreqLeft + lane].z = 40.0 + 200.0 * x;
          plug->smoothers[kMidFreqLeft + lane].z = 200.0 + 6800.0 * x;
          plug->smoothers[kHighFreqLeft + lane].z = 4500.0 + 15500.0 * x;
        }
        one.Process(*plug);
        const Biquad* bands[6] = {&plug->lowLeft, &plug->lowRight, &plug->midLeft,
                                  &plug->midRight, &plug->highLeft, &plug->highRight};
        for (int b = 0; b < 6; ++b)
          ASSERT_LT(PoleRadius(*bands[b]), 1.0L)
            << rate << " Hz, band " << b << " at " << bands[b]->freq << " Hz, "
            << bands[b]->ampdB << " dB, Q " << bands[b]->Q;
      }
    plug->terminate();
  }
}

// The top accepted rate and one a hair below it, whose design rate is another float.
const double kTopRates[] = {IPlugVST3::kMaxSampleRate, IPlugVST3::kMaxSampleRate * 0.9999};

// Puts the smoothers of the low gains and of every frequency at their targets and the output
// gains at 0 dB, as after a long run; the mid and high gains start at their 0 dB targets anyway.
// The first frame then has the settled designs.
void StartSettled(TROVEK& plug)
{
  Stereo none(1);
  none.Process(plug, 0, 0); // the steps' targets
  for (int k : {kLowGainLeft, kLowGainRight, kLowFreqLeft, kLowFreqRight, kMidFreqLeft,
                kMidFreqRight, kHighFreqLeft, kHighFreqRight})
    plug.smoothers[k].z = plug.convertedValue[k];
  plug.smoothers[kOutputLeft].z = 1.0;
  plug.smoothers[kOutputRight].z = 1.0;
}

TEST(Stability, EveryLowGainStepAtTheTwoLowestLowFrequenciesStaysBoundedAtTheTopRates)
{
  // Both lanes at gain step g, the left lane's low shelf at 40 Hz, the right lane's at 60 Hz.
  for (double rate : kTopRates)
    for (int g = 0; g < StepTables::kGainSteps; ++g)
    {
      auto plug = Unlinked(rate);
      SetStep(*plug, kLowGainLeft, g);
      SetStep(*plug, kLowGainRight, g);
      SetStep(*plug, kLowFreqRight, 1);
      StartSettled(*plug);
      EXPECT_TRUE(NoiseStaysBounded(*plug, rate, 0.5, 300 + g))
        << rate << " Hz, low gain step " << g;
      plug->terminate();
    }
}

TEST(Stability, LowShelfDesignsNearItsLowestFrequenciesHaveTheirPolesInsideTheUnitCircleAtTopRates)
{
  // The gains: every step, points between each pair, and a few within a hair of 0 dB, where the
  // glides back to 0 dB end. Each lane's target is the step at or below its gain, so a step's
  // gain is designed exactly. The frequencies: across the
  // glide between 40 and 60 Hz, the lanes in opposite directions, each lane's target at its
  // starting step, so 40 and 60 Hz themselves are designed exactly.
  constexpr int kBetween = 16;
  constexpr int kFreqPoints = 4;
  struct Gain
  {
    int step;
    double dB;
  };
  std::vector<Gain> gains;
  for (int s = 0; s < StepTables::kGainSteps; ++s)
  {
    const double here = StepTables::gainTable[s];
    gains.push_back({s, here});
    if (s + 1 < StepTables::kGainSteps)
      for (int j = 1; j < kBetween; ++j)
        gains.push_back({s, here + (StepTables::gainTable[s + 1] - here) * j / kBetween});
  }
  for (double tiny : {1e-2, 1e-4, 1e-6, -1e-6, -1e-4, -1e-2})
    gains.push_back({10, tiny});

  for (double rate : kTopRates)
  {
    auto plug = Unlinked(rate);
    SetStep(*plug, kLowFreqRight, 1);
    Stereo one(1);
    for (const Gain& gain : gains)
    {
      SetStep(*plug, kLowGainLeft, gain.step);
      SetStep(*plug, kLowGainRight, gain.step);
      for (int j = 0; j <= kFreqPoints; ++j)
      {
        const double x = 20.0 * j / kFreqPoints;
        plug->smoothers[kLowGainLeft].z = gain.dB;
        plug->smoothers[kLowGainRight].z = gain.dB;
        plug->smoothers[kLowFreqLeft].z = 40.0 + x;
        plug->smoothers[kLowFreqRight].z = 60.0 - x;
        one.Process(*plug);
        for (const Biquad* band : {&plug->lowLeft, &plug->lowRight})
          ASSERT_LT(PoleRadius(*band), 1.0L)
            << rate << " Hz, " << band->freq << " Hz, " << band->ampdB << " dB";
      }
    }
    plug->terminate();
  }
}

} // namespace
