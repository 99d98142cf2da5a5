/*
 * Checks the step-to-value tables and the conversion that a block's set-up makes from them. The
 * tests write steps through SetStep or straight into stepCache, run Convert, and compare
 * convertedValue with the expected tables held here. Only a whole step in range may change a
 * converted value. For other inputs the previous value has to survive, so those tests first
 * convert a known step and look for it again afterwards.
 */
#include "TROVEK/StepTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/unit/PlugFixture.h"

using namespace trovek_test;

namespace
{

// The five tables as the equalizer's documentation gives them.
constexpr double kGain[21] = {-6, -5, -4, -3.5, -3, -2.5, -2, -1.5, -1, -0.5, 0,
                              0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6};
constexpr double kMidGain[21] = {-24, -12, -7, -6, -4.5, -3.5, -2.5, -2, -1, -0.5, 0,
                                 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6};
constexpr double kLowFreq[6] = {40, 60, 80, 120, 170, 240};
constexpr double kMidFreq[6] = {200, 400, 800, 2000, 4000, 7000};
constexpr double kHighFreq[6] = {4500, 6500, 8000, 10000, 14000, 20000};

// Pairs a table with its length, which the pointer alone loses. The tests also use the length, 21
// or 6, to tell a gain from a frequency.
struct Expected
{
  const double* values;
  int steps;
};

// The table of parameter k, 0 to 13.
constexpr Expected kExpected[kNumSmoothed] = {
  {kGain, 21},    {kGain, 21},    {kMidGain, 21}, {kMidGain, 21}, {kGain, 21},
  {kGain, 21},    {kLowFreq, 6},  {kLowFreq, 6},  {kMidFreq, 6},  {kMidFreq, 6},
  {kHighFreq, 6}, {kHighFreq, 6}, {kGain, 21},    {kGain, 21},
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the block's set-up (no frames), unlinked so that every entry converts on its own.
Owned<CountingTROVEK> UnlinkedPlug()
{
  auto plug = MakePlug();
  SetStep(*plug, kLink, 1);
  return plug;
}

void Convert(TROVEK& plug)
{
  // The one-frame buffers only give Process something to work on; a count of zero runs the
  // conversion without rendering a sample.
  Stereo none(1);
  none.Process(plug, 0, 0);
}

TEST(StepTables, HoldTheDocumentedValuesExactly)
{
  const struct
  {
    const char* name;
    const double* actual;
    const double* expected;
    int size;
  } tables[] = {
    {"gainTable", StepTables::gainTable, kGain, StepTables::kGainSteps},
    {"midGainTable", StepTables::midGainTable, kMidGain, StepTables::kGainSteps},
    {"lowFreqTable", StepTables::lowFreqTable, kLowFreq, StepTables::kFreqSteps},
    {"midFreqTable", StepTables::midFreqTable, kMidFreq, StepTables::kFreqSteps},
    {"highFreqTable", StepTables::highFreqTable, kHighFreq, StepTables::kFreqSteps},
  };
  EXPECT_EQ(StepTables::kGainSteps, 21);
  EXPECT_EQ(StepTables::kFreqSteps, 6);
  for (const auto& t : tables)
    for (int s = 0; s < t.size; ++s)
      EXPECT_EQ(Bits(t.actual[s]), Bits(t.expected[s])) << t.name << "[" << s << "]";
  // Step 10 is the middle entry, whose sign an ordinary == would not see.
  EXPECT_FALSE(std::signbit(StepTables::gainTable[10])) << "0 dB is positive zero";
  EXPECT_FALSE(std::signbit(StepTables::midGainTable[10])) << "0 dB is positive zero";
}

TEST(StepTablesConversion, EveryWholeStepOfEveryParameterConverts)
{
  auto plug = UnlinkedPlug();
  // Steps 20 down to 6 are set and compared for the gains only; from step 5 down the six
  // frequencies join in.
  for (int s = 20; s >= 0; --s)
  {
    for (int k = 0; k < kNumSmoothed; ++k)
      if (s < kExpected[k].steps)
        SetStep(*plug, k, s);
    Convert(*plug);
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      if (s < kExpected[k].steps)
      {
        EXPECT_EQ(Bits(plug->convertedValue[k]), Bits(kExpected[k].values[s]))
          << "parameter " << k << " step " << s;
      }
    }
  }
}

TEST(StepTablesConversion, AnythingButAWholeStepInRangeChangesNothing)
{
  // The neighbours by one ulp catch a conversion that truncates: the double just above 0 would
  // become step 0 instead of leaving step 3's value. The values from 2^31 on, the infinities and
  // NaN do not fit a 32-bit int, so a range test has to come before any cast.
  const struct
  {
    const char* what;
    double value;
    bool gainsOnly; // a whole gain step, out of range for a frequency
  } cases[] = {
    {"10.5", 10.5, false},
    {"one ulp above 3", std::nextafter(3.0, 4.0), false},
    {"one ulp below 3", std::nextafter(3.0, 2.0), false},
    {"one ulp above 0", std::nextafter(0.0, 1.0), false},
    {"-1", -1.0, false},
    {"one ulp below 0", std::nextafter(-0.0, -1.0), false},
    {"21", 21.0, false},
    {"one ulp above 20", std::nextafter(20.0, 21.0), false},
    {"6 for a frequency", 6.0, true},
    {"one ulp above 5 for a frequency", std::nextafter(5.0, 6.0), true},
    {"20 for a frequency", 20.0, true},
    {"2^31", 2147483648.0, false},
    {"-2^31 - 1", -2147483649.0, false},
    {"1e300", 1e300, false},
    {"infinity", kInf, false},
    {"minus infinity", -kInf, false},
    {"not-a-number", kNaN, false},
    {"negative not-a-number", -kNaN, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = UnlinkedPlug();
    // Step 3 exists in the 21-step and the 6-step tables alike, so every parameter has a known
    // value to hold on to.
    for (int k = 0; k < kNumSmoothed; ++k)
      SetStep(*plug, k, 3);
    Convert(*plug);
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      const bool isFreq = kExpected[k].steps == 6;
      // Writing stepCache directly goes round the clamped set, which would pull 21 back to 20. A
      // gainsOnly value goes to the frequencies alone, because 6 or 20 is a valid gain step.
      if (!c.gainsOnly || isFreq)
        plug->stepCache[k] = c.value;
    }
    Convert(*plug);
    for (int k = 0; k < kNumSmoothed; ++k)
      EXPECT_EQ(Bits(plug->convertedValue[k]), Bits(kExpected[k].values[3])) << "parameter " << k;

    // The next whole step takes effect at the next block.
    for (int k = 0; k < kNumSmoothed; ++k)
      plug->stepCache[k] = kExpected[k].steps == 21 ? 11.0 : 4.0;
    Convert(*plug);
    for (int k = 0; k < kNumSmoothed; ++k)
      EXPECT_EQ(plug->convertedValue[k], kExpected[k].steps == 21 ? kExpected[k].values[11]
                                                                   : kExpected[k].values[4])
        << "parameter " << k;
  }
}

TEST(StepTablesConversion, NegativeZeroIsStepZero)
{
  auto plug = UnlinkedPlug();
  for (int k = 0; k < kNumSmoothed; ++k)
    SetStep(*plug, k, 3);
  Convert(*plug);
  for (int k = 0; k < kNumSmoothed; ++k)
    SetStep(*plug, k, -0.0); // the clamped set keeps a negative zero
  // Without this check the test could pass on a plain 0.0 and show nothing about the sign.
  for (int k = 0; k < kNumSmoothed; ++k)
    ASSERT_TRUE(std::signbit(plug->stepCache[k]));
  Convert(*plug);
  for (int k = 0; k < kNumSmoothed; ++k)
    EXPECT_EQ(Bits(plug->convertedValue[k]), Bits(kExpected[k].values[0])) << "parameter " << k;
}

TEST(StepTablesConversion, ARestoredFractionKeepsTheLastWholeStepsValue)
{
  auto plug = UnlinkedPlug();
  // Step 12 is 1 dB. Rounding the later 10.5 either way, to step 10 or 11, would give 0 or 0.5
  // instead of the 1.0 that must be held.
  SetStep(*plug, kOutputLeft, 12);
  Convert(*plug);
  SetStep(*plug, kOutputLeft, 10.5);
  Convert(*plug);
  EXPECT_EQ(plug->convertedValue[kOutputLeft], 1.0);
  SetStep(*plug, kOutputLeft, 11);
  Convert(*plug);
  EXPECT_EQ(plug->convertedValue[kOutputLeft], 0.5);
}

} // namespace
