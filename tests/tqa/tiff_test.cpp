// The TIFF reader and writer against tifffile, PIL, ImageMagick and libtiff's tools: every
// element type in both byte orders, compressed, tiled, planar and multi-page files, our
// output read back by tifffile and checked by tiffinfo and tiffdump, hostile headers and
// failed writes, and the log line of every refusal.

#include "tqa/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"

using imagecheck::Bytes;
using imagecheck::Contents;
using imagecheck::Fill;
using tqatest::Hex;
using tqa::CMemFile;
using tqa::EDataType;
using refusalcheck::Lines;
using refusalcheck::LoggedLines;

namespace {

struct SType {
  EDataType type;
  const char* dtype;  // numpy's name
};

constexpr SType kTypes[] = {
    {EDataType::Int8, "int8"},       {EDataType::UInt8, "uint8"},     {EDataType::Int16, "int16"},
    {EDataType::UInt16, "uint16"},   {EDataType::Int32, "int32"},     {EDataType::UInt32, "uint32"},
    {EDataType::Int64, "int64"},     {EDataType::UInt64, "uint64"},   {EDataType::Flt32, "float32"},
    {EDataType::Flt64, "float64"},
};

constexpr uint32_t kW = 7, kH = 5;

// Writes with tifffile, for each job "path dtype order shape extra", an array of dtype in
// byte order ('<' or '>') and the array's values little-endian beside it (path + ".raw").
void MakeWithTifffile(const std::vector<std::string>& jobs) {
  tqatest::Peer("tiff_tifffile_write.py", jobs);
}

void MakeWithTifffile(const std::string& path, const std::string& dtype, const std::string& order,
                      const std::string& shape = "(5, 7)", const std::string& extra = "") {
  MakeWithTifffile({path + "|" + dtype + "|" + order + "|" + shape + "|" + extra});
}

Bytes Raw(const Bytes& file, uint32_t size, bool* ok) {
  CMemFile f;
  Fill(f, file);
  Bytes out(size);
  *ok = tqa::LoadTIFFRaw(&f, out.data(), size);
  return out;
}

// Values of a TIFF as tifffile reads them, little-endian, with its shape and tags.
// One report for each path, in one run of Python.
std::vector<std::string> TifffileReports(const std::vector<std::string>& paths) {
  const std::string out = tqatest::Peer("tiff_tifffile_report.py", paths);
  std::vector<std::string> reports;
  size_t at = 0;
  while ((at = out.find("=\n", at)) != std::string::npos) {
    at += 2;
    const size_t next = out.find("=\n", at);
    reports.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
  }
  return reports;
}

std::string TifffileReport(const std::string& path) {
  const auto reports = TifffileReports({path});
  return reports.empty() ? std::string() : reports[0];
}

// A directory that claims 100,000 x 100,000 RGB pixels in 138 bytes.
Bytes HugeRgbTiff() {
  tqatest::TempDir dir;
  const std::string path = dir.file("huge.tif");
  tqatest::Python(R"(
import sys, struct
tags = [(256, 4, 100000), (257, 4, 100000), (258, 3, 8), (259, 3, 1), (262, 3, 2),
        (273, 4, 8), (277, 3, 3), (278, 4, 100000), (279, 4, 16)]
ifd = struct.pack('<H', len(tags)) + b''.join(
    struct.pack('<HHII', t, k, 1, v) if k == 4 else struct.pack('<HHIHH', t, k, 1, v, 0) for t, k, v in tags) + b'\0' * 4
open(sys.argv[1], 'wb').write(b'II*\0' + struct.pack('<I', 24) + b'\x80' * 16 + ifd)
)", {path});
  return tqatest::ReadFile(path);
}

// A 21 x 37 page of 16-bit samples in 150 bytes whose one tile claims 32768 x 32768.
Bytes HugeTileTiff(int compression) {
  tqatest::TempDir dir;
  const std::string path = dir.file("hugetile.tif");
  tqatest::Python(R"(
import sys, struct
tags = [(256, 4, 21), (257, 4, 37), (258, 3, 16), (259, 3, int(sys.argv[2])), (262, 3, 1),
        (277, 3, 1), (322, 4, 32768), (323, 4, 32768), (324, 4, 8), (325, 4, 16)]
ifd = struct.pack('<H', len(tags)) + b''.join(
    struct.pack('<HHII', t, k, 1, v) if k == 4 else struct.pack('<HHIHH', t, k, 1, v, 0) for t, k, v in tags) + b'\0' * 4
open(sys.argv[1], 'wb').write(b'II*\0' + struct.pack('<I', 24) + b'\x80' * 16 + ifd)
)", {path, std::to_string(compression)});
  return tqatest::ReadFile(path);
}

}  // namespace

TEST(Tiff, EveryElementTypeInBothByteOrdersReadsAsTifffileWroteIt) {
  tqatest::TempDir dir;
  auto name = [&](const SType& t, const char* order) {
    return dir.file(std::string(t.dtype) + (order[0] == '<' ? "le" : "be") + ".tif");
  };
  std::vector<std::string> jobs;
  for (const SType& t : kTypes)
    for (const char* order : {"<", ">"}) jobs.push_back(name(t, order) + "|" + t.dtype + "|" + order + "|(5, 7)|");
  MakeWithTifffile(jobs);
  for (const SType& t : kTypes)
    for (const char* order : {"<", ">"}) {
      SCOPED_TRACE(std::string(t.dtype) + order);
      const std::string path = name(t, order);
      const Bytes file = tqatest::ReadFile(path);
      const Bytes expected = tqatest::ReadFile(path + ".raw");
      CMemFile f;
      Fill(f, file);
      EXPECT_TRUE(tqa::IsTIFF(&f));
      uint32_t w = 0, h = 0, pages = 0;
      EDataType type = EDataType::None;
      ASSERT_TRUE(tqa::GetTIFFInfo(&f, w, h, type, pages));
      EXPECT_EQ(w, kW);
      EXPECT_EQ(h, kH);
      EXPECT_EQ(type, t.type);
      EXPECT_EQ(pages, 1u);
      EXPECT_EQ(f.GetPosition(), 0);
      bool ok = false;
      EXPECT_EQ(Raw(file, static_cast<uint32_t>(expected.size()), &ok), expected);
      EXPECT_TRUE(ok);
      Raw(file, static_cast<uint32_t>(expected.size() - 1), &ok);
      EXPECT_FALSE(ok);
      Raw(file, static_cast<uint32_t>(expected.size() + 1), &ok);
      EXPECT_FALSE(ok);
    }
}

// Tiled pages of every element type, made by libtiff's tiffcp from tifffile's strips and
// by tifffile itself (compressed), 21 x 37 so that the tiles at the right and bottom edges
// hang over the page: the one-page reader and the multi-page reader (every type, into
// views with gaps and off the samples' alignment) read the samples as written.
TEST(Tiff, TiledPagesOfEveryElementTypeReadAsWritten) {
  tqatest::TempDir dir;
  std::vector<std::string> jobs;
  auto file = [&](const SType& t, const std::string& form) { return dir.file(std::string(t.dtype) + form + ".tif"); };
  for (const SType& t : kTypes) {
    const std::string order = t.type == EDataType::Int16 || t.type == EDataType::Flt32 ? ">" : "<";
    jobs.push_back(file(t, "strips") + "|" + t.dtype + "|" + order + "|(37, 21)|");
    jobs.push_back(file(t, "tifffile") + "|" + t.dtype + "|>|(37, 21)|tile=(16, 16), compression='zlib'");
    jobs.push_back(file(t, "pages") + "|" + t.dtype + "|" + order + "|(3, 37, 21)|photometric='minisblack'");
  }
  MakeWithTifffile(jobs);
  for (const SType& t : kTypes) {
    SCOPED_TRACE(t.dtype);
    ASSERT_EQ(tqatest::Run("tiffcp -t -w 16 -l 32 " + tqatest::ShellQuote(file(t, "strips")) + " " + tqatest::ShellQuote(file(t, "tiffcp"))), 0);
    ASSERT_EQ(tqatest::Run("tiffcp -t -w 32 -l 16 -c lzw " + tqatest::ShellQuote(file(t, "pages")) + " " + tqatest::ShellQuote(file(t, "tiledpages"))), 0);
    const Bytes expected = tqatest::ReadFile(file(t, "strips") + ".raw");
    for (const char* form : {"tiffcp", "tifffile"}) {
      SCOPED_TRACE(form);
      bool ok = false;
      tqatest::LogCapture log;
      EXPECT_EQ(Raw(tqatest::ReadFile(file(t, form)), static_cast<uint32_t>(expected.size()), &ok), expected);
      EXPECT_TRUE(ok);
      EXPECT_EQ(log.Take(), "");
    }
    const Bytes pages = tqatest::ReadFile(file(t, "pages") + ".raw");
    auto mem = std::make_unique<CMemFile>();
    Fill(*mem, tqatest::ReadFile(file(t, "tiledpages")));
    tqa::CMultiPageTIFFFile multi;
    ASSERT_TRUE(multi.Open(std::move(mem)));
    ASSERT_EQ(multi.dataType(), t.type);
    ASSERT_EQ(multi.numImages(), 3u);
    const size_t element = static_cast<size_t>(tqa::DataTypeWidth(t.type));
    const size_t row = 21 * element, stride = row + element + 1;
    auto rowOf = [](const Bytes& b, size_t at, size_t n) {
      return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    };
    for (uint32_t i : {2u, 0u, 1u}) {
      Bytes view(1 + stride * 37, 0xEE);
      ASSERT_TRUE(multi.ReadImage(i, tqa::TypedImageView(view.data() + 1, t.type, 21, 37, stride))) << i;
      for (size_t r = 0; r < 37; ++r)
        ASSERT_EQ(rowOf(view, 1 + r * stride, row), rowOf(pages, (i * 37 + r) * row, row)) << "page " << i << " row " << r;
    }
  }
}

// Tiled RGB and grey pictures of tifffile's, of 8 and 16 bits, with and without alpha, in
// one plane or a plane a sample, uncompressed and deflated, in tiles of 16 x 16 (smaller
// than the buffer libtiff reads a tile of a stream into), 32 x 32 and 16 x 48: each loads
// from a stream to the RGB24 picture tifffile's array makes, which is also what libtiff's
// RGBA interface makes of the file memory-mapped; the three-page files read so page by
// page in the multi-page reader (grey without alpha as its samples, the others so).
TEST(Tiff, TiledPicturesOfAnyTileSizeReadAsTifffileReadsThem) {
  tqatest::TempDir dir;
  std::istringstream lines(tqatest::Peer("tiff_tiles.py", {dir.path()}));
  std::string name, hex;
  size_t files = 0;
  constexpr uint32_t kWidth = 21, kHeight = 37;
  constexpr size_t kPicture = size_t{kWidth} * kHeight * 3;
  while (lines >> name >> hex) {
    SCOPED_TRACE(name);
    ++files;
    const Bytes expected = tqatest::FromHex(hex);
    const Bytes first(expected.begin(), expected.begin() + kPicture);
    const std::string path = dir.file(name);
    {
      tqatest::LogCapture log;
      CMemFile f;
      Fill(f, tqatest::ReadFile(path));
      tqa::TypedImage image;
      ASSERT_TRUE(tqa::LoadTIFF(&f, image)) << log.Take();
      ASSERT_EQ(image.width, kWidth);
      ASSERT_EQ(image.height, kHeight);
      EXPECT_EQ(Bytes(static_cast<uint8_t*>(image.data), static_cast<uint8_t*>(image.data) + kPicture), first);
      EXPECT_EQ(log.Take(), "");
    }
    // 16-bit grey and grey with alpha are left out: libtiff's RGBA interface shifts the
    // rows of their tiles at the right edge, and premultiplies grey by an alpha in
    // separate planes only.
    if (name.rfind("uint8-grey-none-", 0) == 0 || name.find("-rgb-") != std::string::npos) {
      TIFF* mapped = TIFFOpen(path.c_str(), "r");  // libtiff maps the file
      ASSERT_NE(mapped, nullptr);
      std::vector<uint32_t> raster(size_t{kWidth} * kHeight);
      ASSERT_EQ(TIFFReadRGBAImageOriented(mapped, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
      TIFFClose(mapped);
      Bytes rgb;
      for (uint32_t v : raster)
        rgb.insert(rgb.end(), {static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)),
                               static_cast<uint8_t>(TIFFGetB(v))});
      const auto diff = std::mismatch(rgb.begin(), rgb.end(), first.begin());
      EXPECT_EQ(diff.first, rgb.end()) << "byte " << (diff.first - rgb.begin()) << ": " << int(*diff.first) << " "
                                        << int(*diff.second);
    }
    if (expected.size() == kPicture) continue;
    ASSERT_EQ(expected.size(), 3 * kPicture);
    auto mem = std::make_unique<CMemFile>();
    Fill(*mem, tqatest::ReadFile(path));
    tqa::CMultiPageTIFFFile multi;
    ASSERT_TRUE(multi.Open(std::move(mem)));
    const bool rgb = multi.dataType() == EDataType::RGB24;
    EXPECT_EQ(rgb, name.find("-grey-none-") == std::string::npos);
    ASSERT_EQ(multi.numImages(), 3u);
    for (uint32_t i : {2u, 0u, 1u}) {
      SCOPED_TRACE(i);
      const Bytes page(expected.begin() + static_cast<std::ptrdiff_t>(i * kPicture),
                       expected.begin() + static_cast<std::ptrdiff_t>((i + 1) * kPicture));
      if (rgb) {
        tqa::TypedImage image(EDataType::RGB24, kWidth, kHeight, kWidth * 3 + 5);
        ASSERT_TRUE(multi.ReadImage(i, image.view()));
        for (uint32_t r = 0; r < kHeight; ++r)
          ASSERT_EQ(Bytes(static_cast<uint8_t*>(image.data) + r * image.rowStride,
                          static_cast<uint8_t*>(image.data) + r * image.rowStride + kWidth * 3),
                    Bytes(page.begin() + r * kWidth * 3, page.begin() + (r + 1) * kWidth * 3)) << "row " << r;
      } else if (multi.dataType() == EDataType::UInt8) {
        Bytes samples(size_t{kWidth} * kHeight);
        ASSERT_TRUE(multi.ReadImage(i, tqa::TypedImageView(samples.data(), EDataType::UInt8, kWidth, kHeight)));
        for (size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], page[3 * k]) << k;
      } else {
        ASSERT_EQ(multi.dataType(), EDataType::UInt16);
        std::vector<uint16_t> samples(size_t{kWidth} * kHeight);
        ASSERT_TRUE(multi.ReadImage(i, tqa::TypedImageView(samples.data(), EDataType::UInt16, kWidth, kHeight)));
        for (size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k] >> 8, page[3 * k]) << k;
      }
    }
  }
  EXPECT_GT(files, 100u);
}

TEST(Tiff, PicturesOfOtherToolsLoadWithThePixelsPilReports) {
  tqatest::TempDir dir;
  tqatest::Peer("tiff_pil_pictures.py", {dir.path()});
  const std::string d = dir.path() + "/";
  ASSERT_EQ(tqatest::Run("convert " + tqatest::ShellQuote(d + "ppm.ppm") + " -compress zip " + tqatest::ShellQuote(d + "magick.tif")), 0);
  ASSERT_EQ(tqatest::Run("convert " + tqatest::ShellQuote(d + "ppm.ppm") + " -endian MSB -compress lzw " + tqatest::ShellQuote(d + "magick-be.tif")), 0);
  ASSERT_EQ(tqatest::Run("tiffcp -t -w 16 -l 16 -c packbits " + tqatest::ShellQuote(d + "pil.tif") + " " + tqatest::ShellQuote(d + "tiled.tif")), 0);
  ASSERT_EQ(tqatest::Run("tiffcp -p separate -B " + tqatest::ShellQuote(d + "pil.tif") + " " + tqatest::ShellQuote(d + "planar.tif")), 0);
  ASSERT_EQ(tqatest::Run("tiffcp -c jpeg -r 16 " + tqatest::ShellQuote(d + "pil.tif") + " " + tqatest::ShellQuote(d + "jpeg.tif")), 0);
  for (const char* name : {"pil", "palette", "grey", "rgba", "magick", "magick-be", "tiled", "planar", "jpeg"}) {
    SCOPED_TRACE(name);
    const std::string path = d + name + ".tif";
    const std::string pil = tqatest::Python(
        "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).convert('RGB').tobytes().hex())\n", {path});
    CMemFile f;
    Fill(f, tqatest::ReadFile(path));
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadTIFF(&f, image));
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(image.type, EDataType::RGB24);
    ASSERT_EQ(image.width, 23u);
    ASSERT_EQ(image.height, 11u);
    if (std::string(name) != "jpeg") {  // PIL and libtiff upsample JPEG chroma differently
      EXPECT_EQ(Hex(image.data, image.blockSize()) + "\n", pil);
    }
    uint32_t w, h;
    EDataType type;
    ASSERT_TRUE(tqa::GetTIFFInfo(&f, w, h, type));
    EXPECT_EQ(type, std::string(name) == "grey" ? EDataType::UInt8 : EDataType::RGB24);
  }
  // Raw reads take only rows of width x element bytes in one plane, from strips or tiles.
  for (const char* name : {"palette", "planar"}) {
    bool ok = true;
    Raw(tqatest::ReadFile(d + name + ".tif"), 23 * 11 * 3, &ok);
    EXPECT_FALSE(ok) << name;
  }
  const Bytes ppm = tqatest::ReadFile(d + "ppm.ppm");
  for (const char* name : {"pil", "tiled"}) {
    bool ok = false;
    const Bytes rgb = Raw(tqatest::ReadFile(d + name + ".tif"), 23 * 11 * 3, &ok);
    EXPECT_TRUE(ok) << name;
    EXPECT_EQ(rgb, Bytes(ppm.end() - 23 * 11 * 3, ppm.end())) << name;
  }
}

TEST(Tiff, HeaderTest) {
  tqatest::TempDir dir;
  MakeWithTifffile(dir.file("big.tif"), "uint16", ">", "(5, 7)", "bigtiff=True");
  MakeWithTifffile(dir.file("le.tif"), "uint16", "<");
  MakeWithTifffile(dir.file("f16.tif"), "float16", "<");
  CMemFile f;
  for (const char* name : {"big.tif", "le.tif"}) {
    Fill(f, tqatest::ReadFile(dir.file(name)));
    f.SetPosition(3);
    EXPECT_TRUE(tqa::IsTIFF(&f)) << name;
    EXPECT_EQ(f.GetPosition(), 0);
  }
  Bytes bad = tqatest::ReadFile(dir.file("le.tif"));
  bad[2] = 41;
  Fill(f, bad);
  EXPECT_FALSE(tqa::IsTIFF(&f));
  uint32_t w = 0, h = 0;
  EDataType type = EDataType::None;
  EXPECT_FALSE(tqa::GetTIFFInfo(&f, w, h, type));
  EXPECT_EQ(w, 0u);
  Fill(f, Bytes{'I', 'I'});
  EXPECT_FALSE(tqa::IsTIFF(&f));
  Fill(f, tqatest::ReadFile(dir.file("f16.tif")));
  ASSERT_TRUE(tqa::GetTIFFInfo(&f, w, h, type));
  EXPECT_EQ(type, EDataType::RGB24);
}

TEST(Tiff, OurFilesPassLibtiffsToolsAndReadBackInTifffile) {
  tqatest::TempDir dir;
  struct SCase {
    EDataType type;
    const char* dtype;
    int samples;
  };
  const SCase cases[] = {
      {EDataType::Int8, "i1", 1},  {EDataType::UInt8, "u1", 1},  {EDataType::Int16, "i2", 1},
      {EDataType::UInt16, "u2", 1}, {EDataType::Int32, "i4", 1}, {EDataType::UInt32, "u4", 1},
      {EDataType::Int64, "i8", 1},  {EDataType::UInt64, "u8", 1}, {EDataType::Flt32, "f4", 1},
      {EDataType::Flt64, "f8", 1},  {EDataType::RGB24, "u1", 3}, {EDataType::RGBA32, "u1", 4},
  };
  std::vector<std::string> paths, expected;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.dtype + std::to_string(c.samples));
    const size_t bytes = size_t{kW} * kH * static_cast<size_t>(tqa::DataTypeWidth(c.type));
    Bytes data = imagecheck::Pattern(bytes, static_cast<uint32_t>(c.type));
    if (c.type == EDataType::Flt32 || c.type == EDataType::Flt64)  // finite values only
      for (size_t i = 0; i < bytes; i += static_cast<size_t>(tqa::DataTypeWidth(c.type)))
        data[i + static_cast<size_t>(tqa::DataTypeWidth(c.type)) - 1] &= 0x3F;
    CMemFile f;
    ASSERT_TRUE(tqa::SaveTIFFRaw(&f, data.data(), kW, kH, c.type));
    const std::string path = dir.file("ours" + std::to_string(paths.size()) + ".tif");
    tqatest::WriteFile(path, Contents(f));
    std::string info, dump;
    EXPECT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info), 0) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_EQ(tqatest::Run("tiffdump " + tqatest::ShellQuote(path) + " 2>&1", &dump), 0);
    EXPECT_NE(dump.find("Tarvisk"), std::string::npos) << dump;
    const std::string shape = c.samples == 1 ? "(5, 7)" : "(5, 7, " + std::to_string(c.samples) + ")";
    const char* format = c.samples > 1 ? "none" : c.dtype[0] == 'i' ? "2" : c.dtype[0] == 'u' ? "1" : "3";
    paths.push_back(path);
    expected.push_back(std::string("1 ") + c.dtype + " " + shape + " " + format + " Tarvisk " +
                       (c.samples == 1 ? "1" : "2") + " < False\n" + Hex(data.data(), data.size()) + "\n");
  }
  EXPECT_EQ(TifffileReports(paths), expected);
  uint8_t buffer[16] = {};
  CMemFile f;
  for (EDataType refused : {EDataType::RGB48, EDataType::RGBA64, EDataType::None, static_cast<EDataType>(99)})
    EXPECT_FALSE(tqa::SaveTIFFRaw(&f, buffer, 2, 1, refused));
  EXPECT_EQ(f.size(), 0u);

  // SaveTIFF: an RGB24 view with gaps between rows, Software "Pellom".
  tqa::TypedImage picture(EDataType::RGB24, 9, 4, 9 * 3 + 2);
  for (uint64_t i = 0; i < picture.blockSize(); ++i) static_cast<uint8_t*>(picture.data)[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(tqa::SaveTIFF(picture.view(), &f, {}));
  const std::string path = dir.file("picture.tif");
  tqatest::WriteFile(path, Contents(f));
  const std::string report = TifffileReport(path);
  EXPECT_EQ(report.rfind("1 u1 (4, 9, 3) none Pellom 2 < False", 0), 0u) << report;
  std::string rows;
  for (uint64_t r = 0; r < 4; ++r) rows += Hex(static_cast<uint8_t*>(picture.data) + r * picture.rowStride, 27);
  EXPECT_NE(report.find(rows), std::string::npos);
  // Only RGB24 views with rows of three bytes a pixel are written.
  uint8_t grey[36] = {};
  CMemFile g;
  EXPECT_FALSE(tqa::SaveTIFF(tqa::TypedImageView(grey, EDataType::UInt8, 6, 6), &g, {}));
  EXPECT_FALSE(tqa::SaveTIFF(tqa::TypedImageView(grey, EDataType::RGB24, 6, 2, 17), &g, {}));
  EXPECT_EQ(g.size(), 0u);
}

TEST(Tiff, WritersReportFailedWrites) {
  uint16_t data[40 * 30] = {};
  for (uint64_t limit : {0u, 10u, 1000u, 1300u}) {
    tqatest::ShortFile failing(limit);
    EXPECT_FALSE(tqa::SaveTIFFRaw(&failing, data, 40, 30, EDataType::UInt16)) << limit;
    tqatest::ShortFile again(limit);
    tqa::TypedImage picture(EDataType::RGB24, 20, 20);
    std::memset(picture.data, 1, picture.blockSize());
    EXPECT_FALSE(tqa::SaveTIFF(picture.view(), &again, {})) << limit;
  }
  tqa::CMultiPageTIFFFile multi;
  ASSERT_TRUE(multi.Create(std::make_unique<tqatest::ShortFile>(3000), 40, 30, EDataType::UInt16, false));
  const tqa::TypedImageView page(data, EDataType::UInt16, 40, 30);
  bool all = multi.WriteImage(page);
  all = multi.WriteImage(page) && all;
  all = multi.Close() && all;
  EXPECT_FALSE(all);
}

TEST(Tiff, MultiPageFilesWriteAndRead) {
  tqatest::TempDir dir;
  constexpr uint32_t w = 6, h = 3;
  float pages[2][w * h];
  for (uint32_t i = 0; i < w * h; ++i) {
    pages[0][i] = static_cast<float>(i) * 0.5f;
    pages[1][i] = -static_cast<float>(i) * 3.25f;
  }
  tqa::CMultiPageTIFFFile multi;
  EXPECT_FALSE(multi.Create(std::make_unique<CMemFile>(), w, h, EDataType::Int8, false));
  EXPECT_FALSE(multi.IsOpen());
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    CMemFile target;
    ASSERT_TRUE(multi.Create(std::make_unique<imagecheck::CForwardFile>(&target), w, h, EDataType::Flt32, big));
    EXPECT_TRUE(multi.IsOpen());
    EXPECT_FALSE(multi.WriteImage(tqa::TypedImageView(pages[0], EDataType::Flt32, w - 1, h)));
    EXPECT_FALSE(multi.WriteImage(tqa::TypedImageView(pages[0], EDataType::UInt32, w, h)));
    ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(pages[0], EDataType::Flt32, w, h)));
    ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(pages[1], EDataType::Flt32, w, h)));
    ASSERT_TRUE(multi.Close());
    EXPECT_FALSE(multi.IsOpen());
    EXPECT_EQ(multi.numImages(), 2u);
    const Bytes file = Contents(target);
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file[2], big ? 43 : 42);
    const std::string path = dir.file("multi.tif");
    tqatest::WriteFile(path, file);
    std::string info;
    EXPECT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info), 0) << info;
    const std::string line = std::string("2 f4 (3, 6) 3 VOLQ Skelvane 1 < ") + (big ? "True" : "False") + "\n";
    EXPECT_EQ(TifffileReport(path), line + Hex(pages[0], sizeof pages[0]) + "\n" + line +
                                        Hex(pages[1], sizeof pages[1]) + "\n");

    // Reading leaves the stream as it was.
    target.SeekToBegin();
    ASSERT_TRUE(multi.Open(std::make_unique<imagecheck::CForwardFile>(&target)));
    EXPECT_EQ(multi.dataType(), EDataType::Flt32);
    EXPECT_EQ(multi.width(), w);
    EXPECT_EQ(multi.height(), h);
    EXPECT_EQ(multi.numImages(), 2u);
    float got[w * h + 1] = {};
    for (uint32_t index : {1u, 0u, 1u}) {
      std::memset(got, 0, sizeof got);
      ASSERT_TRUE(multi.ReadImage(index, tqa::TypedImageView(got, EDataType::Flt32, w, h)));
      EXPECT_EQ(std::memcmp(got, pages[index], sizeof pages[index]), 0) << index;
    }
    EXPECT_FALSE(multi.ReadImage(2, tqa::TypedImageView(got, EDataType::Flt32, w, h)));
    EXPECT_FALSE(multi.ReadImage(0, tqa::TypedImageView(got, EDataType::Flt32, w - 1, h)));
    EXPECT_FALSE(multi.WriteImage(tqa::TypedImageView(got, EDataType::Flt32, w, h)));
    multi.Close();
    EXPECT_EQ(Contents(target), file);
  }
}

TEST(Tiff, MultiPageFilesOfOtherToolsAndPictures) {
  tqatest::TempDir dir;
  for (const char* order : {"<", ">"}) {
    const std::string path = dir.file("three.tif");
    MakeWithTifffile(path, "uint16", order, "(6, 5, 7)", "photometric='minisblack'");
    const Bytes expected = tqatest::ReadFile(path + ".raw");
    auto mem = std::make_unique<CMemFile>();
    Fill(*mem, tqatest::ReadFile(path));
    std::unique_ptr<tqa::IFile> file = std::move(mem);
    uint32_t w, h, pages = 0;
    EDataType type;
    ASSERT_TRUE(tqa::GetTIFFInfo(file.get(), w, h, type, pages));
    EXPECT_EQ(pages, 6u);
    tqa::CMultiPageTIFFFile multi;
    ASSERT_TRUE(multi.Open(std::move(file)));
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(multi.numImages(), 6u);
    EXPECT_EQ(multi.dataType(), EDataType::UInt16);
    uint16_t page[kW * kH];
    for (uint32_t i = 0; i < 6; ++i) {
      ASSERT_TRUE(multi.ReadImage(i, tqa::TypedImageView(page, EDataType::UInt16, kW, kH)));
      EXPECT_EQ(std::memcmp(page, expected.data() + i * sizeof page, sizeof page), 0) << order << i;
    }
  }
  // Samples no element type holds leave the caller owning its stream.
  MakeWithTifffile(dir.file("f16.tif"), "float16", "<", "(2, 5, 7)");
  auto mem = std::make_unique<CMemFile>();
  Fill(*mem, tqatest::ReadFile(dir.file("f16.tif")));
  std::unique_ptr<tqa::IFile> file = std::move(mem);
  tqa::CMultiPageTIFFFile multi;
  EXPECT_FALSE(multi.Open(std::move(file)));
  EXPECT_NE(file, nullptr);
  EXPECT_FALSE(multi.IsOpen());

  // RGB24 pages, rows with gaps.
  CMemFile target;
  tqa::TypedImage a(EDataType::RGB24, 5, 4, 17), b(EDataType::RGB24, 5, 4, 17);
  for (uint64_t i = 0; i < a.blockSize(); ++i) {
    static_cast<uint8_t*>(a.data)[i] = static_cast<uint8_t>(i * 3);
    static_cast<uint8_t*>(b.data)[i] = static_cast<uint8_t>(255 - i);
  }
  ASSERT_TRUE(multi.Create(std::make_unique<imagecheck::CForwardFile>(&target), 5, 4, EDataType::RGB24, false));
  ASSERT_TRUE(multi.WriteImage(a.view()));
  ASSERT_TRUE(multi.WriteImage(b.view()));
  ASSERT_TRUE(multi.Close());
  target.SeekToBegin();
  ASSERT_TRUE(multi.Open(std::make_unique<imagecheck::CForwardFile>(&target)));
  tqa::TypedImage back(EDataType::RGB24, 5, 4, 16);
  for (const tqa::TypedImage* expected : {&a, &b}) {
    ASSERT_TRUE(multi.ReadImage(expected == &a ? 0 : 1, back.view()));
    for (uint64_t r = 0; r < 4; ++r)
      EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(back.data) + r * 16,
                            static_cast<uint8_t*>(expected->data) + r * 17, 15), 0);
  }
}

TEST(Tiff, DamagedAndHostileFilesFailQuietly) {
  tqatest::TempDir dir;
  MakeWithTifffile({dir.file("small.tif") + "|uint16|>|(2, 5, 7)|compression='zlib'",
                    dir.file("tiled.tif") + "|uint16|>|(2, 5, 7)|compression='zlib', tile=(16, 16)"});
  const Bytes huge = HugeRgbTiff();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  CMemFile f;
  Fill(f, huge);
  uint32_t w = 0, h = 0;
  EDataType type;
  ASSERT_TRUE(tqa::GetTIFFInfo(&f, w, h, type));
  EXPECT_EQ(w, 100000u);
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::LoadTIFF(&f, image));
  EXPECT_EQ(image.data, nullptr);
  tqa::CMultiPageTIFFFile multi;
  auto owned = std::make_unique<CMemFile>();
  Fill(*owned, huge);
  ASSERT_TRUE(multi.Open(std::move(owned)));
  tqa::TypedImageView view(image.data, EDataType::RGB24, 100000, 100000);
  view.data = &w;  // never written: the page is refused before
  EXPECT_FALSE(multi.ReadImage(0, view));
  // Every prefix and single-byte damage of strips and of tiles returns.
  uint16_t page[kW * kH];
  for (const char* name : {"small.tif", "tiled.tif"}) {
    const Bytes good = tqatest::ReadFile(dir.file(name));
    for (size_t n = 0; n < good.size(); n += 5) {
      Bytes bad = good;
      bad[n] ^= 0xA5;
      for (const Bytes& bytes : {Bytes(good.begin(), good.begin() + static_cast<long>(n)), bad}) {
        Fill(f, bytes);
        (void)tqa::LoadTIFF(&f, image);
        (void)tqa::LoadTIFFRaw(&f, page, sizeof page);
        auto m = std::make_unique<CMemFile>();
        Fill(*m, bytes);
        if (multi.Open(std::move(m)))
          for (uint32_t i = 0; i < multi.numImages(); ++i)
            (void)multi.ReadImage(i, tqa::TypedImageView(page, EDataType::UInt16, kW, kH));
      }
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Tiff, RefusalsAreLogged) {
  tqatest::TempDir dir;
  MakeWithTifffile({dir.file("u16.tif") + "|uint16|<|(2, 5, 7)|",
                    dir.file("rgb32.tif") + "|uint32|<|(5, 7, 3)|photometric='rgb'",
                    dir.file("f16.tif") + "|float16|<|(2, 5, 7)|"});
  const Bytes twoPages = tqatest::ReadFile(dir.file("u16.tif"));
  const Bytes wideRgb = tqatest::ReadFile(dir.file("rgb32.tif"));
  const Bytes halfFloats = tqatest::ReadFile(dir.file("f16.tif"));
  const std::string sizes = dir.file("sizes.tif");
  tqatest::Python("import sys, numpy, tifffile\n"
                  "with tifffile.TiffWriter(sys.argv[1]) as w:\n"
                  "  w.write(numpy.zeros((5, 7), 'uint16'))\n"
                  "  w.write(numpy.zeros((4, 6), 'uint16'))\n",
                  {sizes});
  const std::string halfReason =
      "16-bit floating-point samples are not read: no element type holds them (32- and 64-bit ones are read)";
  const Bytes huge = HugeRgbTiff();
  const Bytes text = {'h', 'e', 'l', 'l', 'o', '!', '!', '!'};
  uint16_t page[kW * kH] = {};
  const tqa::TypedImageView view(page, EDataType::UInt16, kW, kH);
  const std::string missing = dir.file("none.tif");
  auto memory = [](const Bytes& bytes) {
    auto f = std::make_unique<CMemFile>();
    Fill(*f, bytes);
    return f;
  };
  // Whether either reader takes the page of HugeTileTiff.
  auto readHugeTile = [&](int compression) {
    uint16_t samples[21 * 37];
    tqa::CMultiPageTIFFFile multi;
    const Bytes bytes = HugeTileTiff(compression);
    return tqa::LoadTIFFRaw(memory(bytes).get(), samples, sizeof samples) || !multi.Open(memory(bytes)) ||
           multi.ReadImage(0, tqa::TypedImageView(samples, EDataType::UInt16, 21, 37));
  };
  const struct {
    const char* what;
    std::function<bool()> call;
    Lines lines;
  } cases[] = {
      {"probes answer", [&] {
         uint32_t w, h, n;
         EDataType type;
         return tqa::IsTIFF(memory(text).get()) || tqa::GetTIFFInfo(memory(text).get(), w, h, type, n);
       }, {}},
      {"not a TIFF", [&] {
         tqa::TypedImage image;
         return tqa::LoadTIFF(memory(text).get(), image);
       }, {"LoadTIFF: IFile: Not a TIFF or MDI file, bad magic number 25960 (0x6568)"}},
      {"huge page", [&] {
         tqa::TypedImage image;
         return tqa::LoadTIFF(memory(huge).get(), image);
       }, {"LoadTIFF: 100000 x 100000 pixels, more than 138 bytes of input may decode to"}},
      {"huge tile", [&] { return readHugeTile(COMPRESSION_ADOBE_DEFLATE); }, {"LoadTIFFRaw: tiles of 32768 x 32768 elements, more than 150 bytes of input may decode to",
           "CMultiPageTIFFFile::ReadImage: tiles of 32768 x 32768 elements of page 0, more than 150 bytes of input may "
           "decode to"}},
      // Uncompressed, its 16 bytes are far less than the tile's pixels, which libtiff would
      // read from its offset on whatever the count says.
      {"uncompressed tile shorter than its pixels", [&] { return readHugeTile(COMPRESSION_NONE); }, {"LoadTIFFRaw: tile 0 holds 16 bytes where its pixels take 2147483648",
           "CMultiPageTIFFFile::ReadImage: tile 0 of page 0 holds 16 bytes where its pixels take 2147483648"}},
      {"raw buffer of another size", [&] {
         return tqa::LoadTIFFRaw(memory(twoPages).get(), page, sizeof page - 1);
       }, {"LoadTIFFRaw: a buffer of 69 bytes for 5 rows of 14 bytes"}},
      {"raw type not written", [&] {
         CMemFile out;
         return tqa::SaveTIFFRaw(&out, page, 2, 2, EDataType::RGB48);
       }, {"SaveTIFFRaw: element type 11 is not written"}},
      {"raw path not creatable", [&] {
         return tqa::SaveTIFFRaw(tqa::towide(dir.file("no/such.tif")), page, 2, 2, EDataType::UInt16);
       }, {"SaveTIFFRaw: cannot create a file (no such file or directory) beside \"" + dir.file("no/such.tif") + "\""}},
      {"picture of grey", [&] {
         CMemFile out;
         return tqa::SaveTIFF(view, &out, {});
       }, {"SaveTIFF: not an RGB24 view with rows of 3 x width bytes"}},
      {"failed write", [&] {
         tqatest::ShortFile out(0);
         return tqa::SaveTIFFRaw(&out, page, kW, kH, EDataType::UInt16);
       }, {"SaveTIFFRaw: IFile: Error writing TIFF header"}},
      {"multi-page type not written", [&] {
         tqa::CMultiPageTIFFFile multi;
         return multi.Create(std::make_unique<CMemFile>(), 2, 2, EDataType::Int8, false);
       }, {"CMultiPageTIFFFile::Create: element type 0 is not written"}},
      {"multi-page missing file", [&] {
         tqa::CMultiPageTIFFFile multi;
         return multi.Open(tqa::towide(missing));
       }, {"CMultiPageTIFFFile::Open: cannot open " + missing}},
      {"multi-page unread layout", [&] {
         tqa::CMultiPageTIFFFile multi;
         return multi.Open(memory(wideRgb));
       }, {"CMultiPageTIFFFile::Open: pages of 32 bits, 3 samples, photometric 2, sample format 1 are not read: "
           "Sorry, can not handle images with 32-bit samples"}},
      {"half floats", [&] {
         tqa::TypedImage image;
         tqa::CMultiPageTIFFFile multi;
         return tqa::LoadTIFF(memory(halfFloats).get(), image) || multi.Open(memory(halfFloats));
       }, {"LoadTIFF: " + halfReason, "CMultiPageTIFFFile::Open: " + halfReason}},
      {"page of another size", [&] {
         tqa::CMultiPageTIFFFile byPath, named, stream;
         if (!byPath.Open(tqa::towide(sizes)) || !named.Open(memory(tqatest::ReadFile(sizes))) ||
             !stream.Open(memory(tqatest::ReadFile(sizes))))
           return true;
         named.SetName("named.tif");
         if (!byPath.ReadImage(0, view)) return true;
         return byPath.ReadImage(1, view) || named.ReadImage(1, view) || stream.ReadImage(1, view);
       }, {"CMultiPageTIFFFile::ReadImage: page 1 (6 x 4 pixels of 16 bits, 1 samples, photometric 1, sample format 1) "
           "differs from the first (7 x 5 pixels of 16 bits, 1 samples, photometric 1, sample format 1) (\"" + sizes +
               "\")",
           "CMultiPageTIFFFile::ReadImage: page 1 (6 x 4 pixels of 16 bits, 1 samples, photometric 1, sample format 1) "
           "differs from the first (7 x 5 pixels of 16 bits, 1 samples, photometric 1, sample format 1) "
           "(\"named.tif\")",
           "CMultiPageTIFFFile::ReadImage: page 1 (6 x 4 pixels of 16 bits, 1 samples, photometric 1, sample format 1) "
           "differs from the first (7 x 5 pixels of 16 bits, 1 samples, photometric 1, sample format 1)"}},
      {"multi-page huge page", [&] {
         tqa::CMultiPageTIFFFile multi;
         uint8_t never[3];  // the page is refused before anything is written
         return !multi.Open(memory(huge)) ||
                multi.ReadImage(0, tqa::TypedImageView(never, EDataType::RGB24, 100000, 100000));
       }, {"CMultiPageTIFFFile::ReadImage: 100000 x 100000 pixels, more than 138 bytes of input may decode to"}},
      {"multi-page reads", [&] {
         tqa::CMultiPageTIFFFile multi;
         if (!multi.Open(memory(twoPages))) return true;
         const bool wrongView = multi.ReadImage(0, tqa::TypedImageView(page, EDataType::Int16, kW, kH));
         const bool beyond = multi.ReadImage(2, view);
         const bool unopened = tqa::CMultiPageTIFFFile().ReadImage(0, view);
         const bool unwritable = multi.WriteImage(view);
         return wrongView || beyond || unopened || unwritable;
       }, {"CMultiPageTIFFFile::ReadImage: the view differs from the file's pages in size or type",
           "CMultiPageTIFFFile::ReadImage: page 2 of a file of 2 pages", "CMultiPageTIFFFile::ReadImage: no file open",
           "CMultiPageTIFFFile::WriteImage: no file created"}},
      {"multi-page failed write", [&] {
         tqa::CMultiPageTIFFFile multi;
         if (!multi.Create(std::make_unique<tqatest::ShortFile>(40), kW, kH, EDataType::UInt16, false)) return true;
         // The page that does not fit fails at once, and once.
         const bool written = multi.WriteImage(view);
         return multi.Close() || written;
       }, {"CMultiPageTIFFFile::WriteImage: 234 bytes at offset 8 cannot be written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::LogCapture log;
    EXPECT_FALSE(c.call());
    EXPECT_EQ(LoggedLines(log.Take()), c.lines);
  }
}

// Pages whose directory lists one strip or tile fewer than the page needs, gives the last
// one the offset 0, or lists it ending a byte past the end of the file, in strips and in
// tiles, RGB with the samples of a pixel together and in planes, and 16-bit grey: the
// one-page readers and the multi-page reader (at a path, which its lines name) refuse
// such a page with one line, and read an undamaged one before it. libtiff gives an
// unlisted one the offset 0 and would read the file's first bytes as its pixels. So is the
// tiled file found so refused, whose tiles of a plane a sample are listed for the first
// plane alone.
// A PackBits strip whose first run is longer than its row: libtiff warns, drops the rest
// of the run and decodes on, the row's end taken from the next run. Every reader refuses
// the page with libtiff's warning; the same strip with a run of the row's length reads.
TEST(Tiff, APageLibtiffWarnsAboutWhileDecodingIsRefusedWithTheWarning) {
  tqatest::TempDir dir;
  const uint32_t w = 8, h = 2;
  auto packbits = [&](uint8_t firstRun) {
    const std::string path = dir.file("packbits.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // Two literal runs of a row each: 0x07 takes the 8 bytes behind it.
    uint8_t strip[] = {firstRun, 1, 2, 3, 4, 5, 6, 7, 8, 0x07, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(TIFFWriteRawStrip(t, 0, strip, sizeof strip), static_cast<tmsize_t>(sizeof strip));
    TIFFClose(t);
    const Bytes bytes = tqatest::ReadFile(path);
    std::remove(path.c_str());
    return bytes;
  };
  for (const uint8_t run : {uint8_t{0x07}, uint8_t{0x7F}}) {
    SCOPED_TRACE(run);
    const Bytes bytes = packbits(run);
    tqatest::LogCapture log;
    CMemFile f;
    Fill(f, bytes);
    Bytes samples(w * h);
    const bool raw = tqa::LoadTIFFRaw(&f, samples.data(), w * h);
    tqa::TypedImage picture;
    const bool rgb = tqa::LoadTIFF(&f, picture);
    tqa::CMultiPageTIFFFile multi;
    auto m = std::make_unique<CMemFile>();
    Fill(*m, bytes);
    ASSERT_TRUE(multi.Open(std::move(m)));
    Bytes page(w * h);
    const bool paged = multi.ReadImage(0, tqa::TypedImageView(page.data(), EDataType::UInt8, w, h));
    const Lines lines = LoggedLines(log.Take());
    if (run == 0x07) {
      EXPECT_TRUE(raw && rgb && paged);
      EXPECT_EQ(lines, Lines{});
      EXPECT_EQ(samples, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
      EXPECT_EQ(page, samples);
      continue;
    }
    EXPECT_FALSE(raw || rgb || paged);
    // Every reader decodes the strip whole, which the run passes by 112 bytes.
    const std::string warning = "are damaged: PackBitsDecode: Discarding 112 bytes to avoid buffer overrun";
    EXPECT_EQ(lines, (Lines{"LoadTIFFRaw: the pixels " + warning, "LoadTIFF: the pixels " + warning,
                            "CMultiPageTIFFFile::ReadImage: the pixels of page 0 " + warning}));
  }
}

TEST(Tiff, APageThatDoesNotListTheStripsOrTilesItNeedsIsRefused) {
  tqatest::TempDir dir;
  std::istringstream lines(tqatest::Peer("tiff_damaged_chunks.py", {dir.path()}));
  constexpr uint32_t kWidth = 40, kHeight = 21;
  std::string name, kind, damaged, chunk;
  uint32_t index = 0, count = 0;
  uint64_t size = 0, at = 0;
  size_t files = 0;
  while (lines >> name >> kind >> damaged >> chunk >> index >> count >> size >> at) {
    SCOPED_TRACE(name);
    ++files;
    const std::string path = dir.file(name);
    const bool rgb = kind == "rgb";
    // Why page `page` is refused, "" where it reads; `of` names it.
    const auto why = [&](uint32_t page, const std::string& of) -> std::string {
      if (damaged == "-" || page < std::stoul(damaged)) return "";
      if (size == 0) return chunk + " " + std::to_string(index) + of + " is not listed (the page needs " +
                            std::to_string(count) + ")";
      return chunk + " " + std::to_string(index) + of + " (" + std::to_string(size) + " bytes at offset " +
             std::to_string(at) + ") passes the end of the file of " + std::to_string(at + size - 1) + " bytes";
    };
    {
      tqatest::LogCapture log;
      CMemFile f;
      Fill(f, tqatest::ReadFile(path));
      tqa::TypedImage image;
      std::vector<uint16_t> samples(size_t{kWidth} * kHeight);
      const bool read = rgb ? tqa::LoadTIFF(&f, image)
                            : tqa::LoadTIFFRaw(&f, samples.data(), static_cast<uint32_t>(samples.size() * 2));
      const std::string reason = why(0, "");
      EXPECT_EQ(read, reason.empty());
      EXPECT_EQ(LoggedLines(log.Take()),
                reason.empty() ? Lines{} : Lines{(rgb ? "LoadTIFF: " : "LoadTIFFRaw: ") + reason});
    }
    tqa::CMultiPageTIFFFile multi;
    ASSERT_TRUE(multi.Open(tqa::towide(path)));
    ASSERT_EQ(multi.numImages(), 2u);
    tqa::TypedImage page(multi.dataType(), kWidth, kHeight);
    for (uint32_t i : {0u, 1u}) {
      SCOPED_TRACE(i);
      tqatest::LogCapture log;
      const std::string reason = why(i, " of page " + std::to_string(i) + " of \"" + path + "\"");
      EXPECT_EQ(multi.ReadImage(i, page.view()), reason.empty());
      EXPECT_EQ(LoggedLines(log.Take()),
                reason.empty() ? Lines{} : Lines{"CMultiPageTIFFFile::ReadImage: " + reason});
    }
  }
  EXPECT_EQ(files, 6u * 7);

  tqatest::LogCapture log;
  CMemFile f;
  Fill(f, tqatest::ReadFile(tqatest::DataPath("hostile/tiled-separate-rgb8-width-64-6-of-24-tiles-1856b.tif")));
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::LoadTIFF(&f, image));
  EXPECT_EQ(LoggedLines(log.Take()), Lines{"LoadTIFF: tile 6 is not listed (the page needs 24)"});
}

TEST(Tiff, PathsOnTheNativeFileSystem) {
  tqatest::TempDir dir;
  const std::wstring raw = tqa::towide(dir.file("raw.tif"));
  uint16_t data[kW * kH];
  for (uint32_t i = 0; i < kW * kH; ++i) data[i] = static_cast<uint16_t>(i * 1001);
  ASSERT_TRUE(tqa::SaveTIFFRaw(raw, data, kW, kH, EDataType::UInt16));
  EXPECT_EQ(TifffileReport(dir.file("raw.tif")), "1 u2 (5, 7) 1 Tarvisk 1 < False\n" + Hex(data, sizeof data) + "\n");
  EXPECT_FALSE(tqa::SaveTIFFRaw(tqa::towide(dir.file("missing/raw.tif")), data, kW, kH, EDataType::UInt16));

  const std::wstring path = tqa::towide(dir.file("multi.tif"));
  tqa::CMultiPageTIFFFile multi;
  ASSERT_TRUE(multi.Create(path, kW, kH, EDataType::UInt16, false));
  ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(data, EDataType::UInt16, kW, kH)));
  ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(data, EDataType::UInt16, kW, kH)));
  ASSERT_TRUE(multi.Close());
  const Bytes before = tqatest::ReadFile(dir.file("multi.tif"));
  ASSERT_TRUE(multi.Open(tqa::fileSystem(), path));
  EXPECT_EQ(multi.numImages(), 2u);
  uint16_t back[kW * kH] = {};
  ASSERT_TRUE(multi.ReadImage(1, tqa::TypedImageView(back, EDataType::UInt16, kW, kH)));
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
  multi.Close();
  EXPECT_EQ(tqatest::ReadFile(dir.file("multi.tif")), before);
  EXPECT_FALSE(multi.Open(tqa::towide(dir.file("none.tif"))));
  EXPECT_FALSE(multi.Create(nullptr, path, kW, kH, EDataType::UInt16, false));
}

namespace {

// Writes pages of w x h elements of type (page i holds bytes i + 1) until one is refused
// or count are written; the file's bytes.
Bytes WritePages(EDataType type, uint32_t w, uint32_t h, uint32_t count, bool big, uint32_t* written,
                 bool* closed) {
  CMemFile target;
  tqa::CMultiPageTIFFFile multi;
  *written = 0;
  if (!multi.Create(std::make_unique<imagecheck::CForwardFile>(&target), w, h, type, big)) return {};
  Bytes page(size_t{w} * h * static_cast<size_t>(tqa::DataTypeWidth(type)));
  for (uint32_t i = 0; i < count; ++i) {
    std::fill(page.begin(), page.end(), static_cast<uint8_t>(i + 1));
    if (!multi.WriteImage(tqa::TypedImageView(page.data(), type, w, h))) break;
    ++*written;
  }
  *closed = multi.Close();
  return Contents(target);
}

Bytes WriteUInt16Pages(uint32_t w, uint32_t h, uint32_t count, bool big, uint32_t* written, bool* closed) {
  return WritePages(EDataType::UInt16, w, h, count, big, written, closed);
}

}  // namespace

// A classic file is held to what its 32-bit offsets address (here a limit lowered to a few
// pages): the page that would pass it is refused with one line naming the limit before a
// byte of it is written; the pages before it stay, the file closes true, holds exactly the
// bytes of a file of those pages alone and reads so in tifffile and tiffinfo. A BigTIFF
// takes the page.
TEST(Tiff, AClassicFileRefusesThePagePastItsLimitAndKeepsThePagesBefore) {
  tqatest::TempDir dir;
  constexpr uint32_t w = 40, h = 30;
  uint32_t written = 0;
  bool closed = false;
  const Bytes three = WriteUInt16Pages(w, h, 3, false, &written, &closed);
  ASSERT_EQ(written, 3u);
  const uint64_t limit = three.size() + w * h;  // less than another page
  const imagecheck::SClassicLimit lowered(limit);
  tqatest::LogCapture log;
  const Bytes kept = WriteUInt16Pages(w, h, 5, false, &written, &closed);
  EXPECT_EQ(LoggedLines(log.Take()),
            Lines{"CMultiPageTIFFFile::WriteImage: a classic TIFF holds at most " + std::to_string(limit) +
                  " bytes (its offsets are 32 bits): page 3 does not fit behind the " + std::to_string(three.size()) +
                  " bytes of the pages before it, which the file keeps"});
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(closed);
  EXPECT_EQ(kept, three);
  const std::string path = dir.file("kept.tif");
  tqatest::WriteFile(path, kept);
  std::string info;
  EXPECT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info), 0) << info;
  const auto reports = TifffileReport(path);
  EXPECT_EQ(reports.rfind("3 u2 (30, 40) 1 VOLQ Skelvane 1 < False\n", 0), 0u) << reports;

  const Bytes big = WriteUInt16Pages(w, h, 5, true, &written, &closed);
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(closed);
  ASSERT_GT(big.size(), limit);
  EXPECT_EQ(big[2], 43);
}

// What the planning of a copy relies on: whenever ClassicHolds says n pages fit the limit,
// a classic file takes all n, for limits between one page and several.
TEST(Tiff, PagesClassicHoldsPromisesAreTaken) {
  struct SCase {
    EDataType type;
    uint32_t w, h;
  };
  for (const auto& [type, w, h] : {SCase{EDataType::UInt16, 40, 30}, {EDataType::UInt16, 1, 1},
                                   {EDataType::UInt16, 3, 700}, {EDataType::UInt16, 700, 3},
                                   {EDataType::RGB24, 1, 1}, {EDataType::RGB24, 2731, 5}, {EDataType::Flt64, 1025, 9},
                                   {EDataType::UInt8, 8193, 2}}) {
    uint32_t written = 0;
    bool closed = false;
    const Bytes one = WritePages(type, w, h, 1, false, &written, &closed);
    for (uint64_t limit = one.size(); limit < one.size() * 6; limit += one.size() / 3 + 1) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + ": " + std::to_string(w) + " x " + std::to_string(h) +
                   " limit " + std::to_string(limit));
      const imagecheck::SClassicLimit lowered(limit);
      uint64_t promised = 0;
      while (tqa::CMultiPageTIFFFile::ClassicHolds(w, h, type, promised + 1)) ++promised;
      if (promised == 0) continue;  // a file holds one page at least
      EXPECT_GE(promised * 2 + 1, limit / one.size());  // not far below what fits
      tqatest::LogCapture log;
      WritePages(type, w, h, static_cast<uint32_t>(promised), false, &written, &closed);
      EXPECT_EQ(written, promised);
      EXPECT_TRUE(closed);
      EXPECT_EQ(log.Take(), "");
    }
  }
  EXPECT_TRUE(tqa::CMultiPageTIFFFile::ClassicHolds(640, 512, EDataType::UInt16, 6500));
  EXPECT_FALSE(tqa::CMultiPageTIFFFile::ClassicHolds(640, 512, EDataType::UInt16, 6600));
  EXPECT_FALSE(tqa::CMultiPageTIFFFile::ClassicHolds(0xFFFFFFFFu, 0xFFFFFFFFu, EDataType::Flt64, 0xFFFFFFFFu));
}

namespace {

// The offset of each directory of a TIFF, walked by hand from the header.
std::vector<uint32_t> ClassicDirectories(const Bytes& file) {
  auto u32 = [&](size_t at) { return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
                                         uint32_t{file[at + 3]} << 24; };
  std::vector<uint32_t> out;
  for (uint32_t at = u32(4); at != 0 && out.size() < 1000; at = u32(at + 2 + 12 * (file[at] | file[at + 1] << 8)))
    out.push_back(at);
  return out;
}

// A stream that hands out at most 5 bytes a read, as a pipe or a slow network file may.
class CTrickleFile : public CMemFile {
 public:
  uint32_t Read(void* data, uint32_t count) override { return CMemFile::Read(data, std::min<uint32_t>(count, 5)); }
};

}  // namespace

// Pages are found by the offsets the open walk keeps: in order, backwards and in any order,
// past the point where the reader renews its libtiff handle, in classic files and BigTIFFs
// of tifffile and of our own writer, also through a stream of short reads; the page count
// is GetTIFFInfo's too.
TEST(Tiff, EveryPageReadsInAnyOrder) {
  tqatest::TempDir dir;
  constexpr uint32_t kPages = 300;
  const std::string shape = "(" + std::to_string(kPages) + ", 5, 7)";
  MakeWithTifffile({dir.file("classic.tif") + "|uint16|<|" + shape + "|photometric='minisblack'",
                    dir.file("big.tif") + "|uint16|>|" + shape + "|photometric='minisblack', bigtiff=True"});
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name : {"classic.tif", "big.tif"}) {
    const Bytes expected = tqatest::ReadFile(dir.file(name) + ".raw");
    files.emplace_back(name, tqatest::ReadFile(dir.file(name)));
    // The same pages from our writer, in both forms.
    for (bool big : {false, true}) {
      CMemFile target;
      tqa::CMultiPageTIFFFile multi;
      ASSERT_TRUE(multi.Create(std::make_unique<imagecheck::CForwardFile>(&target), kW, kH, EDataType::UInt16, big));
      for (uint32_t i = 0; i < kPages; ++i)
        ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(const_cast<uint8_t*>(expected.data()) + i * kW * kH * 2,
                                                         EDataType::UInt16, kW, kH)));
      ASSERT_TRUE(multi.Close());
      files.emplace_back(std::string("ours ") + (big ? "big" : "classic"), Contents(target));
    }
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < kPages; ++i) order.push_back(i);
    for (uint32_t i = kPages; i-- > 0;) order.push_back(i);
    for (uint32_t i = 0; i < kPages; ++i) order.push_back(i * 7919 % kPages);
    order.insert(order.end(), {0, 0, 299, 1, 298, 2, 257, 256, 255, 256});
    for (const auto& [what, bytes] : files) {
      SCOPED_TRACE(what);
      CMemFile f;
      Fill(f, bytes);
      uint32_t w, h, pages = 0;
      EDataType type;
      ASSERT_TRUE(tqa::GetTIFFInfo(&f, w, h, type, pages));
      EXPECT_EQ(pages, kPages);
      auto mem = std::make_unique<CMemFile>();
      Fill(*mem, bytes);
      tqa::CMultiPageTIFFFile multi;
      ASSERT_TRUE(multi.Open(std::move(mem)));
      ASSERT_EQ(multi.numImages(), kPages);
      tqatest::LogCapture log;
      uint16_t page[kW * kH];
      for (uint32_t i : order) {
        ASSERT_TRUE(multi.ReadImage(i, tqa::TypedImageView(page, EDataType::UInt16, kW, kH))) << i;
        ASSERT_EQ(std::memcmp(page, expected.data() + i * sizeof page, sizeof page), 0) << i;
      }
      EXPECT_EQ(log.Take(), "");
      // The same through a stream of short reads.
      auto trickle = std::make_unique<CTrickleFile>();
      Fill(*trickle, bytes);
      tqa::CMultiPageTIFFFile slow;
      ASSERT_TRUE(slow.Open(std::move(trickle))) << log.Take();
      ASSERT_EQ(slow.numImages(), kPages);
      for (uint32_t i : {0u, 1u, 2u, 299u, 150u, 151u}) {
        ASSERT_TRUE(slow.ReadImage(i, tqa::TypedImageView(page, EDataType::UInt16, kW, kH))) << i << log.Take();
        ASSERT_EQ(std::memcmp(page, expected.data() + i * sizeof page, sizeof page), 0) << i;
      }
    }
    files.clear();
  }
}

// The open walk follows the directories' links without reading the directories, so a
// page whose directory libtiff refuses costs that page alone (its read is refused with a
// line), not the pages behind it; a chain that loops back or leads out of the file ends
// there, each page counted once.
TEST(Tiff, ADamagedDirectoryCostsItsOwnPageAndChainsEndAtLoops) {
  uint32_t written = 0;
  bool closed = false;
  const Bytes good = WriteUInt16Pages(kW, kH, 5, false, &written, &closed);
  const std::vector<uint32_t> dirs = ClassicDirectories(good);
  ASSERT_EQ(dirs.size(), 5u);
  auto entryOf = [&](const Bytes& b, uint32_t dir, uint16_t tag) -> size_t {
    for (size_t e = dir + 2; e < dir + 2 + 12 * size_t{b[dir]}; e += 12)
      if ((b[e] | b[e + 1] << 8) == tag) return e;
    return 0;
  };
  auto linkOf = [&](const Bytes& b, uint32_t dir) -> size_t { return dir + 2 + 12 * size_t{b[dir]}; };
  auto setLink = [&](Bytes& b, uint32_t dir, uint32_t to) {
    for (int i = 0; i < 4; ++i) b[linkOf(b, dir) + i] = static_cast<uint8_t>(to >> (8 * i));
  };
  // Page 2 without its ImageLength: libtiff refuses the directory.
  Bytes damaged = good;
  const size_t length = entryOf(damaged, dirs[2], 257);
  ASSERT_NE(length, 0u);
  damaged[length] = 0xFF;
  damaged[length + 1] = 0x7F;
  // Page 3 of a compression libtiff does not know.
  Bytes compression = good;
  const size_t scheme = entryOf(compression, dirs[3], 259);
  ASSERT_NE(scheme, 0u);
  compression[scheme + 8] = 0xEF;
  compression[scheme + 9] = 0xBE;
  Bytes loop = good;
  setLink(loop, dirs[4], dirs[1]);
  Bytes outside = good;
  setLink(outside, dirs[3], static_cast<uint32_t>(good.size()) + 100);
  struct SCase {
    const char* what;
    const Bytes* bytes;
    uint32_t pages;
    uint32_t unread;  // a page whose read is refused, or pages
  };
  for (const SCase& c : {SCase{"damaged directory", &damaged, 5, 2}, SCase{"unknown compression", &compression, 5, 3},
                         SCase{"loop", &loop, 5, 5}, SCase{"link outside", &outside, 4, 4}}) {
    SCOPED_TRACE(c.what);
    auto mem = std::make_unique<CMemFile>();
    Fill(*mem, *c.bytes);
    tqa::CMultiPageTIFFFile multi;
    ASSERT_TRUE(multi.Open(std::move(mem)));
    multi.SetName("pages.tif");
    EXPECT_EQ(multi.numImages(), c.pages);
    uint16_t page[kW * kH];
    for (uint32_t i = c.pages; i-- > 0;) {
      tqatest::LogCapture log;
      const bool read = multi.ReadImage(i, tqa::TypedImageView(page, EDataType::UInt16, kW, kH));
      const std::string lines = log.Take();
      EXPECT_EQ(read, i != c.unread) << i << lines;
      if (read) {
        EXPECT_EQ(page[0], i + 1 + ((i + 1) << 8)) << i;
        EXPECT_EQ(lines, "");
      } else {
        // One line, which names the page and the file.
        EXPECT_NE(lines.find("CMultiPageTIFFFile::ReadImage: "), std::string::npos) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find("page " + std::to_string(i)), std::string::npos) << lines;
        EXPECT_NE(lines.find("\"pages.tif\""), std::string::npos) << lines;
      }
    }
  }
}

// Packed rows go to the file as the page's one strip in one write, rows with gaps row by
// row: both give the same file, byte for byte.
TEST(Tiff, PackedAndPaddedRowsWriteTheSameFile) {
  for (EDataType type : {EDataType::UInt8, EDataType::UInt16, EDataType::Flt64, EDataType::RGB24}) {
    SCOPED_TRACE(static_cast<int>(type));
    const size_t row = kW * static_cast<size_t>(tqa::DataTypeWidth(type));
    std::vector<Bytes> files;
    for (const size_t stride : {row, row + 3}) {
      Bytes pixels = imagecheck::Pattern(stride * kH * 2, static_cast<uint32_t>(type));
      CMemFile target;
      tqa::CMultiPageTIFFFile multi;
      ASSERT_TRUE(multi.Create(std::make_unique<imagecheck::CForwardFile>(&target), kW, kH, type, false));
      for (size_t page = 0; page < 2; ++page) {
        // The gaps hold other bytes in each page; only the rows are written.
        Bytes view(stride * kH, static_cast<uint8_t>(0x5A + page));
        for (size_t r = 0; r < kH; ++r)
          std::memcpy(view.data() + r * stride, pixels.data() + (page * kH + r) * row, row);
        ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(view.data(), type, kW, kH, stride)));
      }
      ASSERT_TRUE(multi.Close());
      files.push_back(Contents(target));
    }
    EXPECT_EQ(files[0], files[1]);
  }
}

namespace {

// The tags the multi-page writer gives a page of each element type, as libtiff is handed
// them: the reference files of the tests below are libtiff's own.
struct SPageLayout {
  EDataType type;
  uint16_t bits, samples, photometric, format;  // format 0: no SampleFormat tag
};

constexpr SPageLayout kPageLayouts[] = {{EDataType::UInt8, 8, 1, 1, 1},
                                        {EDataType::UInt16, 16, 1, 1, 1},
                                        {EDataType::Flt32, 32, 1, 1, 3},
                                        {EDataType::RGB24, 8, 3, 2, 0}};

// pages of w x h, one strip each, written by libtiff alone into path.
void WriteWithLibtiff(const std::string& path, const SPageLayout& l, uint32_t w, uint32_t h, bool big,
                      const Bytes& pixels, uint32_t pages) {
  TIFF* t = TIFFOpen(path.c_str(), big ? "w8" : "w");
  ASSERT_NE(t, nullptr);
  const size_t bytes = pixels.size() / pages;
  for (uint32_t n = 0; n < pages; ++n) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    if (l.format != 0) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.format);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "VOLQ Skelvane");
    ASSERT_EQ(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(pixels.data() + n * bytes), static_cast<tmsize_t>(bytes)),
              static_cast<tmsize_t>(bytes));
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

// After its first pages the writer makes each page from the one before, its offsets moved
// on, in one write: the file is byte for byte the one libtiff writes for the same pages,
// in every element type, at sizes whose pages fill whole words and sizes whose pages do
// not (which libtiff pads), from packed rows and from padded ones, in classic files and
// BigTIFF, and each page beyond the first few is two writes: the page, then its link.
TEST(Tiff, LongMultiPageFilesAreLibtiffsOwnBytes) {
  tqatest::TempDir dir;
  constexpr uint32_t kPages = 9;
  const struct {
    uint32_t w, h;
  } sizes[] = {{7, 5}, {1, 1}, {32, 24}, {33, 3}};
  for (const SPageLayout& l : kPageLayouts) {
    for (const auto& size : sizes) {
      for (const bool big : {false, true}) {
        SCOPED_TRACE(testing::Message() << tqa::DataTypeWidth(l.type) << "-byte elements, " << size.w << " x "
                                        << size.h << (big ? ", BigTIFF" : ""));
        const size_t row = size.w * static_cast<size_t>(tqa::DataTypeWidth(l.type));
        const Bytes pixels = imagecheck::Pattern(row * size.h * kPages, size.w * 31 + static_cast<uint32_t>(l.type));
        const std::string path = dir.file("ours.tif");
        std::vector<uint64_t> writes;  // the write calls after each page
        {
          tqa::SIoFaultPlan plan;
          plan.calls = tqa::kIoWrite;
          plan.folder = dir.path();
          tqa::SetIoFaultPlan(plan);
          tqa::CMultiPageTIFFFile multi;
          ASSERT_TRUE(multi.Create(tqa::towide(path), size.w, size.h, l.type, big));
          for (uint32_t n = 0; n < kPages; ++n) {
            // Every third page from rows with gaps between them.
            const size_t stride = n % 3 == 2 ? row + 5 : row;
            Bytes view(stride * size.h, 0xA5);
            for (uint32_t r = 0; r < size.h; ++r)
              std::memcpy(view.data() + r * stride, pixels.data() + (n * size.h + r) * row, row);
            ASSERT_TRUE(multi.WriteImage(tqa::TypedImageView(view.data(), l.type, size.w, size.h, stride))) << n;
            writes.push_back(tqa::IoFaultCalls());
          }
          ASSERT_TRUE(multi.Close());
          tqa::ClearIoFaultPlan();
        }
        WriteWithLibtiff(dir.file("libtiff.tif"), l, size.w, size.h, big, pixels, kPages);
        EXPECT_EQ(tqatest::ReadFile(path), tqatest::ReadFile(dir.file("libtiff.tif")));
        // A classic file of pages that fill whole words (libtiff's padding gives the
        // others no stride) takes two writes a page from the fourth on.
        if (!big && (row * size.h) % 2 == 0) {
          for (uint32_t n = 4; n < kPages; ++n) EXPECT_EQ(writes[n] - writes[n - 1], 2u) << "page " << n;
        }
      }
    }
  }
}

// A page that cannot be written is reported, and the file reads as the pages before it
// in this reader and in libtiff's tools, with no link past them, whichever write fails or
// fills the disk: pages made from the one before, pages of BigTIFF (whose links are 64
// bits) and pages whose pixels are too large to be held (written straight to the file
// before their directory). No later page is taken. Only a disk that, once full, refuses
// even to rewrite bytes it holds can tear a link whose offset needs more bytes than it
// took, and then keep it from being put back: the writer says so.
TEST(Tiff, AFailedPageLeavesThePagesBeforeAndNoLinkPastThem) {
  tqatest::TempDir dir;
  constexpr uint32_t kPages = 7;
  const struct {
    uint32_t w, h;
    bool big;
  } layouts[] = {{kW, kH, false}, {kW, kH, true}, {300, 120, false}};
  const std::string path = dir.file("pages.tif");
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.w << " x " << l.h << (l.big ? ", BigTIFF" : ""));
    const size_t bytes = size_t{l.w} * l.h * 2;
    const Bytes pixels = imagecheck::Pattern(bytes * kPages, 7);
    uint32_t written = 0;
    std::string lines;
    const auto write = [&] {
      written = 0;
      tqatest::LogCapture log;
      const bool ok = [&] {
        tqa::CMultiPageTIFFFile multi;
        if (!multi.Create(tqa::towide(path), l.w, l.h, EDataType::UInt16, l.big)) return false;
        bool all = true;
        for (uint32_t n = 0; n < kPages; ++n) {
          const bool put = multi.WriteImage(
              tqa::TypedImageView(const_cast<uint8_t*>(pixels.data() + n * bytes), EDataType::UInt16, l.w, l.h));
          written += put ? 1 : 0;
          all = all && put;
        }
        return multi.Close() && all;
      }();
      lines = log.Take();
      return ok;
    };
    for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull, tqa::EIoFault::Dying}) {
      const uint64_t calls = tqatest::SweepIoFaults(
          dir.path(), fault, [&] { std::remove(path.c_str()); }, write,
          [&](const tqatest::SFaultCase& c) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(fault) << " at call " << c.call << ", " << written
                                            << " pages reported");
            EXPECT_FALSE(c.result);
            if (written == 0) return;
            tqa::CMultiPageTIFFFile multi;
            ASSERT_TRUE(multi.Open(tqa::towide(path)));
            ASSERT_EQ(multi.numImages(), written);
            for (uint32_t n = 0; n < written; ++n) {
              Bytes got(bytes);
              ASSERT_TRUE(multi.ReadImage(n, tqa::TypedImageView(got.data(), EDataType::UInt16, l.w, l.h))) << n;
              EXPECT_EQ(got, Bytes(pixels.begin() + n * got.size(), pixels.begin() + (n + 1) * got.size())) << n;
            }
            multi.Close();
            // libtiff's tool lists the same pages, and no link to one past them.
            std::string info;
            tqatest::Run("tiffinfo " + tqatest::ShellQuote(path) + " 2>&1", &info);
            EXPECT_EQ(Occurrences(info, "TIFF Directory at offset"), written) << info;
            const bool torn = fault == tqa::EIoFault::DiskFull && lines.find("nor put back to 0") != std::string::npos;
            EXPECT_EQ(Occurrences(info, "Failed to read directory"), torn ? 1u : 0u) << info << lines;
          },
          tqa::kIoWrite);
      EXPECT_GE(calls, kPages);
    }
  }
}
