// The format "SEQ-ULKA": recordings from an independent writer of the block layout
// (Python struct, tests/peers/ulka_struct.py) probe, open and deliver the pixels numpy
// reads from the same bytes in both byte orders; their record objects carry what the
// blocks say, the frame time agrees with Python's datetime. Frames that say their parts
// lie elsewhere than inside the frame, or whose sizes wrap, are refused.

#include "tqafile/sequlkafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "frameinfo_checks.h"
#include "peer_frames.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::CDateTime;
using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CSEQULKAImagerFile;
using tqa::reduce::CBrevixFactoryCalReduceObject;
using tqa::reduce::CObjectParametersReduceObject;
using tqa::reduce::CReduceObjectArray;

namespace {

// Shared by all tests here: path(name) gives the recording to open, and frames(name) gives one hex
// string for each frame, the pixels that the reader's output is compared with.
const tqatest::PeerFrames& Fixtures() { return tqatest::PeerFrames::Get("ulka_struct.py"); }

tqa::IFileSystem* Native() { return tqa::fileSystem(); }

// The result is handed back unchecked, so each caller wraps it in ASSERT_TRUE to stop before it
// reads frames from a reader that did not open.
bool OpenCase(CSEQULKAImagerFile& seq, const std::string& name) {
  return seq.Open(Native(), Fixtures().path(name), 0);
}

using tqatest::FrameHex;

TEST(SeqUlka, ProbeAndOpenTable) {
  struct SCase {
    const char* name;
    bool open;
    uint32_t frames;
  } const cases[] = {
      {"little.seq", true, 3},      {"big.seq", true, 3},
      {"badbyte.seq", false, 0},   {"badchar.seq", false, 0},
      {"short.seq", false, 0},     {"magiconly.seq", false, 0},
      {"frames3.seq", true, 3},     {"frames3plus1.seq", false, 0},
      {"wrapped.seq", false, 0},    {"blockpast.seq", false, 0},
      {"missing.seq", false, 0},
  };
  // Probe, file set and open are asked separately about the same path and must agree; a probe that
  // accepts what Open refuses would offer a host a file it cannot read.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Fixtures().path(c.name);
    EXPECT_EQ(CSEQULKAImagerFile::CanOpen(Native(), path, 0), c.open);
    std::vector<std::wstring> set;
    EXPECT_EQ(CSEQULKAImagerFile::GetFileSet(set, Native(), path, 0), c.open);
    CSEQULKAImagerFile seq;
    EXPECT_EQ(seq.Open(Native(), path, 0), c.open);
    // A refused row carries 0, so a failed Open must also leave no frame count behind.
    EXPECT_EQ(seq.numFrames(), c.frames);
    // The path is kept even when Open fails, missing.seq included; only a reader that has never
    // been given one answers "No File", as checked below.
    EXPECT_EQ(seq.GetFilename(0), path);
  }
  CSEQULKAImagerFile seq;
  EXPECT_EQ(seq.GetFilename(0), L"No File");
  ASSERT_TRUE(OpenCase(seq, "frames3.seq"));
  // 320 x 240 pixels of 2 bytes take 153600 bytes, so 5120 of each frame's 158720 bytes hold
  // something other than pixels.
  EXPECT_EQ(seq.frameSize(), 158720u);
  EXPECT_EQ(seq.width(), 320u);
  EXPECT_EQ(seq.height(), 240u);
  EXPECT_STREQ(seq.GetName(), "SEQ-ULKA");
  EXPECT_EQ(seq.dataType(), EDataType::UInt16);
  seq.Close();
  EXPECT_EQ(seq.numFrames(), 0u);
  // Close drops the frames but leaves the geometry of the last recording in place, so the width is
  // no sign that a file is open; numFrames() is.
  EXPECT_EQ(seq.width(), 320u);
}

TEST(SeqUlka, FramesEqualNumpyInBothByteOrders) {
  for (const char* name : {"little.seq", "big.seq", "mixedmagic.seq"}) {
    SCOPED_TRACE(name);
    CSEQULKAImagerFile seq;
    ASSERT_TRUE(OpenCase(seq, name));
    // The name is made a std::string so that the text is compared and not the pointers. Of the
    // three recordings only big.seq is read swapped; mixedmagic.seq must come out as unswapped.
    EXPECT_EQ(seq.swapped(), std::string(name) == "big.seq");
    const auto& expected = Fixtures().frames(name);
    ASSERT_EQ(seq.numFrames(), expected.size());
    EXPECT_EQ(seq.width(), 5u);
    EXPECT_EQ(seq.height(), 3u);
    // Backwards, so that each read seeks.
    for (uint32_t f = seq.numFrames(); f-- > 0;) {
      EXPECT_EQ(FrameHex(seq, f), expected[f]) << f;
      std::vector<uint16_t> raw(15, 0);
      ASSERT_TRUE(seq.GetFrame(raw.data(), f));
      // The 15 values of a 5 x 3 frame are 30 bytes, and they are compared as they lie in memory,
      // so a frame left in the file's other byte order fails here.
      EXPECT_EQ(tqatest::Hex(raw.data(), 30), expected[f]);
    }
    // One past the end touches neither view nor buffer.
    EXPECT_EQ(FrameHex(seq, seq.numFrames()), "refused");
    // The fill is a pattern instead of zeros so that a refused read which still wrote or cleared
    // the buffer would show.
    std::vector<uint16_t> raw(15, 0xDEAD);
    EXPECT_FALSE(seq.GetFrame(raw.data(), seq.numFrames()));
    EXPECT_EQ(raw, std::vector<uint16_t>(15, 0xDEAD));
  }
}

TEST(SeqUlka, ViewsThatDoNotFitAreRefused) {
  CSEQULKAImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "little.seq"));
  // 64 values are more than the 15 of a whole frame, so a view wrongly accepted writes into this
  // vector, where the comparison below finds it.
  std::vector<uint16_t> pixels(64, 0xDEAD);
  CReduceObjectArray records;
  uint8_t preset = 0;
  // Each view departs from a plain 5 x 3 UInt16 one in a single way. The 3 x 5 view has the right
  // total of 15 pixels, so checking the size alone would let it through; the last has the right
  // shape but no memory.
  const TypedImageView views[] = {
      TypedImageView(pixels.data(), EDataType::Int16, 5, 3),  TypedImageView(pixels.data(), EDataType::UInt16, 3, 5),
      TypedImageView(pixels.data(), EDataType::UInt16, 5, 2), TypedImageView(pixels.data(), EDataType::UInt16, 5, 3, 12),
      TypedImageView(nullptr, EDataType::UInt16, 5, 3),
  };
  for (const TypedImageView& v : views) EXPECT_FALSE(seq.GetFrame(v, 0, preset, records));
  EXPECT_EQ(pixels, std::vector<uint16_t>(64, 0xDEAD));
  // Refusing the view must also leave the records empty, so a caller never gets records for a
  // frame it has no pixels of.
  EXPECT_EQ(records.GetSize(), 0u);
}

TEST(SeqUlka, FramesThatDisagreeWithTheirFileAreRefused) {
  struct SCase {
    const char* name;
    // One entry per frame. Bad frames still count in numFrames(), and one must not spoil those
    // after it: in exchanged.seq frame 1 is refused and frame 2 reads again.
    std::vector<bool> readable;
  } const cases[] = {
      {"exchanged.seq", {true, false, true}},
      {"pixelspast.seq", {true, false}},
      {"pixelsfar.seq", {true, false}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSEQULKAImagerFile seq;
    ASSERT_TRUE(OpenCase(seq, c.name));
    ASSERT_EQ(seq.numFrames(), c.readable.size());
    for (uint32_t f = 0; f < seq.numFrames(); ++f) {
      EXPECT_EQ(FrameHex(seq, f) != "refused", c.readable[f]) << f;
      CReduceObjectArray records;
      uint8_t preset = 0;
      // The records are refused for the same frames as the pixels, although this call delivers no
      // pixels.
      EXPECT_EQ(seq.GetReduceObjectsForFrame(f, preset, records), c.readable[f]) << f;
    }
  }
}

TEST(SeqUlka, RecordObjectsOfTheFile) {
  for (const char* name : {"little.seq", "big.seq"}) {
    SCOPED_TRACE(name);
    CSEQULKAImagerFile seq;
    ASSERT_TRUE(OpenCase(seq, name));
    // The offset moves the file's records to stream 2, which is why each lookup below asks for
    // stream 2 and not 0.
    seq.setStreamOffset(2);
    CReduceObjectArray records;
    ASSERT_TRUE(seq.GetReduceObjects(records));
    const auto info = records.GetSourceInfoForStream(2, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->adBits, 12);
    EXPECT_EQ(info->camera, "ULKA Cam 640");
    EXPECT_EQ(info->cameraModel, "ULKA Cam 640");
    EXPECT_EQ(info->cameraSerial, "SN12345");
    EXPECT_EQ(info->lens, "Lens 25mm");
    EXPECT_EQ(info->lensSerial, "L-998");
    EXPECT_EQ(info->filter, "Filter NB");
    EXPECT_EQ(info->filterSerial, "F-7");
    EXPECT_EQ(info->dataType, EDataType::UInt16);
    EXPECT_EQ(info->pixelType, tqa::kPixelTypeGrayscaleUInt16);
    EXPECT_EQ(info->imageWidth, 5);
    EXPECT_EQ(info->packetHeight, 3);
    EXPECT_TRUE(info->timeValid);
    EXPECT_EQ(info->time.year(), 2023);
    EXPECT_EQ(info->time.millisecond(), 250);
    EXPECT_TRUE(info->presets[0].available);
    EXPECT_TRUE(info->presets[0].calibrated);
    EXPECT_EQ(info->presets[0].numFrames, 3u);
    // The expected value is the float widened to double: 423.15f is about 423.149994, so the
    // double literal 423.15 would not compare equal.
    EXPECT_EQ(info->presets[0].maxTemp, double{423.15f});
    EXPECT_EQ(info->presets[0].minTemp, double{253.15f});
    for (int p = 1; p < 4; ++p) EXPECT_FALSE(info->presets[p].available) << p;

    const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(2, 0, false);
    ASSERT_NE(cal, nullptr);
    EXPECT_TRUE(cal->valid);
    EXPECT_EQ(cal->countOffset, -16);
    EXPECT_EQ(cal->gain, 1.0f);
    EXPECT_EQ(cal->highCount, 4095);
    EXPECT_EQ(cal->lowCount, 0);
    EXPECT_EQ(cal->R, 14123.5f);
    EXPECT_EQ(cal->B, 1428.25f);
    EXPECT_EQ(cal->F, 1.0f);
    EXPECT_EQ(cal->atmAlpha1, 0.0066f);
    EXPECT_EQ(cal->atmAlpha2, -0.0127f);
    EXPECT_EQ(cal->atmBeta1, 0.0117f);
    EXPECT_EQ(cal->atmBeta2, -0.0067f);
    EXPECT_EQ(cal->atmX, 1.9f);
    // One upper limit fills three fields here as well as the preset's maxTemp, and the lower limit
    // does likewise, so a change to either mapping must keep them together.
    for (float v : {cal->clipTempHigh, cal->rangeTempHigh, cal->additionalTemp1}) EXPECT_EQ(v, 423.15f);
    for (float v : {cal->clipTempLow, cal->rangeTempLow, cal->additionalTemp2}) EXPECT_EQ(v, 253.15f);

    const auto params = records.GetObjectOfTypeForStream<CObjectParametersReduceObject>(2, -1, false);
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->valid);
    EXPECT_EQ(params->atmosphereTemp, static_cast<float>(295.5));
    EXPECT_EQ(params->reflectedTemp, static_cast<float>(291.25));
    EXPECT_EQ(params->emissivity, static_cast<float>(0.95));
    EXPECT_EQ(params->distance, static_cast<float>(3.5));
    EXPECT_EQ(params->estAtmosphericTransmission, static_cast<float>(0.875));
    // EXPECT_EQ is exact, so the literals are narrowed first; 0.45 as a double differs from the
    // nearest float, while 295.5 is the same in both.
    EXPECT_EQ(params->relativeHumidity, static_cast<float>(0.45));
    EXPECT_EQ(params->extOpticsTemp, 293.15f);
    EXPECT_EQ(params->extOpticsTransmission, 1.0f);
    // The recording's 0.875 goes to the estimated transmission only; this field must keep the
    // value of a freshly made object.
    EXPECT_EQ(params->atmosphericTransmission, CObjectParametersReduceObject().atmosphericTransmission);
    EXPECT_EQ(params->source, 1);
    EXPECT_EQ(params->parameterFlags, 255u);
    EXPECT_NE(records.GetFrameInfoForStream(2, 0, false), nullptr);
  }
}

TEST(SeqUlka, FrameRecordsFollowTheFrame) {
  CSEQULKAImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "big.seq"));
  CReduceObjectArray records;
  // Starts at a value other than 0 so that the check below proves the call wrote the preset.
  uint8_t preset = 0xEE;
  ASSERT_TRUE(seq.GetReduceObjectsForFrame(2, preset, records));
  EXPECT_EQ(preset, 0);
  const auto frame = records.GetFrameInfoForStream(0, 0, false);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frame, 2u);
  EXPECT_EQ(frame->frameTime.second(), 22);
  // The file's own time ends in 250 ms and this one in 252, so the time comes from frame 2 and not
  // from the start of the recording.
  EXPECT_EQ(frame->frameTime.millisecond(), 252);
  EXPECT_EQ(frame->frameTime.timeZoneType(), CDateTime::Unknown);
  const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(0, 0, false);
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(cal->countOffset, -16);
  // Packed fields are read by value.
  const tqa::ULKA::SAllBlocks& b = seq.blocks();
  // EXPECT_EQ binds its arguments to references, which a packed member may not allow because it
  // can be unaligned; the local copies avoid that.
  const uint16_t trailerWord = b.trailer.words[4];
  const uint32_t headerWord = b.header.words318[8];
  const uint32_t timingWord = b.timing.word4;
  EXPECT_EQ(trailerWord, 15);
  // The blocks are already in the host's order: left swapped, 108 (0x6C) would read as 0x6C000000.
  EXPECT_EQ(headerWord, 108u);
  EXPECT_EQ(timingWord, 3u);
}

TEST(SeqUlka, FrameTimeAgreesWithDatetime) {
  CSEQULKAImagerFile seq;
  ASSERT_TRUE(OpenCase(seq, "times.seq"));
  std::istringstream lines(tqatest::Peer("ulka_struct.py", {"times"}));
  uint32_t f = 0;
  // Each line of the script's output is seconds, milliseconds and then the expected text. Line n
  // belongs to frame n, since f advances with the lines.
  for (long long s, ms; lines >> s >> ms; ++f) {
    std::string expected;
    // The rest of the line is taken whole because the text may contain spaces; std::ws first skips
    // the blank after the milliseconds.
    std::getline(lines >> std::ws, expected);
    SCOPED_TRACE(s);
    CReduceObjectArray records;
    uint8_t preset = 0;
    ASSERT_TRUE(seq.GetReduceObjectsForFrame(f, preset, records));
    EXPECT_EQ(tqatest::FileTimeText(records.GetFrameInfoForStream(0, 0, false)->frameTime), expected);
  }
  // Output that stops early would end the loop without a failure, so the line count must match the
  // frames; the minimum of 8 also rules out a match of none with none.
  EXPECT_EQ(f, seq.numFrames());
  EXPECT_GE(f, 8u);
}

TEST(SeqUlka, RegisteredAndOpenedThroughTheRegistry) {
  const std::wstring path = Fixtures().path("little.seq");
  // No reader class is named here, so the factory has to pick this format from the file itself;
  // GetName() shows which one it chose.
  std::shared_ptr<tqa::file::IImagerFile> file = tqa::file::imagerFileFactory()->Open(Native(), path, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "SEQ-ULKA");
  EXPECT_EQ(file->stream(0)->numFrames(), 3u);
}

}  // namespace
