#pragma once
// The body of every test main: gives the program a scratch folder as TMPDIR and a fresh
// home of its own (HOME and the XDG folders), runs it there and fails the run when the
// program leaves anything behind in the scratch folder.

#include <functional>

namespace tqatest {

// Runs `tests` (RUN_ALL_TESTS and whatever the program's main wraps around it) with the
// scratch folder in place; its result, or 1 when files are left.
int RunInScratch(const std::function<int()>& tests);

}  // namespace tqatest
