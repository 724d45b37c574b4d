// The format "Image": pictures written by outside tools (tiffcp, PIL, ImageMagick, cjpeg,
// ffmpeg), in strips and in tiles, read back sample for sample, the refusals of hostile headers, and radiometric
// JPEGs that open the recording they embed and take its records back in.

#include "tqafile/imageimagerfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "childcost.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfs.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/jpeg.h"
#include "tqa/png.h"
#include "tqa/radiometricjpeg.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CImageImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CWorkspaceReduceObject;
using tqatest::Bytes;

namespace {

// --- a recording format to embed -----------------------------------------------------
// "TREC", then width, height and frame count (uint32 each), then the workspace text
// (uint32 length and bytes). Frames are Flt32, every sample the frame number.
class CRecordingFormat : public tqa::file::IImagerFile, public tqa::file::IImagerFileStream {
 public:
  static inline int updates = 0;

  static bool Register() {
    return tqa::file::imagerFileFactory()->Register(
        "TestRecording", &tqa::file::CImagerFileFactory::CreateInstance<CRecordingFormat>,
        &tqa::file::CImagerFileFactory::DestroyInstance<CRecordingFormat>, nullptr, &CanOpenFile, nullptr, nullptr,
        nullptr);
  }
  static bool CanOpenFile(tqa::IFile* file, uint32_t) {
    char magic[4] = {};
    return file->Read(magic, 4) == 4 && std::memcmp(magic, "TREC", 4) == 0;
  }
  static Bytes Make(uint32_t width, uint32_t height, uint32_t frames, const std::string& text) {
    tqa::CMemFile f;
    f.WriteBytes("TREC", 4);
    f.PutUInt32(width);
    f.PutUInt32(height);
    f.PutUInt32(frames);
    f.PutString(text);
    return tqatest::Contents(f);
  }

  const char* GetName() override { return "TestRecording"; }
  std::wstring GetFilename(int) override { return {}; }
  uint32_t GetFlags() override { return tqa::file::kFormatExtractsItself; }
  bool Open(std::unique_ptr<tqa::IFile>&& file, uint32_t) override {
    file->SeekToBegin();
    char magic[4] = {};
    if (!file->ReadBytes(magic, 4) || !file->GetUInt32(width_) || !file->GetUInt32(height_) ||
        !file->GetUInt32(frames_) || !file->GetString(text_)) {
      return false;
    }
    file_ = std::move(file);
    return true;
  }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  uint16_t streamOffset() override { return offset_; }
  void setStreamOffset(uint16_t offset) override { offset_ = offset; }
  tqa::IFile* file() override { return file_.get(); }
  void Close() override {}
  tqa::file::IImagerFileStream* stream(uint16_t) override { return this; }
  bool GetReduceObjects(CReduceObjectArray& records) override {
    records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(offset_, -1, true)->workspaceText = text_;
    return true;
  }
  bool CanUpdateReduceObject(tqa::SGuid type) override { return type == CWorkspaceReduceObject::typeID; }
  bool UpdateReduceObject(std::shared_ptr<tqa::reduce::IReduceObject> record) override {
    ++updates;
    const auto* w = dynamic_cast<CWorkspaceReduceObject*>(record.get());
    if (w == nullptr) return false;
    text_ = w->workspaceText;
    const Bytes bytes = Make(width_, height_, frames_, text_);
    file_->SeekToBegin();
    // Moved away on purpose: the write-back must put the position back.
    return file_->Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() &&
           file_->SetSize(static_cast<int64_t>(bytes.size())) && file_->Seek(3, tqa::IFile::kBegin) == 3;
  }
  EDataType dataType() override { return EDataType::Flt32; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return frames_; }
  bool GetAvailablePresets(tqa::Span<bool> presets) override {
    for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = p == 0 || p == 2;
    return true;
  }
  bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset, CReduceObjectArray&) override {
    if (image.type != EDataType::Flt32 || frame >= frames_) return false;
    for (uint64_t i = 0; i < image.width * image.height; ++i) {
      static_cast<float*>(image.data)[i] = static_cast<float>(frame);
    }
    preset = 2;
    return true;
  }

 private:
  std::unique_ptr<tqa::IFile> file_;
  uint32_t width_ = 0, height_ = 0, frames_ = 0;
  std::string text_;
  uint16_t offset_ = 0;
};

const bool registered = CRecordingFormat::Register();

struct SPeerFile {
  std::string kind;
  uint32_t width = 0, height = 0, frames = 0;
  std::string hex;
  Bytes bytes;
};

// The peer's files, made once and kept in memory.
const std::map<std::string, SPeerFile>& PeerFiles() {
  static const std::map<std::string, SPeerFile> files = [] {
    tqatest::TempDir dir;
    std::map<std::string, SPeerFile> m;
    std::istringstream in(tqatest::Peer("image_format_files.py", {dir.path()}));
    std::string name;
    SPeerFile f;
    while (in >> name >> f.kind >> f.width >> f.height >> f.frames >> f.hex) m[name] = f;
    for (auto& [n, file] : m) file.bytes = tqatest::ReadFile(dir.file(n));
    for (const char* extra : {"page0.tif", "page2.tif"}) std::remove(dir.file(extra).c_str());
    for (const auto& [n, file] : m) std::remove(dir.file(n).c_str());
    return m;
  }();
  return files;
}

Bytes PeerBytes(const std::string& name) { return PeerFiles().at(name).bytes; }

std::unique_ptr<tqa::IFile> MemOf(const Bytes& bytes) {
  auto f = tqa::CMemFile::Create();
  tqatest::Fill(*f, bytes);
  f->SeekToBegin();
  return f;
}

// Every frame of the stream as hex, read into views of its type.
std::string ReadAll(tqa::file::IImagerFileStream& s) {
  std::string hex;
  CReduceObjectArray records;
  const auto element = static_cast<size_t>(tqa::DataTypeWidth(s.dataType()));
  for (uint32_t i = 0; i < s.numFrames(); ++i) {
    Bytes frame(size_t{s.width()} * s.height() * element);
    uint8_t preset = 9;
    EXPECT_TRUE(s.GetFrame(TypedImageView(frame.data(), s.dataType(), s.width(), s.height()), i, preset, records));
    EXPECT_EQ(preset, 0);
    hex += tqatest::Hex(frame.data(), frame.size());
  }
  return hex;
}

Bytes Embedded(const Bytes& recording, const Bytes& jpeg) {
  auto r = MemOf(recording), j = MemOf(jpeg);
  tqa::CMemFile out;
  EXPECT_TRUE(tqa::EmbedRadiometricJpeg(r.get(), j.get(), &out));
  return tqatest::Contents(out);
}

}  // namespace

TEST(ImageFormat, ReadsPicturesOfOutsideToolsAsTheyWroteThem) {
  ASSERT_TRUE(registered);
  const auto& files = PeerFiles();
  ASSERT_EQ(files.size(), 10u);
  tqatest::TempDir dir;
  for (const auto& [name, expected] : files) {
    SCOPED_TRACE(name);
    tqatest::WriteFile(dir.file(name), expected.bytes);
    const std::wstring path = tqa::towide(dir.file(name));
    const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), path, 0);
    if (expected.kind == "refused") {
      EXPECT_EQ(opened, nullptr);
      EXPECT_FALSE(CImageImagerFile::CanOpen(tqa::fileSystem(), path, 0) &&
                   CImageImagerFile().Open(tqa::fileSystem(), path, 0));
      continue;
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->GetName(), "Image");
    EXPECT_EQ(opened->GetFilename(0), path);
    auto* s = opened->stream(0);
    const bool rgb = expected.kind == "rgb24";
    EXPECT_EQ(s->dataType(), rgb ? EDataType::RGB24 : EDataType::UInt16);
    EXPECT_EQ(s->width(), expected.width);
    EXPECT_EQ(s->height(), expected.height);
    EXPECT_EQ(s->numFrames(), expected.frames);
    EXPECT_EQ(s->baseUnit(), rgb ? tqa::EUnit::RGB24 : tqa::EUnit::Counts);
    EXPECT_EQ(ReadAll(*s), expected.hex);

    CReduceObjectArray records;
    ASSERT_TRUE(opened->GetReduceObjects(records));
    const auto info = records.GetSourceInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->camera, "Unknown Camera");
    EXPECT_EQ(info->dataType, s->dataType());
    EXPECT_EQ(info->adBits, rgb ? 8 : 16);
    EXPECT_EQ(info->pixelType, rgb ? tqa::kPixelTypeRGB24 : tqa::kPixelTypeGrayscaleUInt16);
    EXPECT_EQ(info->baseUnit, s->baseUnit());
    EXPECT_EQ(info->imageWidth, expected.width);
    EXPECT_EQ(info->packetHeight, expected.height);
    EXPECT_TRUE(info->presets[0].available);
    EXPECT_FALSE(info->presets[1].available);
    EXPECT_EQ(opened->GetFlags(), 0u);
    EXPECT_FALSE(opened->CanUpdateReduceObject(CWorkspaceReduceObject::typeID));

    // The same from a stream the caller hands over.
    CImageImagerFile fromStream;
    std::unique_ptr<tqa::IFile> file = MemOf(PeerBytes(name));
    ASSERT_TRUE(fromStream.Open(std::move(file), 0));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(fromStream.GetFilename(0), L"");
    EXPECT_EQ(ReadAll(fromStream), expected.hex);
    std::remove(dir.file(name).c_str());
  }
}

// tifffile's tiled RGB pictures with a plane a sample, in tiles of 16 x 16 (smaller than
// the buffer libtiff's picture interface reads a tile of a stream into), of 8 and 16 bits,
// one page and three: opened by path, each reads as the RGB24 picture tifffile's array
// makes (16-bit samples rounded to 8 bits).
TEST(ImageFormat, PlanarTiledPicturesOfSmallTilesReadAsTifffileReadsThem) {
  tqatest::TempDir dir;
  std::istringstream lines(tqatest::Peer("tiff_tiles.py", {dir.path()}));
  size_t read = 0;
  for (std::string name, hex; lines >> name >> hex;) {
    if (name.find("-rgb-none-separate-16x16-none-") == std::string::npos || name.find("orientation") != name.npos)
      continue;
    SCOPED_TRACE(name);
    ++read;
    tqatest::LogCapture log;
    const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file(name)), 0);
    ASSERT_NE(opened, nullptr) << log.Take();
    auto* s = opened->stream(0);
    EXPECT_EQ(s->dataType(), EDataType::RGB24);
    EXPECT_EQ(s->numFrames(), name.find("-3.tif") != std::string::npos ? 3u : 1u);
    EXPECT_EQ(ReadAll(*s), hex);
    EXPECT_EQ(log.Take(), "");
  }
  EXPECT_EQ(read, 4u);
}

// Multi-page TIFFs of tifffile, PIL, ImageMagick and libtiff's tiffcp whose pages are
// palette (of 8 and 4 bits), MinIsWhite, RGB with an unassociated alpha, JPEG (YCbCr and
// RGB) or 16-bit signed grey: opened at a path, each is a recording of all its pages, and
// every frame is what the one-page reader makes of that page alone (split off by libtiff's
// tiffsplit, its strips as they were) and, where tifffile decodes the page, the picture
// tifffile's samples make. In a file whose pages differ, the pages of the first page's
// element type are frames (RGB and palette: both RGB24), and a grey page is refused with
// a line naming the file.
TEST(ImageFormat, MultiPageTiffsOfOtherToolsReadEachPageAsTheOnePageReaderDoes) {
  tqatest::TempDir dir;
  std::istringstream lines(tqatest::Peer("tiff_multipage_peers.py", {dir.path()}));
  std::string name, element;
  uint32_t pages = 0, width = 0, height = 0;
  size_t files = 0;
  while (lines >> name >> element >> pages >> width >> height) {
    SCOPED_TRACE(name);
    ++files;
    const std::string path = dir.file(name);
    CImageImagerFile multi;
    ASSERT_TRUE(multi.Open(tqa::fileSystem(), tqa::towide(path), 0));
    ASSERT_EQ(multi.numFrames(), pages);
    ASSERT_EQ(multi.width(), width);
    ASSERT_EQ(multi.height(), height);
    const EDataType type = element == "Int16" ? EDataType::Int16 : EDataType::RGB24;
    ASSERT_EQ(multi.dataType(), type);
    const size_t bytes = size_t{width} * height * static_cast<size_t>(tqa::DataTypeWidth(type));
    for (uint32_t i = 0; i < pages; ++i) {
      SCOPED_TRACE(i);
      std::string split, expected;
      ASSERT_TRUE(lines >> split >> expected);
      CReduceObjectArray records;
      uint8_t preset = 0;
      Bytes frame(bytes);
      tqatest::LogCapture log;
      const bool read = multi.GetFrame(TypedImageView(frame.data(), type, width, height), i, preset, records);
      const std::string said = log.Take();
      if (expected == "!") {
        EXPECT_FALSE(read);
        EXPECT_NE(said.find("page " + std::to_string(i) + " ("), std::string::npos) << said;
        EXPECT_NE(said.find("(\"" + path + "\")"), std::string::npos) << said;
        continue;
      }
      ASSERT_TRUE(read) << said;
      EXPECT_EQ(said, "");
      if (expected != "-") {
        EXPECT_EQ(tqatest::Hex(frame.data(), frame.size()), expected);
      }
      CImageImagerFile alone;
      ASSERT_TRUE(alone.Open(tqa::fileSystem(), tqa::towide(dir.file(split)), 0));
      ASSERT_EQ(alone.numFrames(), 1u);
      ASSERT_EQ(alone.dataType(), type);
      EXPECT_EQ(ReadAll(alone), tqatest::Hex(frame.data(), frame.size()));
    }
  }
  EXPECT_EQ(files, 11u);
}

// A page the multi-page reader refuses names the file it is a page of.
TEST(ImageFormat, APageOfAnotherSizeIsRefusedWithTheFilesName) {
  tqatest::TempDir dir;
  const std::string path = dir.file("sizes.tif");
  tqatest::Python("import sys, numpy, tifffile\n"
                  "with tifffile.TiffWriter(sys.argv[1]) as w:\n"
                  "  w.write(numpy.zeros((5, 7), 'uint16'))\n"
                  "  w.write(numpy.zeros((4, 6), 'uint16'))\n",
                  {path});
  const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
  ASSERT_NE(opened, nullptr);
  auto* s = opened->stream(0);
  ASSERT_EQ(s->numFrames(), 2u);
  std::vector<uint16_t> frame(7 * 5);
  CReduceObjectArray records;
  uint8_t preset = 0;
  ASSERT_TRUE(s->GetFrame(TypedImageView(frame.data(), EDataType::UInt16, 7, 5), 0, preset, records));
  tqatest::LogCapture log;
  EXPECT_FALSE(s->GetFrame(TypedImageView(frame.data(), EDataType::UInt16, 7, 5), 1, preset, records));
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("page 1 (6 x 4 pixels"), std::string::npos) << lines;
  EXPECT_NE(lines.find("(\"" + path + "\")"), std::string::npos) << lines;
}

TEST(ImageFormat, OneFrameOfTheRightShape) {
  CImageImagerFile image;
  ASSERT_TRUE(image.Open(MemOf(PeerBytes("grey16.png")), 0));
  CReduceObjectArray records;
  std::vector<uint16_t> frame(9 * 4);
  uint8_t preset = 5;
  const tqa::CDateTime before = tqa::CDateTime::Now();
  EXPECT_FALSE(image.GetFrame(TypedImageView(frame.data(), EDataType::UInt16, 9, 4), 1, preset, records));
  EXPECT_FALSE(image.GetReduceObjectsForFrame(1, preset, records));
  ASSERT_TRUE(image.GetFrame(TypedImageView(frame.data(), EDataType::UInt16, 9, 4), 0, preset, records));
  EXPECT_EQ(frame[0], 0x0102);
  const auto info = records.GetFrameInfoForStream(0, 0, false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->frame, 0u);
  EXPECT_TRUE(info->valid);
  EXPECT_GE(info->frameTime, before);
  // Views of another type, size or with rows too short for the picture's.
  std::vector<uint16_t> big(10 * 4 * 2);
  for (const TypedImageView& v :
       {TypedImageView(big.data(), EDataType::Int16, 9, 4), TypedImageView(big.data(), EDataType::UInt16, 10, 4),
        TypedImageView(big.data(), EDataType::UInt16, 9, 3), TypedImageView(big.data(), EDataType::UInt16, 9, 4, 16)}) {
    EXPECT_FALSE(image.GetFrame(v, 0, preset, records));
  }
  // Rows of a wider stride are filled row by row.
  ASSERT_TRUE(image.GetFrame(TypedImageView(big.data(), EDataType::UInt16, 9, 4, 20), 0, preset, records));
  EXPECT_EQ(big[0], 0x0102);
  EXPECT_EQ(big[10], frame[9]);
}

// Pictures of several sizes and kinds open and close in turns, some open at once, so that
// each decodes into a block another picture gave back (a larger one, too): every frame is
// the picture the one-shot reader makes of it, and no closed picture's pixels show.
TEST(ImageFormat, PicturesOpenedInTurnEachReadTheirOwnPixels) {
  const auto jpeg = [](uint32_t w, uint32_t h, uint32_t seed) {
    tqa::TypedImage picture(EDataType::RGB24, w, h);
    auto* p = static_cast<uint8_t*>(picture.data);
    for (uint64_t i = 0; i < picture.blockSize(); ++i) p[i] = static_cast<uint8_t>(i * seed / 7 + seed);
    tqa::CMemFile f;
    EXPECT_TRUE(tqa::SaveJPEG(picture.view(), &f, {}));
    return tqatest::Contents(f);
  };
  const Bytes files[] = {jpeg(64, 48, 3), jpeg(16, 8, 5), jpeg(64, 48, 11), PeerBytes("grey16.png"), jpeg(96, 64, 7)};
  const auto expected = [](const Bytes& bytes) {
    tqa::TypedImage image;
    if (tqa::IsPNG(MemOf(bytes).get())) {
      CImageImagerFile png;
      EXPECT_TRUE(png.Open(MemOf(bytes), 0));
      return ReadAll(png);
    }
    EXPECT_TRUE(tqa::LoadJPEG(MemOf(bytes).get(), image));
    return tqatest::Hex(static_cast<const uint8_t*>(image.data), image.blockSize());
  };
  std::unique_ptr<CImageImagerFile> open[2];
  std::string want[2];
  for (size_t i = 0; i < 3 * std::size(files); ++i) {
    const Bytes& bytes = files[(i * 3) % std::size(files)];
    SCOPED_TRACE(i);
    open[i % 2] = std::make_unique<CImageImagerFile>();  // the picture it replaces gives its block back
    want[i % 2] = expected(bytes);
    ASSERT_TRUE(open[i % 2]->Open(MemOf(bytes), 0));
    EXPECT_EQ(ReadAll(*open[i % 2]), want[i % 2]);
    if (open[(i + 1) % 2] != nullptr) {
      EXPECT_EQ(ReadAll(*open[(i + 1) % 2]), want[(i + 1) % 2]);
    }
  }
}

// A path whose extension and first bytes agree on a picture goes to this format first;
// where they disagree, or where the picture does not read, every format is asked in turn,
// and a picture none opens is refused with this format's reason among the others'.
TEST(ImageFormat, PicturesAreProbedByNameAndFirstBytesFirst) {
  tqatest::TempDir dir;
  const Bytes photo = PeerBytes("photo.jpg");
  tqatest::WriteFile(dir.file("a.jpg"), photo);
  tqatest::WriteFile(dir.file("a.fts"), photo);
  tqatest::WriteFile(dir.file("cut.jpg"), Bytes(photo.begin(), photo.end() - 16));
  {
    tqa::file::CFITSFile fits;
    std::vector<uint16_t> frame(6 * 4, 7);
    ASSERT_TRUE(fits.Create(tqa::fileSystem(), tqa::towide(dir.file("fits.jpg")), 6, 4, EDataType::UInt16));
    ASSERT_TRUE(fits.PutFrame(TypedImageView(frame.data(), EDataType::UInt16, 6, 4)));
  }
  const struct {
    const char* name;
    const char* format;  // null: refused
  } cases[] = {{"a.jpg", "Image"}, {"a.fts", "Image"}, {"fits.jpg", "FITS"}, {"cut.jpg", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tqatest::LogCapture log;
    const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file(c.name)), 0);
    const std::string said = log.Take();
    if (c.format == nullptr) {
      EXPECT_EQ(opened, nullptr);
      EXPECT_NE(said.find("no format opens the file: Image: LoadJPEG: "), std::string::npos) << said;
      continue;
    }
    ASSERT_NE(opened, nullptr) << said;
    EXPECT_STREQ(opened->GetName(), c.format);
    EXPECT_EQ(said, "");
  }
}

TEST(ImageFormat, DisabledOpensRadiometricJpegsOnly) {
  const Bytes jpeg = Embedded(CRecordingFormat::Make(3, 2, 4, "w"), PeerBytes("photo.jpg"));
  CImageImagerFile::setEnabled(false);
  CImageImagerFile image;
  std::unique_ptr<tqa::IFile> png = MemOf(PeerBytes("grey16.png"));
  EXPECT_FALSE(CImageImagerFile::CanOpenFile(png.get(), 0));
  EXPECT_FALSE(image.Open(std::move(png), 0));
  EXPECT_NE(png, nullptr);
  EXPECT_FALSE(image.Open(MemOf(PeerBytes("photo.jpg")), 0));
  std::unique_ptr<tqa::IFile> radiometric = MemOf(jpeg);
  EXPECT_TRUE(CImageImagerFile::CanOpenFile(radiometric.get(), 0));
  EXPECT_TRUE(image.Open(std::move(radiometric), 0));
  EXPECT_TRUE(image.isRadiometric());
  CImageImagerFile::setEnabled(true);
}

TEST(ImageFormat, JpegLsIsProbedUpToFourMebibytes) {
  Bytes jls = PeerBytes("grey16.jls");
  jls.resize(static_cast<size_t>(CImageImagerFile::kMaxJpegLsProbe), 0);
  auto file = MemOf(jls);
  EXPECT_TRUE(CImageImagerFile::CanOpenFile(file.get(), 0));
  jls.push_back(0);
  file = MemOf(jls);
  EXPECT_FALSE(CImageImagerFile::CanOpenFile(file.get(), 0));
}

// Headers that claim more than the file could decode to are refused before anything is
// allocated, and the caller keeps its stream.
TEST(ImageFormat, HugeHeadersAreRefused) {
  // A 16-bit TIFF page whose width and height tags say 65535.
  Bytes tiff = PeerBytes("page1.tif");
  uint32_t ifd = 0;
  std::memcpy(&ifd, tiff.data() + 4, 4);
  uint16_t count = 0;
  std::memcpy(&count, tiff.data() + ifd, 2);
  for (uint16_t e = 0; e < count; ++e) {
    uint8_t* entry = tiff.data() + ifd + 2 + 12 * e;
    uint16_t tag = 0, type = 0;
    std::memcpy(&tag, entry, 2);
    std::memcpy(&type, entry + 2, 2);
    if (tag == 256 || tag == 257) {
      const uint32_t big = 65535;
      std::memcpy(entry + 8, &big, type == 3 ? 2 : 4);
    }
  }
  // A 16-bit PNG of 65535 x 65535 with a few bytes of data.
  const std::string pngHex = tqatest::Python(
      "import struct, zlib\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "ihdr = struct.pack('>IIBBBBB', 65535, 65535, 16, 0, 0, 0, 0)\n"
      "data = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\\0' * 64)) + "
      "chunk(b'IEND', b'')\n"
      "print(data.hex())\n");
  // A JPEG-LS frame header saying 65535 x 65535.
  Bytes jls = PeerBytes("grey16.jls");
  for (size_t i = 0; i + 8 < jls.size(); ++i) {
    if (jls[i] == 0xFF && jls[i + 1] == 0xF7) {
      for (size_t k = 5; k < 9; ++k) jls[i + k] = 0xFF;
      break;
    }
  }
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"TIFF", tiff}, {"PNG", tqatest::FromHex(pngHex.substr(0, pngHex.find('\n')))}, {"JPEG-LS", jls}};
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::unique_ptr<tqa::IFile> file = MemOf(bytes);
    CImageImagerFile image;
    tqatest::LogCapture log;
    EXPECT_FALSE(image.Open(std::move(file), 0));
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("larger than the file"), std::string::npos) << lines;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetPosition(), 0);
  }
}

// JPEG-LS files found by fuzzing, whose scan data run to the end of the file without a
// marker (the codec spends seconds on each looking for one), one of them with FF D9
// inside a comment: neither the probe nor the open takes them, at once.
TEST(ImageFormat, JpegLsWithoutItsEndOfImageIsRefusedAtOnce) {
  for (const char* name : {"slow-jpegls-39b", "jpegls-no-eoi-52b.jls", "jpegls-eoi-in-comment-58b.jls"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + name));
    const tqatest::SChildCost cost = tqatest::CostInChild([&] {
      std::unique_ptr<tqa::IFile> file = MemOf(bytes);
      int taken = CImageImagerFile::CanOpenFile(file.get(), 0);
      CImageImagerFile image;
      taken += image.Open(std::move(file), 0);
      return file == nullptr ? -1 : taken;
    });
    ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
    EXPECT_EQ(cost.result, 0);
    EXPECT_LT(cost.cpuSeconds, 1.0);
  }
}

// Cut anywhere, a multi-page TIFF either opens or leaves the stream with the caller.
TEST(ImageFormat, FailedOpensGiveTheStreamBack) {
  const Bytes whole = PeerBytes("multi.tif");
  size_t opened = 0;
  for (size_t cut = 0; cut <= whole.size(); cut += 7) {
    std::unique_ptr<tqa::IFile> file = MemOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    CImageImagerFile image;
    if (image.Open(std::move(file), 0)) {
      ++opened;
      ReadAll(image);
    } else {
      ASSERT_NE(file, nullptr) << cut;
    }
  }
  EXPECT_GT(opened, 0u);
  // Two pages of half-precision samples, which no element type holds: described by the
  // TIFF information, refused by the multi-page reader.
  const std::string hex = tqatest::Python(
      "import io, numpy, tifffile\n"
      "b = io.BytesIO()\n"
      "tifffile.imwrite(b, numpy.arange(24, dtype=numpy.float16).reshape(2, 3, 4), photometric='minisblack')\n"
      "print(b.getvalue().hex())\n");
  std::unique_ptr<tqa::IFile> file = MemOf(tqatest::FromHex(hex.substr(0, hex.find('\n'))));
  CImageImagerFile image;
  EXPECT_FALSE(image.Open(std::move(file), 0));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetPosition(), 0);
}

// --- radiometric JPEGs -------------------------------------------------------------------

TEST(ImageFormat, RadiometricJpegIsTheRecordingItEmbeds) {
  tqatest::TempDir dir;
  const std::string path = dir.file("thermal.jpg");
  tqatest::WriteFile(path, Embedded(CRecordingFormat::Make(3, 2, 4, "<settings/>"), PeerBytes("photo.jpg")));
  const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "Image");
  auto& image = dynamic_cast<CImageImagerFile&>(*opened);
  ASSERT_TRUE(image.isRadiometric());
  EXPECT_STREQ(image.embedded()->GetName(), "TestRecording");
  EXPECT_EQ(image.GetFlags(), tqa::file::kFormatExtractsItself);
  EXPECT_EQ(image.dataType(), EDataType::Flt32);
  EXPECT_EQ(image.width(), 3u);
  EXPECT_EQ(image.height(), 2u);
  EXPECT_EQ(image.numFrames(), 4u);
  EXPECT_EQ(image.GetNumAvailablePresets(), 2);
  std::array<bool, 8> presets{};
  ASSERT_TRUE(image.GetAvailablePresets(tqa::Span<bool>(presets.data(), presets.size())));
  EXPECT_TRUE(presets[2]);
  std::vector<float> frame(6);
  CReduceObjectArray records;
  uint8_t preset = 0;
  ASSERT_TRUE(image.GetFrame(TypedImageView(frame.data(), EDataType::Flt32, 3, 2), 3, preset, records));
  EXPECT_EQ(frame[5], 3.0f);
  EXPECT_EQ(preset, 2);
  image.setStreamOffset(4);
  EXPECT_EQ(image.embedded()->streamOffset(), 4);
  ASSERT_TRUE(image.GetReduceObjects(records));
  EXPECT_EQ(records.GetObjectOfTypeForStream<CWorkspaceReduceObject>(4, -1, false)->workspaceText, "<settings/>");
}

// The frame an embedded recording's header claims is held to what its bytes may decode to
// (64 MiB for so few), frames or no frames; a recording that claims more is not taken, and
// the JPEG is the plain picture it shows. One found by fuzzing embeds a ZRK header of
// 35,432 x 58,682 UInt16 pixels and no frame.
TEST(ImageFormat, AnEmbeddedHeaderIsHeldToTheDecodeLimit) {
  const Bytes photo = PeerBytes("photo.jpg");
  const struct {
    const char* what;
    Bytes jpeg;
    bool taken;
    const char* line;  // logged when not taken
  } cases[] = {
      {"fuzzed ZRK", tqatest::ReadFile(tqatest::DataPath("hostile/zrk-embedded-35432x58682")), false,
       "CImageImagerFile: an embedded ZRK recording of 35432 x 58682 elements of 2 bytes is larger than its"},
      {"at the limit", Embedded(CRecordingFormat::Make(4096, 4096, 0, ""), photo), true, nullptr},
      {"a row more", Embedded(CRecordingFormat::Make(4096, 4097, 0, ""), photo), false,
       "CImageImagerFile: an embedded TestRecording recording of 4096 x 4097 elements of 4 bytes is larger than its"},
      {"frames too", Embedded(CRecordingFormat::Make(65535, 65535, 3, ""), photo), false,
       "CImageImagerFile: an embedded TestRecording recording of 65535 x 65535 elements of 4 bytes is larger than its"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CImageImagerFile image;
    tqatest::LogCapture log;
    const bool opened = image.Open(MemOf(c.jpeg), 0);
    const std::string lines = log.Take();
    EXPECT_EQ(opened && image.isRadiometric(), c.taken);
    if (c.taken) continue;
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    const auto element = static_cast<uint64_t>(std::max(tqa::DataTypeWidth(image.dataType()), 0));
    EXPECT_LE(uint64_t{image.width()} * image.height() * element, uint64_t{64} << 20);
  }
}

TEST(ImageFormat, RecordsAreWrittenBackIntoAJpegOpenedByPath) {
  tqatest::TempDir dir;
  const std::string path = dir.file("thermal.jpg");
  const Bytes picture = PeerBytes("photo.jpg");
  tqatest::WriteFile(path, Embedded(CRecordingFormat::Make(3, 2, 4, std::string(3000, 'x')), picture));
  CImageImagerFile image;
  ASSERT_TRUE(image.Open(tqa::fileSystem(), tqa::towide(path), 0));
  EXPECT_TRUE(image.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  auto workspace = std::make_shared<CWorkspaceReduceObject>();
  workspace->workspaceText = "<short/>";
  ASSERT_TRUE(image.UpdateReduceObject(workspace));
  // Shorter than before: rewritten and cut to its new length, with no file left beside it.
  EXPECT_EQ(tqatest::ReadFile(path), Embedded(CRecordingFormat::Make(3, 2, 4, "<short/>"), picture));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(image.embedded()->file()->GetPosition(), 3);
  // A second update reads the rewritten file.
  workspace->workspaceText = "<again/>";
  ASSERT_TRUE(image.UpdateReduceObject(workspace));
  EXPECT_EQ(tqatest::ReadFile(path), Embedded(CRecordingFormat::Make(3, 2, 4, "<again/>"), picture));
  // A plain picture takes no records.
  CImageImagerFile plain;
  ASSERT_TRUE(plain.Open(MemOf(picture), 0));
  EXPECT_FALSE(plain.UpdateReduceObject(workspace));
}

// A stream whose first write past a point falls short, once.
template <class Base>
class TFailOnce : public Base {
 public:
  using Base::Base;
  int64_t failAt = std::numeric_limits<int64_t>::max();
  uint32_t Write(const void* data, uint32_t count) override {
    if (this->GetPosition() + count > failAt) {
      const auto n = static_cast<uint32_t>(std::max<int64_t>(failAt - this->GetPosition(), 0));
      failAt = std::numeric_limits<int64_t>::max();
      return Base::Write(data, n);
    }
    return Base::Write(data, count);
  }
};
using CFailOnceFile = TFailOnce<tqatest::ShortFile>;

TEST(ImageFormat, WriteBackIntoAStreamChecksEveryWrite) {
  const Bytes picture = PeerBytes("photo.jpg");
  const Bytes original = Embedded(CRecordingFormat::Make(3, 2, 4, "<before/>"), picture);
  auto workspace = std::make_shared<CWorkspaceReduceObject>();
  workspace->workspaceText = "<after and longer/>";

  // A stream that cannot be written: refused before the recording is asked.
  class CReadOnly : public tqa::CMemFile {
   public:
    bool canWrite() override { return false; }
  };
  {
    auto file = std::make_unique<CReadOnly>();
    tqatest::Fill(*file, original);
    file->SeekToBegin();
    CImageImagerFile image;
    ASSERT_TRUE(image.Open(std::move(file), 0));
    const int before = CRecordingFormat::updates;
    EXPECT_FALSE(image.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
    EXPECT_FALSE(image.UpdateReduceObject(workspace));
    EXPECT_EQ(CRecordingFormat::updates, before);
  }
  // A write failing half-way: the original goes back.
  {
    auto file = std::make_unique<CFailOnceFile>();
    tqatest::Fill(*file, original);
    file->SeekToBegin();
    file->failAt = static_cast<int64_t>(original.size() / 2);
    CFailOnceFile* raw = file.get();
    CImageImagerFile image;
    ASSERT_TRUE(image.Open(std::move(file), 0));
    EXPECT_TRUE(image.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
    EXPECT_FALSE(image.UpdateReduceObject(workspace));
    EXPECT_EQ(tqatest::Contents(*raw), original);
    // Once writes go through, the stream holds the new JPEG.
    EXPECT_TRUE(image.UpdateReduceObject(workspace));
    EXPECT_EQ(tqatest::Contents(*raw), Embedded(CRecordingFormat::Make(3, 2, 4, workspace->workspaceText), picture));
  }
}

// A file system that cannot rename, whose first stream opened for writing falls short
// half-way: the JPEG is rewritten in place and put back.
class CFlakyFileSystem : public tqatest::MemoryFileSystem {
 public:
  int64_t failAt = -1;
  using CFile = TFailOnce<File>;
  std::unique_ptr<tqa::IFile> OpenFile(const std::wstring& path, uint32_t mode) override {
    if ((mode & tqa::Write) == 0) return MemoryFileSystem::OpenFile(path, mode);
    auto file = std::make_unique<CFile>(*this, path, std::numeric_limits<int64_t>::max());
    const auto it = files.find(path);
    if (it != files.end() && (mode & tqa::CreateAlways) == 0) tqatest::Fill(*file, it->second);
    file->SeekToBegin();
    file->failAt = failAt;
    failAt = std::numeric_limits<int64_t>::max();
    return file;
  }
};

TEST(ImageFormat, WriteBackOnAFileSystemThatCannotRenameKeepsTheOriginal) {
  const Bytes picture = PeerBytes("photo.jpg");
  const Bytes original = Embedded(CRecordingFormat::Make(3, 2, 4, std::string(500, 'o')), picture);
  CFlakyFileSystem fs;
  fs.files[L"t.jpg"] = original;
  CImageImagerFile image;
  ASSERT_TRUE(image.Open(&fs, L"t.jpg", 0));
  auto workspace = std::make_shared<CWorkspaceReduceObject>();
  workspace->workspaceText = "<new/>";
  fs.failAt = static_cast<int64_t>(original.size() / 3);
  EXPECT_FALSE(image.UpdateReduceObject(workspace));
  EXPECT_EQ(fs.files[L"t.jpg"], original);
  EXPECT_TRUE(image.UpdateReduceObject(workspace));
  EXPECT_EQ(fs.files[L"t.jpg"], Embedded(CRecordingFormat::Make(3, 2, 4, "<new/>"), picture));
}

// Radiometric JPEGs inside each other are followed four deep and no deeper.
TEST(ImageFormat, NestedRadiometricJpegsAreFollowedFourDeep) {
  const Bytes picture = PeerBytes("photo.jpg");
  Bytes nested = CRecordingFormat::Make(3, 2, 4, "");
  for (int level = 1; level <= 5; ++level) {
    nested = Embedded(nested, picture);
    CImageImagerFile image;
    tqatest::LogCapture log;
    ASSERT_TRUE(image.Open(MemOf(nested), 0)) << level;
    const std::string lines = log.Take();
    EXPECT_TRUE(image.isRadiometric());
    if (level <= CImageImagerFile::kMaxNesting) {
      EXPECT_EQ(image.dataType(), EDataType::Flt32) << level;
      EXPECT_EQ(lines.find("nested"), std::string::npos) << lines;
    } else {
      // The innermost JPEG followed is read as the picture it also is.
      EXPECT_EQ(image.dataType(), EDataType::RGB24) << level;
      EXPECT_NE(lines.find("nested more than 4 deep"), std::string::npos) << lines;
    }
  }
}

// A write-back on the native file system under each of its calls failing, a short write
// after which the disk is full, and a kill: the JPEG as it was or as the update makes it,
// never anything else nor a copy beside it; after a failure the object's records are the
// file's.
TEST(ImageFormat, AWriteBackUnderEveryFaultLeavesTheOldOrTheNewJpeg) {
  tqatest::TempDir dir;
  const std::string path = dir.file("thermal.jpg");
  const Bytes picture = PeerBytes("photo.jpg");
  const Bytes before = Embedded(CRecordingFormat::Make(3, 2, 4, "<before/>"), picture);
  const Bytes after = Embedded(CRecordingFormat::Make(3, 2, 4, "<after/>"), picture);
  std::string held;
  const auto update = [&] {
    CImageImagerFile image;
    if (!image.Open(tqa::fileSystem(), tqa::towide(path), 0)) return false;
    auto workspace = std::make_shared<CWorkspaceReduceObject>();
    workspace->workspaceText = "<after/>";
    const bool ok = image.UpdateReduceObject(workspace);
    CReduceObjectArray records;
    if (!image.GetReduceObjects(records)) return false;
    held = records.GetObjectOfType<CWorkspaceReduceObject>(-1, false)->workspaceText;
    return ok;
  };
  const auto reset = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    tqatest::WriteFile(path, before);
  };
  const auto check = [&](bool killed) {
    const Bytes now = tqatest::ReadFile(path);
    EXPECT_TRUE(now == before || now == after);
    for (const std::string& name : tqatest::FolderNames(dir.path()))
      EXPECT_TRUE(name == "thermal.jpg" || (killed && name.rfind(".thermal.jpg.tqa-", 0) == 0)) << name;
  };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(dir.path(), fault, reset, update, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(c.call);
      EXPECT_TRUE(c.struck);
      EXPECT_FALSE(c.result);
      check(false);
      EXPECT_EQ(held, tqatest::ReadFile(path) == after ? "<after/>" : "<before/>");
    });
  }
  tqatest::SweepKills(dir.path(), reset, update, [&](uint64_t call) {
    SCOPED_TRACE(call);
    check(true);
  });
}
