// Planned faults of the native file layer.

#include "platform/faults.h"

#include "platform/crashmodel.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tqa::platform {
namespace {

struct TimeState {
  std::mutex lock;
  TimePlan plan;
};

TimeState& Times() {
  static TimeState state;
  return state;
}

// The counters and latches belong to the current plan and are guarded by lock; full and dead, once
// set, last until a plan is set or cleared.
struct FaultState {
  std::mutex lock;
  FaultPlan plan;
  uint64_t calls = 0;
  bool hit = false;
  bool full = false;
  bool dead = false;
};

FaultState& State() {
  static FaultState state;
  return state;
}

}  // namespace

namespace detail {

std::atomic<bool> faultsArmed{false};
std::atomic<bool> timesPlanned{false};

TimePlan PlannedTimes() {
  TimeState& t = Times();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.plan;
}

int FaultCheck(FaultCall call, const std::string& path, size_t& count) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if ((s.plan.calls & call) == 0) return 0;
  if (!s.plan.pathPrefix.empty() && path.compare(0, s.plan.pathPrefix.size(), s.plan.pathPrefix) != 0) return 0;
  // Calls are counted before the latches are tested, so those refused by a full or dead disk still
  // count.
  ++s.calls;
  ObserveCall(call, path);
  if (s.dead) return EIO;
  if (call == kFaultWrite && s.full) return ENOSPC;
  if (s.plan.nth != 0 && s.calls == s.plan.nth) {
    s.hit = true;
    switch (s.plan.kind) {
      case FaultKind::Error:
        return EIO;
      case FaultKind::Dying:
        s.dead = true;
        return EIO;
      case FaultKind::Kill:
        ::kill(::getpid(), SIGKILL);
        ::_exit(137);
      case FaultKind::Stop:
        ::raise(SIGSTOP);
        return 0;
      case FaultKind::ShortThenFull:
        // A call that is no write has no bytes to halve, so it alone fails and full stays unset; a
        // write of 10 bytes goes ahead with 5, and later matching writes get ENOSPC.
        if (call != kFaultWrite) return ENOSPC;
        s.full = true;
        if (count < 2) return ENOSPC;
        count /= 2;
        return 0;
    }
  }
  if (call == kFaultWrite && s.plan.capacity >= 0) {
    // With capacity 10, a write of 4 leaves 6; a write of 8 is then cut to 6 and sets full. A
    // write that fits exactly succeeds, and the next non-empty one gets ENOSPC.
    if (static_cast<uint64_t>(s.plan.capacity) < count) {
      s.hit = true;
      s.full = true;
      count = static_cast<size_t>(s.plan.capacity);
      s.plan.capacity = 0;
      return count == 0 ? ENOSPC : 0;
    }
    s.plan.capacity -= static_cast<int64_t>(count);
  }
  return 0;
}

bool LackCheck(FaultLack what, const std::string& path) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return (s.plan.lacks & what) != 0 &&
         (s.plan.pathPrefix.empty() || path.compare(0, s.plan.pathPrefix.size(), s.plan.pathPrefix) == 0);
}

}  // namespace detail

void SetFaultPlan(const FaultPlan& plan) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Plan, counters and latches change under one lock, so a check never sees a new plan with old
  // counts.
  s.plan = plan;
  s.calls = 0;
  s.hit = false;
  s.full = false;
  s.dead = false;
  detail::faultsArmed.store(true, std::memory_order_relaxed);
}

void ClearFaultPlan() {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // A caller that read the flag just before this still enters FaultCheck, where the default plan
  // counts the call but fails nothing. The call count and hit are kept, so they can be read after
  // clearing.
  detail::faultsArmed.store(false, std::memory_order_relaxed);
  s.plan = FaultPlan{};
  s.full = false;
  s.dead = false;
}

void SetTimePlan(const TimePlan& plan) {
  TimeState& t = Times();
  std::lock_guard<std::mutex> guard(t.lock);
  t.plan = plan;
  // Granularity is raised to at least 1 here, so users of the plan never meet zero or a negative
  // step.
  if (t.plan.granularityNs < 1) t.plan.granularityNs = 1;
  detail::timesPlanned.store(true, std::memory_order_relaxed);
}

void ClearTimePlan() {
  TimeState& t = Times();
  std::lock_guard<std::mutex> guard(t.lock);
  detail::timesPlanned.store(false, std::memory_order_relaxed);
  t.plan = TimePlan{};
}

uint64_t FaultCallCount() {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.calls;
}

bool FaultHit() {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.hit;
}

}  // namespace tqa::platform
