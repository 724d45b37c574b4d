// The format "TIFF": the record sets it scores for writing, and multi-page files of 8-bit,
// 16-bit and RGB24 frames as tifffile, PIL and tiffinfo read them.

#include "tqafile/tiffimagerfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "image_checks.h"
#include "mockrecording.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::SGuid;
using tqa::TypedImageView;
using tqa::file::CTiffImagerFile;
using tqa::file::IImagerFile;
using Score = tqa::file::IImagerFile::ECanCreateResult;

namespace {

// A record of any type identifier, standing for the calibration records.
class CTypedRecord : public tqa::reduce::IReduceObject {
 public:
  // The identifier is supplied by the test, so one class can stand for several record types;
  // CanCreate gets to see it through GetTypeID.
  explicit CTypedRecord(SGuid id) : id_(id) {}
  SGuid GetTypeID() const override { return id_; }
  const char* GetName() const override { return "Typed"; }
  // Copy-constructs from this object, so the duplicate reports the same id_ as the original.
  std::shared_ptr<IReduceObject> Duplicate() const override { return std::make_shared<CTypedRecord>(*this); }

 private:
  SGuid id_;
};

// Kept apart from the array below because WhatItScores uses this identifier twice: once with valid
// set, as part of the array, and once without it.
constexpr SGuid kRCal{0xE5D7371A, 0xBD64, 0x448F, {0x82, 0x40, 0x6F, 0xDF, 0xA6, 0xFC, 0x01, 0x10}};
// With valid set, a record of each of these types is expected to turn the score to None.
constexpr SGuid kCalibration[] = {
    {0x245A5CD5, 0x2F58, 0x4D08, {0x90, 0xAC, 0xFB, 0x6E, 0x78, 0xC7, 0xEC, 0x41}},
    {0xA2E5AE0D, 0xAB11, 0x489B, {0x96, 0xC6, 0x2B, 0x1C, 0x1A, 0x62, 0xF4, 0x51}},
    {0x4AD3EFCE, 0xD157, 0x4203, {0xBF, 0xC2, 0x39, 0x79, 0xEE, 0x04, 0x7F, 0xE4}},
    kRCal,
    {0xB5C2E5E6, 0x34B3, 0x4171, {0x90, 0x39, 0x22, 0x70, 0xCE, 0xFE, 0xDB, 0x14}},
    {0x7ED232C7, 0x2ECF, 0x4552, {0xBB, 0x67, 0xD4, 0x06, 0xD5, 0xE8, 0x7E, 0x61}},
};

// Sets four fields and leaves the others, such as superframing, as they stand. It passes true to
// GetSourceInfo because callers hand in empty records and the result is dereferenced at once.
// CreateRefusals calls it twice on the same records to replace the earlier description.
void Describe(tqa::reduce::CReduceObjectArray& records, SGuid pixelType, EDataType type, uint16_t w, uint16_t h) {
  const auto info = records.GetSourceInfo(true);
  info->pixelType = pixelType;
  info->dataType = type;
  info->imageWidth = w;
  info->imageHeight = h;
}

}  // namespace

// Each case starts from fresh 4 x 3 UInt16 grayscale records and flags of 0, which score Full, and
// its edit then changes one thing. A score of None can therefore be put down to that edit alone.
TEST(TiffFormat, WhatItScores) {
  using Edit = std::function<void(tqa::reduce::CReduceObjectArray&, uint32_t&)>;
  // The flags come by reference, so an edit can change either the records or the flags that
  // CanCreate gets.
  struct Case {
    const char* what;
    Edit edit;
    Score score;
  };
  const auto info = [](tqa::reduce::CReduceObjectArray& r) { return r.GetSourceInfo(false); };
  // The edits are stored here and run later, in the loop at the end. Those that use info hold it
  // by reference, which works because info is declared before this vector and lives as long as the
  // test. Of the flag cases, 0x290 is 0x200 + 0x80 + 0x10 and shares no bit with the refused 0x800
  // and 0x8.
  std::vector<Case> cases = {
      {"UInt16 of the basic type", [](auto&, uint32_t&) {}, Score::Full},
      {"UInt8", [&](auto& r, uint32_t&) { info(r)->dataType = EDataType::UInt8; }, Score::Full},
      {"RGB24", [&](auto& r, uint32_t&) { info(r)->dataType = EDataType::RGB24; }, Score::Full},
      {"Flt32", [&](auto& r, uint32_t&) { info(r)->dataType = EDataType::Flt32; }, Score::None},
      {"Int16", [&](auto& r, uint32_t&) { info(r)->dataType = EDataType::Int16; }, Score::None},
      {"superframing", [&](auto& r, uint32_t&) { info(r)->superframing = true; }, Score::None},
      {"preset sequencing", [&](auto& r, uint32_t&) { info(r)->presetSequencing = true; }, Score::None},
      {"two streams", [](auto& r, uint32_t&) { r.GetSourceInfoForStream(1, true); }, Score::None},
      {"flag 0x800", [](auto&, uint32_t& flags) { flags = 0x800; }, Score::None},
      {"flag 0x8", [](auto&, uint32_t& flags) { flags = 0x8; }, Score::None},
      {"flags the format ignores", [](auto&, uint32_t& flags) { flags = 0x290; }, Score::Full},
      {"no source info", [](auto& r, uint32_t&) { r.Reset(); }, Score::None},
      {"pixel type RGB24", [&](auto& r, uint32_t&) { info(r)->pixelType = tqa::kPixelTypeRGB24; }, Score::None},
      {"RCal without its base flag", [](auto& r, uint32_t&) {
         // The record is added with valid left alone. The loop over kCalibration adds the same
         // identifier with valid set and expects None, so the flag decides, not the mere presence
         // of the record.
         r.push_back(std::make_shared<CTypedRecord>(kRCal));
       }, Score::Full},
  };
  for (SGuid bayer : {CTiffImagerFile::kBayerBG8, CTiffImagerFile::kBayerGB8, CTiffImagerFile::kBayerGR8,
                      CTiffImagerFile::kBayerRG8}) {
    // bayer is captured by value because the edit runs after this loop has ended, when the loop
    // variable is gone.
    cases.push_back({"8-bit Bayer", [&info, bayer](auto& r, uint32_t&) {
                       info(r)->pixelType = bayer;
                       info(r)->dataType = EDataType::UInt8;
                     }, Score::Full});
  }
  for (SGuid calibration : kCalibration) {
    // Captured by value for the same reason as bayer above: the edit outlives the loop variable.
    cases.push_back({"a calibration record", [calibration](auto& r, uint32_t&) {
                       auto record = std::make_shared<CTypedRecord>(calibration);
                       // Without this the record would be like the RCal case above, which scores
                       // Full.
                       record->valid = true;
                       r.push_back(record);
                     }, Score::None});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqa::reduce::CReduceObjectArray records;
    Describe(records, tqa::kPixelTypeGrayscaleUInt16, EDataType::UInt16, 4, 3);
    uint32_t flags = 0;
    c.edit(records, flags);
    EXPECT_EQ(CTiffImagerFile::CanCreate(records, flags), c.score);
    // The extension is expected to be .tiff for refused records too, so it does not depend on the
    // score.
    EXPECT_EQ(CTiffImagerFile::GetDefaultExtension(records, flags), L".tiff");
  }
}

TEST(TiffFormat, PagesReadBackByOtherTools) {
  tqatest::TempDir dir;
  struct Case {
    const char* name;
    EDataType type;
    SGuid pixelType;
    // The two tools name the sides in opposite order: a page 5 wide and 3 high is "3x5" as a
    // tifffile shape, rows first, and "5x3" as a PIL size.
    const char* tifffile;  // dtype and shape of a page
    const char* pil;       // mode and size
  };
  // The rgb24 case keeps the grayscale pixel type on purpose: colour is asked for by the data
  // type, while kPixelTypeRGB24 as the pixel type scores None in WhatItScores.
  const Case cases[] = {
      {"grey8", EDataType::UInt8, CTiffImagerFile::kBayerRG8, "u1 3x5", "L 5x3"},
      {"grey16", EDataType::UInt16, tqa::kPixelTypeGrayscaleUInt16, "u2 3x5", "I;16 5x3"},
      {"rgb24", EDataType::RGB24, tqa::kPixelTypeGrayscaleUInt16, "u1 3x5x3", "RGB 5x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tqa::reduce::CReduceObjectArray records;
    Describe(records, c.pixelType, c.type, 5, 3);
    // A page has 5 * 3 = 15 pixels, so it takes 15 bytes for grey8, 30 for grey16 and 45 for
    // rgb24.
    const size_t bytes = 15 * static_cast<size_t>(tqa::DataTypeWidth(c.type));
    std::vector<std::string> pages;
    {
      // The score of 100 makes TIFF the registry's choice, and what it scores it writes.
      auto file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(dir.file(c.name)), records,
                                                         0, nullptr);
      ASSERT_NE(file, nullptr);
      ASSERT_STREQ(file->GetName(), "TIFF");
      EXPECT_EQ(file->GetFilename(0), tqa::towide(dir.file(std::string(c.name) + ".tiff")));
      tqa::file::IImagerFileStream* s = file->stream(0);
      EXPECT_EQ(s->dataType(), c.type);
      EXPECT_EQ(s->width(), 5u);
      EXPECT_EQ(s->height(), 3u);
      for (uint32_t i = 0; i < 3; ++i) {
        // The second argument differs from page to page (11, 12, 13), so pages written in the
        // wrong order or written twice would show in the comparison below.
        tqatest::Bytes page = tqatest::RandomBytes(bytes, 11 + i);
        ASSERT_TRUE(s->PutFrame(TypedImageView(page.data(), c.type, 5, 3), 0, records));
        EXPECT_EQ(s->numFrames(), i + 1);
        pages.push_back(tqatest::Hex(page.data(), page.size()));
      }
      // This buffer has the right number of bytes and the view has width and height exchanged, 3 x
      // 5 for 5 x 3. A check of the byte count alone would let it through; the refusal has to come
      // from the dimensions, and the frame count must stay at 3.
      tqatest::Bytes wrong(bytes);
      EXPECT_FALSE(s->PutFrame(TypedImageView(wrong.data(), c.type, 3, 5), 0, records));
      EXPECT_EQ(s->numFrames(), 3u);
      // An object that is busy writing refuses to open a file, even the one it is writing.
      EXPECT_FALSE(file->Open(tqa::fileSystem(), tqa::towide(dir.file(std::string(c.name) + ".tiff")), 0));
      // The file is closed, and the object destroyed at the end of this block, before the other
      // tools read the path.
      file->Close();
    }
    const std::string path = dir.file(std::string(c.name) + ".tiff");
    std::string expected;
    // The peer script prints the tifffile lines of all pages first and the PIL lines after them,
    // hence two loops rather than one.
    for (const std::string& page : pages) expected += std::string("tifffile 3 ") + c.tifffile + " " + page + "\n";
    for (const std::string& page : pages) expected += std::string("pil ") + c.pil + " " + page + "\n";
    EXPECT_EQ(tqatest::Peer("tiff_pages.py", {path}), expected);
    std::string info;
    ASSERT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info), 0) << info;
    size_t directories = 0;
    // Stepping at by one after a match keeps find from returning the same match again. tiffinfo
    // prints this text once for each directory, and a page has one directory.
    for (size_t at = 0; (at = info.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++directories;
    EXPECT_EQ(directories, 3u) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 5 Image Length: 3"), std::string::npos) << info;
  }
}

// One object goes through three refusals in a row: records with no source info, the RGB24 pixel
// type, and a data type that cannot be written. Afterwards it must still report that it has no
// file, and the first refusal must have left nothing on disk.
TEST(TiffFormat, CreateRefusals) {
  tqatest::TempDir dir;
  CTiffImagerFile tiff;
  tqa::reduce::CReduceObjectArray records;
  EXPECT_FALSE(tiff.Create(tqa::fileSystem(), tqa::towide(dir.file("none.tiff")), records, 0));
  Describe(records, tqa::kPixelTypeRGB24, EDataType::UInt16, 5, 3);
  EXPECT_FALSE(tiff.Create(tqa::fileSystem(), tqa::towide(dir.file("rgb.tiff")), records, 0));
  // A type the page writer does not take, whatever CanCreate says of it.
  Describe(records, tqa::kPixelTypeGrayscaleUInt16, EDataType::Int16, 5, 3);
  EXPECT_FALSE(tiff.Create(tqa::fileSystem(), tqa::towide(dir.file("i16.tiff")), records, 0));
  EXPECT_EQ(tiff.GetFilename(0), L"No File");
  EXPECT_FALSE(tqatest::Exists(dir.file("none.tiff")));
}

namespace {

// A frame is 16 * 12 = 192 pixels, or 384 bytes at 16 bits; the size limits in the tests below are
// worked out from these.
constexpr uint32_t kW = 16, kH = 12;

// Frame i of a plain 16-bit recording: value i * 1000 + pixel.
std::vector<uint16_t> FrameValues(uint32_t i) {
  std::vector<uint16_t> v(kW * kH);
  // Frames share no values, as 192 pixels stay below the step of 1000. The largest value in use,
  // frame 8's last pixel, is 8 * 1000 + 191 = 8191, so the cast loses nothing.
  for (uint32_t p = 0; p < kW * kH; ++p) v[p] = static_cast<uint16_t>(i * 1000 + p);
  return v;
}

// A plain 16-bit recording of `frames` frames (FrameValues), which the TIFF format
// scores highest.
std::unique_ptr<tqatest::CMockRecording> PlainSource(uint32_t frames) {
  auto source = std::make_unique<tqatest::CMockRecording>();
  source->w = kW;
  source->h = kH;
  source->frames = frames;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  // This must stay the same formula as in FrameValues, because the extraction test compares the
  // written pages with PageLine, which is built from FrameValues.
  source->value = [](uint32_t f, uint8_t, uint32_t i) { return 1000.0 * f + i; };
  return source;
}

// The version word of a TIFF (42 classic, 43 BigTIFF) and its pages as tifffile reads
// them: one "<dtype> <shape> <hex>" line each.
std::pair<int, std::vector<std::string>> TiffPages(const std::string& path) {
  // The version word follows the two byte-order bytes. Reading just the byte at index 2 gives 42
  // or 43 for a little-endian file; a file of two bytes or fewer gives -1.
  const tqatest::Bytes bytes = tqatest::ReadFile(path);
  std::vector<std::string> pages;
  std::istringstream lines(tqatest::Peer("tiff_pages.py", {path}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tool, n, dtype, shape, hex;
    words >> tool >> n >> dtype >> shape >> hex;
    // The script's PIL lines are split in the same way but have other fields, so they are dropped
    // here.
    if (tool == "tifffile") pages.push_back(dtype + " " + shape + " " + hex);
  }
  return {bytes.size() > 2 ? bytes[2] : -1, pages};
}

std::string PageLine(uint32_t i) {
  // The text must match what TiffPages puts together, height before width: "u2 12x16 " and then
  // the hex of 384 bytes.
  const std::vector<uint16_t> v = FrameValues(i);
  return "u2 " + std::to_string(kH) + "x" + std::to_string(kW) + " " + tqatest::Hex(v.data(), v.size() * 2);
}

}  // namespace

namespace {

// Writes frames 0 to count - 1 through the registry's choice at base (TIFF for these
// records) until one is refused; the frames taken, the lines logged, Finish's result.
struct SWritten {
  // taken counts the PutFrame calls that returned true, counted is the stream's own numFrames; the
  // tests compare both with the expected number.
  uint32_t taken = 0, counted = 0;
  std::string lines;
  bool finished = false;
};
SWritten WriteFrames(const std::string& base, uint32_t flags, uint32_t count) {
  SWritten w;
  tqa::reduce::CReduceObjectArray records;
  Describe(records, tqa::kPixelTypeGrayscaleUInt16, EDataType::UInt16, kW, kH);
  auto file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(base), records,
                                                     tqa::file::kFlagDecodedFrames | flags, nullptr);
  // Returns the initial values, with taken at 0 and finished false, so a wrong choice of format
  // fails the caller's checks.
  if (file == nullptr || std::string(file->GetName()) != "TIFF") return w;
  tqa::file::IImagerFileStream* s = file->stream(0);
  tqatest::LogCapture log;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint16_t> v = FrameValues(i);
    if (!s->PutFrame(TypedImageView(v.data(), EDataType::UInt16, kW, kH), 0, records)) break;
    ++w.taken;
  }
  // Taken before Finish and Close, so lines holds what was logged while frames were being written
  // and nothing from the closing steps.
  w.lines = log.Take();
  w.counted = s->numFrames();
  w.finished = file->Finish();
  file->Close();
  return w;
}

}  // namespace

// A classic file at its limit (lowered here to four pages and a half) refuses the next
// frame with one line that names the limit and the file, counts the frames it kept and
// finishes true; a host that asks for a large file (0x4000) gets a BigTIFF that takes
// them all. libtiff's tools and tifffile read both.
TEST(TiffFormat, TheClassicLimitAndTheLargeFileFlag) {
  tqatest::TempDir dir;
  // Four pages are written under the normal limit first, to measure their size. This has to come
  // before the limit is lowered, since the new limit is computed from it.
  ASSERT_EQ(WriteFrames(dir.file("four"), 0, 4).taken, 4u);
  const uint64_t four = tqatest::ReadFile(dir.file("four.tiff")).size();
  // The room left behind four pages is 192 + 100 = 292 bytes. A fifth page needs 384 bytes for its
  // pixels alone, so it cannot fit.
  const imagecheck::SClassicLimit lowered(four + kW * kH + 100);
  for (const uint32_t flags : {0u, 0x4000u}) {
    SCOPED_TRACE(flags);
    const std::string name = flags == 0 ? "classic" : "large";
    const std::string path = dir.file(name + ".tiff");
    const SWritten w = WriteFrames(dir.file(name), flags, 6);
    const uint32_t expected = flags == 0 ? 4 : 6;
    EXPECT_EQ(w.taken, expected);
    EXPECT_EQ(w.counted, expected);
    EXPECT_TRUE(w.finished);
    if (flags == 0) {
      // Pages are counted from 0 in this message, so page 4 is the fifth frame, the first one
      // refused.
      EXPECT_EQ(refusalcheck::LoggedLines(w.lines),
                refusalcheck::Lines{"CMultiPageTIFFFile::WriteImage: a classic TIFF holds at most " +
                                    std::to_string(four + kW * kH + 100) +
                                    " bytes (its offsets are 32 bits): page 4 does not fit behind the " +
                                    std::to_string(four) + " bytes of the pages before it, which the file keeps (\"" +
                                    path + "\")"});
      // The size equals that of the file measured above, so the refused frame left no bytes
      // behind.
      EXPECT_EQ(tqatest::ReadFile(path).size(), four);
    } else {
      EXPECT_EQ(w.lines, "");
    }
    const auto [version, pages] = TiffPages(path);
    EXPECT_EQ(version, flags == 0 ? 42 : 43);
    std::vector<std::string> want;
    for (uint32_t i = 0; i < expected; ++i) want.push_back(PageLine(i));
    EXPECT_EQ(pages, want);
    std::string info, dump;
    EXPECT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info), 0) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_EQ(tqatest::Run("tiffdump " + tqatest::ShellQuote(path) + " 2>&1", &dump), 0) << dump;
    EXPECT_NE(dump.find(flags == 0 ? "<ClassicTIFF>" : "<BigTIFF>"), std::string::npos) << dump;
  }
}

// Extraction knows how much it will write before it writes: a range that a classic file
// cannot hold (with decimation, the frames that will be written) becomes a BigTIFF, a
// smaller one stays classic, and every frame reads back exact in tifffile.
TEST(TiffFormat, ExtractionWritesABigTiffWhereAClassicFileCannotHoldTheRange) {
  tqatest::TempDir dir;
  const auto source = PlainSource(9);
  uint64_t promised = 0;
  // The limit is 8 + 4 * 384 + 4 * 400 = 3144 bytes. Nine pages need 3456 bytes for pixels alone,
  // so the whole recording cannot fit. The loop below asks ClassicHolds for the largest number of
  // frames it accepts instead of fixing that number here.
  const imagecheck::SClassicLimit lowered(8 + 4 * (kW * kH * 2) + 4 * 400);
  while (tqa::CMultiPageTIFFFile::ClassicHolds(kW, kH, EDataType::UInt16, promised + 1)) ++promised;
  ASSERT_GE(promised, 3u);
  // The "one more" case ends at frame number promised, which must exist in a recording whose last
  // frame is 8.
  ASSERT_LT(promised, 9u);
  struct Case {
    const char* name;
    uint32_t start, end, decimation;
    int version;
  };
  // endFrame is inclusive, so ending at promised - 1 gives promised frames. The decimated case
  // spans more source frames than fit but writes no more than fit: with promised at 4 it ends at
  // frame 7 and writes frames 1, 3, 5 and 7. It would become a BigTIFF if the size were judged by
  // the undecimated range.
  const Case cases[] = {
      {"all", 0, 0xFFFFFFFFu, 1, 43},
      {"what fits", 0, static_cast<uint32_t>(promised) - 1, 1, 42},
      {"one more", 0, static_cast<uint32_t>(promised), 1, 43},
      {"decimated to what fits", 0, 2 * static_cast<uint32_t>(promised) - 1 < 9 ? 2 * static_cast<uint32_t>(promised) - 1 : 8, 2, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir.file(std::string("x") + std::to_string(&c - cases));
    IImagerFile::SExtractOptions options;
    options.startFrame = c.start;
    options.endFrame = c.end;
    options.decimation = c.decimation;
    tqatest::LogCapture log;
    const bool ok = IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(base), options);
    const std::string lines = log.Take();
    ASSERT_TRUE(ok) << lines;
    // The change to BigTIFF is expected to be silent as well: no case may log a line.
    EXPECT_EQ(lines, "");
    const auto [version, pages] = TiffPages(base + ".tiff");
    EXPECT_EQ(version, c.version);
    std::vector<std::string> want;
    // An end of 0xFFFFFFFF stands for the rest of the recording; here it is cut to 8, the last of
    // the nine frames.
    const uint32_t last = std::min<uint32_t>(c.end, 8);
    // Decimation keeps the last frame of each group, not the first: with 2 the frames are 1, 3, 5
    // and so on, with 1 they are 0, 1, 2 and so on.
    for (uint32_t i = c.start + c.decimation - 1; i <= last; i += c.decimation) want.push_back(PageLine(i));
    EXPECT_EQ(pages, want);
  }
}
