#pragma once

#include "kit/graphics/IControl.h"

// Direction of a knob's drag: vertical (up raises the value) or horizontal (right raises it).
enum EDirection
{
  kVertical = 0,
  kHorizontal = 1
};

// A knob turned by dragging and by the wheel; Shift or Control makes both ten times finer.
// - drag: value += dY / (top - bottom) / g (vertical) or dX / (right - left) / g (horizontal),
//   g = gearing, or 10 * gearing while Shift or Control is held: one control height moves the
//   value by 1 / gearing;
// - wheel: value += d * 0.01, or d * 0.001 with Shift or Control;
// - double click: back to the default once the plug-in has given one.
// Each change is clamped to 0..1 and goes to the plug-in (IControl::SetDirty).
class IKnobControl : public IControl
{
public:
  IKnobControl(IPlugBase* plug, const IRECT& rect, int paramIdx,
               EDirection direction = kVertical, double gearing = 4.0);

  void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod) override;
  void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;
  void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;

  EDirection GetDirection() const { return mDirection; }
  double GetGearing() const { return mGearing; }

protected:
  EDirection mDirection;
  double mGearing;
};
