// Test main of the Qt component library: the common scratch folder around a
// QApplication on the offscreen platform, unless the run names another one (a display
// server for the platform dialogs).

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "testmain.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return tqatest::RunInScratch([&] {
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
      rc = RUN_ALL_TESTS();
    }
    if (!runtime.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(runtime, ec);
      qunsetenv("XDG_RUNTIME_DIR");
    }
    return rc;
  });
}
