#pragma once

#include <cstdint>

#include "kit/plug/Bits.h"

// The last result of a pure double function of one argument, kept with the argument's bits and
// the floating-point control it was taken under (the math library's results and a division's
// rounding may depend on it): a block start's exp, pow or normalized value, whose argument changes
// only with the rate or a step.
//
// A plain value used by one thread (the audio thread, under the plug-in mutex).
class LastResult
{
public:
  // f(x) under `control`, as taken the last time for the same bits and control.
  template <typename F>
  double Of(double x, unsigned control, F&& f)
  {
    if (!mValid || Bits(x) != mX || control != mControl)
    {
      mY = f(x);
      mX = Bits(x);
      mControl = control;
      mValid = true;
    }
    return mY;
  }

private:
  uint64_t mX = 0;
  unsigned mControl = 0;
  bool mValid = false;
  double mY = 0.0;
};
