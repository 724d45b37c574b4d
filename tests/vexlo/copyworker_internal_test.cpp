// The copy worker over a kit laid out in the scratch folder: the shipped example
// projects, a fake binary folder and a fake wrapper; what it copies, what it leaves out,
// its signals, its abort, and the destinations it refuses to empty.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "copy/copyworker.h"
#include "copy/kitfolder.h"
#include "examplekit.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using tqatest::ReadText;
using tqatest::ShellQuote;
using tqatest::TempDir;
using tqatest::WriteFile;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A kit with its examples directly in it (<kit>/examples), the layout the .NET projects'
// relative paths are written for: <kit>/bin/Release with binaries of every kind the
// passes tell apart, and <kit>/dotnet with a first-level and a deeper "doc" folder.
struct Kit {
  TempDir dir;
  std::string kit = dir.file("kit");
  std::string examples = kit + "/examples";
  std::string copy = dir.file("Documents-like/MyCopy");

  Kit() {
    vexlotest::CopyShippedExamples(examples);
    // A folder the solution does not name, for both modes to tell apart.
    write(examples + "/Extra/notes.txt", "extra\n");
    for (const char* name : {"zlib1.dll", "tqareduce.dll", "ZLIB1.DLL", "other.dll", "kvnd.exe", "kvnd.dll",
                             "tqa.pdb", "kvnd/plugin.cfg", "kvnd/deeper/x.bin", "tqa/inside.txt"})
      write(kit + "/bin/Release/" + name, name);
    for (const char* name : {"src/ImagerFile.cs", "src/doc/kept.txt", "doc/dropped.txt", "tqanet.csproj"})
      write(kit + "/dotnet/" + name, name);
  }
  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, text);
  }
};

struct Signals {
  std::mutex lock;
  std::vector<std::string> files;
  std::vector<double> progress;
};

// Runs one copy to its end; the signals are gathered on the worker's thread.
void runCopy(CopyWorker& worker, Signals& seen, const std::string& abortAt = "") {
  QObject::connect(
      &worker, &CopyWorker::fileChanged, &worker,
      [&](QString file) {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.files.push_back(file.toStdString());
        if (file.toStdString() == abortAt) worker.abortFlag().exchange(true);
      },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &CopyWorker::progressChanged, &worker,
      [&](double value) {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.progress.push_back(value);
      },
      Qt::DirectConnection);
  worker.start();
  ASSERT_TRUE(worker.wait(60000));
}

std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> paths;
  if (!fs::exists(folder)) return paths;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    paths.push_back(fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : ""));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The kit of an example folder: the prefix of the installed layout, else the parent.
TEST(KitFolder, InstalledPrefixOrParent) {
  const std::string installed = "/" TQA_EXAMPLES_DIR;
  const struct {
    std::string example;
    std::string kit;
  } cases[] = {
      {"/opt/tqa" + installed, "/opt/tqa"},
      {"/opt/tqa" + installed + "/", "/opt/tqa"},
      {"/opt/./tqa/lib/.." + installed, "/opt/tqa"},
      {installed, "/"},
      {"/kit/examples", "/kit"},
      {"/kit/examples/", "/kit"},
      {"C:/Kit/examples", "C:/Kit"},
      {"/opt/tqa" + installed + "/ImagerFileStats", "/opt/tqa" + installed},
      {"/x/my" + installed.substr(1), "/x/my" + installed.substr(1, installed.rfind('/') - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    EXPECT_EQ(kitFolder(q(c.example)).toStdString(), c.kit);
  }
}

TEST(CopyWorker, CMakeExampleOfAnInstalledKit) {
  TempDir dir;
  const std::string prefix = dir.file("prefix");
  const std::string examples = vexlotest::InstalledExamples(prefix);
  const std::string copy = dir.file("Documents-like/MyCopy");
  vexlotest::CopyShippedExamples(examples);
  CopyWorker worker(nullptr, q(examples), q(copy), false, false);
  Signals seen;
  runCopy(worker, seen);
  EXPECT_EQ(tree(copy), (std::vector<std::string>{"CMakeLists.txt", "imagerfile_stats.c"}));
  EXPECT_NE(ReadText(copy + "/CMakeLists.txt").find("\nset(VOLQSDKDIR \"" + prefix + "/\")\n"), std::string::npos);
  // The prefix is the kit: no copy into it.
  CopyWorker inside(nullptr, q(examples), q(prefix + "/lib/MyCopy"), false, false);
  Signals none;
  runCopy(inside, none);
  EXPECT_TRUE(none.files.empty());
  EXPECT_FALSE(fs::exists(prefix + "/lib"));
}

TEST(CopyWorker, CMakeExampleWithoutTheSolution) {
  Kit k;
  Kit::write(k.copy + "/stale.txt", "left from before");  // an old copy, emptied first
  CopyWorker worker(nullptr, q(k.examples), q(k.copy), false, false);
  Signals seen;
  runCopy(worker, seen);

  std::string diff;
  EXPECT_EQ(tqatest::Run("diff -r -x dotnet.sln -x ImagerFileStats -x FrameExport -x CMakeLists.txt " + ShellQuote(k.examples) +
                    " " + ShellQuote(k.copy) + " 2>&1",
                &diff),
            0)
      << diff;
  EXPECT_EQ(tree(k.copy), (std::vector<std::string>{"CMakeLists.txt", "Extra/", "Extra/notes.txt", "imagerfile_stats.c"}));
  std::string expected = ReadText(k.examples + "/CMakeLists.txt");
  const std::string placeholder = "#set(VOLQSDKDIR \"@VEXLO_VOLQSDKDIR@\")";
  ASSERT_NE(expected.find(placeholder), std::string::npos);
  expected.replace(expected.find(placeholder), placeholder.size(), "set(VOLQSDKDIR \"" + k.kit + "/\")");
  EXPECT_EQ(ReadText(k.copy + "/CMakeLists.txt"), expected);

  EXPECT_EQ(worker.failure(), QString());
  EXPECT_EQ(seen.files, (std::vector<std::string>{"/CMakeLists.txt", "/Extra", "/Extra/notes.txt", "/imagerfile_stats.c"}));
  ASSERT_EQ(seen.progress.size(), 4u);
  EXPECT_EQ(seen.progress.front(), 0.25);
  EXPECT_EQ(seen.progress.back(), 1.0);  // exactly
}

// The shipped project file, rewritten, as the foundation's XML writer writes it; the
// kit's folder stands as @KIT@ in the expected bytes.
std::string expectedProject(const std::string& name, const std::string& kit) {
  std::string text = ReadText(tqatest::DataPath("vexlo/" + name));
  for (size_t at; (at = text.find("@KIT@")) != std::string::npos;) text.replace(at, 5, kit);
  return text;
}

TEST(CopyWorker, DotnetExampleWithBinariesAndWrapper) {
  for (bool wrapper : {false, true}) {
    SCOPED_TRACE(wrapper ? "with the wrapper" : "without the wrapper");
    Kit k;
    CopyWorker worker(nullptr, q(k.examples), q(k.copy), true, wrapper);
    Signals seen;
    runCopy(worker, seen);
    // The kvnd folder both passes match is listed twice: copied once, no failure.
    EXPECT_EQ(worker.failure(), QString());

    std::vector<std::string> expected;
    for (const char* target : {"Debug", "Release"})
      for (const char* name : {"", "kvnd.exe", "kvnd.dll", "zlib1.dll", "tqareduce.dll", "kvnd/", "kvnd/plugin.cfg",
                               "kvnd/deeper/", "kvnd/deeper/x.bin", "tqa/", "tqa/inside.txt"})
        expected.push_back(std::string("bin/") + target + "/" + name);
    expected.push_back("bin/");
    for (const char* name : {"dotnet.sln", "FrameExport/", "FrameExport/Export.cs", "FrameExport/FrameExport.csproj",
                             "FrameExport/Recording.cs", "ImagerFileStats/", "ImagerFileStats/App.config",
                             "ImagerFileStats/ImagerFileStats.csproj", "ImagerFileStats/Program.cs",
                             "ImagerFileStats/Properties/", "ImagerFileStats/Properties/AssemblyInfo.cs"})
      expected.push_back(name);
    if (wrapper)
      for (const char* name : {"dotnet/", "dotnet/src/", "dotnet/src/ImagerFile.cs", "dotnet/src/doc/",
                               "dotnet/src/doc/kept.txt", "dotnet/tqanet.csproj"})
        expected.push_back(name);
    for (std::string& e : expected)
      if (e.back() == '/' && e.size() > 1 && e[e.size() - 2] == '/') e.pop_back();
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(tree(k.copy), expected);

    // The three folders first, then the program pass into both targets (the folder kvnd as
    // a tree), then the libraries pass.
    ASSERT_GE(seen.files.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.files.begin(), seen.files.begin() + 5),
              (std::vector<std::string>{"/bin", "/bin/Debug", "/bin/Release", "bin/Debug/kvnd", "bin/Debug/kvnd/deeper"}));
    EXPECT_EQ(seen.progress.back(), 1.0);

    std::string diff;
    EXPECT_EQ(tqatest::Run("diff -r -x '*.csproj' " + ShellQuote(k.examples + "/FrameExport") + " " +
                      ShellQuote(k.copy + "/FrameExport") + " 2>&1",
                  &diff),
              0)
        << diff;
    const std::string suffix = wrapper ? ".wrapper" : "";
    EXPECT_EQ(ReadText(k.copy + "/ImagerFileStats/ImagerFileStats.csproj"),
              expectedProject("ImagerFileStats.csproj" + suffix, k.kit));
    EXPECT_EQ(ReadText(k.copy + "/FrameExport/FrameExport.csproj"), expectedProject("FrameExport.csproj" + suffix, k.kit));
  }
}

TEST(CopyWorker, AbortStopsTheLoopAndStillRewrites) {
  Kit k;
  CopyWorker worker(nullptr, q(k.examples), q(k.copy), true, false);
  Signals seen;
  runCopy(worker, seen, "bin/Debug/kvnd.exe");
  EXPECT_EQ(seen.files.back(), "bin/Debug/kvnd.exe");
  EXPECT_EQ(seen.files.size(), seen.progress.size());
  EXPECT_LT(seen.progress.back(), 1.0);
  EXPECT_TRUE(fs::exists(k.copy + "/bin/Debug/kvnd.exe"));
  EXPECT_FALSE(fs::exists(k.copy + "/bin/Release/kvnd.exe"));
  // The solution is written although its items were never reached.
  EXPECT_EQ(ReadText(k.copy + "/dotnet.sln").substr(0, 2), "\r\n");
}

TEST(CopyWorker, LinksAreNeitherFollowedNorCopied) {
  Kit k;
  fs::create_symlink("..", k.examples + "/Extra/cycle");
  fs::create_symlink(k.dir.file("secret.txt"), k.examples + "/outside.txt");
  WriteFile(k.dir.file("secret.txt"), "secret");
  fs::create_symlink(k.dir.file("nowhere"), k.examples + "/dangling");
  CopyWorker worker(nullptr, q(k.examples), q(k.copy), false, false);
  Signals seen;
  runCopy(worker, seen);
  EXPECT_EQ(tree(k.copy), (std::vector<std::string>{"CMakeLists.txt", "Extra/", "Extra/notes.txt", "imagerfile_stats.c"}));
}

TEST(CopyWorker, RefusedDestinationsAreLeftUntouched) {
  Kit k;
  const std::string precious = k.dir.file("precious");
  Kit::write(precious + "/keep.txt", "keep");
  fs::create_symlink(precious, k.dir.file("link"));
  const std::string cases[] = {
      k.dir.file("link"),          // a link to a folder: removing it would empty that folder
      k.kit,                       // the kit itself
      k.examples,                  // the example
      k.examples + "/Extra",       // inside the example
      k.kit + "/bin",              // inside the kit
      k.dir.path(),                // holds the kit
      "relative/copy",             // not absolute
      "",                          // nothing
      "/",                         // the root
      QDir::homePath().toStdString(),
  };
  const std::vector<std::string> before = tree(k.dir.path());
  for (const std::string& destination : cases) {
    SCOPED_TRACE(destination);
    CopyWorker worker(nullptr, q(k.examples), q(destination), false, false);
    Signals seen;
    runCopy(worker, seen);
    EXPECT_TRUE(seen.files.empty());
    EXPECT_EQ(tree(k.dir.path()), before);
  }
  EXPECT_EQ(ReadText(precious + "/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists("relative"));
}

// An example folder that is gone by the time the copy starts is the copy's failure, named
// as the example (not as a file of the destination), and the destination stays as it was.
TEST(CopyWorker, AMissingExampleIsNamedAndTheDestinationKept) {
  Kit k;
  Kit::write(k.copy + "/old.txt", "old");
  const std::string missing = k.kit + "/MyX";
  for (bool dotnet : {false, true}) {
    CopyWorker worker(nullptr, q(missing), q(k.copy), dotnet, false);
    Signals seen;
    runCopy(worker, seen);
    EXPECT_TRUE(seen.files.empty());
    EXPECT_EQ(worker.failure(), "Could not read the example folder " + q(missing));
    EXPECT_EQ(tree(k.copy), std::vector<std::string>{"old.txt"});
  }
}

TEST(CopyWorker, WritesThatFallShortAreTheCopysFailure) {
  // Under a file-size limit (a disk that fills up) an item that cannot be copied, or a
  // project file whose rewritten form outgrows the limit, is the worker's failure; the
  // other items are still copied, and a file that could not be rewritten stays as copied.
  struct Case {
    const char* what;
    bool dotnet;
    const char* padded;   // the example's file grown to be the largest, its size the limit
    uint64_t limit;       // or this limit, when nothing is padded
    const char* failure;  // how the failure begins, @E@ for the example, @C@ for the copy
    const char* keptAsCopied;
  } cases[] = {
      {"a file too large to copy", false, nullptr, 1000, "Could not copy @E@/imagerfile_stats.c: ", nullptr},
      {"CMakeLists.txt outgrowing the limit", false, "CMakeLists.txt", 0, "Could not write @C@/CMakeLists.txt",
       "CMakeLists.txt"},
      {"the solution outgrowing the limit", true, "dotnet.sln", 0, "Could not write @C@/dotnet.sln", "dotnet.sln"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kit k;
    uint64_t limit = c.limit;
    if (c.padded != nullptr) {
      // LF lines: the solution's become CR LF; CMakeLists.txt gains the kit folder.
      const std::string file = k.examples + "/" + c.padded;
      WriteFile(file, ReadText(file) + std::string(5000, '\n'));
      limit = fs::file_size(file);
    }
    CopyWorker worker(nullptr, q(k.examples), q(k.copy), c.dotnet, false);
    Signals seen;
    {
      tqatest::FileSizeLimit fileSize(limit);
      runCopy(worker, seen);
    }
    std::string expected = c.failure;
    expected.replace(expected.find('@'), 3, expected.find("@E@") != std::string::npos ? k.examples : k.copy);
    EXPECT_TRUE(worker.failure().startsWith(q(expected))) << worker.failure().toStdString();
    EXPECT_EQ(seen.progress.back(), 1.0);  // every item was tried
    if (c.keptAsCopied != nullptr) {
      EXPECT_EQ(ReadText(k.copy + "/" + c.keptAsCopied), ReadText(k.examples + "/" + c.keptAsCopied));
    } else {
      EXPECT_FALSE(fs::exists(k.copy + "/imagerfile_stats.c"));
      EXPECT_TRUE(fs::exists(k.copy + "/Extra/notes.txt"));
    }
  }
}

}  // namespace
