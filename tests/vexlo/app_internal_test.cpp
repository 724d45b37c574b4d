// The generator as a user runs it: from its command line, with HOME and the XDG folders
// in the scratch folder and cmake-gui stubbed on PATH; the window driven through its QML
// objects (driver.cpp), and screenshots of it in both modes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "examplekit.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using tqatest::ReadText;
using tqatest::ShellQuote;
using tqatest::TempDir;
using tqatest::WriteFile;

struct Home {
  TempDir dir;
  std::string home = dir.file("home");
  std::string documents = home + "/Documents";
  std::string examples = dir.file("kit/examples");

  Home() {
    fs::create_directories(documents);
    vexlotest::CopyShippedExamples(examples);
    vexlotest::StubCMakeGui(dir.file("bin"), dir.file("cmake-gui.args"));
  }
  // Runs a program with this home, the stub first on PATH, and both streams captured.
  int run(const std::string& program, const std::string& arguments, const std::string& drive, std::string* output) {
    const std::string env = "env HOME=" + ShellQuote(home) + " XDG_CONFIG_HOME=" + ShellQuote(home + "/.config") +
                            " XDG_DATA_HOME=" + ShellQuote(home + "/.local/share") +
                            " XDG_RUNTIME_DIR=" + ShellQuote(dir.path()) + " PATH=" + ShellQuote(dir.file("bin")) +
                            ":/usr/bin:/bin QT_QUICK_BACKEND=software VEXLO_DRIVE=" + ShellQuote(drive) + " ";
    return tqatest::Run(env + ShellQuote(program) + " " + arguments + " 2>&1", output);
  }
};

// A call the program cannot use prints its usage on standard error and fails, before any
// window: no arguments, --help, one or three arguments, an option it does not know, a
// folder name that is a path.
TEST(Program, CallsItCannotUsePrintTheUsageAndFail) {
  Home h;
  for (const std::string& arguments :
       std::vector<std::string>{"", "--help", ShellQuote(h.examples), ShellQuote(h.examples) + " A B",
                                "--version " + ShellQuote(h.examples) + " A", ShellQuote(h.examples) + " ../Up"}) {
    SCOPED_TRACE(arguments);
    std::string output;
    EXPECT_EQ((h.run(VEXLO_PROGRAM, arguments, "", &output)), 2) << output;
    EXPECT_EQ(output.rfind("usage: ", 0), 0u) << output;
    EXPECT_NE(output.find("[--dotnet] <example folder> <folder name>\n"), std::string::npos) << output;
  }
  EXPECT_FALSE(fs::exists(h.documents + "/A"));
}

// An example folder that is missing, or no folder, is named on standard error before a
// window opens, and nothing is made at the destination.
TEST(Program, AnExampleFolderItCannotReadIsNamedFirst) {
  Home h;
  WriteFile(h.dir.file("plain.txt"), "x");
  const struct {
    std::string folder;
    const char* why;
  } cases[] = {{h.dir.file("kit/MyX"), "no such folder"}, {h.dir.file("plain.txt"), "not a folder"}};
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ((h.run(VEXLO_PROGRAM, ShellQuote(c.folder) + " MyCopy", "", &output)), 1) << output;
    EXPECT_NE(output.find("cannot read the example folder " + c.folder + ": " + c.why + "\n"), std::string::npos)
        << output;
  }
  EXPECT_FALSE(fs::exists(h.documents + "/MyCopy"));
}

TEST(Program, WithoutItsWindowTheResultIsMinusOne) {
  Home h;
  std::string output;
  EXPECT_EQ((h.run(VEXLO_DRIVER, ShellQuote(h.examples) + " MyCopy", "noqml", &output)), 255) << output;
}

// A program that starts with nothing to say prints nothing: no warning of Qt or of the
// window's QML (a binding loop of a dialog not yet open, a property it does not have),
// whatever the destination, one that takes more than a line of a dialog's text included.
TEST(Program, StartsWithoutAWord) {
  Home h;
  const std::string name = "A copy whose name is long enough to take more than one line in the dialogs that name it";
  for (const std::string& arguments : {ShellQuote(h.examples) + " MyCopy", ShellQuote(h.examples) + " " + ShellQuote(name),
                                       "--dotnet " + ShellQuote(h.examples) + " " + ShellQuote(name)}) {
    SCOPED_TRACE(arguments);
    std::string output;
    EXPECT_EQ((h.run(VEXLO_DRIVER, arguments, "start", &output)), 0) << output;
    // What LeakSanitizer tells of its suppressions at exit, in the sanitizer builds, is no
    // word of the program's.
    const size_t report = output.find("-----------------------------------------------------\nSuppressions used:");
    if (report != std::string::npos) output.erase(report);
    EXPECT_EQ(output, "");
  }
}

TEST(Program, CopiesOverAnExistingFolderAfterYes) {
  Home h;
  const std::string dest = h.documents + "/MyCopy";
  WriteFile(h.documents + "/MyCopy.keep", "beside");
  fs::create_directories(dest + "/old");
  WriteFile(dest + "/old/stale.txt", "stale");
  std::string output;
  ASSERT_EQ((h.run(VEXLO_DRIVER, ShellQuote(h.examples) + " MyCopy", "copy", &output)), 0) << output;
  EXPECT_NE(output.find("destination: " + dest + "\nexists: yes\n"), std::string::npos) << output;
  EXPECT_NE(output.find("overwrite: The folder " + dest +
                        " already exists. If you continue it will be removed, are you sure you want to continue.\n"),
            std::string::npos)
      << output;
  // The 64-bit advice is for Visual Studio's generators, on Windows only.
  EXPECT_NE(output.find("done: Done copying files, you can finish generating the project in cmake-gui.\nYou can also "
                        "manually generate the project with cmake in " +
                        dest + ".\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("64-bit"), std::string::npos) << output;
  EXPECT_EQ(output.find("qrc:/"), std::string::npos) << "the dialogs opened with a QML warning:\n" << output;
  EXPECT_FALSE(fs::exists(dest + "/old"));
  EXPECT_TRUE(fs::exists(dest + "/imagerfile_stats.c"));
  EXPECT_FALSE(fs::exists(dest + "/dotnet.sln"));
  EXPECT_EQ(ReadText(h.documents + "/MyCopy.keep"), "beside");
  EXPECT_NE(ReadText(dest + "/CMakeLists.txt").find("set(VOLQSDKDIR \"" + h.dir.file("kit") + "/\")"), std::string::npos);
  EXPECT_EQ(ReadText(h.dir.file("cmake-gui.args")), "-S\n" + dest + "\n-B\n" + dest + "/build\n");
}

// The .NET copy where no application opens a solution (as on this test's desktop): the
// window says what was copied and what is missing, in Linux's terms.
TEST(Program, ADotnetCopyThatOpensNoSolutionSaysWhatIsMissing) {
  Home h;
  const std::string dest = h.documents + "/MyCopy";
  fs::create_directories(dest);  // the driver answers the overwrite dialog
  std::string output;
  ASSERT_EQ((h.run(VEXLO_DRIVER, "--dotnet " + ShellQuote(h.examples) + " MyCopy", "copy", &output)), 0) << output;
  EXPECT_NE(output.find("done: Done copying files, but the solution was not opened: the desktop has no application "
                        "for .sln files.\nYou can open " +
                        dest + "/dotnet.sln in an editor of .NET projects, or build it there with \"dotnet build\".\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Visual Studio"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(dest + "/dotnet.sln"));
}

TEST(Program, AnIncompleteCopySaysWhyInTheWindow) {
  // The program on a disk that fills up: no file may grow past 1000 bytes, so the 4.5 kB
  // source cannot be copied. The done dialog says so, and cmake-gui is not started.
  Home h;
  const std::string dest = h.documents + "/MyCopy";
  fs::create_directories(dest);
  const std::string limited = "trap '' XFSZ; exec prlimit --fsize=1000 " + ShellQuote(VEXLO_DRIVER) + " " +
                              ShellQuote(h.examples) + " MyCopy";
  std::string output;
  ASSERT_EQ((h.run("sh", "-c " + ShellQuote(limited), "copy", &output)), 0) << output;
  EXPECT_NE(output.find("done: The copy in " + dest + " is incomplete.\nCould not copy " + h.examples +
                        "/imagerfile_stats.c: "),
            std::string::npos)
      << output;
  EXPECT_TRUE(fs::exists(dest + "/CMakeLists.txt"));
  EXPECT_FALSE(fs::exists(h.dir.file("cmake-gui.args")));
}

// The window in each mode, and the progress dialog of a copy slowed by many small files,
// saved for a look in the build folder.
TEST(Window, ScreenshotsOfBothModesAndTheProgressDialog) {
  Home h;
  fs::create_directories(h.examples + "/Extra");
  for (int i = 0; i < 20000; ++i) WriteFile(h.examples + "/Extra/f" + std::to_string(i) + ".txt", "x");
  const std::string shots = VEXLO_SHOT_DIR;
  std::string output;
  ASSERT_EQ((h.run(VEXLO_DRIVER, ShellQuote(h.examples) + " MyCopy", "shots:" + shots, &output)), 0) << output;
  EXPECT_NE(output.find("button: Abort\ncloseEnabled: no\n"), std::string::npos) << output;
  ASSERT_EQ((h.run(VEXLO_DRIVER, "--dotnet " + ShellQuote(h.examples) + " MyCopy", "shots:" + shots, &output)), 0)
      << output;
  for (const char* file : {"vexlo_cmake.png", "vexlo_dotnet.png", "vexlo_progress.png", "vexlo_done.png"}) {
    SCOPED_TRACE(file);
    EXPECT_GT(fs::file_size(shots + "/" + file), 1000u);
  }
}

}  // namespace
