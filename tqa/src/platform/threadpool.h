#pragma once
// The worker pool behind the kit's parallel loops. No thread exists before the first
// loop that can use one; the pool then grows to the concurrency in force and keeps its
// threads for the life of the process.

#include <cstdint>
#include <functional>

namespace tqa::platform {

// Runs chunk(begin, end) over contiguous chunks that cover [first, last) exactly once,
// the caller running chunks itself, and returns when every chunk has finished. The first
// exception a chunk throws is rethrown here after the join; chunks not yet begun by then
// are skipped.
void ParallelChunks(int64_t first, int64_t last, const std::function<void(int64_t, int64_t)>& chunk);

// Threads a loop may occupy, the caller included; 0 chooses the processor count.
void SetParallelConcurrency(unsigned threads) noexcept;
unsigned ParallelConcurrency() noexcept;

}  // namespace tqa::platform
