#pragma once

#include "kit/graphics/IMouseMod.h"
#include "kit/graphics/IRECT.h"

class IGraphics;
class IPlugBase;

// One control of the editor: its rectangle (also its hit area), the parameter it is bound to
// (0 .. NParams()-1, or -1 for none) and its normalized value (0.0 .. 1.0, starting at 0.0).
// The default value is -1.0 until the plug-in first pushes a value, which then becomes it.
//
// Threads: everything here runs on the editor thread (the host's main thread); values from the
// audio thread arrive through IGraphics::SetParameterFromPlug and reach SetValueFromPlug at the
// editor's timer tick. The graphics owns its controls.
class IControl
{
public:
  IControl(IPlugBase* plug, const IRECT& rect, int paramIdx = -1);
  virtual ~IControl() = default;

  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Mouse input, positions in editor pixels. The graphics has already sent begin edit for a
  // press and sends end edit after the release; a control reacts only to its own gesture.
  virtual void OnMouseDown(int x, int y, const IMouseMod& mod);
  virtual void OnMouseUp(int x, int y, const IMouseMod& mod);
  // dX, dY: change of the pointer since the last reported position.
  virtual void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod);
  virtual void OnMouseDblClick(int x, int y, const IMouseMod& mod);
  // d: whole wheel steps, positive away from the user; never 0.
  virtual void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);

  // Draws the control into the graphics' back buffer, limited to clip.
  virtual void Draw(IGraphics& graphics, const IRECT& clip) = 0;

  // A value from the plug-in (normalized; limited to the clamp range; a not-a-number is
  // ignored). The first one also becomes the default. Marks the control for redrawing only
  // when the value changes; sends nothing to the plug-in or the host.
  void SetValueFromPlug(double value);

  // Marks the control for redrawing. With pushParamToPlug, for a change the control made itself:
  // clamps the value and, when the control is bound to a parameter, hands it to
  // IPlugBase::SetParameterFromGUI (which takes the plug-in mutex and sends a perform edit).
  void SetDirty(bool pushParamToPlug = true);
  void SetClean() { mDirty = false; }
  bool IsDirty() const { return mDirty; }

  bool IsHit(int x, int y) const { return mRECT.Contains(x, y); }
  const IRECT& GetRECT() const { return mRECT; }
  int ParamIdx() const { return mParamIdx; }
  double GetValue() const { return mValue; }
  double GetDefaultValue() const { return mDefaultValue; }
  IPlugBase* GetPlug() const { return mPlug; }

protected:
  IPlugBase* mPlug;
  IRECT mRECT;
  int mParamIdx;
  double mValue = 0.0;
  double mDefaultValue = -1.0;
  double mClampLo = 0.0;
  double mClampHi = 1.0;
  // Nothing has been drawn yet.
  bool mDirty = true;
};
