#pragma once

// One-pole smoother of 64-bit values: each step sets z = b*z + a*target.
//
// A plain value with no heap memory; its owner sets a and b (for a low-pass, a = 1 - b) and steps it
// once per sample on one thread at a time. Starts at a = 1, b = 0, z = 0, where a step returns the
// target itself.
struct Smooth
{
  double a = 1.0; // input coefficient
  double b = 0.0; // feedback coefficient
  double z = 0.0; // state: the last smoothed value

  // Steps the state toward target and returns the new state. Evaluated in double as
  // (b * z) + (a * target), so the result is the same bits on every build.
  double process(double target)
  {
    z = (b * z) + (a * target);
    return z;
  }
};
