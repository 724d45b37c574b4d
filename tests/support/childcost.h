#pragma once
// What a piece of work costs, measured in a forked child so that nothing the test program
// did before (its own peak, memory its allocator keeps) counts: the processor time the
// work took and how far it raised the child's peak resident set. A child that runs past
// its processor-time cap is stopped by the system and reported as unfinished, so that a
// reader that spins fails its test instead of stalling the run.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace tqatest {

struct SChildCost {
  bool finished = false;  // the child returned from the work and reported
  int result = -1;        // what the work returned
  double cpuSeconds = 0;  // user and system time
  int64_t peakGrowth = 0; // bytes the peak resident set grew by
};

inline double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline SChildCost CostInChild(const std::function<int()>& work, int cpuCapSeconds = 10) {
  SChildCost cost;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return cost;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork";
    return cost;
  }
  if (child == 0) {
    close(fds[0]);
    const rlimit cap{static_cast<rlim_t>(cpuCapSeconds), static_cast<rlim_t>(cpuCapSeconds)};
    setrlimit(RLIMIT_CPU, &cap);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    SChildCost measured;
    measured.result = work();
    getrusage(RUSAGE_SELF, &after);
    measured.finished = true;
    measured.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
    measured.peakGrowth = (int64_t{after.ru_maxrss} - before.ru_maxrss) * 1024;
    const bool sent = write(fds[1], &measured, sizeof measured) == static_cast<ssize_t>(sizeof measured);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  SChildCost received;
  const bool got = read(fds[0], &received, sizeof received) == static_cast<ssize_t>(sizeof received);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) cost = received;
  return cost;
}

}  // namespace tqatest
