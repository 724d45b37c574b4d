// The KQE container: files written by an independent struct writer (tests/peers/
// kqe_layout.py), the ways it differs from its QRX sibling, and saves after growth and
// shrinking read back by the same peer.

#include "tqafile/kqefile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "container_checks.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/memfile.h"

using tqa::CKQEFile;
using tqatest::Bytes;

namespace {

// One index entry as handed to the peer. An entry's size is elementSize times count, with a count
// of 0 standing for a single element.
struct SSlot {
  uint16_t type;
  uint16_t subtype;
  uint32_t version;
  uint32_t id;
  uint32_t offset;
  uint32_t elementSize;
  uint32_t count;
};

// Describes a whole file. The index starts at 64 and takes 32 bytes a slot, so four slots end at
// 192, where the first entry may begin.
struct SSpec {
  bool little = false;
  // Written to the header as given, independently of how many slots are listed, so a test can
  // claim a table of any size.
  uint32_t indexSlots = 4;
  uint32_t word52 = 0xC0FFEE01;
  // Borrowed pointers that must outlive the PeerFile call; a null one becomes an unused slot in
  // the table.
  std::vector<const SSlot*> slots;
  std::vector<std::pair<uint32_t, std::string>> blobs;  // offset, hex
  uint32_t size = 0;
};

std::string RunPeer(const std::string& mode, const std::string& path) { return tqatest::Peer("kqe_layout.py", {mode, path}); }

// Turns the description into JSON in a temporary directory, lets the peer lay out the file and
// decodes the hex it prints. No container code takes part, so a layout error in the container
// cannot cancel itself out.
Bytes PeerFile(const SSpec& s) {
  std::ostringstream j;
  j << "{\"order\": \"" << (s.little ? "<" : ">") << "\", \"creator\": \"kqe test\", \"version\": 100"
    << ", \"indexOffset\": 64, \"indexSlots\": " << s.indexSlots << ", \"nextId\": 9, \"word52\": " << s.word52
    << ", \"size\": " << s.size << ", \"slots\": [";
  for (size_t i = 0; i < s.slots.size(); ++i) {
    const SSlot* t = s.slots[i];
    j << (i ? ", " : "");
    if (t == nullptr) {
      j << "null";
      continue;
    }
    j << "{\"type\": " << t->type << ", \"subtype\": " << t->subtype << ", \"version\": " << t->version
      << ", \"id\": " << t->id << ", \"offset\": " << t->offset << ", \"elementSize\": " << t->elementSize
      << ", \"aux\": 7, \"count\": " << t->count << "}";
  }
  j << "], \"blobs\": [";
  for (size_t i = 0; i < s.blobs.size(); ++i) {
    j << (i ? ", " : "") << "{\"offset\": " << s.blobs[i].first << ", \"hex\": \"" << s.blobs[i].second << "\"}";
  }
  j << "]}";
  // Lives to the end of the function, so the description is still there when the peer opens it.
  tqatest::TempDir dir;
  const std::string path = dir.file("layout.json");
  tqatest::WriteFile(path, j.str());
  std::string hex = RunPeer("write", path);
  return tqatest::PeerHex(hex);
}

// The peer's reading of a file.
std::string PeerRead(const Bytes& bytes) {
  tqatest::TempDir dir;
  const std::string path = dir.file("c.kqe");
  tqatest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return RunPeer("read", path);
}

// What the container's file holds now.
Bytes FileBytes(tqa::IFile& f) {
  // Moves the file's position, and trims the result to what was really read, so a short read shows
  // as missing bytes and not as zeros.
  Bytes out(static_cast<size_t>(f.GetSize()));
  f.SetPosition(0);
  out.resize(f.Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// Frames of 1,100 bytes, five of them; a frames entry of one element (count 0); a tiny
// table whose subtype is the QRX wildcard.
const SSlot kFrames{1, 3, 100, 1, 192, 1100, 5};
// Starts where the frames end: 192 + 5 x 1100 = 5692.
const SSlot kSingle{1, 0, 100, 2, 5692, 1100, 0};
// Follows at 5692 + 1100 = 6792, and its four bytes bring the file to 6796.
const SSlot kWild{3845, 0xFFFF, 1, 3, 6792, 4, 1};

SSpec ThreeEntries() {
  SSpec s;
  // The gap in the second slot is deliberate: it must not appear among the entries, yet it is free
  // for a new one.
  s.slots = {&kFrames, nullptr, &kSingle, &kWild};
  s.blobs = {{192, "f00d"}, {5692, "5151"}, {6792, "01020304"}};
  s.size = 6796;
  return s;
}

}  // namespace

TEST(KQEFile, ReadsPeerFiles) {
  struct Case {
    const char* what;
    uint32_t slots;
    bool little;
    bool opens;
  };
  // The largest table accepted has 100 slots; one more is refused.
  const Case cases[] = {
      {"4 slots", 4, false, true},
      {"100 slots", 100, false, true},
      {"101 slots", 101, false, false},
      // Read big-endian, 4 slots is 0x04000000.
      {"little-endian", 4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SSpec s = ThreeEntries();
    s.little = c.little;
    s.indexSlots = c.slots;
    // A larger table reaches further: the entries start behind it, as a reader demands.
    const uint32_t shift = 32 * (std::max<uint32_t>(c.slots, 4) - 4);
    // Copies, because the shared constants serve other tests. For 100 slots the shift is 32 x 96 =
    // 3072, which moves the first entry from 192 to 3264.
    SSlot moved[] = {kFrames, kSingle, kWild};
    for (SSlot& m : moved) m.offset += shift;
    s.slots = {&moved[0], nullptr, &moved[1], &moved[2]};
    for (auto& blob : s.blobs) blob.first += shift;
    s.size += shift;
    tqatest::LogCapture log;
    CKQEFile kqe;
    ASSERT_EQ(kqe.Open(tqatest::OwnedFileOf(PeerFile(s))), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(kqe.isOpen);
      EXPECT_EQ(kqe.file, nullptr);  // destroyed by the close
      continue;
    }
    EXPECT_TRUE(kqe.IsReadOnly());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kqe.creator)), "kqe test");
    EXPECT_EQ(kqe.word52(), 0xC0FFEE01u);
    EXPECT_EQ(kqe.nextId, 9u);
    // Four slots but three entries: the unused one is skipped, so positions in entries are not
    // slot numbers.
    ASSERT_EQ(kqe.entries.size(), 3u);
    EXPECT_EQ(kqe.entries[0]->size, 5500);
    // The count is 0, so the size is that of one element.
    EXPECT_EQ(kqe.entries[1]->size, 1100);
    EXPECT_EQ(kqe.entries[2]->size, 4);
    EXPECT_EQ(kqe.entries[0]->getOffset(), 192u + shift);
    if (c.slots == 4) {
      EXPECT_EQ(tqatest::EntryData(*kqe.entries[2]), "\x01\x02\x03\x04");
      EXPECT_EQ(tqatest::EntryData(*kqe.entries[1]).substr(0, 2), "QQ");
    }
  }
}

TEST(KQEFile, RefusesEntriesPastFourGiB) {
  // 65,537 elements of 65,537 bytes: the 32-bit product would wrap to 131,073.
  const SSlot huge{1, 3, 100, 1, 192, 65537, 65537};
  SSpec s;
  s.slots = {&huge};
  // Far smaller than the entry claims, so the open fails in any case; only the logged reason below
  // shows that the size limit was what refused it.
  s.size = 200;
  // Has to exist before the open, or the message would be missed.
  tqatest::LogCapture log;
  CKQEFile kqe;
  EXPECT_FALSE(kqe.Open(tqatest::OwnedFileOf(PeerFile(s))));
  EXPECT_NE(log.Take().find("more than 4 GiB"), std::string::npos);
}

TEST(KQEFile, DiffersFromItsSibling) {
  // Each operation gets a new file system and container, so none depends on what another left
  // behind.
  enum class Op { TrailingBytes, FifthCreateIndex, ExactSubtype, ReOpenStream, ReleaseFile, MissingPath, DoOpen };
  for (Op op : {Op::TrailingBytes, Op::FifthCreateIndex, Op::ExactSubtype, Op::ReOpenStream, Op::ReleaseFile,
                Op::MissingPath, Op::DoOpen}) {
    SCOPED_TRACE(static_cast<int>(op));
    tqatest::MemFileSystem fs;
    Bytes bytes = PeerFile(ThreeEntries());
    bytes.resize(bytes.size() + 10, 0xAB);  // bytes behind the last entry
    fs.Put(L"/a.kqe", bytes);
    CKQEFile kqe;
    switch (op) {
      case Op::TrailingBytes: {
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", false));
        const uint32_t i = kqe.CreateIndex(14, 0, 1, CKQEFile::kNone);
        ASSERT_NE(i, CKQEFile::kNone);
        // A new entry starts at the end of the file, 6796 + 10 = 6806, not at the end of the last
        // entry. This is what keeps the trailing bytes from being overwritten.
        EXPECT_EQ(kqe.entries[i]->dataOffset, 6806u);
        EXPECT_EQ(kqe.entries[i]->id, 9u);
        ASSERT_EQ(kqe.entries[i]->dataFile.Write("new", 3), 3u);
        // Closing writes the index and the new data back, so the stored bytes are looked at only
        // afterwards.
        kqe.Close();
        const Bytes& saved = *fs.Get(L"/a.kqe");
        EXPECT_EQ(std::string(saved.begin() + 6796, saved.begin() + 6806), std::string(10, '\xAB'));
        EXPECT_EQ(std::string(saved.begin() + 6806, saved.end()), "new");
        break;
      }
      case Op::FifthCreateIndex: {
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", false));
        ASSERT_NE(kqe.CreateIndex(14, 0, 1, CKQEFile::kNone), CKQEFile::kNone);  // the fourth slot
        ASSERT_NE(kqe.CreateIndex(14, 1, 1, CKQEFile::kNone), CKQEFile::kNone);  // the fifth
        // The table grows by four slots. They take 4 x 32 = 128 bytes, so all the entry data has
        // to move up by that much.
        EXPECT_EQ(kqe.indexSlots, 8u);
        EXPECT_EQ(kqe.entries[0]->dataOffset, 192u + 128u);
        // The data has moved, but the header on file still says 4 slots until Save writes the new
        // index.
        EXPECT_EQ(PeerRead(FileBytes(*kqe.file)).substr(0, 40).find("header kqe test 100 64 4 "), 0u);
        kqe.Save();
        // Two entries took ids 9 and 10, so the next is 11. 3237998081 is the word 0xC0FFEE01 in
        // decimal, carried through unchanged.
        EXPECT_EQ(PeerRead(FileBytes(*kqe.file)).substr(0, 41), "header kqe test 100 64 8 11 3237998081 1\n");
        break;
      }
      case Op::ExactSubtype:
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", true));
        // The value 0xFFFF is compared literally. Type 1 exists with subtypes 3 and 0 only, so
        // nothing matches.
        EXPECT_EQ(kqe.FindIndex(1, 0xFFFF, 0, 0xFFFFFFFF, 0), CKQEFile::kNone);
        EXPECT_EQ(kqe.FindIndex(1, 0, 0, 0xFFFFFFFF, 0), 1u);
        EXPECT_EQ(kqe.GetIndex(3845, 0xFFFF, 0, 0xFFFFFFFF, 0), kqe.entries[2].get());
        break;
      case Op::ReOpenStream:
        ASSERT_TRUE(kqe.Open(tqatest::OwnedFileOf(bytes)));
        EXPECT_TRUE(kqe.ReOpenForRead());  // read-only already
        // Opened from a stream, the container has no path to open again for writing, so it stays
        // read-only and the CreateIndex below is refused too.
        EXPECT_FALSE(kqe.ReOpenForWrite());
        EXPECT_EQ(kqe.CreateIndex(14, 0, 1, CKQEFile::kNone), CKQEFile::kNone);
        // Opens over a container that is still open; with a path behind it, both directions of
        // reopening now work.
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", false));
        EXPECT_TRUE(kqe.ReOpenForRead());
        EXPECT_TRUE(kqe.IsReadOnly());
        EXPECT_TRUE(kqe.ReOpenForWrite());
        EXPECT_FALSE(kqe.IsReadOnly());
        break;
      case Op::ReleaseFile: {
        ASSERT_TRUE(kqe.Open(tqatest::OwnedFileOf(bytes)));
        // Ownership of the file passes to the caller. The entries stay listed, but the container
        // no longer has a file.
        std::unique_ptr<tqa::IFile> f = kqe.ReleaseFile();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetSize(), 6806);
        EXPECT_EQ(kqe.entries.size(), 3u);
        EXPECT_EQ(kqe.file, nullptr);
        break;
      }
      case Op::MissingPath:
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", true));
        // A failed open also closes what was open before, so the container does not go on showing
        // the old file. The same holds for the failed Create below.
        EXPECT_FALSE(kqe.Open(&fs, L"/missing.kqe", true));
        EXPECT_FALSE(kqe.isOpen);
        EXPECT_TRUE(kqe.path.empty());
        ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", true));
        EXPECT_FALSE(kqe.Create(nullptr, L"/b.kqe"));
        EXPECT_FALSE(kqe.isOpen);
        break;
      case Op::DoOpen: {
        // The header reader over a file the container does not hold: it opens the
        // container on the header; one that is refused leaves it closed.
        std::unique_ptr<tqa::IFile> f = tqatest::OwnedFileOf(bytes);
        // Only a bare pointer is passed, so the test keeps ownership and can use the file again
        // afterwards.
        ASSERT_TRUE(kqe.DoOpen(f.get()));
        EXPECT_TRUE(kqe.isOpen);
        EXPECT_EQ(kqe.entries.size(), 3u);
        EXPECT_FALSE(f->swapBytes);
        f->SetPosition(1);  // the magic is read where the file stands
        EXPECT_FALSE(kqe.DoOpen(f.get()));
        EXPECT_FALSE(kqe.isOpen);
        EXPECT_TRUE(kqe.entries.empty());
        break;
      }
    }
  }
}

TEST(KQEFile, SavesResizedEntriesConsistently) {
  tqatest::MemFileSystem fs;
  fs.Put(L"/a.kqe", PeerFile(ThreeEntries()));
  {
    // The inner scope matters: leaving it destroys the container, and that is what writes the
    // changes.
    CKQEFile kqe;
    ASSERT_TRUE(kqe.Open(&fs, L"/a.kqe", false));
    ASSERT_TRUE(kqe.entries[0]->dataFile.SetSize(2200));  // two of the 1,100-byte elements
    // 1101 bytes cannot be described as 1100-byte elements, so the saved entry becomes one element
    // of 1101.
    ASSERT_TRUE(kqe.entries[1]->dataFile.SetSize(1101));  // no longer a multiple
    ASSERT_TRUE(kqe.entries[2]->dataFile.SetSize(0));
    const uint32_t written = kqe.CreateIndex(14, 0, 1, CKQEFile::kNone);
    // The fifth entry pushes the table to eight slots, and the data then begins at 64 + 8 x 32 =
    // 320.
    const uint32_t empty = kqe.CreateIndex(14, 1, 1, CKQEFile::kNone);
    ASSERT_NE(empty, CKQEFile::kNone);
    const std::string data(300, 'w');
    ASSERT_EQ(kqe.entries[written]->dataFile.Write(data.data(), 300), 300u);
  }
  // The data is packed again from 320: 320 + 2200 = 2520, 2520 + 1101 = 3621, 3621 + 300 = 3921.
  // The two empty entries take no room and both point at that end.
  const Bytes& saved = *fs.Get(L"/a.kqe");
  // The word at 52 as read, the ignored bytes zero; each pair describes its size.
  EXPECT_EQ(PeerRead(saved),
            "header kqe test 100 64 8 11 3237998081 1\n"
            "slot 1 3 100 1 320 1100 2 2200\n"
            "slot 1 0 100 2 2520 1101 1 1101\n"
            "slot 3845 65535 1 3 3921 0 0 0\n"
            "slot 14 0 1 9 3621 300 1 300\n"
            "slot 14 1 1 10 3921 0 0 0\n");
  CKQEFile again;
  ASSERT_TRUE(again.Open(&fs, L"/a.kqe", true));
  ASSERT_EQ(again.entries.size(), 5u);
  const int64_t sizes[] = {2200, 1101, 0, 300, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(again.entries[i]->size, sizes[i]) << i;
  // The first bytes still match after the move, so the contents travelled with the offsets.
  EXPECT_EQ(tqatest::EntryData(*again.entries[0]).substr(0, 2), "\xf0\x0d");
  EXPECT_EQ(tqatest::EntryData(*again.entries[1]).substr(0, 2), "QQ");
  EXPECT_EQ(tqatest::EntryData(*again.entries[3]), std::string(300, 'w'));
}

TEST(KQEFile, CreateByPathWritesAnEmptyIndex) {
  tqatest::MemFileSystem fs;
  {
    // As above, the scope ends in order to have the container write its file.
    CKQEFile kqe;
    ASSERT_TRUE(kqe.Create(&fs, L"/n.kqe"));
    EXPECT_FALSE(kqe.IsReadOnly());
    EXPECT_TRUE(kqe.openedByPath);
    // The first id in a new container is 1, which leaves 2 as the next id in the header.
    const uint32_t i = kqe.CreateIndex(1, 3, 100, CKQEFile::kNone);
    ASSERT_NE(i, CKQEFile::kNone);
    EXPECT_EQ(kqe.entries[i]->dataOffset, 192u);  // the end of the new file
  }
  const Bytes& saved = *fs.Get(L"/n.kqe");
  // Header and four empty slots only, 64 + 4 x 32 = 192 bytes, as nothing was written to the
  // entry.
  EXPECT_EQ(saved.size(), 192u);
  EXPECT_EQ(PeerRead(saved), "header - 100 64 4 2 0 1\nslot 1 3 100 1 192 0 0 0\n");
}
