// The generator's back end offscreen, with HOME and the XDG folders in the scratch
// folder, "cmake-gui" stubbed on PATH by a script that records its arguments, and a URL
// handler catching the solution handed to the desktop.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/backend.h"
#include "examplekit.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using tqatest::ReadText;
using tqatest::TempDir;
using tqatest::WriteFile;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Catches the URLs the back end hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void handle(const QUrl& url) { urls.append(url); }
};

// A home of its own: Documents below it, a kit installed beside it with the shipped
// examples, and a folder of stub programs in front of PATH.
class BackendTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("PATH")};
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/.local/share"));
    qputenv("PATH", QByteArray::fromStdString(dir.file("bin")) + ":/usr/bin:/bin");
    fs::create_directories(documents);
    fs::create_directories(dir.file("bin"));
    vexlotest::CopyShippedExamples(examples);
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), q(documents));
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("file");
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH"};
    for (int i = 0; i < 4; ++i) qputenv(names[i], saved_[i]);
  }

  // A cmake-gui that records its arguments, one a line.
  void stubCMakeGui() { vexlotest::StubCMakeGui(dir.file("bin"), dir.file("cmake-gui.args")); }

  // Runs one copy to its end.
  static void copy(Backend& backend) {
    QSignalSpy done(&backend, &Backend::copyDone);
    backend.start();
    ASSERT_TRUE(backend.copying());
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(backend.copying());
  }

  TempDir dir;
  std::string home = dir.file("home");
  std::string documents = home + "/Documents";
  std::string examples = vexlotest::InstalledExamples(dir.file("kit"));

 private:
  std::vector<QByteArray> saved_;
};

TEST_F(BackendTest, MetaObjectInTheOrderHostsRead) {
  const QMetaObject& mo = Backend::staticMetaObject;
  QStringList methods;
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) methods << QString::fromLatin1(mo.method(i).methodSignature());
  EXPECT_EQ(methods, (QStringList{"destinationChanged()", "copyWrapperChanged()", "copyProgressChanged()",
                                  "copyFileChanged()", "copyingChanged()", "copyDone()", "runCMakeChanged()",
                                  "openSolutionChanged()", "statusChanged()", "finishedCopyWorker()", "abort()", "start()"}));
  QStringList properties;
  for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) properties << mo.property(i).name();
  EXPECT_EQ(properties, (QStringList{"destinationUrl", "destination", "copyWrapper", "destinationExists", "copyProgress",
                                     "copyFile", "copying", "valid", "dotnet", "runCMake", "openSolution", "status",
                                     "isWindows", "destinationAllowed", "destinationRefusal", "dialogFolderUrl",
                                     "copyFailure", "wrapperAvailable"}));
  const QMetaEnum status = QMetaEnum::fromType<Backend::ESTATUS>();
  EXPECT_EQ(status.keyCount(), 7);
  EXPECT_EQ(status.keyToValue("STATUS_SOLUTION_OPEN_FAILED"), 5);
  EXPECT_EQ(status.keyToValue("STATUS_COPY_FAILED"), 6);
}

TEST_F(BackendTest, CommandLines) {
  struct Case {
    QStringList arguments;
    bool valid;
    bool dotnet;
    QString source;
    QString destination;  // below Documents; empty: Documents itself
  };
  const Case cases[] = {
      {{"C:/Kit/examples", "MyCopy"}, true, false, "C:/Kit/examples", "/MyCopy"},
      {{"--dotnet", "/kit/./examples/", "MyCopy"}, true, true, "/kit/examples", "/MyCopy"},
      {{"/kit/examples", "--dotnet", "MyCopy"}, true, true, "/kit/examples", "/MyCopy"},
      {{"/kit/examples", "MyCopy", "--dotnet"}, true, true, "/kit/examples", "/MyCopy"},
      {{"/kit/examples", "--DOTNET", "MyCopy"}, false, false, "/kit/examples", "/--DOTNET"},
      {{"/kit/examples"}, false, false, "/kit/examples", ""},
      {{"/kit/examples", "A", "B"}, false, false, "/kit/examples", "/A"},
      {{}, false, false, "", ""},
      // A folder name that is a path would leave Documents.
      {{"/kit/examples", "../Elsewhere"}, false, false, "/kit/examples", "/../Elsewhere"},
      {{"/kit/examples", "sub/dir"}, false, false, "/kit/examples", "/sub/dir"},
      {{"/kit/examples", ".."}, false, false, "/kit/examples", "/.."},
      {{"/kit/examples", ""}, false, false, "/kit/examples", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    Backend backend(c.arguments, nullptr);
    EXPECT_EQ(backend.valid(), c.valid);
    EXPECT_EQ(backend.dotnet(), c.dotnet);
    EXPECT_EQ(backend.source(), c.source);
    EXPECT_EQ(backend.destination(), QDir::cleanPath(q(documents) + c.destination));
    EXPECT_TRUE(backend.runCMake());
    EXPECT_TRUE(backend.openSolution());
    EXPECT_FALSE(backend.copyWrapper());
    EXPECT_FALSE(backend.isWindows());
    EXPECT_FALSE(backend.wrapperAvailable());
    EXPECT_EQ(backend.status(), Backend::STATUS_NOT_STARTED);
    // What the program checks before its window: the same reading of the arguments.
    const Backend::SCommandLine call = Backend::ParseCommandLine(c.arguments);
    EXPECT_EQ(call.usable, c.valid);
    EXPECT_EQ(call.dotnet, c.dotnet);
    EXPECT_EQ(call.source, c.source);
  }
}

// The .NET wrapper is offered only where the example's kit holds its sources.
TEST_F(BackendTest, TheWrapperIsOfferedWhereTheKitHasIt) {
  tqatest::TempDir dir;
  std::filesystem::create_directories(dir.file("kit/examples"));
  const QStringList arguments{"--dotnet", q(dir.file("kit/examples")), "MyCopy"};
  EXPECT_FALSE(Backend(arguments, nullptr).wrapperAvailable());
  std::filesystem::create_directories(dir.file("kit/dotnet/src"));
  EXPECT_TRUE(Backend(arguments, nullptr).wrapperAvailable());
}

TEST_F(BackendTest, SettersNotifyOnlyOnChange) {
  Backend backend({q(examples), "MyCopy"}, nullptr);
  QSignalSpy destination(&backend, &Backend::destinationChanged);
  QSignalSpy wrapper(&backend, &Backend::copyWrapperChanged);
  QSignalSpy cmake(&backend, &Backend::runCMakeChanged);
  QSignalSpy solution(&backend, &Backend::openSolutionChanged);
  const QString folder = q(dir.file("x/y"));
  backend.setDestinationUrl(QUrl::fromLocalFile(folder).toString());
  EXPECT_EQ(backend.destination(), folder);
  EXPECT_EQ(backend.destinationUrl(), "file://" + folder);
  backend.setDestinationUrl("file://" + folder);
  EXPECT_EQ(destination.count(), 1);
  backend.setDestination(folder);
  backend.setDestination(folder + "/z");
  EXPECT_EQ(destination.count(), 2);
  EXPECT_FALSE(backend.destinationExists());
  // The folder dialog opens where the destination would be made, then at the destination.
  EXPECT_EQ(backend.dialogFolderUrl(), QUrl::fromLocalFile(q(dir.path())).toString());
  fs::create_directories(dir.file("x/y/z"));
  EXPECT_TRUE(backend.destinationExists());  // tested at each read
  EXPECT_EQ(backend.dialogFolderUrl(), QUrl::fromLocalFile(folder + "/z").toString());
  for (bool on : {true, true, false}) backend.setCopyWrapper(on);
  for (bool on : {false, false, true}) backend.setRunCMake(on);
  for (bool on : {true, false, false}) backend.setOpenSolution(on);
  EXPECT_EQ(wrapper.count(), 2);
  EXPECT_EQ(cmake.count(), 2);
  EXPECT_EQ(solution.count(), 1);
  // idle: nothing to abort
  backend.abort();
  EXPECT_FALSE(backend.copying());
}

TEST_F(BackendTest, CMakeCopyStartsTheGuiOrSaysItCouldNot) {
  Backend backend({q(examples), "MyCopy"}, nullptr);
  QSignalSpy status(&backend, &Backend::statusChanged);
  QSignalSpy progress(&backend, &Backend::copyProgressChanged);
  QSignalSpy copying(&backend, &Backend::copyingChanged);

  copy(backend);  // no cmake-gui anywhere
  EXPECT_EQ(backend.status(), Backend::STATUS_CMAKE_RUN_FAILED);
  EXPECT_EQ(backend.copyProgress(), 1.0);
  EXPECT_EQ(backend.copyFile(), "/imagerfile_stats.c");
  EXPECT_EQ(copying.count(), 2);
  EXPECT_NE(ReadText(documents + "/MyCopy/CMakeLists.txt").find("set(VOLQSDKDIR \"" + dir.file("kit") + "/\")"),
            std::string::npos);

  stubCMakeGui();
  copy(backend);
  EXPECT_EQ(backend.status(), Backend::STATUS_CMAKE_RUNNING);
  for (int i = 0; i < 100 && !fs::exists(dir.file("cmake-gui.args")); ++i) QTest::qWait(50);
  const std::string dest = documents + "/MyCopy";
  EXPECT_EQ(ReadText(dir.file("cmake-gui.args")), "-S\n" + dest + "\n-B\n" + dest + "/build\n");
  copy(backend);  // the same outcome again: no further notification
  EXPECT_EQ(status.count(), 2);

  backend.setRunCMake(false);
  copy(backend);
  EXPECT_EQ(backend.status(), Backend::STATUS_COPY_DONE);
  EXPECT_EQ(status.count(), 3);
  EXPECT_GE(progress.count(), 4);
}

TEST_F(BackendTest, DotnetCopyOpensTheSolution) {
  Backend backend({"--dotnet", q(examples), "MyCopy"}, nullptr);
  copy(backend);  // no handler for files on this platform
  EXPECT_EQ(backend.status(), Backend::STATUS_SOLUTION_OPEN_FAILED);
  EXPECT_TRUE(fs::exists(documents + "/MyCopy/ImagerFileStats/ImagerFileStats.csproj"));

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "handle");
  copy(backend);
  EXPECT_EQ(backend.status(), Backend::STATUS_SOLUTION_OPENED);
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(q(documents + "/MyCopy/dotnet.sln"))});

  backend.setOpenSolution(false);
  copy(backend);
  EXPECT_EQ(backend.status(), Backend::STATUS_COPY_DONE);
  EXPECT_EQ(catcher.urls.size(), 1);
}

TEST_F(BackendTest, AnIncompleteCopySaysWhyAndStartsNothing) {
  stubCMakeGui();
  Backend backend({q(examples), "MyCopy"}, nullptr);
  QSignalSpy status(&backend, &Backend::statusChanged);
  {
    // A disk that fills up: the 4.5 kB source file cannot be copied.
    tqatest::FileSizeLimit limit(1000);
    copy(backend);
  }
  EXPECT_EQ(backend.status(), Backend::STATUS_COPY_FAILED);
  EXPECT_TRUE(backend.copyFailure().startsWith(q("Could not copy " + examples + "/imagerfile_stats.c: ")))
      << backend.copyFailure().toStdString();
  EXPECT_EQ(status.count(), 1);
  QTest::qWait(200);
  EXPECT_FALSE(fs::exists(dir.file("cmake-gui.args")));  // not started on an incomplete copy

  copy(backend);  // complete now: the failure goes with the status
  EXPECT_EQ(backend.status(), Backend::STATUS_CMAKE_RUNNING);
  EXPECT_EQ(backend.copyFailure(), QString());
  EXPECT_EQ(status.count(), 2);
  for (int i = 0; i < 100 && !fs::exists(dir.file("cmake-gui.args")); ++i) QTest::qWait(50);
  EXPECT_TRUE(fs::exists(dir.file("cmake-gui.args")));
}

TEST_F(BackendTest, OneWorkerAtATime) {
  // Enough files that the copy is still running when start() comes again.
  for (int i = 0; i < 300; ++i) WriteFile(examples + "/Extra/f" + std::to_string(i), "x");
  Backend backend({q(examples), "MyCopy"}, nullptr);
  backend.setRunCMake(false);
  QSignalSpy done(&backend, &Backend::copyDone);
  QSignalSpy copying(&backend, &Backend::copyingChanged);
  backend.start();
  backend.start();
  backend.abort();
  ASSERT_TRUE(done.wait(60000));
  QTest::qWait(200);
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(copying.count(), 2);
  EXPECT_EQ(backend.status(), Backend::STATUS_COPY_DONE);  // an aborted copy still finishes
  EXPECT_LT(backend.copyProgress(), 1.0);
}

TEST_F(BackendTest, RefusedDestinationsTouchNothing) {
  WriteFile(home + "/keep.txt", "keep");
  WriteFile(documents + "/keep.txt", "keep");
  fs::create_directories(dir.file("target"));
  WriteFile(dir.file("target/keep.txt"), "keep");
  fs::create_symlink(dir.file("target"), documents + "/Link");
  const std::string cases[] = {
      documents, home, dir.path(), "/", "", "relative", documents + "/Link", examples, dir.file("kit"),
      examples + "/ImagerFileStats", dir.file("kit/bin"),
  };
  const auto listing = [&] {
    std::vector<std::string> all;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = listing();
  for (const std::string& destination : cases) {
    SCOPED_TRACE(destination);
    Backend backend({q(examples), "MyCopy"}, nullptr);
    backend.setDestination(q(destination));
    EXPECT_FALSE(backend.destinationAllowed());
    // The window says why Copy is not offered.
    const std::string why = backend.destinationRefusal().toStdString();
    EXPECT_FALSE(why.empty());
    if (destination == documents + "/Link") {
      EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
    }
    QSignalSpy copying(&backend, &Backend::copyingChanged);
    backend.start();
    EXPECT_FALSE(backend.copying());
    QTest::qWait(20);
    EXPECT_EQ(copying.count(), 0);
    EXPECT_EQ(listing(), before);
  }
  Backend invalid({q(examples)}, nullptr);
  invalid.setDestination(q(dir.file("fine")));
  EXPECT_FALSE(invalid.destinationAllowed());  // no copy from an invalid command line
  EXPECT_FALSE(invalid.destinationRefusal().isEmpty());
  Backend fine({q(examples), "MyCopy"}, nullptr);
  EXPECT_TRUE(fine.destinationAllowed());
  EXPECT_TRUE(fine.destinationRefusal().isEmpty());
}

}  // namespace

#include "backend_internal_test.moc"
