/*
 * Creates the one shared cache when it is first requested.
 */
#include "kit/graphics/IImageCache.h"

IImageCache& IImageCache::Get()
{
  static IImageCache cache;
  return cache;
}
