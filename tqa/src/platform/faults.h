#pragma once
// Planned faults of the native file layer, so that every writer and updater can be run
// through a failed write, a full disk or a kill at each of its calls in turn. Nothing is
// planned unless a caller sets a plan; the unplanned cost is one relaxed load per call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tqa::platform {

// Calls a plan can fail, as bits.
enum FaultCall : uint32_t {
  kFaultWrite = 1,     // write(2) and in-kernel copies into a file
  kFaultSync = 2,      // fsync(2) of a file or a folder
  kFaultTruncate = 4,  // ftruncate(2)
  kFaultRename = 8,    // rename(2) and link(2) into place
};

// What a plan makes the file system under its prefix lack, as bits.
enum FaultLack : uint32_t {
  kLackLinks = 1,  // link(2) and nameless files (O_TMPFILE)
  kLackModes = 2,  // fchmod(2)
  kLackSameSizeCut = 4,  // ftruncate(2) to the length a file has (EPERM)
};

enum class FaultKind : uint32_t {
  Error,          // the call fails with EIO and changes nothing
  ShortThenFull,  // the disk fills: the write moves half its bytes, then every write gets ENOSPC
  Kill,           // the process is killed with SIGKILL before the call
  Dying,          // the disk dies: that call and every later one fails with EIO
  Stop,           // the process stops with SIGSTOP before the call, made once it is continued
};

struct FaultPlan {
  uint32_t calls = kFaultWrite | kFaultSync | kFaultTruncate | kFaultRename;
  uint64_t nth = 0;               // the nth matching call faults (1-based); 0: count only
  FaultKind kind = FaultKind::Error;
  int64_t capacity = -1;          // bytes writes may still add before the disk is full; -1 none
  std::string pathPrefix;         // only files whose path starts with it; empty: every file
  uint32_t lacks = 0;             // FaultLack bits
};

void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
uint64_t FaultCallCount();  // matching calls since the plan was set
bool FaultHit();            // whether the planned fault (or the full disk) has struck

// File times as a file system that keeps them coarser than the disk under the test keeps
// them, and as a process that may not choose a file's time (one that is not its owner)
// meets them: every stamp read is cut to granularityNs, and with chosenRefused a time set
// other than the present (both times UTIME_NOW) fails with EPERM, and with presentRefused
// the present as well. For the tests of the
// change counter; none is planned unless a caller sets one.
struct TimePlan {
  int64_t granularityNs = 1;
  bool chosenRefused = false;
  bool presentRefused = false;  // the present too: no time can be set at all
};

void SetTimePlan(const TimePlan& plan);
void ClearTimePlan();

namespace detail {
extern std::atomic<bool> faultsArmed;
extern std::atomic<bool> timesPlanned;
TimePlan PlannedTimes();
// 0 to go ahead with count bytes (possibly fewer: a short write); else the errno to fail
// with. Kills the process where the plan says so.
int FaultCheck(FaultCall call, const std::string& path, size_t& count);
bool LackCheck(FaultLack what, const std::string& path);
}  // namespace detail

// The fault, if any, a call on path meets; count is lowered for a short write.
inline int CheckFault(FaultCall call, const std::string& path, size_t& count) {
  if (!detail::faultsArmed.load(std::memory_order_relaxed)) return 0;
  return detail::FaultCheck(call, path, count);
}
// Whether the plan makes the file system of path (a full path) lack what; counts nothing.
inline bool PlannedLack(FaultLack what, const std::string& path) {
  return detail::faultsArmed.load(std::memory_order_relaxed) && detail::LackCheck(what, path);
}

inline int CheckFault(FaultCall call, const std::string& path) {
  size_t one = 0;
  return CheckFault(call, path, one);
}

}  // namespace tqa::platform
