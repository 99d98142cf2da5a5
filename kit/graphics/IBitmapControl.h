#pragma once

#include "kit/graphics/IBitmap.h"
#include "kit/graphics/IControl.h"

// A control that shows one frame of its bitmap: the frame of its value (see IBitmap::Frame).
// Its rectangle is (x, y, x + frame width, y + frame height); a bitmap whose image could not be
// loaded has no size, so the control gets the empty rectangle (x, y, x, y): it draws nothing and
// is never hit, but still follows its parameter.
class IBitmapControl : public IControl
{
public:
  // paramIdx -1 for none. blend kCopy draws the image opaque (the editor's background).
  IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                 EBlend blend = EBlend::kOver);

  void Draw(IGraphics& graphics, const IRECT& clip) override;

  const IBitmap& GetBitmap() const { return mBitmap; }
  // The frame (1..N) shown for the current value.
  int Frame() const { return mBitmap.Frame(mValue); }

protected:
  IBitmap mBitmap;
  EBlend mBlend;
};
