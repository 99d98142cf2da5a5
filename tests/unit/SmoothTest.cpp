/*
 * Pins the one-pole smoother bit for bit: process returns b * z + a * input and stores that result
 * in z, so a fresh object passes its input straight through.
 */
#include "Coeffs/Smooth.h"
#include "kit/plug/Bits.h"

#include <gtest/gtest.h>

TEST(SmoothTest, StartsAtUnitInputNoFeedbackZeroState)
{
  Smooth s;
  EXPECT_EQ(Bits(s.a), Bits(1.0));
  EXPECT_EQ(Bits(s.b), Bits(0.0));
  EXPECT_EQ(Bits(s.z), Bits(0.0));
  EXPECT_EQ(s.process(3.25), 3.25);
  EXPECT_EQ(s.z, 3.25);
}

TEST(SmoothTest, StepIsFeedbackTimesStatePlusInputTimesTarget)
{
  Smooth s;
  s.b = 0.99986911;
  // The two factors add up to one, so a constant input is also the settled state.
  s.a = 1.0 - s.b;
  s.z = 0.1;
  const double target = 1000.0 / 3.0;
  // Each product rounded to double before the sum, as a fused multiply-add would not.
  volatile double fed = s.b * 0.1;
  volatile double in = s.a * target;
  const double expected = fed + in;
  const double y = s.process(target);
  EXPECT_EQ(Bits(y), Bits(expected));
  EXPECT_EQ(Bits(s.z), Bits(expected));

  volatile double fed2 = s.b * expected;
  volatile double in2 = s.a * target;
  EXPECT_EQ(Bits(s.process(target)), Bits(fed2 + in2)) << "the state carries into the next step";
}
