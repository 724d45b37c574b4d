#pragma once
// Sweeps of planned faults over a writer or an update: the run once to count the native
// file calls it makes in a folder, then once per call with that call failing (or the
// disk filling there, or the process killed there), the files reset before each run.
// What the run left is then checked by the caller.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tqa/iofaults.h"

namespace tqatest {

struct SFaultCase {
  uint64_t call = 0;                     // the call that faulted, from 1
  tqa::EIoFault fault = tqa::EIoFault::Error;
  bool result = false;                   // what the run returned
  bool struck = false;                   // whether the fault happened at all
};

// The calls run makes on files under folder (nothing faults); lacks, what the folder's
// file system is made to lack (tqa::EIoLack), here and in KillAt and SweepKills.
inline uint64_t CountIoCalls(const std::string& folder, const std::function<bool()>& run,
                             uint32_t calls = tqa::kIoAnyCall, uint32_t lacks = 0) {
  tqa::SIoFaultPlan plan;
  plan.calls = calls;
  plan.folder = folder;
  plan.lacks = lacks;
  tqa::SetIoFaultPlan(plan);
  run();
  const uint64_t n = tqa::IoFaultCalls();
  tqa::ClearIoFaultPlan();
  return n;
}

// Runs run once per call it makes under folder, that call faulting as fault; reset
// before each run puts the files back, check after it sees the case. The count of calls.
inline uint64_t SweepIoFaults(const std::string& folder, tqa::EIoFault fault, const std::function<void()>& reset,
                              const std::function<bool()>& run, const std::function<void(const SFaultCase&)>& check,
                              uint32_t calls = tqa::kIoAnyCall) {
  reset();
  const uint64_t n = CountIoCalls(folder, run, calls);
  for (uint64_t k = 1; k <= n; ++k) {
    reset();
    tqa::SIoFaultPlan plan;
    plan.calls = calls;
    plan.nth = k;
    plan.fault = fault;
    plan.folder = folder;
    tqa::SetIoFaultPlan(plan);
    SFaultCase c;
    c.call = k;
    c.fault = fault;
    c.result = run();
    c.struck = tqa::IoFaultStruck();
    tqa::ClearIoFaultPlan();
    check(c);
  }
  return n;
}

// The same with the disk holding only capacity more bytes, for each capacity given.
inline void SweepCapacities(const std::string& folder, const std::set<int64_t>& capacities,
                            const std::function<void()>& reset, const std::function<bool()>& run,
                            const std::function<void(int64_t capacity, bool result, bool struck)>& check) {
  for (int64_t capacity : capacities) {
    reset();
    tqa::SIoFaultPlan plan;
    plan.capacity = capacity;
    plan.folder = folder;
    tqa::SetIoFaultPlan(plan);
    const bool result = run();
    const bool struck = tqa::IoFaultStruck();
    tqa::ClearIoFaultPlan();
    check(capacity, result, struck);
  }
}

// Runs run in a child process killed before its kth call under folder; returns once the
// child is gone.
inline void KillAt(const std::string& folder, uint64_t k, const std::function<bool()>& run,
                   uint32_t calls = tqa::kIoAnyCall, uint32_t lacks = 0) {
  const pid_t child = ::fork();
  if (child == 0) {
    tqa::SIoFaultPlan plan;
    plan.calls = calls;
    plan.lacks = lacks;
    plan.nth = k;
    plan.fault = tqa::EIoFault::Kill;
    plan.folder = folder;
    tqa::SetIoFaultPlan(plan);
    run();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

// Runs run in a child process killed before its kth call under folder, for every k;
// check sees k once the child is gone. The count of calls.
inline uint64_t SweepKills(const std::string& folder, const std::function<void()>& reset,
                           const std::function<bool()>& run, const std::function<void(uint64_t call)>& check,
                           uint32_t calls = tqa::kIoAnyCall, uint32_t lacks = 0) {
  reset();
  const uint64_t n = CountIoCalls(folder, run, calls, lacks);
  for (uint64_t k = 1; k <= n; ++k) {
    reset();
    KillAt(folder, k, run, calls, lacks);
    check(k);
  }
  return n;
}

// The names in folder, for checking that no working copy was left behind.
inline std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace tqatest
