/*
 * Keeps a working-set pair as plain numbers and hands out private anonymous mappings rounded up to
 * whole pages. Each mapping's length is recorded by address, because munmap needs it and a release
 * brings only the address. Both tables are process-wide, each under its own mutex.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace tqa::platform {
namespace {

struct SWorkingSet {
  std::mutex lock;
  bool set = false;
  uint64_t minimum = 0;
  uint64_t maximum = 0;
};
SWorkingSet& workingSet() {
  static SWorkingSet state;
  return state;
}

struct SBlocks {
  std::mutex lock;
  std::map<void*, size_t> lengths;
};
SBlocks& blocks() {
  static SBlocks state;
  return state;
}

}  // namespace

uint64_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

void GetWorkingSet(uint64_t& minimum, uint64_t& maximum) {
  auto& ws = workingSet();
  std::lock_guard guard(ws.lock);
  // The defaults are filled in on first read unless a set came before; with 4096-byte pages they
  // are 204800 and 1413120.
  if (!ws.set) {
    ws.minimum = 50 * PageSize();
    ws.maximum = 345 * PageSize();
    ws.set = true;
  }
  minimum = ws.minimum;
  maximum = ws.maximum;
}

bool SetWorkingSet(uint64_t minimum, uint64_t maximum) {
  if (minimum > maximum) return false;
  auto& ws = workingSet();
  std::lock_guard guard(ws.lock);
  ws.minimum = minimum;
  ws.maximum = maximum;
  ws.set = true;
  return true;
}

void* VirtualAllocate(uint64_t size) {
  const uint64_t page = PageSize();
  if (size == 0 || size > UINT64_MAX - page) return nullptr;
  // Rounds up: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192. The test above keeps the
  // sum from wrapping.
  const uint64_t length = (size + page - 1) / page * page;
  if (length > SIZE_MAX) return nullptr;
  void* p = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto& b = blocks();
  std::lock_guard guard(b.lock);
  b.lengths[p] = static_cast<size_t>(length);
  return p;
}

bool VirtualRelease(void* address) {
  auto& b = blocks();
  size_t length = 0;
  {
    std::lock_guard guard(b.lock);
    auto found = b.lengths.find(address);
    if (found == b.lengths.end()) return false;
    length = found->second;
    // The entry goes before the unmapping; the other way round, an address the system hands out
    // again at once could lose its new entry here.
    b.lengths.erase(found);
  }
  return munmap(address, length) == 0;
}

}  // namespace tqa::platform
