/*
 * Keeps a control's value within its clamp range, whether the plug-in pushed it or the control
 * changed it, and marks the control for redrawing.
 */
#include "kit/graphics/IControl.h"

#include <cmath>

#include "kit/plug/IPlugBase.h"

IControl::IControl(IPlugBase* plug, const IRECT& rect, int paramIdx)
  : mPlug(plug)
  , mRECT(rect)
  , mParamIdx(paramIdx)
{
}

void IControl::OnMouseDown(int, int, const IMouseMod&) {}

void IControl::OnMouseUp(int, int, const IMouseMod&) {}

void IControl::OnMouseDrag(int, int, int, int, const IMouseMod&) {}

void IControl::OnMouseDblClick(int, int, const IMouseMod&) {}

void IControl::OnMouseWheel(int, int, const IMouseMod&, int) {}

void IControl::SetValueFromPlug(double value)
{
  if (std::isnan(value))
    return;
  if (value < mClampLo)
    value = mClampLo;
  else if (value > mClampHi)
    value = mClampHi;
  // Done before the comparison below, so a first value equal to the initial 0.0 still becomes the
  // default.
  if (mDefaultValue < 0.0)
    mDefaultValue = value;
  if (value != mValue)
  {
    mValue = value;
    SetDirty(false);
  }
}

void IControl::SetDirty(bool pushParamToPlug)
{
  mDirty = true;
  if (!pushParamToPlug)
    return;
  // The negated test is also true for a not-a-number, which therefore becomes mClampLo.
  if (!(mValue >= mClampLo))
    mValue = mClampLo;
  else if (mValue > mClampHi)
    mValue = mClampHi;
  if (mPlug && mParamIdx >= 0 && mParamIdx < mPlug->NParams())
    mPlug->SetParameterFromGUI(mParamIdx, mValue);
}
