#pragma once

#include "kit/graphics/IBitmap.h"
#include "kit/graphics/IKnobControl.h"

// A knob drawn as one frame of a multi-frame bitmap: the frame of its value (IBitmap::Frame),
// one frame per parameter step. Rectangle: (x, y, x + frame width, y + frame height); empty,
// so never hit and never drawn, when the image could not be loaded.
class IKnobMultiControl : public IKnobControl
{
public:
  IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                    EDirection direction = kVertical, double gearing = 4.0);

  void Draw(IGraphics& graphics, const IRECT& clip) override;

  const IBitmap& GetBitmap() const { return mBitmap; }
  // The frame (1..N) shown for the current value.
  int Frame() const { return mBitmap.Frame(mValue); }

protected:
  IBitmap mBitmap;
};
