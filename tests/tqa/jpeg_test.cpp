// The JPEG reader and writer against files and decodes of cjpeg, djpeg, ImageMagick and
// PIL: baseline, progressive and grey files, CMYK refused, hostile headers and scan
// runs refused with a log line and without allocations beyond what the file justifies
// (the test runs with a cap on single allocations, see jpeg_test.cmake), silent
// warnings, quality, failed writes.

#include "tqa/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "childcost.h"
#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"

using imagecheck::Bytes;
using imagecheck::Contents;
using imagecheck::Fill;
using imagecheck::Pixels;
using tqa::CMemFile;
using tqa::EDataType;
using refusalcheck::Lines;
using refusalcheck::LoggedLines;

namespace {

constexpr int kWidth = 45, kHeight = 27;

// A binary PPM of a smooth colour picture.
std::string WritePpm(const tqatest::TempDir& dir) {
  std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      ppm += static_cast<char>(x * 5);
      ppm += static_cast<char>(y * 9);
      ppm += static_cast<char>((x + y) * 3);
    }
  const std::string path = dir.file("in.ppm");
  tqatest::WriteFile(path, ppm);
  return path;
}

// Pixels of a file as PIL decodes it, as RGB.
Bytes PilRgb(const std::string& path) {
  tqatest::TempDir dir;
  const std::string out = dir.file("rgb.bin");
  tqatest::Python(R"(
import sys
from PIL import Image
open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())
)", {path, out});
  return tqatest::ReadFile(out);
}

// Pixels of a file as djpeg decodes it to RGB (PPM body).
Bytes DjpegRgb(const std::string& path) {
  std::string ppm;
  EXPECT_EQ(tqatest::Run("djpeg -rgb -ppm " + tqatest::ShellQuote(path), &ppm), 0);
  size_t at = 0;
  for (int fields = 0; fields < 4; ++fields) {  // magic, width, height, maximum
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
  }
  return Bytes(ppm.begin() + static_cast<long>(at + 1), ppm.end());
}

bool Load(const Bytes& bytes, tqa::TypedImage& image) {
  CMemFile f;
  Fill(f, bytes);
  return tqa::LoadJPEG(&f, image);
}

}  // namespace

TEST(Jpeg, FilesOfOtherToolsLoadWithThePixelsTheyReport) {
  tqatest::TempDir dir;
  const std::string ppm = WritePpm(dir);
  const struct {
    const char* name;
    std::string command;
  } makers[] = {
      {"baseline", "cjpeg -quality 85 -outfile OUT " + tqatest::ShellQuote(ppm)},
      {"progressive", "cjpeg -progressive -outfile OUT " + tqatest::ShellQuote(ppm)},
      {"grey", "cjpeg -grayscale -outfile OUT " + tqatest::ShellQuote(ppm)},
      {"restarts", "cjpeg -restart 1 -sample 1x1 -outfile OUT " + tqatest::ShellQuote(ppm)},
      {"magick", "convert " + tqatest::ShellQuote(ppm) + " -quality 70 -sampling-factor 2x1 OUT"},
      {"magick-grey", "convert " + tqatest::ShellQuote(ppm) + " -colorspace Gray -interlace Plane OUT"},
  };
  for (const auto& m : makers) {
    SCOPED_TRACE(m.name);
    const std::string out = dir.file(std::string(m.name) + ".jpg");
    std::string command = m.command;
    command.replace(command.find("OUT"), 3, tqatest::ShellQuote(out));
    ASSERT_EQ(tqatest::Run(command), 0) << command;
    const Bytes bytes = tqatest::ReadFile(out);
    CMemFile f;
    Fill(f, bytes);
    EXPECT_TRUE(tqa::IsJPEG(&f));
    EXPECT_EQ(f.GetPosition(), 0);
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadJPEG(&f, image));
    EXPECT_EQ(image.type, EDataType::RGB24);
    EXPECT_EQ(image.width, static_cast<uint64_t>(kWidth));
    EXPECT_EQ(image.height, static_cast<uint64_t>(kHeight));
    EXPECT_EQ(image.rowStride, 3u * kWidth);
    const Bytes ours = Pixels(image);
    EXPECT_EQ(ours, PilRgb(out));
    Bytes decoded(3 * kWidth * kHeight);
    ASSERT_TRUE(tqa::JpegDecode(decoded.data(), decoded.size(), bytes.data(), bytes.size()));
    EXPECT_EQ(decoded, ours);
    // Into a block the caller gives for the size, over bytes it held before.
    Bytes given(3 * kWidth * kHeight, 0xA5);
    uint32_t asked = 0;
    f.SeekToBegin();
    ASSERT_TRUE(tqa::LoadJPEG(&f, [&](uint32_t w, uint32_t h) {
      asked = w * h;
      return given.data();
    }));
    EXPECT_EQ(asked, static_cast<uint32_t>(kWidth * kHeight));
    EXPECT_EQ(given, ours);
  }
  // PIL's own file, decoded by djpeg.
  const std::string pil = dir.file("pil.jpg");
  tqatest::Python("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2], quality=60, progressive=True)\n",
                  {ppm, pil});
  tqa::TypedImage image;
  ASSERT_TRUE(Load(tqatest::ReadFile(pil), image));
  EXPECT_EQ(Pixels(image), DjpegRgb(pil));
}

// Progressive files as cjpeg and ImageMagick write them, of flat and smooth pictures (the
// fewest bytes a block, so the most scan work and coefficient memory a byte) at several
// sizes, below and above the sizes from which the bounds grow with the file, and as wide
// as a JPEG goes (the most rows libjpeg buffers besides the coefficients): the bounds
// never refuse them, and they decode as djpeg decodes them.
TEST(Jpeg, OrdinaryProgressiveFilesOfEverySizeLoad) {
  tqatest::TempDir dir;
  const struct {
    bool flat;  // grey 128, or a gradient from red to blue down the picture
    int width, height;
  } pictures[] = {{true, 64, 64}, {true, 900, 900}, {true, 2400, 2400}, {false, 900, 900}, {false, 65000, 24}};
  const char* makers[] = {"cjpeg -progressive", "cjpeg -progressive -grayscale", "cjpeg -progressive -quality 10",
                          "convert -interlace JPEG -quality 5"};
  for (const auto& p : pictures) {
    const std::string ppm = dir.file("in.ppm");
    std::string picture = fmt::format("P6\n{} {}\n255\n", p.width, p.height);
    for (int y = 0; y < p.height; ++y) {
      const auto red = static_cast<char>(p.flat ? 128 : 255 - 255 * y / (p.height - 1));
      const auto blue = static_cast<char>(p.flat ? 128 : 255 * y / (p.height - 1));
      for (int x = 0; x < p.width; ++x) picture += {red, p.flat ? red : '\0', blue};
    }
    tqatest::WriteFile(ppm, picture);
    for (const char* maker : makers) {
      SCOPED_TRACE(fmt::format("{} {} {}x{}", maker, p.flat ? "flat" : "gradient", p.width, p.height));
      const std::string out = dir.file("out.jpg");
      const bool magick = std::string(maker).starts_with("convert");
      if (magick && p.width > 16000) continue;  // wider than Debian's ImageMagick policy allows
      ASSERT_EQ(tqatest::Run(magick ? fmt::format("{} {} {}", maker, tqatest::ShellQuote(ppm), tqatest::ShellQuote(out))
                                    : fmt::format("{} -outfile {} {}", maker, tqatest::ShellQuote(out), tqatest::ShellQuote(ppm))),
                0);
      tqatest::LogCapture log;
      tqa::TypedImage image;
      ASSERT_TRUE(Load(tqatest::ReadFile(out), image));
      EXPECT_EQ(LoggedLines(log.Take()), Lines{});
      EXPECT_EQ(image.width, static_cast<uint64_t>(p.width));
      EXPECT_EQ(image.height, static_cast<uint64_t>(p.height));
      EXPECT_TRUE(Pixels(image) == DjpegRgb(out));
    }
  }
}

namespace {

// A flat grey 1440 x 1440 picture of cjpeg, progressive in a DC scan and a full AC scan,
// the AC scan then repeated to 200 scans: 32,400 blocks, a coefficient buffer within what
// any stream may have, and scans that each cover every block in a few dozen bytes (its
// tables, and one run of empty blocks) and decode without a warning, as a repeated scan of
// full precision may. The stream stays small enough for the scan-work floor to bound it.
Bytes ManyScansWithinTheCoefficientFloor() {
  tqatest::TempDir dir;
  std::string pgm = "P5\n1440 1440\n255\n";
  pgm.append(size_t{1440} * 1440, static_cast<char>(128));
  tqatest::WriteFile(dir.file("flat.pgm"), pgm);
  tqatest::WriteFile(dir.file("scans.txt"), "0: 0 0 0 0;\n0: 1 63 0 0;\n");
  EXPECT_EQ(tqatest::Run(fmt::format("cjpeg -grayscale -scans {} -outfile {} {}", tqatest::ShellQuote(dir.file("scans.txt")),
                                     tqatest::ShellQuote(dir.file("many.jpg")), tqatest::ShellQuote(dir.file("flat.pgm")))),
            0);
  const Bytes two = tqatest::ReadFile(dir.file("many.jpg"));
  // The AC scan: its tables and its scan, from the segment after the first scan's data to
  // the end-of-image marker.
  const auto marker = [&](size_t i) {
    return two[i] == 0xFF && two[i + 1] != 0x00 && two[i + 1] != 0xFF && (two[i + 1] < 0xD0 || two[i + 1] > 0xD7);
  };
  size_t from = 2;
  while (from + 1 < two.size() && !(two[from] == 0xFF && two[from + 1] == 0xDA)) ++from;
  for (from += 2; from + 1 < two.size() && !marker(from);) ++from;
  EXPECT_LT(from + 2, two.size());
  Bytes b(two.begin(), two.end() - 2);
  const Bytes scan(two.begin() + static_cast<long>(from), two.end() - 2);
  for (int i = 2; i < 200; ++i) b.insert(b.end(), scan.begin(), scan.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

const struct SHostile {
  const char* file;  // in tests/data/hostile, or null for ManyScansWithinTheCoefficientFloor
  size_t destination;  // for JpegDecode, the image's bytes; 0: not tried
  const char* line;    // of both calls
} kHostile[] = {
    // 999 DC scans over 330,625 blocks in 12 KB, which can hold data for 96,944.
    {"jpeg-progressive-4600-999-scans.jpg", 4600 * 4600 * 3,
     "4600 x 4600 pixels in several scans need 42320000 bytes of coefficients, more than 12118 bytes of input "
     "hold data for"},
    // 1,322,500 blocks in 78 KB. (A destination for its 254 MB is beyond this test's
    // allocation cap.)
    {"jpeg-progressive-9200-999-scans.jpg", 0,
     "9200 x 9200 pixels in several scans need 169280000 bytes of coefficients, more than 78126 bytes of input "
     "hold data for"},
    // One 3-byte scan for a 48 MB picture of 391,872 blocks, padded to whole MCUs.
    {"jpeg-progressive-65304x245-sampling.jpg", 65304 * 245 * 3,
     "65304 x 245 pixels in several scans need 50159616 bytes of coefficients, more than 631 bytes of input "
     "hold data for"},
    // Within the coefficient floor: the scan-work bound stops it, at 2^22 blocks walked.
    {nullptr, 1440 * 1440 * 3, "scan 130 takes the blocks walked to 4212000, more than the 4194304 the stream justifies"},
};

Bytes HostileBytes(const SHostile& c) {
  return c.file != nullptr ? tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file))
                           : ManyScansWithinTheCoefficientFloor();
}

}  // namespace

// Each file is refused with its log line before the memory or work its header and scans
// claim: the coefficient buffer of a multi-scan file is bounded by the blocks the stream
// can hold data for, and the blocks its scans walk by the stream's size.
TEST(Jpeg, HostileFilesAreRefusedWithinBounds) {
  for (const SHostile& c : kHostile) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "1440 x 1440, 200 scans");
    const Bytes bytes = HostileBytes(c);
    tqatest::LogCapture log;
    tqa::TypedImage image;
    EXPECT_FALSE(Load(bytes, image));
    EXPECT_EQ(image.data, nullptr);
    Lines lines{std::string("LoadJPEG: ") + c.line};
    if (c.destination != 0) {
      Bytes out(c.destination);
      EXPECT_FALSE(tqa::JpegDecode(out.data(), out.size(), bytes.data(), bytes.size()));
      lines.push_back(std::string("JpegDecode: ") + c.line);
    }
    EXPECT_EQ(LoggedLines(log.Take()), lines);
  }
  // A destination too small for the header's image is refused before any scan is read.
  const Bytes sampling = tqatest::ReadFile(tqatest::DataPath("hostile/jpeg-progressive-65304x245-sampling.jpg"));
  tqatest::LogCapture log;
  uint8_t small[48];
  EXPECT_FALSE(tqa::JpegDecode(small, sizeof small, sampling.data(), sampling.size()));
  EXPECT_EQ(LoggedLines(log.Take()),
            Lines{"JpegDecode: 65304 x 245 pixels need 47998440 bytes, the destination holds 48"});
}

// What the hostile files cost, in a child of its own: well under a second of processor
// time, and at most 64 MB above the peak before, the image (none) aside. The bounds are
// generous for the sanitizers' build; libjpeg's coefficient buffer for the 9200 x 9200
// file alone is 169 MB, zeroed before the first scan.
TEST(Jpeg, HostileFilesCostLittle) {
  for (const SHostile& c : kHostile) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "1440 x 1440, 200 scans");
    const Bytes bytes = HostileBytes(c);
    const tqatest::SChildCost cost = tqatest::CostInChild([&] {
      tqatest::LogCapture log;
      tqa::TypedImage image;
      return Load(bytes, image) ? 1 : 0;
    });
    ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
    EXPECT_EQ(cost.result, 0);
    EXPECT_LT(cost.cpuSeconds, 1.0);
    EXPECT_LT(cost.peakGrowth, int64_t{64} << 20);
  }
}

TEST(Jpeg, RefusalsAreLogged) {
  tqatest::TempDir dir;
  const std::string ppm = WritePpm(dir);
  const std::string progressive = dir.file("p.jpg");
  ASSERT_EQ(tqatest::Run("cjpeg -progressive -outfile " + tqatest::ShellQuote(progressive) + " " + tqatest::ShellQuote(ppm)), 0);
  // The first scan's spectral end raised to 5: a header that reads, a scan that cannot.
  Bytes badScan = tqatest::ReadFile(progressive);
  const uint8_t sos[2] = {0xFF, 0xDA};
  const auto at = std::search(badScan.begin(), badScan.end(), sos, sos + 2);
  ASSERT_NE(at, badScan.end());
  at[12] = 5;
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const size_t image = 3 * kWidth * kHeight;
  const struct {
    const char* what;
    Bytes bytes;
    size_t destination;
    const char* load;    // LoadJPEG's line
    const char* decode;  // JpegDecode's line
  } cases[] = {
      {"text", text, image, "LoadJPEG: Not a JPEG file: starts with 0x68 0x65",
       "JpegDecode: Not a JPEG file: starts with 0x68 0x65"},
      {"cmyk", imagecheck::CmykJpeg(), 16 * 8 * 4, "LoadJPEG: colour space 4 does not give RGB",
       "JpegDecode: colour space 4 does not give RGB"},
      {"bad scan", badScan, image, "LoadJPEG: Invalid progressive parameters Ss=0 Se=5 Ah=0 Al=1",
       "JpegDecode: Invalid progressive parameters Ss=0 Se=5 Ah=0 Al=1"},
      // The destination is checked first: the scan is never reached.
      {"bad scan, small destination", badScan, image - 1,
       "LoadJPEG: Invalid progressive parameters Ss=0 Se=5 Ah=0 Al=1",
       "JpegDecode: 45 x 27 pixels need 3645 bytes, the destination holds 3644"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqatest::LogCapture log;
    tqa::TypedImage decoded;
    EXPECT_FALSE(Load(c.bytes, decoded));
    Bytes out(c.destination);
    EXPECT_FALSE(tqa::JpegDecode(out.data(), out.size(), c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(LoggedLines(log.Take()), (Lines{c.load, c.decode}));
  }
  // The probe answers; it does not refuse.
  tqatest::LogCapture log;
  CMemFile f;
  Fill(f, text);
  EXPECT_FALSE(tqa::IsJPEG(&f));
  EXPECT_EQ(LoggedLines(log.Take()), Lines{});
}

TEST(Jpeg, CmykIsRefused) {
  const Bytes bytes = imagecheck::CmykJpeg();
  tqa::TypedImage image;
  EXPECT_FALSE(Load(bytes, image));
  EXPECT_EQ(image.data, nullptr);
  Bytes out(16 * 8 * 4);
  EXPECT_FALSE(tqa::JpegDecode(out.data(), out.size(), bytes.data(), bytes.size()));
  CMemFile f;
  Fill(f, bytes);
  EXPECT_TRUE(tqa::IsJPEG(&f));  // the header itself is sound
}

TEST(Jpeg, JpegDecodeChecksItsDestination) {
  tqa::TypedImage picture(EDataType::RGB24, 16, 8);
  std::memset(picture.data, 0x80, picture.blockSize());
  CMemFile f;
  ASSERT_TRUE(tqa::SaveJPEG(picture.view(), &f, {}));
  const Bytes bytes = Contents(f);
  Bytes out(384);
  EXPECT_FALSE(tqa::JpegDecode(out.data(), 383, bytes.data(), bytes.size()));
  EXPECT_TRUE(tqa::JpegDecode(out.data(), 384, bytes.data(), bytes.size()));
  EXPECT_FALSE(tqa::JpegDecode(out.data(), 384, bytes.data(), 0));
  EXPECT_FALSE(tqa::JpegDecode(out.data(), 384, bytes.data(), size_t{1} << 32));
  // A caller that gives no block refuses the picture; a stream that is no JPEG never asks.
  tqatest::LogCapture log;
  CMemFile none;
  Fill(none, bytes);
  EXPECT_FALSE(tqa::LoadJPEG(&none, [](uint32_t, uint32_t) -> uint8_t* { return nullptr; }));
  CMemFile text;
  Fill(text, Bytes{'h', 'e', 'l', 'l', 'o'});
  bool asked = false;
  EXPECT_FALSE(tqa::LoadJPEG(&text, [&](uint32_t, uint32_t) {
    asked = true;
    return out.data();
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(LoggedLines(log.Take()), (Lines{"LoadJPEG: out of memory", "LoadJPEG: Not a JPEG file: starts with 0x68 0x65"}));
}

TEST(Jpeg, DamagedAndHostileStreamsFailQuietly) {
  tqa::TypedImage picture(EDataType::RGB24, 64, 48);
  for (uint64_t i = 0; i < picture.blockSize(); ++i) static_cast<uint8_t*>(picture.data)[i] = static_cast<uint8_t>(i * 7);
  CMemFile f;
  ASSERT_TRUE(tqa::SaveJPEG(picture.view(), &f, {}));
  const Bytes good = Contents(f);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();

  // An empty stream and a stream of text are not JPEGs.
  CMemFile empty;
  EXPECT_FALSE(tqa::IsJPEG(&empty));
  tqa::TypedImage image;
  EXPECT_FALSE(Load(Bytes{'h', 'e', 'l', 'l', 'o'}, image));
  EXPECT_EQ(image.data, nullptr);

  // A truncated file is refused, with libjpeg's warning as the reason, in the log and not
  // on the standard streams.
  const Bytes half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  {
    tqatest::LogCapture log;
    EXPECT_FALSE(Load(half, image));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{"LoadJPEG: Premature end of JPEG file"});
  }

  // A frame header that claims 32,768 x 43,691 pixels over a few hundred bytes: 3 bytes a
  // pixel make 2^32 + 32,768 bytes, which a 32-bit product takes for 32,768.
  Bytes huge = good;
  for (size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xAA; huge[i + 6] = 0xAB;  // height
      huge[i + 7] = 0x80; huge[i + 8] = 0x00;  // width
      break;
    }
  tqa::TypedImage kept(EDataType::UInt8, 2, 2);
  EXPECT_FALSE(Load(huge, kept));
  EXPECT_EQ(kept.type, EDataType::UInt8);  // untouched before the image is replaced
  Bytes out(32768);
  EXPECT_FALSE(tqa::JpegDecode(out.data(), out.size(), huge.data(), huge.size()));

  // Every prefix and a run of single-byte damages fail or succeed, but return.
  for (size_t n = 0; n < good.size(); n += 37) {
    (void)Load(Bytes(good.begin(), good.begin() + static_cast<long>(n)), image);
    Bytes bad = good;
    bad[n] ^= 0x5A;
    (void)Load(bad, image);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Jpeg, OurFilesDecodeUnderDjpegToOurPixels) {
  tqatest::TempDir dir;
  tqa::TypedImage picture(EDataType::RGB24, 33, 19, 33 * 3 + 5);  // rows with a gap
  for (uint64_t i = 0; i < picture.blockSize(); ++i) static_cast<uint8_t*>(picture.data)[i] = static_cast<uint8_t>(i * 13 + i / 7);
  CMemFile f;
  tqa::CPropertyArray options;
  options.SetValue("quality", "92");
  ASSERT_TRUE(tqa::SaveJPEG(picture.view(), &f, options));
  const std::string path = dir.file("ours.jpg");
  tqatest::WriteFile(path, Contents(f));
  f.SeekToBegin();
  tqa::TypedImage back;
  ASSERT_TRUE(tqa::LoadJPEG(&f, back));
  EXPECT_EQ(back.width, 33u);
  EXPECT_EQ(back.height, 19u);
  EXPECT_EQ(Pixels(back), DjpegRgb(path));
}

TEST(Jpeg, QualityOption) {
  tqa::TypedImage picture(EDataType::RGB24, 8, 8);
  std::memset(picture.data, 0x40, picture.blockSize());
  auto save = [&](const char* quality) {
    tqa::CPropertyArray options;
    if (quality) options.SetValue("quality", quality);
    CMemFile f;
    EXPECT_TRUE(tqa::SaveJPEG(picture.view(), &f, options));
    return Contents(f);
  };
  const Bytes best = save("100");
  // The first quantisation table: marker, length, table id, then 64 values.
  const uint8_t marker[2] = {0xFF, 0xDB};
  const auto dqt = std::search(best.begin(), best.end(), marker, marker + 2);
  ASSERT_NE(dqt, best.end());
  EXPECT_TRUE(std::all_of(dqt + 5, dqt + 69, [](uint8_t v) { return v == 1; }));
  const Bytes standard = save(nullptr);
  EXPECT_NE(best, standard);
  for (const char* q : {"101", "-5", "abc", "75x"}) EXPECT_EQ(save(q), standard) << q;
  EXPECT_EQ(save("75"), standard);  // libjpeg's default quality
}

TEST(Jpeg, WriterRefusesWhatItWouldOverReadAndReportsFailedWrites) {
  uint8_t grey[64] = {};
  const tqa::TypedImageView wrong(grey, EDataType::UInt8, 8, 8);
  CMemFile f;
  EXPECT_FALSE(tqa::SaveJPEG(wrong, &f, {}));
  const tqa::TypedImageView narrow(grey, EDataType::RGB24, 8, 2, 20);
  EXPECT_FALSE(tqa::SaveJPEG(narrow, &f, {}));
  const tqa::TypedImageView none(nullptr, EDataType::RGB24, 8, 2);
  EXPECT_FALSE(tqa::SaveJPEG(none, &f, {}));
  const tqa::TypedImageView wide(grey, EDataType::RGB24, 70000, 0);
  EXPECT_FALSE(tqa::SaveJPEG(wide, &f, {}));
  EXPECT_EQ(f.size(), 0u);

  tqa::TypedImage picture(EDataType::RGB24, 200, 100);
  for (uint64_t i = 0; i < picture.blockSize(); ++i) static_cast<uint8_t*>(picture.data)[i] = static_cast<uint8_t>(i * 31);
  for (uint64_t limit : {0u, 100u, 5000u}) {
    tqatest::ShortFile failing(limit);
    EXPECT_FALSE(tqa::SaveJPEG(picture.view(), &failing, {})) << limit;
  }
  tqatest::ShortFile roomy(1 << 20);
  EXPECT_TRUE(tqa::SaveJPEG(picture.view(), &roomy, {}));
}
