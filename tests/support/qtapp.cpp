#include "qtapp.h"

#include <QApplication>

#include <filesystem>

#include "testmain.h"

namespace tqatest {

int RunQtApplication(int& argc, char** argv, const std::function<int()>& tests) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return RunInScratch([&] {
    // Qt wants a private runtime folder; one in the scratch folder, gone before its check.
    std::filesystem::path runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      runtime = std::filesystem::path(qgetenv("TMPDIR").toStdString()) / "runtime";
      std::filesystem::create_directories(runtime);
      std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    }
    int rc = 0;
    {
      QApplication app(argc, argv);
      rc = tests();
    }
    if (!runtime.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(runtime, ec);
      qunsetenv("XDG_RUNTIME_DIR");
    }
    return rc;
  });
}

}  // namespace tqatest
