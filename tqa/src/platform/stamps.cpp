// Change stamps, and moving a file's time on past one.

#include "platform/stamps.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/descriptor.h"
#include "platform/faults.h"

namespace tqa::platform {
namespace {

int64_t ClockNow() {
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return int64_t{clock.tv_sec} * 1000000000 + clock.tv_nsec;
}

// futimens(2) of the modification time: a chosen one, the access time given again as it
// was (some FUSE file systems, exFAT's among them, ignore a time set beside an omitted
// one), or, for ns < 0, the present for both, which is all a writer that is not the
// owner may set.
int SetModificationTime(int fd, int64_t ns, const struct timespec& accessed) {
  if (detail::timesPlanned.load(std::memory_order_relaxed)) {
    const TimePlan plan = detail::PlannedTimes();
    if (plan.presentRefused || (ns >= 0 && plan.chosenRefused)) {
      errno = EPERM;
      return -1;
    }
  }
  struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  if (ns >= 0) times[0] = accessed, times[1] = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return ::futimens(fd, times);
}

// How far past the clock the kit's own changes may set a file's time. A change that finds
// the file's time in the present tick of a coarse file system steps past it rather than
// wait for the clock; so that no such step lies far ahead (a process that may not choose
// the time could not pass it but by waiting that long), a change waits while its step
// would go further. A time further ahead than this came from elsewhere (a clock that runs
// fast), or the clock went back.
constexpr int64_t kAheadNs = int64_t{2} * 1000000000;
// The least steps past a time that the file systems keep: nanoseconds; exFAT's 10 ms;
// the whole seconds of ext2 and of ext4 with small inodes; FAT's 2 s. The kernel cuts a
// time set to what the file system keeps, so the stamp read back tells which is enough.
constexpr int64_t kSteps[] = {1, 10000000, 1000000000, 2000000000};

}  // namespace

bool NativeFile::AdvanceChangeTime(int64_t floorNs, ChangeStamp& now) {
  struct stat st {};
  if (fd_ < 0 || !write_ || ::fstat(fd_, &st) != 0) return false;
  now = StampOf(st);
  // Later than the time the file has now too, where the time can be chosen: the writes of
  // the change itself set it to the kernel's coarse clock, which a reader may have seen
  // meanwhile.
  const int64_t floor = std::max(floorNs, now.mtimeNs);
  auto restat = [&]() {
    if (::fstat(fd_, &st) != 0) return false;
    now = StampOf(st);
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  auto pause = std::chrono::microseconds(200);
  auto wait = [&]() {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
    return true;
  };
  // A chosen time: the present where it is later, else the least moment past the floor
  // the file system keeps. A floor far ahead of the clock is stepped past at once (the
  // time never goes back under the owner's hand); one near it only as far as kAheadNs
  // past the clock, waiting for the clock otherwise.
  bool chosen = true;
  for (;;) {
    const int64_t clock = ClockNow();
    const bool farAhead = floor > clock + kAheadNs;
    int64_t tried = -1;
    bool tooFar = false;
    for (const int64_t step : kSteps) {
      const int64_t target = std::max(clock, floor + step);
      if (target == tried) continue;
      if (!farAhead && target > clock + kAheadNs) {
        tooFar = true;
        break;
      }
      tried = target;
      if (SetModificationTime(fd_, target, st.st_atim) != 0) {
        if (errno != EPERM && errno != EACCES) return false;
        chosen = false;
        break;
      }
      if (!restat()) return false;
      if (now.mtimeNs > floor) return true;
    }
    if (!chosen) break;
    if (!tooFar || !wait()) return false;
  }
  // Only the present, which any writer may set: a process that is not the file's owner.
  // It must leave a stamp no object read before the lock holds: later than floorNs, so
  // while the clock is within the tick the file system keeps of it (or behind one of the
  // kit's steps ahead), wait for it (at most a tick, 10 ms on exFAT and a second or two on
  // the coarsest, and kAheadNs). A file whose time lies further ahead (a card from a
  // camera whose clock runs fast) cannot be given a later one: the present is earlier,
  // and so differs from every stamp an object may hold of it but the one the file would
  // have again should a change land exactly at that time once the clock reaches it.
  for (;;) {
    if (SetModificationTime(fd_, -1, st.st_atim) != 0 || !restat()) return false;
    if (now.mtimeNs > floorNs || floorNs > ClockNow() + kAheadNs) return true;
    if (!wait()) return false;
  }
}


ChangeStamp StampOf(const struct stat& st) {
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (detail::timesPlanned.load(std::memory_order_relaxed)) {
    const int64_t grain = detail::PlannedTimes().granularityNs;
    ns -= ((ns % grain) + grain) % grain;
  }
  return {ns, static_cast<int64_t>(st.st_size)};
}

}  // namespace tqa::platform
