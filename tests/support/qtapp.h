#pragma once
// The run of every Qt test program: a QApplication on the offscreen platform (unless the
// run names another one, a display server for the platform dialogs) inside the common
// scratch folder, with Qt's private runtime folder in it.

#include <functional>

namespace tqatest {

// Runs `tests` while the application object exists; its result, or 1 when files are left.
int RunQtApplication(int& argc, char** argv, const std::function<int()>& tests);

}  // namespace tqatest
