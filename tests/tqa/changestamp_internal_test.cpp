// The change counter of files changed in place: the modification time every change made
// in place sets, exactly and strictly later than before, and the stale check that reads
// it. An object whose stream was opened before another change of the file (in place, by
// a working copy, or by a whole save) is refused under the lock, whichever way its own
// change goes in; its own changes keep its stream current.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logcapture.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "groupfolder.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/strings.h"

namespace {

using tqatest::TempDir;

int64_t Nanoseconds(const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

int64_t MTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return Nanoseconds(st.st_mtim);
}

// Both times: FUSE's exFAT and FAT ignore a time set beside an omitted one.
void SetMTime(const std::string& path, int64_t ns) {
  const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int64_t Now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Nanoseconds(t);
}

constexpr int64_t kHour = int64_t{3600} * 1000000000;

// The time set is later than the floor and than the file's own time, whichever is
// ahead of the clock (a file from a machine whose clock runs fast, a floor from a change
// a moment ago), exactly one nanosecond past where the clock is behind, and the present
// otherwise; the stamp given is the file's as stat(2) tells it.
TEST(ChangeStamp, EachChangeSetsALaterTimeExactly) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  tqatest::WriteFile(path, std::string(1000, 'x'));
  const struct {
    const char* what;
    int64_t fileTime;  // relative to now
    int64_t floor;     // relative to now; 0 for none
    bool exact;        // the answer is one past the later of the two
  } cases[] = {
      {"both behind the clock", -kHour, -2 * kHour, false},
      {"the file's time ahead of the clock", kHour, -kHour, true},
      {"the floor ahead of the clock", -kHour, kHour, true},
      {"the floor ahead of the file's time, both ahead", kHour, 2 * kHour, true},
      {"no floor", -kHour, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t now = Now();
    SetMTime(path, now + c.fileTime);
    tqa::platform::NativeFile file;
    ASSERT_TRUE(file.Open(path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write));
    const int64_t floor = c.floor == 0 ? 0 : now + c.floor;
    const int64_t later = std::max(floor, now + c.fileTime);
    tqa::platform::ChangeStamp stamp;
    ASSERT_TRUE(file.AdvanceChangeTime(floor, stamp));
    EXPECT_GT(stamp.mtimeNs, later);
    if (c.exact) {
      EXPECT_EQ(stamp.mtimeNs, later + 1);
    }
    EXPECT_EQ(stamp.mtimeNs, MTime(path));
    EXPECT_EQ(stamp.size, 1000);
  }
  // Many changes at once, faster than the kernel's clock ticks: each strictly later.
  tqa::platform::NativeFile file;
  ASSERT_TRUE(file.Open(path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write));
  tqa::platform::ChangeStamp stamp;
  int64_t last = MTime(path);
  for (int k = 0; k < 200; ++k) {
    ASSERT_EQ(file.Write("y", 1), 1u);
    ASSERT_TRUE(file.AdvanceChangeTime(last, stamp));
    ASSERT_GT(stamp.mtimeNs, last) << k;
    last = stamp.mtimeNs;
  }
}

// One change, in place at the head of the file.
bool InPlace(const std::string& path, tqa::IFile* current, char c) {
  tqa::CInPlaceUpdate update;
  if (!update.Begin(nullptr, tqa::towide(path), current)) return false;
  return update.file()->Write(&c, 1) == 1 && update.Commit();
}

bool Copied(const std::string& path, tqa::IFile* current, char c) {
  tqa::CFileUpdate update;
  if (!update.Begin(nullptr, tqa::towide(path), current)) return false;
  return update.file()->Write(&c, 1) == 1 && update.Commit();
}

bool Saved(const std::string& path, tqa::IFile* current, char c) {
  return tqa::SaveWholeFile(
      tqa::fileSystem(), tqa::towide(path), "Saver", [c](tqa::IFile& f) { return f.Write(&c, 1) == 1; }, current);
}

std::unique_ptr<tqa::IFile> Opened(const std::string& path) {
  return tqa::CFile::Create(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
}

// Two objects over one file, each with its stream: the first changes the file in place;
// the second, whose stream saw the file before, is refused whichever way it changes it,
// with one line, the file keeping the first's change; the first goes on changing it
// (its own changes keep its stream current), and the second does once it has opened the
// file again.
TEST(ChangeStamp, AStaleStreamIsRefusedWhicheverWayTheChangeGoesIn) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  const struct {
    const char* what;
    std::function<bool(const std::string&, tqa::IFile*, char)> change;
  } forms[] = {{"in place", InPlace}, {"through a working copy", Copied}, {"saved whole", Saved}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    tqatest::WriteFile(path, std::string("abcdef"));
    auto mine = Opened(path), theirs = Opened(path);
    ASSERT_TRUE(InPlace(path, mine.get(), 'M'));
    ASSERT_TRUE(InPlace(path, mine.get(), 'N'));
    tqatest::LogCapture log;
    EXPECT_FALSE(form.change(path, theirs.get(), 'T'));
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("changed the open file"), std::string::npos) << lines;
    EXPECT_EQ(tqatest::ReadText(path), "Nbcdef");
    theirs = Opened(path);
    EXPECT_TRUE(form.change(path, theirs.get(), 'T'));
    EXPECT_EQ(tqatest::ReadText(path).substr(0, 1), "T");
  }
  // A change that keeps the time where it was (two within one tick of a coarse clock, or
  // a copy that kept the time) but not the length is seen all the same.
  tqatest::LogCapture log;
  tqatest::WriteFile(path, std::string("abcdef"));
  auto stale = Opened(path);
  const int64_t before = MTime(path);
  {
    tqa::CInPlaceUpdate grow;
    ASSERT_TRUE(grow.Begin(nullptr, tqa::towide(path), nullptr));
    ASSERT_TRUE(grow.file()->Seek(0, tqa::IFile::kEnd) == 6 && grow.file()->Write("gh", 2) == 2 && grow.Commit());
  }
  SetMTime(path, before);
  EXPECT_FALSE(InPlace(path, stale.get(), 'S')) << "a longer file at the same time";
  EXPECT_NE(log.Take().find("changed the open file"), std::string::npos);
}

// A stream that writes the file itself (a writer that finishes its recording in place)
// moves the file's time with its own writes: for it only the file's identity counts, and
// after its change in place it knows the file's stamp again.
TEST(ChangeStamp, AStreamThatWroteTheFileItselfIsNotTakenForStale) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  tqatest::WriteFile(path, std::string("abcdef"));
  auto writer = tqa::CFile::Create(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read |
                                                          tqa::EOpenMode::Write);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Seek(0, tqa::IFile::kEnd), 6);
  ASSERT_EQ(writer->Write("ghij", 4), 4u);
  ASSERT_TRUE(writer->Sync());
  EXPECT_TRUE(InPlace(path, writer.get(), 'W'));
  EXPECT_TRUE(InPlace(path, writer.get(), 'X'));
  EXPECT_EQ(tqatest::ReadText(path), "Xbcdefghij");
}

// The file systems a recording lives on keep times to 1 ns, 10 ms, 1 s or 2 s, and only
// the owner may choose a file's time (any other writer may set only the present); the
// file's own time may lie ahead of the clock. In every setting a stale object is refused,
// with one line, and an object's own changes all go, each leaving a stamp that differs
// from the one before it, so that an object opened between two of them is refused too.
TEST(ChangeStamp, EveryWriterOnEveryTimeGranularityKeepsTheCounter) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  constexpr int64_t kMs = 1000000, kS = 1000000000;
  const struct {
    const char* what;
    int64_t grain;
    bool owner;     // the process may choose the time
    bool ahead;     // the file's time an hour ahead of the clock
  } cases[] = {
      {"nanoseconds, owner", 1, true, false},           {"nanoseconds, group member", 1, false, false},
      {"10 ms, owner", 10 * kMs, true, false},           {"10 ms, group member", 10 * kMs, false, false},
      {"whole seconds, owner", kS, true, false},         {"whole seconds, group member", kS, false, false},
      {"2 s, owner", 2 * kS, true, false},               {"2 s, group member", 2 * kS, false, false},
      {"whole seconds, owner, time ahead", kS, true, true},
      {"whole seconds, group member, time ahead", kS, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, std::string("abcdef"));
    if (c.ahead) SetMTime(path, Now() + kHour);
    tqa::platform::SetTimePlan({c.grain, !c.owner, false});
    // Two objects, the second changes first: the first is refused, within one tick,
    // whichever way its own change would go in.
    auto a = Opened(path), b = Opened(path);
    EXPECT_TRUE(InPlace(path, b.get(), 'B'));
    for (const auto& form : {InPlace, Copied, Saved}) {
      tqatest::LogCapture log;
      EXPECT_FALSE(form(path, a.get(), 'A'));
      const std::string lines = log.Take();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find("changed the open file"), std::string::npos) << lines;
    }
    EXPECT_EQ(tqatest::ReadText(path), "Bbcdef");
    // The second's own changes go on, three in a row, each seen by an object opened
    // before it; none logs a line.
    tqatest::LogCapture log;
    std::string expected = "Bbcdef";
    for (const char k : {'1', '2', '3'}) {
      auto between = Opened(path);
      EXPECT_TRUE(InPlace(path, b.get(), k)) << k;
      expected[0] = k;
      EXPECT_FALSE(InPlace(path, between.get(), 'X')) << k;
      EXPECT_EQ(tqatest::ReadText(path), expected);
    }
    tqa::platform::ClearTimePlan();
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    if (c.ahead && c.owner) {
      EXPECT_GT(MTime(path), Now() + kHour - kHour / 2) << "the owner never sets the time back";
    }
  }
}

// Where no time can be set at all, the change is made and says why the time stays; the
// object that made it knows the file's stamp all the same, so that its next change goes.
TEST(ChangeStamp, AnObjectWhoseTimeCannotMoveStillKnowsItsOwnChange) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  tqatest::WriteFile(path, std::string("abcdef"));
  SetMTime(path, Now() - kHour);
  auto mine = Opened(path);
  tqa::platform::SetTimePlan({1, true, true});
  tqatest::LogCapture log;
  const bool first = InPlace(path, mine.get(), 'M');
  const bool second = InPlace(path, mine.get(), 'N');
  tqa::platform::ClearTimePlan();
  const std::string lines = log.Take();
  EXPECT_TRUE(first && second);
  EXPECT_EQ(tqatest::ReadText(path), "Nbcdef");
  EXPECT_NE(lines.find("time cannot be moved on"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("changed the open file"), std::string::npos) << lines;
}

// Whether a write at an offset lands there after a read through the same descriptor, as
// POSIX has it; fusefat puts it at the descriptor's own position instead. The file holds
// what it held afterwards.
bool WritesWhereTold(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // The last byte read first moves such a descriptor's own position past the first.
  char last = 0, first = 0;
  bool ok = ::pread(fd, &last, 1, 5) == 1 && ::pread(fd, &first, 1, 0) == 1 && ::pwrite(fd, "#", 1, 0) == 1 &&
            ::fsync(fd) == 0;
  ::close(fd);
  const std::string now = tqatest::ReadText(path);
  ok = ok && !now.empty() && now[0] == '#';
  if (const int restore = ::open(path.c_str(), O_RDWR | O_CLOEXEC); restore >= 0) {
    EXPECT_EQ(::pwrite(restore, &first, 1, 0), 1);
    ::close(restore);
  }
  return ok;
}

// On each file system a recording lives on, mounted for real: each change's time is later
// than the one before, from a time in the past and from one an hour ahead of the clock
// (which the owner never sets back), and the stale check holds for changes in place.
TEST(ChangeStamp, EveryMountedFileSystemTakesALaterTimeEachChange) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) {
      std::printf("%s not mounted: %s\n", tqatest::ScratchMount::Name(kind), mount.reason().c_str());
      continue;
    }
    const std::string path = mount.file("f.bin");
    tqatest::WriteFile(path, std::string(1000, 'x'));
    for (const int64_t offset : {-kHour, kHour}) {
      SetMTime(path, Now() + offset);
      tqa::platform::NativeFile file;
      ASSERT_TRUE(file.Open(path, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write));
      int64_t last = MTime(path);
      for (int k = 0; k < 3; ++k) {
        tqa::platform::ChangeStamp stamp;
        ASSERT_TRUE(file.AdvanceChangeTime(last, stamp)) << k;
        EXPECT_GT(stamp.mtimeNs, last) << k;
        EXPECT_EQ(stamp.mtimeNs, MTime(path));
        last = stamp.mtimeNs;
      }
      if (offset > 0) {
        EXPECT_GT(last, Now() + kHour / 2);
      }
    }
    // Changes in place there: an object older than another's change is refused, and an
    // object's own changes in a row all go. A file of its own (fusefat keeps the length
    // of a file opened over with O_TRUNC).
    const std::string changed = mount.file("g.bin");
    tqatest::WriteFile(changed, std::string("abcdef"));
    if (!WritesWhereTold(changed)) {
      std::printf("%s: a write after a read on one descriptor lands elsewhere than its offset; no change in place there\n",
                  tqatest::ScratchMount::Name(kind));
      continue;
    }
    auto a = Opened(changed), b = Opened(changed);
    EXPECT_TRUE(InPlace(changed, b.get(), 'B'));
    EXPECT_FALSE(InPlace(changed, a.get(), 'A'));
    for (const char k : {'1', '2', '3'}) EXPECT_TRUE(InPlace(changed, b.get(), k)) << k;
    EXPECT_EQ(tqatest::ReadText(changed), "3bcdef");
  }
}

// A process of another user, forked and given that user's identity and the lab's group
// alone (as setpriv gives them), that opens and changes a file when told to through a
// socket, and answers each step through it: the steps of two such processes interleave
// exactly as the test says, without a wait of a set time. A process that has gone (it
// could not take the identity, or failed) fails the steps asked of it, never the program:
// what is sent to it goes without SIGPIPE.
class OtherUser {
 public:
  OtherUser(const std::string& path, uid_t uid) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      Serve(path, uid, ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
      ::close(ends[0]);
      return;
    }
    socket_ = ends[0];
    char ready = 0;
    ready_ = ::read(socket_, &ready, 1) == 1 && ready == 'R';
  }
  // The end of the socket ends the process's loop, wherever it stands.
  ~OtherUser() {
    if (socket_ >= 0) ::close(socket_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // Whether the process has the identity and may read and write the file.
  bool ready() const { return ready_; }
  // Opens the file (its stream the one its changes then pass).
  bool Open() { return Ask("O?"); }
  // Changes the file's first byte in place through the stream opened last.
  bool Change(char c) { return Ask(std::string("C") + c); }
  // The same through a working copy, or the file saved whole with that byte.
  bool ChangeCopied(char c) { return Ask(std::string("W") + c); }
  bool ChangeSaved(char c) { return Ask(std::string("S") + c); }

 private:
  bool Ask(const std::string& step) {
    char answer = 0;
    return ready_ && ::send(socket_, step.data(), 2, MSG_NOSIGNAL) == 2 && ::read(socket_, &answer, 1) == 1 &&
           answer == '1';
  }

  static void Serve(const std::string& path, uid_t uid, int socket) {
    const bool become = tqatest::GroupFolder::BecomeMember(uid);
    const bool reach = become && ::access(path.c_str(), R_OK | W_OK) == 0;
    if (::send(socket, reach ? "R" : "S", 1, MSG_NOSIGNAL) != 1 || !reach) return;
    std::unique_ptr<tqa::IFile> stream;
    char step[2];
    while (::read(socket, step, 2) == 2) {
      bool ok = false;
      if (step[0] == 'O') {
        stream = Opened(path);
        ok = stream != nullptr;
      } else if (step[0] == 'C') {
        ok = InPlace(path, stream.get(), step[1]);
      } else if (step[0] == 'W') {
        ok = Copied(path, stream.get(), step[1]);
      } else if (step[0] == 'S') {
        ok = Saved(path, stream.get(), step[1]);
      }
      if (::send(socket, ok ? "1" : "0", 1, MSG_NOSIGNAL) != 1) return;
    }
  }

  pid_t pid_ = -1;
  int socket_ = -1;
  bool ready_ = false;
};

// The lab's folder, with the recording's path in it.
class GroupFolder : public tqatest::GroupFolder {
 protected:
  void SetUp() override {
    tqatest::GroupFolder::SetUp();
    path = lab + "/r.bin";
  }
  std::string path;
};

// A lab's shared folder (mode 2775) on a disk that keeps whole seconds (ext4 made with
// 128-byte inodes, as ext2 and older disks), a recording of mode 0664 owned by one user
// and changed by members of its group. Within one second: A opens it, B changes it, and
// A's change over what it read is refused; A's object then makes each of three changes
// in a row, and B's object, older than them, is refused. Also with the owner as B, and
// with the file's time an hour ahead of the clock. The file keeps its owner, group and
// mode throughout.
TEST_F(GroupFolder, MembersOnAWholeSecondDiskLoseNoChangeSaidTrue) {
  const struct {
    const char* what;
    uid_t a, b;
    bool ahead;
  } cases[] = {
      {"two group members", kMembers[0], kMembers[1], false},
      {"a group member and the owner", kMembers[0], kOwner, false},
      {"two group members, the file's time an hour ahead", kMembers[0], kMembers[1], true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, std::string("abcdef"));
    ASSERT_NO_FATAL_FAILURE(Give(path));
    if (c.ahead) SetMTime(path, Now() + kHour);
    OtherUser a(path, c.a), b(path, c.b);
    ASSERT_TRUE(a.ready() && b.ready()) << "the users reach the lab's folder, yet not " << path;
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    EXPECT_TRUE(b.Change('B'));
    EXPECT_FALSE(a.Change('A')) << "A's change over what it read would undo B's";
    EXPECT_EQ(tqatest::ReadText(path), "Bbcdef");
    ASSERT_TRUE(a.Open());
    for (const char k : {'1', '2', '3'}) {
      EXPECT_TRUE(a.Change(k)) << k;
      EXPECT_EQ(tqatest::ReadText(path).front(), k);
    }
    EXPECT_FALSE(b.Change('X'));
    EXPECT_EQ(tqatest::ReadText(path), "3bcdef");
    EXPECT_TRUE(Kept(path));
    EXPECT_FALSE(tqatest::Exists(lab + "/.r.bin.tqa-undo"));
  }
}

// An update never takes a recording from its owner or group, nor changes its mode,
// whichever way it goes in and whoever makes it: a member of the file's group, whose
// working copy or new file cannot be given the owner (it goes in over the file itself),
// or the superuser, who gives it. The change is made, and a stale object is still
// refused after it.
TEST_F(GroupFolder, AnUpdateKeepsTheFilesOwnerGroupAndMode) {
  const std::string body = "abcdef" + std::string(200000, 'z');
  enum class How { InPlace, Copied, Saved };
  const struct {
    const char* what;
    How how;
    bool member;  // else the superuser
  } cases[] = {
      {"a member, in place", How::InPlace, true},
      {"a member, through a working copy", How::Copied, true},
      {"a member, saved whole", How::Saved, true},
      {"the superuser, through a working copy", How::Copied, false},
      {"the superuser, saved whole", How::Saved, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::WriteFile(path, body);
    ASSERT_NO_FATAL_FAILURE(Give(path));
    auto stale = Opened(path);
    bool changed = false;
    if (c.member) {
      OtherUser member(path, kMembers[0]);
      ASSERT_TRUE(member.ready()) << "the member reaches the lab's folder, yet not " << path;
      ASSERT_TRUE(member.Open());
      changed = c.how == How::InPlace ? member.Change('M') : c.how == How::Copied ? member.ChangeCopied('M') : member.ChangeSaved('M');
    } else {
      auto mine = Opened(path);
      changed = c.how == How::Copied ? Copied(path, mine.get(), 'M') : Saved(path, mine.get(), 'M');
    }
    EXPECT_TRUE(changed);
    const std::string now = tqatest::ReadText(path);
    EXPECT_EQ(now.substr(0, 1), "M");
    if (c.how != How::Saved) {
      EXPECT_EQ(now.substr(1), body.substr(1));
    }
    EXPECT_TRUE(Kept(path));
    EXPECT_FALSE(InPlace(path, stale.get(), 'S')) << "an object older than the change";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(lab)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"r.bin"});
  }
}

}  // namespace
