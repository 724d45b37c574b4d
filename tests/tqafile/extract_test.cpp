// Extraction: ranges, decimation per preset, one preset, abort and progress over a mock
// source into the FITS format and into a recording sink over the caller's stream; files
// written by astropy extracted into TIFF and KVMOV (the formats that score them highest)
// and read back by tifffile, tiffinfo and a reader of the KVMOV layout in Python.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::IImagerFile;
using Options = tqa::file::IImagerFile::SExtractOptions;

namespace {

// Records of this pixel type go to the sink, which scores them above every format.
constexpr tqa::SGuid kSinkType{0x51A4E3C1, 0x0C55, 0x4D1E, {0x9A, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// What the sink was asked; the registry makes the sink objects.
struct SSinkLog {
  uint32_t flags = 0;
  bool toStream = false;
  bool failCreate = false;
  std::vector<std::pair<int32_t, uint8_t>> frames;  // first value, preset
  bool released = false;
};
SSinkLog sink;

class CSink : public IImagerFile, public tqa::file::IImagerFileStream {
 public:
  static tqa::file::IImagerFile::ECanCreateResult CanCreate(tqa::reduce::CReduceObjectArray& records, uint32_t) {
    const auto info = records.GetSourceInfo(false);
    return info != nullptr && info->pixelType == kSinkType ? ECanCreateResult(1000) : ECanCreateResult::None;
  }
  static std::wstring Extension(tqa::reduce::CReduceObjectArray&, uint32_t) { return L".sink"; }

  const char* GetName() override { return "Sink"; }
  std::wstring GetFilename(int) override { return L""; }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  using IImagerFile::Open;
  uint16_t streamOffset() override { return 0; }
  void setStreamOffset(uint16_t) override {}
  void Close() override {}
  IImagerFileStream* stream(uint16_t) override { return this; }
  bool Create(std::unique_ptr<tqa::IFile>&& file, tqa::reduce::CReduceObjectArray&, uint32_t flags) override {
    sink.flags = flags;
    sink.toStream = true;
    // A format may drop the stream it was given when it fails: it owns it.
    if (sink.failCreate) {
      file->Write("x", 1);
      file.reset();
      return false;
    }
    file_ = std::move(file);
    return true;
  }
  bool Create(tqa::IFileSystem*, const std::wstring&, tqa::reduce::CReduceObjectArray&, uint32_t flags) override {
    sink.flags = flags;
    sink.toStream = false;
    return !sink.failCreate;
  }
  std::unique_ptr<tqa::IFile> ReleaseFile() override {
    sink.released = true;
    return std::move(file_);
  }
  EDataType dataType() override { return EDataType::Int32; }
  uint32_t width() override { return 4; }
  uint32_t height() override { return 2; }
  uint32_t numFrames() override { return 0; }
  bool PutFrame(TypedImageView image, uint8_t preset, tqa::reduce::CReduceObjectArray&) override {
    const int32_t value = *static_cast<const int32_t*>(image.data);
    sink.frames.emplace_back(value, preset);
    if (file_ != nullptr) file_->Write(&value, 4);
    return true;
  }
  using IImagerFileStream::PutFrame;

 private:
  std::unique_ptr<tqa::IFile> file_;
};

const bool sinkRegistered = tqa::file::imagerFileFactory()->Register(
    "Sink", &tqa::file::CImagerFileFactory::CreateInstance<CSink>,
    &tqa::file::CImagerFileFactory::DestroyInstance<CSink>, nullptr, nullptr, &CSink::CanCreate, &CSink::Extension,
    nullptr);

// Frames of 4 x 2 Int32 values, frame number x 100 + pixel; presets by a script.
class CSource : public IImagerFile, public tqa::file::IImagerFileStream {
 public:
  uint32_t frames = 10;
  bool alternate = false;
  uint8_t basePreset = 0;
  tqa::SGuid pixelType = tqa::kPixelTypeGrayscaleUInt16;
  uint32_t flags = 0;
  std::vector<uint32_t> read;
  std::function<void(uint32_t)> onFrame;

  const char* GetName() override { return "FITS"; }
  std::wstring GetFilename(int) override { return L""; }
  uint32_t GetFlags() override { return flags; }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  using IImagerFile::Open;
  uint16_t streamOffset() override { return 0; }
  void setStreamOffset(uint16_t) override {}
  void Close() override {}
  IImagerFileStream* stream(uint16_t) override { return this; }
  bool GetReduceObjects(tqa::reduce::CReduceObjectArray& records) override {
    const auto info = records.GetSourceInfo(true);
    info->pixelType = pixelType;
    info->dataType = EDataType::Int32;
    info->imageWidth = 4;
    info->imageHeight = 2;
    // With a platform calibration the KVMOV format scores the recording as low as FITS
    // does, and the tie goes to the format the source names (FITS): the frames land where
    // these tests read them, presets beyond the eight included.
    records.GetObjectOfType<tqa::reduce::CTolvaneFactoryCalReduceObject>(-1, true)->valid = true;
    return true;
  }
  EDataType dataType() override { return EDataType::Int32; }
  uint32_t width() override { return 4; }
  uint32_t height() override { return 2; }
  uint32_t numFrames() override { return frames; }
  bool GetAvailablePresets(tqa::Span<bool> presets) override {
    if (presets.size() < 8) return false;
    for (size_t p = 0; p < presets.size(); ++p)
      presets[p] = p == basePreset || (alternate && p == basePreset + 1u);
    return true;
  }
  bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset, tqa::reduce::CReduceObjectArray&) override {
    if (frame >= frames || image.type != EDataType::Int32 || image.width != 4 || image.height != 2) return false;
    read.push_back(frame);
    auto* v = static_cast<int32_t*>(image.data);
    for (int i = 0; i < 8; ++i) v[i] = static_cast<int32_t>(frame * 100 + static_cast<uint32_t>(i));
    preset = static_cast<uint8_t>(basePreset + (alternate ? frame % 2 : 0));
    if (onFrame) onFrame(frame);
    return true;
  }
};

struct SProgress {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  bool stop = false;
};
bool Progress(void* context, uint32_t done, uint32_t total) {
  auto* p = static_cast<SProgress*>(context);
  p->calls.emplace_back(done, total);
  return p->stop;
}

// The first value of each frame of a FITS file in the file system.
std::vector<int32_t> FitsFrames(tqatest::MemFileSystem& fs, const std::wstring& path) {
  tqa::file::CFITSFile fits;
  std::vector<int32_t> out;
  if (!fits.Open(&fs, path)) return {-1};
  int32_t frame[8];
  for (uint32_t i = 0; i < fits.numFrames(); ++i) {
    if (!fits.GetFrame(TypedImageView(frame, EDataType::Int32, 4, 2), i)) return {-2};
    out.push_back(frame[0]);
  }
  return out;
}

}  // namespace

TEST(Extract, RangesPresetsAbortAndProgress) {
  ASSERT_TRUE(sinkRegistered);
  struct Case {
    const char* what;
    std::function<void(Options&, CSource&, SProgress&)> setup;
    std::vector<int32_t> written;  // first values of the frames written
    std::vector<uint32_t> read;
    bool result = true;
    uint32_t endFrame = 9;
    uint32_t decimation = 1;
    uint32_t flags = 0;  // besides the target's own bits
    bool gone = false;   // a failed copy that removed what it wrote
  };
  const auto range = [](uint32_t a, uint32_t b) {
    std::vector<uint32_t> v;
    for (uint32_t i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  const auto values = [](std::vector<uint32_t> frames) {
    std::vector<int32_t> v;
    for (uint32_t f : frames) v.push_back(static_cast<int32_t>(f * 100));
    return v;
  };
  const std::vector<Case> cases = {
      {"defaults", [](auto&, auto&, auto&) {}, values(range(0, 9)), range(0, 9)},
      {"decimation 3", [](Options& o, auto&, auto&) { o.decimation = 3; }, values({2, 5, 8}), range(0, 9), true, 9, 3},
      {"decimation 3 over two presets", [](Options& o, CSource& s, auto&) {
         o.decimation = 3;
         s.alternate = true;
       }, values({4, 5}), range(0, 9), true, 9, 3},
      // A preset byte beyond the eight presets has a counter of its own too.
      {"decimation 2 over presets 200 and 201", [](Options& o, CSource& s, auto&) {
         o.decimation = 2;
         s.alternate = true;
         s.basePreset = 200;
       }, values({2, 3, 6, 7}), range(0, 9), true, 9, 2},
      {"preset 1", [](Options& o, CSource& s, auto&) {
         o.preset = 1;
         s.alternate = true;
       }, values({1, 3, 5, 7, 9}), range(0, 9), true, 9, 1, 0x400},
      {"start = end", [](Options& o, auto&, auto&) { o.startFrame = o.endFrame = 4; }, values({4}), {4}, true, 4, 1,
       0x10},
      {"abort before the call", [](Options& o, auto&, auto&) { o.abort = true; }, {}, {}},
      {"abort from another thread", [](Options& o, CSource& s, auto&) {
         s.onFrame = [&o](uint32_t frame) {
           if (frame == 3) std::thread([&o] { o.abort = true; }).join();
         };
       }, values(range(0, 3)), range(0, 3)},
      {"progress stops on its first call", [](Options&, auto&, SProgress& p) { p.stop = true; }, values({0}), {0}},
      {"end past the last frame, the partial copy kept", [](Options& o, auto&, auto&) {
         o.endFrame = 12;
         o.keepPartial = true;
       }, values(range(0, 9)), range(0, 9), false, 12},
      {"end past the last frame", [](Options& o, auto&, auto&) { o.endFrame = 12; }, values(range(0, 9)),
       range(0, 9), false, 12, 1, 0, true},
      // No frames: an empty range, not one that wraps.
      {"empty source", [](auto&, CSource& s, auto&) { s.frames = 0; }, {}, {}, true, 0xFFFFFFFF},
  };
  for (bool toStream : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (toStream ? " into a stream" : " into FITS"));
      Options options;
      CSource source;
      SProgress progress;
      options.progress.invoke = reinterpret_cast<void (*)(void)>(&Progress);
      options.progress.context = &progress;
      c.setup(options, source, progress);
      const bool abortedBefore = options.abort.load();
      tqatest::MemFileSystem fs;
      tqa::CMemFile caller;
      bool ok = false;
      sink = SSinkLog();
      if (toStream) {
        source.pixelType = kSinkType;
        ok = IImagerFile::Extract(&source, &caller, options);
        EXPECT_EQ(sink.flags, 0x280 | c.flags);
        EXPECT_TRUE(sink.released);
        std::vector<int32_t> written;
        for (const auto& [value, preset] : sink.frames) written.push_back(value);
        EXPECT_EQ(written, c.written);
        // The caller's stream holds what the sink wrote (or, after a failure, what it held
        // before) and is still the caller's.
        EXPECT_EQ(caller.GetSize(), c.gone ? 0 : static_cast<int64_t>(4 * c.written.size()));
        EXPECT_TRUE(caller.PutInt32(7));
      } else {
        ok = IImagerFile::Extract(&source, &fs, L"/rec", options);
        if (c.gone) {
          EXPECT_EQ(fs.Get(L"/rec.fts"), nullptr);
        } else {
          ASSERT_NE(fs.Get(L"/rec.fts"), nullptr);
          EXPECT_EQ(FitsFrames(fs, L"/rec.fts"), c.written);
        }
      }
      EXPECT_EQ(ok, c.result);
      EXPECT_EQ(source.read, c.read);
      EXPECT_EQ(options.endFrame, c.endFrame);
      EXPECT_EQ(options.decimation, c.decimation);
      EXPECT_EQ(options.done, c.result);
      EXPECT_EQ(options.abort.load(), abortedBefore || std::string(c.what) == "abort from another thread");
      EXPECT_TRUE(options.startTime.ok());
      EXPECT_EQ(options.endTime.ok(), c.result);
      // Progress: (frames done, frames total) after each frame read.
      if (std::string(c.what) == "progress stops on its first call") {
        EXPECT_EQ(progress.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 10}}));
      } else if (std::string(c.what) == "decimation 3") {
        ASSERT_EQ(progress.calls.size(), 10u);
        EXPECT_EQ(progress.calls.back(), (std::pair<uint32_t, uint32_t>{10, 10}));
      }
    }
  }
}

TEST(Extract, TheCallersStreamSurvivesEveryFailure) {
  ASSERT_TRUE(sinkRegistered);
  CSource source;
  source.pixelType = kSinkType;
  tqa::CMemFile caller;
  Options options;
  sink = SSinkLog();
  sink.failCreate = true;  // the sink writes into the stream and drops it
  options.keepPartial = true;  // what it wrote stays for the look below
  EXPECT_FALSE(IImagerFile::Extract(&source, &caller, options));
  EXPECT_FALSE(options.done);
  EXPECT_FALSE(options.startTime.ok());
  ASSERT_EQ(caller.GetSize(), 1);
  caller.SeekToBegin();
  EXPECT_EQ(caller.GetChar(), 'x');
  // No format for the records: nothing is created.
  source.pixelType = tqa::kPixelTypeYUY2;
  EXPECT_FALSE(IImagerFile::Extract(&source, &caller, options));
  EXPECT_FALSE(IImagerFile::Extract(&source, static_cast<tqa::IFile*>(nullptr), options));
}

// A copy that is refused before it reads a frame, into a caller's stream or a path on a
// file system in memory: its log lines. The stream keeps what it held (nothing).
namespace {
std::string Refused(CSource& source, Options& options, bool toStream) {
  tqatest::MemFileSystem fs;
  tqa::CMemFile caller;
  tqatest::LogCapture log;
  const bool ok = toStream ? IImagerFile::Extract(&source, &caller, options)
                           : IImagerFile::Extract(&source, &fs, L"/rec", options);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(options.done);
  EXPECT_TRUE(source.read.empty());
  EXPECT_EQ(caller.GetSize(), 0);
  return log.Take();
}
}  // namespace

// An extraction refused before it copies a frame says why in one line naming the source:
// records that cannot be read, records no format writes, a format that cannot start its
// copy; into a path and into a caller's stream alike.
TEST(Extract, ARefusedCopySaysWhy) {
  ASSERT_TRUE(sinkRegistered);
  struct CUnreadable : CSource {
    bool GetReduceObjects(tqa::reduce::CReduceObjectArray&) override { return false; }
  };
  struct Case {
    const char* what;
    bool unreadable;
    tqa::SGuid pixelType;
    bool failCreate;
    bool atPath;  // a path has formats for what a caller's stream has none
    const char* line;
  } cases[] = {
      {"records unreadable", true, kSinkType, false, true, "the records of \"a stream without a name\" cannot be read"},
      {"no format", false, tqa::kPixelTypeYUY2, false, false, "no format writes a copy of \"a stream without a name\""},
      {"no start", false, kSinkType, true, true, "the Sink copy of \"a stream without a name\" cannot be started"},
  };
  for (const Case& c : cases) {
    for (const bool toStream : {false, true}) {
      if (!toStream && !c.atPath) continue;
      SCOPED_TRACE(std::string(c.what) + (toStream ? ", into a stream" : ", into a path"));
      CUnreadable unreadable;
      CSource readable;
      CSource& source = c.unreadable ? unreadable : readable;
      source.pixelType = c.pixelType;
      sink = SSinkLog();
      sink.failCreate = c.failCreate;
      Options options;
      const std::string lines = Refused(source, options, toStream);
      EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    }
  }
}

// Options that select no frame are refused before a target is made or a frame read, with
// one line naming the source and why: a copy that says true and holds nothing would pass
// for the frames asked.
TEST(Extract, OptionsThatSelectNoFrameAreRefused) {
  ASSERT_TRUE(sinkRegistered);
  const struct {
    const char* what;
    uint32_t start, end, decimation;
    int32_t preset;
    const char* line;
  } cases[] = {
      {"frames 9 to 4", 9, 4, 1, -1, "frames 9 to 4 of \"a stream without a name\" are no range"},
      {"a start past the last frame", 12, 0xFFFFFFFF, 1, -1, "starts at frame 12, and the recording has 10 frames"},
      {"a decimation of 0", 0, 0xFFFFFFFF, 0, -1, "a decimation of 0 selects no frame"},
      {"a preset the recording does not hold", 0, 0xFFFFFFFF, 1, 3, "holds no frame of preset 3"},
      {"no preset at all", 0, 0xFFFFFFFF, 1, -2, "-2 is no preset"},
  };
  for (const auto& c : cases) {
    for (const bool toStream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (toStream ? ", into a stream" : ", into a path"));
      CSource source;
      source.alternate = true;  // presets 0 and 1
      source.pixelType = kSinkType;
      sink = SSinkLog();
      Options options;
      options.startFrame = c.start;
      options.endFrame = c.end;
      options.decimation = c.decimation;
      options.preset = c.preset;
      const std::string lines = Refused(source, options, toStream);
      EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_EQ(sink.flags, 0u);  // no target was made
    }
  }
}

// A source of 16 bytes whose header claims three million frames of 32 bytes: the range
// is refused before a frame is read, unless it is a range of frames the bytes may hold.
TEST(Extract, FramesFarBeyondWhatTheSourceHoldsAreRefused) {
  struct CSmall : CSource {
    tqa::CMemFile bytes;
    tqa::IFile* file() override { return &bytes; }
  };
  const struct {
    const char* what;
    uint32_t start, end;
    bool abort;  // set before the call: the range is checked, no frame read
    bool result;
    size_t read;
  } cases[] = {
      {"every frame", 0, 0xFFFFFFFF, false, false, 0},
      // 64 MiB, what a decoder may make of 16 bytes, are 2,097,152 frames of 32 bytes.
      {"one frame more than 16 bytes may hold", 100, 100 + 2097152, false, false, 0},
      {"as many frames as 16 bytes may hold", 100, 100 + 2097151, true, true, 0},
      {"a range that ends past the last frame", 2000000, 5000000, true, true, 0},
      {"one frame", 5, 5, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSmall source;
    source.frames = 3000000;
    ASSERT_TRUE(source.bytes.WriteBytes("sixteen bytes...", 16));
    Options options;
    options.startFrame = c.start;
    options.endFrame = c.end;
    options.abort = c.abort;
    tqa::CMemFile target;
    tqatest::LogCapture log;
    source.pixelType = kSinkType;
    sink = SSinkLog();
    EXPECT_EQ(IImagerFile::Extract(&source, &target, options), c.result);
    EXPECT_EQ(source.read.size(), c.read);
    if (!c.result) {
      EXPECT_NE(log.Take().find("frames of 32 bytes are more than the 16 bytes of \"a stream without a name\" hold"),
                std::string::npos);
    }
  }
}

TEST(Extract, FormatsThatExtractThemselves) {
  struct CSelf : CSource {
    int calls = 0;
    bool Extract(tqa::IFile*, Options&) override { return ++calls > 0; }
    bool Extract(tqa::IFileSystem*, std::wstring, Options&) override { return ++calls > 0; }
  };
  CSelf self;
  self.flags = tqa::file::kFormatExtractsItself;
  Options options;
  tqa::CMemFile caller;
  tqatest::MemFileSystem fs;
  EXPECT_TRUE(IImagerFile::Extract(&self, &caller, options));
  EXPECT_TRUE(IImagerFile::Extract(&self, &fs, L"/x", options));
  EXPECT_EQ(self.calls, 2);
  EXPECT_TRUE(self.read.empty());
  // The defaults refuse for such a format and extract for any other.
  CSource plain;
  plain.flags = tqa::file::kFormatExtractsItself;
  EXPECT_FALSE(plain.IImagerFile::Extract(&caller, options));
  EXPECT_FALSE(plain.IImagerFile::Extract(&fs, L"/y", options));
  plain.flags = 0;
  EXPECT_TRUE(plain.IImagerFile::Extract(&fs, L"/y", options));
  EXPECT_EQ(FitsFrames(fs, L"/y.fts").size(), 10u);
}

TEST(Extract, AstropyFilesIntoTiffAndKvmov) {
  tqatest::TempDir dir;
  std::istringstream peer(tqatest::Peer("fits_astropy.py", {"write", dir.path()}));
  std::map<std::string, std::string> hex;
  for (std::string name, type, h; peer >> name >> type >> h;) hex[name] = h;
  // 16-bit frames: the TIFF format scores them highest.
  {
    auto source = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file("u16.fits")), 0);
    ASSERT_NE(source, nullptr);
    Options options;
    ASSERT_TRUE(source->Extract(tqa::fileSystem(), tqa::towide(dir.file("u16")), options));
    EXPECT_TRUE(options.done);
    EXPECT_EQ(options.endFrame, 2u);
  }
  const std::string tiff = dir.file("u16.tiff");
  std::istringstream pages(tqatest::Peer("tiff_pages.py", {tiff}));
  std::string all;
  int count = 0;
  for (std::string line; std::getline(pages, line);) {
    std::istringstream words(line);
    std::string tool, n, dtype, shape, h;
    words >> tool >> n >> dtype >> shape >> h;
    if (tool != "tifffile") continue;
    EXPECT_EQ(n + " " + dtype + " " + shape, "3 u2 5x7");
    all += h;
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(all, hex.at("u16"));
  std::string info;
  EXPECT_EQ(tqatest::Run("tiffinfo " + tqatest::ShellQuote(tiff) + " 2>&1", &info), 0) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;

  // 32-bit integers: the KVMOV format scores them highest (FITS takes them at 10); the
  // frames are the little-endian values after the header's "DATA" line.
  {
    auto source = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file("i32.fits")), 0);
    ASSERT_NE(source, nullptr);
    Options options;
    options.startFrame = 1;
    ASSERT_TRUE(source->Extract(tqa::fileSystem(), tqa::towide(dir.file("i32x")), options));
  }
  const std::string read = tqatest::Python(R"(
import sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"\r\nDATA\r\n") + 8
keys = dict(line.split(" ", 1) for line in data[:at].decode("ascii").split("\r\n") if " " in line)
print(keys["DaType"], keys["xPixls"], keys["yPixls"], keys["NumDPs"])
print(data[at:].hex())
)",
                                           {dir.file("i32x.kvmov")});
  const std::string& i32 = hex.at("i32");
  EXPECT_EQ(read, "Int32 7 5 2\n" + i32.substr(i32.size() / 3) + "\n");
}

namespace {

// Int32 frames with the frame information a writer of decoded frames files them by.
struct CTimedSource : CSource {
  CTimedSource() {
    pixelType = tqa::kPixelTypeInt32;
    frames = 20;
  }
  bool GetReduceObjects(tqa::reduce::CReduceObjectArray& records) override {
    CSource::GetReduceObjects(records);
    records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::FromTimestampFiletime(130000000000000000,
                                                                                       tqa::CDateTime::Utc, std::nullopt);
    return true;
  }
};

// The first value of every frame of the recording the registry opens at the path; -1 when
// it does not open.
std::vector<int32_t> FirstValues(const std::string& path) {
  auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
  if (file == nullptr) return {-1};
  std::vector<int32_t> out;
  tqa::file::IImagerFileStream* in = file->stream(0);
  int32_t frame[8];
  for (uint32_t f = 0; f < in->numFrames(); ++f) {
    tqa::reduce::CReduceObjectArray records;
    uint8_t preset = 0;
    if (!in->GetFrame(TypedImageView(frame, EDataType::Int32, 4, 2), f, preset, records)) return {-2};
    out.push_back(frame[0]);
  }
  return out;
}

}  // namespace

// A copy into a QMS recording at a path, and into a caller's stream on the disk, with each
// file call failing in turn and the disk filling: true only when every frame is in a
// finished file; otherwise nothing of the copy is left, and a log line says why.
TEST(Extract, ACopyIntoAFileIsCompleteOrGoneAtEveryFailedCall) {
  tqatest::TempDir dir;
  const std::string path = dir.file("x.qms");
  std::vector<int32_t> all;
  for (int32_t f = 0; f < 20; ++f) all.push_back(f * 100);
  for (bool toStream : {false, true}) {
    SCOPED_TRACE(toStream ? "into a caller's stream" : "to a path");
    auto run = [&] {
      CTimedSource source;
      Options options;
      options.preferredFormat = "QMS";
      if (!toStream) return IImagerFile::Extract(&source, tqa::fileSystem(), tqa::towide(dir.file("x")), options);
      auto target = tqa::CFile::Create(tqa::towide(path), tqa::CreateAlways | tqa::Read | tqa::Write);
      return target != nullptr && IImagerFile::Extract(&source, target.get(), options) && options.done;
    };
    auto reset = [&] { std::remove(path.c_str()); };
    auto gone = [&] {
      if (toStream) {
        EXPECT_TRUE(tqatest::ReadFile(path).empty());
      } else {
        EXPECT_TRUE(tqatest::FolderNames(dir.path()).empty());
      }
    };
    reset();
    ASSERT_TRUE(run());
    ASSERT_EQ(FirstValues(path), all);
    const auto size = static_cast<int64_t>(tqatest::ReadFile(path).size());
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(
          dir.path(), fault, reset,
          [&] {
            tqatest::LogCapture log;
            const bool ok = run();
            const std::string lines = log.Take();
            EXPECT_EQ(ok, lines.find(": Error: ") == std::string::npos) << lines;
            return ok;
          },
          [&](const tqatest::SFaultCase& c) {
            SCOPED_TRACE(c.call);
            EXPECT_TRUE(c.struck);
            EXPECT_FALSE(c.result);
            gone();
          });
    }
    tqatest::SweepCapacities(dir.path(), {0, 1000, size / 2, size - 1, 4 * size}, reset, run,
                             [&](int64_t capacity, bool result, bool struck) {
                               SCOPED_TRACE(capacity);
                               EXPECT_EQ(result, !struck);
                               if (result) {
                                 EXPECT_EQ(FirstValues(path), all);
                               } else {
                                 gone();
                               }
                             });
  }
}

// The same copy to a path in a format that writes files of its own (KVMOV, with its side
// files): their last writes happen as the copy finishes them, and a failure there is the
// copy's failure too. True only when the recording opens with every frame; otherwise
// nothing of it is left.
TEST(Extract, ACopyIntoTheFormatsThatFinishTheirOwnFilesIsCompleteOrGone) {
  tqatest::TempDir dir;
  std::vector<int32_t> all;
  for (int32_t f = 0; f < 20; ++f) all.push_back(f * 100);
  struct SCase {
    const char* format;
    const char* main;  // the file the recording opens by
  };
  for (const SCase& c : {SCase{"KVMOV", "x.kvmov"}}) {
    SCOPED_TRACE(c.format);
    const std::string path = dir.file(c.main);
    auto run = [&] {
      CTimedSource source;
      Options options;
      options.preferredFormat = c.format;
      return IImagerFile::Extract(&source, tqa::fileSystem(), tqa::towide(dir.file("x")), options) && options.done;
    };
    auto reset = [&] { std::filesystem::remove_all(dir.path()), std::filesystem::create_directory(dir.path()); };
    reset();
    ASSERT_TRUE(run());
    ASSERT_EQ(FirstValues(path), all);
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      tqatest::SweepIoFaults(dir.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
        SCOPED_TRACE(c.call);
        if (c.result) {
          EXPECT_EQ(FirstValues(path), all);
        } else {
          EXPECT_TRUE(tqatest::FolderNames(dir.path()).empty()) << ::testing::PrintToString(tqatest::FolderNames(dir.path()));
        }
      });
    }
  }
}

// The timed source copied as QMS to "source.qms" in the folder, the source of the copy tests below.
namespace {
void WriteQmsSource(const tqatest::TempDir& dir) {
  CTimedSource source;
  Options options;
  options.preferredFormat = "QMS";
  ASSERT_TRUE(IImagerFile::Extract(&source, tqa::fileSystem(), tqa::towide(dir.file("source")), options));
}
}  // namespace

// A QMS recording copied onto a disk that fills, by its own extraction and into TIFF:
// false, nothing left, and the line of the write that failed gives the system's reason.
TEST(Extract, ACopyThatFillsTheDiskSaysSo) {
  tqatest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteQmsSource(dir));
  auto qms = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file("source.qms")), 0);
  ASSERT_NE(qms, nullptr);
  const struct {
    const char* format;
    const char* copy;
    const char* before;  // the copy named as its writer names it, after the reason
    const char* after;
  } cases[] = {{"", "x.qms", " to \"", "\""}, {"TIFF", "x.tiff", " (\"", "\")"}};
  {
    // 16-bit frames, which TIFF takes.
    tqa::CMultiPageTIFFFile pages;
    ASSERT_TRUE(pages.Create(tqa::fileSystem(), tqa::towide(dir.file("source.tiff")), 16, 8, EDataType::UInt16, false));
    std::vector<uint16_t> v(16 * 8);
    for (uint16_t n = 0; n < 10; ++n) {
      std::fill(v.begin(), v.end(), n);
      ASSERT_TRUE(pages.WriteImage(TypedImageView(v.data(), EDataType::UInt16, 16, 8)));
    }
    ASSERT_TRUE(pages.Close());
  }
  auto tiff = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file("source.tiff")), 0);
  ASSERT_NE(tiff, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copy);
    IImagerFile* from = c.format[0] != 0 ? tiff.get() : qms.get();
    tqatest::TempDir whole, target;
    Options options;
    options.preferredFormat = c.format;
    ASSERT_TRUE(IImagerFile::Extract(from, tqa::fileSystem(), tqa::towide(whole.file("x")), options));
    // A disk that holds half of the copy.
    tqa::SIoFaultPlan plan;
    plan.calls = tqa::kIoWrite;
    plan.folder = target.path();
    plan.capacity = static_cast<int64_t>(tqatest::ReadFile(whole.file(c.copy)).size() / 2);
    tqa::SetIoFaultPlan(plan);
    Options limited;
    limited.preferredFormat = c.format;
    tqatest::LogCapture log;
    const bool copied = IImagerFile::Extract(from, tqa::fileSystem(), tqa::towide(target.file("x")), limited);
    tqa::ClearIoFaultPlan();
    const std::string lines = log.Take();
    EXPECT_FALSE(copied);
    EXPECT_NE(lines.find(std::string("cannot be written (No space left on device)") + c.before + target.file(c.copy) +
                         c.after),
              std::string::npos)
        << lines;
    EXPECT_TRUE(tqatest::FolderNames(target.path()).empty());
  }
}

// A copy whose folder takes no new file is refused before anything is made, with one line
// naming the copy and the system's reason, whichever format copies it: QMS copying itself,
// the decoded copy into KVMOV (whose update lock of the folder is never tried, so that no
// other process is blamed) and into the source's own format.
TEST(Extract, ACopyIntoAFolderThatTakesNoFileSaysWhy) {
  tqatest::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteQmsSource(dir));
  tqatest::WriteFile(dir.file("plain"), "a file");
  tqatest::ScratchTmpfs disk(64);
  const bool readOnly = disk.mounted() && ::mount("tmpfs", disk.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                                  nullptr) == 0;
  struct STarget {
    std::string path;
    std::string reason;
  };
  std::vector<STarget> targets = {
      {dir.file("missing/x"), "no such folder \"" + dir.file("missing") + "\""},
      {dir.file("plain/x"), "\"" + dir.file("plain") + "\" is no folder"},
  };
  if (readOnly) {
    targets.push_back({disk.file("x"), "\"" + disk.path() + "\" is on a read-only file system"});
  } else {
    std::cout << "[ skipped ] no read-only tmpfs: " << disk.reason() << std::endl;
  }
  for (const STarget& t : targets) {
    for (const char* format : {"", "QMS", "KVMOV"}) {
      SCOPED_TRACE(t.path + (*format != '\0' ? std::string(" as ") + format : std::string(" in the source's format")));
      auto qms = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file("source.qms")), 0);
      ASSERT_NE(qms, nullptr);
      CTimedSource decoded;
      IImagerFile* source = *format == '\0' ? static_cast<IImagerFile*>(&decoded) : qms.get();
      Options options;
      options.preferredFormat = format;
      tqatest::LogCapture log;
      EXPECT_FALSE(IImagerFile::Extract(source, tqa::fileSystem(), tqa::towide(t.path), options));
      const std::string lines = log.Take();
      EXPECT_NE(lines.find("the copy \"" + t.path), std::string::npos) << lines;
      EXPECT_NE(lines.find(t.reason), std::string::npos) << lines;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_EQ(lines.find("another process"), std::string::npos) << lines;
    }
  }
  EXPECT_EQ(tqatest::FolderNames(dir.path()), (std::set<std::string>{"plain", "source.qms"}));
  if (readOnly) {
    EXPECT_TRUE(tqatest::FolderNames(disk.path()).empty());
  }
}
