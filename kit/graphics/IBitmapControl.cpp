/*
 * Sizes a control to one frame of its bitmap and, on each draw, has the graphics paint the frame
 * picked by the current value.
 */
#include "kit/graphics/IBitmapControl.h"

#include "kit/graphics/IGraphics.h"

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx,
                               const IBitmap& bitmap, EBlend blend)
  : IControl(plug, IRECT(x, y, x + bitmap.FrameW(), y + bitmap.FrameH()), paramIdx)
  , mBitmap(bitmap)
  , mBlend(blend)
{
}

void IBitmapControl::Draw(IGraphics& graphics, const IRECT& clip)
{
  graphics.DrawBitmapFrame(mBitmap, mRECT, Frame(), clip, mBlend);
}
