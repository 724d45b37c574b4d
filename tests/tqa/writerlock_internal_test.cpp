// The writer's mark on a file it writes, as a lock of its open file and, where the file
// system keeps no locks, as a marker beside the file: seen by every other open file of
// this process and by other processes, not by the writer's own, gone when the writer
// closes the file or is killed; a second writer cannot take it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/writerlock.h"
#include "logcapture.h"
#include "support.h"
#include "tqa/beingwritten.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

using tqa::platform::BeingWritten;
using tqa::platform::MarkBeingWritten;
using tqa::platform::NativeFile;

constexpr uint32_t kCreate = tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read | tqa::EOpenMode::Write;
constexpr uint32_t kRead = tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read;

struct SKind {
  const char* name;
  bool locksUnavailable;
};
const SKind kKinds[] = {{"lock", false}, {"marker", true}};

class CKind {
 public:
  explicit CKind(const SKind& kind) { tqa::platform::detail::SetWriterLocksUnavailable(kind.locksUnavailable); }
  ~CKind() { tqa::platform::detail::SetWriterLocksUnavailable(false); }
};

bool Written(const std::string& path, const NativeFile* own = nullptr) {
  std::string who;
  return BeingWritten(path, own, who);
}

// What a child process makes of the file: 1 being written, 0 not.
int WrittenInChild(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(Written(path) ? 1 : 0);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Entries(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// The writer lets go by closing the file, or (a finished recording whose stream is
// handed back to the caller) while the file stays open.
TEST(WriterLock, TheMarkIsSeenByEveryOtherOpenFileAndProcessUntilTheWriterLetsGo) {
  for (const SKind& kind : kKinds) {
    for (const bool close : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (close ? ", closed" : ", let go while open"));
      CKind setting(kind);
      tqatest::TempDir dir;
      const std::string path = dir.file("rec.qms");
      NativeFile writer;
      ASSERT_TRUE(writer.Open(path, kCreate));
      EXPECT_FALSE(Written(path));
      ASSERT_TRUE(MarkBeingWritten(writer));
      NativeFile reader;
      ASSERT_TRUE(reader.Open(path, kRead));
      EXPECT_TRUE(Written(path));
      EXPECT_TRUE(Written(path, &reader));
      EXPECT_FALSE(Written(path, &writer)) << "the writer's own change";
      EXPECT_EQ(WrittenInChild(path), 1);
      // A second writer of the file does not get it.
      NativeFile second;
      ASSERT_TRUE(second.Open(path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Write));
      EXPECT_FALSE(MarkBeingWritten(second));
      second.Close();
      EXPECT_TRUE(Written(path)) << "a refused second writer took the first one's mark";
      if (close)
        writer.Close();
      else
        tqa::platform::ReleaseWriterMark(writer);
      EXPECT_FALSE(Written(path, &reader));
      EXPECT_EQ(WrittenInChild(path), 0);
      reader.Close();
      EXPECT_EQ(Entries(dir.path()), 1u) << "something was left beside the file";
      EXPECT_EQ(writer.valid(), !close);
    }
  }
}

// A child forked from the writer shares its open file: the child closing its copy of it
// lets go of nothing of the writer's.
TEST(WriterLock, AForkedChildClosingTheFileLeavesTheWritersMark) {
  for (const SKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    CKind setting(kind);
    tqatest::TempDir dir;
    const std::string path = dir.file("rec.seq");
    NativeFile writer;
    ASSERT_TRUE(writer.Open(path, kCreate));
    ASSERT_TRUE(MarkBeingWritten(writer));
    const pid_t child = ::fork();
    if (child == 0) {
      writer.Close();
      ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(Written(path));
    EXPECT_EQ(WrittenInChild(path), 1);
  }
}

TEST(WriterLock, AKilledWriterLeavesNoMark) {
  for (const SKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    CKind setting(kind);
    tqatest::TempDir dir;
    const std::string path = dir.file("rec.zrk");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      NativeFile writer;
      const bool marked = writer.Open(path, kCreate) && MarkBeingWritten(writer);
      const char c = marked ? 'm' : 'x';
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'm');
    EXPECT_TRUE(Written(path));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(Written(path)) << "a killed writer's mark held the file";
    // The next writer takes the file.
    NativeFile next;
    ASSERT_TRUE(next.Open(path, kCreate));
    EXPECT_TRUE(MarkBeingWritten(next));
  }
}

std::string FirstLineOf(const std::string& file) {
  std::string line;
  std::getline(std::ifstream(file), line);
  return line;
}

std::string MarkerOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tqa-writing";
}

// A marker as a writer of this version leaves it; started and pidns empty: as one of an
// earlier version, without them.
struct SMarker {
  std::string host;
  std::string boot;
  long long pid;
  std::string started;
  std::string pidns;
  uint64_t device;
  uint64_t inode;
};

void WriteMarker(const std::string& path, const SMarker& m) {
  std::ofstream out(MarkerOf(path));
  out << "tqa-writing 1\nhost " << m.host << "\nboot " << m.boot << "\npid " << m.pid << "\n";
  if (!m.started.empty()) out << "started " << m.started << "\n";
  if (!m.pidns.empty()) out << "pidns " << m.pidns << "\n";
  out << "device " << m.device << "\ninode " << m.inode << "\n";
}

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// When process pid started, as /proc tells it (its stat's 22nd field).
std::string StartOf(long long pid) {
  const std::string line = FirstLineOf("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;
  return field;
}

// A marker counts only for the file it names, and only while its process lives; one of
// another host (or another process namespace) counts, since nothing here can tell
// whether it still writes, and the refusal names it and says what to do; one whose
// process is gone (ended, its number taken by another process, or the machine started
// since) is removed by the next update, with one line.
TEST(WriterLock, AMarkerCountsForItsOwnFileAndALiveWriterAndAStaleOneIsRemoved) {
  CKind setting({"marker", true});
  tqatest::TempDir dir;
  const std::string path = dir.file("rec.kvmov");
  { std::ofstream(path) << "frames"; }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto device = static_cast<uint64_t>(st.st_dev), inode = static_cast<uint64_t>(st.st_ino);
  const std::string host = HostName(), boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
  std::string pidns(128, '\0');
  pidns.resize(static_cast<size_t>(std::max<ssize_t>(0, ::readlink("/proc/self/ns/pid", pidns.data(), pidns.size()))));
  // A process that is surely alive and is not this one: the test's parent.
  const long long alive = ::getppid();
  const std::string aliveStart = StartOf(alive);
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  enum EVerdict { kWriting, kNothing, kRemoved };
  const struct {
    const char* what;
    SMarker marker;
    EVerdict verdict;
  } cases[] = {
      {"a live writer", {host, boot, alive, aliveStart, pidns, device, inode}, kWriting},
      {"a live writer, of an earlier version", {host, boot, alive, "", "", device, inode}, kWriting},
      {"a writer on another host", {"elsewhere.invalid", boot, gone, "", "", device, inode}, kWriting},
      {"a writer of another process namespace", {host, boot, gone, "1", "pid:[1]", device, inode}, kWriting},
      {"another file of the name", {host, boot, alive, aliveStart, pidns, device, inode + 1}, kNothing},
      {"another host's of another file", {"elsewhere.invalid", boot, alive, "", "", device, inode + 1}, kNothing},
      {"a writer that is gone", {host, boot, gone, "", "", device, inode}, kRemoved},
      {"a gone writer's number taken by another", {host, boot, alive, aliveStart + "7", pidns, device, inode}, kRemoved},
      {"a writer of an earlier boot", {host, "an-earlier-boot", alive, aliveStart, pidns, device, inode}, kRemoved},
      {"this process, which writes no such file", {host, boot, ::getpid(), StartOf(::getpid()), pidns, device, inode},
       kRemoved},
      {"a gone writer's, of another file", {host, boot, gone, "", "", device, inode + 1}, kRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMarker(path, c.marker);
    EXPECT_EQ(Written(path), c.verdict == kWriting);
    EXPECT_TRUE(std::filesystem::exists(MarkerOf(path))) << "a look without an update removed the marker";
    tqatest::LogCapture log;
    EXPECT_EQ(tqa::RefuseWhileWritten(nullptr, tqa::towide(path), nullptr, "Update"), c.verdict == kWriting);
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.verdict == kNothing ? 0 : 1) << lines;
    EXPECT_EQ(std::filesystem::exists(MarkerOf(path)), c.verdict != kRemoved);
    if (c.verdict == kWriting) {
      EXPECT_NE(lines.find(MarkerOf(path)), std::string::npos) << lines;
      EXPECT_NE(lines.find("remove the marker if no writer is still writing"), std::string::npos) << lines;
    }
    if (c.verdict == kRemoved) {
      EXPECT_NE(lines.find("it is removed"), std::string::npos) << lines;
    }
  }
  // A new writer takes the place of a stale marker, and its own names it.
  WriteMarker(path, {host, boot, gone, "", "", device, inode});
  NativeFile writer;
  ASSERT_TRUE(writer.Open(path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write));
  ASSERT_TRUE(MarkBeingWritten(writer));
  EXPECT_EQ(WrittenInChild(path), 1);
  EXPECT_NE(FirstLineOf(MarkerOf(path)).find("tqa-writing"), std::string::npos);
  writer.Close();
  EXPECT_FALSE(std::filesystem::exists(MarkerOf(path)));
}

}  // namespace
