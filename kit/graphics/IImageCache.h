#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "kit/graphics/LICE_MemBitmap.h"

// The process-wide image cache, shared by every editor of every instance: decoded images keyed
// by resource id alone. The first successful load of an id decodes the image; later requests for
// that id get the same image, whatever file they name. A load that fails is not remembered, so
// a later request tries again. Images stay until the module is unloaded.
//
// Threads: any thread but the audio thread; one mutex of its own guards the cache.
class IImageCache
{
public:
  static IImageCache& Get();

  IImageCache(const IImageCache&) = delete;
  IImageCache& operator=(const IImageCache&) = delete;

  // The image cached for id, or else the one that load() returns, added to the cache. Null when
  // id is not cached and load() gives nothing. load() runs under the cache's mutex, so two
  // threads never decode the same id twice. The image belongs to the cache.
  template <typename Load>
  const LICE_MemBitmap* FindOrLoad(int id, Load&& load)
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mImages.find(id);
    if (it != mImages.end())
      return it->second.get();
    std::unique_ptr<LICE_MemBitmap> image = load();
    if (!image)
      return nullptr;
    const LICE_MemBitmap* result = image.get();
    mImages.emplace(id, std::move(image));
    return result;
  }

private:
  IImageCache() = default;

  std::mutex mMutex;
  std::map<int, std::unique_ptr<LICE_MemBitmap>> mImages;
};
