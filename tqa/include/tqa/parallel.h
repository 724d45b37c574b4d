#pragma once
// Parallel loops: parallel_for(first, last, body) calls body(i) once for every i in
// [first, last), over contiguous chunks run by a shared pool of threads and by the
// caller itself, and returns when every call has finished and its writes are visible.
// Loops may be started from several threads at once and from inside a loop's body. The
// first exception a body throws is rethrown on the caller after the join. No thread
// starts before the first loop.

#include <cstdint>
#include <functional>

#include "tqa/export.h"

namespace tqa {

// Calls chunk(begin, end) for contiguous ranges that together cover [first, last) once.
TQA_API void parallel_for_chunks(int64_t first, int64_t last,
                                 const std::function<void(int64_t, int64_t)>& chunk);

template <class Body>
void parallel_for(int64_t first, int64_t last, Body&& body) {
  parallel_for_chunks(first, last, [&body](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) body(i);
  });
}

// The threads a loop may occupy, the caller included: 1 runs every loop on its caller,
// 0 (the default) takes the processor count.
TQA_API void set_parallel_concurrency(unsigned threads) noexcept;
TQA_API unsigned parallel_concurrency() noexcept;

}  // namespace tqa
