// The raw format over files written by a Python peer and side files written by the
// library's own info-file writer: shapes, packets, side-file names, the preset map and
// its ".psmap", stream offsets, and extraction into QMS and FITS.

#include "tqafile/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "support.h"
#include "shortfile.h"
#include "tqa/filesystem.h"
#include "tqa/values.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "viewlayouts.h"

namespace {

using tqa::SGuid;
using tqa::file::CRawImagerFile;
using Bytes = std::vector<uint8_t>;

// Known only to this test; registered as a pixel type and bound to RawTestFilter in
// RegisterTestFilter, so recordings carrying it are decoded by code these tests can steer.
constexpr SGuid kRawPixels{0x6B2F1D4C, 0x8E32, 0x4A1B, {0xAD, 0x66, 0x1C, 0x2E, 0x3F, 0x40, 0x5B, 0x6C}};

// Reads the i-th little-endian 16-bit value, so i = 1 takes bytes 2 and 3 and needs at least 4
// bytes. A frame too short yields 0 instead of an out-of-range read, which makes an empty frame
// look like preset 0, frame number 0.
uint16_t Word(tqa::Span<const uint8_t> f, size_t i) {
  return f.size() >= 2 * i + 2 ? static_cast<uint16_t>(f[2 * i] | f[2 * i + 1] << 8) : 0;
}

// 16-bit pixels: pixel 0 the preset, pixel 1 the frame number, pixel 2 the time in
// seconds; packets are frames back to back. It counts what it is asked to do.
struct RawTestFilter : tqa::reduce::IFilter {
  static inline int stores = 0, presets = 0;
  // Static because a test has no handle on the instance the factory makes. It outlives the test
  // that sets it, so whoever sets it must clear it again.
  static inline bool failStore = false;
  const char* GetName() override { return "Raw test"; }
  bool HasPixels(SGuid) override { return true; }
  bool GetPixels(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::TypedImageView&) override { return false; }
  // Decodes in two steps: the frame-info record for this stream and preset is obtained first, then
  // pixels are copied if the view has memory. A view without data therefore still yields the
  // preset and the record. Only the low 8 bits of pixel 0 reach the preset.
  bool ParseFrame(tqa::Span<const uint8_t> frame, SGuid type, uint16_t w, uint16_t h, uint16_t stream,
                  tqa::TypedImageView view, tqa::reduce::CReduceObjectArray& objects, uint8_t& preset) override {
    preset = static_cast<uint8_t>(Word(frame, 0));
    auto info = objects.GetFrameInfoForStream(stream, preset, true);
    if (info == nullptr) return false;
    if (view.data != nullptr) {
      // Widening to size_t before multiplying matters: 65535 x 65535 x 2 would not fit an int, and
      // a wrapped product could pass this check.
      if (frame.size() < size_t{w} * h * 2) return false;
      // Copies one packed block and ignores any row padding in the view, so the layout test below
      // can hold only if the caller hands this filter packed rows.
      std::memcpy(view.data, frame.data(), size_t{w} * h * 2);
    }
    (void)type;
    return true;
  }
  // Reads the preset without touching pixels or records, and agrees with ParseFrame because both
  // take it from pixel 0.
  bool ParsePreset(tqa::Span<const uint8_t> frame, SGuid, uint16_t, uint16_t, uint8_t& preset) override {
    ++presets;
    preset = static_cast<uint8_t>(Word(frame, 0));
    return true;
  }
  bool ParseTime(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  bool ParseBasicInfo(tqa::Span<const uint8_t> frame, SGuid, uint16_t, uint16_t, uint8_t& preset, uint64_t& counter,
                      tqa::CDateTime& time) override {
    preset = static_cast<uint8_t>(Word(frame, 0));
    counter = Word(frame, 1);
    // Pixel 2 is added to a fixed UTC base, so equal peer data gives equal times on every run.
    time = tqa::CDateTime::FromTimestampUnix(1700000000 + Word(frame, 2), tqa::CDateTime::Utc, std::nullopt);
    return true;
  }
  bool StoreFrame(tqa::Span<const uint8_t> chunk, SGuid, uint16_t, uint16_t, uint16_t, uint16_t index,
                  tqa::Span<uint8_t> destination) override {
    ++stores;
    // The destination's size is the frame size, which makes the index an offset: with 16-byte
    // frames, index 3 of a 64-byte packet covers bytes 48 to 63 and just fits, while index 4 would
    // end at 80 and is refused. The 64-bit product keeps the bounds check from wrapping.
    const uint64_t from = uint64_t{index} * destination.size();
    if (failStore || from + destination.size() > chunk.size()) return false;
    std::memcpy(destination.data(), chunk.data() + from, destination.size());
    return true;
  }
};

void RegisterTestFilter() {
  // SetUp runs before each test, but the registrations are process-wide; a static initialised by a
  // lambda makes them happen once and keeps the result for later tests.
  static const bool once = [] {
    tqa::RegisterPixelType(kRawPixels, "Raw test", 2, tqa::EDataType::UInt16, tqa::kPixelTypeRoot);
    return tqa::reduce::filterFactory()->Register<RawTestFilter>("Raw test",
                                                                tqa::reduce::SFilterFactoryExtraStuff({kRawPixels}));
  }();
  // A fatal failure leaves only this function, yet GoogleTest then skips the test body because it
  // was raised during SetUp.
  ASSERT_TRUE(once);
}

// Describes a recording to the peer and to InfoFile alike, so that data and side file agree. The
// defaults give 4 x 2 pixels of 16 bits, the 16-byte frame that the sizes in the tests below are
// reckoned in.
struct SShape {
  uint16_t width = 4, height = 2;
  // 0 stands for plain frames with no packets; InfoFile then makes the packet as large as one
  // frame.
  uint16_t perPacket = 0;
  SGuid pixelType = kRawPixels;
  // 0: a packet of perPacket frames, frame after frame.
  uint16_t packetWidth = 0, packetHeight = 0;
};

// The side file as the library's writer makes it: a source-information record and a
// per-preset frame-info record, both on stream 0.
Bytes InfoFile(const SShape& s, const std::function<void(tqa::reduce::CReduceObjectArray&)>& more = {}) {
  tqa::reduce::CReduceObjectArray records;
  auto info = std::make_shared<tqa::reduce::CSourceInfoReduceObject>();
  info->imageWidth = info->frameWidth = s.width;
  info->imageHeight = info->frameHeight = s.height;
  info->packetWidth = s.packetWidth ? s.packetWidth : s.width;
  // Frames are stacked vertically, so four frames of 4 x 2 make a 4 x 8 packet of 64 bytes. The
  // result is cut to 16 bits: height 2 with 60000 frames gives 120000, stored as 54464.
  info->packetHeight = s.packetHeight ? s.packetHeight : static_cast<uint16_t>(s.height * (s.perPacket ? s.perPacket : 1));
  info->numFramesPerPacket = s.perPacket;
  info->pixelType = s.pixelType;
  info->dataType = tqa::EDataType::UInt16;
  info->superframing = true;
  // Presets 0 and 1 alone are marked available, which is what the GetAvailablePresets expectation
  // further down rests on.
  for (int p = 0; p < 8; ++p) info->presets[p].available = p == 0 || p == 1;
  records.push_back(info);
  // Called once the source record is in the array, so a caller can look it up and change it
  // through the shared pointer, or append further records, before anything is written.
  if (more) more(records);
  tqa::CMemFile out;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(tqa::reduce::SaveInfoFile(&out, records, 0));
  return Bytes(out.data(), out.data() + out.size());
}

std::string Presets(const std::vector<int>& p) {
  std::string s;
  // The separator goes before every element but the first: {0, 1, 0} becomes "0,1,0", and an empty
  // list an empty argument.
  for (size_t i = 0; i < p.size(); ++i) s += (i ? "," : "") + std::to_string(p[i]);
  return s;
}

Bytes ReadAll(const std::string& path) { return tqatest::ReadFile(path); }

void WriteAll(const std::string& path, const Bytes& b) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the caller opens it. Binary mode keeps the platform from translating line ends.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The peer's frames, in a file of its own.
Bytes PeerData(const tqatest::TempDir& dir, const SShape& s, const std::vector<int>& presets, int extra = 0) {
  // The name is the same for each call, so the bytes are read back at once and handed out by
  // value; callers never depend on the file itself. The extra argument asks for that many bytes
  // after the last frame.
  const std::string path = dir.file("peer.raw");
  tqatest::Peer("raw_frames.py", {path, std::to_string(s.width), std::to_string(s.height), Presets(presets),
                                  std::to_string(extra)});
  return ReadAll(path);
}

std::unique_ptr<tqa::IFile> Mem(const Bytes& b) {
  auto f = std::make_unique<tqatest::ShortFile>();
  f->Write(b.data(), static_cast<uint32_t>(b.size()));
  // Writing leaves the position at the end; without the rewind the recording would start reading
  // where the data stops.
  f->SeekToBegin();
  return f;
}

std::wstring W(const std::string& s) { return tqa::towide(s); }

// GoogleTest builds a new fixture for each test, so each gets its own folder and file names may
// repeat between tests.
class Raw : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestFilter(); }
  tqatest::TempDir dir;
  tqa::IFileSystem* fs = tqa::fileSystem();
};

// Only whole units count. Ten frames and 8 bytes are 168 bytes, 10.5 frames of 16, hence 10; ten
// frames in packets of 64 bytes are 2.5 packets, hence 2 x 4 = 8. With the plain-frames flag the
// same 160 bytes are divided by 16 and all 10 frames are reachable.
TEST_F(Raw, FrameCountsFromShapesAndFlags) {
  struct Case {
    const char* what;
    SShape shape;
    int frames;
    int extra;
    uint32_t flags;
    uint32_t expected;
  } cases[] = {
      {"plain frames", {}, 5, 0, 0, 5},
      {"10.5 frames", {}, 10, 8, 0, 10},
      {"3 packets of 4", {.perPacket = 4}, 12, 0, 0, 12},
      {"2.5 packets of 4", {.perPacket = 4}, 10, 0, 0, 8},
      {"packets read as plain frames", {.perPacket = 4}, 10, 0, CRawImagerFile::kFlagPlainFrames, 10},
      {"no frames", {}, 0, 15, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> presets(c.frames);
    // Alternating presets let the loop below tell a frame's own preset from its neighbour's.
    for (int i = 0; i < c.frames; ++i) presets[i] = i % 2;
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(Mem(PeerData(dir, c.shape, presets, c.extra)), Mem(InfoFile(c.shape)), c.flags));
    EXPECT_EQ(raw.numFrames(), c.expected);
    EXPECT_EQ(raw.width(), 4u);
    EXPECT_EQ(raw.height(), 2u);
    EXPECT_EQ(raw.dataType(), tqa::EDataType::UInt16);
    EXPECT_TRUE(raw.IsSuperframing());
    EXPECT_STREQ(raw.GetName(), "Raw");
    EXPECT_EQ(raw.GetFlags(), 0x100u);
    for (uint32_t f = 0; f < c.expected; ++f) {
      ASSERT_TRUE(raw.GetFrame(f));
      EXPECT_EQ(Word(raw.frameBytes(), 1), f);
      EXPECT_EQ(raw.GetPreset(f), static_cast<int>(f % 2));
    }
    // The index one past the end is refused by the calls that report success, while GetPreset,
    // which has no way to report failure, answers 0.
    EXPECT_FALSE(raw.GetFrame(c.expected));
    EXPECT_EQ(raw.GetPreset(c.expected), 0);
    EXPECT_FALSE(raw.UpdatePresetMap(c.expected));
    // A closed recording must answer like one never opened: no frames, no data type, no unit, and
    // a failed read in place of a stale frame.
    raw.Close();
    EXPECT_EQ(raw.numFrames(), 0u);
    EXPECT_EQ(raw.dataType(), tqa::EDataType::None);
    EXPECT_EQ(raw.baseUnit(), tqa::EUnit::None);
    EXPECT_FALSE(raw.GetFrame(0));
  }
}

// Three packets of four 16-byte frames: frames 4 to 7 lie in the second one. The first request
// loads that packet, and later ones within it must be served from memory.
TEST_F(Raw, FramesOfOnePacketShareOneRead) {
  const SShape shape{.perPacket = 4};
  std::vector<int> presets(12, 0);
  auto data = std::make_unique<tqatest::ShortFile>();
  const Bytes bytes = PeerData(dir, shape, presets);
  data->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Ownership moves into the recording with Open, so this plain pointer only observes and is valid
  // as long as the recording keeps the file.
  tqatest::ShortFile* counted = data.get();
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(std::move(data), Mem(InfoFile(shape)), 0));
  ASSERT_TRUE(raw.GetFrame(4));
  // The budget shrinks by the bytes read, so comparing two values of it measures file traffic:
  // unchanged within a packet, 64 bytes less for the next packet.
  const int64_t budget = counted->readBudget;
  ASSERT_TRUE(raw.GetFrame(5));
  EXPECT_EQ(counted->readBudget, budget) << "frame 5 lies in the packet read for frame 4";
  EXPECT_EQ(Word(raw.frameBytes(), 1), 5);
  ASSERT_TRUE(raw.GetFrame(8));
  EXPECT_EQ(budget - counted->readBudget, 4 * 16) << "frame 8 starts the third packet";
  // A filter that cannot copy the frame out of its packet fails the read.
  RawTestFilter::failStore = true;
  // Frame 9 lies in the packet already loaded for frame 8, so the failure can come from StoreFrame
  // alone and not from the file.
  EXPECT_FALSE(raw.GetFrame(9));
  RawTestFilter::failStore = false;
  // The retry shows that the failed copy did not leave frame 9 marked as the current frame;
  // otherwise this would succeed with frame 8's bytes.
  ASSERT_TRUE(raw.GetFrame(9));
  EXPECT_EQ(Word(raw.frameBytes(), 1), 9);
}

TEST_F(Raw, ShortReadFailsAndKeepsTheFrame) {
  const SShape shape;
  auto data = std::make_unique<tqatest::ShortFile>();
  const Bytes bytes = PeerData(dir, shape, {0, 1, 0});
  data->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  tqatest::ShortFile* counted = data.get();
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(std::move(data), Mem(InfoFile(shape)), 0));
  // Three bytes cannot fill a 16-byte frame, so the read stops short. With the budget restored the
  // same frame must be read afresh; remembering it as loaded after the failure would return wrong
  // bytes here.
  counted->readBudget = 3;
  EXPECT_FALSE(raw.GetFrame(2));
  counted->readBudget = 1 << 20;
  ASSERT_TRUE(raw.GetFrame(2));
  EXPECT_EQ(Word(raw.frameBytes(), 1), 2);
}

TEST_F(Raw, InfoFileNames) {
  const SShape shape;
  const Bytes data = PeerData(dir, shape, {1, 0});
  WriteAll(dir.file("a.raw"), data);
  WriteAll(dir.file("a.raw.info"), InfoFile(shape));
  // A decoy with another width. Both side files exist for a.raw, and the width of 4 checked below
  // proves that the name with the full data file name wins over the one with its extension
  // replaced.
  WriteAll(dir.file("a.info"), InfoFile({.width = 2, .height = 2}));
  WriteAll(dir.file("b.raw"), data);
  WriteAll(dir.file("b.info"), InfoFile(shape));
  WriteAll(dir.file("c.raw"), data);
  struct Case {
    const char* file;
    bool opens;
    const char* info;
  } cases[] = {{"a.raw", true, "a.raw.info"}, {"b.raw", true, "b.info"}, {"c.raw", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CRawImagerFile raw;
    ASSERT_EQ(raw.Open(fs, W(dir.file(c.file)), 0), c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(raw.infoPath(), W(dir.file(c.info)));
    EXPECT_EQ(raw.GetFilename(3), W(dir.file(c.file)));
    EXPECT_EQ(raw.width(), 4u);
    // Frame 0 was written with preset 1, so this value comes from the data and not from a default
    // of 0.
    EXPECT_EQ(raw.GetInitialPreset(), 1);
  }
  // The registry's raw openers.
  EXPECT_NE(tqa::file::imagerFileFactory()->OpenRaw(fs, W(dir.file("b.raw")), W(dir.file("b.info"))), nullptr);
  EXPECT_EQ(tqa::file::imagerFileFactory()->OpenRaw(fs, W(dir.file("c.raw")), W(dir.file("c.info"))), nullptr);
  auto opened = tqa::file::imagerFileFactory()->OpenRaw(Mem(data), Mem(InfoFile(shape)));
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "Raw");
  EXPECT_EQ(opened->stream(0)->numFrames(), 2u);
}

TEST_F(Raw, RefusedDescriptions) {
  const Bytes data = PeerData(dir, {}, {0, 0});
  const SGuid unknown{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Frames of 20,811 x 69 bytes, 246 to a packet of 8 bytes: a data file of a few hundred
  // bytes claimed 17,220 frames, some 25 GB to decode and copy.
  const SShape smallPackets{.width = 20811, .height = 69, .perPacket = 246, .pixelType = tqa::kPixelTypeUInt8,
                            .packetWidth = 4, .packetHeight = 2};
  // Each case breaks one rule on size or type. Packets of 1 x 1 have 2 bytes for 4 frames, less
  // than a byte each. The small-packet cases hold 70 and 63 packets of 8 bytes claiming 246 frames
  // apiece. The last case has a byte for each frame, but its 6 packets of 8 frames would decode to
  // 48 x 1,435,959 bytes, about 69 MB from 48 bytes of file.
  struct Case {
    const char* what;
    Bytes info;
    Bytes data;
  } cases[] = {
      {"no info", {}, data},
      {"zero frame size", InfoFile({.width = 0}), data},
      {"pixel type without a filter", InfoFile({.pixelType = unknown}), data},
      {"frame beyond the decode limit", InfoFile({.width = 65535, .height = 65535}), data},
      {"packet beyond the decode limit", InfoFile({.width = 60000, .height = 2, .perPacket = 60000}), data},
      {"packets of fewer bytes than frames", InfoFile({.perPacket = 4, .packetWidth = 1, .packetHeight = 1}), data},
      {"small packets of large frames, 70 of them", InfoFile(smallPackets), Bytes(564, 7)},
      {"small packets of large frames, 63 of them", InfoFile(smallPackets), Bytes(504, 7)},
      {"packets of a byte a frame, more than the file may decode to",
       InfoFile({.width = 20811, .height = 69, .perPacket = 8, .pixelType = tqa::kPixelTypeUInt8, .packetWidth = 4,
                 .packetHeight = 2}),
       Bytes(48, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRawImagerFile raw;
    EXPECT_FALSE(raw.Open(Mem(c.data), Mem(c.info), 0));
    EXPECT_EQ(raw.numFrames(), 0u);
  }
  // The same shapes over data that holds them open: one small packet of few frames, and
  // packets that hold a byte for each of their frames.
  const struct {
    const char* what;
    SShape shape;
    size_t bytes;
    uint32_t frames;
  } held[] = {
      {"one packet of 8 bytes", {.width = 20811, .height = 69, .perPacket = 8, .pixelType = tqa::kPixelTypeUInt8,
                                 .packetWidth = 4, .packetHeight = 2}, 8, 8},
      {"packets of a byte a frame", {.perPacket = 4, .packetWidth = 2, .packetHeight = 1}, 12, 12},
  };
  // The accepted side of the same limits: a single packet of 8 large frames decodes to about 11
  // MB, and 12 bytes make three 4-byte packets of four frames each, exactly a byte a frame.
  for (const auto& c : held) {
    SCOPED_TRACE(c.what);
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(Mem(Bytes(c.bytes, 7)), Mem(InfoFile(c.shape)), 0));
    EXPECT_EQ(raw.numFrames(), c.frames);
  }
  CRawImagerFile raw;
  // A null data file is refused even though the description is good.
  EXPECT_FALSE(raw.Open(nullptr, Mem(InfoFile({})), 0));
  EXPECT_FALSE(raw.Open(fs, W(dir.file("missing.raw")), W(dir.file("missing.info")), 0));
}

// Frames decoded by a filter (this test's, and the system's for plain 16-bit pixels) into
// views at odd addresses and with row padding: the rows of the packed view, nothing
// written around them.
TEST_F(Raw, FramesIntoViewsOfEveryLayout) {
  for (const SGuid type : {kRawPixels, tqa::kPixelTypeGrayscaleUInt16}) {
    SCOPED_TRACE(tqa::CGUID::ToString(type));
    const SShape shape{.pixelType = type};
    const Bytes data = PeerData(dir, shape, {1, 0, 1});
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(Mem(data), Mem(InfoFile(shape)), 0));
    for (uint32_t frame = 0; frame < 3; ++frame) {
      const size_t bytes = size_t{2} * shape.width * shape.height;
      // The peer's frames are packed back to back, so frame 1 is bytes 16 to 31 of the data, and
      // that slice is what the view must hold once its padding is taken out.
      const Bytes expected(data.begin() + frame * bytes, data.begin() + (frame + 1) * bytes);
      for (const tqatest::SViewLayout& layout : tqatest::ViewLayouts()) {
        SCOPED_TRACE(layout.name);
        tqatest::CLaidOutView view(tqa::EDataType::UInt16, shape.width, shape.height, layout);
        tqa::reduce::CReduceObjectArray records;
        ASSERT_TRUE(raw.GetReduceObjects(records));
        uint8_t preset = 0;
        ASSERT_TRUE(raw.GetFrame(view.view(), frame, preset, records));
        EXPECT_EQ(view.Packed(), expected) << "frame " << frame;
        // Compares what surrounds the pixels, so a decoder that writes into the padding or past
        // the last row fails even when the pixels are right.
        EXPECT_TRUE(view.GuardsKept());
      }
    }
  }
}

// The map has one byte for each frame, is read at open and is back on disk once the recording is
// closed or destroyed. The inner scopes matter: the file is inspected only after the recording has
// gone.
TEST_F(Raw, PresetMapSideFile) {
  const SShape shape;
  const std::vector<int> presets{0, 1, 2, 1};
  WriteAll(dir.file("m.raw"), PeerData(dir, shape, presets));
  WriteAll(dir.file("m.raw.info"), InfoFile(shape));
  // Stored presets that differ from the frames': a map of the right length is believed.
  WriteAll(dir.file("m.raw.psmap"), Bytes{5, 6, 7, 3});
  {
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(fs, W(dir.file("m.raw")), 0));
    EXPECT_EQ(raw.GetInitialPreset(), 5);
    EXPECT_EQ(raw.GetPreset(2), 7);
    uint8_t p = 0;
    tqa::reduce::CReduceObjectArray objs;
    // A decoded frame's preset replaces the stored one.
    ASSERT_TRUE(raw.GetReduceObjectsForFrame(2, p, objs));
    EXPECT_EQ(p, 2);
    EXPECT_EQ(raw.GetPreset(2), 2);
  }
  // Byte 2 alone has changed: asking for a stored preset leaves it as it is, decoding the frame
  // corrects it.
  EXPECT_EQ(ReadAll(dir.file("m.raw.psmap")), (Bytes{5, 6, 2, 3}));
  // One of another length is reset, then filled as frames are asked for.
  WriteAll(dir.file("m.raw.psmap"), Bytes{9, 9});
  {
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(fs, W(dir.file("m.raw")), 0));
    EXPECT_EQ(raw.GetPreset(3), 1);
    raw.Close();
  }
  // 0xFF marks frames whose preset is not known yet. Frame 3 was asked for; frame 0 is filled in
  // although this test never asks for it, and frames 1 and 2 keep the mark.
  EXPECT_EQ(ReadAll(dir.file("m.raw.psmap")), (Bytes{0, 0xFF, 0xFF, 1}));
  // Without a side file nothing is created.
  std::remove(dir.file("m.raw.psmap").c_str());
  {
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(fs, W(dir.file("m.raw")), 0));
    // With no map on disk the preset still comes from the frame itself.
    EXPECT_EQ(raw.GetPreset(2), 2);
  }
  EXPECT_FALSE(fs->IsFile(W(dir.file("m.raw.psmap"))));
}

TEST_F(Raw, FilterWithoutPresetsAndStreamOffsets) {
  const SShape shape{.pixelType = tqa::kPixelTypeGrayscaleUInt16};
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(Mem(PeerData(dir, shape, {3, 2, 1})), Mem(InfoFile(shape)), 0));
  // The peer wrote 3, 2 and 1 into pixel 0, but the filter for this type has no presets to find,
  // so each frame reports 0.
  for (uint32_t f = 0; f < 3; ++f) EXPECT_EQ(raw.GetPreset(f), 0);
  std::array<bool, 10> available{};
  // Filled with true beforehand so that the call must clear what is unavailable, including entries
  // 8 and 9, which lie beyond the eight presets of the source record.
  available.fill(true);
  ASSERT_TRUE(raw.GetAvailablePresets(tqa::Span<bool>(available.data(), available.size())));
  EXPECT_EQ(available, (std::array<bool, 10>{true, true}));
  // Two calls in a row show that an offset replaces the former one: adding up would give 3.
  raw.setStreamOffset(2);
  raw.setStreamOffset(1);
  EXPECT_EQ(raw.streamOffset(), 1);
  tqa::reduce::CReduceObjectArray out;
  out.push_back(std::make_shared<tqa::reduce::CSourceInfoReduceObject>());
  ASSERT_TRUE(raw.GetReduceObjects(out));
  // The caller's record of that type on stream 0 gives way, whatever the offset.
  ASSERT_EQ(out.GetSize(), 1u);
  EXPECT_EQ(out.GetAt(0)->stream, 1) << "one higher than at open";
  raw.setStreamOffset(0);
  tqa::reduce::CReduceObjectArray again;
  again.push_back(std::make_shared<tqa::reduce::CSourceInfoReduceObject>());
  ASSERT_TRUE(raw.GetReduceObjects(again));
  ASSERT_EQ(again.GetSize(), 1u);
  EXPECT_EQ(again.GetAt(0), out.GetAt(0)) << "the recording's record is shared, not copied";
  // Since the record is shared, going back to offset 0 also moves the one already handed out in
  // the first array.
  EXPECT_EQ(again.GetAt(0)->stream, 0);
}

TEST_F(Raw, DecodedFramesCarryTheStreamOffset) {
  const SShape shape;
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(Mem(PeerData(dir, shape, {0, 1})), Mem(InfoFile(shape)), 0));
  raw.setStreamOffset(3);
  std::vector<uint16_t> pixels(8);
  tqa::reduce::CReduceObjectArray objs;
  // Starts at a value no frame has, so the check below proves that the call wrote the preset.
  uint8_t p = 9;
  ASSERT_TRUE(raw.GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, 4, 2), 1, p, objs));
  EXPECT_EQ(p, 1);
  EXPECT_EQ(pixels[1], 1);
  // The filter files its record under the stream number it is given, so finding one at stream 3
  // shows that the offset was applied before decoding and not only to the source record.
  EXPECT_NE(objs.GetFrameInfoForStream(3, 1, false), nullptr);
}

// The frame numbers (pixel 1) of every frame of a written file, reopened by the registry.
std::vector<int> WrittenFrames(tqa::IFileSystem* fs, const std::wstring& path) {
  // Failures come back as negative entries: -1 for a file that does not open, -2 for a frame that
  // does not decode, -3 for a frame of fewer than two pixels. A 16-bit pixel can equal none of
  // them, so a comparison with the expected numbers fails visibly.
  std::vector<int> numbers;
  auto file = tqa::file::imagerFileFactory()->Open(fs, path, 0);
  if (file == nullptr) return {-1};
  tqa::file::IImagerFileStream* in = file->stream(0);
  std::vector<uint16_t> pixels(size_t{in->width()} * in->height());
  for (uint32_t f = 0; f < in->numFrames(); ++f) {
    tqa::reduce::CReduceObjectArray objs;
    uint8_t p = 0;
    if (!in->GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, in->width(), in->height()), f, p,
                      objs))
      return {-2};
    numbers.push_back(pixels.size() > 1 ? pixels[1] : -3);
  }
  return numbers;
}

// Returning true asks the extraction to stop. The address is stored through a cast to a plain
// function pointer, so the compiler does not check that these parameters match what the library
// calls.
bool StopAtOnce(void*, uint32_t, uint32_t) { return true; }

// Decimation counts within each preset: preset 0 has frames 0, 2, 4, 6, 8, 10 and its every third
// is 4 and 10, preset 1 likewise gives 5 and 11. An abort still counts as success and leaves a
// readable file without frames, and the callback runs after the first frame is written, so
// stopping at once keeps frame 0.
TEST_F(Raw, ExtractionOfRawFrames) {
  const SShape shape;
  const std::vector<int> alternate{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  struct Case {
    const char* what;
    std::vector<int> presets;
    uint32_t decimation;
    int preset;
    bool abort;
    bool stop;
    bool succeeds;
    std::vector<int> written;
  } cases[] = {
      {"every third of each preset", alternate, 3, -1, false, false, true, {4, 5, 10, 11}},
      {"preset 1 only", alternate, 1, 1, false, false, true, {1, 3, 5, 7, 9, 11}},
      {"decimation 0", alternate, 0, -1, false, false, false, {}},
      {"aborted", alternate, 1, -1, true, false, true, {}},
      {"callback stops at once", alternate, 1, -1, false, true, true, {0}},
      {"presets beyond 7 passed over", {0, 9, 0, 255}, 1, -1, false, false, true, {0, 2}},
      {"no frames", {}, 1, -1, false, false, false, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRawImagerFile raw;
    ASSERT_TRUE(raw.Open(Mem(PeerData(dir, shape, c.presets)), Mem(InfoFile(shape)), 0));
    tqa::file::IImagerFile::SExtractOptions options;
    options.decimation = c.decimation;
    options.preset = c.preset;
    options.abort = c.abort;
    options.preferredFormat = "QMS";
    if (c.stop) options.progress.invoke = reinterpret_cast<void (*)()>(&StopAtOnce);
    // A new name for each case keeps a file from an earlier case from being read as this one's
    // result.
    const std::wstring out = W(dir.file("out" + std::to_string(n++)));
    tqatest::LogCapture log;
    ASSERT_EQ(raw.Extract(fs, out, options), c.succeeds);
    EXPECT_EQ(options.done, c.succeeds);
    if (!c.succeeds) {
      EXPECT_NE(log.Take().find("CRawImagerFile::Extract: Error: "), std::string::npos);
      continue;
    }
    EXPECT_EQ(options.decimation, c.decimation);
    // The caller never sets the end, so the last index, 11 for twelve frames, must have been
    // filled in by Extract, even when it was stopped early.
    EXPECT_EQ(options.endFrame, c.presets.size() - 1);
    EXPECT_EQ(WrittenFrames(fs, out + L".qms"), c.written);
  }
}

// The raw frames copied into a QMS recording with each file call failing in turn and the
// disk filling: true only with every frame in a finished file, else nothing left.
TEST_F(Raw, AnExtractionIsCompleteOrGoneAtEveryFailedCall) {
  const SShape shape;
  const std::vector<int> presets{0, 1, 0, 1, 0, 1};
  const Bytes data = PeerData(dir, shape, presets);
  const Bytes info = InfoFile(shape);
  // A folder apart from the peer's file, so that "nothing left" can be tested as an empty folder.
  tqatest::TempDir out;
  const std::string path = out.file("copy.qms");
  // Runs ahead of an attempt so that a copy from the previous one cannot pass for its result;
  // removing a file that is absent does no harm.
  auto reset = [&] { std::remove(path.c_str()); };
  auto run = [&] {
    CRawImagerFile raw;
    // The source is built from bytes already in memory, so the faults fall on the writing of the
    // copy.
    if (!raw.Open(Mem(data), Mem(info), 0)) return false;
    tqa::file::IImagerFile::SExtractOptions options;
    options.preferredFormat = "QMS";
    return raw.Extract(fs, W(out.file("copy")), options) && options.done;
  };
  reset();
  ASSERT_TRUE(run());
  const std::vector<int> all{0, 1, 2, 3, 4, 5};
  ASSERT_EQ(WrittenFrames(fs, W(path)), all);
  // The finished size sets the capacities below, among them one byte too few and four times the
  // need.
  const auto size = static_cast<int64_t>(ReadAll(path).size());
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(out.path(), fault, reset, run, [&](const tqatest::SFaultCase& c) {
      SCOPED_TRACE(c.call);
      EXPECT_TRUE(c.struck);
      EXPECT_FALSE(c.result);
      EXPECT_TRUE(tqatest::FolderNames(out.path()).empty());
    });
  }
  tqatest::SweepCapacities(out.path(), {0, 500, size - 1, 4 * size}, reset, run,
                           [&](int64_t capacity, bool result, bool struck) {
                             SCOPED_TRACE(capacity);
                             // Success is tied to whether the limit was met: an extraction that
                             // ran out of room must say so, and one that did not must deliver all
                             // six frames.
                             EXPECT_EQ(result, !struck);
                             if (result) {
                               EXPECT_EQ(WrittenFrames(fs, W(path)), all);
                             } else {
                               EXPECT_TRUE(tqatest::FolderNames(out.path()).empty());
                             }
                           });
}

TEST_F(Raw, GenericExtractionAndOwnFiles) {
  const SShape shape;
  // Raw frames under a QMS name, so that extracting to "own" in that format would produce exactly
  // the name of the open data file.
  WriteAll(dir.file("own.qms"), PeerData(dir, shape, {0, 1, 0}));
  WriteAll(dir.file("own.qms.info"), InfoFile(shape));
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(fs, W(dir.file("own.qms")), 0));
  // The target named like the data file would empty it before it is read.
  tqa::file::IImagerFile::SExtractOptions refused;
  refused.preferredFormat = "QMS";
  EXPECT_FALSE(raw.Extract(fs, W(dir.file("own")), refused));
  // Three frames of 16 bytes are still there, so the refusal came before the target was opened for
  // writing.
  EXPECT_EQ(ReadAll(dir.file("own.qms")).size(), 3u * 16);
  EXPECT_FALSE(raw.Extract(fs, W(dir.file("own.qms.info")), refused));
  // Nor through another name of it.
  std::filesystem::create_hard_link(dir.file("own.qms"), dir.file("hard.qms"));
  std::filesystem::create_symlink(dir.file("own.qms"), dir.file("soft.qms"));
  // A hard link, a symbolic link and a name differing only in letter case: comparing the path text
  // alone would miss all three.
  for (const char* other : {"hard", "soft", "OWN"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(raw.Extract(fs, W(dir.file(other)), refused));
    EXPECT_EQ(ReadAll(dir.file("own.qms")).size(), 3u * 16);
  }

  tqa::file::IImagerFile::SExtractOptions options;
  options.preferredFormat = "FITS";
  // The same recording is used after the refusals, which must not have disturbed it.
  ASSERT_TRUE(raw.Extract(fs, W(dir.file("copy")), options));
  EXPECT_TRUE(options.done);
  std::wstring extension;
  tqa::reduce::CReduceObjectArray records;
  ASSERT_TRUE(raw.GetReduceObjects(records));
  // The extension is asked of the registry with the recording's own records, so the test does not
  // depend on which one FITS files get.
  ASSERT_TRUE(tqa::file::imagerFileFactory()->GetDefaultExtension(extension, records, 0, "FITS"));
  EXPECT_EQ(WrittenFrames(fs, W(dir.file("copy")) + extension), (std::vector<int>{0, 1, 2}));
}

// A copy into a format that keeps less than the info file says names what it leaves
// behind, as every extraction does: KVMOV keeps the field of view, and has no place for
// the camera's serial number.
TEST_F(Raw, ACopyNamesWhatItLeavesBehind) {
  const SShape shape;
  WriteAll(dir.file("rec.raw"), PeerData(dir, shape, {0, 0, 0}));
  WriteAll(dir.file("rec.raw.info"), InfoFile(shape, [](tqa::reduce::CReduceObjectArray& records) {
             // Finds the record InfoFile has already added; the changes made through it go into
             // the side file.
             const auto info = records.GetSourceInfo(false);
             info->superframing = false;
             info->cameraSerial = "SN-4711";
             auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
             fov->valid = true;
             fov->iHFov = 24.5;
             records.push_back(fov);
           }));
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(fs, W(dir.file("rec.raw")), 0));
  tqa::file::IImagerFile::SExtractOptions options;
  options.preferredFormat = "KVMOV";
  tqatest::LogCapture log;
  ASSERT_TRUE(raw.Extract(fs, W(dir.file("copy")), options));
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("CRawImagerFile::Extract: Warning: the copy \"" + dir.file("copy.kvmov") +
                       "\" (KVMOV) does not carry the source info's camera serial of its source."),
            std::string::npos)
      << lines;
  // The field of view is kept by the copy, so naming it as lost would be a false warning.
  EXPECT_EQ(lines.find("FOV"), std::string::npos) << lines;
}

// One thread decodes frames from the last to the first while the other asks for presets from the
// first on, so both use the same file, packet buffer and preset map from opposite ends. Packets of
// two frames make them replace each other's loaded packet often.
TEST_F(Raw, ConcurrentPresetsAndFrames) {
  const SShape shape{.perPacket = 2};
  std::vector<int> presets(64);
  for (int i = 0; i < 64; ++i) presets[i] = i % 3;
  CRawImagerFile raw;
  ASSERT_TRUE(raw.Open(Mem(PeerData(dir, shape, presets)), Mem(InfoFile(shape)), 0));
  // Both threads count mismatches here, hence the atomic; the total is checked only after the
  // join.
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    std::vector<uint16_t> pixels(8);
    for (uint32_t f = 0; f < 64; ++f) {
      tqa::reduce::CReduceObjectArray objs;
      uint8_t p = 0;
      // Pixel 1 holds the frame number, so a frame taken from a packet the other thread had
      // swapped in would show up as a mismatch.
      if (!raw.GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, 4, 2), 63 - f, p, objs) ||
          pixels[1] != 63 - f)
        ++wrong;
    }
  });
  for (uint32_t f = 0; f < 64; ++f)
    if (raw.GetPreset(f) != static_cast<int>(f % 3)) ++wrong;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
