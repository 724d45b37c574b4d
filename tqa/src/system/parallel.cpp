/*
 * Passes chunked parallel loops, and the setting and reading of their concurrency, straight to the
 * platform thread pool without logic of its own.
 */
#include "tqa/parallel.h"

#include "platform/threadpool.h"

namespace tqa {

void parallel_for_chunks(int64_t first, int64_t last,
                         const std::function<void(int64_t, int64_t)>& chunk) {
  platform::ParallelChunks(first, last, chunk);
}

void set_parallel_concurrency(unsigned threads) noexcept { platform::SetParallelConcurrency(threads); }

unsigned parallel_concurrency() noexcept { return platform::ParallelConcurrency(); }

}  // namespace tqa
