#pragma once
// Single runs beside the sweeps of faultsweep.h: one run under one planned fault with the
// log lines it wrote, and two changes of one file racing in two processes.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "logcapture.h"
#include "tqa/iofaults.h"

namespace tqatest {

// The log lines run writes with the plan in force; result takes what run returned.
inline std::string LogOfFaultedRun(const tqa::SIoFaultPlan& plan, const std::function<bool()>& run, bool& result) {
  LogCapture log;
  tqa::SetIoFaultPlan(plan);
  result = run();
  tqa::ClearIoFaultPlan();
  return log.Take();
}

struct SRace {
  bool mine = false;    // what this process's change returned
  bool theirs = false;  // what the child's change returned
};

// Each side opens what it changes (its open returns the change, holding what it opened);
// once both have opened, the child's change and this process's run at once, this one
// after delayUs microseconds.
inline SRace RaceInTwoProcesses(const std::function<std::function<bool()>()>& openTheirs,
                                const std::function<std::function<bool()>()>& openMine, unsigned delayUs) {
  SRace race;
  int ready[2], go[2];
  if (::pipe(ready) != 0) return race;
  if (::pipe(go) != 0) return race;
  const pid_t child = ::fork();
  if (child == 0) {
    const std::function<bool()> change = openTheirs();
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    ::_exit(change && change() ? 0 : 1);
  }
  const std::function<bool()> change = openMine();
  char c = 0;
  if (::read(ready[0], &c, 1) == 1) {
    if (delayUs > 0) ::usleep(delayUs);
    (void)!::write(go[1], &c, 1);
    race.mine = change && change();
  }
  int status = 0;
  race.theirs = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  return race;
}

}  // namespace tqatest
