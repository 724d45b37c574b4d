// PNG: files written by Python's PIL, ImageMagick and a small independent PNG writer
// load with the pixels those tools report; our output passes pngcheck and reads back in
// PIL; hostile headers and chunks, short streams and failed writes give false with a log
// line, and no allocation beyond what the file justifies (the test runs with a 64 MiB cap
// on single allocations, see png_test.cmake).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image_checks.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/png.h"

using imagecheck::Bytes;
using imagecheck::FileOf;
using imagecheck::FromHex;
using refusalcheck::Lines;
using refusalcheck::LoggedLines;

namespace {

// Files of PIL, ImageMagick and a hand-made writer (for what PIL cannot write: 16-bit
// colour, bKGD, headers promising more than the file holds), with the RGB bytes PIL
// reports or, for the hand-made files, the values the writer stored.
struct PngPeersScript {
  static constexpr const char* name = "png_files.py";
};
using PngPeers = imagecheck::PeerFiles<PngPeersScript>;

TEST_F(PngPeers, LoadPngGivesThePixelsThePeersReport) {
  for (const char* name : {"rgb8.png", "grey8.png", "grey1.png", "palette.png", "palette_trns.png",
                           "grey_alpha.png", "rgba.png", "rgb_trns.png", "grey_trns.png", "im_interlaced.png",
                           "im_rgb16.png", "rgb16.png", "rgba_bkgd.png"}) {
    SCOPED_TRACE(name);
    tqa::CMemFile f = Open(name);
    ASSERT_TRUE(tqa::IsPNG(&f));
    EXPECT_EQ(f.GetPosition(), 0);
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
    EXPECT_EQ(image.type, tqa::EDataType::RGB24);
    EXPECT_EQ(image.rowStride, 3 * image.width);
    EXPECT_EQ(imagecheck::Pixels(image), expected(name));
  }
}

TEST_F(PngPeers, BackgroundOptionFillsTransparencyUnlessTheFileHasItsOwn) {
  tqa::CPropertyArray red;
  red.SetValue("BackgroundColor", "255");
  tqa::CMemFile f = Open("rgba.png");
  tqa::TypedImage image;
  ASSERT_TRUE(tqa::LoadPNG(&f, red, image));
  const Bytes& plain = expected("rgba.png");
  Bytes want = plain;
  for (size_t i = 0; i < want.size(); i += 6) want[i] = 255, want[i + 1] = 0, want[i + 2] = 0;  // even pixels transparent
  EXPECT_EQ(imagecheck::Pixels(image), want);

  tqa::CMemFile g = Open("rgba_bkgd.png");
  ASSERT_TRUE(tqa::LoadPNG(&g, red, image));
  EXPECT_EQ(imagecheck::Pixels(image), expected("rgba_bkgd.png"));
}

TEST_F(PngPeers, SixteenBitGreyInfoAndSamples) {
  const Bytes& wantBytes = expected("grey16.png");  // file order, most significant byte first
  for (const char* name : {"grey16.png", "grey16_trns.png", "grey16_alpha.png"}) {
    SCOPED_TRACE(name);
    tqa::CMemFile f = Open(name);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(tqa::GetPNG16Info(&f, w, h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(f.GetPosition(), 0);
    uint16_t samples[6] = {};
    ASSERT_TRUE(tqa::LoadPNG16(&f, samples, 6));
    EXPECT_EQ(0, std::memcmp(samples, wantBytes.data(), 12));
  }
  // Doubled into a 6 x 4 grid: each sample a 2 x 2 block.
  tqa::CMemFile f = Open("grey16.png");
  uint16_t big[24] = {};
  ASSERT_TRUE(tqa::LoadPNG16(&f, big, 24));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint16_t want;
      std::memcpy(&want, wantBytes.data() + 2 * ((y / 2) * 3 + x / 2), 2);
      EXPECT_EQ(big[y * 6 + x], want) << x << "," << y;
    }
  for (uint32_t count : {5u, 7u, 23u}) {
    tqa::CMemFile g = Open("grey16.png");
    uint16_t buffer[24] = {};
    EXPECT_FALSE(tqa::LoadPNG16(&g, buffer, count)) << count;
  }
}

TEST_F(PngPeers, SixteenBitReaderRefusesWhatItsBufferCannotHold) {
  uint16_t buffer[64];
  std::memset(buffer, 0x5a, sizeof buffer);
  // 8-bit files, colour files (three samples a pixel), and a size whose 32-bit product wraps to 0.
  for (const char* name : {"grey8.png", "rgb16.png", "im_rgb16.png", "wrap16.png"}) {
    SCOPED_TRACE(name);
    tqa::CMemFile f = Open(name);
    EXPECT_FALSE(tqa::LoadPNG16(&f, buffer, 15));
    EXPECT_FALSE(tqa::LoadPNG16(&f, buffer, 64));
  }
  for (uint16_t v : buffer) ASSERT_EQ(v, 0x5a5a);
  tqa::CMemFile f = Open("grey8.png");
  uint32_t w = 99, h = 99;
  EXPECT_FALSE(tqa::GetPNG16Info(&f, w, h));
  EXPECT_EQ(w, 99u);
}

TEST_F(PngPeers, HostileAndShortStreamsFail) {
  tqa::TypedImage image(tqa::EDataType::UInt16, 2, 2);
  const void* before = image.data;
  tqa::CMemFile huge = Open("huge.png");
  EXPECT_FALSE(tqa::LoadPNG(&huge, tqa::CPropertyArray(), image));
  EXPECT_EQ(image.data, before);  // untouched: refused before any allocation
  EXPECT_EQ(image.type, tqa::EDataType::UInt16);

  const Bytes whole = Raw("rgb8.png");
  for (size_t cut : {size_t{0}, size_t{7}, size_t{8}, size_t{30}, whole.size() / 2, whole.size() - 13}) {
    tqa::CMemFile f = FileOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image)) << cut;
  }
  Bytes corrupt = whole;
  corrupt[40] ^= 0xff;  // inside the image data: a checksum error
  tqa::CMemFile f = FileOf(corrupt);
  EXPECT_FALSE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
}

TEST_F(PngPeers, RefusalsAreLogged) {
  tqa::TypedImage image;
  {
    tqatest::LogCapture log;
    tqa::CMemFile huge = Open("huge.png");
    EXPECT_FALSE(tqa::LoadPNG(&huge, tqa::CPropertyArray(), image));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{"LoadPNG: Image larger than the file"});
  }
  {
    tqatest::LogCapture log;
    const Bytes whole = Raw("rgb8.png");
    tqa::CMemFile cut = FileOf(Bytes(whole.begin(), whole.begin() + 30));
    EXPECT_FALSE(tqa::LoadPNG(&cut, tqa::CPropertyArray(), image));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{"LoadPNG: Read Error"});
  }
  {
    // The caller sizes its buffer by the answer: a size the file cannot hold is refused.
    tqatest::LogCapture log;
    tqa::CMemFile f = Open("wrap16.png");
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(tqa::GetPNG16Info(&f, w, h));
    uint16_t buffer[4];
    EXPECT_FALSE(tqa::LoadPNG16(&f, buffer, 4));
    EXPECT_EQ(LoggedLines(log.Take()),
              (Lines{"GetPNG16Info: Image larger than the file", "LoadPNG16: Buffer too small"}));
  }
  {
    tqatest::LogCapture log;
    tqa::CMemFile f = Open("grey16.png");
    uint16_t buffer[24];
    EXPECT_FALSE(tqa::LoadPNG16(&f, buffer, 7));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{"LoadPNG16: Not what you're expecting"});
  }
}

TEST_F(PngPeers, CompressedChunksAreNotInflated) {
  for (const char* name : {"bomb_ztxt.png", "bomb_itxt.png", "bomb_iccp.png"}) {
    SCOPED_TRACE(name);
    tqatest::LogCapture log;
    tqa::CMemFile f = Open(name);
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
    EXPECT_EQ(imagecheck::Pixels(image), expected("bomb.png"));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{});  // no warning of a chunk cut short for memory
  }
}

TEST(PngHostile, FilesClaimingFarMoreThanTheyHoldAreRefusedBeforeAllocating) {
  // libpng warns of the chunk's length and then skips it in small pieces, unallocated;
  // the stream ends inside it.
  const Lines text = {"tEXt: chunk data is too large", "LoadPNG: Read Error", "tEXt: chunk data is too large",
                      "GetPNG16Info: Read Error"};
  const struct {
    const char* file;
    Lines lines;
  } cases[] = {
      {"png-text-chunk-1.5G.png", text},
      {"png-text-chunk-2G.png", text},
      // 1-bit rows that would fit, expanded to three bytes a pixel: 1.57 GB. (The 16-bit
      // query quietly declines a 1-bit file.)
      {"png-1bit-65535x8000-stub.png", {"LoadPNG: Image larger than the file"}},
      {"png-1bit-65535x8000-zeros.png", {"LoadPNG: Image larger than the file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    tqa::CMemFile f = FileOf(tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file)));
    ASSERT_TRUE(tqa::IsPNG(&f));
    tqatest::LogCapture log;
    tqa::TypedImage image(tqa::EDataType::UInt8, 2, 2);
    const void* before = image.data;
    EXPECT_FALSE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
    EXPECT_EQ(image.data, before);  // refused before the image is replaced
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(tqa::GetPNG16Info(&f, w, h));
    EXPECT_EQ(LoggedLines(log.Take()), c.lines);
  }
}

TEST_F(PngPeers, WarningsNeverReachStandardError) {
  tqatest::TempDir dir;
  const std::string path = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int sink = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink, 0);
  dup2(sink, 2);
  close(sink);
  tqa::CMemFile f = Open("bad_text_crc.png");
  tqa::TypedImage image;
  const bool ok = tqa::LoadPNG(&f, tqa::CPropertyArray(), image);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_TRUE(ok);
  EXPECT_EQ(imagecheck::Pixels(image), expected("bad_text_crc.png"));
  EXPECT_TRUE(tqatest::ReadFile(path).empty());
}

// A chunk the pixels are made from that libpng drops with a warning (its checksum is
// wrong) would give other pixels than the file's: the read is refused with libpng's
// words. So is image data that run on past the image. A damaged chunk that nothing reads
// (bad_text_crc.png above) leaves the picture as it is.
TEST_F(PngPeers, AWarningAboutWhatThePixelsAreMadeOfFailsTheRead) {
  // The file with the checksum of its first chunk of the type made wrong.
  auto damaged = [](const Bytes& png, const char* type) {
    Bytes b = png;
    for (size_t at = 8; at + 12 <= b.size();) {
      const size_t length = size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
      if (std::memcmp(&b[at + 4], type, 4) == 0) {
        b[at + 8 + length] ^= 0x01;
        return b;
      }
      at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return b;
  };
  // Image data that run on past the image: a 6 x 3 grey picture whose stream holds 4 rows.
  tqatest::TempDir dir;
  tqatest::Python(R"(
import sys, struct, zlib
def chunk(t, data):
    return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)
rows = b''.join(b'\0' + bytes(range(r, r + 6)) for r in range(4))
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 6, 3, 8, 0, 0, 0, 0)) +
                              chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
)", {dir.file("extra.png")});
  const Bytes extra = tqatest::ReadFile(dir.file("extra.png"));
  const struct {
    Bytes bytes;
    const char* line;
  } cases[] = {
      {damaged(Raw("rgb_trns.png"), "tRNS"), "LoadPNG: tRNS: CRC error"},
      {damaged(Raw("im_rgb16.png"), "bKGD"), "LoadPNG: bKGD: CRC error"},
      {damaged(Raw("im_rgb16.png"), "gAMA"), "LoadPNG: gAMA: CRC error"},
      {extra, "LoadPNG: IDAT: Too much image data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tqa::CMemFile f = FileOf(c.bytes);
    tqatest::LogCapture log;
    tqa::TypedImage image;
    EXPECT_FALSE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
    EXPECT_EQ(LoggedLines(log.Take()), Lines{c.line});
  }
}

// ---- writers ----

class PngWrite : public ::testing::Test {
 protected:
  tqatest::TempDir dir_;

  // Writes the bytes, runs pngcheck, and returns PIL's "mode hex" of the file.
  std::string CheckAndRead(const Bytes& bytes) {
    const std::string path = dir_.file("out.png");
    tqatest::WriteFile(path, bytes);
    std::string report;
    EXPECT_EQ(tqatest::Run("pngcheck " + tqatest::ShellQuote(path), &report), 0) << report;
    return imagecheck::Trim(tqatest::Python(
        "import sys\nfrom PIL import Image\nimport numpy\nim = Image.open(sys.argv[1])\n"
        "a = numpy.asarray(im)\nprint(im.mode, a.astype('<u2' if a.dtype.itemsize > 1 else 'u1').tobytes().hex())\n",
        {path}));
  }
};

TEST_F(PngWrite, GreyAndRgbReadBackInPil) {
  // An RGB24 view with padded rows, and a UInt8 view.
  const uint8_t rgb[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xee, 0xee, 0xee},
                              {10, 11, 12, 13, 14, 15, 16, 17, 18, 0xee, 0xee, 0xee}};
  tqa::CMemFile f;
  ASSERT_TRUE(tqa::SavePNG(tqa::TypedImageView(const_cast<uint8_t*>(&rgb[0][0]), tqa::EDataType::RGB24, 3, 2, 12),
                           &f, tqa::CPropertyArray()));
  EXPECT_EQ(CheckAndRead(imagecheck::Contents(f)), "RGB 0102030405060708090a0b0c0d0e0f101112");

  uint8_t grey[6] = {0, 1, 127, 128, 254, 255};
  tqa::CMemFile g;
  ASSERT_TRUE(tqa::SavePNG(tqa::TypedImageView(grey, tqa::EDataType::UInt8, 2, 3), &g, tqa::CPropertyArray()));
  EXPECT_EQ(CheckAndRead(imagecheck::Contents(g)), "L 00017f80feff");
}

TEST_F(PngWrite, SixteenBitRoundTripAndPil) {
  uint16_t samples[6] = {0x1234, 0, 1, 0xffff, 0x8000, 0x00ff};
  tqa::CMemFile f;
  ASSERT_TRUE(tqa::SavePNG16(samples, 3, 2, &f));
  EXPECT_EQ(CheckAndRead(imagecheck::Contents(f)), "I 341200000100ffff0080ff00");
  f.SeekToBegin();
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(tqa::GetPNG16Info(&f, w, h));
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  uint16_t back[6] = {};
  ASSERT_TRUE(tqa::LoadPNG16(&f, back, 6));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], static_cast<uint16_t>((samples[i] >> 8) | (samples[i] << 8)));
}

TEST_F(PngWrite, RefusesNarrowTypesAndReportsFailedWrites) {
  uint16_t words[12] = {};
  for (tqa::EDataType type : {tqa::EDataType::Int8, tqa::EDataType::UInt16, tqa::EDataType::Int16}) {
    tqa::CMemFile f;
    EXPECT_FALSE(tqa::SavePNG(tqa::TypedImageView(words, type, 2, 2), &f, tqa::CPropertyArray()));
  }
  uint8_t rgb[3 * 16 * 16];
  for (size_t i = 0; i < sizeof rgb; ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  tqa::CMemFile whole;
  ASSERT_TRUE(tqa::SavePNG(tqa::TypedImageView(rgb, tqa::EDataType::RGB24, 16, 16), &whole, tqa::CPropertyArray()));
  tqa::CMemFile whole16;
  ASSERT_TRUE(tqa::SavePNG16(words, 3, 4, &whole16));
  for (int64_t budget : {int64_t{0}, int64_t{5}, int64_t{40}, int64_t{-1}}) {
    tqatest::ShortFile f(budget < 0 ? static_cast<int64_t>(whole.size()) - 1 : budget);
    EXPECT_FALSE(tqa::SavePNG(tqa::TypedImageView(rgb, tqa::EDataType::RGB24, 16, 16), &f, tqa::CPropertyArray()))
        << budget;
    tqatest::ShortFile g(budget < 0 ? static_cast<int64_t>(whole16.size()) - 1 : budget);
    EXPECT_FALSE(tqa::SavePNG16(words, 3, 4, &g)) << budget;
  }
}

}  // namespace

// Alpha over the background is composited in linear light whenever the file says how its
// samples relate to light: a gAMA chunk, or an sRGB chunk, which the PNG standard
// makes the sRGB curve (libpng takes it as gamma 1/2.2); a file that says neither is
// composited on its stored values. The peer is ImageMagick, compositing in its linear RGB
// (the exact sRGB curve, within 3 levels of the 2.2 power) and on stored values.
TEST(PngAlpha, LinearLightWhereTheFileStatesItsGammaAsImageMagickComposites) {
  tqatest::TempDir dir;
  const std::string out = tqatest::Python(R"(
import os, struct, sys, zlib, subprocess
d = sys.argv[1]
def chunk(t, data): return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)
px = [(0, 0, 0, 128), (255, 0, 40, 64), (20, 120, 250, 200), (250, 250, 250, 30), (90, 90, 90, 255), (7, 8, 9, 0)]
raw = b'\0' + b''.join(bytes(p) for p in px)
ihdr = struct.pack('>IIBBBBB', len(px), 1, 8, 6, 0, 0, 0)
srgb, gama = chunk(b'sRGB', b'\0'), chunk(b'gAMA', struct.pack('>I', 45455))
for name, extra in (('srgb', srgb), ('gama', gama), ('both', srgb + gama), ('neither', b'')):
    p = os.path.join(d, name + '.png')
    open(p, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'bKGD', struct.pack('>HHH', 255, 200, 90)) +
                        chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
size = '%dx1' % len(px)
lin = subprocess.run(['convert', '(', '-size', size, 'xc:srgb(255,200,90)', '-colorspace', 'RGB', ')', '(',
                      os.path.join(d, 'neither.png'), '-colorspace', 'RGB', ')', '-compose', 'over', '-composite',
                      '-colorspace', 'sRGB', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
plain = subprocess.run(['convert', '(', '-size', size, 'xc:srgb(255,200,90)', ')', '(', os.path.join(d, 'neither.png'),
                        ')', '-compose', 'over', '-composite', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
print(lin.hex(), plain.hex())
)", {dir.path()});
  std::istringstream words(out);
  std::string linear, plain;
  words >> linear >> plain;
  ASSERT_EQ(linear.size(), 36u) << out;
  const Bytes wantLinear = FromHex(linear), wantPlain = FromHex(plain);
  for (const char* name : {"srgb", "gama", "both", "neither"}) {
    SCOPED_TRACE(name);
    tqa::CMemFile f;
    imagecheck::Fill(f, tqatest::ReadFile(dir.file(std::string(name) + ".png")));
    tqa::TypedImage image;
    tqatest::LogCapture log;
    ASSERT_TRUE(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
    EXPECT_EQ(log.Take(), "");
    const Bytes got = imagecheck::Pixels(image);
    const Bytes& want = std::string(name) == "neither" ? wantPlain : wantLinear;
    const int tolerance = std::string(name) == "neither" ? 1 : 3;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(std::abs(int{got[i]} - int{want[i]}), tolerance) << i;
  }
}

// Interlaced files, 8-bit colour and 16-bit grey, load with the pixels of the same image
// stored plainly, and without a warning (libpng warns when a reader leaves the passes to
// it).
TEST(PngInterlaced, LoadsAsThePlainImageWithoutAWarning) {
  tqatest::TempDir dir;
  const std::string d = dir.path() + "/";
  for (const char* args : {"gradient:red-blue -alpha off -depth 8", "gradient: -colorspace Gray -depth 16"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(tqatest::Run(std::string("convert -size 13x9 ") + args + " -interlace PNG " + tqatest::ShellQuote(d + "a7.png")), 0);
    ASSERT_EQ(tqatest::Run(std::string("convert -size 13x9 ") + args + " -interlace none " + tqatest::ShellQuote(d + "plain.png")), 0);
    tqa::CMemFile interlaced, plain;
    imagecheck::Fill(interlaced, tqatest::ReadFile(d + "a7.png"));
    imagecheck::Fill(plain, tqatest::ReadFile(d + "plain.png"));
    tqatest::LogCapture log;
    tqa::TypedImage a, b;
    const bool loaded = tqa::LoadPNG(&interlaced, tqa::CPropertyArray(), a) &&
                        tqa::LoadPNG(&plain, tqa::CPropertyArray(), b);
    uint32_t w = 0, h = 0;
    const bool sixteen = tqa::GetPNG16Info(&interlaced, w, h);
    std::vector<uint16_t> s16(size_t{w} * h), p16(size_t{w} * h);
    const bool loaded16 = !sixteen || (tqa::LoadPNG16(&interlaced, s16.data(), static_cast<uint32_t>(s16.size())) &&
                                       tqa::LoadPNG16(&plain, p16.data(), static_cast<uint32_t>(p16.size())));
    EXPECT_EQ(log.Take(), "");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded16);
    EXPECT_EQ(imagecheck::Pixels(a), imagecheck::Pixels(b));
    EXPECT_EQ(s16, p16);
  }
}
