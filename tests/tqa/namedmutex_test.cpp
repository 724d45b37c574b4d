// Named process mutexes and events; also run under ThreadSanitizer (tsan preset).

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tqa/namedmutex.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A mutex named from a static constructor, before main and in another file than the registry.
tqa::CProcessNamedMutex staticMutex("static-name");

// The system call a thread of this process is blocked in, from the kernel's view of it
// (-1 while it runs in user space; -2 when the kernel does not tell).
long BlockedInSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(in >> first)) return -2;
  if (first == "running") return -1;
  return std::stol(first);
}

// Whether another thread's Lock of b waits while a is held, decided by what the other
// thread does rather than by a clock: either its Lock returns (it does not wait), or the
// kernel shows it asleep in a futex wait inside Lock (it waits). Lock must then return only
// once a is released.
bool LockBlocks(tqa::CProcessNamedMutex& a, tqa::CProcessNamedMutex& b) {
  a.Lock();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> held{true}, returned{false}, returnedWhileHeld{false};
  std::thread other([&] {
    tid = gettid();
    b.Lock();
    returnedWhileHeld = held.load();
    returned = true;
    b.Unlock();
  });
  while (tid == 0) std::this_thread::yield();
  bool blocked = false;
  while (!returned) {
    // Whatever the probe finds, `returned` is read again after it: a thread that has
    // come back from Lock may sleep elsewhere, or be gone.
    const long call = BlockedInSyscall(tid);
    if (call == SYS_futex || returned) {
      blocked = !returned;
      break;
    }
    if (call == -2) {
      ADD_FAILURE() << "the kernel does not show the thread's system call";
      break;
    }
    std::this_thread::yield();
  }
  held = false;
  a.Unlock();
  other.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(returnedWhileHeld, !blocked);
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
