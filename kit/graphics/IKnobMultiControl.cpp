/*
 * Draws a knob as the bitmap frame for its value, blended over what the back buffer already holds;
 * mouse handling is inherited from IKnobControl.
 */
#include "kit/graphics/IKnobMultiControl.h"

#include "kit/graphics/IGraphics.h"

IKnobMultiControl::IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx,
                                     const IBitmap& bitmap, EDirection direction, double gearing)
  : IKnobControl(plug, IRECT(x, y, x + bitmap.FrameW(), y + bitmap.FrameH()), paramIdx,
                 direction, gearing)
  , mBitmap(bitmap)
{
}

void IKnobMultiControl::Draw(IGraphics& graphics, const IRECT& clip)
{
  graphics.DrawBitmapFrame(mBitmap, mRECT, Frame(), clip, EBlend::kOver);
}
