#include "threadpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tqa::platform {
namespace {

unsigned HardwareThreads() noexcept {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

std::atomic<unsigned> g_concurrency{0};  // 0: the processor count

// One loop in flight. Chunks are claimed by an atomic counter, so each runs once
// whichever thread takes it; `pending` counts the chunks not yet finished.
struct Job {
  int64_t first = 0;
  int64_t last = 0;
  int64_t chunkSize = 1;
  int64_t chunks = 0;
  unsigned helpers = 0;  // workers that may join besides the caller
  const std::function<void(int64_t, int64_t)>* body = nullptr;
  std::atomic<int64_t> next{0};
  std::atomic<unsigned> joined{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the thread that set `failed`

  // Chunks not yet finished. Each finish is a release, so the caller's acquire of 0 sees
  // every chunk's writes; only the last finish takes the lock, to wake a sleeping caller.
  std::atomic<int64_t> pending{0};
  std::mutex doneMutex;
  std::condition_variable doneCv;

  // Claims and runs chunks until none is left.
  void Work() {
    for (;;) {
      const int64_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      if (!failed.load(std::memory_order_relaxed)) {
        const int64_t begin = first + c * chunkSize;
        const int64_t end = std::min(last, begin + chunkSize);
        try {
          (*body)(begin, end);
        } catch (...) {
          if (!failed.exchange(true)) error = std::current_exception();
        }
      }
      if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(doneMutex);
        doneCv.notify_all();
      }
    }
  }

  // Returns once every chunk has finished.
  void Join() {
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return pending.load(std::memory_order_acquire) == 0; });
  }
};

class Pool {
 public:
  void Run(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (workers_.size() < job->helpers) {
        workers_.emplace_back([this] { Serve(); });
        workers_.back().detach();
      }
      jobs_.push_back(job);
    }
    cv_.notify_all();
    job->Work();
    Withdraw(job);
    job->Join();
  }

 private:
  void Withdraw(const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(jobs_.begin(), jobs_.end(), job);
    if (it != jobs_.end()) jobs_.erase(it);
  }

  void Serve() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        // The oldest loop that still wants a helper; the others are full or drained.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
          Job& j = **it;
          if (j.next.load(std::memory_order_relaxed) >= j.chunks) {
            it = jobs_.erase(it);
            continue;
          }
          if (j.joined.fetch_add(1) < j.helpers) {
            job = *it;
            break;
          }
          ++it;
        }
        if (!job) {
          cv_.wait(lock);
          continue;
        }
      }
      job->Work();
      Withdraw(job);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::vector<std::thread> workers_;
};

// Never destroyed: detached workers may still wait on it while the process exits.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void SetParallelConcurrency(unsigned threads) noexcept { g_concurrency.store(threads); }

unsigned ParallelConcurrency() noexcept {
  const unsigned n = g_concurrency.load();
  return n == 0 ? HardwareThreads() : n;
}

void ParallelChunks(int64_t first, int64_t last, const std::function<void(int64_t, int64_t)>& chunk) {
  if (last <= first) return;
  const uint64_t count = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
  const unsigned threads = ParallelConcurrency();
  if (threads <= 1 || count == 1) {
    chunk(first, last);
    return;
  }
  // Many chunks per thread, so that chunks of uneven cost (tiles of busy and of flat
  // content) and a thread slowed by another loop, or by other processes, even out; a
  // chunk costs two atomic operations.
  const uint64_t chunks = std::min<uint64_t>(count, uint64_t{threads} * 16);
  auto job = std::make_shared<Job>();
  job->first = first;
  job->last = last;
  job->chunkSize = static_cast<int64_t>((count + chunks - 1) / chunks);
  job->chunks = static_cast<int64_t>((count + static_cast<uint64_t>(job->chunkSize) - 1) /
                                     static_cast<uint64_t>(job->chunkSize));
  job->pending.store(job->chunks, std::memory_order_relaxed);
  job->helpers = static_cast<unsigned>(std::min<uint64_t>(threads - 1, static_cast<uint64_t>(job->chunks) - 1));
  job->body = &chunk;
  ThePool().Run(job);
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace tqa::platform
