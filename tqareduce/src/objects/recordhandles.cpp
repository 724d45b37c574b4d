// The table of live record handles.

#include "tqareduce/recordhandles.h"

#include <mutex>
#include <unordered_map>

#include "tqa/flatguard.h"

namespace tqa::reduce::flat {

namespace {

// Handles are made and freed on the hosts' threads, each handle on one thread at a time,
// several handles at once: one lock over the table.
struct SRecordHandles {
  std::mutex mutex;
  std::unordered_map<const void*, RecordReader> live;
};

// Never destroyed: hosts free handles from their own exit handlers.
SRecordHandles& Handles() {
  static SRecordHandles* handles = new SRecordHandles;
  return *handles;
}

}  // namespace

bool EnterRecordHandle(const void* holder, RecordReader read) noexcept {
  return tqa::flat::Guarded(false, [&] {
    SRecordHandles& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.live[holder] = read;
    return true;
  });
}

void ForgetRecordHandle(const void* holder) noexcept {
  if (holder == nullptr) return;
  tqa::flat::Guarded([&] {
    SRecordHandles& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.live.erase(holder);
  });
}

bool RecordOfHandle(const void* handle, std::shared_ptr<IReduceObject>& record) noexcept {
  record.reset();
  if (handle == nullptr) return false;
  return tqa::flat::Guarded(false, [&] {
    SRecordHandles& h = Handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    const auto it = h.live.find(handle);
    if (it == h.live.end()) return false;
    // Read under the lock: the holder cannot be freed by another thread meanwhile.
    record = it->second(handle);
    return true;
  });
}

}  // namespace tqa::reduce::flat
