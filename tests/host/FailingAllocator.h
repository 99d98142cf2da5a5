#pragma once

namespace testhost
{
// Fault injection for the test program's global operator new, which the loaded bundle uses as
// well (the program's definition comes first in the process's symbol lookup). While an
// AllocationFailure is alive, the n-th allocation on the thread that made it fails: the throwing
// forms throw std::bad_alloc, the nothrow forms answer null. Other threads are unaffected.
// The replacement allocates with malloc and frees with free, so under AddressSanitizer the
// program loses the check that new and delete forms match; the sanitizer still sees every block.
class AllocationFailure
{
public:
  // n = 1 fails the very next allocation on this thread.
  explicit AllocationFailure(int n);
  // Disarms whatever has not failed yet.
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // True once the armed allocation has failed.
  bool Triggered() const;
};
} // namespace testhost
