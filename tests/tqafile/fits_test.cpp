// The FITS format: files written by astropy read equal to numpy, our files read in
// astropy, the header rules and the refusals of hostile headers, and the format object
// in the registry.

#include "tqafile/fitsfile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "childcost.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CFITSFile;
using tqa::file::CFITSImagerFile;
using tqatest::Bytes;

namespace {

std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// A header of the given cards padded to whole blocks (END not added), then data.
Bytes Fits(const std::vector<std::string>& cards, const Bytes& data = {}, bool pad = true) {
  std::string header;
  for (const auto& c : cards) header += Card(c);
  if (pad) header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::unique_ptr<tqa::IFile> MemOf(const Bytes& bytes) {
  auto f = tqa::CMemFile::Create();
  tqatest::Fill(*f, bytes);
  f->SeekToBegin();
  return f;
}

std::string ReadFrames(CFITSFile& fits) {
  const auto width = static_cast<size_t>(tqa::DataTypeWidth(fits.GetDaType()));
  std::string all;
  for (uint32_t i = 0; i < fits.numFrames(); ++i) {
    Bytes frame(size_t{fits.width()} * fits.height() * width);
    EXPECT_TRUE(fits.GetFrame(TypedImageView(frame.data(), fits.GetDaType(), fits.width(), fits.height()), i)) << i;
    all += tqatest::Hex(frame.data(), frame.size());
  }
  return all;
}

const char* TypeName(EDataType t) {
  switch (t) {
    case EDataType::Int8: return "int8";
    case EDataType::UInt8: return "uint8";
    case EDataType::Int16: return "int16";
    case EDataType::UInt16: return "uint16";
    case EDataType::Int32: return "int32";
    case EDataType::UInt32: return "uint32";
    case EDataType::Flt32: return "float32";
    case EDataType::Flt64: return "float64";
    default: return "?";
  }
}

}  // namespace

TEST(FITS, SwapBytes) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  tqa::file::SwapBytes(bytes, 2, 4);
  EXPECT_EQ(tqatest::Hex(bytes, 8), "0403020108070605");
  tqa::file::SwapBytes(bytes, 8, 1);
  tqa::file::SwapBytes(bytes, 0, 4);
  tqa::file::SwapBytes(bytes, -3, 2);
  EXPECT_EQ(tqatest::Hex(bytes, 8), "0403020108070605");
  // Into another buffer, the source left as it was; elements of any size.
  uint8_t out[8] = {};
  tqa::file::SwapBytesCopy(out, bytes, 2, 3);
  EXPECT_EQ(tqatest::Hex(out, 8), "0203040708010000");
  tqa::file::SwapBytesCopy(out, bytes, 4, 2);
  EXPECT_EQ(tqatest::Hex(out, 8), "0304010207080506");
  tqa::file::SwapBytesCopy(out, bytes, 8, 1);
  EXPECT_EQ(tqatest::Hex(out, 8), "0403020108070605");
  EXPECT_EQ(tqatest::Hex(bytes, 8), "0403020108070605");
}

// The sample files astropy writes into dir: per file its name, the element type a reader
// delivers and the hex of every frame's values in that type.
struct SAstropySample {
  std::string name, type, hex;
};
std::vector<SAstropySample> AstropySamples(const tqatest::TempDir& dir) {
  std::istringstream peer(tqatest::Peer("fits_astropy.py", {"write", dir.path()}));
  std::vector<SAstropySample> samples;
  for (SAstropySample s; peer >> s.name >> s.type >> s.hex;) samples.push_back(s);
  return samples;
}

TEST(FITS, AstropyFilesReadEqualToNumpy) {
  tqatest::TempDir dir;
  int files = 0;
  for (const auto& [name, type, hex] : AstropySamples(dir)) {
    SCOPED_TRACE(name);
    ++files;
    CFITSFile fits;
    ASSERT_TRUE(fits.Open(tqa::fileSystem(), tqa::towide(dir.file(name + ".fits"))));
    EXPECT_EQ(TypeName(fits.GetDaType()), type);
    EXPECT_EQ(fits.numFrames(), name == "single" ? 1u : 3u);
    EXPECT_EQ(fits.width(), name == "single" ? 6u : 7u);
    EXPECT_EQ(fits.dataOffset() % 2880, 0u);
    EXPECT_EQ(ReadFrames(fits), hex);
  }
  EXPECT_EQ(files, 10);
}

TEST(FITS, OurFilesReadInAstropy) {
  struct Case {
    EDataType type;
    const char* astropy;  // BITPIX, shape, NAXIS3, BZERO, BSCALE, dtype
  };
  const std::vector<Case> cases = {
      {EDataType::UInt8, "8 3x2x5 3 0.0 1.0 uint8"},       {EDataType::UInt16, "16 3x2x5 3 32768 1.0 uint16"},
      {EDataType::Int32, "32 3x2x5 3 0.0 1.0 int32"},      {EDataType::Flt32, "-32 3x2x5 3 0.0 1.0 float32"},
      {EDataType::Flt64, "-64 3x2x5 3 0.0 1.0 float64"},
  };
  tqatest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(TypeName(c.type));
    const std::string path = dir.file(std::string(TypeName(c.type)) + ".fts");
    const size_t frameBytes = 10 * static_cast<size_t>(tqa::DataTypeWidth(c.type));
    std::string written;
    {
      CFITSFile fits;
      ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(path), 5, 2, c.type));
      for (uint32_t i = 0; i < 3; ++i) {
        Bytes frame = tqatest::RandomBytes(frameBytes, 7 + i);
        if (c.type == EDataType::Flt32 || c.type == EDataType::Flt64) {  // no NaN patterns
          for (size_t b = tqa::DataTypeWidth(c.type) - 1; b < frame.size(); b += tqa::DataTypeWidth(c.type)) {
            frame[b] &= 0x3F;
          }
        }
        ASSERT_TRUE(fits.PutFrame(TypedImageView(frame.data(), c.type, 5, 2)));
        written += tqatest::Hex(frame.data(), frame.size());
      }
      Bytes wrong(frameBytes);
      EXPECT_FALSE(fits.PutFrame(TypedImageView(wrong.data(), c.type, 2, 5)));
    }
    const Bytes file = tqatest::ReadFile(path);
    ASSERT_EQ(file.size(), 2880 + 3 * frameBytes);
    EXPECT_EQ(std::string(file.begin() + 400, file.begin() + 480),
              Card("NAXIS3  =                    3"));
    EXPECT_EQ(tqatest::Peer("fits_astropy.py", {"read", path}), std::string(c.astropy) + "\n" + written + "\n");
    CFITSFile back;
    ASSERT_TRUE(back.Open(tqa::fileSystem(), tqa::towide(path)));
    EXPECT_EQ(ReadFrames(back), written);
  }
  // Closed without frames: a count of 0 and one block.
  const std::string empty = dir.file("empty.fts");
  {
    CFITSFile fits;
    ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(empty), 5, 2, EDataType::UInt16));
  }
  const Bytes file = tqatest::ReadFile(empty);
  ASSERT_EQ(file.size(), 2880u);
  EXPECT_EQ(std::string(file.begin() + 400, file.begin() + 480), Card("NAXIS3  =                    0"));
  CFITSFile fits;
  EXPECT_FALSE(fits.Create(tqa::fileSystem(), tqa::towide(empty), 5, 2, EDataType::Int8));
}

TEST(FITS, FitsverifyFindsOnlyTheWritersLayout) {
  tqatest::TempDir dir;
  const std::string path = dir.file("v.fts");
  {
    CFITSFile fits;
    ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(path), 5, 2, EDataType::UInt16));
    uint16_t frame[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(fits.PutFrame(TypedImageView(frame, EDataType::UInt16, 5, 2)));
  }
  std::string output;
  tqatest::Run("fitsverify " + tqatest::ShellQuote(path) + " 2>&1", &output);
  // What the writer's layout implies, and nothing else: SIMPLE and BITPIX left-aligned
  // rather than in fixed format, exponents with a lower-case e, an empty DATE-OBS, data
  // not padded to a whole block, and INSTRUME written twice.
  const std::vector<std::string> implied = {
      "SIMPLE   mandatory keyword is not in logical fixed format",
      "BITPIX   mandatory keyword is not in integer fixed format",
      "BSCALE: lower-case exponent d or e is illegal in value",
      "DATE-OBS:",
      "checking data fill",
      "Keyword INSTRUME is duplicated in card #11 and card #14.",
  };
  std::vector<std::string> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("*** Error:") == std::string::npos && line.find("*** Warning:") == std::string::npos) continue;
    bool known = false;
    for (const std::string& text : implied) {
      if (line.find(text) != std::string::npos) {
        known = true;
        found.push_back(text);
      }
    }
    EXPECT_TRUE(known) << line << "\n" << output;
  }
  EXPECT_EQ(found.size(), implied.size()) << output;
  EXPECT_NE(output.find("Verification found 1 warning(s) and 5 error(s)."), std::string::npos) << output;
}

TEST(FITS, HeaderRules) {
  const std::string simple = "SIMPLE  =                    T";
  const Bytes u16 = {0x00, 0x00, 0x7F, 0xFF, 0x80, 0x00, 0xFF, 0xFF};  // big-endian stored values
  struct Case {
    const char* what;
    std::vector<std::string> cards;
    bool opens;
    EDataType type = EDataType::None;
    uint32_t frames = 0;
  };
  const std::vector<Case> cases = {
      {"SIMPLE F", {"SIMPLE  =                    F", "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "END"}, false},
      {"SIMPLE with a comment", {simple + " / conforms", "BITPIX  =                   16 / bits", "NAXIS1  = 2",
                                 "NAXIS2  = 2", "END"}, true, EDataType::Int16, 1},
      {"first card not SIMPLE", {"BITPIX  = 16", simple, "NAXIS1  = 2", "NAXIS2  = 2", "END"}, false},
      {"SIMPLE without =", {"SIMPLE T", "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "END"}, false},
      {"no BITPIX", {simple, "NAXIS1  = 2", "NAXIS2  = 2", "END"}, false},
      {"unknown BITPIX", {simple, "BITPIX  = 64", "NAXIS1  = 2", "NAXIS2  = 2", "END"}, false},
      {"cards after END", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "END", "BITPIX  = 8",
                           "NAXIS3  = 9"}, true, EDataType::Int16, 1},
      {"no END before the end of the file", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2"}, false},
      {"an extension before END", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "XTENSION= 'IMAGE   '",
                                   "BITPIX  = 8", "END"}, false},
      {"END by its keyword columns", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "END     x = 1"}, true,
       EDataType::Int16, 1},
      {"a length past NAXIS", {simple, "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 1", "NAXIS3  = 2",
                               "END"}, true, EDataType::Int16, 1},
      {"NAXIS3", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 1", "NAXIS3  = 2", "END"}, true,
       EDataType::Int16, 2},
      {"unsigned 16", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "BZERO   = 32768", "END"}, true,
       EDataType::UInt16, 1},
      {"signed 8", {simple, "BITPIX  = 8", "NAXIS1  = 4", "NAXIS2  = 2", "BZERO   = -128", "END"}, true,
       EDataType::Int8, 1},
      {"scaled", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "BSCALE  = 2", "BZERO   = 10", "END"}, true,
       EDataType::Flt32, 1},
      {"no frame", {simple, "BITPIX  = 16", "NAXIS1  = 0", "NAXIS2  = 2", "END"}, false},
      // A header that claims a frame far beyond what these few bytes can stand for.
      {"huge frame", {simple, "BITPIX  = -64", "NAXIS1  = 60000", "NAXIS2  = 60000", "END"}, false},
      // Stored within the limit, handed out as Float32 four times beyond it.
      {"huge once scaled", {simple, "BITPIX  = 8", "NAXIS1  = 8192", "NAXIS2  = 8192", "BSCALE  = 2", "END"}, false},
      // Within the limit unscaled: refused only because these few bytes do not hold it.
      {"as large unscaled", {simple, "BITPIX  = 8", "NAXIS1  = 8192", "NAXIS2  = 8192", "END"}, false},
      // A count far beyond the file: the frames it holds whole, no more.
      {"NAXIS3 beyond the file", {simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 1", "NAXIS3  = 4000000000",
                                  "END"}, true, EDataType::Int16, 2},
  };
  // What a declined file that begins as FITS does is told it was refused for; bytes that
  // are not FITS have no reason to give.
  const std::map<std::string, std::string> refusals = {
      {"no BITPIX", "the header has no BITPIX card"},
      {"unknown BITPIX", "BITPIX 64 is not read (8, 16, 32, -32 and -64 are)"},
      {"no END before the end of the file", "the file ends before the header's END card"},
      {"an extension before END", "an extension's header begins at byte 320 before the primary header's END card: "
                                  "its END card is missing or damaged"},
      {"no frame", "a frame of 0 x 2 pixels holds nothing"},
      {"huge frame", "a frame of 60000 x 60000 elements of 8 bytes is larger than the file allows"},
      {"huge once scaled", "a frame of 8192 x 8192 pixels scaled to 4-byte floats is larger than the file allows"},
      {"as large unscaled", "the file of 2888 bytes holds 0 of the 1 frames its header gives whole (67108864 "
                            "bytes each from byte 2880)"},
  };
  for (const Case& c : cases) {
    CFITSFile fits;
    const Bytes bytes = Fits(c.cards, u16);
    const std::string refusal = refusals.count(c.what) ? refusals.at(c.what) : "";
    EXPECT_EQ(fits.ReadHeader(MemOf(bytes).get()), c.opens) << c.what;
    EXPECT_EQ(fits.refusal(), refusal) << c.what;
    std::unique_ptr<tqa::IFile> file = MemOf(bytes);
    EXPECT_EQ(fits.Open(std::move(file)), c.opens) << c.what;
    EXPECT_EQ(fits.refusal(), refusal) << c.what;
    if (!c.opens) {
      EXPECT_NE(file, nullptr) << c.what;  // given back
      continue;
    }
    EXPECT_EQ(fits.GetDaType(), c.type) << c.what;
    EXPECT_EQ(fits.numFrames(), c.frames) << c.what;
  }

  // The stored values of the conventions.
  CFITSFile fits;
  ASSERT_TRUE(fits.Open(MemOf(Fits({simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "BZERO   = 32768", "END"},
                                   u16))));
  uint16_t out[4] = {};
  ASSERT_TRUE(fits.GetFrame(TypedImageView(out, EDataType::UInt16, 2, 2), 0));
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{32768, 65535, 0, 32767}));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(out, EDataType::UInt16, 2, 2), 1));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(out, EDataType::Int16, 2, 2), 0));

  ASSERT_TRUE(fits.Open(MemOf(Fits({simple, "BITPIX  = 8", "NAXIS1  = 4", "NAXIS2  = 2", "BZERO   = -128", "END"},
                                   u16))));
  int8_t bytes[8] = {};
  ASSERT_TRUE(fits.GetFrame(TypedImageView(bytes, EDataType::Int8, 4, 2), 0));
  EXPECT_EQ(bytes[0], -128);
  EXPECT_EQ(bytes[2], -1);

  // Scaled: floats of stored x 2 + 10, into a float view of the frame's size only.
  ASSERT_TRUE(fits.Open(MemOf(Fits({simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "BSCALE  = 2",
                                    "BZERO   = 10", "END"},
                                   {0, 3, 0x7F, 0xFF, 0x80, 0x00, 0xFF, 0xFF}))));
  float scaled[4] = {};
  ASSERT_TRUE(fits.GetFrame(TypedImageView(scaled, EDataType::Flt32, 2, 2), 0));
  EXPECT_EQ(std::vector<float>(scaled, scaled + 4), (std::vector<float>{16.0f, 65544.0f, -65526.0f, 8.0f}));
  int16_t raw[4] = {};
  EXPECT_FALSE(fits.GetFrame(TypedImageView(raw, EDataType::Int16, 2, 2), 0));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(scaled, EDataType::Flt32, 1, 2), 0));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(scaled, EDataType::Flt32, 2, 1), 0));

  // A frame the file holds only in part.
  ASSERT_TRUE(fits.Open(MemOf(Fits({simple, "BITPIX  = 16", "NAXIS1  = 2", "NAXIS2  = 2", "NAXIS3  = 2", "END"},
                                   Bytes(12, 1)))));
  int16_t frame[4] = {};
  EXPECT_TRUE(fits.GetFrame(TypedImageView(frame, EDataType::Int16, 2, 2), 0));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(frame, EDataType::Int16, 2, 2), 1));
}

size_t LinesOf(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

// What astropy makes of each file, by name: "refused", or the primary's shape, dtype and
// hex; and what the kit makes of it in the same form, with the lines it logged.
std::map<std::string, std::string> AstropyReads(const std::vector<std::string>& paths) {
  std::istringstream peer(tqatest::Peer("fits_astropy.py", [&] {
    std::vector<std::string> args = {"each"};
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
  }()));
  std::map<std::string, std::string> read;
  for (std::string name, rest; peer >> name && std::getline(peer, rest);) read[name] = rest.substr(1);
  return read;
}

std::string KitReads(const std::string& path, std::string& said) {
  tqatest::LogCapture log;
  CFITSFile fits;
  CFITSImagerFile probe;
  std::string read = "refused";
  if (probe.Open(tqa::fileSystem(), tqa::towide(path), 0)) {
    probe.Close();
    if (fits.Open(tqa::fileSystem(), tqa::towide(path))) {
      read = fmt::format("{}x{}x{} {} {}", fits.numFrames(), fits.height(), fits.width(), TypeName(fits.GetDaType()),
                         ReadFrames(fits));
    }
  }
  said = log.Take();
  return read;
}

// Values that do not parse whole are refused with a line that names the file and the
// keyword, as astropy refuses them; the standard's other forms (a sign, a D exponent, a
// point without digits on one side, a comment) read what astropy reads. A logical or a
// number beyond a double, which astropy takes, is no scale for the kit.
TEST(FITS, HeaderValuesAreReadWholeBesideAstropy) {
  tqatest::TempDir dir;
  tqatest::Peer("fits_astropy.py", {"damaged", dir.path()});
  const Bytes cube = tqatest::ReadFile(dir.file("cube.fits"));
  struct Case {
    const char* keyword;
    const char* value;  // columns 11 on
    bool kitReads;
    bool astropyReads;
  };
  const std::vector<Case> cases = {
      {"BSCALE", "'xyz'", false, false},     {"BSCALE", "", false, false},
      {"BSCALE", "x0.5", false, false},      {"BSCALE", "0.5.", false, false},
      {"BSCALE", "(0.5, 0)", false, false},  {"BSCALE", "'0.5", false, false},
      {"BZERO", "abc", false, false},        {"NAXIS1", "4O", false, false},
      {"NAXIS1", "5.0", false, false},       {"NAXIS3", "x", false, false},
      {"NAXIS3", "", false, false},          {"NAXIS3", "-1", false, false},
      {"NAXIS3", "+3", true, true},          {"NAXIS1", "+5", true, true},
      {"BITPIX", "+16", true, true},         {"BSCALE", "5.0D-1", true, true},
      {"BSCALE", ".5", true, true},          {"BSCALE", "5.E-1", true, true},
      {"BSCALE", "0.5e0 / half", true, true}, {"BZERO", "+100.", true, true},
      {"BZERO", "1E2", true, true},          {"BSCALE", "T", false, true},
      {"BSCALE", "1e999", false, true},      {"BZERO", "1\x01" "2", false, false},
  };
  std::vector<std::string> paths;
  for (size_t n = 0; n < cases.size(); ++n) {
    Bytes bytes = cube;
    const std::string keyword = fmt::format("{:<8}", cases[n].keyword);
    size_t at = 0;
    while (at < 2880 && std::string(bytes.begin() + at, bytes.begin() + at + 8) != keyword) at += 80;
    ASSERT_LT(at, 2880u) << keyword;
    const std::string card = Card(keyword + "= " + cases[n].value);
    std::copy(card.begin(), card.end(), bytes.begin() + at);
    paths.push_back(dir.file(fmt::format("v{}.fits", n)));
    tqatest::WriteFile(paths.back(), bytes);
  }
  const std::map<std::string, std::string> astropy = AstropyReads(paths);
  std::string said;
  const std::string whole = KitReads(dir.file("cube.fits"), said);
  ASSERT_EQ(whole, AstropyReads({dir.file("cube.fits")}).at("cube.fits"));
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(fmt::format("{} = {}", c.keyword, c.value));
    const std::string name = fmt::format("v{}.fits", n);
    EXPECT_EQ(astropy.at(name) != "refused", c.astropyReads) << astropy.at(name);
    const std::string kit = KitReads(paths[n], said);
    if (c.kitReads) {
      EXPECT_EQ(kit, whole);
      EXPECT_EQ(kit, astropy.at(name));
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(kit, "refused");
    EXPECT_EQ(LinesOf(said), 1u) << said;
    EXPECT_NE(said.find(paths[n]), std::string::npos) << said;
    EXPECT_NE(said.find(fmt::format("the {} card", c.keyword)), std::string::npos) << said;
    EXPECT_EQ(said.find('\x01'), std::string::npos) << said;
  }
}

// A primary cube with an image extension behind it, one byte of the primary's END card
// changed: the kit reads the primary as astropy does, or refuses it with a line naming the
// file, and never offers the extension's image. END is known by its keyword columns, so a
// change after them leaves the primary read; one in them is refused, astropy reading
// another array for some of those.
TEST(FITS, ADamagedEndNeverReadsTheExtensionAsThePrimary) {
  tqatest::TempDir dir;
  tqatest::Peer("fits_astropy.py", {"damaged", dir.path()});
  const Bytes two = tqatest::ReadFile(dir.file("two.fits"));
  const std::string endCard = Card("END");
  const std::string header(two.begin(), two.begin() + 2880);
  size_t end = 0;
  while (end < 2880 && header.compare(end, 80, endCard) != 0) end += 80;
  ASSERT_LT(end, 2880u);
  std::string said;
  const std::string primary = KitReads(dir.file("two.fits"), said);
  ASSERT_EQ(primary, AstropyReads({dir.file("two.fits")}).at("two.fits"));
  ASSERT_EQ(primary.substr(0, 14), "3x24x32 uint8 ");
  std::vector<std::string> paths;
  const char changes[] = {'X', '\0'};
  for (size_t column = 0; column < 80; ++column) {
    for (const char to : changes) {
      Bytes bytes = two;
      if (bytes[end + column] == static_cast<uint8_t>(to)) continue;
      bytes[end + column] = static_cast<uint8_t>(to);
      paths.push_back(dir.file(fmt::format("c{}_{}.fits", column, static_cast<int>(to))));
      tqatest::WriteFile(paths.back(), bytes);
    }
  }
  const std::map<std::string, std::string> astropy = AstropyReads(paths);
  int refused = 0;
  for (const std::string& path : paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    SCOPED_TRACE(name);
    const size_t column = std::stoul(name.substr(1));
    const std::string kit = KitReads(path, said);
    if (column >= 8) {
      EXPECT_EQ(kit, primary);
      EXPECT_EQ(kit, astropy.at(name));
      EXPECT_EQ(said, "");
      continue;
    }
    ++refused;
    EXPECT_EQ(kit, "refused");
    EXPECT_EQ(LinesOf(said), 1u) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_NE(said.find("END card is missing or damaged"), std::string::npos) << said;
  }
  EXPECT_EQ(refused, 8 * 2);
}

// Small frames are read ahead a run at a time: every frame reads its own values whether
// the frames are read in turn across the runs' ends, backwards or out of turn, and a
// frame past the runs that the file lost after the open fails its read.
TEST(FITS, SmallFramesReadTheSameInAnyOrder) {
  const uint32_t frames = 6000;  // 24 bytes each: three runs and more
  Bytes data(size_t{frames} * 24);
  for (size_t i = 0; i < data.size(); i += 2) {
    const auto v = static_cast<uint16_t>(i / 2 * 40503u);
    data[i] = static_cast<uint8_t>(v >> 8);
    data[i + 1] = static_cast<uint8_t>(v);
  }
  const auto expected = [&](uint32_t n) {
    Bytes want(data.begin() + n * 24, data.begin() + (n + 1) * 24);
    tqa::file::SwapBytes(want.data(), 12, 2);
    return want;
  };
  std::unique_ptr<tqa::IFile> file = MemOf(Fits({"SIMPLE  =                    T", "BITPIX  = 16", "NAXIS   = 3",
                                                 "NAXIS1  = 4", "NAXIS2  = 3", fmt::format("NAXIS3  = {}", frames),
                                                 "END"},
                                                data));
  tqa::IFile* raw = file.get();
  CFITSFile fits;
  ASSERT_TRUE(fits.Open(std::move(file)));
  std::vector<uint32_t> order;
  for (uint32_t n = 0; n < frames; ++n) order.push_back(n);
  for (uint32_t n = frames; n-- > 0;) order.push_back(n);
  for (uint32_t n = 0; n < 500; ++n) order.push_back(n * 2654435761u % frames);
  for (const uint32_t n : order) {
    Bytes frame(24);
    ASSERT_TRUE(fits.GetFrame(TypedImageView(frame.data(), EDataType::Int16, 4, 3), n)) << n;
    ASSERT_EQ(frame, expected(n)) << n;
  }
  // Frames 0 and 1 read in turn (a run from frame 1 on), then the file cut behind frame
  // 100: the frames of the run read before the cut are its bytes as they were, the first
  // frame past the run fails.
  Bytes frame(24);
  ASSERT_TRUE(fits.GetFrame(TypedImageView(frame.data(), EDataType::Int16, 4, 3), 0));
  ASSERT_TRUE(fits.GetFrame(TypedImageView(frame.data(), EDataType::Int16, 4, 3), 1));
  ASSERT_TRUE(raw->SetSize(2880 + 100 * 24));
  const uint32_t run = static_cast<uint32_t>(CFITSFile::kRunBytes / 24);
  EXPECT_TRUE(fits.GetFrame(TypedImageView(frame.data(), EDataType::Int16, 4, 3), run));
  EXPECT_EQ(frame, expected(run));
  tqatest::LogCapture log;
  EXPECT_FALSE(fits.GetFrame(TypedImageView(frame.data(), EDataType::Int16, 4, 3), run + 1));
  EXPECT_EQ(LinesOf(log.Take()), 1u);
}

// Files found by fuzzing whose BSCALE turns 8- and 16-bit data into Float32 frames far
// beyond what their few bytes can stand for: refused at open, within a small cost.
TEST(FITS, ScaledFramesBeyondTheDecodeLimitAreRefusedWithinBounds) {
  for (const char* name : {"fits-8bit-bscale-8192x8192-256MiB-2880b.fts", "crash-scaled-frame-93MB-3329b"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + name));
    const tqatest::SChildCost cost = tqatest::CostInChild([&] {
      tqatest::MemFileSystem fs;
      fs.Put(L"/in.fts", bytes);
      CFITSImagerFile fits;
      if (!fits.Open(&fs, L"/in.fts", 0)) return 0;
      Bytes frame(size_t{fits.width()} * fits.height() * static_cast<size_t>(tqa::DataTypeWidth(fits.dataType())));
      uint8_t preset = 0;
      tqa::reduce::CReduceObjectArray records;
      // Only the time the read takes is measured here.
      (void)fits.GetFrame(TypedImageView(frame.data(), fits.dataType(), fits.width(), fits.height()), 0, preset,
                          records);
      return 1;
    });
    ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
    EXPECT_EQ(cost.result, 0);
    EXPECT_LT(cost.cpuSeconds, 1.0);
    EXPECT_LT(cost.peakGrowth, int64_t{64} << 20);
  }
}

// Astropy's cubes (3 frames of 7 x 5) cut at every length of their data and inside their
// header: each opens with the frames it holds whole, each exact, and says in one line which
// it lacks; one that holds none, or whose header is cut, is refused with one line. A frame
// that the file loses after the open fails its read with a line.
TEST(FITS, AstropyCubesCutShortOfferTheirWholeFrames) {
  tqatest::TempDir dir;
  int files = 0;
  for (const auto& [name, type, hex] : AstropySamples(dir)) {
    if (name == "single" || name == "scaled") continue;
    SCOPED_TRACE(name);
    ++files;
    const Bytes whole = tqatest::ReadFile(dir.file(name + ".fits"));
    ASSERT_GT(whole.size(), 2880u);
    const size_t frameHex = hex.size() / 3;
    const size_t frameBytes = frameHex / 2;
    std::vector<size_t> cuts = {80, 1000, 2879};
    for (size_t cut = 2880; cut <= 2880 + 3 * frameBytes; ++cut) cuts.push_back(cut);
    cuts.push_back(whole.size() - 1);
    for (const size_t cut : cuts) {
      SCOPED_TRACE(cut);
      tqatest::MemFileSystem fs;
      fs.Put(L"/cut.fits", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      const size_t held = cut < 2880 ? 0 : std::min<size_t>(3, (cut - 2880) / frameBytes);
      tqatest::LogCapture log;
      CFITSImagerFile fits;
      const bool opened = fits.Open(&fs, L"/cut.fits", 0);
      ASSERT_EQ(opened, held > 0);
      std::string read;
      for (uint32_t n = 0; opened && n < fits.numFrames(); ++n) {
        Bytes frame(frameBytes);
        uint8_t preset = 0;
        tqa::reduce::CReduceObjectArray records;
        ASSERT_TRUE(fits.GetFrame(TypedImageView(frame.data(), fits.dataType(), 7, 5), n, preset, records)) << n;
        read += tqatest::Hex(frame.data(), frame.size());
      }
      const std::string said = log.Take();
      if (opened) {
        EXPECT_EQ(fits.numFrames(), held);
        EXPECT_EQ(read, hex.substr(0, held * frameHex));
      }
      if (held == 3) {
        EXPECT_EQ(said, "");
        continue;
      }
      EXPECT_EQ(LinesOf(said), 1u) << said;
      EXPECT_NE(said.find("/cut.fits"), std::string::npos) << said;
      if (held > 0) {
        EXPECT_NE(said.find(fmt::format("holds {} of the 3 frames", held)), std::string::npos) << said;
      }
    }
  }
  EXPECT_EQ(files, 8);

  // Lost after the open: the read fails with its line, never with what the buffer held.
  const Bytes whole = Fits({"SIMPLE  =                    T", "BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 2",
                            "NAXIS2  = 2", "NAXIS3  = 2", "END"},
                           Bytes(16, 7));
  std::unique_ptr<tqa::IFile> file = MemOf(whole);
  tqa::IFile* raw = file.get();
  CFITSFile fits;
  ASSERT_TRUE(fits.Open(std::move(file)));
  EXPECT_TRUE(fits.shortfall().empty());
  ASSERT_EQ(fits.numFrames(), 2u);
  ASSERT_TRUE(raw->SetSize(2880 + 12));
  int16_t frame[4] = {};
  tqatest::LogCapture log;
  EXPECT_TRUE(fits.GetFrame(TypedImageView(frame, EDataType::Int16, 2, 2), 0));
  EXPECT_FALSE(fits.GetFrame(TypedImageView(frame, EDataType::Int16, 2, 2), 1));
  const std::string said = log.Take();
  EXPECT_EQ(LinesOf(said), 1u) << said;
  EXPECT_NE(said.find("CFITSFile::GetFrame: Error: frame 1 (8 bytes from byte 2888) cannot be read whole"),
            std::string::npos)
      << said;
}

// Headers whose counts run far past the file: a cube of 3 frames of 50 x 37 cut inside its
// second frame offers one. A file that ends on a block boundary short of its data may be
// padded behind fewer frames than it claims, so its last block is not read: two blocks
// whose header claims 4,000,000,000 frames of 2 x 2 bytes are refused, one more block
// offers the 720 frames of the block before the last.
TEST(FITS, CountsAreHeldToTheFilesLength) {
  const std::string simple = "SIMPLE  =                    T";
  struct Case {
    const char* what;
    std::vector<std::string> cards;
    size_t dataBytes;
    uint32_t frames;
    const char* said;
  } cases[] = {
      {"cube cut in frame 1", {simple, "BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 50", "NAXIS2  = 37", "NAXIS3  = 3", "END"},
       3700 + 1000, 1, "holds 1 of the 3 frames its header gives whole (3700 bytes each from byte 2880); frames 1 to 2 "
                       "are cut off and not offered"},
      {"4e9 frames in a block", {simple, "BITPIX  = 8", "NAXIS   = 3", "NAXIS1  = 2", "NAXIS2  = 2",
                                 "NAXIS3  = 4000000000", "END"},
       2880, 0, "the file of 5760 bytes holds 0 of the 4000000000 frames its header gives whole (4 bytes each from "
                "byte 2880; its last block, which may be fill, is not read)"},
      {"4e9 frames in two blocks", {simple, "BITPIX  = 8", "NAXIS   = 3", "NAXIS1  = 2", "NAXIS2  = 2",
                                    "NAXIS3  = 4000000000", "END"},
       5760, 720, "holds 720 of the 4000000000 frames its header gives whole (4 bytes each from byte 2880; its last "
                  "block, which may be fill, is not read); frames 720 to 3999999999 are cut off and not offered"},
      {"cube cut in frame 0", {simple, "BITPIX  = 16", "NAXIS   = 3", "NAXIS1  = 50", "NAXIS2  = 37", "NAXIS3  = 3", "END"},
       3699, 0, "holds 0 of the 3 frames its header gives whole (3700 bytes each from byte 2880)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data(c.dataBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    tqatest::MemFileSystem fs;
    fs.Put(L"/claims.fts", Fits(c.cards, data));
    tqatest::LogCapture log;
    CFITSImagerFile fits;
    const bool opened = fits.Open(&fs, L"/claims.fts", 0);
    const std::string said = log.Take();
    EXPECT_EQ(LinesOf(said), 1u) << said;
    EXPECT_NE(said.find("(/claims.fts)"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    ASSERT_EQ(opened, c.frames > 0);
    if (!opened) continue;
    ASSERT_EQ(fits.numFrames(), c.frames);
    const size_t bytes = size_t{fits.width()} * fits.height() * static_cast<size_t>(tqa::DataTypeWidth(fits.dataType()));
    Bytes frame(bytes);
    uint8_t preset = 0;
    tqa::reduce::CReduceObjectArray records;
    const uint32_t last = c.frames - 1;
    ASSERT_TRUE(fits.GetFrame(TypedImageView(frame.data(), fits.dataType(), fits.width(), fits.height()), last, preset,
                              records));
    // The stored bytes of the last frame offered (big-endian, read as they are for 8 bits).
    if (fits.dataType() == EDataType::UInt8) {
      EXPECT_EQ(frame, Bytes(data.begin() + last * bytes, data.begin() + (last + 1) * bytes));
    }
    EXPECT_FALSE(fits.GetFrame(TypedImageView(frame.data(), fits.dataType(), fits.width(), fits.height()), c.frames,
                               preset, records));
  }
}

TEST(FITS, TheFormatInTheRegistry) {
  std::vector<std::string> names;
  tqa::file::imagerFileFactory()->formats(names);
  ASSERT_NE(std::find(names.begin(), names.end(), "FITS"), names.end());

  tqa::reduce::CReduceObjectArray records;
  auto info = records.GetSourceInfo(true);
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = EDataType::UInt16;
  info->imageWidth = 3;
  info->imageHeight = 2;
  using Score = tqa::file::IImagerFile::ECanCreateResult;
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0), Score::Partial);
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0x8), Score::None);
  // A caller's stream the writer does not write into.
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0x200), Score::None);
  info->superframing = true;
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0), Score::None);
  info->superframing = false;
  info->dataType = EDataType::Int8;
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0), Score::None);
  info->dataType = EDataType::UInt16;
  records.GetSourceInfoForStream(1, true);
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0), Score::None);
  records.RemoveAllObjectsForStream(1);

  // Written through the registry, which appends the extension; 32-bit integers, which
  // the TIFF format (the choice for 8- and 16-bit records) does not write. The KVMOV
  // format takes plain recordings at 100, one with a platform calibration at 10 as FITS
  // does: the name asked for then decides.
  info->dataType = EDataType::Int32;
  records.GetObjectOfType<tqa::reduce::CTolvaneFactoryCalReduceObject>(-1, true)->valid = true;
  tqatest::MemFileSystem fs;
  {
    auto file = tqa::file::imagerFileFactory()->Create(&fs, L"/rec", records, tqa::file::kFlagDecodedFrames, "FITS");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetName(), "FITS");
    int32_t pixels[6] = {1, 2, 3, 4, 5, 65535};
    uint8_t preset = 9;
    ASSERT_TRUE(file->stream(0)->PutFrame(TypedImageView(pixels, EDataType::Int32, 3, 2), 0, records));
    (void)preset;
  }
  ASSERT_NE(fs.Get(L"/rec.fts"), nullptr);
  EXPECT_TRUE(CFITSImagerFile::CanOpen(&fs, L"/rec.fts", 0));
  auto file = tqa::file::imagerFileFactory()->Open(&fs, L"/rec.fts", 0);
  ASSERT_NE(file, nullptr);
  tqa::file::IImagerFileStream* s = file->stream(0);
  EXPECT_EQ(s->numFrames(), 1u);
  EXPECT_EQ(s->dataType(), EDataType::Int32);
  tqa::reduce::CReduceObjectArray read;
  ASSERT_TRUE(file->GetReduceObjects(read));
  const auto got = read.GetSourceInfo(false);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->adBits, 31);
  EXPECT_EQ(got->imageWidth, 3);
  EXPECT_EQ(got->packetHeight, 2);
  EXPECT_TRUE(got->presets[0].available);
  EXPECT_FALSE(got->presets[1].available);
  int32_t back[6] = {};
  uint8_t preset = 9;
  ASSERT_TRUE(s->GetFrame(TypedImageView(back, EDataType::Int32, 3, 2), 0, preset, read));
  EXPECT_EQ(preset, 0);
  EXPECT_EQ(back[5], 65535);
  EXPECT_NE(read.GetFrameInfo(0, false), nullptr);

  // Switched off, the format reads nothing but still writes.
  CFITSImagerFile::setEnabled(false);
  EXPECT_FALSE(CFITSImagerFile::CanOpen(&fs, L"/rec.fts", 0));
  EXPECT_EQ(tqa::file::imagerFileFactory()->Open(&fs, L"/rec.fts", 0), nullptr);
  EXPECT_EQ(CFITSImagerFile::CanCreate(records, 0), Score::Partial);
  CFITSImagerFile::setEnabled(true);
}
