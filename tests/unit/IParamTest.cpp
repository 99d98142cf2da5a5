/*
 * Checks how IParam, set up as an integer parameter, turns values into normalized ones, steps and
 * host text. Three conversions are kept apart: SetNormalized rounds to a whole step, Set clamps
 * but keeps fractions, and the host text cuts toward zero. The tables run mostly over four shared
 * ranges, including one that crosses zero, where rounding up and cutting differ in direction.
 * Cases build a fresh parameter through Init, so no value carries over between them.
 */
#include "kit/plug/IParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Range
{
  int defaultVal;
  int minVal;
  int maxVal;
};

constexpr Range kGain{10, 0, 20};
constexpr Range kFreq{0, 0, 5};
constexpr Range kSwitch{0, 0, 1};
constexpr Range kSigned{0, -10, 10};

void Init(IParam& p, const Range& r)
{
  p.InitInt("Param", r.defaultVal, r.minVal, r.maxVal, "dB", "");
}

std::string HostText(const IParam& p, double normalized)
{
  // The preset text makes a call that writes nothing show up as "unset" in the failure message
  // instead of as stray memory.
  char text[32] = "unset";
  p.GetDisplayForHost(normalized, text, sizeof text);
  return text;
}

TEST(IParamInitInt, DeclaresAnIntegerParameterAtItsDefault)
{
  IParam p;
  p.InitInt("Low Gain Left", 10, 0, 20, "dB", "Group");
  EXPECT_EQ(p.Type(), IParam::kTypeInt);
  EXPECT_STREQ(p.GetNameForHost(), "Low Gain Left");
  EXPECT_STREQ(p.GetLabelForHost(), "dB");
  EXPECT_STREQ(p.GetGroupForHost(), "Group");
  EXPECT_EQ(p.Value(), 10.0);
  EXPECT_EQ(p.GetDefault(), 10.0);
  EXPECT_EQ(p.GetMin(), 0.0);
  EXPECT_EQ(p.GetMax(), 20.0);
  EXPECT_EQ(p.GetStep(), 1.0);
  EXPECT_EQ(p.GetShape(), 1.0);
  EXPECT_EQ(p.GetStepCount(), 20);
  EXPECT_EQ(p.GetDefaultNormalized(), 0.5);
}

TEST(IParamInitInt, WidensAnEmptyRangeToOneStep)
{
  // A maximum at or below the minimum is replaced by minimum plus one: 3..1 becomes 3..4, and
  // -2..-7 becomes -2..-1. The step count is then 1 and not zero, so dividing by it stays
  // possible.
  const struct
  {
    int minVal, maxVal;
  } cases[] = {{3, 3}, {3, 1}, {-2, -7}};
  for (const auto& c : cases)
  {
    IParam p;
    p.InitInt("Param", c.minVal, c.minVal, c.maxVal, "", "");
    EXPECT_EQ(p.GetMin(), c.minVal);
    EXPECT_EQ(p.GetMax(), c.minVal + 1) << c.minVal << ".." << c.maxVal;
    EXPECT_EQ(p.GetStepCount(), 1);
  }
}

TEST(IParamSetNormalized, RoundsToTheNearestStepWithHalvesUpwardWithinTheRange)
{
  // Halves go up, not away from zero. On 0..20, 0.025 is 0.5 and gives 1; on -10..10, 0.225 is
  // -5.5 and gives -5, while 0.224 is -5.52 and gives -6.
  const struct
  {
    Range range;
    double normalized;
    double expected;
  } cases[] = {
    {kGain, 0.0, 0},      {kGain, 0.024, 0},     {kGain, 0.025, 1},   {kGain, 0.475, 10},
    {kGain, 0.5, 10},     {kGain, 0.524, 10},    {kGain, 0.525, 11},  {kGain, 0.529, 11},
    {kGain, 0.97, 19},    {kGain, 0.975, 20},    {kGain, 1.0, 20},    {kGain, 1.5, 20},
    {kGain, -0.5, 0},     {kGain, kInf, 20},     {kGain, -kInf, 0},   {kFreq, 0.1, 1},
    {kFreq, 0.29, 1},     {kFreq, 0.3, 2},       {kFreq, 0.8, 4},     {kFreq, 1.0, 5},
    {kSwitch, 0.49, 0},   {kSwitch, 0.5, 1},     {kSwitch, 1.0, 1},   {kSigned, 0.5, 0},
    {kSigned, 0.75, 5},   {kSigned, 0.775, 6},   {kSigned, 0.224, -6}, {kSigned, 0.225, -5},
    {kSigned, 0.226, -5},
  };
  for (const auto& c : cases)
  {
    IParam p;
    Init(p, c.range);
    p.SetNormalized(c.normalized);
    EXPECT_EQ(p.Value(), c.expected) << "range " << c.range.minVal << ".." << c.range.maxVal
                                     << ", normalized " << c.normalized;
  }
}

TEST(IParamSetNormalized, EveryStepsNormalizedValueSetsThatStep)
{
  for (const Range& r : {kGain, kFreq, kSwitch, kSigned})
  {
    IParam p;
    Init(p, r);
    const int steps = r.maxVal - r.minVal;
    for (int s = 0; s <= steps; ++s)
    {
      p.SetNormalized(static_cast<double>(s) / steps);
      EXPECT_EQ(p.Value(), r.minVal + s) << "step " << s << " of " << steps;
      EXPECT_EQ(p.GetNormalized(), static_cast<double>(s) / steps);
    }
  }
}

TEST(IParamSetNormalized, NotANumberKeepsTheCurrentValue)
{
  IParam p;
  Init(p, kGain);
  // 0.7 of 0..20 is step 14, which differs from the default 10, so a NaN that reset the parameter
  // would be noticed.
  p.SetNormalized(0.7);
  p.SetNormalized(kNaN);
  EXPECT_EQ(p.Value(), 14.0);
}

TEST(IParamSet, ClampsToTheRangeWithoutRounding)
{
  // The double just below 20 must come back unchanged, which shows that clamping does not snap
  // values near the end of the range.
  const struct
  {
    double value;
    double expected;
  } cases[] = {{10.5, 10.5}, {0.25, 0.25}, {25.0, 20.0}, {-3.0, 0.0},
               {kInf, 20.0}, {-kInf, 0.0}, {20.0, 20.0},
               {std::nextafter(20.0, 0.0), std::nextafter(20.0, 0.0)}};
  for (const auto& c : cases)
  {
    IParam p;
    Init(p, kGain);
    p.Set(c.value);
    EXPECT_EQ(p.Value(), c.expected) << "set " << c.value;
  }

  IParam p;
  Init(p, kGain);
  p.Set(12.0);
  p.Set(kNaN);
  EXPECT_EQ(p.Value(), 12.0) << "a not-a-number is never stored";
}

TEST(IParamGetNormalized, IsTheClampedValueWithinTheRange)
{
  // ToNormalized clamps but does not round: 10.5 of 20 stays 0.525, though 10.5 is between steps.
  // NaN maps to 0.
  const struct
  {
    Range range;
    double plain;
    double expected;
  } cases[] = {{kGain, 10.5, 0.525}, {kGain, 25.0, 1.0},   {kGain, -1.0, 0.0},
               {kGain, kNaN, 0.0},   {kFreq, 7.0, 1.0},    {kFreq, 3.0, 0.6},
               {kSigned, -5.0, 0.25}, {kSwitch, 1.0, 1.0}, {kSwitch, 0.0, 0.0}};
  for (const auto& c : cases)
  {
    IParam p;
    Init(p, c.range);
    EXPECT_EQ(p.ToNormalized(c.plain), c.expected) << "plain " << c.plain;
  }

  IParam p;
  Init(p, kGain);
  p.Set(10.5);
  EXPECT_EQ(p.GetNormalized(), 0.525);
}

TEST(IParamHostText, IsThePlainValueCutTowardZero)
{
  // Text and stored value can differ for the same input: 0.529 of 20 is 10.58, which reads "10"
  // here while SetNormalized stores 11.
  const struct
  {
    Range range;
    double normalized;
    const char* text;
  } cases[] = {
    {kGain, 0.529, "10"},  {kGain, 0.525, "10"}, {kGain, 0.999, "19"}, {kGain, 0.0249, "0"},
    {kFreq, 0.99, "4"},    {kSwitch, 0.99, "0"}, {kSwitch, 1.0, "1"},
    // Toward zero, not downward, on the negative side.
    {kSigned, 0.26, "-4"}, {kSigned, 0.0, "-10"},
    // Outside 0..1 the nearest end of the range.
    {kGain, -0.5, "0"},    {kGain, 1.5, "20"},   {kGain, kNaN, "0"},   {kGain, kInf, "20"},
  };
  for (const auto& c : cases)
  {
    IParam p;
    Init(p, c.range);
    EXPECT_EQ(HostText(p, c.normalized), c.text) << "normalized " << c.normalized;
  }
}

TEST(IParamHostText, EveryStepsNormalizedValueReadsAsItsStepNumber)
{
  for (const Range& r : {kGain, kFreq, kSwitch, kSigned})
  {
    IParam p;
    Init(p, r);
    const int steps = r.maxVal - r.minVal;
    for (int s = 0; s <= steps; ++s)
    {
      // Cutting needs a small tolerance to pass this. As a float, 0.7 is about 0.69999999, so
      // times 20 it lies just under 14 and a bare cut would read "13". The tolerance must stay
      // small, since 0.999 (19.98) has to read "19".
      const double normalized = static_cast<double>(s) / steps;
      EXPECT_EQ(HostText(p, normalized), std::to_string(r.minVal + s))
        << "step " << s << " of " << steps;
      // Hosts that keep normalized values in 32-bit floats (JUCE does) hand over the nearest
      // float, which may lie just below the step.
      EXPECT_EQ(HostText(p, static_cast<float>(normalized)), std::to_string(r.minVal + s))
        << "step " << s << " of " << steps << " as a float";
    }
  }
}

TEST(IParamHostText, StaysWithinTheCallersBuffer)
{
  IParam p;
  Init(p, kSigned);
  char text[3] = {'x', 'x', 'x'};
  // The size passed is one less than the array, so the third character acts as a guard that must
  // keep its 'x'.
  p.GetDisplayForHost(0.0, text, 2); // "-10" does not fit
  EXPECT_EQ(text[1], '\0');
  EXPECT_EQ(text[2], 'x');
}

} // namespace
