#pragma once
// The run of every Qt test program: a QApplication on the offscreen platform (unless the
// run names another one, a display server for the platform dialogs) inside the common
// scratch folder, with the home, XDG folders and private runtime folder of that run.

#include <functional>

namespace tqatest {

// Runs `tests` while the application object exists; its result, or 1 when files are left.
int RunQtApplication(int& argc, char** argv, const std::function<int()>& tests);

}  // namespace tqatest
