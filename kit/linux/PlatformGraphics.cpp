/*
 * Builds the X11 editor graphics and sets its resource folder; the unique_ptr frees the object if
 * that step throws.
 */
#include "kit/graphics/PlatformGraphics.h"

#include <memory>

#include "kit/linux/BundleLocation.h"
#include "kit/linux/IGraphicsLinux.h"

IGraphics* MakePlatformGraphics(IPlugBase* plug, int width, int height, int refreshFPS)
{
  std::unique_ptr<IGraphics> graphics(new IGraphicsLinux(plug, width, height, refreshFPS));
  graphics->SetBundleResourceFolder(BundleResourceFolder());
  return graphics.release();
}
