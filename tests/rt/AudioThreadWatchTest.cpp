// The watch itself: it must see the calls it is there to catch, and only on the watched thread.

#include "tests/rt/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

TEST(AudioThreadWatchTest, SeesAllocationsForeignLocksAndBlockingCalls)
{
  std::mutex allowed;
  std::mutex foreign;
  void* volatile sink = nullptr;

  AudioThreadWatch::Begin(allowed.native_handle());
  sink = std::malloc(24);
  std::free(sink);
  int* volatile number = new int(3);
  delete number;
  allowed.lock();
  allowed.unlock();
  foreign.lock();
  foreign.unlock();
  std::this_thread::yield();
  AudioThreadWatch::Report r = AudioThreadWatch::End();
  EXPECT_EQ(r.allocations, 2);
  EXPECT_EQ(r.frees, 2);
  EXPECT_EQ(r.allowedLocks, 1);
  EXPECT_EQ(r.foreignLocks, 1);
  EXPECT_EQ(r.blockingCalls, 1);

  // Another thread's calls while this one is watched do not count.
  std::atomic<int> step{0};
  std::thread other([&step] {
    while (step.load() != 1)
      ;
    std::free(std::malloc(8));
    step.store(2);
  });
  AudioThreadWatch::Begin(nullptr);
  step.store(1);
  while (step.load() != 2)
    ;
  r = AudioThreadWatch::End();
  other.join();
  EXPECT_TRUE(r.Clean());
}
