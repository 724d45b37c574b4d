// The format "SEQ-KQE-OST": recordings from an independent writer of the header layout
// and the KQE container (Python struct, tests/peers/kqeost_struct.py) probe, open and
// deliver the windows numpy cuts from the same stored images, with headers in both byte
// orders; their record objects carry what the headers say. Windows that would read bytes
// of another frame or of nothing, and frames the file holds only in part, are refused.

#include "tqafile/seqkqeostfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brevix_checks.h"
#include "bytes.h"
#include "frameinfo_checks.h"
#include "peer_frames.h"
#include "support.h"
#include "tqa/cpufeatures.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::CDateTime;
using tqa::EDataType;
using tqa::TypedImageView;
using brevixcheck::CalFields;
using brevixcheck::ParamFields;
using tqa::file::CSEQKQEOSTImagerFile;
using tqa::reduce::CBrevixFactoryCalReduceObject;
using tqa::reduce::CObjectParametersReduceObject;
using tqa::reduce::CReduceObjectArray;

namespace {

// Each test opens recordings through a CSEQKQEOSTImagerFile and compares what comes out with text
// or numbers the Python peer worked out on its own. Frames are compared as hex strings in which
// the word "refused" stands for a frame that could not be read, so one comparison covers both
// pixels and refusals. Record fields are compared as lists of integers looked up by name in the
// peer's output. The tests share the peer's fixture files and only read them, so their order does
// not matter.
const tqatest::PeerFrames& Fixtures() { return tqatest::PeerFrames::Get("kqeost_struct.py"); }

tqa::IFileSystem* Native() { return tqa::fileSystem(); }

bool OpenCase(CSEQKQEOSTImagerFile& seq, const std::string& name) {
  return seq.Open(Native(), Fixtures().path(name), 0);
}

using tqatest::FrameHex;

// What the peer says a header gives the records: the numbers of its line "<name> ...".
std::vector<int64_t> Expected(const std::string& name) {
  // Being static, the peer's output is fetched on the first call and reused; the stream below is
  // new each time, so every lookup searches from the first line.
  static const std::string lines = tqatest::Peer("kqeost_struct.py", {"records"});
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != name) continue;
    std::vector<int64_t> out;
    // Reading stops at the first word that is not an integer, so a malformed line gives a shorter
    // list and shows up as a mismatch in the caller.
    for (int64_t v; words >> v;) out.push_back(v);
    return out;
  }
  // ADD_FAILURE marks the test failed without returning; the ASSERT macros cannot be used in a
  // function that returns a value.
  ADD_FAILURE() << "no line " << name;
  return {};
}

// The protected header reader, for what it leaves in its output.
struct SHeaderReader : CSEQKQEOSTImagerFile {
  using CSEQKQEOSTImagerFile::GetHeader;
};

// Every row goes through both the static probe and a real open, which must agree.
TEST(SeqKqeOst, ProbeAndOpenTable) {
  struct SCase {
    const char* name;
    bool open;
    uint32_t frames;
    uint32_t width;
    uint32_t height;
  } const cases[] = {
      {"window.kqe", true, 2, 320, 240},
      {"little.kqe", true, 3, 4, 2},
      {"big.kqe", true, 3, 4, 2},
      // An element count of 0 is one frame; subtype 0 when there is no subtype 3.
      {"plain.kqe", true, 1, 5, 3},
      {"rows.kqe", true, 2, 4, 2},
      {"v99.kqe", false, 0, 0, 0},
      {"subtype1.kqe", false, 0, 0, 0},
      {"littlecontainer.kqe", false, 0, 0, 0},
      // Refused at frame 0's header, by the probe as by the open.
      {"reversed.kqe", false, 0, 0, 0},
      {"rowsreversed.kqe", false, 0, 0, 0},
      {"outside.kqe", false, 0, 0, 0},
      {"pastelement.kqe", false, 0, 0, 0},
      {"short.kqe", false, 0, 0, 0},
      // Five frames announced, two and a half held.
      {"cut.kqe", true, 2, 4, 2},
      {"missing.kqe", false, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Fixtures().path(c.name);
    EXPECT_EQ(CSEQKQEOSTImagerFile::CanOpen(Native(), path, 0), c.open);
    // A new object for each row, so that a refused file cannot show the frame count of the
    // recording before it.
    CSEQKQEOSTImagerFile seq;
    EXPECT_EQ(seq.Open(Native(), path, 0), c.open);
    // Checked for refused files too: a failed open must leave no frames.
    EXPECT_EQ(seq.numFrames(), c.frames);
    // The path is kept even after a refused open, and index 3 gives it although there is a single
    // file.
    EXPECT_EQ(seq.GetFilename(3), path);
    if (c.open) {
      EXPECT_EQ(seq.width(), c.width);
      EXPECT_EQ(seq.height(), c.height);
    }
  }
  CSEQKQEOSTImagerFile seq;
  EXPECT_EQ(seq.GetFilename(0), L"No File");
  EXPECT_STREQ(seq.GetName(), "SEQ-KQE-OST");
  EXPECT_EQ(seq.dataType(), EDataType::UInt16);
  ASSERT_TRUE(OpenCase(seq, "window.kqe"));
  EXPECT_EQ(seq.stream(5), &seq);
  seq.Close();
  EXPECT_EQ(seq.numFrames(), 0u);
  // Close drops the frames but keeps the size, so a nonzero width does not mean that a recording
  // is open.
  EXPECT_EQ(seq.width(), 320u);
  EXPECT_EQ(FrameHex(seq, 0), "refused");
}

TEST(SeqKqeOst, FileSetsHoldOneRecording) {
  const std::wstring path = Fixtures().path("little.kqe");
  // This list is deliberately not cleared between the two calls; the second one depends on the
  // path the first left in it.
  std::vector<std::wstring> files;
  EXPECT_TRUE(CSEQKQEOSTImagerFile::GetFileSet(files, Native(), path, 0));
  EXPECT_EQ(files, std::vector<std::wstring>{path});
  // A list already holding a path gets the second and is no set of one.
  EXPECT_FALSE(CSEQKQEOSTImagerFile::GetFileSet(files, Native(), path, 0));
  EXPECT_EQ(files.size(), 2u);
  std::vector<std::wstring> none;
  EXPECT_FALSE(CSEQKQEOSTImagerFile::GetFileSet(none, Native(), Fixtures().path("v99.kqe"), 0));
  EXPECT_TRUE(none.empty());
}

TEST(SeqKqeOst, FramesEqualTheNumpyWindow) {
  // Byte-swapped pixels go through the wide registers where the processor has them, and
  // through the plain loop where it does not.
  struct SOnly {
    explicit SOnly(uint32_t features) { tqa::RestrictCpuFeatures(features); }
    // The destructor also runs when an ASSERT leaves the test early; without it later tests in the
    // same process would stay restricted. It sets all features, not the value found before.
    ~SOnly() { tqa::RestrictCpuFeatures(tqa::kCpuAllFeatures); }
  };
  for (const uint32_t features : {tqa::kCpuAllFeatures, 0u}) {
    SCOPED_TRACE(features);
    // Must stand before the file is opened and live to the end of the pass, so that every read
    // below runs under the restriction.
    const SOnly only(features);
    for (const char* name : {"window.kqe", "little.kqe", "big.kqe", "plain.kqe", "rows.kqe", "cut.kqe"}) {
      SCOPED_TRACE(name);
      CSEQKQEOSTImagerFile seq;
      ASSERT_TRUE(OpenCase(seq, name));
      const std::string n = name;
      // These values hold on a little-endian host, where big.kqe needs its bytes turned and
      // little.kqe does not.
      EXPECT_EQ(seq.swapped(), n == "window.kqe" || n == "big.kqe" || n == "rows.kqe");
      const auto& expected = Fixtures().frames(name);
      // An ASSERT because the loop indexes the expected list by frame number; a shorter list would
      // be read past its end.
      ASSERT_EQ(seq.numFrames(), expected.size());
      // Backwards, so that each read seeks.
      for (uint32_t f = seq.numFrames(); f-- > 0;) EXPECT_EQ(FrameHex(seq, f), expected[f]) << f;
      EXPECT_EQ(FrameHex(seq, seq.numFrames()), "refused");
    }
  }
}

TEST(SeqKqeOst, LaterFramesThatLeaveTheirWindowAreRefused) {
  CSEQKQEOSTImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "later.kqe"));
  // All four frames are counted although two cannot be read: a bad later header is found when its
  // frame is asked for, not at open.
  ASSERT_EQ(seq.numFrames(), 4u);
  const auto& expected = Fixtures().frames("later.kqe");
  ASSERT_EQ(expected.size(), 2u);  // frames 0 and 2
  // Frame 1's window is of another size, frame 3's reaches past its stored rows.
  const bool readable[] = {true, false, true, false};
  // Maps a frame number to its place in the peer's list, which skips refused frames: frame 2 is
  // entry 1. The zeros for frames 1 and 3 are never used.
  const size_t listed[] = {0, 0, 1, 0};
  for (uint32_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    const std::string hex = FrameHex(seq, f);
    EXPECT_EQ(hex != "refused", readable[f]);
    if (readable[f]) {
      EXPECT_EQ(hex, expected[listed[f]]);
    }
    CReduceObjectArray records;
    uint8_t preset = 0;
    // The records must be refused for exactly the frames whose pixels are refused.
    EXPECT_EQ(seq.GetReduceObjectsForFrame(f, preset, records), readable[f]);
  }
  // A refused header leaves the caller's as it was.
  SHeaderReader reader;
  ASSERT_TRUE(reader.Open(Native(), Fixtures().path("later.kqe"), 0));
  tqa::Ostrel::SBasicData h{};
  // 77 is a marker: it must survive both failed reads below, one of a bad header (3) and one past
  // the last frame (4), and be replaced by the good read of frame 2.
  h.geometricInfo.rowLength = 77;
  EXPECT_FALSE(reader.GetHeader(h, 3));
  EXPECT_FALSE(reader.GetHeader(h, 4));
  EXPECT_EQ(h.geometricInfo.rowLength, 77);
  ASSERT_TRUE(reader.GetHeader(h, 2));
  EXPECT_EQ(h.geometricInfo.rowLength, 6);
  // The number stored in the header, 1002, is not the frame's index in the file, 2.
  EXPECT_EQ(h.distributionInfo.frameNumber, 1002u);
}

TEST(SeqKqeOst, ViewsThatDoNotFitAreRefused) {
  CSEQKQEOSTImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "little.kqe"));
  // The frame needs 8 pixels; with 64 a view accepted by mistake would most likely overwrite the
  // pattern, which the check below sees, rather than memory outside the buffer.
  std::vector<uint16_t> pixels(64, 0xDEAD);
  CReduceObjectArray records;
  uint8_t preset = 0;
  // The recording is 4 x 2 of UInt16. The 2 x 4 view holds the same 8 pixels, so comparing only
  // the pixel count would let it through.
  const TypedImageView views[] = {
      TypedImageView(pixels.data(), EDataType::Int16, 4, 2),  TypedImageView(pixels.data(), EDataType::UInt16, 2, 4),
      TypedImageView(pixels.data(), EDataType::UInt16, 4, 1), TypedImageView(pixels.data(), EDataType::UInt16, 4, 2, 10),
      TypedImageView(nullptr, EDataType::UInt16, 4, 2),
  };
  for (const TypedImageView& v : views) EXPECT_FALSE(seq.GetFrame(v, 0, preset, records));
  EXPECT_EQ(pixels, std::vector<uint16_t>(64, 0xDEAD));
  EXPECT_EQ(records.GetSize(), 0u);
}

TEST(SeqKqeOst, RecordObjectsInBothByteOrders) {
  for (const char* name : {"little.kqe", "big.kqe"}) {
    SCOPED_TRACE(name);
    CSEQKQEOSTImagerFile seq;
    ASSERT_TRUE(OpenCase(seq, name));
    // Set before the records are fetched, because they are filed under this stream number; all
    // lookups below therefore ask for stream 2.
    seq.setStreamOffset(2);
    EXPECT_EQ(seq.streamOffset(), 2);
    CReduceObjectArray records;
    ASSERT_TRUE(seq.GetReduceObjects(records));
    // The false keeps the lookup from creating a missing record, so a null result means the file
    // delivered none.
    const auto info = records.GetSourceInfoForStream(2, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->adBits, 16);
    EXPECT_EQ(info->camera, "Ostrel 320");
    EXPECT_EQ(info->cameraModel, "Ostrel 320");
    EXPECT_EQ(info->cameraPartNumber, "OP-1234");
    EXPECT_EQ(info->cameraSerial, "CS-55");
    EXPECT_EQ(info->lens, "Lens 18");
    EXPECT_EQ(info->lensPartNumber, "LP-9");
    EXPECT_EQ(info->lensSerial, "LS-2");
    EXPECT_EQ(info->filter, "Filter LW");
    EXPECT_EQ(info->filterPartNumber, "FP-7");
    EXPECT_EQ(info->filterSerial, "FS-3");
    EXPECT_TRUE(info->lensFilter.empty());
    EXPECT_EQ(info->dataType, EDataType::UInt16);
    EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
    EXPECT_EQ(info->baseUnit, tqa::EUnit::Counts);
    EXPECT_EQ(info->imageWidth, 4);
    EXPECT_EQ(info->frameWidth, 4);
    EXPECT_EQ(info->packetHeight, 2);
    EXPECT_EQ(info->numFramesPerPacket, 0);
    EXPECT_TRUE(info->timeValid);
    // 1,700,000,000 seconds after 1970 is 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(info->time.year(), 2023);
    EXPECT_EQ(info->time.month(), 11);
    EXPECT_EQ(info->time.day(), 14);
    EXPECT_EQ(info->time.hour(), 22);
    EXPECT_EQ(info->time.second(), 20);
    EXPECT_EQ(info->time.millisecond(), 250);
    EXPECT_TRUE(info->presets[0].available);
    EXPECT_TRUE(info->presets[0].calibrated);
    EXPECT_EQ(info->presets[0].numFrames, 3u);
    // The float is widened to double on purpose: 423.15 has no exact float, so the plain double
    // literal would compare unequal.
    EXPECT_EQ(info->presets[0].maxTemp, double{423.15f});
    EXPECT_EQ(info->presets[0].minTemp, double{253.15f});
    for (int p = 1; p < 4; ++p) EXPECT_FALSE(info->presets[p].available) << p;

    const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(2, 0, false);
    ASSERT_NE(cal, nullptr);
    EXPECT_TRUE(cal->valid);
    // Halved: -7 truncates toward zero, gain 2.0 becomes 1.0.
    EXPECT_EQ(cal->countOffset, -3);
    EXPECT_EQ(cal->gain, 1.0f);
    EXPECT_EQ(cal->nonLinearRef, -2);
    EXPECT_EQ(CalFields(*cal), Expected("cal"));

    const auto params = records.GetObjectOfTypeForStream<CObjectParametersReduceObject>(2, -1, false);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->valid);
    EXPECT_EQ(params->extOpticsTransmission, 0.92f);
    EXPECT_EQ(ParamFields(*params), Expected("params"));
    // The header supplies no value for this field, so it must equal that of a newly made object.
    EXPECT_EQ(params->atmosphericTransmission, CObjectParametersReduceObject().atmosphericTransmission);
    EXPECT_EQ(params->source, 1);
    EXPECT_EQ(params->parameterFlags, 255u);
    EXPECT_NE(records.GetFrameInfoForStream(2, 0, false), nullptr);

    // Fields nothing interprets are turned around all the same, each in its own bytes.
    const tqa::Ostrel::SBasicData& h = seq.header();
    const uint32_t word28 = h.adjustParams.words28[0];
    const uint32_t word12 = h.objectParams.word12;
    const uint32_t word116 = h.calibParams.word116;
    const uint16_t measure = h.measureData.words[57];
    const uint32_t distribution = h.distributionInfo.word20;
    // Four different bytes reveal a wrong turn: left unswapped the word would read 0x44332211, and
    // swapped only within its halves 0x33441122.
    EXPECT_EQ(word28, 0x11223344u);
    EXPECT_EQ(word12, 0xA1B2C3D4u);
    EXPECT_EQ(word116, 0x0A0B0C0Du);
    // A 16-bit field has to be turned on its own; left unswapped, 57 (0x0039) would read as 14592
    // (0x3900).
    EXPECT_EQ(measure, 57);
    EXPECT_EQ(distribution, 20u);
    // Single bytes have no order and must stay in place in both files.
    EXPECT_EQ(h.geometricInfo.bytes20[0], 20);
  }
}

TEST(SeqKqeOst, FrameRecordsFollowTheFrame) {
  CSEQKQEOSTImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "big.kqe"));
  CReduceObjectArray records;
  // A value that is not the expected preset, so the check for 0 proves that the call wrote it.
  uint8_t preset = 0xEE;
  ASSERT_TRUE(seq.GetReduceObjectsForFrame(2, preset, records));
  EXPECT_EQ(preset, 0);
  const auto frame = records.GetFrameInfoForStream(0, 0, false);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frame, 1002u);
  EXPECT_EQ(frame->preset, 0);
  // Frame 2's own time, 22.252 seconds, and not the 20.250 that the source record gives for the
  // recording.
  EXPECT_EQ(frame->frameTime.second(), 22);
  EXPECT_EQ(frame->frameTime.millisecond(), 252);
  // The header's time comes without a zone, and the record must say so instead of claiming UTC.
  EXPECT_EQ(frame->frameTime.timeZoneType(), CDateTime::Unknown);
  EXPECT_FALSE(frame->frameTime.timeZoneBias().has_value());
  // The call for one frame leaves out the source record, which GetReduceObjects delivers.
  EXPECT_EQ(records.GetSourceInfoForStream(0, false), nullptr);
  EXPECT_TRUE(seq.swapped());
}

TEST(SeqKqeOst, FrameTimeAgreesWithDatetime) {
  std::istringstream lines(tqatest::Peer("kqeost_struct.py", {"times"}));
  int cases = 0;
  for (long long s, ms; lines >> s >> ms; ++cases) {
    std::string expected;
    // The rest of the line is taken whole, since the expected text may contain spaces; std::ws
    // drops the blank in front of it.
    std::getline(lines >> std::ws, expected);
    SCOPED_TRACE(s);
    SCOPED_TRACE(ms);
    tqa::Ostrel::SImageInfo info{};
    info.timeSeconds = static_cast<uint32_t>(s);
    info.timeMilliseconds = static_cast<uint32_t>(ms);
    EXPECT_EQ(tqatest::FileTimeText(tqa::Ostrel::FrameTime(info)), expected);
  }
  // Without this count the test would pass with nothing compared if the peer printed no lines or
  // one that does not parse. It has to change along with the peer's list of times.
  EXPECT_EQ(cases, 7);
}

TEST(SeqKqeOst, RegisteredAndOpenedThroughTheRegistry) {
  const std::wstring path = Fixtures().path("window.kqe");
  std::shared_ptr<tqa::file::IImagerFile> file = tqa::file::imagerFileFactory()->Open(Native(), path, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "SEQ-KQE-OST");
  EXPECT_EQ(file->stream(0)->numFrames(), 2u);
  EXPECT_EQ(file->stream(0)->width(), 320u);
  // Registered at load between the ZRK and SEQ-ULKA formats.
  std::vector<std::string> names;
  tqa::file::imagerFileFactory()->formats(names);
  const auto at = std::find(names.begin(), names.end(), "SEQ-KQE-OST");
  ASSERT_NE(at, names.end());
  // Both neighbours must exist before they are read below: stepping back from begin or
  // dereferencing end is undefined.
  ASSERT_TRUE(at != names.begin() && at + 1 != names.end());
  EXPECT_EQ(*(at - 1), "ZRK");
  EXPECT_EQ(*(at + 1), "SEQ-ULKA");
}

}  // namespace
