/*
 * Replaces the global operators new and delete with malloc and free versions that can fail once on
 * request. Constructing an AllocationFailure arms a countdown for its thread, each form of
 * operator new here steps it through ShouldFail, and destruction disarms it.
 */
#include "tests/host/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace
{
// Allocations left until the failing one; 0 while disarmed.
thread_local int tCountdown = 0;
thread_local bool tTriggered = false;

bool ShouldFail()
{
  // Armed with 3, the countdown goes 2, 1, 0 and the third call fails. It then rests at 0, so
  // later allocations succeed until it is armed again.
  if (tCountdown <= 0 || --tCountdown > 0)
    return false;
  tTriggered = true;
  return true;
}

void* Allocate(std::size_t size)
{
  if (ShouldFail())
    throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhaustion, so an empty request takes one
  // byte.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t size) noexcept
{
  if (ShouldFail())
    return nullptr;
  return std::malloc(size ? size : 1);
}
} // namespace

namespace testhost
{
AllocationFailure::AllocationFailure(int n)
{
  // This state belongs to the thread, not the object: a second instance on the same thread
  // overwrites the first one's countdown and flag.
  tTriggered = false;
  tCountdown = n;
}

AllocationFailure::~AllocationFailure()
{
  tCountdown = 0;
}

bool AllocationFailure::Triggered() const
{
  return tTriggered;
}
} // namespace testhost

void* operator new(std::size_t size)
{
  return Allocate(size);
}

void* operator new[](std::size_t size)
{
  return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  return AllocateNoThrow(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  return AllocateNoThrow(size);
}

void operator delete(void* p) noexcept
{
  std::free(p);
}

void operator delete[](void* p) noexcept
{
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
  std::free(p);
}
