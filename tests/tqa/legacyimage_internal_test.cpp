// Legacy image files: every element type round-trips through the file system with the
// header the writer promises; "DaType" texts in any letter case; the correction tables
// and which header's names win ("Include" precedence), names that would leave the
// image's folder, tables that do not fit; refusals of bad headers and short data; and the
// writer's refusals and failed writes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "calibration/legacyimage.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"

#include <fmt/format.h>

namespace {

using tqa::EDataType;
using tqatest::Bytes;
using tqatest::MemFileSystem;

// Turns raw bytes into a typed buffer, so one random byte string can stand for elements of
// whichever type is under test. The bytes must make up whole elements: the element count is a
// truncating division, while the copy below takes the full byte length.
std::shared_ptr<tqa::ITypedBuffer> Buffer(EDataType type, const Bytes& bytes) {
  const uint32_t width = static_cast<uint32_t>(tqa::DataTypeWidth(type));
  auto b = tqa::AllocTypedBuffer(type, static_cast<uint32_t>(bytes.size() / width));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for a length
  // of zero; the 0 x 7 image and the like depend on this.
  if (!bytes.empty()) std::memcpy(b->data(), bytes.data(), bytes.size());
  return b;
}

// Reads the elements back as raw bytes, so comparisons are exact to the bit and also hold for
// floats that happen to be NaN. The count is widened to 64 bits before the multiplication, so the
// byte length cannot wrap.
Bytes BytesOf(const tqa::ITypedBuffer& b) {
  const auto* p = static_cast<const uint8_t*>(b.data());
  return Bytes(p, p + uint64_t{b.size()} * tqa::DataTypeWidth(b.type()));
}

// The same view for expected values written as numbers. Float results compared through it must
// match to the last bit, with no tolerance.
template <class T>
Bytes BytesOf(const std::vector<T>& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  return Bytes(p, p + v.size() * sizeof(T));
}

// A legacy image written by hand: the given header lines, then the element bytes.
std::string ImageFile(const std::vector<std::string>& lines, const Bytes& data) {
  // The loader finds the elements through the DATA line, so the lines passed in must not contain
  // that text themselves.
  std::string text = "HdSize auto\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  text += "DATA\r\n";
  // Built from an iterator range and not from a C string, so zero bytes among the elements
  // survive.
  return text + std::string(data.begin(), data.end());
}

// Runs a table writer against a file in memory and returns what it wrote. EXPECT is used because
// gtest's ASSERT macros need a function returning void; a failed save is reported, and the caller
// still gets a string.
std::string Saved(const std::function<bool(tqa::IFile*)>& save) {
  tqa::CMemFile f;
  EXPECT_TRUE(save(&f));
  return std::string(f.data(), f.data() + f.size());
}

// One gain for the whole table, so the expected pixels can be worked out by hand: a gain of 2
// turns 100 into 200.
std::string GainTable(uint16_t w, uint16_t h, float gain) {
  const std::vector<float> gains(uint64_t{w} * h, gain);
  return Saved([&](tqa::IFile* f) { return tqa::CNormFile::SaveGainTable(f, w, h, 0, gains.data()); });
}
// The offset is added to the pixel: -5 turns 10 into 5.
std::string OffsetTable(uint16_t w, uint16_t h, short offset) {
  const std::vector<short> offsets(uint64_t{w} * h, offset);
  return Saved([&](tqa::IFile* f) { return tqa::CNormFile::SaveOffsetTable(f, w, h, 0, offsets.data()); });
}
// Pixel `bad` takes the value of pixel `from`.
std::string BadPixelTable(uint16_t w, uint16_t h, uint32_t bad, uint32_t from) {
  std::vector<uint8_t> flags(uint64_t{w} * h, 0);
  std::vector<uint32_t> subs(flags.size());
  // Each pixel starts as its own substitute, so the flagged one alone has a different source. With
  // bad = 3 and from = 0 in a 2 x 2 image, the last pixel takes the value of the first.
  for (uint32_t i = 0; i < subs.size(); ++i) subs[i] = i;
  flags[bad] = 1;
  subs[bad] = from;
  return Saved([&](tqa::IFile* f) { return tqa::CNormFile::SaveBadPixelTable(f, w, h, 0, flags.data(), subs.data()); });
}

// Saves a 5 x 3 image of each type to disk, checks the file's text and element bytes directly,
// then loads it again. Looking at the file itself matters because a writer and a loader sharing
// one mistake would still round-trip.
TEST(LegacyImage, EveryElementTypeRoundTripsWithTheHeaderItPromises) {
  tqatest::TempDir dir;
  const std::wstring path = tqa::towide(dir.file("image.img"));
  // Indexed by the numeric value of EDataType, so the order must follow the enum. Note that "Int8"
  // is the unsigned byte and "SInt8" the signed one.
  const char* texts[] = {"SInt8",  "Int8",  "Int16", "UInt16", "Int32", "UInt32", "Int64",
                         "UInt64", "Flt32", "Flt64", "RGB24",  "RGB48", "RGBA32", "RGBA64"};
  for (int code = 0; code < 14; ++code) {
    const auto type = static_cast<EDataType>(code);
    SCOPED_TRACE(texts[code]);
    const Bytes bytes = tqatest::RandomBytes(5 * 3 * tqa::DataTypeWidth(type), 40 + code);
    // The same path is written in each round, so a leftover tail of a longer earlier file would
    // show: UInt64 needs 15 x 8 = 120 bytes and the Flt32 image after it only 60.
    ASSERT_TRUE(tqa::SaveLegacyImage(tqa::fileSystem(), path, 5, 3, Buffer(type, bytes)));

    const Bytes file = tqatest::ReadFile(dir.file("image.img"));
    const std::string text(file.begin(), file.end());
    const std::string head =
        fmt::format("HdSize auto\r\nKeyWrd IMG\r\nxPixls 5\r\nyPixls 3\r\nNumDPs 1\r\nDaType {}\r\n", texts[code]);
    // Only the start of the header is pinned down; whatever the writer puts between these lines
    // and DATA is left open.
    EXPECT_EQ(text.substr(0, head.size()), head);
    const size_t data = text.find("DATA\r\n");
    // Fatal on purpose: the position is used for iterator arithmetic below, which would run out of
    // range with npos.
    ASSERT_NE(data, std::string::npos);
    EXPECT_GE(data, head.size() + 2000) << "spare room before the data";
    // The 6 skips the length of "DATA\r\n". Comparing up to the end of the file catches both
    // missing and surplus bytes.
    EXPECT_EQ(Bytes(file.begin() + data + 6, file.end()), bytes) << "the elements, and nothing after them";

    uint16_t w = 0, h = 0;
    std::shared_ptr<tqa::ITypedBuffer> back;
    ASSERT_TRUE(tqa::LoadLegacyImage(tqa::fileSystem(), path, w, h, back));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), type);
    EXPECT_EQ(BytesOf(*back), bytes);
  }
}

// Loads hand-written headers one after the other. Accepted ones must deliver type, size and bytes
// without logging; refused ones must log exactly one line and leave the caller's buffer alone.
TEST(LegacyImage, DataTypeTextsAnyCaseAndHeaderRefusals) {
  MemFileSystem fs;
  const Bytes two = {1, 2};
  struct Case {
    std::vector<std::string> lines;
    Bytes data;
    bool ok;
    EDataType type;
    std::string line;  // logged on refusal
  };
  // A single message covers the four required keys, so the cases that drop one of them share this
  // text.
  const std::string missing = "LoadLegacyImage(i.img): KeyWrd, xPixls, yPixls or DaType is missing";
  // Keys, the IMG value and the type texts are matched without regard to case. A 0 x 7 image is
  // valid and needs no data. In the last case 65535 x 65535 x 8 = 34358689800 bytes, which does
  // not fit in 32 bits, so the size has to be computed in 64 bits to be compared with the 2 bytes
  // present.
  const Case cases[] = {
      {{"KeyWrd img", "xPixls 2", "yPixls 1", "DaType int8"}, two, true, EDataType::UInt8, ""},
      {{"KeyWrd IMG", "xPixls 2", "yPixls 1", "DaType sINT8"}, two, true, EDataType::Int8, ""},
      {{"keywrd IMG", "XPIXLS 1", "yPixls 1", "daType uint16"}, two, true, EDataType::UInt16, ""},
      {{"KeyWrd IMG", "xPixls 0", "yPixls 7", "DaType Flt64"}, {}, true, EDataType::Flt64, ""},
      {{"KeyWrd IMG", "xPixls 2", "yPixls 1", "DaType Float"},
       two,
       false,
       EDataType::None,
       "LoadLegacyImage(i.img): unknown DaType \"Float\""},
      {{"KeyWrd IMAGE", "xPixls 2", "yPixls 1", "DaType Int8"},
       two,
       false,
       EDataType::None,
       "LoadLegacyImage(i.img): KeyWrd is \"IMAGE\""},
      {{"xPixls 2", "yPixls 1", "DaType Int8"}, two, false, EDataType::None, missing},
      {{"KeyWrd IMG", "yPixls 1", "DaType Int8"}, two, false, EDataType::None, missing},
      {{"KeyWrd IMG", "xPixls 2", "DaType Int8"}, two, false, EDataType::None, missing},
      {{"KeyWrd IMG", "xPixls 2", "yPixls 1"}, two, false, EDataType::None, missing},
      // Data shorter than the image, or far shorter than a crafted size: no buffer is
      // allocated and nothing uninitialised is handed over.
      {{"KeyWrd IMG", "xPixls 2", "yPixls 1", "DaType Int16"},
       Bytes{1, 2, 3},
       false,
       EDataType::None,
       "LoadLegacyImage(i.img): the image needs 4 bytes, the file holds 3"},
      {{"KeyWrd IMG", "xPixls 65535", "yPixls 65535", "DaType UInt64"},
       two,
       false,
       EDataType::None,
       "LoadLegacyImage(i.img): the image needs 34358689800 bytes, the file holds 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    fs.Put(L"i.img", ImageFile(c.lines, c.data));
    // 9 x 9 matches none of the images, so the element count check below fails if the loader
    // forgets to set the size.
    uint16_t w = 9, h = 9;
    // A marker buffer: success has to replace the pointer and refusal has to keep it, which a null
    // start value could not tell apart from a reset.
    auto before = tqa::AllocTypedBuffer(EDataType::UInt8, 1);
    std::shared_ptr<tqa::ITypedBuffer> data = before;
    tqatest::LogCapture log;
    EXPECT_EQ(tqa::LoadLegacyImage(&fs, L"i.img", w, h, data), c.ok);
    const std::string logged = log.Take();
    if (c.ok) {
      ASSERT_NE(data, before);
      EXPECT_EQ(data->type(), c.type);
      EXPECT_EQ(uint64_t{data->size()}, uint64_t{w} * h);
      EXPECT_EQ(BytesOf(*data), Bytes(c.data.begin(), c.data.begin() + BytesOf(*data).size()));
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(data, before) << "the caller's data stays as it was";
      EXPECT_EQ(refusalcheck::LoggedLines(logged), refusalcheck::Lines{c.line});
    }
  }
  // No header at all.
  uint16_t w = 0, h = 0;
  std::shared_ptr<tqa::ITypedBuffer> data;
  EXPECT_FALSE(tqa::LoadLegacyImage(&fs, L"none.img", w, h, data));
  // A null file system is answered with false and not dereferenced.
  EXPECT_FALSE(tqa::LoadLegacyImage(nullptr, L"i.img", w, h, data));
}

// With no size to consult, the loader cannot compare the needed bytes with the file's in advance,
// so the shortfall shows while reading and has its own message. A whole image must still load and
// be corrected.
TEST(LegacyImage, StreamsThatHideTheirSizeStillReadWholeImagesOnly) {
  MemFileSystem fs;
  const std::vector<uint16_t> pixels = {10, 20, 30, 40, 50, 60};
  const std::vector<std::string> lines = {"KeyWrd IMG", "xPixls 3", "yPixls 2", "DaType UInt16", "COFile o.kqo"};
  fs.Put(L"o.kqo", OffsetTable(3, 2, -5));
  fs.hideSizes = true;
  fs.Put(L"i.img", ImageFile(lines, BytesOf(pixels)));
  uint16_t w = 0, h = 0;
  std::shared_ptr<tqa::ITypedBuffer> data;
  ASSERT_TRUE(tqa::LoadLegacyImage(&fs, L"i.img", w, h, data));
  // The table adds -5 to each pixel, so 10 becomes 5 and 60 becomes 55; this shows the table was
  // read as well.
  EXPECT_EQ(BytesOf(*data), BytesOf(std::vector<uint16_t>{5, 15, 25, 35, 45, 55}));
  Bytes cut = BytesOf(pixels);
  // The image needs 3 x 2 x 2 = 12 bytes and now has 11: a single missing byte is enough to refuse
  // it.
  cut.pop_back();
  fs.Put(L"i.img", ImageFile(lines, cut));
  std::shared_ptr<tqa::ITypedBuffer> none;
  tqatest::LogCapture log;
  EXPECT_FALSE(tqa::LoadLegacyImage(&fs, L"i.img", w, h, none));
  EXPECT_EQ(refusalcheck::LoggedLines(log.Take()),
            refusalcheck::Lines{"LoadLegacyImage(i.img): the image of 12 bytes is cut short"});
  // The pointer was null before the call and must not receive a partly filled buffer.
  EXPECT_FALSE(none);
}

// Each case builds its own file system, loads d/i.img and checks pixels, log lines and opened
// paths. A table that cannot be used is left out, yet the image still loads and the remaining
// tables still apply.
TEST(LegacyImage, CorrectionTablesAndWhichHeaderNamesThem) {
  // A 2 x 2 uint16 image 100, 200, 300, 400 in folder "d"; tables in "d" and "d/sub".
  const std::vector<uint16_t> pixels = {100, 200, 300, 400};
  const std::vector<std::string> base = {"KeyWrd IMG", "xPixls 2", "yPixls 2", "DaType UInt16"};
  // One combination of header lines and the outcome it must have; the log has to match exactly, so
  // an empty list means silence.
  struct Case {
    std::string what;
    std::vector<std::string> image;    // lines after the base
    std::vector<std::string> include;  // lines of d/inc/inc.saf; none: no such file
    std::vector<uint16_t> expected;
    std::vector<std::string> logged;
  };
  // The placeholders take the tag and the name as the header spells it.
  const std::string leaves = "LoadLegacyImage(d/i.img): {} \"{}\" leaves the image's folder";
  // The gain comes before the offset: 100 x 2 - 1 = 199, where the other order would give 198.
  // Include is consulted tag by tag: a tag it lacks falls back to the image's header, while a tag
  // present with an empty name switches that table off, leaving 100 - 1 = 99. A missing table, a
  // wrong size or a wrong kind is skipped silently; a refused name or a truncated table is logged.
  // "sub/../o.kqo" is refused although it would lead back into the folder.
  const std::vector<Case> cases = {
      {"gain x2", {"CGFile g2.kqg"}, {}, {200, 400, 600, 800}, {}},
      {"gain and offset", {"CGFile g2.kqg", "COFile o.kqo"}, {}, {199, 399, 599, 799}, {}},
      {"bad pixel first, then gain", {"BPFile bp.kbp", "CGFile g2.kqg"}, {}, {200, 400, 600, 200}, {}},
      {"sub-folders are kept", {"CGFile sub/g3.kqg"}, {}, {300, 600, 900, 1200}, {}},
      {"include wins", {"Include inc/inc.saf", "CGFile g2.kqg"}, {"CGFile sub/g3.kqg"}, {300, 600, 900, 1200}, {}},
      {"include lacks the tag", {"Include inc/inc.saf", "CGFile g2.kqg"}, {"COFile o.kqo"}, {199, 399, 599, 799}, {}},
      {"empty name in the include switches the table off",
       {"Include inc/inc.saf", "CGFile g2.kqg", "COFile o.kqo"},
       {"CGFile"},
       {99, 199, 299, 399},
       {}},
      {"unreadable include", {"Include inc/missing.saf", "CGFile g2.kqg"}, {}, {200, 400, 600, 800}, {}},
      {"names resolve against the image's folder",
       {"Include inc/inc.saf"},
       {"CGFile g2.kqg"},
       {200, 400, 600, 800},
       {}},
      {"wrong size", {"CGFile g2x3.kqg", "COFile o.kqo"}, {}, {99, 199, 299, 399}, {}},
      {"wrong kind", {"CGFile o.kqo", "COFile g2.kqg", "BPFile g2.kqg"}, {}, {100, 200, 300, 400}, {}},
      {"missing table", {"CGFile nowhere.kqg", "COFile o.kqo"}, {}, {99, 199, 299, 399}, {}},
      {"an unreadable table",
       {"CGFile empty.kqg", "COFile o.kqo"},
       {},
       {99, 199, 299, 399},
       {"CNormFile::Load: the header is cut short"}},
      {"parent folder refused",
       {"CGFile ../g2.kqg", "COFile o.kqo"},
       {},
       {99, 199, 299, 399},
       {fmt::format(fmt::runtime(leaves), "CGFile", "../g2.kqg")}},
      {"absolute name refused",
       {"CGFile /d/g2.kqg"},
       {},
       {100, 200, 300, 400},
       {fmt::format(fmt::runtime(leaves), "CGFile", "/d/g2.kqg")}},
      {"drive refused",
       {"BPFile C:bp.kbp"},
       {},
       {100, 200, 300, 400},
       {fmt::format(fmt::runtime(leaves), "BPFile", "C:bp.kbp")}},
      {"include leaving the folder refused, the image's names apply",
       {"Include ../inc.saf", "CGFile g2.kqg"},
       {"CGFile sub/g3.kqg"},
       {200, 400, 600, 800},
       {fmt::format(fmt::runtime(leaves), "Include", "../inc.saf")}},
      {"a refused name in the include",
       {"Include inc/inc.saf"},
       {"COFile sub/../o.kqo"},
       {100, 200, 300, 400},
       {fmt::format(fmt::runtime(leaves), "COFile", "sub/../o.kqo")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    fs.Put(L"d/g2.kqg", GainTable(2, 2, 2.0f));
    fs.Put(L"d/sub/g3.kqg", GainTable(2, 2, 3.0f));
    // A sound table whose height does not match the image, so its dimensions are the reason it is
    // skipped.
    fs.Put(L"d/g2x3.kqg", GainTable(2, 3, 2.0f));
    fs.Put(L"d/o.kqo", OffsetTable(2, 2, -1));
    // Pixel 3 takes pixel 0, so 400 becomes 100 and, with the gain of 2, 200.
    fs.Put(L"d/bp.kbp", BadPixelTable(2, 2, 3, 0));
    // This file and the next two exist under the very names that must be refused. Were they
    // absent, a loader that tried to open them would end up with the same uncorrected pixels.
    fs.Put(L"../g2.kqg", GainTable(2, 2, 2.0f));
    fs.Put(L"/d/g2.kqg", GainTable(2, 2, 2.0f));
    fs.Put(L"C:bp.kbp", BadPixelTable(2, 2, 3, 0));
    fs.Put(L"d/empty.kqg", std::string());
    std::vector<std::string> lines = base;
    lines.insert(lines.end(), c.image.begin(), c.image.end());
    fs.Put(L"d/i.img", ImageFile(lines, BytesOf(pixels)));
    if (!c.include.empty()) {
      std::vector<std::string> inc = c.include;
      // An include uses the same header framing as an image, with no elements after DATA.
      fs.Put(L"d/inc/inc.saf", ImageFile(inc, {}));
      // The place "../inc.saf" points to as seen from folder d. Its names would select the gain of
      // 3, so following it would show in the pixels.
      fs.Put(L"inc.saf", ImageFile(inc, {}));
    }
    uint16_t w = 0, h = 0;
    std::shared_ptr<tqa::ITypedBuffer> data;
    tqatest::LogCapture log;
    ASSERT_TRUE(tqa::LoadLegacyImage(&fs, L"d/i.img", w, h, data));
    const std::string logged = log.Take();
    EXPECT_EQ(refusalcheck::LoggedLines(logged), c.logged);
    EXPECT_EQ(BytesOf(*data), BytesOf(c.expected));
    // rfind with position 0 is a test for the prefix: it returns 0 only if the path starts with
    // "d/". This catches an attempt to open an outside file even if its content was then
    // discarded.
    for (const std::wstring& p : fs.opened) EXPECT_EQ(p.rfind(L"d/", 0), 0u) << tqa::toutf8(p);
  }
}

// On POSIX systems a directory can be opened for reading and fails only when read, which a file
// system in memory does not imitate. The folder named as gain table must be skipped and the offset
// of 4 still applied: 1 and 2 become 5 and 6.
TEST(LegacyImage, FoldersAreNoTablesOnTheNativeFileSystem) {
  tqatest::TempDir dir;
  ASSERT_EQ(tqatest::Run("mkdir " + tqatest::ShellQuote(dir.file("sub"))), 0);
  tqatest::WriteFile(dir.file("o.kqo"), OffsetTable(2, 1, 4));
  const std::vector<uint8_t> pixels = {1, 2};
  tqatest::WriteFile(dir.file("i.img"),
                     ImageFile({"KeyWrd IMG", "xPixls 2", "yPixls 1", "DaType Int8", "CGFile sub", "COFile o.kqo"},
                               Bytes(pixels.begin(), pixels.end())));
  uint16_t w = 0, h = 0;
  std::shared_ptr<tqa::ITypedBuffer> data;
  ASSERT_TRUE(tqa::LoadLegacyImage(tqa::fileSystem(), tqa::towide(dir.file("i.img")), w, h, data));
  EXPECT_EQ(BytesOf(*data), (Bytes{5, 6}));
}

TEST(LegacyImage, CorrectionsByElementType) {
  MemFileSystem fs;
  fs.Put(L"g.kqg", GainTable(2, 1, 1.5f));
  fs.Put(L"o.kqo", OffsetTable(2, 1, -20));
  fs.Put(L"b.kbp", BadPixelTable(2, 1, 1, 0));
  // The letters in tables choose the header lines: b for bad pixel, g for the gain of 1.5, o for
  // the offset of -20. Their order in the string has no effect. Each call replaces i.img, while
  // the tables stay.
  const auto load = [&fs](const std::string& type, const Bytes& data, const std::string& tables) {
    std::vector<std::string> lines = {"KeyWrd IMG", "xPixls 2", "yPixls 1", "DaType " + type};
    if (tables.find('b') != std::string::npos) lines.push_back("BPFile b.kbp");
    if (tables.find('g') != std::string::npos) lines.push_back("CGFile g.kqg");
    if (tables.find('o') != std::string::npos) lines.push_back("COFile o.kqo");
    fs.Put(L"i.img", ImageFile(lines, data));
    uint16_t w = 0, h = 0;
    std::shared_ptr<tqa::ITypedBuffer> out;
    EXPECT_TRUE(tqa::LoadLegacyImage(&fs, L"i.img", w, h, out));
    // After a failed load an empty result makes the caller's comparison fail, where dereferencing
    // the null pointer would end the whole test program.
    return out ? BytesOf(*out) : Bytes{};
  };
  // Integers: rounded and limited to the type.
  EXPECT_EQ(load("Int8", {200, 10}, "go"), (Bytes{255, 0}));
  // The limit applies after gain and offset together. In the Int8 line above, 200 x 1.5 - 20 = 280
  // becomes 255; limiting after the gain as well would leave 255 - 20 = 235.
  EXPECT_EQ(load("SInt8", {0x80, 10}, "go"), (Bytes{0x80, 0xFB}));  // -128 stays, 15 - 20 = -5
  EXPECT_EQ(load("SInt8", {7, 90}, "bg"), (Bytes{11, 11}));         // 7 replaces 90, x 1.5 = 10.5 -> 11
  // Floats keep negative values.
  EXPECT_EQ(load("Flt32", BytesOf(std::vector<float>{2.0f, -4.0f}), "go"), BytesOf(std::vector<float>{-17.0f, -26.0f}));
  // 1.7e308 x 1.5 exceeds the range of a double and is limited to the largest finite value, so no
  // infinity reaches the image.
  EXPECT_EQ(load("Flt64", BytesOf(std::vector<double>{2.0, 1.7e308}), "g"),
            BytesOf(std::vector<double>{3.0, std::numeric_limits<double>::max()}));
  // Pixel 1 first takes the -7 of pixel 0, so both end at -7 - 20 = -27 and the 9 disappears.
  EXPECT_EQ(load("Int64", BytesOf(std::vector<int64_t>{-7, 9}), "bo"), BytesOf(std::vector<int64_t>{-27, -27}));
  // Colour images are never corrected.
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  // Two pixels of three bytes: the tables do fit the 2 x 1 image, so the element type alone is why
  // they are not applied.
  EXPECT_EQ(load("RGB24", rgb, "bgo"), rgb);
  EXPECT_EQ(load("RGBA32", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "bgo"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Covers images the writer turns down before creating a file, the empty image it accepts, and
// files that run out of room in the data or already in the header.
TEST(LegacyImage, TheWriterRefusesWhatItCannotStoreAndReportsFailedWrites) {
  MemFileSystem fs;
  struct Case {
    std::string what;
    std::shared_ptr<tqa::ITypedBuffer> data;
    uint16_t w, h;
    std::string line;
  };
  // The element count must equal width x height exactly: for 3 x 2, both 5 and 7 are refused. A
  // buffer object without memory counts as having 0 elements.
  const Case cases[] = {
      {"no buffer", nullptr, 1, 1, "SaveLegacyImage(o.img): no image"},
      {"too few elements", tqa::AllocTypedBuffer(EDataType::UInt16, 5), 3, 2,
       "SaveLegacyImage(o.img): 5 elements for an image of 3 x 2"},
      {"too many elements", tqa::AllocTypedBuffer(EDataType::UInt16, 7), 3, 2,
       "SaveLegacyImage(o.img): 7 elements for an image of 3 x 2"},
      {"buffer without memory", std::make_shared<tqa::CTypedBuffer>(), 1, 1,
       "SaveLegacyImage(o.img): 0 elements for an image of 1 x 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::LogCapture log;
    EXPECT_FALSE(tqa::SaveLegacyImage(&fs, L"o.img", c.w, c.h, c.data));
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{c.line});
    // No file may exist afterwards, so the checks have to come before the file is opened for
    // writing.
    EXPECT_EQ(fs.Get(L"o.img"), nullptr) << "nothing is written";
  }
  // An empty image is a header alone.
  ASSERT_TRUE(tqa::SaveLegacyImage(&fs, L"o.img", 0, 4, tqa::AllocTypedBuffer(EDataType::Flt32, 0)));
  // Start values unlike the saved 0 x 4, so both dimensions must really come from the header.
  uint16_t w = 9, h = 9;
  std::shared_ptr<tqa::ITypedBuffer> back;
  ASSERT_TRUE(tqa::LoadLegacyImage(&fs, L"o.img", w, h, back));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(back->size(), 0u);

  // The header fits, the data does not.
  const size_t header = fs.Get(L"o.img")->size();
  // The empty image just saved is the measure for a header. Ten bytes on top of it are too few for
  // the 6 x 2 = 12 bytes of elements, so writing fails in the data and not earlier.
  fs.sizeLimit = static_cast<int64_t>(header + 10);
  tqatest::LogCapture log;
  EXPECT_FALSE(tqa::SaveLegacyImage(&fs, L"o.img", 3, 2, tqa::AllocTypedBuffer(EDataType::UInt16, 6)));
  EXPECT_EQ(refusalcheck::LoggedLines(log.Take()),
            refusalcheck::Lines{"SaveLegacyImage(o.img): the data cannot be written"});
  // No room even for the header.
  fs.sizeLimit = 100;
  // The header alone has over 2000 bytes of spare room, so it cannot fit in 100.
  EXPECT_FALSE(tqa::SaveLegacyImage(&fs, L"o.img", 1, 1, tqa::AllocTypedBuffer(EDataType::UInt8, 1)));
}

}  // namespace
