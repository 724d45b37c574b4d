// BMP: bitmaps written by PIL and ImageMagick load with the pixels PIL reports, the
// variants the reader does not take are refused without touching the image, crafted
// sizes are refused before allocation, and our bitmaps read back in PIL.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/bmp.h"

#include <fmt/format.h>

using imagecheck::Bytes;
using imagecheck::FileOf;

namespace {

// Bitmaps of PIL and ImageMagick, with the RGB pixels PIL reports for each.
struct BmpPeersScript {
  static constexpr const char* name = "bmp_files.py";
};
using BmpPeers = imagecheck::PeerFiles<BmpPeersScript>;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(BmpPeers, UnpaddedTwentyFourBitFilesLoadAsPilReports) {
  for (const char* name : {"rgb4x3.bmp", "rgb8x1.bmp", "im4x5.bmp"}) {
    SCOPED_TRACE(name);
    tqa::CMemFile f = FileOf(Raw(name));
    ASSERT_TRUE(tqa::IsBMP(&f));
    EXPECT_EQ(f.GetPosition(), 0);
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadBMP(&f, image));
    EXPECT_EQ(image.type, tqa::EDataType::RGB24);
    EXPECT_EQ(image.rowStride, 3 * image.width);
    EXPECT_EQ(image.planeStride, image.rowStride * image.height);
    EXPECT_EQ(imagecheck::Pixels(image), expected(name));
  }
}

TEST_F(BmpPeers, OtherVariantsAndCraftedSizesLeaveTheImageUntouched) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Bytes base = Raw("rgb4x3.bmp");
  std::vector<Case> cases = {
      {"32-bit", Raw("rgba4x2.bmp")},
      {"palette", Raw("palette4x2.bmp")},
      {"grey palette", Raw("grey4x2.bmp")},
      {"truncated pixels", Bytes(base.begin(), base.end() - 1)},
      {"header only", Bytes(base.begin(), base.begin() + 54)},
      {"short header", Bytes(base.begin(), base.begin() + 30)},
      {"not BM", Bytes{'B', 'A'}},
      {"empty", Bytes{}},
  };
  // Crafted headers: 3 x width x height wraps 64 bits, or names more than the file holds
  // (a top-down bitmap one row taller than the file among them, and gigabytes of pixels
  // behind a stated image size that fits neither row form).
  const uint32_t sizes[][3] = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFD},
                               {0x80000000, 2, 0},
                               {4, static_cast<uint32_t>(-4), 48},
                               {0x55555556, 0x0C000000, 0},
                               {0x10000000, 0x10, 5}};
  for (const auto& s : sizes) {
    Bytes b = base;
    Put32(b, 18, s[0]);
    Put32(b, 22, s[1]);
    Put32(b, 34, s[2]);
    cases.push_back({"crafted size", b});
  }
  Bytes compressed = base;
  Put32(compressed, 30, 3);
  cases.push_back({"compression 3", compressed});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqa::TypedImage image(tqa::EDataType::UInt16, 3, 1);
    void* before = image.data;
    tqa::CMemFile f = FileOf(c.bytes);
    EXPECT_FALSE(tqa::LoadBMP(&f, image));
    EXPECT_EQ(image.data, before);
    EXPECT_EQ(image.type, tqa::EDataType::UInt16);
  }
}

TEST(Bmp, ReaderEdgeCases) {
  // One pixel stored blue 1, green 2, red 3.
  Bytes one(54 + 3, 0);
  one[0] = 'B', one[1] = 'M';
  Put32(one, 10, 54);
  Put32(one, 14, 40);
  Put32(one, 18, 1);
  Put32(one, 22, 1);
  one[28] = 24;
  Put32(one, 34, 3);
  one[54] = 1, one[55] = 2, one[56] = 3;
  tqa::CMemFile f = FileOf(one);
  tqa::TypedImage image;
  ASSERT_TRUE(tqa::LoadBMP(&f, image));
  EXPECT_EQ(imagecheck::Pixels(image), (Bytes{3, 2, 1}));

  // Zero width, image size zero: an empty RGB24 image.
  Bytes empty = one;
  empty.resize(54);
  Put32(empty, 18, 0);
  Put32(empty, 34, 0);
  tqa::CMemFile g = FileOf(empty);
  ASSERT_TRUE(tqa::LoadBMP(&g, image));
  EXPECT_EQ(image.type, tqa::EDataType::RGB24);
  EXPECT_EQ(image.width, 0u);
  EXPECT_EQ(image.height, 1u);
  // A negative height, here -1, is one row stored top-down, not 4294967295 empty rows.
  Bytes topDown = empty;
  Put32(topDown, 22, 0xFFFFFFFF);
  tqa::CMemFile t = FileOf(topDown);
  tqa::TypedImage row;
  ASSERT_TRUE(tqa::LoadBMP(&t, row));
  EXPECT_EQ(row.width, 0u);
  EXPECT_EQ(row.height, 1u);
  // A negative width, a height of -2^31, another depth or a compression: refused with a
  // line that says what, the image as it was.
  const struct {
    size_t field;
    uint32_t value;
    const char* line;
  } refusals[] = {
      {18, 0xFFFFFFFF, "LoadBMP: negative width"},
      {22, 0x80000000, "LoadBMP: height out of range"},
      {28, 32, "LoadBMP: a bitmap of 32 bits a pixel, compression 0, is not read (only uncompressed 24-bit bitmaps "
               "are)"},
      {30, 1, "LoadBMP: a bitmap of 24 bits a pixel, compression 1, is not read (only uncompressed 24-bit bitmaps "
              "are)"},
  };
  for (const auto& r : refusals) {
    Bytes refused = empty;
    Put32(refused, r.field, r.value);
    tqa::CMemFile f = FileOf(refused);
    tqatest::LogCapture log;
    EXPECT_FALSE(tqa::LoadBMP(&f, image)) << r.line;
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{r.line});
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 1u);
  }

  // A stated image size that disagrees: false, the image already resized (as documented).
  Bytes wrong = one;
  Put32(wrong, 34, 2);
  tqa::CMemFile h = FileOf(wrong);
  tqa::TypedImage other(tqa::EDataType::UInt8, 5, 5);
  EXPECT_FALSE(tqa::LoadBMP(&h, other));
  EXPECT_EQ(other.type, tqa::EDataType::RGB24);
  EXPECT_EQ(other.width, 1u);
}

// Every row padding from PIL and from ImageMagick's three writers (the default one puts a
// larger header before the pixels, BMP2 the 12-byte header of OS/2), top-down rows, and a
// stated image size of 0.
TEST_F(BmpPeers, PaddedTopDownAndLargerHeaderFilesLoadAsPilReports) {
  for (int width = 1; width <= 9; ++width) {
    for (const char* prefix : {"pil", "im", "imv5_", "os2_", "td", "zero"}) {
      const std::string kind = prefix;
      const std::string name = (kind == "zero" ? "pil" : kind) + std::to_string(width) + "x3.bmp";
      SCOPED_TRACE(kind + std::to_string(width));
      Bytes bytes = Raw(name);
      if (kind == "zero") Put32(bytes, 34, 0);
      tqa::CMemFile f = FileOf(bytes);
      tqa::TypedImage image;
      tqatest::LogCapture log;
      ASSERT_TRUE(tqa::LoadBMP(&f, image));
      EXPECT_EQ(log.Take(), "");
      EXPECT_EQ(image.type, tqa::EDataType::RGB24);
      EXPECT_EQ(image.width, static_cast<uint64_t>(width));
      EXPECT_EQ(image.height, 3u);
      EXPECT_EQ(imagecheck::Pixels(image), expected(name));
    }
  }
  // PIL pads a 2-pixel row to 8 bytes and states 8 x height.
  tqa::CMemFile f = FileOf(Raw("rgb2x2_padded.bmp"));
  tqa::TypedImage image;
  ASSERT_TRUE(tqa::LoadBMP(&f, image));
  EXPECT_EQ(imagecheck::Pixels(image), expected("rgb2x2_padded.bmp"));
}

// The pixels stand at the data offset: PIL's bitmap with a colour table before them reads
// as PIL and ImageMagick read it. An offset inside the headers (the colour table's own
// place among them) or past the end of the file, or pixels that run past it from there,
// are refused with their line and the image as it was.
TEST_F(BmpPeers, PixelsAreReadFromTheDataOffsetHeldToTheFile) {
  const Bytes table = Raw("table10x8.bmp");
  {
    tqa::CMemFile f = FileOf(table);
    tqa::TypedImage image;
    tqatest::LogCapture log;
    ASSERT_TRUE(tqa::LoadBMP(&f, image));
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(image.width, 10u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(imagecheck::Pixels(image), expected("table10x8.bmp"));
  }
  const uint32_t size = static_cast<uint32_t>(table.size());
  const struct {
    uint32_t offset;
    std::string line;
  } refusals[] = {
      {0, "LoadBMP: the data offset 0 lies inside the headers, which end at byte 54"},
      {53, "LoadBMP: the data offset 53 lies inside the headers, which end at byte 54"},
      {size + 1, fmt::format("LoadBMP: the data offset {} lies past the end of the file of {} bytes", size + 1, size)},
      {0xFFFFFFFF, fmt::format("LoadBMP: the data offset 4294967295 lies past the end of the file of {} bytes", size)},
      {73, "LoadBMP: image larger than the file"},  // the last row short of its pixels, not only its padding
      {size, "LoadBMP: image larger than the file"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.offset);
    Bytes bytes = table;
    Put32(bytes, 10, r.offset);
    tqa::CMemFile f = FileOf(bytes);
    tqa::TypedImage image(tqa::EDataType::UInt16, 3, 1);
    void* before = image.data;
    tqatest::LogCapture log;
    EXPECT_FALSE(tqa::LoadBMP(&f, image));
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{r.line});
    EXPECT_EQ(image.data, before);
  }
  // The headers end where the information header's own size says: behind a larger one,
  // pixels at byte 54 stand inside it.
  Bytes larger = Raw("imv5_4x3.bmp");
  const uint32_t infoSize = uint32_t{larger[14]} | uint32_t{larger[15]} << 8;
  ASSERT_GT(infoSize, 40u);
  Put32(larger, 10, 54);
  tqa::CMemFile f = FileOf(larger);
  tqa::TypedImage image;
  tqatest::LogCapture log;
  EXPECT_FALSE(tqa::LoadBMP(&f, image));
  EXPECT_EQ(refusalcheck::LoggedLines(log.Take()),
            refusalcheck::Lines{fmt::format("LoadBMP: the data offset 54 lies inside the headers, which end at byte {}",
                                            14 + infoSize)});
}

// The OS/2 header's fields are read at its own places: another depth is declined with the
// depth it states, and a header of another size than 12 or 40 and more is not taken for
// either.
TEST_F(BmpPeers, TheOs2HeaderIsReadAtItsOwnPlaces) {
  const Bytes os2 = Raw("os2_4x3.bmp");
  ASSERT_EQ(os2[14], 12);
  const struct {
    size_t at;
    uint32_t value;
    int bytes;
    const char* line;
  } cases[] = {
      {24, 8, 2, "LoadBMP: a bitmap of 8 bits a pixel, compression 0, is not read (only uncompressed 24-bit bitmaps "
                 "are)"},
      {24, 32, 2, "LoadBMP: a bitmap of 32 bits a pixel, compression 0, is not read (only uncompressed 24-bit "
                  "bitmaps are)"},
      {14, 16, 4, "LoadBMP: an information header of 16 bytes is not read (the 12-byte one of OS/2 and the Windows "
                  "ones of 40 bytes or more are)"},
      {20, 4, 2, "LoadBMP: image larger than the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Bytes bytes = os2;
    for (int i = 0; i < c.bytes; ++i) bytes[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    tqa::CMemFile f = FileOf(bytes);
    tqa::TypedImage image;
    tqatest::LogCapture log;
    EXPECT_FALSE(tqa::LoadBMP(&f, image));
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{c.line});
  }
  // Cut inside its header.
  tqa::CMemFile f = FileOf(Bytes(os2.begin(), os2.begin() + 25));
  tqa::TypedImage image;
  tqatest::LogCapture log;
  EXPECT_FALSE(tqa::LoadBMP(&f, image));
  EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), refusalcheck::Lines{"LoadBMP: header cut short"});
}

// ---- writer ----

TEST(BmpWrite, PilReadsOurBitmapsOfEveryRowPadding) {
  tqatest::TempDir dir;
  for (uint64_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(width);
    const uint64_t height = 3, stride = 3 * width + 5;  // row gaps must not leak into the file
    Bytes pixels(stride * height, 0xee);
    Bytes want;
    for (uint64_t y = 0; y < height; ++y)
      for (uint64_t x = 0; x < 3 * width; ++x) {
        pixels[y * stride + x] = static_cast<uint8_t>(y * 50 + x * 7 + 1);
        want.push_back(pixels[y * stride + x]);
      }
    tqa::CMemFile f;
    ASSERT_TRUE(tqa::SaveBMP(tqa::TypedImageView(pixels.data(), tqa::EDataType::RGB24, width, height, stride), &f,
                             tqa::CPropertyArray()));
    const uint64_t padded = (3 * width + 3) / 4 * 4;
    EXPECT_EQ(f.size(), 54 + padded * height);
    const std::string path = dir.file("out.bmp");
    tqatest::WriteFile(path, imagecheck::Contents(f));
    const std::string pil = imagecheck::Trim(tqatest::Python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.mode, im.size[0], im.size[1], "
        "im.tobytes().hex())\n",
        {path}));
    std::string hex;
    for (uint8_t b : want) hex += fmt::format("{:02x}", b);
    EXPECT_EQ(pil, fmt::format("RGB {} {} {}", width, height, hex));
    // Our own reader takes our bitmaps back, whatever their row padding.
    f.SeekToBegin();
    tqa::TypedImage back;
    ASSERT_TRUE(tqa::LoadBMP(&f, back));
    EXPECT_EQ(imagecheck::Pixels(back), want);
  }
}

TEST(BmpWrite, SmallestImagesAndTheByteOrderFlag) {
  // One pixel: the header, then blue, green, red and one byte of padding.
  uint8_t one[3] = {10, 20, 30};
  tqa::CMemFile f;
  ASSERT_TRUE(tqa::SaveBMP(tqa::TypedImageView(one, tqa::EDataType::RGB24, 1, 1), &f, tqa::CPropertyArray()));
  const Bytes bytes = imagecheck::Contents(f);
  ASSERT_EQ(bytes.size(), 58u);
  EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()), (Bytes{30, 20, 10, 0}));

  // No rows: the header alone, file size 54 and image size 0. A BMP is little-endian,
  // so a stream set to swap bytes receives the same header.
  uint8_t row[12] = {};
  tqa::CMemFile plain, swapped;
  swapped.swapBytes = true;
  for (tqa::CMemFile* out : {&plain, &swapped})
    ASSERT_TRUE(tqa::SaveBMP(tqa::TypedImageView(row, tqa::EDataType::RGB24, 4, 0), out, tqa::CPropertyArray()));
  const Bytes header = imagecheck::Contents(plain);
  ASSERT_EQ(header.size(), 54u);
  EXPECT_EQ(imagecheck::Contents(swapped), header);
  const auto get32 = [&header](size_t at) {
    return uint32_t{header[at]} | uint32_t{header[at + 1]} << 8 | uint32_t{header[at + 2]} << 16 |
           uint32_t{header[at + 3]} << 24;
  };
  EXPECT_EQ(get32(2), 54u);
  EXPECT_EQ(get32(18), 4u);
  EXPECT_EQ(get32(22), 0u);
  EXPECT_EQ(get32(34), 0u);
}

TEST(BmpWrite, RefusesNarrowTypesAndReportsFailedWrites) {
  uint8_t bytes[64] = {};
  for (tqa::EDataType type : {tqa::EDataType::UInt8, tqa::EDataType::Int8, tqa::EDataType::UInt16}) {
    tqa::CMemFile f;
    EXPECT_FALSE(tqa::SaveBMP(tqa::TypedImageView(bytes, type, 4, 4), &f, tqa::CPropertyArray()));
  }
  const tqa::TypedImageView view(bytes, tqa::EDataType::RGB24, 3, 2);  // 12 bytes a row with padding
  for (int64_t budget : {0, 1, 53, 54, 60, 54 + 12 * 2 - 1}) {
    tqatest::ShortFile f(budget);
    EXPECT_FALSE(tqa::SaveBMP(view, &f, tqa::CPropertyArray())) << budget;
  }
  tqatest::ShortFile exact(54 + 12 * 2);
  EXPECT_TRUE(tqa::SaveBMP(view, &exact, tqa::CPropertyArray()));
}

}  // namespace
