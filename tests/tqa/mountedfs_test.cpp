// The file systems recordings live on, mounted for real: what each refuses and keeps, as
// the kit's file code meets it, and that a test's mount goes with the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/inistore.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/xmlstore.h"

namespace {

using tqatest::MountedType;
using tqatest::MountKind;
using tqatest::ScratchMount;

bool LoopBackedBy(const std::string& image) {
  std::string out;
  tqatest::Run("losetup -j " + tqatest::ShellQuote(image) + " 2>/dev/null", &out);
  return !out.empty();
}

struct KindCase {
  MountKind kind;
  const char* type;  // as mountinfo names it
  bool links;        // hard links
  bool modes;        // chmod kept
  long granule_ns;   // the finest step of a file's modification time
};

const KindCase kKinds[] = {
    {MountKind::Ext4WholeSeconds, "ext4", true, true, 1000000000L},
    // exFAT stores 10 ms steps, but exfat-fuse sets and shows whole seconds.
    {MountKind::Exfat, "fuseblk", false, false, 1000000000L},
    {MountKind::Fat32, "fuse.fusefat", false, false, 2000000000L},
};

class MountedFs : public testing::TestWithParam<KindCase> {};

// What the kit's updates meet there: the mount is the kind it says, with the refusals and
// the coarse times of the real file system, not a stand-in.
TEST_P(MountedFs, IsTheRealFileSystemWithItsRefusalsAndTimes) {
  const KindCase c = GetParam();
  ScratchMount mount(c.kind);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  EXPECT_EQ(MountedType(mount.path()), c.type);

  const std::string a = mount.file("a.bin");
  tqatest::WriteFile(a, std::string("abc"));
  ASSERT_EQ(tqatest::ReadText(a), "abc");
  const std::string b = mount.file("b.bin");
  errno = 0;
  EXPECT_EQ(::link(a.c_str(), b.c_str()) == 0, c.links) << strerror(errno);

  // fchmod, as the kit gives a file its mode: refused where FAT keeps none; exFAT takes it
  // and keeps nothing.
  const int fd = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const bool changed = ::fchmod(fd, 0600) == 0;
  if (c.kind == MountKind::Fat32) {
    EXPECT_FALSE(changed);
  }
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ((st.st_mode & 0777) == 0600, c.modes) << std::oct << st.st_mode;

  // A time set to the nanosecond comes back cut to the file system's step.
  const timespec times[2] = {{1700000001, 123456789}, {1700000001, 123456789}};
  if (::utimensat(AT_FDCWD, a.c_str(), times, 0) == 0) {
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    EXPECT_EQ(ns % c.granule_ns, 0) << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    EXPECT_LE(1700000001123456789LL - ns, c.granule_ns);
  } else {
    ADD_FAILURE() << "utimensat: " << strerror(errno);
  }
}

// A remount keeps what was written, as a card does in another reader; the object then
// leaves nothing behind: no mount, no loop device, no image.
TEST_P(MountedFs, RemountKeepsTheFilesAndTheEndLeavesNothing) {
  const KindCase c = GetParam();
  std::string point;
  std::string image;
  {
    ScratchMount mount(c.kind);
    TQA_SKIP_UNLESS_MOUNTED(mount);
    point = mount.path();
    image = point.substr(0, point.rfind('/')) + "/image";
    tqatest::WriteFile(mount.file("kept.bin"), std::string(100000, 'k'));
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    EXPECT_EQ(MountedType(mount.path()), c.type);
    EXPECT_EQ(tqatest::ReadText(mount.file("kept.bin")), std::string(100000, 'k'));
  }
  EXPECT_EQ(MountedType(point), "");
  EXPECT_FALSE(tqatest::Exists(point));
  EXPECT_FALSE(tqatest::Exists(image));
  EXPECT_FALSE(LoopBackedBy(image));
}

// What a killed test program left mounted is released before its scratch folder is
// emptied; the object whose mount was taken from it still ends cleanly.
TEST_P(MountedFs, MountsLeftUnderAFolderAreReleased) {
  const KindCase c = GetParam();
  ScratchMount mount(c.kind);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string folder = mount.path().substr(0, mount.path().rfind('/'));
  EXPECT_GE(tqatest::ReleaseMountsUnder(folder), 1u);
  EXPECT_EQ(MountedType(mount.path()), "");
  EXPECT_FALSE(LoopBackedBy(folder + "/image"));
}

// Every whole-file save goes through there, as new and over what it saved before, and
// leaves the file alone beside nothing of its own: a SAF header, an INI and an XML store,
// and bytes saved whole.
TEST_P(MountedFs, WholeFileSavesGoThrough) {
  const KindCase c = GetParam();
  ScratchMount mount(c.kind);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  tqa::IFileSystem* fs = tqa::fileSystem();
  tqatest::LogCapture log;

  const std::wstring saf = tqa::towide(mount.file("a.saf"));
  tqa::CSAFFile header;
  ASSERT_TRUE(header.New(false));
  EXPECT_TRUE(header.Save(fs, saf, true));
  tqa::CSAFFile again;
  ASSERT_TRUE(again.Load(fs, saf));
  EXPECT_TRUE(again.SetTagValue("Camera", "on the card"));
  EXPECT_TRUE(again.Save());
  tqa::CSAFFile read;
  ASSERT_TRUE(read.Load(fs, saf));
  EXPECT_EQ(read.GetTagValue("Camera"), std::optional<std::string>("on the card"));

  const std::wstring ini = tqa::towide(mount.file("a.ini"));
  const std::wstring xml = tqa::towide(mount.file("a.xml"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tqa::CINIStore i;
    tqa::CXMLStore x;
    if (round > 0) {
      ASSERT_TRUE(i.Load(fs, ini));
      ASSERT_TRUE(x.Load(fs, xml));
    }
    EXPECT_TRUE(i.SetString("card/round", std::to_string(round)));
    EXPECT_TRUE(x.SetString("card/round", std::to_string(round)));
    EXPECT_TRUE(i.Save(fs, ini));
    EXPECT_TRUE(x.Save(fs, xml));
    tqa::CINIStore ri;
    tqa::CXMLStore rx;
    ASSERT_TRUE(ri.Load(fs, ini));
    ASSERT_TRUE(rx.Load(fs, xml));
    EXPECT_EQ(ri.GetString("card/round", "none"), std::to_string(round));
    EXPECT_EQ(rx.GetString("card/round", "none"), std::to_string(round));
  }

  const std::string bytes(70000, 'b');
  for (const char* text : {"first", "second"}) {
    const std::string content = bytes + text;
    EXPECT_TRUE(tqa::SaveWholeFile(fs, tqa::towide(mount.file("a.bin")), "test", content.data(), content.size()));
    EXPECT_EQ(tqatest::ReadText(mount.file("a.bin")), content);
  }
  EXPECT_EQ(log.Take(), "");
  std::set<std::string> names = tqatest::FolderNames(mount.path());
  names.erase("lost+found");
  EXPECT_EQ(names, (std::set<std::string>{"a.bin", "a.ini", "a.saf", "a.xml"}));

  // Each save said true holds on the card itself, not only in the page cache: the
  // header saved again at its own length has that length.
  const int64_t safSize = static_cast<int64_t>(tqatest::ReadText(mount.file("a.saf")).size());
  ASSERT_TRUE(mount.Remount()) << mount.reason();
  tqa::CSAFFile onCard;
  ASSERT_TRUE(onCard.Load(fs, saf));
  EXPECT_EQ(onCard.GetTagValue("Camera"), std::optional<std::string>("on the card"));
  EXPECT_EQ(static_cast<int64_t>(tqatest::ReadText(mount.file("a.saf")).size()), safSize);
  tqa::CINIStore ri;
  tqa::CXMLStore rx;
  ASSERT_TRUE(ri.Load(fs, ini));
  ASSERT_TRUE(rx.Load(fs, xml));
  EXPECT_EQ(ri.GetString("card/round", "none"), "1");
  EXPECT_EQ(rx.GetString("card/round", "none"), "1");
  EXPECT_EQ(tqatest::ReadText(mount.file("a.bin")), bytes + "second");
}

INSTANTIATE_TEST_SUITE_P(Kinds, MountedFs, testing::ValuesIn(kKinds), [](const auto& info) {
  switch (info.param.kind) {
    case MountKind::Ext4WholeSeconds: return std::string("Ext4WholeSeconds");
    case MountKind::Exfat: return std::string("Exfat");
    case MountKind::Fat32: return std::string("Fat32");
    case MountKind::Fat32Card: return std::string("Fat32Card");
  }
  return std::string("Unknown");
});

}  // namespace
