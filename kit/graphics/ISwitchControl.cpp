/*
 * Advances the value by one bitmap frame per press, double clicks included.
 */
#include "kit/graphics/ISwitchControl.h"

ISwitchControl::ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx,
                               const IBitmap& bitmap)
  : IBitmapControl(plug, x, y, paramIdx, bitmap)
{
}

void ISwitchControl::OnMouseDown(int, int, const IMouseMod&)
{
  // Three frames give 0.0, 0.5, 1.0, then 1.5 wraps to 0.0; the 1.001 limit tolerates rounding in
  // the sum.
  if (mBitmap.N > 1)
    mValue += 1.0 / (mBitmap.N - 1);
  // A one-frame switch has no second value and stays at 0.0.
  if (mBitmap.N <= 1 || mValue > 1.001)
    mValue = 0.0;
  SetDirty();
}

void ISwitchControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  OnMouseDown(x, y, mod);
}
