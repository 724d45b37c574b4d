// The CMake example as a user gets it: the kit installed into the scratch folder, the
// example copied out of the installed kit by the copy worker, configured with nothing but
// the kit folder the copy wrote into it, built, and run on a recording the kit wrote.

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <string>

#include "copy/copyworker.h"
#include "examplekit.h"
#include "support.h"

namespace {

using tqatest::ShellQuote;

TEST(CMakeExample, CopiedBuildsAgainstTheInstalledKitAndRuns) {
  tqatest::TempDir dir;
  const std::string prefix = dir.file("kit");
  const std::string copy = dir.file("Documents/ImagerFileStats");
  std::string output;
  ASSERT_EQ(tqatest::Run("cmake --install " + ShellQuote(TQA_BUILD_DIR) + " --prefix " + ShellQuote(prefix) + " 2>&1", &output), 0)
      << output;

  CopyWorker worker(nullptr, QString::fromStdString(vexlotest::InstalledExamples(prefix)), QString::fromStdString(copy),
                    false, false);
  worker.start();
  ASSERT_TRUE(worker.wait(60000));
  EXPECT_FALSE(std::filesystem::exists(copy + "/dotnet.sln"));
  EXPECT_FALSE(std::filesystem::exists(copy + "/ImagerFileStats"));

  // The kit's libraries carry the sanitizers of this build, so the host is built with them.
  const std::string flags = std::string(TQA_SANITIZE).empty() ? "" : "-fsanitize=" TQA_SANITIZE;
  const std::string build = copy + "/build";
  ASSERT_EQ(tqatest::Run("cmake -S " + ShellQuote(copy) + " -B " + ShellQuote(build) + " -G Ninja -DCMAKE_C_COMPILER=" +
                             TQA_C_COMPILER + " -DCMAKE_CXX_COMPILER=" + TQA_CXX_COMPILER + " -DCMAKE_C_FLAGS=" +
                             ShellQuote(flags) + " -DCMAKE_CXX_FLAGS=" + ShellQuote(flags) +
                             " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF 2>&1",
                         &output),
            0)
      << output;
  ASSERT_EQ(tqatest::Run("cmake --build " + ShellQuote(build) + " 2>&1", &output), 0) << output;
  ASSERT_EQ(tqatest::Run("env -u LD_LIBRARY_PATH " + ShellQuote(build + "/imagerfile_stats") + " " +
                             ShellQuote(TQA_SAMPLE_QMS) + " 'Temperature (User)' 2>&1",
                         &output),
            0)
      << output;
  EXPECT_EQ(output.substr(0, output.find('\n')), "units: \"Counts\" \"Radiance (User)\" \"Temperature (User)\"");
  EXPECT_NE(output.find("\nunit: \"Temperature (User)\" scale: Celsius\nframe 0 preset 0 image 20.0417805 75.0258026"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("\nframe 15 preset 0 "), std::string::npos) << output;
}

}  // namespace
