// Native files on the file systems recordings live on, mounted for real: a write goes
// where it is asked to and a read back gives the bytes there, also on a descriptor that
// has moved others before (FAT32 through FUSE takes a transfer that starts within the
// cluster where the descriptor's last one ended to start there), and a file that is to
// be checked before it takes another's place is read from what was written to it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "scratchmount.h"
#include "support.h"

namespace {

namespace platform = tqa::platform;

constexpr uint32_t kReadWrite = 0x02 | 0x10 | 0x20;  // existing, read, write

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + (i >> 9)) % 26);
  return s;
}

// Within one 512-byte cluster of a small file and across clusters of a larger one: the
// byte read first leaves the descriptor where the write that follows starts in the same
// cluster, or the write leaves it where the read back starts.
struct SCase {
  const char* what;
  size_t size;
  int64_t read;   // read first at
  int64_t at;     // then written at, within the file
};

const SCase kCases[] = {
    {"a small file's head after its tail", 100, 99, 0},
    {"within one cluster", 5000, 4300, 4100},
    {"a tail after the head", 9000, 100, 8700},
};

// Each case on each mounted kind: the write lands at its offset and nowhere else (after
// the image is mounted again), and ReadBack, right after the write on the same file,
// gives what was written.
TEST(NativeFile, WritesLandWhereAskedAndReadBackGivesThemOnEveryMountedFileSystem) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    std::vector<std::string> expected;
    for (const SCase& c : kCases) {
      SCOPED_TRACE(c.what);
      const std::string path = mount.file(c.what);
      std::string bytes = Pattern(c.size);
      tqatest::WriteFile(path, bytes);
      const std::string text = "#changed#";
      bytes.replace(static_cast<size_t>(c.at), text.size(), text);
      platform::NativeFile f;
      ASSERT_TRUE(f.Open(path, kReadWrite));
      f.SetFreshWrites(true);
      char one = 0;
      ASSERT_EQ(f.Seek(c.read, 1), c.read);
      ASSERT_EQ(f.Read(&one, 1), 1u);
      ASSERT_EQ(f.Seek(c.at, 1), c.at);
      ASSERT_EQ(f.Write(text.data(), static_cast<uint32_t>(text.size())), text.size());
      ASSERT_TRUE(f.Sync());
      std::string back(bytes.size(), '\0');
      ASSERT_TRUE(f.ReadBack(0, back.data(), back.size()));
      EXPECT_TRUE(back == bytes) << "read back other bytes than the file holds";
      f.Close();
      expected.push_back(bytes);
    }
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    for (size_t k = 0; k < std::size(kCases); ++k)
      EXPECT_TRUE(tqatest::ReadText(mount.file(kCases[k].what)) == expected[k]) << kCases[k].what << ": not where asked";
  }
}

// A copy beside a file, which takes its place only once it reads back whole, is read from
// what was written to it: its bytes moved within it (read, then written further on, as an
// insertion does) are the bytes written, the check finds them, and the file renamed into
// place holds them after a remount.
TEST(NativeFile, ACopyBesideIsReadFromWhatWasWrittenToIt) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;
    const std::string path = mount.file("data.bin");
    tqatest::WriteFile(path, std::string("old"));
    const std::string first = Pattern(70000);
    std::string meant = first;
    meant.insert(1000, 120, '#');
    platform::NativeFile copy;
    ASSERT_TRUE(copy.OpenAnonymousBeside(path, 0644));
    copy.SetFreshWrites(true);
    ASSERT_EQ(copy.Write(first.data(), static_cast<uint32_t>(first.size())), first.size());
    // The tail moved 120 bytes on, from the end backwards, then the gap written.
    std::string buffer(4096, '\0');
    for (int64_t end = static_cast<int64_t>(first.size()); end > 1000;) {
      const int64_t from = std::max<int64_t>(1000, end - static_cast<int64_t>(buffer.size()));
      const auto n = static_cast<uint32_t>(end - from);
      ASSERT_EQ(copy.Seek(from, 1), from);
      ASSERT_EQ(copy.Read(buffer.data(), n), n);
      ASSERT_EQ(copy.Seek(from + 120, 1), from + 120);
      ASSERT_EQ(copy.Write(buffer.data(), n), n);
      end = from;
    }
    ASSERT_EQ(copy.Seek(1000, 1), 1000);
    ASSERT_EQ(copy.Write(std::string(120, '#').data(), 120), 120u);
    EXPECT_EQ(copy.Size(), static_cast<int64_t>(meant.size()));
    ASSERT_TRUE(copy.KeptWhole());
    ASSERT_TRUE(copy.LinkOver(path));
    copy.Close();
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    EXPECT_TRUE(tqatest::ReadText(path) == meant) << "the file does not hold what was meant";
  }
}

}  // namespace
