#pragma once

#include <atomic>

#include "pluginterfaces/base/ftypes.h"

namespace testhost
{
// The reference count of an object that the test host owns (a member, not a heap object): the
// plug-in's addRef and release are counted but never delete, so a test can check that the
// plug-in gave back every reference it took.
class HostRefCount
{
public:
  Steinberg::uint32 Add() { return static_cast<Steinberg::uint32>(++mCount); }
  Steinberg::uint32 Remove() { return static_cast<Steinberg::uint32>(--mCount); }
  // References held by others at the moment (0 when every addRef was released).
  int Count() const { return mCount.load(); }

private:
  std::atomic<int> mCount{0};
};
} // namespace testhost
