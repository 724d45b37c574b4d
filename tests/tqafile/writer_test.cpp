// The writer: decoded-only mode, camera frames decoded by the stream's filter or passed
// undecoded to a format that takes them, two streams, a Create that fails part-way, and
// the flat functions on stream 0, against a recording format and the TIFF format.

#include "tqafile/imagerfilewriter.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile_writer.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CImagerFileWriter;

namespace {

// What the recorder was handed, per stream.
struct SPut {
  // True for a camera frame handed on undecoded, false for a decoded image; it records which
  // PutFrame overload the writer called.
  bool raw;
  std::vector<uint8_t> bytes;  // raw frame, or the image's packed pixels
  uint8_t preset;
  // Whether the time given with a raw frame was valid; the image overload has no time and leaves
  // it false.
  bool timed;
  // The address the format was given, not a copy, so that a test can tell the caller's records
  // from the writer's own. Null for raw frames. Follow it only while the object behind it still
  // lives.
  const tqa::reduce::CReduceObjectArray* records;
};
struct SRecorderLog {
  // Read through GetFlags(), so a test sets it before Create. With 0x40 the tests below expect
  // camera frames to arrive undecoded.
  uint32_t formatFlags = 0;  // its GetFlags()
  // At most 2: the recorder has two stream objects and puts has two lists.
  uint16_t streams = 1;
  std::array<std::vector<SPut>, 2> puts;
};
// Global because the factory makes the recorder instances itself and a test has no handle on them.
// A test that looks at it first assigns a fresh log, or the frames of an earlier test or case
// would still be counted.
SRecorderLog recorder;

// Keeps what the writer sends to one stream and accepts all of it. Its fixed size and type agree
// with what Describe puts into the records and with the 1,000 bytes that Frame makes; change the
// three together.
class CRecorderStream : public tqa::file::IImagerFileStream {
 public:
  explicit CRecorderStream(int index) : index_(index) {}
  EDataType dataType() override { return EDataType::UInt16; }
  uint32_t width() override { return 25; }
  uint32_t height() override { return 20; }
  uint32_t numFrames() override { return 0; }  // as FITS and TIFF while writing
  bool PutFrame(tqa::Span<const uint8_t> bytes, uint8_t preset, tqa::CDateTime time) override {
    // The bytes are copied, since the span belongs to the caller and need not outlive the call.
    recorder.puts[index_].push_back({true, {bytes.data(), bytes.data() + bytes.size()}, preset, time.ok(), nullptr});
    return true;
  }
  bool PutFrame(TypedImageView image, uint8_t preset, tqa::reduce::CReduceObjectArray& records) override {
    const auto* p = static_cast<const uint8_t*>(image.data);
    // Counts packed rows, with no regard to a row stride: 25 x 20 pixels of 2 bytes give 1,000
    // bytes.
    const size_t n = image.width * image.height * static_cast<size_t>(tqa::DataTypeWidth(image.type));
    recorder.puts[index_].push_back({false, {p, p + n}, preset, false, &records});
    return true;
  }
  using IImagerFileStream::PutFrame;

 private:
  int index_;
};

// Scores the records whose camera is "recorder" above every format.
class CRecorder : public tqa::file::IImagerFile, public CRecorderStream {
 public:
  // The file object is its own stream 0; stream 1 is the member second_.
  CRecorder() : CRecorderStream(0) {}
  static ECanCreateResult CanCreate(tqa::reduce::CReduceObjectArray& records, uint32_t) {
    const auto info = records.GetSourceInfo(false);
    // Any other camera, such as the one in the TIFF test, scores None and leaves the choice to the
    // real formats.
    return info != nullptr && info->camera == "recorder" ? ECanCreateResult(1000) : ECanCreateResult::None;
  }
  static std::wstring Extension(tqa::reduce::CReduceObjectArray&, uint32_t) { return L".rec"; }
  const char* GetName() override { return "Recorder"; }
  std::wstring GetFilename(int) override { return L""; }
  uint32_t GetFlags() override { return recorder.formatFlags; }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  using IImagerFile::Open;
  uint16_t streamOffset() override { return 0; }
  void setStreamOffset(uint16_t) override {}
  void Close() override {}
  // Taken from the log, so that a test can change the number of streams between two Creates.
  uint16_t numStreams() override { return recorder.streams; }
  IImagerFileStream* stream(uint16_t index) override {
    return index == 0 ? static_cast<IImagerFileStream*>(this) : index == 1 ? &second_ : nullptr;
  }
  // Succeeds without touching the disk, so the path "/unused" is never written by it, and a Create
  // of the writer that fails on this format fails in the writer's own setup of the streams.
  bool Create(tqa::IFileSystem*, const std::wstring&, tqa::reduce::CReduceObjectArray&, uint32_t) override {
    return true;
  }
  using IImagerFile::Create;

 private:
  CRecorderStream second_{1};
};

// Runs during static initialisation, as the factory must know the format before a test asks for
// it. The tests assert the result first, since without the recorder their records would go to
// another format or to none.
const bool registered = tqa::file::imagerFileFactory()->Register(
    "Recorder", &tqa::file::CImagerFileFactory::CreateInstance<CRecorder>,
    &tqa::file::CImagerFileFactory::DestroyInstance<CRecorder>, nullptr, nullptr, &CRecorder::CanCreate,
    &CRecorder::Extension, nullptr);

// Gives one stream the source info of a 25 x 20 16-bit grayscale camera. The info is asked for
// with true because fresh records hold none yet, and the result is used without a null check.
void Describe(tqa::reduce::CReduceObjectArray& records, uint16_t stream, const char* camera) {
  const auto info = records.GetSourceInfoForStream(stream, true);
  info->camera = camera;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = EDataType::UInt16;
  info->imageWidth = info->frameWidth = 25;
  info->imageHeight = info->frameHeight = 20;
}

// A frame of 500 little-endian 16-bit counts. The high byte stays below 16, so no count exceeds
// 4095, while the low byte wraps at 256. With seed 3 the first pixel is the bytes 3, 3 (771) and
// the second 17, 4 (1041). Another seed gives other bytes, so frames can be told apart.
std::vector<uint8_t> Frame(uint32_t seed) {
  std::vector<uint8_t> f(25 * 20 * 2);
  for (size_t i = 0; i < f.size(); i += 2) {
    f[i] = static_cast<uint8_t>(i * 7 + seed);
    f[i + 1] = static_cast<uint8_t>((i / 2 + seed) % 16);
  }
  return f;
}

}  // namespace

// Each case makes the same two calls, one with a camera frame and one with an image, and the
// writer must take exactly one of them. The log then shows whether the format received it raw or
// as an image, and with which records.
TEST(Writer, DecodedOnlyDecodedAndRaw) {
  ASSERT_TRUE(registered);
  tqa::reduce::CReduceObjectArray records;
  Describe(records, 0, "recorder");
  const std::vector<uint8_t> frame = Frame(3);
  struct Case {
    const char* what;
    // With 0x80 the writer takes images and refuses camera frames, even if the format has 0x40
    // set; without it the reverse holds, and 0x40 decides between raw and decoded.
    uint32_t createFlags;
    uint32_t formatFlags;
    bool putFrame;       // PutFrame takes camera frames
    bool putNormalized;  // PutFrameNormalized takes images
    bool raw;            // what the format receives
  };
  const Case cases[] = {
      {"decoded-only", 0x80, 0, false, true, false},
      {"decoded-only over a format taking camera frames", 0x80, 0x40, false, true, false},
      {"decoded by the filter", 0, 0, true, false, false},
      {"raw pass-through", 0, 0x40, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder = SRecorderLog();
    recorder.formatFlags = c.formatFlags;
    CImagerFileWriter writer;
    ASSERT_TRUE(writer.Create(tqa::fileSystem(), L"/unused", records, c.createFlags, nullptr));
    ASSERT_TRUE(writer.isOpen());
    ASSERT_EQ(writer.numStreams(), 1);
    EXPECT_EQ(writer.stream(1), nullptr);
    tqa::file::CImagerFileWriterStream* s = writer.stream(0);
    EXPECT_EQ(s->width(), 25);
    EXPECT_EQ(s->height(), 20);
    EXPECT_EQ(s->dataType(), EDataType::UInt16);
    // The camera frame has seed 3 and the image seed 9, so the recorded bytes show which of the
    // two came through.
    EXPECT_EQ(s->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size())), c.putFrame);
    std::vector<uint8_t> image = Frame(9);
    EXPECT_EQ(s->PutFrameNormalized(TypedImageView(image.data(), EDataType::UInt16, 25, 20), 2, records),
              c.putNormalized);
    // The writer counts what it appended; the format says 0.
    EXPECT_EQ(s->numFrames(), 1u);
    // One entry after two calls: the refused one must not reach the format.
    ASSERT_EQ(recorder.puts[0].size(), 1u);
    const SPut& put = recorder.puts[0][0];
    EXPECT_EQ(put.raw, c.raw);
    // The filter leaves the counts of this pixel type as they are, so a decoded camera frame is
    // compared with the same bytes as a raw one.
    EXPECT_EQ(put.bytes, c.putNormalized ? image : frame);
    if (c.putNormalized) {
      EXPECT_EQ(put.preset, 2);
      EXPECT_EQ(put.records, &records);  // the caller's records
    } else if (c.raw) {
      EXPECT_EQ(put.preset, 0);
      EXPECT_TRUE(put.timed);  // the filter's basic parse
    } else {
      ASSERT_NE(put.records, nullptr);
      EXPECT_NE(put.records, &records);  // the writer's copy, which the filter updated
      // The cast is needed because SPut holds a pointer to const. This look must come before
      // Close, as the records belong to the writer.
      EXPECT_NE(const_cast<tqa::reduce::CReduceObjectArray*>(put.records)->GetFrameInfo(0, false), nullptr);
    }
    writer.Close();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(writer.numStreams(), 0);
  }
}

// Frames and counts must stay apart per stream, and a Create that fails after the format's file
// was made must leave whatever was set up usable and the rest harmless to call.
TEST(Writer, TwoStreamsAndFailedCreates) {
  ASSERT_TRUE(registered);
  recorder = SRecorderLog();
  recorder.streams = 2;
  tqa::reduce::CReduceObjectArray records;
  Describe(records, 0, "recorder");
  Describe(records, 1, "recorder");
  CImagerFileWriter writer;
  ASSERT_TRUE(writer.Create(tqa::fileSystem(), L"/unused", records, 0, nullptr));
  ASSERT_EQ(writer.numStreams(), 2);
  const std::vector<uint8_t> frame = Frame(5);
  // Stream 1 goes first, so a writer that sent everything to stream 0 would be caught by the empty
  // list below.
  ASSERT_TRUE(writer.stream(1)->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size())));
  EXPECT_TRUE(recorder.puts[0].empty());
  ASSERT_EQ(recorder.puts[1].size(), 1u);
  EXPECT_EQ(recorder.puts[1][0].bytes, frame);
  EXPECT_EQ(writer.stream(1)->numFrames(), 1u);
  EXPECT_EQ(writer.stream(0)->numFrames(), 0u);

  // Stream 1 without source info: false, the file kept open, stream 0 usable, stream 1
  // inert.
  records.RemoveAllObjectsForStream(1);
  // The same writer is created again without a Close. The recorder still reports two streams, so
  // numStreams stays 2 although the records now describe one.
  ASSERT_FALSE(writer.Create(tqa::fileSystem(), L"/unused", records, 0, nullptr));
  EXPECT_TRUE(writer.isOpen());
  ASSERT_EQ(writer.numStreams(), 2);
  // A stream that failed to set up is still an object, not null, and answers with zeros and
  // refusals.
  tqa::file::CImagerFileWriterStream* broken = writer.stream(1);
  EXPECT_FALSE(broken->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size())));
  EXPECT_EQ(broken->width(), 0);
  EXPECT_EQ(broken->height(), 0);
  EXPECT_EQ(broken->numFrames(), 0u);
  EXPECT_EQ(broken->dataType(), EDataType::None);
  EXPECT_TRUE(writer.stream(0)->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size())));

  // Stream 0 of a pixel type no filter takes, through the flat functions: the file stays
  // open and every stream-0 function is neutral.
  recorder.streams = 1;
  tqareduceReduceObjects unknown = tqareduceReduceObjects_Alloc();
  // The flat handle points to a CReduceObjectArray, so the C++ helper can fill it directly.
  auto& unknownRecords = *reinterpret_cast<tqa::reduce::CReduceObjectArray*>(unknown);
  Describe(unknownRecords, 0, "recorder");
  // The camera remains "recorder", so the format is found and Create gets as far as the filter
  // before it fails.
  unknownRecords.GetSourceInfo(false)->pixelType = {0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  tqafileImagerFileWriter flat = tqafileImagerFileWriter_Alloc();
  ASSERT_NE(flat, nullptr);
  // The first pass asks a writer that was never created, the second one whose Create failed but
  // left the file open; the stream functions must answer alike in both.
  for (int created = 0; created < 2; ++created) {
    SCOPED_TRACE(created);
    if (created == 1) {
      EXPECT_FALSE(tqafileImagerFileWriter_Create2(flat, "/unused", unknown, 0, "Recorder"));
      EXPECT_TRUE(tqafileImagerFileWriter_isOpen(flat));
    } else {
      EXPECT_FALSE(tqafileImagerFileWriter_isOpen(flat));
    }
    EXPECT_FALSE(tqafileImagerFileWriter_PutFrame(flat, frame.data(), 0, 10));
    EXPECT_FALSE(tqafileImagerFileWriter_PutFrameNormalized(flat, const_cast<uint8_t*>(frame.data()), 0, 0, unknown));
    EXPECT_EQ(tqafileImagerFileWriter_dataType(flat), 14);
    EXPECT_EQ(tqafileImagerFileWriter_width(flat), 0);
    EXPECT_EQ(tqafileImagerFileWriter_height(flat), 0);
    EXPECT_EQ(tqafileImagerFileWriter_numFrames(flat), 0u);
  }
  tqafileImagerFileWriter_Close(flat);
  EXPECT_FALSE(tqafileImagerFileWriter_isOpen(flat));
  // No format for the records: false, closed.
  unknownRecords.GetSourceInfo(false)->camera = "nobody";
  EXPECT_FALSE(tqafileImagerFileWriter_Create(flat, "/unused", unknown, 0));
  EXPECT_FALSE(tqafileImagerFileWriter_isOpen(flat));
  tqafileImagerFileWriter_Free(flat);
  tqafileImagerFileWriter_Free(nullptr);
  tqareduceReduceObjects_Free(unknown);
}

// The offset counts bytes from the start of the caller's buffer. With 0x40 set the recorder gets
// the frame undecoded, so its bytes can be compared with the slice directly.
TEST(Writer, FlatFramesAtAnOffset) {
  ASSERT_TRUE(registered);
  recorder = SRecorderLog();
  recorder.formatFlags = 0x40;
  tqareduceReduceObjects records = tqareduceReduceObjects_Alloc();
  Describe(*reinterpret_cast<tqa::reduce::CReduceObjectArray*>(records), 0, "recorder");
  tqafileImagerFileWriter writer = tqafileImagerFileWriter_Alloc();
  ASSERT_TRUE(tqafileImagerFileWriter_Create(writer, "/unused", records, 0));
  std::vector<uint8_t> buffer(1100);
  // Neighbouring bytes differ (they wrap after 255), so a slice that starts one byte off is
  // noticed. Bytes 16 to 1015 are the frame, and 84 more follow it.
  std::iota(buffer.begin(), buffer.end(), uint8_t{0});
  ASSERT_TRUE(tqafileImagerFileWriter_PutFrame(writer, buffer.data(), 16, 1000));
  ASSERT_EQ(recorder.puts[0].size(), 1u);
  EXPECT_EQ(recorder.puts[0][0].bytes, std::vector<uint8_t>(buffer.begin() + 16, buffer.begin() + 1016));
  EXPECT_EQ(tqafileImagerFileWriter_numFrames(writer), 1u);
  EXPECT_EQ(tqafileImagerFileWriter_width(writer), 25);
  EXPECT_EQ(tqafileImagerFileWriter_height(writer), 20);
  EXPECT_EQ(tqafileImagerFileWriter_dataType(writer), static_cast<int32_t>(EDataType::UInt16));
  // Freed while still open, without a Close before it.
  tqafileImagerFileWriter_Free(writer);
  tqareduceReduceObjects_Free(records);
}

// Here the records name a camera that the recorder does not score, and the output is a real TIFF.
// The file is created as "rec" and read back as "rec.tiff", so the extension comes from the
// writer.
TEST(Writer, TiffPagesThroughTheFlatFunctions) {
  tqatest::TempDir dir;
  tqareduceReduceObjects records = tqareduceReduceObjects_Alloc();
  Describe(*reinterpret_cast<tqa::reduce::CReduceObjectArray*>(records), 0, "a camera");
  tqafileImagerFileWriter writer = tqafileImagerFileWriter_Alloc();
  ASSERT_TRUE(tqafileImagerFileWriter_Create(writer, dir.file("rec").c_str(), records, 0x80));
  std::vector<std::string> pages;
  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> frame = Frame(20 + i);
    // Four filler bytes stand before the pixels and are skipped by the offset of 4; if it were
    // ignored, the page would begin with two pixels of 0xEEEE.
    frame.insert(frame.begin(), 4, 0xEE);
    ASSERT_TRUE(tqafileImagerFileWriter_PutFrameNormalized(writer, frame.data(), 4, 0, records));
    pages.push_back(tqatest::Hex(frame.data() + 4, frame.size() - 4));
    // TIFF reports no frames while writing; the writer counts them.
    EXPECT_EQ(tqafileImagerFileWriter_numFrames(writer), i + 1);
  }
  // The file must be closed before the peer script opens it below.
  tqafileImagerFileWriter_Close(writer);
  tqafileImagerFileWriter_Free(writer);
  tqareduceReduceObjects_Free(records);
  std::string expected;
  // The script's output has all pages by tifffile first, then all by PIL. The same page reads
  // 20x25 in one and 25x20 in the other, because tifffile gives rows first and PIL width first.
  for (const std::string& page : pages) expected += "tifffile 3 u2 20x25 " + page + "\n";
  for (const std::string& page : pages) expected += "pil I;16 25x20 " + page + "\n";
  EXPECT_EQ(tqatest::Peer("tiff_pages.py", {dir.file("rec.tiff")}), expected);
}
