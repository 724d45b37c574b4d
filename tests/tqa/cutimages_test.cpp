// Pictures of the peers cut short: JPEG (baseline with and without restart markers,
// progressive, grey; cjpeg and ImageMagick), PNG (PIL and ImageMagick, plain, interlaced
// and 16-bit grey) and TIFF (strips and tiles, uncompressed, deflate, LZW and PackBits,
// and JPEG strips; tifffile, tiffcp and ImageMagick; one page and several), each cut at
// a sample of lengths, and TIFFs whose one strip or tile ends early in a whole file. Each
// read is refused with one line or gives what the peer decodes of the whole file: never a
// pixel the file does not hold. A JPEG or PNG cut anywhere has lost its end and is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/jpeg.h"
#include "tqa/png.h"
#include "tqa/tiff.h"

using imagecheck::Bytes;
using imagecheck::FileOf;
using refusalcheck::LoggedLines;
using tqa::EDataType;

namespace {

struct SCutImagesScript {
  static constexpr const char* name = "cut_images.py";
};
using CutImages = imagecheck::PeerFiles<SCutImagesScript>;

constexpr uint32_t kW = 40, kH = 35, kPages = 3;

// What a reader gives of the bytes, or nothing when it refuses; the function its lines name.
struct SRead {
  std::optional<Bytes> pixels;
  const char* function;
};

std::optional<Bytes> Rows(bool ok, const tqa::TypedImage& image) {
  if (!ok) return std::nullopt;
  // The rows without any padding behind them.
  Bytes rows;
  for (uint64_t r = 0; r < image.height; ++r) {
    const auto* row = static_cast<const uint8_t*>(image.data) + r * image.rowStride;
    rows.insert(rows.end(), row, row + image.width * 3);
  }
  return rows;
}

// The reads a file of the kind goes through, each of them.
std::vector<SRead> Reads(const std::string& kind, const Bytes& bytes) {
  std::vector<SRead> reads;
  tqa::CMemFile f = FileOf(bytes);
  tqa::TypedImage image;
  if (kind == "jpeg") {
    reads.push_back({Rows(tqa::LoadJPEG(&f, image), image), "LoadJPEG"});
    // The decoder of the camera formats' JPEG frames.
    Bytes rgb(size_t{kW} * kH * 3);
    const bool ok = tqa::JpegDecode(rgb.data(), rgb.size(), bytes.data(), bytes.size());
    reads.push_back({ok ? std::optional<Bytes>(rgb) : std::nullopt, "JpegDecode"});
  } else if (kind == "png") {
    reads.push_back({Rows(tqa::LoadPNG(&f, tqa::CPropertyArray(), image), image), "LoadPNG"});
  } else if (kind == "png16") {
    std::vector<uint16_t> samples(size_t{kW} * kH);
    const bool ok = tqa::LoadPNG16(&f, samples.data(), static_cast<uint32_t>(samples.size()));
    const auto* b = reinterpret_cast<const uint8_t*>(samples.data());
    reads.push_back({ok ? std::optional<Bytes>(Bytes(b, b + samples.size() * 2)) : std::nullopt, "LoadPNG16"});
  } else if (kind == "tiffraw") {
    Bytes samples(size_t{kW} * kH * 2);
    const bool ok = tqa::LoadTIFFRaw(&f, samples.data(), static_cast<uint32_t>(samples.size()));
    reads.push_back({ok ? std::optional<Bytes>(samples) : std::nullopt, "LoadTIFFRaw"});
  } else if (kind == "tiffrgb") {
    reads.push_back({Rows(tqa::LoadTIFF(&f, image), image), "LoadTIFF"});
  } else if (kind == "tiffpages") {
    // Pages that open each give their page or are refused; one that does not open offers
    // none. The pages the file offers are at most those it was written with.
    tqa::CMultiPageTIFFFile multi;
    if (!multi.Open(std::make_unique<tqa::CMemFile>(FileOf(bytes)))) {
      reads.push_back({std::nullopt, "CMultiPageTIFFFile::Open"});
      return reads;
    }
    EXPECT_LE(multi.numImages(), kPages);
    for (uint32_t i = 0; i < multi.numImages() && i < kPages; ++i) {
      Bytes page(size_t{kW} * kH * 2);
      const bool ok = multi.ReadImage(i, tqa::TypedImageView(page.data(), EDataType::UInt16, kW, kH));
      // Tagged with its index, so that the comparison takes the right page of the three.
      page.insert(page.begin(), static_cast<uint8_t>(i));
      reads.push_back({ok ? std::optional<Bytes>(page) : std::nullopt, "CMultiPageTIFFFile::ReadImage"});
    }
  }
  return reads;
}

// The whole file's pixels a read must give: the page's, for a tagged page.
Bytes Expected(const Bytes& whole, const Bytes& got, const std::string& kind) {
  if (kind != "tiffpages" || got.empty()) return whole;
  const size_t pageBytes = size_t{kW} * kH * 2;
  const size_t i = got[0];
  Bytes page{got[0]};
  if ((i + 1) * pageBytes <= whole.size())
    page.insert(page.end(), whole.begin() + static_cast<long>(i * pageBytes),
                whole.begin() + static_cast<long>((i + 1) * pageBytes));
  return page;
}

// The lengths a file is cut to: a few bytes in, a sample through the file, and its last
// bytes, where a file loses only its end marker or the last of its data.
std::set<size_t> CutLengths(size_t size) {
  std::set<size_t> lengths;
  for (size_t n : {size_t{16}, size_t{64}, size / 5, size / 3, size / 2, size * 2 / 3, size * 4 / 5, size - 64,
                   size - 16, size - 4, size - 2, size - 1})
    if (n >= 16 && n < size) lengths.insert(n);
  return lengths;
}

// Reads the bytes and checks every read: refused with one line of its function, or the
// peer's pixels of the whole file and no line. Returns whether every read was refused.
bool CheckReads(const std::string& kind, const Bytes& bytes, const Bytes& whole) {
  bool refused = true;
  tqatest::LogCapture log;
  const std::vector<SRead> reads = Reads(kind, bytes);
  const std::vector<std::string> lines = LoggedLines(log.Take());
  size_t refusals = 0;
  for (const SRead& r : reads) {
    if (!r.pixels) {
      ++refusals;
      continue;
    }
    refused = false;
    EXPECT_TRUE(*r.pixels == Expected(whole, *r.pixels, kind)) << r.function << " gives pixels the peer does not";
  }
  EXPECT_EQ(lines.size(), refusals) << testing::PrintToString(lines);
  for (const std::string& line : lines) {
    const bool named = std::any_of(reads.begin(), reads.end(), [&](const SRead& r) {
      return !r.pixels && line.starts_with(std::string(r.function) + ": ");
    });
    EXPECT_TRUE(named) << line;
  }
  return refused;
}

std::string KindOf(const std::string& name) { return name.substr(0, name.find('-')); }

}  // namespace

TEST_F(CutImages, WholeFilesReadAsThePeerDecodesThem) {
  for (const auto& [name, whole] : all()) {
    if (name.find("-short") != std::string::npos) continue;
    SCOPED_TRACE(name);
    EXPECT_FALSE(CheckReads(KindOf(name), Raw(name), whole));
  }
}

TEST_F(CutImages, CutFilesAreRefusedOrReadAsFarAsWhole) {
  for (const auto& [name, whole] : all()) {
    const std::string kind = KindOf(name);
    const Bytes bytes = Raw(name);
    for (size_t n : CutLengths(bytes.size())) {
      SCOPED_TRACE(name + " cut to " + std::to_string(n) + " of " + std::to_string(bytes.size()) + " bytes");
      const bool refused = CheckReads(kind, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), whole);
      // A JPEG or PNG cut anywhere has lost at least its end: the decoders would make up
      // the rest (grey, for a JPEG), so the read is refused.
      if (kind.starts_with("jpeg") || kind.starts_with("png")) {
        EXPECT_TRUE(refused);
      }
    }
  }
}

// A whole file whose middle strip or tile lists half its bytes: its data end early, and
// the decoder (deflate, LZW, PackBits, JPEG) runs out, or an uncompressed one would be
// read on from the bytes behind it.
TEST_F(CutImages, AStripOrTileWhoseDataEndEarlyIsRefused) {
  int files = 0;
  for (const auto& [name, whole] : all()) {
    if (name.find("-short") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++files;
    EXPECT_TRUE(CheckReads(KindOf(name), Raw(name), whole));
  }
  EXPECT_EQ(files, 17);  // strips and tiles, four compressions, grey samples and RGB; JPEG strips
}

// What libjpeg warns about and the pixels do not depend on: bytes behind the end-of-image
// marker (which it never reads) and padding between the segments before the first scan.
// Stray bytes behind a scan's data, which libjpeg also skips with a warning, mean that it
// lost its place in the scan: refused.
TEST_F(CutImages, JpegPaddingBeforeTheScanAndBytesBehindTheEndReadAsTheWholeFile) {
  const Bytes whole = expected("jpeg-cjpeg-baseline.jpg");
  const Bytes bytes = Raw("jpeg-cjpeg-baseline.jpg");
  ASSERT_GT(bytes.size(), 20u);
  ASSERT_EQ(bytes[2], 0xFF);
  ASSERT_EQ(bytes[3], 0xE0);  // the JFIF segment, then the tables
  const size_t tables = 4 + (size_t{bytes[4]} << 8 | bytes[5]);
  Bytes padded = bytes;
  padded.insert(padded.begin() + static_cast<long>(tables), {0x00, 0x00, 0x00});
  Bytes trailing = bytes;
  trailing.insert(trailing.end(), {'t', 'a', 'i', 'l', 0xFF, 0xD8, 0x00});
  for (const Bytes& b : {padded, trailing}) EXPECT_FALSE(CheckReads("jpeg", b, whole));

  Bytes stray = bytes;
  stray.insert(stray.end() - 2, {0x00, 0x00, 0x00});
  tqatest::LogCapture log;
  tqa::CMemFile f = FileOf(stray);
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::LoadJPEG(&f, image));
  EXPECT_EQ(LoggedLines(log.Take()),
            refusalcheck::Lines{"LoadJPEG: Corrupt JPEG data: 3 extraneous bytes before marker 0xd9"});
}

// A colour file without a JFIF segment whose Adobe segment names a colour transform
// libjpeg does not know: libjpeg warns and guesses YCbCr. The probe still tells a JPEG;
// the load refuses it with the warning.
TEST_F(CutImages, AJpegWhoseColourTransformLibjpegGuessesIsRefusedByTheLoadNotTheProbe) {
  const Bytes bytes = Raw("jpeg-cjpeg-baseline.jpg");
  ASSERT_EQ(bytes[3], 0xE0);
  const size_t behindJfif = 4 + (size_t{bytes[4]} << 8 | bytes[5]);
  Bytes adobe = {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0, 0x07};
  adobe.insert(adobe.end(), bytes.begin() + static_cast<long>(behindJfif), bytes.end());
  tqatest::LogCapture log;
  tqa::CMemFile f = FileOf(adobe);
  EXPECT_TRUE(tqa::IsJPEG(&f));
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::LoadJPEG(&f, image));
  EXPECT_EQ(LoggedLines(log.Take()), refusalcheck::Lines{"LoadJPEG: Unknown Adobe color transform code 7"});
  // Transform 1, YCbCr, as the file is: the pixels of the file with its JFIF segment.
  adobe[17] = 0x01;
  EXPECT_FALSE(CheckReads("jpeg", adobe, expected("jpeg-cjpeg-baseline.jpg")));
}

// The cut-short JPEG of the camera formats' frames and of the picture reader names what
// libjpeg found, with and without restart markers.
TEST_F(CutImages, AJpegCutInHalfIsRefusedWithLibjpegsReason) {
  for (const char* name : {"jpeg-cjpeg-baseline.jpg", "jpeg-cjpeg-restart.jpg", "jpeg-cjpeg-progressive.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = Raw(name);
    const Bytes half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    tqatest::LogCapture log;
    tqa::CMemFile f = FileOf(half);
    tqa::TypedImage image;
    EXPECT_FALSE(tqa::LoadJPEG(&f, image));
    Bytes rgb(size_t{kW} * kH * 3);
    EXPECT_FALSE(tqa::JpegDecode(rgb.data(), rgb.size(), half.data(), half.size()));
    EXPECT_EQ(LoggedLines(log.Take()),
              (refusalcheck::Lines{"LoadJPEG: Premature end of JPEG file", "JpegDecode: Premature end of JPEG file"}));
  }
}
