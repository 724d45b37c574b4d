// Named process mutexes and events; also run under ThreadSanitizer (tsan preset).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tqa/namedmutex.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A mutex named from a static constructor, before main and in another file than the registry.
tqa::CProcessNamedMutex staticMutex("static-name");

// Whether another thread's Lock of b completes while a is held, within a short grace time.
bool LockBlocks(tqa::CProcessNamedMutex& a, tqa::CProcessNamedMutex& b) {
  a.Lock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    b.Lock();
    got = true;
    b.Unlock();
  });
  std::this_thread::sleep_for(milliseconds(30));
  const bool blocked = !got;
  a.Unlock();
  other.join();
  EXPECT_TRUE(got);
  return blocked;
}

TEST(NamedMutex, SameNameSharesOneMutex) {
  tqa::CProcessNamedMutex a("printer");
  tqa::CProcessNamedMutex b("printer");
  tqa::CProcessNamedMutex other("Printer");
  EXPECT_TRUE(LockBlocks(a, b));
  EXPECT_FALSE(LockBlocks(a, other));
  tqa::CProcessNamedMutex late("static-name");
  EXPECT_TRUE(LockBlocks(staticMutex, late));
}

TEST(NamedMutex, EntryGoesWithTheLastObject) {
  {
    tqa::CProcessNamedMutex first("transient");
    first.Lock();
    first.Unlock();
  }
  // A new entry: a fresh, unlocked mutex, shared with objects made after it.
  tqa::CProcessNamedMutex again("transient");
  tqa::CProcessNamedMutex second("transient");
  EXPECT_TRUE(LockBlocks(again, second));
}

TEST(NamedMutex, ManyThreadsCountUnderTheLock) {
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        tqa::CProcessNamedMutex m("counter");
        m.Lock();
        ++counter;
        m.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 2000);
}

TEST(Event, AutomaticAndManualReset) {
  tqa::CEvent automatic;
  EXPECT_FALSE(automatic.manualReset());
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Signal();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Signal();
  EXPECT_TRUE(automatic.signaled());
  EXPECT_FALSE(automatic.signaled());

  tqa::CEvent manual(false, true);
  manual.Signal();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.signaled());
  EXPECT_TRUE(manual.Wait(10));
  EXPECT_TRUE(manual.Wait(0xFFFFFFFFu));
  manual.setSignaled(false);
  EXPECT_FALSE(manual.Wait(0));
  manual.setSignaled(true);
  EXPECT_TRUE(tqa::CEvent(true).Wait(0));
}

TEST(Event, TimedWaitLastsItsTime) {
  tqa::CEvent event;
  const auto start = steady_clock::now();
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

// One Signal releases one of two waiters; the other waits for the next.
TEST(Event, AutomaticResetReleasesOneWaiter) {
  tqa::CEvent event;
  std::atomic<int> released{0};
  auto waiter = [&] {
    EXPECT_TRUE(event.Wait(0xFFFFFFFFu));
    ++released;
  };
  std::thread a(waiter), b(waiter);
  std::this_thread::sleep_for(milliseconds(20));
  event.Signal();
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (released == 0 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(released, 1);
  event.Signal();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, TimedWaitWokenBySignal) {
  tqa::CEvent event(false, true);
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(10));
    event.Signal();
  });
  EXPECT_TRUE(event.Wait(60'000));
  signaller.join();
}

}  // namespace
