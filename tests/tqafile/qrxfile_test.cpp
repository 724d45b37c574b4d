// The QRX container: files written by an independent struct writer (tests/peers/
// qrx_layout.py), the edge cases of the layout and of its 32-bit offsets, and random runs
// of create, grow, shrink, save and reopen against the peer's model of the layout.

#include "tqafile/qrxfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "container_checks.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/memfile.h"

using tqa::CQRXFile;
using tqatest::Bytes;

namespace {

// A slot of a peer-written file; null slots are empty.
struct SSlot {
  uint16_t type;
  uint16_t subtype;
  uint32_t version;
  uint32_t id;
  uint32_t offset;
  uint32_t size;
  uint32_t aux;
  uint32_t count;
};

struct SSpec {
  bool little = true;
  uint16_t byteOrder = 1;
  uint32_t version = 100;
  uint32_t indexOffset = 64;
  uint32_t indexSlots = 4;
  uint32_t nextId = 5;
  uint32_t dataEndWord = 0;
  std::vector<const SSlot*> slots;
  std::vector<std::pair<uint32_t, std::string>> blobs;  // offset, hex
  uint32_t size = 0;
};

std::string RunPeer(const std::string& mode, const std::string& json) {
  tqatest::TempDir dir;
  const std::string path = dir.file("arg.json");
  tqatest::WriteFile(path, json);
  return tqatest::Peer("qrx_layout.py", {mode, path});
}

Bytes PeerFile(const SSpec& s) {
  std::ostringstream j;
  j << "{\"order\": \"" << (s.little ? "<" : ">") << "\", \"byteOrder\": " << s.byteOrder
    << ", \"creator\": \"" << tqatest::Hex(std::string_view("tqa test")) << "\", \"version\": " << s.version
    << ", \"indexOffset\": " << s.indexOffset << ", \"indexSlots\": " << s.indexSlots << ", \"nextId\": " << s.nextId
    << ", \"dataEnd\": " << s.dataEndWord << ", \"size\": " << s.size << ", \"slots\": [";
  for (size_t i = 0; i < s.slots.size(); ++i) {
    const SSlot* t = s.slots[i];
    j << (i ? ", " : "");
    if (t == nullptr) {
      j << "null";
      continue;
    }
    j << "{\"type\": " << t->type << ", \"subtype\": " << t->subtype << ", \"version\": " << t->version
      << ", \"id\": " << t->id << ", \"offset\": " << t->offset << ", \"size\": " << t->size << ", \"aux\": " << t->aux
      << ", \"count\": " << t->count << "}";
  }
  j << "], \"blobs\": [";
  for (size_t i = 0; i < s.blobs.size(); ++i) {
    j << (i ? ", " : "") << "{\"offset\": " << s.blobs[i].first << ", \"hex\": \"" << s.blobs[i].second << "\"}";
  }
  j << "]}";
  std::string hex = RunPeer("write", j.str());
  return tqatest::PeerHex(hex);
}

const SSlot kPixels{1, 0, 100, 1, 224, 6, 0xA1, 3};
const SSlot kBasic{32, 7, 101, 2, 230, 4, 0, 0};
const SSlot kGain{3840, 2, 5, 4, 234, 2, 9, 1};

// Two entries, an empty slot between them, a third after.
SSpec ThreeEntries(bool little) {
  SSpec s;
  s.little = little;
  s.byteOrder = little ? 1 : 0x0100;
  s.slots = {&kPixels, nullptr, &kBasic, &kGain};
  s.blobs = {{224, tqatest::Hex(std::string_view("pixels"))}, {230, tqatest::Hex(std::string_view("base"))},
             {234, "beef"}};
  s.size = 236;
  return s;
}

}  // namespace

TEST(QRXFile, ReadsFilesOfBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Open(tqatest::OwnedFileOf(PeerFile(ThreeEntries(little))), true));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(qrx.creator)), "tqa test");
    EXPECT_EQ(qrx.version, 100u);
    EXPECT_EQ(qrx.indexSlots, 4u);
    EXPECT_EQ(qrx.nextId, 5u);
    EXPECT_EQ(qrx.dataEnd, 236);
    EXPECT_FALSE(qrx.file->swapBytes);
    ASSERT_EQ(qrx.entries.size(), 3u);
    const SSlot* expected[] = {&kPixels, &kBasic, &kGain};
    const char* data[] = {"pixels", "base", "\xbe\xef"};
    for (size_t i = 0; i < 3; ++i) {
      CQRXFile::CIndex& e = *qrx.entries[i];
      EXPECT_EQ(e.type, expected[i]->type);
      EXPECT_EQ(e.subtype, expected[i]->subtype);
      EXPECT_EQ(e.version, expected[i]->version);
      EXPECT_EQ(e.id, expected[i]->id);
      EXPECT_EQ(e.dataOffset, expected[i]->offset);
      EXPECT_EQ(e.size, expected[i]->size);
      EXPECT_EQ(e.aux, expected[i]->aux);
      EXPECT_EQ(e.elementCount, expected[i]->count);
      EXPECT_EQ(tqatest::EntryData(e), data[i]);
      EXPECT_EQ(e.dataFile.GetType(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(qrx.GetIndex(32, CQRXFile::kAnySubtype, 0, 0xFFFFFFFF, 0), qrx.entries[1].get());
  }
}

TEST(QRXFile, SaveWritesBigEndianAndPacksTheIndex) {
  tqatest::MemFileSystem fs;
  fs.Put(L"/a.qrx", PeerFile(ThreeEntries(true)));
  {
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Open(&fs, L"/a.qrx", false));
  }  // closing saves
  const Bytes saved = *fs.Get(L"/a.qrx");
  // The same header and entries as the struct writer's big-endian file with byteOrder 0
  // and the entries packed, the empty slot last.
  SSpec packed = ThreeEntries(false);
  packed.byteOrder = 0;
  packed.slots = {&kPixels, &kBasic, &kGain, nullptr};
  Bytes expected = PeerFile(packed);
  // The reserved word of each slot is written as 0.
  for (size_t slot = 0; slot < 3; ++slot) std::fill_n(expected.begin() + 64 + 32 * slot + 28, 4, 0);
  EXPECT_EQ(tqatest::Hex(saved.data(), saved.size()), tqatest::Hex(expected.data(), expected.size()));

  CQRXFile again;
  ASSERT_TRUE(again.Open(&fs, L"/a.qrx", true));
  ASSERT_EQ(again.entries.size(), 3u);
  EXPECT_EQ(tqatest::EntryData(*again.entries[2]), "\xbe\xef");
}

TEST(QRXFile, HeaderEdgeCases) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t slots;
    uint32_t dataEndWord;
    uint32_t cut;  // bytes of the file kept, 0 all
    bool opens;
    int64_t dataEnd;
  };
  const std::vector<Case> cases = {
      {"100 slots", 100, 100, 0, 0, true, 64 + 3200},
      {"101 slots", 100, 101, 0, 0, false, 0},
      {"version 101, data end word", 101, 4, 200, 0, true, 200},
      {"version 101, no data end word", 101, 4, 0, 0, true, 236},
      {"version 100 ignores the word", 100, 4, 200, 0, true, 236},
      {"header cut short", 100, 4, 0, 40, false, 0},
      {"index cut short", 100, 4, 0, 100, false, 0},
  };
  for (const Case& c : cases) {
    SSpec s = ThreeEntries(true);
    s.version = c.version;
    s.indexSlots = c.slots;
    s.dataEndWord = c.dataEndWord;
    s.size = std::max<uint32_t>(s.size, 64 + 32 * c.slots);
    s.blobs.clear();  // a larger table covers their place
    // Entries that would start inside that table: the file would be refused for them.
    if (64 + 32 * c.slots > kPixels.offset) s.slots.clear();
    Bytes bytes = PeerFile(s);
    if (c.cut != 0) bytes.resize(c.cut);
    CQRXFile qrx;
    EXPECT_EQ(qrx.Open(tqatest::OwnedFileOf(bytes), true), c.opens) << c.what;
    EXPECT_EQ(qrx.isOpen, c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(qrx.dataEnd, c.dataEnd) << c.what;
    } else {
      EXPECT_EQ(qrx.file, nullptr) << c.what;
    }
  }
  Bytes notQrx = PeerFile(ThreeEntries(true));
  notQrx[2] = 'Y';
  CQRXFile qrx;
  EXPECT_FALSE(qrx.Open(tqatest::OwnedFileOf(notQrx), true));

  // A table inside the header would be saved over it; without slots it is harmless, yet
  // takes no entry.
  SSpec inside;
  inside.indexOffset = 32;
  inside.slots = {nullptr};
  inside.indexSlots = 1;
  inside.size = 64;
  EXPECT_FALSE(qrx.Open(tqatest::OwnedFileOf(PeerFile(inside)), true));
  inside.indexOffset = 0;
  inside.indexSlots = 0;
  inside.slots = {};
  ASSERT_TRUE(qrx.Open(tqatest::OwnedFileOf(PeerFile(inside)), false));
  EXPECT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), CQRXFile::kNone);
  // Nor can a table without slots that would start past the end of the file.
  inside.indexOffset = 4096;
  ASSERT_TRUE(qrx.Open(tqatest::OwnedFileOf(PeerFile(inside)), false));
  EXPECT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), CQRXFile::kNone);
  EXPECT_EQ(qrx.file->GetSize(), 64);
}

TEST(QRXFile, CreateAndGrowTheIndex) {
  tqatest::MemFileSystem fs;
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Create(&fs, L"/n.qrx"));
  EXPECT_EQ(qrx.file->GetSize(), 192);
  EXPECT_EQ(qrx.dataEnd, 192);
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(qrx.CreateIndex(1, 0, 100, CQRXFile::kNone), i);
    ASSERT_EQ(qrx.entries[i]->dataFile.Write("abcd", 4), 4u);
  }
  EXPECT_EQ(qrx.entries[0]->dataOffset, 192u);
  EXPECT_EQ(qrx.entries[3]->dataOffset, 204u);
  // The fifth entry grows the table by four slots: 128 bytes after it, every region moved.
  ASSERT_EQ(qrx.CreateIndex(2, 0, 100, 40), 4u);
  EXPECT_EQ(qrx.indexSlots, 8u);
  EXPECT_EQ(qrx.entries[0]->dataOffset, 320u);
  EXPECT_EQ(qrx.entries[4]->dataOffset, 336u);
  EXPECT_EQ(qrx.nextId, 41u);
  EXPECT_EQ(qrx.dataEnd, 336);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[3]), "abcd");
  tqa::IFile& f = *qrx.file;
  f.SetPosition(28);
  EXPECT_EQ(f.GetUInt32(), 0x08000000u);  // saved at once, big-endian

  // Writing into an empty entry followed by others moves them.
  qrx.entries[1]->dataFile.SetSize(0);
  ASSERT_EQ(qrx.CreateIndex(3, 1, 7, CQRXFile::kNone), 5u);
  const uint32_t before = qrx.entries[2]->dataOffset;
  CQRXFile::CIndexDataFile& empty = qrx.entries[1]->dataFile;
  empty.SeekToBegin();
  ASSERT_EQ(empty.Write("0123456789", 10), 10u);
  EXPECT_EQ(qrx.entries[2]->dataOffset, before + 10);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[2]), "abcd");

  // Reads stop at the entry's end; seeks stop at 0.
  char buffer[8] = {};
  empty.Seek(8, tqa::IFile::kBegin);
  EXPECT_EQ(empty.Read(buffer, 8), 2u);
  EXPECT_EQ(empty.Read(buffer, 8), 0u);
  EXPECT_EQ(empty.Seek(-20, tqa::IFile::kCurrent), 0);
  EXPECT_EQ(empty.Seek(-2, tqa::IFile::kEnd), 8);
  EXPECT_EQ(empty.Seek(5, 9), 8);

  EXPECT_EQ(qrx.FindIndex(3, CQRXFile::kAnySubtype, 0, 0xFFFFFFFF, 0), 5u);
  EXPECT_EQ(qrx.FindIndex(3, 2, 0, 0xFFFFFFFF, 0), CQRXFile::kNone);
  EXPECT_EQ(qrx.FindIndex(3, 1, 8, 0xFFFFFFFF, 0), CQRXFile::kNone);
  EXPECT_EQ(qrx.FindIndex(1, 0, 100, 100, 1), 1u);
  EXPECT_EQ(qrx.FindIndex(1, 0, 0, 0xFFFFFFFF, 99), CQRXFile::kNone);
  EXPECT_EQ(qrx.GetIndex(9, 0, 0, 0xFFFFFFFF, 0), nullptr);
}

TEST(QRXFile, AFullIndexTakesNoMoreEntries) {
  tqatest::MemFileSystem fs;
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Create(&fs, L"/n.qrx"));
  for (uint32_t i = 0; i < CQRXFile::kMaxSlots; ++i) ASSERT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), i);
  const int64_t size = qrx.file->GetSize();
  EXPECT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), CQRXFile::kNone);
  EXPECT_EQ(qrx.entries.size(), 100u);
  EXPECT_EQ(qrx.indexSlots, 100u);
  EXPECT_EQ(qrx.file->GetSize(), size);
  qrx.Close();
  ASSERT_TRUE(qrx.Open(&fs, L"/n.qrx", true));  // what was written opens
  EXPECT_EQ(qrx.entries.size(), 100u);
}

TEST(QRXFile, NewDataGoBehindATableThatStartsLate) {
  // A file whose empty table starts at 256.
  SSpec s;
  s.indexOffset = 256;
  s.slots = {nullptr, nullptr, nullptr, nullptr};
  s.size = 384;
  tqatest::MemFileSystem fs;
  fs.Put(L"/late.qrx", PeerFile(s));
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Open(&fs, L"/late.qrx", false));
  EXPECT_EQ(qrx.dataEnd, 384);
  ASSERT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), 0u);
  EXPECT_EQ(qrx.entries[0]->dataOffset, 384u);  // not 64 + 128, inside the table
  ASSERT_EQ(qrx.entries[0]->dataFile.Write("x", 1), 1u);
  qrx.Close();
  ASSERT_TRUE(qrx.Open(&fs, L"/late.qrx", true));
  ASSERT_EQ(qrx.entries.size(), 1u);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[0]), "x");

  // Behind data that end where the table starts, a new entry goes behind the table too:
  // saved before it holds a byte, it does not start inside the table, and the file opens.
  const SSlot front{1, 0, 0, 1, 64, 8, 0, 0};
  s.indexOffset = 72;
  s.slots = {&front, nullptr, nullptr, nullptr};
  s.blobs = {{64, tqatest::Hex(std::string_view("01234567"))}};
  s.size = 200;
  fs.Put(L"/front.qrx", PeerFile(s));
  ASSERT_TRUE(qrx.Open(&fs, L"/front.qrx", false));
  ASSERT_EQ(qrx.CreateIndex(2, 0, 0, CQRXFile::kNone), 1u);
  EXPECT_GE(qrx.entries[1]->dataOffset, 72u + 4 * 32);
  qrx.Close();
  ASSERT_TRUE(qrx.Open(&fs, L"/front.qrx", false));
  ASSERT_EQ(qrx.entries.size(), 2u);
  ASSERT_EQ(qrx.entries[1]->dataFile.Write("y", 1), 1u);
  qrx.Close();
  ASSERT_TRUE(qrx.Open(&fs, L"/front.qrx", true));
  ASSERT_EQ(qrx.entries.size(), 2u);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[0]), "01234567");
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[1]), "y");
}

TEST(QRXFile, DataInFrontOfTheTableGrowAndShrinkBeforeIt) {
  // The table behind the data, as other writers place it; the entry ends where it starts.
  const SSlot data{1, 0, 0, 1, 64, 8, 0, 0};
  SSpec s;
  s.indexOffset = 72;
  s.slots = {&data, nullptr, nullptr, nullptr};
  s.blobs = {{64, tqatest::Hex(std::string_view("01234567"))}};
  s.size = 200;
  tqatest::MemFileSystem fs;
  fs.Put(L"/t.qrx", PeerFile(s));
  {
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Open(&fs, L"/t.qrx", false));
    tqa::IFile& f = qrx.entries[0]->dataFile;
    f.Seek(0, tqa::IFile::kEnd);
    ASSERT_EQ(f.Write("89abcdef", 8), 8u);
    EXPECT_EQ(qrx.indexOffset, 80u);
    ASSERT_TRUE(f.SetSize(12));
    EXPECT_EQ(qrx.indexOffset, 76u);
  }
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Open(&fs, L"/t.qrx", true));
  EXPECT_EQ(qrx.indexOffset, 76u);
  ASSERT_EQ(qrx.entries.size(), 1u);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[0]), "0123456789ab");
  EXPECT_EQ(fs.Get(L"/t.qrx")->size(), 204u);
}

// An entry whose data start inside the header or the index table, or run into the table,
// in a forged file: the open refuses the file with one log line and leaves it byte for
// byte, also when opened for writing (an edit would move the entry's bytes over the
// table, and a save writes the table over them). Its neighbours on either side of the
// table open.
TEST(QRXFile, AnEntryThatStartsInsideTheHeaderOrTheIndexIsRefused) {
  constexpr const char* kInside = "starts inside the header or the index";
  const struct {
    const char* what;
    uint32_t indexOffset;
    SSlot slot;
    const char* why;  // null: the file opens
  } cases[] = {
      {"in the header", 64, {1, 0, 0, 1, 16, 8, 0, 0}, kInside},
      {"at the table's first byte", 64, {1, 0, 0, 1, 64, 8, 0, 0}, kInside},
      {"inside the table", 64, {1, 0, 0, 1, 100, 8, 0, 0}, kInside},
      {"empty, inside the table", 64, {1, 0, 0, 1, 100, 0, 0, 0}, kInside},
      {"at the last byte of the table", 64, {1, 0, 0, 1, 191, 4, 0, 0}, kInside},
      {"right behind the table", 64, {1, 0, 0, 1, 192, 8, 0, 0}, nullptr},
      {"inside a table that starts late", 128, {1, 0, 0, 1, 130, 4, 0, 0}, kInside},
      {"empty, where a late table starts", 128, {1, 0, 0, 1, 128, 0, 0, 0}, kInside},
      {"in front of a late table", 128, {1, 0, 0, 1, 64, 64, 0, 0}, nullptr},
      {"reaching into a late table", 128, {1, 0, 0, 1, 100, 40, 0, 0}, "runs into the index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SSpec s;
    s.indexOffset = c.indexOffset;
    s.slots = {&c.slot, nullptr, nullptr, nullptr};
    s.size = 300;
    const Bytes bytes = PeerFile(s);
    for (const bool readOnly : {true, false}) {
      tqatest::MemFileSystem fs;
      fs.Put(L"/forged.qrx", bytes);
      tqatest::LogCapture log;
      {
        CQRXFile qrx;
        EXPECT_EQ(qrx.Open(&fs, L"/forged.qrx", readOnly), c.why == nullptr);
        EXPECT_EQ(qrx.isOpen, c.why == nullptr);
        if (c.why == nullptr) {
          ASSERT_EQ(qrx.entries.size(), 1u);
          EXPECT_EQ(qrx.entries[0]->dataOffset, c.slot.offset);
        }
      }
      const std::string lines = log.Take();
      if (c.why == nullptr) {
        EXPECT_EQ(lines, "");
        continue;
      }
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find(std::string("CQRXFile::ReadHeader: Error: entry 1 ") + c.why + "."), std::string::npos)
          << lines;
      ASSERT_NE(fs.Get(L"/forged.qrx"), nullptr);
      EXPECT_EQ(*fs.Get(L"/forged.qrx"), bytes);
    }
  }
}

TEST(QRXFile, ResizesThatWouldBreakTheLayoutAreRefused) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t dataEndWord;
    SSlot slot;
    uint32_t size;
    const char* logged;  // the reason given, or null
    uint32_t indexOffset = 64;
  };
  const std::vector<Case> cases = {
      // The data end would pass 0xFFFFFFFF. (Regions that claim bytes the file does not
      // hold, or that lie in the header or the table, are refused at open.)
      {"data end at the 32-bit limit", 101, 0xFFFFFFFF, {1, 0, 0, 1, 192, 4, 0, 0}, 196, nullptr},
  };
  for (const Case& c : cases) {
    SSpec s;
    s.version = c.version;
    s.dataEndWord = c.dataEndWord;
    s.indexOffset = c.indexOffset;
    s.slots = {&c.slot, nullptr, nullptr, nullptr};
    s.size = c.size;
    const Bytes bytes = PeerFile(s);
    tqatest::MemFileSystem fs;
    fs.Put(L"/r.qrx", bytes);
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Open(&fs, L"/r.qrx", false)) << c.what;
    CQRXFile::CIndex& e = *qrx.entries[0];
    tqatest::LogCapture log;
    e.dataFile.Seek(0, tqa::IFile::kEnd);
    EXPECT_EQ(e.dataFile.Write("0123456789abcdefghijklmnopqrstuvwxyz", 36), 0u) << c.what;
    EXPECT_FALSE(e.dataFile.SetSize(e.size + 1)) << c.what;
    if (c.logged != nullptr && e.size > 1) {
      EXPECT_FALSE(e.dataFile.SetSize(1)) << c.what;
    }
    EXPECT_EQ(e.size, c.slot.size) << c.what;
    EXPECT_EQ(e.dataOffset, c.slot.offset) << c.what;
    EXPECT_EQ(qrx.file->GetSize(), c.size) << c.what;
    const std::string text = log.Take();
    if (c.logged == nullptr) {
      EXPECT_EQ(text, "") << c.what;
    } else {
      EXPECT_NE(text.find(std::string("CQRXFile::SetIndexSize(1): Error: the entry ") + c.logged),
                std::string::npos)
          << c.what << text;
    }
  }
}

// An index in which an entry starts inside another's data, or whose data pass the end of
// the file: the open refuses it with one log line and leaves the file byte for byte, also
// for writing (resizing the outer entry would cut the inner one's bytes and keep its
// offset; growing one past the file would move bytes that are not there). Empty entries
// claim no byte: where another starts or ends they open.
TEST(QRXFile, AnIndexWhoseEntriesOverlapOrPassTheFileIsRefused) {
  const struct {
    const char* what;
    SSlot first, second;
    uint32_t size;
    const char* logged;  // null: the file opens
  } cases[] = {
      {"side by side", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 200, 8, 0, 0}, 208, nullptr},
      {"in the other order", {1, 0, 0, 1, 200, 8, 0, 0}, {2, 0, 0, 2, 192, 8, 0, 0}, 208, nullptr},
      {"empty where the other starts", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 192, 0, 0, 0}, 200, nullptr},
      {"empty where the other ends", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 200, 0, 0, 0}, 200, nullptr},
      {"two empty ones together", {1, 0, 0, 1, 192, 0, 0, 0}, {2, 0, 0, 2, 192, 0, 0, 0}, 192, nullptr},
      {"ending where the file ends", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 200, 100, 0, 0}, 300, nullptr},
      {"inside the other", {1, 0, 0, 1, 192, 16, 0, 0}, {2, 0, 0, 2, 200, 4, 0, 0}, 208, "entry 2 starts inside entry 1"},
      {"reaching out of the other", {1, 0, 0, 1, 192, 16, 0, 0}, {2, 0, 0, 2, 200, 16, 0, 0}, 216,
       "entry 2 starts inside entry 1"},
      {"at the other's start", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 192, 4, 0, 0}, 200, "entry 2 starts inside entry 1"},
      {"empty, inside the other", {1, 0, 0, 1, 192, 16, 0, 0}, {2, 0, 0, 2, 200, 0, 0, 0}, 208,
       "entry 2 starts inside entry 1"},
      {"the outer one listed second", {1, 0, 0, 1, 200, 4, 0, 0}, {2, 0, 0, 2, 192, 16, 0, 0}, 208,
       "entry 1 starts inside entry 2"},
      {"past the end of the file", {1, 0, 0, 1, 1000, 10, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 300,
       "entry 1 passes the end of the file"},
      {"reaching past the end", {1, 0, 0, 1, 192, 200, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 300,
       "entry 1 passes the end of the file"},
      {"empty, past the end", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 301, 0, 0, 0}, 300,
       "entry 2 passes the end of the file"},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& c : cases) {
    SSpec s;
    s.slots = {&c.first, c.second.type != 0 ? &c.second : nullptr, nullptr, nullptr};
    s.size = c.size;
    files.emplace_back(c.what, PeerFile(s));
  }
  files.emplace_back("found by fuzzing: an entry inside the first",
                     tqatest::ReadFile(tqatest::DataPath("hostile/qrxfile-entry-inside-first-192b")));
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& [what, bytes] = files[k];
    const char* logged = k < std::size(cases) ? cases[k].logged : "entry 2 starts inside entry 1";
    for (const bool readOnly : {true, false}) {
      SCOPED_TRACE(what + (readOnly ? ", read-only" : ", writable"));
      tqatest::MemFileSystem fs;
      fs.Put(L"/o.qrx", bytes);
      tqatest::LogCapture log;
      {
        CQRXFile qrx;
        EXPECT_EQ(qrx.Open(&fs, L"/o.qrx", readOnly), logged == nullptr);
      }
      const std::string lines = log.Take();
      if (logged == nullptr) {
        EXPECT_EQ(lines, "");
        continue;
      }
      ASSERT_NE(fs.Get(L"/o.qrx"), nullptr);
      EXPECT_EQ(*fs.Get(L"/o.qrx"), bytes);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find(std::string("CQRXFile::ReadHeader: Error: ") + logged), std::string::npos) << lines;
    }
  }
}

// A container cut short read by OpenCut: an entry past the end of the file that the
// caller can do without is left out (its type in cutOff), quietly, the data end still the
// whole container's; one it cannot do without, and every other fault, is refused as by
// Open, which refuses them all; the container stays read-only and its bytes as they were.
TEST(QRXFile, OpenCutLeavesOutOnlyTheEntriesTheCallerCanDoWithout) {
  const auto spare = [](uint16_t type) { return type == 2; };
  const struct {
    const char* what;
    SSlot first, second;
    uint32_t size;
    const char* logged;  // null: OpenCut opens, leaving out the second entry
  } cases[] = {
      {"the spared one cut", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 200, 100, 0, 0}, 250, nullptr},
      {"the spared one wholly gone", {1, 0, 0, 1, 192, 8, 0, 0}, {2, 0, 0, 2, 200, 100, 0, 0}, 200, nullptr},
      {"the needed one cut", {2, 0, 0, 2, 192, 8, 0, 0}, {1, 0, 0, 1, 200, 100, 0, 0}, 250,
       "entry 1 passes the end of the file"},
      {"the spared one cut, starting inside the other", {1, 0, 0, 1, 192, 16, 0, 0}, {2, 0, 0, 2, 200, 100, 0, 0}, 250,
       "entry 2 starts inside entry 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SSpec s;
    s.slots = {&c.first, &c.second, nullptr, nullptr};
    s.size = 300;
    Bytes bytes = PeerFile(s);
    bytes.resize(c.size);
    const auto over = [&] {
      auto f = std::make_unique<tqa::CMemFile>();
      tqatest::Fill(*f, bytes);
      return f;
    };
    std::string lines;
    {
      tqatest::LogCapture log;
      CQRXFile strict;
      EXPECT_FALSE(strict.Open(over(), true));
      lines = log.Take();
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    tqatest::LogCapture log;
    CQRXFile qrx;
    const bool opened = qrx.OpenCut(over(), spare);
    lines = log.Take();
    EXPECT_EQ(opened, c.logged == nullptr);
    if (!opened) {
      EXPECT_NE(lines.find(std::string("CQRXFile::ReadHeader: Error: ") + c.logged), std::string::npos) << lines;
      continue;
    }
    EXPECT_EQ(lines, "");
    EXPECT_TRUE(qrx.IsReadOnly());
    ASSERT_EQ(qrx.entries.size(), 1u);
    EXPECT_EQ(qrx.entries[0]->type, 1);
    EXPECT_EQ(qrx.cutOff, std::vector<uint16_t>{2});
    EXPECT_EQ(qrx.dataEnd, 300);
    EXPECT_EQ(qrx.CreateIndex(3, 0, 0, CQRXFile::kNone), CQRXFile::kNone);
    EXPECT_TRUE(qrx.Save());
    const auto* memory = static_cast<tqa::CMemFile*>(qrx.file.get());
    EXPECT_EQ(Bytes(memory->data(), memory->data() + memory->size()), bytes);
    // A later Open reads by the strict rule again.
    EXPECT_FALSE(qrx.Open(over(), true));
    EXPECT_TRUE(qrx.cutOff.empty());
  }
}

// Entries in front of a table that starts late (one ending where it starts), behind it and
// empty at the end: each resized to every size from nothing to 8 bytes more than it held,
// directly and after growing by a write (the table moving with the entries in front of
// it), is saved true and opens again with every entry and every byte; the resized entry,
// written to once more, still does. Also the container found so: an entry grown, then
// emptied just in front of the table, stood at the table's own offset.
TEST(QRXFile, AContainerSavedAfterAnyResizeOpensAgain) {
  const SSlot first{1, 0, 0, 1, 64, 8, 0, 0}, front{2, 0, 0, 2, 72, 8, 0, 0}, behind{3, 0, 0, 3, 208, 6, 0, 0},
      last{4, 0, 0, 4, 214, 0, 0, 0};
  SSpec s;
  s.indexOffset = 80;
  s.slots = {&first, &front, &behind, &last};
  s.blobs = {{64, tqatest::Hex(std::string_view("0123456789abcdef"))}, {208, tqatest::Hex(std::string_view("ghijkl"))}};
  s.size = 214;
  const std::pair<const char*, Bytes> files[] = {
      {"entries on both sides of the table", PeerFile(s)},
      {"found by hand: an entry in front of the table",
       tqatest::ReadFile(tqatest::DataPath("hostile/qrx-entry-before-table-208b"))},
  };
  for (const auto& [what, bytes] : files) {
    std::vector<std::string> data;
    {
      CQRXFile qrx;
      ASSERT_TRUE(qrx.Open(tqatest::OwnedFileOf(bytes), true)) << what;
      for (const auto& e : qrx.entries) data.push_back(tqatest::EntryData(*e));
    }
    for (size_t k = 0; k < data.size(); ++k) {
      for (const bool grownFirst : {false, true}) {
        for (uint32_t size = 0; size <= data[k].size() + 8; ++size) {
          SCOPED_TRACE(::testing::Message() << what << ", entry " << k << (grownFirst ? ", grown, then " : ", ")
                                            << "resized to " << size);
          std::vector<std::string> expected = data;
          tqatest::MemFileSystem fs;
          fs.Put(L"/r.qrx", bytes);
          {
            CQRXFile qrx;
            ASSERT_TRUE(qrx.Open(&fs, L"/r.qrx", false));
            tqa::IFile& f = qrx.entries[k]->dataFile;
            if (grownFirst) {
              f.Seek(0, tqa::IFile::kEnd);
              ASSERT_EQ(f.Write("XXXXXXXX", 8), 8u);
              expected[k] += "XXXXXXXX";
            }
            const auto before = static_cast<uint32_t>(expected[k].size());
            tqatest::LogCapture log;
            ASSERT_TRUE(f.SetSize(size));
            EXPECT_EQ(log.Take(), "");
            // The bytes a region grows by are left as they were: they are written.
            if (size > before) {
              const std::string fill(size - before, 'Y');
              f.Seek(before, tqa::IFile::kBegin);
              ASSERT_EQ(f.Write(fill.data(), static_cast<uint32_t>(fill.size())), fill.size());
            }
            expected[k].resize(size, 'Y');
            ASSERT_TRUE(qrx.Save());
          }
          for (const bool again : {false, true}) {
            CQRXFile qrx;
            ASSERT_TRUE(qrx.Open(&fs, L"/r.qrx", !again)) << again;
            ASSERT_EQ(qrx.entries.size(), data.size());
            for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(tqatest::EntryData(*qrx.entries[i]), expected[i]) << i;
            if (again) {
              // Its data grow where the entry now stands, and what is saved opens.
              tqa::IFile& f = qrx.entries[k]->dataFile;
              f.Seek(0, tqa::IFile::kEnd);
              ASSERT_EQ(f.Write("zz", 2), 2u);
              expected[k] += "zz";
              ASSERT_TRUE(qrx.Save());
            }
          }
          CQRXFile qrx;
          ASSERT_TRUE(qrx.Open(&fs, L"/r.qrx", true));
          ASSERT_EQ(qrx.entries.size(), data.size());
          for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(tqatest::EntryData(*qrx.entries[i]), expected[i]) << i;
        }
      }
    }
  }
}

// Should a region start inside bytes that a shrink cuts (an index that the caller edited,
// since none read from a file can), it starts where those bytes were: never in front of
// the cut, where the table may stand, and what is saved opens again.
TEST(QRXFile, ARegionInsideTheBytesAShrinkCutsStartsWhereTheyWere) {
  const SSlot outer{1, 0, 0, 1, 192, 16, 0, 0}, behind{2, 0, 0, 2, 208, 4, 0, 0};
  SSpec s;
  s.slots = {&outer, &behind, nullptr, nullptr};
  s.size = 212;
  tqatest::MemFileSystem fs;
  fs.Put(L"/s.qrx", PeerFile(s));
  {
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Open(&fs, L"/s.qrx", false));
    ASSERT_EQ(qrx.entries.size(), 2u);
    // The second region moved inside the first, as no open leaves it.
    qrx.entries[1]->dataOffset = 200;
    qrx.entries[1]->size = 0;
    ASSERT_TRUE(qrx.entries[0]->dataFile.SetSize(4));
    EXPECT_EQ(qrx.entries[0]->dataOffset, 192u);
    EXPECT_EQ(qrx.entries[1]->dataOffset, 196u);
    EXPECT_EQ(qrx.indexOffset, 64u);
    EXPECT_TRUE(qrx.Save());
  }
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Open(&fs, L"/s.qrx", true));
  ASSERT_EQ(qrx.entries.size(), 2u);
  EXPECT_EQ(qrx.entries[1]->dataOffset, 196u);
}

TEST(QRXFile, RandomRunsAgreeWithTheLayoutModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    tqatest::MemFileSystem fs;
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Create(&fs, L"/m.qrx"));
    std::ostringstream ops;
    std::vector<uint32_t> created;
    ops << "[";
    for (int step = 0; step < 160; ++step) {
      const uint32_t what = qrx.entries.empty() ? 0 : pick(10);
      ops << (step ? ", " : "");
      if (what == 0) {
        const auto type = static_cast<uint16_t>(1 + pick(5));
        const auto subtype = static_cast<uint16_t>(pick(3));
        const uint32_t id = pick(3) == 0 ? 50 + pick(20) : CQRXFile::kNone;
        created.push_back(qrx.CreateIndex(type, subtype, 100 + pick(3), id));
        ops << "[\"create\", " << type << ", " << subtype << ", " << qrx.entries.back()->version << ", " << id << "]";
      } else if (what <= 5) {
        const uint32_t entry = pick(static_cast<uint32_t>(qrx.entries.size()));
        CQRXFile::CIndex& e = *qrx.entries[entry];
        const auto position = static_cast<uint32_t>(pick(static_cast<uint32_t>(e.size) + 1));
        const Bytes data = tqatest::RandomBytes(1 + pick(40), rng());
        e.dataFile.Seek(position, tqa::IFile::kBegin);
        ASSERT_EQ(e.dataFile.Write(data.data(), static_cast<uint32_t>(data.size())), data.size());
        ops << "[\"write\", " << entry << ", " << position << ", \"" << tqatest::Hex(data.data(), data.size()) << "\"]";
      } else if (what <= 7) {
        const uint32_t entry = pick(static_cast<uint32_t>(qrx.entries.size()));
        CQRXFile::CIndex& e = *qrx.entries[entry];
        const auto size = static_cast<uint32_t>(pick(static_cast<uint32_t>(e.size) + 1));
        ASSERT_TRUE(e.dataFile.SetSize(size));
        ops << "[\"shrink\", " << entry << ", " << size << "]";
      } else if (what == 8) {
        qrx.Save();
        ops << "[\"save\"]";
      } else {
        qrx.Close();
        ASSERT_TRUE(qrx.Open(&fs, L"/m.qrx", false));
        ops << "[\"reopen\"]";
      }
    }
    ops << ", [\"save\"]]";
    qrx.Save();
    std::ostringstream ours;
    // The file as it stands in the open stream.
    const int64_t size = qrx.file->GetSize();
    Bytes now(static_cast<size_t>(size));
    qrx.file->SeekToBegin();
    ASSERT_EQ(qrx.file->Read(now.data(), static_cast<uint32_t>(size)), size);
    ours << tqatest::Hex(now.data(), now.size()) << "\n";
    for (const auto& e : qrx.entries) {
      ours << e->type << " " << e->subtype << " " << e->version << " " << e->id << " " << e->dataOffset << " "
           << e->size << "\n";
    }
    ours << "dataEnd " << qrx.dataEnd << "\ncreated";
    for (uint32_t c : created) ours << " " << c;
    ours << "\n";
    EXPECT_EQ(ours.str(), RunPeer("model", ops.str()));
  }
}

TEST(QRXFile, ReOpenSwitchesBetweenReadingAndWriting) {
  tqatest::MemFileSystem fs;
  {
    CQRXFile qrx;
    ASSERT_TRUE(qrx.Create(&fs, L"/w.qrx"));
    ASSERT_EQ(qrx.CreateIndex(1, 0, 0, CQRXFile::kNone), 0u);
    ASSERT_EQ(qrx.entries[0]->dataFile.Write("abc", 3), 3u);
  }
  CQRXFile qrx;
  ASSERT_TRUE(qrx.Open(&fs, L"/w.qrx", true));
  EXPECT_TRUE(qrx.IsReadOnly());
  EXPECT_FALSE(qrx.file->canWrite());
  EXPECT_EQ(qrx.CreateIndex(2, 0, 0, CQRXFile::kNone), CQRXFile::kNone);
  EXPECT_TRUE(qrx.ReOpenForRead());  // already
  ASSERT_TRUE(qrx.ReOpenForWrite());
  EXPECT_FALSE(qrx.IsReadOnly());
  EXPECT_TRUE(qrx.file->canWrite());
  ASSERT_EQ(qrx.CreateIndex(2, 0, 0, CQRXFile::kNone), 1u);
  ASSERT_EQ(qrx.entries[1]->dataFile.Write("de", 2), 2u);
  qrx.Save();  // the caller saves before switching back
  ASSERT_TRUE(qrx.ReOpenForRead());
  EXPECT_TRUE(qrx.IsReadOnly());
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[1]), "de");
  qrx.Close();
  EXPECT_EQ(fs.opened, (std::vector<std::wstring>{L"/w.qrx", L"/w.qrx", L"/w.qrx", L"/w.qrx"}));

  ASSERT_TRUE(qrx.Open(&fs, L"/w.qrx", true));
  ASSERT_EQ(qrx.entries.size(), 2u);
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[0]), "abc");
  EXPECT_EQ(tqatest::EntryData(*qrx.entries[1]), "de");
  // A path that cannot be opened leaves the container as it was.
  EXPECT_FALSE(qrx.Open(&fs, L"/missing.qrx", true));
  EXPECT_TRUE(qrx.isOpen);
  EXPECT_FALSE(qrx.Create(std::unique_ptr<tqa::IFile>()));
  EXPECT_FALSE(qrx.isOpen);
}
