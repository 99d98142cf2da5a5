#include "kit/vst3/ModuleEntry.h"

#include <atomic>

namespace
{
std::atomic<int> gEntryCount{0};
} // namespace

bool ModuleEntry(void* sharedLibraryHandle)
{
  (void)sharedLibraryHandle;
  gEntryCount.fetch_add(1, std::memory_order_acq_rel);
  return InitModule();
}

bool ModuleExit()
{
  const bool deinitialized = DeinitModule();
  // An exit without an outstanding entry is refused rather than driving the count negative.
  bool counted = false;
  int count = gEntryCount.load(std::memory_order_acquire);
  while (count > 0 && !counted)
    counted = gEntryCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel);
  return deinitialized && counted;
}
