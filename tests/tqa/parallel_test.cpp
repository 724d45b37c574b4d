#include "tqa/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int ThreadsOfProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Runs first in this program: no loop has run yet.
TEST(ParallelFor, StartsNoThreadBeforeTheFirstLoop) {
  const int before = ThreadsOfProcess();
  ASSERT_GT(before, 0);
  tqa::set_parallel_concurrency(4);
  EXPECT_EQ(ThreadsOfProcess(), before) << "setting the concurrency starts nothing";
  std::atomic<int> calls{0};
  tqa::parallel_for(0, 1000, [&](int64_t) { calls.fetch_add(1); });
  EXPECT_EQ(calls.load(), 1000);
  EXPECT_GT(ThreadsOfProcess(), before);
  tqa::set_parallel_concurrency(0);
}

// Every index exactly once, whatever the concurrency and the count.
TEST(ParallelFor, RunsEachIndexOnce) {
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned p : {1u, 2u, 3u, 8u, 0u}) {
    tqa::set_parallel_concurrency(p);
    const int64_t threads = tqa::parallel_concurrency();
    EXPECT_EQ(threads, p ? p : hw);
    for (int64_t n : {int64_t{0}, int64_t{1}, threads - 1, threads, threads + 1, int64_t{1000000}}) {
      for (int64_t first : {int64_t{0}, int64_t{-7}, int64_t{1} << 40}) {
        std::vector<std::atomic<uint8_t>> hits(static_cast<size_t>(n));
        tqa::parallel_for(first, first + n, [&](int64_t i) {
          hits[static_cast<size_t>(i - first)].fetch_add(1, std::memory_order_relaxed);
        });
        const auto wrong = std::count_if(hits.begin(), hits.end(), [](auto& h) { return h.load() != 1; });
        EXPECT_EQ(wrong, 0) << "p " << p << ", n " << n << ", first " << first;
      }
    }
  }
  // An empty or reversed range calls nothing.
  bool called = false;
  tqa::parallel_for(5, 5, [&](int64_t) { called = true; });
  tqa::parallel_for(5, -5, [&](int64_t) { called = true; });
  EXPECT_FALSE(called);
  tqa::set_parallel_concurrency(0);
}

// The chunks are contiguous, disjoint and cover the range; the writes of every chunk
// are visible to the caller once the loop returns (plain writes, no atomics).
TEST(ParallelFor, CoversTheRangeInContiguousChunks) {
  for (unsigned p : {2u, 3u, 8u}) {
    tqa::set_parallel_concurrency(p);
    for (int64_t n : {int64_t{2}, int64_t{17}, int64_t{100003}}) {
      std::vector<std::pair<int64_t, int64_t>> chunks(static_cast<size_t>(n));
      std::vector<int64_t> written(static_cast<size_t>(n), -1);
      tqa::parallel_for_chunks(0, n, [&](int64_t b, int64_t e) {
        ASSERT_LT(b, e);
        chunks[static_cast<size_t>(b)] = {b, e};
        for (int64_t i = b; i < e; ++i) written[static_cast<size_t>(i)] = i * 3;
      });
      int64_t at = 0;
      while (at < n) {
        const auto [b, e] = chunks[static_cast<size_t>(at)];
        ASSERT_EQ(b, at) << "a chunk begins where the last ended";
        at = e;
      }
      EXPECT_EQ(at, n);
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(written[static_cast<size_t>(i)], i * 3);
    }
  }
  tqa::set_parallel_concurrency(0);
}

// Loops from several host threads at once, each with nested loops inside its body,
// complete with every index of every level once.
TEST(ParallelFor, ConcurrentAndNestedLoopsComplete) {
  tqa::set_parallel_concurrency(3);
  constexpr int kHosts = 6, kOuter = 40, kInner = 500;
  std::vector<std::unique_ptr<std::atomic<int>[]>> sums;
  for (int h = 0; h < kHosts; ++h) sums.emplace_back(new std::atomic<int>[kOuter]());
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.emplace_back([&, h] {
      tqa::parallel_for(0, kOuter, [&](int64_t o) {
        tqa::parallel_for(0, kInner, [&](int64_t i) {
          // A third level, so that a worker inside a nested loop nests once more.
          if (i % 100 == 0) {
            tqa::parallel_for(0, 10, [&](int64_t) { sums[h][o].fetch_add(1); });
          }
          sums[h][o].fetch_add(1);
        });
      });
    });
  }
  for (auto& t : hosts) t.join();
  for (int h = 0; h < kHosts; ++h) {
    for (int o = 0; o < kOuter; ++o) ASSERT_EQ(sums[h][o].load(), kInner + 5 * 10) << h << " " << o;
  }
  tqa::set_parallel_concurrency(0);
}

// A body's exception reaches the caller after the join: no iteration runs after the
// loop has returned, and the pool serves the next loop.
TEST(ParallelFor, RethrowsABodysExceptionAfterTheJoin) {
  for (unsigned p : {1u, 2u, 8u}) {
    tqa::set_parallel_concurrency(p);
    std::atomic<int> running{0}, ran{0};
    std::atomic<bool> returned{false}, lateRun{false};
    try {
      tqa::parallel_for(0, 10000, [&](int64_t i) {
        running.fetch_add(1);
        if (returned.load()) lateRun = true;
        ran.fetch_add(1);
        if (i == 4321) {
          running.fetch_sub(1);
          throw std::runtime_error("body failed");
        }
        running.fetch_sub(1);
      });
      ADD_FAILURE() << "no exception at concurrency " << p;
    } catch (const std::runtime_error& e) {
      returned = true;
      EXPECT_STREQ(e.what(), "body failed");
      EXPECT_EQ(running.load(), 0) << "an iteration still ran after the loop returned";
    }
    EXPECT_FALSE(lateRun.load());
    EXPECT_GE(ran.load(), 1);
    std::atomic<int> next{0};
    tqa::parallel_for(0, 100, [&](int64_t) { next.fetch_add(1); });
    EXPECT_EQ(next.load(), 100);
  }
  tqa::set_parallel_concurrency(0);
}

}  // namespace
