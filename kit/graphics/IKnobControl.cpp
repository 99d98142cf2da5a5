/*
 * Turns drags, wheel steps and double clicks into value changes, then calls SetDirty, which clamps
 * the value and passes it to the plug-in.
 */
#include "kit/graphics/IKnobControl.h"

IKnobControl::IKnobControl(IPlugBase* plug, const IRECT& rect, int paramIdx,
                           EDirection direction, double gearing)
  : IControl(plug, rect, paramIdx)
  , mDirection(direction)
  , mGearing(gearing)
{
}

void IKnobControl::OnMouseDrag(int, int, int dX, int dY, const IMouseMod& mod)
{
  const double gearing = (mod.S || mod.C) ? mGearing * 10.0 : mGearing;
  // Movement across the knob's direction does nothing; a control without size has no scale.
  if (mDirection == kVertical)
  {
    if (dY == 0 || mRECT.T == mRECT.B)
      return;
    // T - B is negative, so moving up (negative dY) raises the value: on a knob 50 pixels high
    // with gearing 4, dY = -10 adds 10 / 50 / 4 = 0.05.
    mValue += static_cast<double>(dY) / static_cast<double>(mRECT.T - mRECT.B) / gearing;
  }
  else
  {
    if (dX == 0 || mRECT.R == mRECT.L)
      return;
    mValue += static_cast<double>(dX) / static_cast<double>(mRECT.R - mRECT.L) / gearing;
  }
  SetDirty();
}

void IKnobControl::OnMouseWheel(int, int, const IMouseMod& mod, int d)
{
  if (d == 0)
    return;
  if (mod.S || mod.C)
    mValue += d * 0.001;
  else
    mValue += d * 0.01;
  SetDirty();
}

void IKnobControl::OnMouseDblClick(int, int, const IMouseMod&)
{
  if (mDefaultValue < 0.0)
    return;
  mValue = mDefaultValue;
  SetDirty();
}
