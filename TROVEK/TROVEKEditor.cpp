#include "TROVEK/TROVEK.h"

#include "kit/graphics/IGraphics.h"

void TROVEK::AttachEditor()
{
  auto* graphics = new IGraphics(this, 1252, 358, 0);
  graphics->mBundleID = "com.CindervaleWorks.vst3.TROVEK";
  AttachGraphics(graphics);
}
