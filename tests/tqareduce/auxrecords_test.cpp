// The abatement configuration (golden bytes, older forms checked by Python's struct, the
// preset sort with NaN keys), the colour palette record's YCbCr table, the visual pixel
// data record's copies and the workspace record's bounded payload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bytes.h"
#include "record_checks.h"
#include "support.h"
#include "tqa/memfile.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/colorpal.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/visualpixeldata.h"
#include "tqareduce/workspace.h"

namespace {

using namespace tqa::reduce;
using tqatest::Bytes;

// Python's struct reading a saved abatement record: header fields, then per element size,
// preset, lower and upper limit.
std::string PeerAbate(const Bytes& payload) {
  // The "<" format reads little-endian without padding, so the header fields take 11 bytes and
  // each element's fields take 9. The asserts require the rest of each 32-byte slot to be zero: 21
  // bytes after the header fields, 23 after each element's. The text is printed last, so a failed
  // assert leaves no summary to compare.
  return tqatest::Python(R"(
import struct, sys
d = bytes.fromhex(sys.argv[1])
size, version, source, mode, count = struct.unpack_from("<IIBBB", d, 0)
assert d[11:32] == bytes(21)
out = ["%d %x %d %d %d" % (size, version, source, mode, count)]
for i in range(count):
    es, p, lo, up = struct.unpack_from("<IBHH", d, 32 + 32 * i)
    assert d[32 + 32 * i + 9:64 + 32 * i] == bytes(23)
    out.append("%d %d %d %d" % (es, p, lo, up))
print(";".join(out))
)",
                         {tqatest::Hex(payload.data(), payload.size())});
}

TEST(AbateCfg, SavedBytesAndTheirReading) {
  CAbateCfgReduceObject record;
  const Bytes saved = tqatest::Saved(record);
  // A 32-byte header and eight 32-byte elements: 32 + 8 * 32 = 288.
  ASSERT_EQ(saved.size(), 288u);
  // Little-endian fields: 20010000 is 0x120 = 288, the size; 00000200 is version 0x20000; then
  // source 0, mode 0 and count 8.
  EXPECT_EQ(tqatest::Hex(saved.data(), 11), "2001000000000200000008");
  // The first element: 20000000 is its size, 32; 00 is preset 0; e803 is 0x03E8 = 1000, the lower
  // limit; 983a is 0x3A98 = 15000, the upper one.
  EXPECT_EQ(tqatest::Hex(saved.data() + 32, 9), "2000000000e803983a");
  // Offset 8 is the source byte. The flag changes only what this save writes: the record keeps
  // source 0, as the next save of the same record shows.
  EXPECT_EQ(tqatest::Saved(record, ForceSourceFlag)[8], 1);

  record.mode = AbateLastAboveLower;
  // The limit arrays are indexed by preset number, not by position in this order. Preset 2
  // therefore comes first in the file and brings lowerLimits[2] = 500 with it, and the 9 in the
  // last place is written as 7 together with upperLimits[7] = 7777.
  const uint8_t order[] = {2, 0, 1, 3, 4, 5, 6, 9};
  std::memcpy(record.presetOrder, order, 8);
  record.lowerLimits[2] = 500;
  record.upperLimits[7] = 7777;
  const Bytes changed = tqatest::Saved(record);
  EXPECT_EQ(PeerAbate(changed),
            "288 20000 0 1 8;32 2 500 15000;32 0 1000 15000;32 1 1000 15000;32 3 1000 15000;32 4 1000 15000;"
            "32 5 1000 15000;32 6 1000 15000;32 7 1000 7777\n")
      << "a preset number above 7 is saved as 7 with preset 7's limits";
  CAbateCfgReduceObject back;
  // Loading does the reverse: each element's limits go back to the index its preset number names,
  // so 500 returns to lowerLimits[2] although it was stored in element 0.
  ASSERT_TRUE(tqatest::LoadFrom(back, changed, back.version, true));
  EXPECT_EQ(back.mode, AbateLastAboveLower);
  EXPECT_EQ(back.presetOrder[0], 2);
  EXPECT_EQ(back.presetOrder[7], 7);
  EXPECT_EQ(back.lowerLimits[2], 500);
  EXPECT_EQ(back.upperLimits[7], 7777);
}

// Older forms built by Python's struct; refusals change nothing.
TEST(AbateCfg, OlderFormsAndRefusals) {
  // Four elements after the header, 32 + 4 * 32 = 160 bytes, under version 0x10001. The presets
  // are deliberately out of order, so that limits stored by position would land in the wrong
  // places.
  const std::string packed160 = tqatest::Python(R"(
import struct
d = bytearray(160)
struct.pack_into("<IIBBB", d, 0, 160, 0x10001, 5, 1, 4)
for i, (p, lo, up) in enumerate([(3, 10, 20), (1, 30, 40), (0, 50, 60), (2, 70, 80)]):
    struct.pack_into("<IBHH", d, 32 + 32 * i, 32, p, lo, up)
print(d.hex())
)");
  CAbateCfgReduceObject record;
  // Set to a value other than the default, so the comparison below proves that a load of four
  // elements puts entries 4 to 7 back to 4, 5, 6, 7 instead of leaving what the record held.
  record.presetOrder[5] = 0;
  ASSERT_TRUE(tqatest::LoadFrom(record, tqatest::FromHex(packed160), 0x10001));
  EXPECT_EQ(record.source, 1) << "a flag byte of 5 is set";
  EXPECT_EQ(record.mode, AbateLastAboveLower);
  const uint8_t order[] = {3, 1, 0, 2, 4, 5, 6, 7};
  EXPECT_EQ(0, std::memcmp(record.presetOrder, order, 8));
  // Element 0 names preset 3, so its lower limit 10 belongs at index 3; the last element names
  // preset 2 and puts its 80 at upperLimits[2].
  EXPECT_EQ(record.lowerLimits[3], 10);
  EXPECT_EQ(record.upperLimits[2], 80);
  EXPECT_EQ(record.lowerLimits[6], 1000);

  for (bool swap : {false, true}) {
    // The 0x10000 form is 22 bytes with no size or version of its own: source, mode, four pairs of
    // lower and upper limit, four preset numbers. Here the pairs are in preset order, so
    // lowerLimits[1] is the third number, 3, and upperLimits[3] the eighth, 8. Byte order matters
    // only for the eight 16-bit limits, which is why both orders are tried.
    const std::string typed = tqatest::Python(
        "import struct, sys\n"
        "e = '>' if sys.argv[1] == '1' else '<'\n"
        "print(struct.pack(e + 'BB' + 'HH' * 4 + 'BBBB', 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 3, 2, 1, 0).hex())\n",
        {swap ? "1" : "0"});
    CAbateCfgReduceObject old;
    ASSERT_TRUE(tqatest::LoadFrom(old, tqatest::FromHex(typed), 0x10000, swap));
    EXPECT_EQ(old.source, 1);
    EXPECT_EQ(old.lowerLimits[1], 3);
    EXPECT_EQ(old.upperLimits[3], 8);
    EXPECT_EQ(old.presetOrder[0], 3);
    EXPECT_EQ(old.presetOrder[4], 4) << "entries 4 to 7 keep their values";
  }

  const Bytes good = tqatest::Saved(CAbateCfgReduceObject{});
  // Each case overwrites four bytes of a valid record, so one field alone causes the refusal.
  // Offset 32 + 32 * 5 = 192 is the size field of element 5; 289 is one more than the record's
  // real size.
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } refusals[] = {{"element size 0", 32 + 32 * 5, 0}, {"stored version 0x30000", 4, 0x30000}, {"size", 0, 289}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    std::memcpy(bad.data() + c.offset, &c.value, 4);
    CAbateCfgReduceObject target;
    // A value other than the default 1000, so that both a partial load and a reset to defaults
    // would show after the refusal.
    target.lowerLimits[0] = 1;
    EXPECT_FALSE(tqatest::LoadFrom(target, bad, 0x20000));
    EXPECT_EQ(target.lowerLimits[0], 1);
  }
  Bytes badCount = good;
  // The count byte now disagrees with the size field: seven elements would take 32 + 7 * 32 = 256
  // bytes, while the header still says 288.
  badCount[10] = 7;
  CAbateCfgReduceObject target;
  EXPECT_FALSE(tqatest::LoadFrom(target, badCount, 0x20000));
  // The header is whole and still announces 288 bytes, but the data end 4 bytes into the third
  // element, which starts at offset 96.
  Bytes cut(good.begin(), good.begin() + 100);
  EXPECT_FALSE(tqatest::LoadFrom(target, cut, 0x20000));
}

TEST(AbateCfg, DuplicateDefaultAndArray) {
  CReduceObjectArray array;
  auto created = array.GetAbateCfgForStream(2, true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->stream, 2);
  created->version = 0x20001;
  // Duplicate has to carry the fields over as they are, without checking or normalising them; the
  // number 9 makes a silent correction visible.
  created->mode = static_cast<EAbateMode>(9);
  created->lowerLimits[4] = 3;
  auto copy = std::dynamic_pointer_cast<CAbateCfgReduceObject>(created->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->version, 0x20001u);
  EXPECT_EQ(copy->mode, 9u);
  EXPECT_EQ(copy->lowerLimits[4], 3);
  copy->Default();
  EXPECT_EQ(copy->lowerLimits[4], 1000);
  EXPECT_EQ(copy->mode, AbateFirstBelowUpper);
  EXPECT_EQ(copy->stream, 2) << "Default keeps the base fields but valid";
  // The record made above belongs to stream 2, and the lookup without a stream does not return it.
  // With false the call must not create one either.
  EXPECT_EQ(array.GetAbateCfg(false), nullptr);
}

TEST(AbateSort, OrdersByKeyThenTieDescendingAndToleratesNaN) {
  using V = std::vector<SAbateSortHelper>;
  // Joins the preset numbers into one string; each is a single digit, so a character stands for
  // one element.
  const auto presets = [](const V& v) {
    std::string s;
    for (const auto& e : v) s += std::to_string(e.preset);
    return s;
  };
  // Fields are preset, key and tie value. Key 1.0 puts preset 1 first; presets 2 and 0 share key
  // 2.0, and the larger tie value, 5.0 against 1.0, puts 2 before 0.
  V items{{0, 2.0f, 1.0}, {1, 1.0f, 1.0}, {2, 2.0f, 5.0}};
  SAbateSortHelper::Sort(items);
  EXPECT_EQ(presets(items), "120");

  // A NaN key is "equal" to every key, so the relation is no order at all; the sort still
  // ends, keeps every element once, and where keys compare it holds their order.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Presets 0 to 3 stay in place, since each meets an equal or smaller left neighbour. Preset 4
  // equals every key and wins each tie with 9.0, so it moves to the front: 40123. Preset 5 passes
  // 3 and 2 by key, then stops at the NaN of preset 1 with equal ties, giving 401523. It never
  // meets preset 0, whose key 3.0 is larger than its 0.5.
  V withNaN{{0, 3.0f, 0.0}, {1, nan, 0.0}, {2, 1.0f, 0.0}, {3, 2.0f, 0.0}, {4, nan, 9.0}, {5, 0.5f, 0.0}};
  SAbateSortHelper::Sort(withNaN);
  std::string seen = presets(withNaN);
  std::string sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "012345");
  EXPECT_EQ(seen, "401523") << "insertion against the neighbours it meets, stable";

  V equal{{7, 1.0f, 2.0}, {3, 1.0f, 2.0}, {5, 1.0f, 2.0}};
  SAbateSortHelper::Sort(equal);
  EXPECT_EQ(presets(equal), "735") << "elements equal in both keys keep their order";
}

// A palette block: entry count, span colours (Y, Cr, Cb), entries (Y, Cb, Cr) from 112.
Bytes PaletteBlock(uint16_t count, size_t entries, uint8_t y = 128, uint8_t cb = 128, uint8_t cr = 128) {
  // The length follows entries while the header states count, so a caller can build a block whose
  // count promises more than it holds.
  Bytes b(112 + 3 * entries, 0);
  std::memcpy(b.data(), &count, 2);
  const uint8_t above[] = {255, 255, 128}, below[] = {0, 128, 128};
  std::memcpy(b.data() + 6, above, 3);
  std::memcpy(b.data() + 9, below, 3);
  for (size_t i = 0; i < entries; ++i) {
    b[112 + 3 * i] = y;
    b[113 + 3 * i] = cb;
    b[114 + 3 * i] = cr;
  }
  return b;
}

std::vector<tqa::SRGB> Table(CColorPalReduceObject& record) {
  std::vector<tqa::SRGB> out(256);
  // Filled with a colour that is not black, so an entry GetRGBPalette fails to write is not
  // mistaken for one it set to black.
  for (auto& c : out) c = 0x010203u;
  EXPECT_TRUE(record.GetRGBPalette(out.data()));
  return out;
}

// The result points into the vector, which must outlive every use of the pointer.
const tqa::SColorPal* AsBlock(const Bytes& b) { return reinterpret_cast<const tqa::SColorPal*>(b.data()); }

TEST(ColorPal, YCbCrTable) {
  CColorPalReduceObject record;
  EXPECT_FALSE(record.persist) << "no stored form: not persisted";
  tqa::SRGB untouched[256];
  untouched[0] = 0xABCDEFu;
  EXPECT_FALSE(record.GetRGBPalette(untouched));
  EXPECT_EQ(uint32_t(untouched[0]), 0xABCDEFu);

  // Worked for {200, 100, 200}: Cb is -28 and Cr is 72, so red is 200 + 100.96, clamped to 255;
  // green is 200 + 9.64 - 51.42 = 158.2, cut to 158; blue is 200 - 49.62 = 150.4, cut to 150. The
  // literal results also hold the reference formula below to account.
  struct Case {
    uint8_t y, cb, cr, r, g, b;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {255, 128, 255, 255, 164, 255}, {0, 0, 0, 0, 135, 0},
               {16, 240, 16, 0, 57, 214},      {200, 100, 200, 255, 158, 150}};
  for (const auto& c : cases) {
    const Bytes block = PaletteBlock(3, 3, c.y, c.cb, c.cr);
    // The same record takes every block in turn, so each pass also requires the table of the
    // previous one to be replaced.
    record.Init(AsBlock(block), static_cast<uint32_t>(block.size()), 0);
    const auto table = Table(record);
    // The reference in double precision, rounded to float, clamped, truncated.
    const auto ref = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<float>(v), 0.0f, 255.0f)); };
    const double Y = c.y, Cb = c.cb - 128.0, Cr = c.cr - 128.0;
    EXPECT_EQ(table[2].red, ref(Y + 1.4022 * Cr));
    EXPECT_EQ(table[2].green, ref(Y - 0.344136 * Cb - 0.714136 * Cr));
    EXPECT_EQ(table[2].blue, ref(Y + 1.772 * Cb));
    EXPECT_EQ(table[2].red, c.r);
    EXPECT_EQ(table[2].green, c.g);
    EXPECT_EQ(table[2].blue, c.b);
    EXPECT_EQ(uint32_t(table[3]), 0u) << "colours past the entry count are black";
    EXPECT_EQ(uint32_t(table[255]), 0u);
  }
  EXPECT_EQ(record.AboveSpanColor.red, 255);
  // This 164 depends on the byte order. The bytes 255, 255, 128 are Y, Cr, Cb, which gives green
  // 255 - 0.714136 * 127 = 164.3; read in the entries' order Y, Cb, Cr they would give 211.
  EXPECT_EQ(record.AboveSpanColor.green, 164);
  EXPECT_EQ(uint32_t(record.BelowSpanColor), 0u);
}

TEST(ColorPal, CountsAndShortBlocks) {
  CColorPalReduceObject record;
  const Bytes many = PaletteBlock(300, 300, 255);
  record.Init(AsBlock(many), static_cast<uint32_t>(many.size()), 5);
  auto table = Table(record);
  EXPECT_EQ(table[255].red, 255) << "256 entries of 300";
  // A second block after a table was built: the next request builds it anew.
  const Bytes second = PaletteBlock(1, 1, 16);
  record.Init(AsBlock(second), static_cast<uint32_t>(second.size()), 6);
  table = Table(record);
  EXPECT_EQ(table[0].red, 16);
  // Entry 1 was bright in the first table, so black here shows that the new table does not keep
  // colours of the old one.
  EXPECT_EQ(table[1].red, 0);
  // A count naming entries beyond the block's end, and blocks shorter than the header.
  const Bytes cut = PaletteBlock(10, 2, 99);
  record.Init(AsBlock(cut), static_cast<uint32_t>(cut.size()), 0);
  table = Table(record);
  EXPECT_EQ(table[1].red, 99);
  EXPECT_EQ(table[2].red, 0);
  // The sizes cut the block at different fields: 1 splits the two-byte count, 7 the first span
  // colour at bytes 6 to 8, 11 the second at bytes 9 to 11. Each still yields a table; only size
  // 0, passed with a null pointer, does not.
  for (size_t size : {0u, 1u, 7u, 11u}) {
    CColorPalReduceObject shortRecord;
    const Bytes tiny(many.begin(), many.begin() + static_cast<long>(size));
    shortRecord.Init(size ? AsBlock(tiny) : nullptr, static_cast<uint32_t>(size), 0);
    tqa::SRGB out[256];
    EXPECT_EQ(shortRecord.GetRGBPalette(out), size > 0) << size;
  }
  CColorPalReduceObject fromNull;
  fromNull.Init(nullptr, 5000, 1);
  tqa::SRGB out[256];
  EXPECT_FALSE(fromNull.GetRGBPalette(out)) << "a null block is no block";
  EXPECT_EQ(fromNull.colorPalSize, 0u);
}

TEST(ColorPal, CopiesAndDuplicate) {
  CColorPalReduceObject record;
  const Bytes block = PaletteBlock(2, 2, 77);
  record.Init(AsBlock(block), static_cast<uint32_t>(block.size()), 42);
  // Builds the table before the copy is made, so that there is an mPalette to compare below.
  Table(record);
  record.frame = 9;
  record.preset = 1;
  record.stream = 4;
  record.spareColors[2] = 0x112233u;
  auto dup = std::dynamic_pointer_cast<CColorPalReduceObject>(record.Duplicate());
  ASSERT_NE(dup, nullptr);
  // The copy loses its frame and preset assignment but keeps stream, parameter and spare colours.
  EXPECT_EQ(dup->frame, IReduceObject::kNoFrame);
  EXPECT_EQ(dup->preset, 0xFF);
  EXPECT_EQ(dup->stream, 4);
  EXPECT_EQ(dup->palParam, 42u);
  EXPECT_EQ(uint32_t(dup->spareColors[2]), 0x112233u);
  // Different addresses with equal contents: the copy holds its own block and its own table of 256
  // * 3 = 768 bytes.
  ASSERT_NE(dup->colorPal, record.colorPal);
  ASSERT_NE(dup->mPalette, record.mPalette);
  EXPECT_EQ(0, std::memcmp(dup->mPalette, record.mPalette, 768));
  CColorPalReduceObject assigned;
  assigned = record;
  EXPECT_EQ(Table(assigned)[1].red, 77);
  // Not persisted, so an array holding one saves whole.
  CReduceObjectArray array;
  array.push_back(dup);
  tqa::CMemFile file;
  EXPECT_TRUE(SaveInfoFile(&file, array, 0));
  // The file's total size; that it equals the luma value used above is chance.
  EXPECT_EQ(file.GetSize(), 77);
}

TEST(VisualPixelData, CopiesOwnTheirPixels) {
  CVisualPixelDataReduceObject record;
  EXPECT_EQ(tqatest::BaseFields::Of(record), (tqatest::BaseFields{true, IReduceObject::kNoFrame, 0, 0, 0x10000, false}));
  record.visualImage = tqa::TypedImage(tqa::EDataType::UInt8, 4, 3);
  ASSERT_NE(record.visualImage.data, nullptr);
  std::memset(record.visualImage.data, 9, record.visualImage.blockSize());
  record.visualHeader[5] = 1;
  record.preset = 3;
  auto dup = std::dynamic_pointer_cast<CVisualPixelDataReduceObject>(record.Duplicate());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->preset, 3);
  EXPECT_EQ(dup->visualHeader[5], 1);
  ASSERT_NE(dup->visualImage.data, record.visualImage.data);
  // Writing through the copy must leave the source's 9 alone, which a shared pixel buffer would
  // not.
  static_cast<uint8_t*>(dup->visualImage.data)[0] = 1;
  EXPECT_EQ(static_cast<uint8_t*>(record.visualImage.data)[0], 9);
  CVisualPixelDataReduceObject moved(std::move(*dup));
  // The move takes the buffer away from dup and resets its type to None, whereas Default below
  // frees the record of its image but leaves the type.
  EXPECT_EQ(dup->visualImage.data, nullptr);
  EXPECT_EQ(dup->visualImage.type, tqa::EDataType::None);
  record.Default();
  EXPECT_EQ(record.visualImage.data, nullptr);
  EXPECT_EQ(record.visualImage.width, 0u);
  EXPECT_EQ(record.visualImage.type, tqa::EDataType::UInt8) << "the element type is kept";
  EXPECT_EQ(record.visualHeader[5], 0);
}

TEST(Workspace, PayloadLengthIsBoundedByTheStream) {
  // The first four bytes are a little-endian length, the text follows. 0a announces 10 of the 11
  // bytes present, and the last one is not taken; 64 announces 100 where 20 follow; ffffffff is
  // the largest length, with one byte behind it.
  struct Case {
    const char* hex;
    bool ok;
    const char* text;
  } cases[] = {{"00000000", true, ""},
               {"0a0000003031323334353637383961", true, "0123456789"},
               {"64000000" "3031323334353637383930313233343536373839", false, ""},
               {"ffffffff61", false, ""}};
  for (const auto& c : cases) {
    CWorkspaceReduceObject record;
    // A refused load leaves an empty text, not this old one, unlike the abatement record, which a
    // refusal leaves unchanged.
    record.workspaceText = "old";
    int64_t rest = 0;
    EXPECT_EQ(tqatest::LoadFrom(record, tqatest::FromHex(c.hex), 0x10000, false, &rest), c.ok) << c.hex;
    EXPECT_EQ(record.workspaceText, c.text);
  }
  CWorkspaceReduceObject record;
  record.workspaceText = "0123456789";
  tqa::CMemFile file;
  // The swap affects the length only: 10 is written high byte first, and the text bytes follow in
  // order, 4 + 10 = 14 in all.
  file.swapBytes = true;
  ASSERT_TRUE(record.Save(&file, 0));
  EXPECT_EQ(tqatest::Hex(file.data(), 4), "0000000a");
  EXPECT_EQ(file.GetSize(), 14);
}

}  // namespace
