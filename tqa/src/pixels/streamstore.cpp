/*
 * Holds the process-wide streaming threshold, 4 MiB at start, and its relaxed atomic setter.
 */
#include "pixels/streamstore.h"

namespace tqa::pixels {

namespace stream_detail {
std::atomic<std::size_t> g_streamBytes{kStreamBytes};
}

void SetStreamBytes(std::size_t bytes) noexcept {
  stream_detail::g_streamBytes.store(bytes, std::memory_order_relaxed);
}

}  // namespace tqa::pixels
