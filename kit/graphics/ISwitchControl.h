#pragma once

#include "kit/graphics/IBitmapControl.h"

// A switch stepping through the frames of its bitmap, one frame per value. A press adds
// 1 / (N - 1) to the value and wraps to 0.0 past 1.0 (with two frames: toggles 0.0 / 1.0); a
// double click acts as one more press. Drag and wheel do nothing.
class ISwitchControl : public IBitmapControl
{
public:
  ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap);

  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
};
