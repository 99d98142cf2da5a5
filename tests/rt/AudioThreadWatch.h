#pragma once

#include <cstdint>

// Watches what a thread does between Begin and End: every heap allocation and free (the program's
// malloc family and global operator new / delete are replaced by forwarding versions), every
// blocking lock of a mutex other than the one allowed, and every call that can block or sleep
// (waits on conditions and semaphores, sleeps, yields, and the file, socket and poll calls that
// reach the X server or the disk). Other threads are not watched.
//
// Only for a program that links AudioThreadWatch.cpp and no sanitizer runtime (the sanitizers
// own the allocator).
namespace AudioThreadWatch
{

struct Report
{
  int allocations = 0;
  int frees = 0;
  // Blocking locks of a mutex other than the allowed one, and other blocking calls.
  int foreignLocks = 0;
  int blockingCalls = 0;
  // Locks of the allowed mutex: shows that the watch saw the plug-in's own lock at all.
  int allowedLocks = 0;
  // The first call counted above (not allowedLocks), and the code address that made it.
  const char* firstCall = nullptr;
  const void* firstCaller = nullptr;

  bool Clean() const { return allocations + frees + foreignLocks + blockingCalls == 0; }
};

// Starts watching the calling thread; allowedMutex (a pthread_mutex_t*, may be null) may be
// locked freely. Clears the calling thread's report.
void Begin(const void* allowedMutex);
// Stops watching the calling thread and answers what it did since Begin.
Report End();

// Where code address lies: the file, the offset in it (for addr2line) and the nearest exported
// symbol; "?" when unknown.
const char* DescribeCaller(const void* address);

} // namespace AudioThreadWatch
