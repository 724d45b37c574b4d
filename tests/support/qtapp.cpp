#include "qtapp.h"

#include <QApplication>

#include "testmain.h"

namespace tqatest {

int RunQtApplication(int& argc, char** argv, const std::function<int()>& tests) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The common run gives the program its own home, XDG folders and the private runtime
  // folder Qt wants.
  return RunInScratch([&] {
    QApplication app(argc, argv);
    return tests();
  });
}

}  // namespace tqatest
