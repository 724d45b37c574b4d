// Native files on the file systems recordings live on, mounted for real: a write goes
// where it is asked to and a read back gives the bytes there, also on a descriptor that
// has moved others before (FAT32 through FUSE takes a transfer that starts within the
// cluster where the descriptor's last one ended to start there), and a file that is to
// be checked before it takes another's place is read from what was written to it. The
// orders of writes the kit's writers and updates make land where asked there too, and
// leave the image sound by the file system's own checker.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "scratchmount.h"
#include "support.h"

namespace {

namespace platform = tqa::platform;

constexpr uint32_t kReadWrite = 0x02 | 0x10 | 0x20;  // existing, read, write
constexpr uint32_t kEmptied = 0x08 | 0x10 | 0x20;    // created or emptied, read, write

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

// The bytes this process has handed to write(2) and pwrite(2) ("wchar") or taken from
// read(2) and pread(2) ("rchar") so far (/proc/self/io); -1 where the kernel does not
// count them.
int64_t BytesMoved(const char* which) {
  std::ifstream io("/proc/self/io");
  std::string key;
  for (int64_t value = 0; io >> key >> value;)
    if (key == std::string(which) + ":") return value;
  return -1;
}

// Fewer bytes held in memory for a copy's check while it lives.
class HeldAtMost {
 public:
  explicit HeldAtMost(int64_t bytes) : former_(platform::KeptBytes::SetHeldAtMost(bytes)) {}
  ~HeldAtMost() { platform::KeptBytes::SetHeldAtMost(former_); }
  HeldAtMost(const HeldAtMost&) = delete;
  HeldAtMost& operator=(const HeldAtMost&) = delete;

 private:
  int64_t former_;
};

// A copy beside a file larger than what its check may hold in memory keeps the blocks
// past that by their CRC, not in a scratch file: it is written once (the copy's own bytes,
// nothing else), its check reads it back once, a block taken back for a write into part of
// it (a count put back in the header) or for a read comes from the file system proved by
// its CRC, and the file renamed into place holds what was meant after a remount. A byte
// changed behind the handle's back in such a block fails the read of it and the check;
// where every block is still held, the same byte is written again by the check's second
// round and the check holds.
TEST(NativeFile, ACopyPastWhatIsHeldIsCheckedByItsBlocksCrcsWithoutAScratchFile) {
  if (BytesMoved("wchar") < 0) GTEST_SKIP() << "the kernel counts no bytes moved (/proc/self/io)";
  constexpr int64_t kBlock = platform::KeptBytes::kBlock;
  const std::string meant = Pattern(static_cast<size_t>(16 * kBlock + 1000));
  const int64_t size = static_cast<int64_t>(meant.size());
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;
    const std::string path = mount.file("data.bin");
    for (const bool wrongByte : {false, true}) {
      // A nameless copy is not checked: no name leads another to it. Through fusefat a
      // write on a descriptor of another's leaves the image's clusters for its daemon to
      // walk without end: the byte is changed on exFAT alone.
      if (wrongByte && kind != tqatest::MountKind::Exfat) continue;
      for (const int64_t held : {2 * kBlock, int64_t{1} << 30}) {
        SCOPED_TRACE(std::string(wrongByte ? "a byte changed behind its back, " : "") +
                     (held < size ? "past what is held" : "held whole"));
        const HeldAtMost most(held);
        tqatest::WriteFile(path, std::string("old"));
        platform::NativeFile copy;
        ASSERT_TRUE(copy.OpenAnonymousBeside(path, 0644));
        copy.SetFreshWrites(true);
        const int64_t written = BytesMoved("wchar");
        // In runs of 100,000 bytes, then the first bytes again.
        for (size_t at = 0; at < meant.size(); at += 100000) {
          const auto n = static_cast<uint32_t>(std::min<size_t>(100000, meant.size() - at));
          ASSERT_EQ(copy.Write(meant.data() + at, n), n);
        }
        ASSERT_EQ(copy.Seek(10, 1), 10);
        ASSERT_EQ(copy.Write(meant.data() + 10, 20), 20u);
        EXPECT_LE(BytesMoved("wchar") - written, size + 4096) << "the copy's bytes were written twice";
        std::string back(3000, '\0');
        ASSERT_EQ(copy.Seek(3 * kBlock - 1000, 1), 3 * kBlock - 1000);
        ASSERT_EQ(copy.Read(back.data(), 3000), 3000u);
        EXPECT_TRUE(back == meant.substr(static_cast<size_t>(3 * kBlock - 1000), 3000));
        if (wrongByte) {
          // Through a descriptor of its own, as another writer or a file system that put a
          // transfer elsewhere would leave it.
          const int other = ::open(("/proc/self/fd/" + std::to_string(copy.descriptor())).c_str(), O_WRONLY | O_CLOEXEC);
          ASSERT_GE(other, 0);
          const char wrong = static_cast<char>(meant[static_cast<size_t>(5 * kBlock + 7)] ^ 0x20);
          ASSERT_EQ(::pwrite(other, &wrong, 1, 5 * kBlock + 7), 1);
          ASSERT_EQ(::close(other), 0);
          if (held < size) {
            ASSERT_EQ(copy.Seek(5 * kBlock, 1), 5 * kBlock);
            EXPECT_EQ(copy.Read(back.data(), 100), 0u) << "a block not as written was handed out";
          }
        }
        const int64_t read = BytesMoved("rchar");
        const bool whole = copy.KeptWhole();
        if (wrongByte && held < size) {
          EXPECT_FALSE(whole) << "the check missed a wrong byte";
          copy.Discard();
          continue;
        }
        ASSERT_TRUE(whole);
        if (!wrongByte) {
          EXPECT_LE(BytesMoved("rchar") - read, size + 4096) << "the check read the copy more than once";
        }
        ASSERT_TRUE(copy.LinkOver(path));
        copy.Close();
        ASSERT_TRUE(mount.Remount()) << mount.reason();
        EXPECT_TRUE(tqatest::ReadText(path) == meant) << "the file does not hold what was meant";
      }
    }
  }
}

// What a writer or an update does to a file, one step: bytes written (at the end where
// at is kEnd), a truncation to n, or a read.
struct SStep {
  char kind;  // 'w', 't', 'r'
  int64_t at;
  int64_t n;
};
constexpr int64_t kEnd = -1;

// Each of these lost bytes, cut the file short or broke the image's cluster chains through
// FAT32 through FUSE, on a single descriptor as on descriptors opened anew.
const struct SOrder {
  const char* what;
  size_t before;  // the file's length before it is opened, 0: none there
  uint32_t mode;
  std::vector<SStep> steps;
} kOrders[] = {
    {"frames each followed by a count in the head, some beginning at a cluster's end", 0, kEmptied,
     {{'w', 0, 64}, {'w', kEnd, 112}, {'w', 8, 4}, {'w', kEnd, 112}, {'w', 8, 4}, {'w', kEnd, 112}, {'w', 8, 4},
      {'w', kEnd, 112}, {'w', 8, 4}, {'w', kEnd, 112}, {'w', 8, 4}, {'w', kEnd, 512}, {'w', 8, 4}, {'w', kEnd, 40}}},
    {"appended within the first cluster after a write in it", 0, kEmptied, {{'w', 0, 100}, {'w', 10, 4}, {'w', kEnd, 24}}},
    {"written again within the cluster where the last write ended", 0, kEmptied,
     {{'w', 0, 1000}, {'w', 600, 4}, {'w', kEnd, 24}}},
    {"an existing file emptied as it opens and written again", 3000, kEmptied, {{'w', 0, 100}, {'w', kEnd, 2000}}},
    {"an existing file appended to at a cluster's end", 1024, kReadWrite, {{'w', kEnd, 10}, {'w', 4, 4}, {'w', kEnd, 10}}},
    {"cut inside a cluster and written on", 3000, kReadWrite, {{'t', 0, 1000}, {'w', kEnd, 100}, {'w', 10, 4}}},
    {"cut at a cluster's end and written on", 3000, kReadWrite, {{'t', 0, 1024}, {'w', kEnd, 100}}},
    {"emptied and written again", 3000, kReadWrite, {{'r', 0, 100}, {'t', 0, 0}, {'w', 0, 5000}}},
    {"lengthened by a truncation", 1000, kReadWrite, {{'t', 0, 5000}, {'w', kEnd, 10}, {'w', 20, 4}}},
    {"written past the end", 1000, kReadWrite, {{'w', 1600, 10}, {'w', kEnd, 10}}},
};

// The order's steps on the file at path through the file code as writers and updates
// use it; meant becomes what the file should then hold.
void RunOrder(const SOrder& order, const std::string& path, std::string& meant) {
  meant = Pattern(order.before);
  if (order.before > 0) tqatest::WriteFile(path, meant);
  if ((order.mode & 0x08) != 0) meant.clear();
  platform::NativeFile f;
  ASSERT_TRUE(f.Open(path, order.mode));
  char stamp = 'A';
  for (const SStep& step : order.steps) {
    const int64_t at = step.at == kEnd ? static_cast<int64_t>(meant.size()) : step.at;
    const auto n = static_cast<size_t>(step.n);
    if (step.kind == 't') {
      ASSERT_TRUE(f.Truncate(step.n));
      meant.resize(n, '\0');
      continue;
    }
    ASSERT_EQ(f.Seek(at, 1), at);
    if (step.kind == 'r') {
      std::string got(n, '\0');
      ASSERT_EQ(f.Read(got.data(), static_cast<uint32_t>(n)), n);
      EXPECT_TRUE(got == meant.substr(static_cast<size_t>(at), n)) << "read other bytes at " << at;
      continue;
    }
    const std::string bytes(n, stamp++);
    ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(n)), n) << "at " << at;
    if (meant.size() < static_cast<size_t>(at) + n) meant.resize(static_cast<size_t>(at) + n, '\0');
    meant.replace(static_cast<size_t>(at), n, bytes);
  }
  ASSERT_TRUE(f.Sync());
}

// Each order on each mounted kind: the file holds every step, in order, once the image has
// been checked and mounted again.
TEST(NativeFile, TheOrdersOfWritersAndUpdatesLandWhereAskedOnEveryMountedFileSystem) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::AllAndCard()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    std::vector<std::string> expected(std::size(kOrders));
    for (size_t k = 0; k < std::size(kOrders); ++k) {
      SCOPED_TRACE(kOrders[k].what);
      RunOrder(kOrders[k], mount.file(kOrders[k].what), expected[k]);
    }
    ASSERT_EQ(mount.Check(), "");
    for (size_t k = 0; k < std::size(kOrders); ++k) {
      const std::string held = tqatest::ReadText(mount.file(kOrders[k].what));
      EXPECT_EQ(held.size(), expected[k].size()) << kOrders[k].what;
      EXPECT_TRUE(held == expected[k]) << kOrders[k].what << ": not where asked";
    }
  }
}

}  // namespace

namespace {

size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.path().empty() ? 0 : 1;
  return n;
}

// Reads that jump, from a file written whole before, each with its pages dropped so that
// the file system gives it: fusefat with clusters of several pages places one that starts
// in the cluster where its descriptor's last read ended at that end.
TEST(NativeFile, ReadsThatJumpGiveTheBytesThereOnEveryMountedFileSystem) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::AllAndCard()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    const std::string path = mount.file("walked");
    const std::string meant = Pattern(600000);
    tqatest::WriteFile(path, meant);
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    platform::NativeFile f;
    ASSERT_TRUE(f.Open(path, 0x02 | 0x10));
    uint32_t seed = 1;
    int wrong = 0;
    for (int k = 0; k < 300; ++k) {
      seed = seed * 1103515245u + 12345u;
      const int64_t at = (seed >> 4) % meant.size();
      const auto n = static_cast<uint32_t>(std::min<int64_t>(1 + (seed >> 20) % (k % 2 ? 64 : 40000),
                                                             static_cast<int64_t>(meant.size()) - at));
      ASSERT_TRUE(f.DropCached(0, static_cast<int64_t>(meant.size())));
      std::string got(n, '\0');
      ASSERT_EQ(f.Seek(at, 1), at);
      ASSERT_EQ(f.Read(got.data(), n), n);
      wrong += got == meant.substr(static_cast<size_t>(at), n) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0) << "reads gave bytes from elsewhere";
  }
}

// Where the daemon places a transfer at its offset (ext4; exFAT through FUSE, over a block
// device) a write or a read that jumps goes on the descriptor opened, and costs no open;
// where it may place it by the descriptor's past (fusefat) it goes on one of its own.
TEST(NativeFile, JumpsOpenADescriptorOnlyWhereTheFileSystemPlacesByTheDescriptor) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    const bool byDescriptor = kind == tqatest::MountKind::Fat32;
    platform::NativeFile f;
    ASSERT_TRUE(f.Open(mount.file("jumps"), kEmptied));
    const size_t opened = OpenDescriptors();
    const std::string frame = Pattern(4000);
    ASSERT_EQ(f.Write(frame.data(), 4000), 4000u);
    ASSERT_EQ(f.Seek(8, 1), 8);
    ASSERT_EQ(f.Write("1234", 4), 4u);
    // The writer's own, and the one of the write inside the file while the writer stands
    // at the end.
    EXPECT_EQ(OpenDescriptors(), opened + (byDescriptor ? 2 : 0)) << "the write that jumped";
    ASSERT_TRUE(f.Sync());
    ASSERT_EQ(f.Seek(3000, 1), 3000);
    char got[4] = {};
    ASSERT_EQ(f.Read(got, 4), 4u);
    ASSERT_EQ(f.Seek(4, 1), 4);
    ASSERT_EQ(f.Read(got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), frame.substr(4, 4));
    EXPECT_EQ(OpenDescriptors(), opened + (byDescriptor ? 1 : 0)) << "the read that jumped";
    f.Close();
    std::string meant = frame;
    meant.replace(8, 4, "1234");
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    EXPECT_TRUE(tqatest::ReadText(mount.file("jumps")) == meant);
  }
}


// The bytes this process has had read(2) and pread(2) hand it so far (/proc/self/io),
// what the page cache gave included.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A walk backwards over small frames, each read as a header and then its data (as the
// recordings' readers read), is handed the bytes a fetch brought without reading them
// again: the bytes read come to little more than the bytes walked. Before, fusefat read
// each frame again on a descriptor of its own after the fetch, some twice the bytes. And
// a read of the frame right before an index at the end, read next after that index, is
// handed it from the fetch the index's read made.
TEST(NativeFile, ReadsBackwardsAreHandedWhatTheirFetchBrought) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::All()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    if (!mount.mounted()) continue;  // it has said why on the output
    const std::string path = mount.file("frames");
    constexpr int64_t kFrame = 1536, kHeader = 32, kFrames = 300, kIndex = 4096;
    const std::string meant = Pattern(static_cast<size_t>(kFrames * (kHeader + kFrame) + kIndex));
    tqatest::WriteFile(path, meant);
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    platform::NativeFile f;
    ASSERT_TRUE(f.Open(path, 0x02 | 0x10));
    const auto readAt = [&](int64_t at, int64_t n) {
      std::string got(static_cast<size_t>(n), '\0');
      return f.Seek(at, 1) == at && f.Read(got.data(), static_cast<uint32_t>(n)) == n &&
             got == meant.substr(static_cast<size_t>(at), static_cast<size_t>(n));
    };
    const int64_t index = kFrames * (kHeader + kFrame);
    ASSERT_TRUE(readAt(0, 77));
    ASSERT_TRUE(readAt(index, kIndex));
    const int64_t beforeLast = BytesRead();
    ASSERT_TRUE(readAt(index - kFrame - kHeader, kHeader));
    ASSERT_TRUE(readAt(index - kFrame, kFrame));
    if (kind != tqatest::MountKind::Ext4WholeSeconds) {
      // The look at /proc/self/io is a read too, of some hundred bytes.
      EXPECT_LT(BytesRead() - beforeLast, kFrame) << "the last frame, read after the index, was read again";
    }
    const int64_t before = BytesRead();
    for (int64_t k = kFrames - 2; k >= 0; --k) {
      const int64_t at = k * (kHeader + kFrame);
      ASSERT_TRUE(readAt(at, kHeader)) << "frame " << k;
      ASSERT_TRUE(readAt(at + kHeader, kFrame)) << "frame " << k;
    }
    const int64_t walked = (kFrames - 1) * (kHeader + kFrame);
    EXPECT_LE(BytesRead() - before, walked * 3 / 2) << "of " << walked << " bytes walked";
  }
}

}  // namespace
