// The QMS format: its file and stream objects, the frame-index cache, opening both layouts
// (finished, unfinished and cut off), and reading frames, times, presets and abated
// frames. Files are written by an independent writer of the layout (tests/peers/qms.py,
// Python struct), and what the cache writes is read back by the same peer.

#include "tqafile/qmsfile.h"

#include <gtest/gtest.h>

#include <memory>

#include "tqa/memfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::file::CQMSImagerFile;

TEST(QMSObjects, NewObjectClosesAndReleasesNothing) {
  CQMSImagerFile qms;
  EXPECT_STREQ(qms.GetName(), "QMS");
  EXPECT_EQ(qms.GetFlags(), 0x140u);
  EXPECT_TRUE(qms.GetFilename(0).empty());
  EXPECT_EQ(qms.numStreams(), 0);
  EXPECT_EQ(qms.file(), nullptr);
  EXPECT_EQ(qms.stream(0), nullptr);
  // Closing is allowed on an object that opened nothing, and allowed again after that; ReleaseFile
  // then has no file to hand over and returns null.
  qms.Close();
  qms.Close();
  EXPECT_EQ(qms.ReleaseFile(), nullptr);
  EXPECT_EQ(qms.numStreams(), 0);
}

TEST(QMSObjects, RefusedFileGoesBackToTheCaller) {
  CQMSImagerFile qms;
  std::unique_ptr<tqa::IFile> file = tqa::CMemFile::Create();
  // An empty file is refused. The move is just a cast to an rvalue reference, so the pointer stays
  // with the caller unless Open really takes it, and the next line checks that it did not.
  EXPECT_FALSE(qms.Open(std::move(file), 0));
  EXPECT_NE(file, nullptr);
}

// The two records start as streams 0 and 1. Setting offset 3 twice leaves 3 and 4, so a new offset
// replaces the previous one and is not added to it. Offset 0 restores the original numbers, and
// 0xFFFF makes the second record 0xFFFF + 1, which wraps to 0 in 16 bits.
TEST(QMSObjects, StreamOffsetRenumbersRecordsIn16Bits) {
  CQMSImagerFile qms;
  for (uint16_t s : {uint16_t{0}, uint16_t{1}}) {
    auto record = std::make_shared<tqa::reduce::CFrameInfoReduceObject>();
    record->stream = s;
    qms.reduceObjects().push_back(record);
  }
  struct Step { uint16_t offset, first, second; };
  for (const Step& step : {Step{3, 3, 4}, Step{3, 3, 4}, Step{0, 0, 1}, Step{0xFFFF, 0xFFFF, 0}}) {
    qms.setStreamOffset(step.offset);
    EXPECT_EQ(qms.streamOffset(), step.offset);
    EXPECT_EQ(qms.reduceObjects().GetAt(0)->stream, step.first) << step.offset;
    EXPECT_EQ(qms.reduceObjects().GetAt(1)->stream, step.second) << step.offset;
  }
}

// The switch is static and so shared by all objects in the process. The test must leave it on,
// because the tests that run after it open QMS files.
TEST(QMSObjects, SwitchOffAndOn) {
  EXPECT_TRUE(CQMSImagerFile::enabled());
  CQMSImagerFile::setEnabled(false);
  EXPECT_FALSE(CQMSImagerFile::enabled());
  CQMSImagerFile::setEnabled(true);
  EXPECT_TRUE(CQMSImagerFile::enabled());
}

namespace {

// Reaches the cache of a stream whose index lies in a temporary file.
struct CacheProbe : tqa::file::CQMSImagerFileStream {
  // Builds a stream without a file around it. The reader is a plain pointer into the memory file
  // that indexFile owns, so indexFile has to be set first and must stay in place while the probe
  // is used. Entries start 19 bytes into that storage.
  explicit CacheProbe(uint64_t frames) : CQMSImagerFileStream(nullptr, 0) {
    numFrames_ = frames;
    indexFile = tqa::CMemFile::Create();
    indexReader = indexFile.get();
    indexOffset = 19;
  }
  using CQMSImagerFileStream::EnsureFrameIndexBlockEntryInCache;
  using CQMSImagerFileStream::GetFrameIndexBlockEntryImpl;
  using CQMSImagerFileStream::SetFrameIndexBlockEntryImpl;
  // The number of the first frame in the window that slot s holds, or kEmptySlot when the slot
  // holds none.
  uint32_t first(int s) const { return indexCacheFirst[s]; }
  uint32_t stored() const { return indexEntriesStored; }
};

}  // namespace

// The cache has two slots, each holding a window of 512 entries, so 1100 frames span windows 0,
// 512 and 1024. The requests walk through loading, choosing a victim by its distance from the
// wanted window, and writing a changed window back before its slot is reused.
TEST(QMSIndexCache, WindowsVictimsAndWriteBack) {
  CacheProbe probe(1100);
  // Frame 1100 is one past the last, so it gets no slot, and the next line checks that the failed
  // request loaded nothing.
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1100), CacheProbe::kNoSlot);
  EXPECT_EQ(probe.first(0), CacheProbe::kEmptySlot);
  tqa::reduce::SIndexBlockEntry entry;
  entry.preset = 3;
  entry.frameOffset = 77;
  // Entry 511 is the last of window 0, which goes into slot 0. This change has to survive the
  // eviction further down.
  ASSERT_TRUE(probe.SetFrameIndexBlockEntryImpl(511, entry));
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1024), 1u);
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(512), 1u);  // tie between 0 and 1024: slot 1 goes
  EXPECT_EQ(probe.first(0), 0u);
  // Window 1024 has been pushed out to storage by now. It holds the last 76 entries, so the stored
  // count ends at 1024 + 76 = 1100, not at a full window's 1536.
  EXPECT_EQ(probe.stored(), 1100u);
  // Window 0 evicted and read back: the change survived the write-back.
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(1099), 0u);
  tqa::reduce::SIndexBlockEntry back;
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(511, back));
  EXPECT_EQ(back.preset, 3);
  // Copied into a local first, because EXPECT_EQ binds a reference and the 17-byte entry does not
  // keep this field aligned.
  const uint64_t offset = back.frameOffset;
  EXPECT_EQ(offset, 77u);
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(1099, back));
  // Entry 1099 was created but not set, and 0xFF is how an unknown preset reads.
  EXPECT_EQ(back.preset, 0xFF);
}

// ---------------------------------------------------------------------------------------
// Files written by the peer, opened and read.

#include <algorithm>
#include <array>
#include <sstream>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "bytes.h"
#include "memfs.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/sourceinfo.h"
#include "viewlayouts.h"

namespace {

using tqa::SGuid;
using tqa::file::CQMSImagerFileStream;
using tqatest::Bytes;

// Type identifiers in the text form the recipes use. They must match the library's own values:
// kGrey16, for one, has to be the text of kPixelTypeGrayscaleUInt16, which the test of a recording
// written by the info file compares.
const std::string kGrey16 = "6D4A7D67-C5FB-4DE1-9904-E56F067AB126";
const std::string kUInt16PS = "C9A533F8-E252-454C-A6D1-6E3E18287EEC";
const std::string kFrameTime = "2E19D0EB-80DD-44E9-B300-83F92A7D5E46";
const std::string kPresetMap = "7B091D70-82BB-49B1-BC56-9DC7815EE9CA";
const std::string kPixelsType = "48A16EF9-457E-47E8-9F70-5495781A1B64";
const std::string kVarPixelsType = "B57B6FB2-36DE-45DC-B2D9-009E59A18FBA";
// A stream type of this test's own filter, and a frame-block type it also reads.
constexpr SGuid kTestPixels{0x5A1E0C3B, 0x7D21, 0x4F0A, {0x9C, 0x55, 0x0B, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
constexpr SGuid kTestBlock{0x5A1E0C3C, 0x7D21, 0x4F0A, {0x9C, 0x55, 0x0B, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

std::string Text(SGuid g) { return tqa::CGUID::ToString(g); }
// Puts quotes around a string for JSON without escaping anything, so it suits the hex strings and
// type identifiers used here but not text that holds quotes or backslashes.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

// The test's filter: 16-bit pixels whose first value is the preset; frames of a packet lie
// one after the other. It counts what it is asked to do.
struct CountingFilter : tqa::reduce::IFilter {
  // These are static because the factory makes the filter objects and the tests hold no pointer to
  // them. The values carry over from one test to the next, so a test that checks a count sets it
  // to zero first.
  static inline int parses = 0, basics = 0, stores = 0;
  static inline Bytes config;
  const char* GetName() override { return "QMS test"; }
  bool HasPixels(SGuid) override { return true; }
  bool GetPixels(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::TypedImageView&) override { return false; }
  // Copies w * h * 2 bytes as packed rows without looking at the view's stride, and refuses a
  // frame that is shorter than that. A frame of no pixels passes the size check with an empty
  // span, hence the separate test before its first byte is read as the preset.
  bool ParseFrame(tqa::Span<const uint8_t> frame, SGuid, uint16_t w, uint16_t h, uint16_t, tqa::TypedImageView view,
                  tqa::reduce::CReduceObjectArray&, uint8_t& preset) override {
    ++parses;
    if (frame.size() < size_t{w} * h * 2 || view.data == nullptr) return false;
    std::memcpy(view.data, frame.data(), size_t{w} * h * 2);
    preset = frame.size() > 0 ? frame[0] : 0;
    return true;
  }
  bool ParseTime(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  // Takes the preset from byte 0 and a number of seconds from byte 1, which is added to a fixed
  // start time in units of 100 ns. A second byte of 20 gives 130000000000000000 + 20 * 10000000 =
  // 130000000200000000.
  bool ParseBasicInfo(tqa::Span<const uint8_t> frame, SGuid type, uint16_t, uint16_t, uint8_t& preset, uint64_t&,
                      tqa::CDateTime& time) override {
    // The stream may offer frame blocks of other types too. Those give no basic information and
    // are not counted.
    if (type != kTestPixels) return false;
    ++basics;
    preset = frame.size() > 0 ? frame[0] : 0;
    time = tqa::CDateTime::FromTimestampFiletime(130000000000000000 + int64_t{frame.size() > 1 ? frame[1] : 0} * 10000000,
                                                 tqa::CDateTime::Utc, std::nullopt);
    return true;
  }
  // Cuts one frame out of a packet. The size of the destination is the size of a frame, so index 2
  // with 16-byte frames copies bytes 32 to 47. A frame that would run past the end of the chunk is
  // refused before anything is copied.
  bool StoreFrame(tqa::Span<const uint8_t> chunk, SGuid, uint16_t, uint16_t, uint16_t, uint16_t index,
                  tqa::Span<uint8_t> destination) override {
    ++stores;
    const uint64_t from = uint64_t{index} * destination.size();
    if (from + destination.size() > chunk.size()) return false;
    std::memcpy(destination.data(), chunk.data() + from, destination.size());
    return true;
  }
  // Keeps the configuration that arrives for the test's frame block, so a test can compare it with
  // the recipe; other types are accepted and ignored.
  bool SetConfig(SGuid type, tqa::Span<const uint8_t> data) override {
    if (type == kTestBlock) config.assign(data.begin(), data.end());
    return true;
  }
};

// Call this before opening a file that uses kTestPixels. The static makes the registration happen
// once per process, however many tests ask for it, and the assertion repeats the failure in each
// of them if it did not work.
void RegisterTestFilter() {
  static const bool once = [] {
    tqa::RegisterPixelType(kTestPixels, "QMS test", 2, tqa::EDataType::UInt16, tqa::kPixelTypeRoot);
    return tqa::reduce::filterFactory()->Register<CountingFilter>(
        "QMS test", tqa::reduce::SFilterFactoryExtraStuff({kTestPixels, kTestBlock}));
  }();
  ASSERT_TRUE(once);
}

// What a test may vary in the source information. Tests fill it with designated initialisers,
// which have to follow the order of declaration, so moving a field can break them.
struct SInfo {
  uint16_t stream = 0;
  uint16_t width = 4, height = 2;
  // Zero for a packet side means the side of the image, as SourceInfoBlock fills it in; perPacket
  // is passed on as it is.
  uint16_t packetWidth = 0, packetHeight = 0, perPacket = 0;
  SGuid pixelType = tqa::kPixelTypeGrayscaleUInt16;
  bool abated = false;
  // Presets 0 and 2 are available. The five entries not listed are false, and the preset-table
  // test relies on exactly this pattern.
  std::array<bool, 8> available{true, false, true};
};

// The stream's source-information record block, saved by the record's own Save.
std::string SourceInfoBlock(const SInfo& i) {
  tqa::reduce::CSourceInfoReduceObject info;
  info.stream = i.stream;
  info.imageWidth = info.frameWidth = i.width;
  info.imageHeight = info.frameHeight = i.height;
  info.packetWidth = i.packetWidth ? i.packetWidth : i.width;
  info.packetHeight = i.packetHeight ? i.packetHeight : i.height;
  info.numFramesPerPacket = i.perPacket;
  info.pixelType = i.pixelType;
  info.dataType = tqa::EDataType::UInt16;
  info.abated = i.abated;
  for (int p = 0; p < 8; ++p) info.presets[p].available = i.available[p];
  // The record is saved into memory by the library and handed to the peer as hex, so the peer
  // needs no knowledge of how this record is laid out.
  tqa::CMemFile saved;
  EXPECT_TRUE(info.Save(&saved, 0));
  // The stream number goes into the block as well as into the saved record, both taken from the
  // same field so that they agree.
  return "{\"name\": \"SourceInfo\", \"type\": " + Q(Text(info.GetTypeID())) + ", \"version\": " +
         std::to_string(info.version) + ", \"stream\": " + std::to_string(i.stream) + ", \"payload\": " +
         Q(tqatest::Hex(saved.data(), saved.size())) + "}";
}

// Distinct bytes per stream and frame.
std::string Pixels(int stream, int frame, size_t n) {
  Bytes b(n);
  // Each value is cut to 8 bits. Stream 0, frame 0 begins 1, 8, 15, and stream 1, frame 2 begins
  // with 2 * 31 + 101 + 1 = 164. Where the test filter reads the pixels, the first byte also
  // serves as the preset.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + frame * 31 + stream * 101 + 1);
  return tqatest::Hex(b.data(), b.size());
}

// A 32-byte frame-time record.
std::string TimeRecord(uint8_t preset, int64_t time, uint64_t frame, uint32_t flags) {
  // The fields not set here keep the defaults of the library's own structure, whose bytes are used
  // directly as the record.
  tqa::reduce::SBasicFrameHeader r;
  r.preset = preset;
  r.time = time;
  r.frameNumber = frame;
  r.timeFlags = flags;
  return tqatest::Hex(&r, sizeof r);
}

// The peer's file together with what the peer says it wrote, which the tests compare with what the
// reader returns.
struct SPeerFile {
  Bytes bytes;
  // Per stream, the pixels of each frame record in order, and the record positions.
  std::map<int, std::vector<std::string>> pixels;
  // Offsets in the file at which the records start, in the same order as pixels. The tests that
  // cut or shrink a file work out their lengths from these.
  std::map<int, std::vector<uint64_t>> positions;
};

SPeerFile PeerWrite(const std::string& recipe) {
  // Cases that share a file share one run of the peer.
  static std::map<std::string, SPeerFile> written;
  // The recipe's full text is the key, so two cases share a file only if their recipes match
  // character for character.
  if (const auto it = written.find(recipe); it != written.end()) return it->second;
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("recipe.json"), recipe);
  const std::string listing = tqatest::Peer("qms.py", {"write", dir.file("recipe.json"), dir.file("out.qms")});
  SPeerFile f;
  f.bytes = tqatest::ReadFile(dir.file("out.qms"));
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) parts.push_back(part);
    // The listing has one line per record, split at the bars: field 1 is the stream, field 3 the
    // position and field 4 the pixels as hex. Other lines are skipped.
    if (parts.size() < 4 || parts[0] != "record") continue;
    // getline yields no last part when nothing follows the final bar, so a record without pixels
    // has four parts and is stored as an empty string. That keeps pixels and positions the same
    // length.
    f.pixels[std::stoi(parts[1])].push_back(parts.size() > 4 ? parts[4] : "");
    f.positions[std::stoi(parts[1])].push_back(std::stoull(parts[3]));
  }
  return written[recipe] = f;
}

std::vector<std::string> PeerDump(const Bytes& bytes, const std::vector<std::string>& args) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("f.bin"), bytes);
  // The peer expects the command first, then the file, then the remaining arguments, so the path
  // is put in behind args[0]; args must therefore hold at least the command.
  std::vector<std::string> all = {args[0], dir.file("f.bin")};
  all.insert(all.end(), args.begin() + 1, args.end());
  std::istringstream in(tqatest::Peer("qms.py", all));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool OpenBytes(CQMSImagerFile& qms, const Bytes& bytes, uint32_t flags = 0) {
  // Filled through its concrete type and then moved into an IFile pointer, the type Open takes. If
  // the open refuses the file, the local pointer still owns it and frees it on return.
  auto memory = std::make_unique<tqa::CMemFile>();
  tqatest::Fill(*memory, bytes);
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  return qms.Open(std::move(file), flags);
}

CQMSImagerFileStream* Stream(CQMSImagerFile& qms, uint16_t i) {
  // The streams of a QMS file are of this class, so the static cast is enough. An index without a
  // stream gives null, so tests check numStreams before they use the result.
  return static_cast<CQMSImagerFileStream*>(qms.stream(i));
}

// The frame decoded as 16-bit values, as hex; empty when it cannot be read.
std::string Frame(CQMSImagerFileStream* s, uint32_t n, uint8_t* preset = nullptr) {
  std::vector<uint16_t> values(size_t{s->width()} * s->height());
  tqa::TypedImageView view(values.data(), tqa::EDataType::UInt16, s->width(), s->height());
  tqa::reduce::CReduceObjectArray records;
  // A value no test expects, so a GetFrame that succeeds without setting the preset is noticed by
  // the caller.
  uint8_t p = 0xEE;
  // The empty string stands for failure, which is why this helper cannot tell a failed read from a
  // frame of 0 x 0 pixels.
  if (!s->GetFrame(view, n, p, records)) return "";
  if (preset) *preset = p;
  return tqatest::Hex(values.data(), values.size() * 2);
}

// The same through a view whose rows are padded: the stored bytes go through the frame
// buffer rather than straight into the view.
std::string PaddedFrame(CQMSImagerFileStream* s, uint32_t n, uint8_t* preset = nullptr) {
  // Six bytes of padding follow each row: a row of 4 pixels takes 8 bytes, and the next one starts
  // 14 bytes after it.
  const uint64_t row = uint64_t{s->width()} * 2, stride = row + 6;
  std::vector<uint8_t> bytes(stride * s->height());
  tqa::TypedImageView view(bytes.data(), tqa::EDataType::UInt16, s->width(), s->height(), stride);
  tqa::reduce::CReduceObjectArray records;
  uint8_t p = 0xEE;
  if (!s->GetFrame(view, n, p, records)) return "";
  if (preset) *preset = p;
  std::string hex;
  // Joins the rows without their padding, so the result can be compared directly with that of
  // Frame.
  for (uint32_t y = 0; y < s->height(); ++y) hex += tqatest::Hex(bytes.data() + y * stride, row);
  return hex;
}

// A fixed-layout stream of 4x2 16-bit frames.
std::string FixedStream(int stream, int frames, const std::string& extra = "", int version = 0x10001) {
  // The default version is the newer stream header; 0x10000 asks for the older, shorter one. The
  // text in extra is added behind the records but inside the stream's object, so it has to begin
  // with a comma.
  std::string s = "{\"version\": " + std::to_string(version) + ", \"pixelType\": " + Q(kGrey16) +
                  ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, \"frameWidth\": 4, "
                  "\"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"records\": [";
  for (int k = 0; k < frames; ++k) s += std::string(k ? ", " : "") + "{\"pixels\": " + Q(Pixels(stream, k, 16)) + "}";
  return s + "]" + extra + "}";
}

std::string FixedFile(const std::string& streams, const std::string& records, const std::string& extra = "") {
  // Here extra lands in the object of the file itself, beside the streams, and again has to bring
  // its own leading comma.
  return "{\"layout\": \"fixed\", \"records\": [" + records + "], \"streams\": [" + streams + "]" + extra + "}";
}

// Opens, then checks every frame of every stream against the peer's bytes.
void ExpectFramesAsWritten(CQMSImagerFile& qms, const SPeerFile& f, const std::string& what) {
  // Checks the frames that the reader offers, up to the number the peer wrote. A reader that
  // offers too few would pass, so callers that care about the count check numFrames themselves.
  for (uint16_t i = 0; i < qms.numStreams(); ++i) {
    CQMSImagerFileStream* s = Stream(qms, i);
    const auto it = f.pixels.find(i);
    // A stream that got no records has no entry in the map and counts as zero frames written.
    const size_t written = it == f.pixels.end() ? 0 : it->second.size();
    ASSERT_LE(s->numFrames(), written) << what;
    for (uint32_t n = 0; n < s->numFrames(); ++n) {
      uint8_t direct = 0, buffered = 0;
      EXPECT_EQ(Frame(s, n, &direct), it->second[n]) << what << " frame " << n;
      // The test filter writes packed rows whatever the view says.
      if (s->filter()) continue;
      EXPECT_EQ(PaddedFrame(s, n, &buffered), it->second[n]) << what << " stream " << i << " frame " << n;
      // Both routes, straight into the view and through the frame buffer, must report the same
      // preset.
      EXPECT_EQ(direct, buffered) << what << " frame " << n;
    }
  }
}

}  // namespace

// Each case changes one thing in the file and states the number of frames and the initial preset
// that should result. The preset comes from the first index entry, is 255 where the index was
// rebuilt and nothing tells the preset, and is -1 where the stream has no frames.
TEST(QMSLayout, FixedFilesOpenAsWritten) {
  const std::string info = SourceInfoBlock({});
  // Three entries with different times, one for each record. The first carries preset 2, which the
  // first case expects as its initial preset.
  const std::string index = ", \"index\": {\"entries\": [[2, 130000000000000000], [0, 130000000010000000], "
                            "[2, 130000000020000000]]}";
  struct Case {
    const char* what;
    std::string recipe;
    uint32_t frames;
    int initialPreset;
  } cases[] = {
      {"V1 header with index", FixedFile(FixedStream(0, 3, index), info), 3, 2},
      {"V0 header: frames right after 44 bytes", FixedFile(FixedStream(0, 2, "", 0x10000), info), 2, 255},
      {"payload ending at framesOffset", FixedFile(FixedStream(0, 0), info), 0, -1},
      {"partial last record", FixedFile(FixedStream(0, 2, ", \"partial\": \"0102030405\""), info), 2, 255},
      {"recordSize 0", FixedFile(FixedStream(0, 2, ", \"recordSize\": 0"), info), 0, -1},
      {"framesOffset beyond the payload", FixedFile(FixedStream(0, 2, ", \"framesOffsetField\": 100000"), info), 0, -1},
      {"index of 24-byte entries behind a 20-byte header",
       FixedFile(FixedStream(0, 3, ", \"index\": {\"headerSize\": 20, \"entrySize\": 24, \"entries\": [[1, 5], [3, 6]]}"),
                 info),
       3, 1},
      {"index entries below 17 bytes: rebuilt",
       FixedFile(FixedStream(0, 2, ", \"index\": {\"entrySize\": 16, \"entries\": [[1, 5], [3, 6]]}"), info), 2, 255},
      // Frames read past their record would hold the next record's bytes.
      {"records smaller than the frames read from them", FixedFile(FixedStream(0, 2, ", \"recordSize\": 8"), info), 0,
       -1},
      // The source information reads one frame per record: a packet count in the header
      // names frames no record holds.
      {"a header's packets that the frames are not read by",
       FixedFile(FixedStream(0, 2, ", \"framesPerPacket\": 4"), info), 2, 255},
  };
  for (const Case& c : cases) {
    const SPeerFile f = PeerWrite(c.recipe);
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes)) << c.what;
    ASSERT_EQ(qms.numStreams(), 1) << c.what;
    CQMSImagerFileStream* s = Stream(qms, 0);
    EXPECT_EQ(s->numFrames(), c.frames) << c.what;
    EXPECT_EQ(s->GetInitialPreset(), c.initialPreset) << c.what;
    ExpectFramesAsWritten(qms, f, c.what);
    // The first index past the end must fail, also for a stream of no frames, where that index is
    // 0.
    EXPECT_EQ(Frame(s, c.frames), "") << c.what;
  }
}

TEST(QMSLayout, IndexPlacesEntriesBySizesAndTimesReadWithItsClock) {
  const std::string info = SourceInfoBlock({});
  // Clock 1: the times come back as IRIG times without year.
  for (int clock : {0, 1}) {
    // Entries here take 20 bytes although 17 are used, so entry 1 must be found by the size the
    // index states. Stepping by 17 would start it three bytes too early and give neither preset 3
    // nor the expected time.
    const SPeerFile f = PeerWrite(FixedFile(
        FixedStream(0, 2, ", \"index\": {\"headerSize\": 24, \"entrySize\": 20, \"clock\": " + std::to_string(clock) +
                              ", \"tz\": 0, \"entries\": [[1, 130000000000000000], [3, 130000000123456780]]}"),
        info));
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes));
    CQMSImagerFileStream* s = Stream(qms, 0);
    EXPECT_EQ(s->GetPreset(0), 1);
    EXPECT_EQ(s->GetPreset(1), 3);
    // A frame that does not exist gives -1, which differs from the 255 of a frame whose preset is
    // unknown.
    EXPECT_EQ(s->GetPreset(2), -1);
    const tqa::CDateTime t = s->GetTime(1);
    const tqa::CDateTime expected =
        tqa::CDateTime::FromTimestampFiletime(130000000123456780, tqa::CDateTime::Utc, std::nullopt);
    if (clock == 0) {
      EXPECT_EQ(t.asTimestampFiletime(), 130000000123456780);
      EXPECT_EQ(t.clock(), tqa::CDateTime::System);
    } else {
      EXPECT_EQ(t.clock(), tqa::CDateTime::IrigNoYear);
      // The year is lost with this clock, so the full times cannot be compared; the expected time
      // is converted to the same form without a year first.
      EXPECT_EQ(t.asTimestampNoYear(), expected.asIrigNoYear().asTimestampNoYear());
    }
  }
}

TEST(QMSLayout, VariableFilesOpenAsWritten) {
  RegisterTestFilter();
  // Stream 0 is plain 16-bit grey and needs no filter, while stream 1 has the test's own pixel
  // type and is read through the test filter.
  const std::string infos = SourceInfoBlock({}) + ", " + SourceInfoBlock({.stream = 1, .pixelType = kTestPixels});
  // Builds the two stream headers. Stream 0 carries a frame-time block, with spare bytes in its
  // header and in its entry that the reader has to step over; stream 1 carries a test block with
  // the configuration c0ffee. The arguments add an index to either stream, or none.
  auto streams = [](const std::string& index0, const std::string& index1) {
    return "[{\"pixelType\": " + Q(kGrey16) + ", \"width\": 4, \"height\": 2, \"headerExtra\": 6, \"entries\": [{\"type\": " +
           Q(kFrameTime) + ", \"extra\": 3}]" + index0 + "}, {\"pixelType\": " + Q(Text(kTestPixels)) +
           ", \"width\": 4, \"height\": 2, \"entries\": [{\"type\": " + Q(Text(kTestBlock)) +
           ", \"config\": \"c0ffee\"}]" + index1 + "}]";
  };
  std::string frames;
  for (int k = 0; k < 5; ++k) {
    // The streams take turns: frames 0, 2 and 4 go to stream 0 and frames 1 and 3 to stream 1,
    // hence the counts of 3 and 2 below.
    const int stream = k % 2;
    const std::string block = stream == 0 ? TimeRecord(static_cast<uint8_t>(k), 130000000000000000 + k * 1000, 100 + k, 0)
                                          : "0102";
    // k / 2 is the frame's number within its own stream, so frame 4 of the file has the pixels of
    // frame 2 of stream 0.
    frames += std::string(k ? ", " : "") + "{\"stream\": " + std::to_string(stream) + ", \"blocks\": [" + Q(block) +
              "], \"pixels\": " + Q(Pixels(stream, k / 2, 16)) + "}";
  }
  const std::string index = ", \"index\": {\"headerSize\": 24, \"entrySize\": 20}";
  struct Case {
    const char* what;
    std::string recipe;
  } cases[] = {
      {"finished, larger header sizes",
       "{\"layout\": \"variable\", \"varHeaderExtra\": 4, \"records\": [" + infos + "], \"streams\": " +
           streams(index, index) + ", \"frames\": [" + frames + "]}"},
      {"unfinished, offsets unknown, headers in front of the first frames",
       "{\"layout\": \"variable\", \"open\": true, \"offsetsKnown\": false, \"headersFirst\": false, \"records\": [" +
           infos + "], \"streams\": " + streams("", "") + ", \"frames\": [" + frames + "]}"},
      {"unfinished, offsets known",
       "{\"layout\": \"variable\", \"open\": true, \"records\": [" + infos + "], \"streams\": " + streams("", "") +
           ", \"frames\": [" + frames + "]}"},
      {"one stream indexed, the other rebuilt",
       "{\"layout\": \"variable\", \"records\": [" + infos + "], \"streams\": " + streams(index, "") + ", \"frames\": [" +
           frames + "]}"},
  };
  for (const Case& c : cases) {
    const SPeerFile f = PeerWrite(c.recipe);
    CQMSImagerFile qms;
    // Cleared for each case, since the filter's copy is static and the bytes of the previous case
    // would otherwise pass for this one's.
    CountingFilter::config.clear();
    ASSERT_TRUE(OpenBytes(qms, f.bytes)) << c.what;
    ASSERT_EQ(qms.numStreams(), 2) << c.what;
    EXPECT_EQ(Stream(qms, 0)->numFrames(), 3u) << c.what;
    EXPECT_EQ(Stream(qms, 1)->numFrames(), 2u) << c.what;
    EXPECT_EQ(Stream(qms, 0)->filter(), nullptr);
    EXPECT_NE(Stream(qms, 1)->filter(), nullptr);
    // Each stream header keeps one copy of its entries; the block filter got its configuration.
    EXPECT_EQ(tqatest::Hex(CountingFilter::config.data(), CountingFilter::config.size()), "c0ffee") << c.what;
    ExpectFramesAsWritten(qms, f, c.what);
    // The frame-time record gives the preset, whatever else says.
    uint8_t preset = 0;
    EXPECT_FALSE(Frame(Stream(qms, 0), 2, &preset).empty());
    // Frame 2 of stream 0 is frame 4 of the file, and its frame-time record was written with
    // preset 4.
    EXPECT_EQ(preset, 4) << c.what;
    // Frame 1 of stream 0 is frame 2 of the file, hence preset 2 and, on the next line, a time of
    // 2 * 1000 after the start.
    EXPECT_EQ(Stream(qms, 0)->GetPreset(1), 2) << c.what;
    EXPECT_EQ(Stream(qms, 0)->GetTime(1).asTimestampFiletime(), 130000000000002000) << c.what;
    EXPECT_EQ(Stream(qms, 0)->GetInitialPreset(), 0) << c.what;
  }
}

// A variable record holds its own pixel length: a record of more bytes than opening
// allowed for the image, or of fewer than the image, gives no frame, whichever way the
// view takes the bytes, and the records around it read as written.
TEST(QMSLayout, VariableRecordsOfOtherPixelLengths) {
  const std::string streams = "[{\"pixelType\": " + Q(kGrey16) + ", \"width\": 4, \"height\": 2, \"entries\": [], " +
                              "\"index\": {\"headerSize\": 24, \"entrySize\": 20}}]";
  // A frame of 4 x 2 pixels of 16 bits needs 16 bytes: record 1 is six bytes too long and record 2
  // is two bytes too short.
  const size_t lengths[] = {16, 22, 14, 16};
  std::string frames;
  for (size_t k = 0; k < std::size(lengths); ++k)
    frames += std::string(k ? ", " : "") + "{\"stream\": 0, \"blocks\": [], \"pixels\": " +
              Q(Pixels(0, int(k), lengths[k])) + "}";
  const SPeerFile f = PeerWrite("{\"layout\": \"variable\", \"records\": [" + SourceInfoBlock({}) +
                                "], \"streams\": " + streams + ", \"frames\": [" + frames + "]}");
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  // The two records of the wrong length still count as frames. They fail when they are read, not
  // when the file is opened.
  ASSERT_EQ(s->numFrames(), std::size(lengths));
  for (uint32_t n = 0; n < s->numFrames(); ++n) {
    const std::string want = lengths[n] == 16 ? Pixels(0, int(n), 16) : "";
    EXPECT_EQ(Frame(s, n), want) << "frame " << n;
    EXPECT_EQ(PaddedFrame(s, n), want) << "frame " << n;
  }
}

TEST(QMSLayout, BlockListsOpenOrAreRefused) {
  const std::string info = SourceInfoBlock({});
  // 1024 hex digits make the 512 bytes of a pixel header, the size that the next line writes into
  // its first field in little-endian order.
  std::string pixelsHeader(1024, '0');
  pixelsHeader.replace(0, 8, "00020000");  // headerSize 512, the rest zero: no frames
  const std::string fixedBlock = "{\"name\": \"Pixels\", \"type\": " + Q(kPixelsType) +
                                 ", \"version\": 65537, \"flags\": 1, \"payload\": " + Q(pixelsHeader) + "}";
  // A second variable block with an empty payload. Its presence alongside the real one is what
  // makes the file refused.
  const std::string varBlock = "{\"name\": \"VarPixels\", \"type\": " + Q(kVarPixelsType) +
                               ", \"version\": 65536, \"flags\": 1, \"stream\": 65535, \"payload\": \"\"}";
  const std::string oneStream = "[{\"pixelType\": " + Q(kGrey16) + ", \"width\": 4, \"height\": 2, \"index\": {}}]";
  const std::string frame = "[{\"stream\": 0, \"pixels\": " + Q(Pixels(0, 0, 16)) + "}]";
  struct Case {
    const char* what;
    std::string recipe;
    bool opens;
    int streams;
  } cases[] = {
      {"\"Pixels\" then \"VarPixels\": the variable layout",
       "{\"layout\": \"variable\", \"records\": [" + info + ", " + fixedBlock + "], \"streams\": " + oneStream +
           ", \"frames\": " + frame + "}",
       true, 1},
      {"two \"VarPixels\"",
       "{\"layout\": \"variable\", \"records\": [" + info + ", " + varBlock + "], \"streams\": " + oneStream +
           ", \"frames\": " + frame + "}",
       false, 0},
      {"no stream listed", "{\"layout\": \"variable\", \"records\": [" + info + "], \"streams\": []}", true, 0},
      {"file header version 4097", FixedFile(FixedStream(0, 1), info, ", \"fileVersion\": 4097"), false, 0},
      {"no source information", FixedFile(FixedStream(0, 1), ""), false, 0},
      {"no pixel block", "{\"layout\": \"variable\", \"cut\": 77, \"streams\": []}", false, 0},
      {"a finished stream that got no frames opens empty",
       "{\"layout\": \"variable\", \"offsetsKnown\": false, \"records\": [" + info + ", " + SourceInfoBlock({.stream = 1}) +
           "], \"streams\": [{\"pixelType\": " + Q(kGrey16) + ", \"width\": 4, \"height\": 2, \"index\": {}}, "
           "{\"pixelType\": " + Q(Text(kTestPixels)) + ", \"width\": 4, \"height\": 2, \"index\": {}}], \"headersFirst\": false, "
           "\"frames\": " + frame + "}",
       true, 2},
  };
  for (const Case& c : cases) {
    const SPeerFile f = PeerWrite(c.recipe);
    CQMSImagerFile qms;
    EXPECT_EQ(OpenBytes(qms, f.bytes), c.opens) << c.what;
    // A refused file must leave no streams behind, so the count is checked in both outcomes.
    EXPECT_EQ(qms.numStreams(), c.streams) << c.what;
    if (c.opens) ExpectFramesAsWritten(qms, f, c.what);
  }
}

// The probes are the open's walk: a file whose name and type are the format's but whose
// version the open refuses is refused by them too, and one the open takes is taken, the
// stream left where it was.
TEST(QMSOpen, ProbesTakeWhatTheOpenTakes) {
  // The two files differ in the version of the file header alone, so the version is what decides
  // between them.
  const SPeerFile f = PeerWrite(FixedFile(FixedStream(0, 1), SourceInfoBlock({}), ", \"fileVersion\": 4097"));
  const SPeerFile good = PeerWrite(FixedFile(FixedStream(0, 1), SourceInfoBlock({})));
  tqatest::MemoryFileSystem fs;
  fs.files[L"/v.qms"] = f.bytes;
  fs.files[L"/g.qms"] = good.bytes;
  EXPECT_FALSE(CQMSImagerFile::CanOpen(&fs, L"/v.qms", 0));
  EXPECT_TRUE(CQMSImagerFile::CanOpen(&fs, L"/g.qms", 0));
  tqa::CMemFile file = tqatest::FileOf(f.bytes);
  EXPECT_FALSE(CQMSImagerFile::CanOpenFile(&file, 0));
  // The probe reads from the caller's stream and has to put it back, whether it refuses the file,
  // as here, or takes it, as below.
  EXPECT_EQ(file.GetPosition(), 0);
  tqa::CMemFile taken = tqatest::FileOf(good.bytes);
  EXPECT_TRUE(CQMSImagerFile::CanOpenFile(&taken, 0));
  EXPECT_EQ(taken.GetPosition(), 0);
  // One byte of Data4 differs: not the file header's type.
  Bytes other = good.bytes;
  // The type takes the 16 bytes from offset 32, so 32 + 15 is its last byte. The rest of the file
  // is still valid, which shows that the whole type is compared and not just its beginning.
  other[32 + 15] ^= 1;
  tqa::CMemFile changed = tqatest::FileOf(other);
  EXPECT_FALSE(CQMSImagerFile::CanOpenFile(&changed, 0));
  CQMSImagerFile qms;
  EXPECT_FALSE(qms.Open(&fs, L"/v.qms", 0));
  // The file existed but was refused for its content, so no name is kept. That differs from the
  // missing path below.
  EXPECT_TRUE(qms.GetFilename(0).empty());
  // A path that cannot be opened keeps its name until the next Close.
  EXPECT_FALSE(qms.Open(&fs, L"/missing.qms", 0));
  EXPECT_EQ(qms.GetFilename(0), L"/missing.qms");
  CQMSImagerFile::setEnabled(false);
  EXPECT_FALSE(CQMSImagerFile::CanOpen(&fs, L"/v.qms", 0));
  CQMSImagerFile::setEnabled(true);
}

TEST(QMSOpen, ThroughAFileSystemAndTheRegistry) {
  const SPeerFile f = PeerWrite(FixedFile(FixedStream(0, 2), SourceInfoBlock({})));
  tqatest::MemoryFileSystem fs;
  fs.files[L"/r.qms"] = f.bytes;
  CQMSImagerFile qms;
  ASSERT_TRUE(qms.Open(&fs, L"/r.qms", 0));
  EXPECT_EQ(fs.modes.back(), 0x312u);
  EXPECT_EQ(qms.GetFilename(0), L"/r.qms");
  ExpectFramesAsWritten(qms, f, "by path");
  CQMSImagerFile::setEnabled(false);
  // With the format switched off, both ways of opening refuse a file that opened a moment ago, and
  // the file passed by pointer stays with the caller.
  EXPECT_FALSE(qms.Open(&fs, L"/r.qms", 0));
  std::unique_ptr<tqa::IFile> refused = std::make_unique<tqa::CMemFile>(tqatest::FileOf(f.bytes));
  EXPECT_FALSE(qms.Open(std::move(refused), 0));
  EXPECT_NE(refused, nullptr);
  // Has to be on again before the next open, and also for the tests that follow, since the switch
  // belongs to the whole process.
  CQMSImagerFile::setEnabled(true);
  // Opened from an IFile there is nothing to reopen through.
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  // The name from the earlier open by path must be gone once the object holds a file that came
  // without one.
  EXPECT_TRUE(qms.GetFilename(0).empty());
}

// Cuts each recording at every length from the start of its first frame record to its end, as an
// interrupted write would, and adds 0, 7 or 40 zero bytes. The file has to open each time, and the
// records that lie wholly before the cut must read back as written.
TEST(QMSOpen, CrashSafetyEveryCutOpensWithEveryWholeFrame) {
  const std::string info = SourceInfoBlock({});
  const std::string varStreams = "[{\"pixelType\": " + Q(kGrey16) + ", \"width\": 4, \"height\": 2}]";
  std::string frames;
  for (int k = 0; k < 4; ++k)
    frames += std::string(k ? ", " : "") + "{\"stream\": 0, \"pixels\": " + Q(Pixels(0, k, 16)) + "}";
  struct Case {
    const char* what;
    std::string recipe;
  } cases[] = {
      {"fixed", FixedFile(FixedStream(0, 4), info, ", \"open\": true")},
      {"variable", "{\"layout\": \"variable\", \"open\": true, \"offsetsKnown\": false, \"headersFirst\": false, "
                   "\"records\": [" + info + "], \"streams\": " + varStreams + ", \"frames\": [" + frames + "]}"},
  };
  for (const Case& c : cases) {
    const SPeerFile f = PeerWrite(c.recipe);
    const std::vector<uint64_t>& at = f.positions.at(0);
    // The frames are all of one size, so the distance between the first two records holds for the
    // others too.
    const uint64_t recordBytes = at[1] - at[0];
    for (size_t cut = static_cast<size_t>(at[0]); cut <= f.bytes.size(); ++cut) {
      for (size_t zeros : {size_t{0}, size_t{7}, size_t{40}}) {
        Bytes bytes(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        bytes.resize(bytes.size() + zeros, 0);
        // Counts the records that end at or before the cut. These hold their real bytes whatever
        // zeros follow.
        const size_t whole = static_cast<size_t>(std::count_if(at.begin(), at.end(), [&](uint64_t p) { return p + recordBytes <= cut; }));
        CQMSImagerFile qms;
        ASSERT_TRUE(OpenBytes(qms, bytes)) << c.what << " cut " << cut << " zeros " << zeros;
        CQMSImagerFileStream* s = Stream(qms, 0);
        // A zero tail that covers a record's extent gives that record, zeros where it was
        // cut; nothing tells it from one written whole.
        const size_t covered = static_cast<size_t>(
            std::count_if(at.begin(), at.end(), [&](uint64_t p) { return p + recordBytes <= bytes.size(); }));
        if (std::string(c.what) == "fixed") {
          // In the fixed layout the count is a plain division. With 16-byte records, a cut 20
          // bytes past the first record's start plus 40 zeros leaves 60 bytes and therefore 3
          // frames, although one record was whole.
          ASSERT_EQ(s->numFrames(), (bytes.size() - at[0]) / recordBytes) << "cut " << cut << " zeros " << zeros;
        } else {
          // In the variable layout a record describes its own extent, so zeros may or may not
          // complete one. The count is held between the whole records and those that the padded
          // length covers.
          ASSERT_GE(s->numFrames(), whole) << "cut " << cut << " zeros " << zeros;
          ASSERT_LE(s->numFrames(), covered) << "cut " << cut << " zeros " << zeros;
        }
        // Frames completed by zeros may read or fail, so the result is dropped. The reads are made
        // to show that they do no harm and do not disturb the frames checked next.
        for (uint32_t n = static_cast<uint32_t>(whole); n < s->numFrames(); ++n) Frame(s, n);
        for (uint32_t n = 0; n < whole; ++n) EXPECT_EQ(Frame(s, n), f.pixels.at(0)[n]) << c.what << " cut " << cut;
      }
    }
  }
}

TEST(QMSOpen, IndexBlockPastTheEndIsRebuiltAndShortReadsFail) {
  const std::string info = SourceInfoBlock({});
  std::string frames;
  for (int k = 0; k < 3; ++k)
    frames += std::string(k ? ", " : "") + "{\"stream\": 0, \"pixels\": " + Q(Pixels(0, k, 16)) + "}";
  // An index that passes the end, or is still open, may lack entries: the scan finds them.
  for (const char* size : {"4000", "18446744073709551615"}) {
    // The index has a single entry for three frames and claims a size that reaches past the end of
    // the file; the second size is the largest 64-bit value.
    const SPeerFile f = PeerWrite("{\"layout\": \"variable\", \"records\": [" + info + "], \"streams\": [{\"pixelType\": " +
                                  Q(kGrey16) + ", \"width\": 4, \"height\": 2, \"index\": {\"size\": " + size +
                                  ", \"entries\": [[1, 0]]}}], \"frames\": [" + frames + "]}");
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes)) << size;
    EXPECT_EQ(Stream(qms, 0)->numFrames(), 3u) << size;
    ExpectFramesAsWritten(qms, f, size);
    // The entry in the file says preset 1. Getting 255 shows that the whole index was dropped and
    // rebuilt, not completed from what it held.
    EXPECT_EQ(Stream(qms, 0)->GetPreset(0), 255) << size;
  }

  // A file that shrinks after opening: the read falls short, fails, and caches nothing.
  const SPeerFile fixed = PeerWrite(FixedFile(FixedStream(0, 3), info));
  auto shrinking = std::make_unique<tqatest::ShortFile>();
  // The reader takes ownership of the file below, so this plain pointer is the way to shrink it
  // later. It is valid for as long as the reader keeps the file.
  tqatest::ShortFile* raw = shrinking.get();
  tqatest::Fill(*raw, fixed.bytes);
  std::unique_ptr<tqa::IFile> file = std::move(shrinking);
  CQMSImagerFile cut;
  ASSERT_TRUE(cut.Open(std::move(file), 0));
  CQMSImagerFileStream* s = Stream(cut, 0);
  EXPECT_EQ(Frame(s, 1), fixed.pixels.at(0)[1]);
  // Leaves five bytes of record 2, fewer than the 16 of a frame, and leaves record 1 whole.
  raw->SetSize(static_cast<int64_t>(fixed.positions.at(0)[2] + 5));
  EXPECT_EQ(Frame(s, 2), "");
  EXPECT_EQ(Frame(s, 1), fixed.pixels.at(0)[1]);
  // Asked for again after a good read of frame 1, so the failed attempt must not have left a
  // buffer that passes for frame 2.
  EXPECT_EQ(Frame(s, 2), "");
}

TEST(QMSRead, PacketsAreReadOnceAndFlag0x1000LeavesThemWhole) {
  RegisterTestFilter();
  for (bool filtered : {false, true}) {
    // Four frames of 4 x 2 pixels stacked in one packet of 4 x 8, so the packet height is the
    // frame height times the frames per packet.
    SInfo i{.packetWidth = 4, .packetHeight = 8, .perPacket = 4};
    if (filtered) i.pixelType = kTestPixels;
    std::string records;
    for (int p = 0; p < 2; ++p) {
      std::string packet;
      for (int k = 0; k < 4; ++k) packet += Pixels(0, p * 4 + k, 16);
      records += std::string(p ? ", " : "") + "{\"pixels\": " + Q(packet) + "}";
    }
    const std::string stream = "{\"pixelType\": " + Q(filtered ? Text(kTestPixels) : kGrey16) +
                               ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, \"frameWidth\": 4, "
                               "\"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 8, \"framesPerPacket\": 4, "
                               "\"records\": [" + records + "]}";
    const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock(i)));
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes));
    CQMSImagerFileStream* s = Stream(qms, 0);
    ASSERT_EQ(s->numFrames(), 8u);
    // Set to zero after the open, which has already cut a frame out of the first packet to learn
    // its preset.
    CountingFilter::stores = 0;
    for (uint32_t n = 0; n < 8; ++n) {
      const std::string& packet = f.pixels.at(0)[n / 4];
      // A frame is 16 bytes or 32 hex digits. Frame 6 is in packet 1 at place 2, so its digits
      // start at 64.
      EXPECT_EQ(Frame(s, n), packet.substr((n % 4) * 32, 32)) << filtered << " frame " << n;
    }
    if (filtered) {
      // Eight frames were read, and frame 0 was still at hand from the open, so the filter was
      // asked for the other seven.
      EXPECT_EQ(CountingFilter::stores, 7);  // frame 0 was cut at open
    }
    CQMSImagerFile whole;
    // The flag changes neither the number of frames nor the pixels of frame 0, which lie at the
    // start of the packet in any case.
    ASSERT_TRUE(OpenBytes(whole, f.bytes, 0x1000));
    EXPECT_EQ(Stream(whole, 0)->numFrames(), 8u);
    EXPECT_EQ(Frame(Stream(whole, 0), 0), f.pixels.at(0)[0].substr(0, 32));
  }
}

// Packets of a few bytes that claim many large frames: frames the file's bytes cannot
// hold are none (the largest case claimed 12,000 frames of 2.4 MB over 200 bytes).
TEST(QMSOpen, PacketsClaimingFramesTheirBytesCannotHoldGiveNone) {
  // The table shows where the limit lies. Three packets of 4 bytes for 4 frames give one byte a
  // frame, and all 12 frames count. With 2 bytes for 4 frames, or 4 bytes for 240, a packet has
  // fewer bytes than frames and the stream has none.
  struct Case {
    const char* what;
    uint16_t width, height, packetWidth, packetHeight, perPacket;
    int records;
    uint32_t frames;
  } cases[] = {
      {"packets of a byte a frame", 4, 2, 2, 1, 4, 3, 12},
      {"packets of fewer bytes than frames", 4, 2, 1, 1, 4, 3, 0},
      {"small packets of large frames", 20000, 60, 2, 1, 240, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SInfo i{.width = c.width, .height = c.height, .packetWidth = c.packetWidth, .packetHeight = c.packetHeight,
                  .perPacket = c.perPacket};
    // Two bytes per pixel; this is what a record really holds, however many frames it claims.
    const size_t packetBytes = size_t{2} * c.packetWidth * c.packetHeight;
    std::string records;
    for (int k = 0; k < c.records; ++k)
      records += std::string(k ? ", " : "") + "{\"pixels\": " + Q(Pixels(0, k, packetBytes)) + "}";
    const auto n = [](int v) { return std::to_string(v); };
    const std::string stream = "{\"pixelType\": " + Q(kGrey16) + ", \"bytesPerPixel\": 2, \"imageWidth\": " +
                               n(c.width) + ", \"imageHeight\": " + n(c.height) + ", \"frameWidth\": " + n(c.width) +
                               ", \"frameHeight\": " + n(c.height) + ", \"packetWidth\": " + n(c.packetWidth) +
                               ", \"packetHeight\": " + n(c.packetHeight) + ", \"framesPerPacket\": " +
                               n(c.perPacket) + ", \"records\": [" + records + "]}";
    const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock(i)));
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes));
    EXPECT_EQ(Stream(qms, 0)->numFrames(), c.frames);
  }
}

// Frames decoded by a filter into views at odd addresses and with row padding: the rows
// the peer wrote, nothing written around them.
TEST(QMSRead, FramesThroughAFilterIntoViewsOfEveryLayout) {
  RegisterTestFilter();
  const SInfo i{.pixelType = kTestPixels};
  std::string records;
  for (int k = 0; k < 2; ++k) records += std::string(k ? ", " : "") + "{\"pixels\": " + Q(Pixels(0, k, 16)) + "}";
  const std::string stream = "{\"pixelType\": " + Q(Text(kTestPixels)) +
                             ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, \"frameWidth\": 4, "
                             "\"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"records\": [" +
                             records + "]}";
  const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock(i)));
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  ASSERT_EQ(s->numFrames(), 2u);
  for (uint32_t n = 0; n < 2; ++n) {
    // Each frame is read once into each layout, so a fault that depends on alignment or on padding
    // shows under the layout's name.
    for (const tqatest::SViewLayout& layout : tqatest::ViewLayouts()) {
      SCOPED_TRACE(layout.name);
      tqatest::CLaidOutView view(tqa::EDataType::UInt16, 4, 2, layout);
      tqa::reduce::CReduceObjectArray objects;
      uint8_t preset = 0;
      ASSERT_TRUE(s->GetFrame(view.view(), n, preset, objects));
      const Bytes packed = view.Packed();
      EXPECT_EQ(tqatest::Hex(packed.data(), packed.size()), f.pixels.at(0)[n]) << "frame " << n;
      // The bytes around the rows must be unchanged, which the comparison of the packed pixels
      // alone would not show.
      EXPECT_TRUE(view.GuardsKept());
    }
  }
}

TEST(QMSRead, CompletionParsesEachFrameOnceAndRawCopiesAreBounded) {
  RegisterTestFilter();
  SInfo i{.pixelType = kTestPixels};
  std::string records;
  for (int k = 0; k < 3; ++k) {
    Bytes px = tqatest::FromHex(Pixels(0, k, 16));
    // The first two pixel bytes become the preset and the seconds that ParseBasicInfo reads: frame
    // 2 gets preset 3 and a time 20 seconds after the start.
    px[0] = static_cast<uint8_t>(k + 1);  // the preset the filter reads
    px[1] = static_cast<uint8_t>(10 * k);  // seconds
    records += std::string(k ? ", " : "") + "{\"pixels\": " + Q(tqatest::Hex(px.data(), px.size())) + "}";
  }
  const std::string stream = "{\"pixelType\": " + Q(Text(kTestPixels)) +
                             ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, \"frameWidth\": 4, "
                             "\"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"records\": [" + records + "]}";
  const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock(i)));
  CQMSImagerFile qms;
  // Set to zero before the open, because the open itself asks for frame 0 and that call is part of
  // the count.
  CountingFilter::basics = 0;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  EXPECT_EQ(CountingFilter::basics, 1);  // frame 0's preset at open
  EXPECT_EQ(s->GetInitialPreset(), 1);
  EXPECT_EQ(s->GetPreset(2), 3);
  EXPECT_EQ(s->GetTime(2).asTimestampFiletime(), 130000000200000000);
  EXPECT_EQ(s->GetPreset(2), 3);
  EXPECT_EQ(s->GetTime(1).asTimestampFiletime(), 130000000100000000);
  // One call each for frames 0, 2 and 1. The preset and the time of frame 2 came from the same
  // call, and asking for its preset again added none.
  EXPECT_EQ(CountingFilter::basics, 3);
  uint8_t preset = 0;
  EXPECT_FALSE(Frame(s, 1, &preset).empty());
  EXPECT_EQ(preset, 2);
  // Decoding frame 1 did not parse its basic information a second time, since its entry was
  // already complete.
  EXPECT_EQ(CountingFilter::basics, 3);
  // The raw copy: the stored bytes, only into a view that holds them.
  Bytes raw(16, 0);
  // The raw form ignores the picture's shape: 16 bytes in one row hold the record of 4 x 2 pixels.
  // A view one byte shorter is refused below.
  EXPECT_TRUE(s->GetFrame(tqa::TypedImageView(raw.data(), tqa::EDataType::UInt8, 16, 1), 2));
  EXPECT_EQ(tqatest::Hex(raw.data(), raw.size()), f.pixels.at(0)[2]);
  EXPECT_FALSE(s->GetFrame(tqa::TypedImageView(raw.data(), tqa::EDataType::UInt8, 15, 1), 2));
  // Without a view the call just tells whether the frame can be had; index 3 is the first past the
  // end.
  EXPECT_TRUE(s->GetFrame(0));
  EXPECT_FALSE(s->GetFrame(3));
}

TEST(QMSRead, NearestFrameToTime) {
  const std::string info = SourceInfoBlock({});
  const int64_t t0 = 130000000000000000;
  auto file = [&](int frames) {
    std::string entries;
    // Frame k lies 1000 units after frame k - 1, so halfway points fall on whole numbers and the
    // cases can test both sides of them.
    for (int k = 0; k < frames; ++k) entries += std::string(k ? ", " : "") + "[0, " + std::to_string(t0 + k * 1000) + "]";
    return PeerWrite(FixedFile(FixedStream(0, frames, ", \"index\": {\"tz\": 0, \"entries\": [" + entries + "]}"), info));
  };
  auto at = [&](int64_t t) { return tqa::CDateTime::FromTimestampFiletime(t, tqa::CDateTime::Utc, std::nullopt); };
  // Frames 4 and 5 lie at 4000 and 5000: 4499 goes to 4, and both 4501 and the exact middle, 4500,
  // go to 5. Times before the first or after the last frame give that frame, and a stream of no
  // frames gives 0.
  struct Case {
    int frames;
    int64_t time;
    uint32_t nearest;
  } cases[] = {
      {10, t0 - 5, 0}, {10, t0 + 9000 + 5, 9}, {10, t0 + 4500, 5}, {10, t0 + 4000, 4}, {10, t0 + 4499, 4},
      {10, t0 + 4501, 5}, {10, t0 + 1, 0}, {10, t0 + 8999, 9}, {1, t0 + 70000, 0}, {1, t0 - 70000, 0}, {0, t0, 0},
  };
  for (const Case& c : cases) {
    const SPeerFile f = file(c.frames);
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes));
    EXPECT_EQ(Stream(qms, 0)->GetNearestFrameToTime(at(c.time)), c.nearest) << c.frames << " " << c.time - t0;
  }
}

// A table of fewer than 8 entries is refused and left as it was; entries beyond the eighth are not
// touched. For an abated stream the available presets are reported as preset 0 alone, and the
// presets that went into it come from GetAbatedPresets.
TEST(QMSRead, PresetTablesAndFlags) {
  struct Case {
    bool abated;
    size_t span;
    bool available, abatedAnswer;
    std::vector<bool> expected;
  } cases[] = {
      {false, 3, false, false, {false, false, false}},
      {false, 10, true, false, {true, false, true, false, false, false, false, false, false, false}},
      {false, 8, true, false, {true, false, true, false, false, false, false, false}},
      {true, 8, true, true, {true, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    const SPeerFile f = PeerWrite(FixedFile(FixedStream(0, 1), SourceInfoBlock({.abated = c.abated})));
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, f.bytes));
    CQMSImagerFileStream* s = Stream(qms, 0);
    // A plain array, because a vector of bool packs its bits and cannot give a span of bool. The
    // empty parentheses set the entries to false.
    std::unique_ptr<bool[]> table(new bool[c.span]());
    EXPECT_EQ(s->GetAvailablePresets(tqa::Span<bool>(table.get(), c.span)), c.available);
    EXPECT_EQ(std::vector<bool>(table.get(), table.get() + c.span), c.expected) << c.abated << " " << c.span;
    // Cleared, so that the check below sees what GetAbatedPresets writes and not what the first
    // call left.
    std::fill(table.get(), table.get() + c.span, false);
    EXPECT_EQ(s->GetAbatedPresets(tqa::Span<bool>(table.get(), c.span)), c.abatedAnswer);
    // The source's presets are written even when the stream is not abated and the call answers
    // false. The test leaves out the table of 3, which is too short to be filled.
    if (c.span >= 4) {
      EXPECT_TRUE(table[0] && table[2] && !table[1]);
    }
    EXPECT_EQ(s->IsAbated(), c.abated);
    EXPECT_FALSE(s->IsSuperframing());
  }
}

TEST(QMSRead, AbatedFrames) {
  // The upper two bits of a pixel are its preset and the lower 14 its value. 0xC123 splits into
  // preset 3 and 0x0123, stored as bytes 23 01; 0x3FFF splits into preset 0 and 0x3FFF.
  const std::string psPixels = "23c1ff3f00000000000000000000000000000000000000000000000000000000";  // 0xC123, 0x3FFF
  const SPeerFile ps = PeerWrite(FixedFile(
      "{\"pixelType\": " + Q(kUInt16PS) + ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, "
      "\"frameWidth\": 4, \"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"records\": [{\"pixels\": \"" +
          psPixels.substr(0, 32) + "\"}]}",
      SourceInfoBlock({.pixelType = tqa::kPixelTypeUInt16PS, .abated = true})));
  // One byte per pixel, 8 for a frame of 4 x 2. The case that is too short drops the last two
  // digits and so has 7.
  const std::string map = "0001020300010203";
  auto mapFile = [&](const std::string& bytes) {
    // FixedStream is asked for no frames, and extra then names the records a second time. The test
    // relies on the peer taking the later of the two, the one with the map block.
    return PeerWrite(FixedFile(FixedStream(0, 0, ", \"slots\": [{\"type\": " + Q(kPresetMap) + ", \"size\": " +
                                                     std::to_string(bytes.size() / 2) + "}], \"records\": [{\"blocks\": [" +
                                                     Q(bytes) + "], \"pixels\": " + Q(Pixels(0, 0, 16)) + "}]"),
                               SourceInfoBlock({.abated = true})));
  };
  struct Case {
    const char* what;
    SPeerFile file;
    tqa::EDataType mapType;
    bool ok;
    std::string image, presets;
  } cases[] = {
      {"UInt16 PS", ps, tqa::EDataType::UInt8, true, "2301ff3f000000000000000000000000", "0300000000000000"},
      {"UInt16 PS, a 16-bit map", ps, tqa::EDataType::UInt16, false, "", ""},
      {"preset-map block", mapFile(map), tqa::EDataType::UInt8, true, Pixels(0, 0, 16), map},
      {"preset-map block too short", mapFile(map.substr(0, 14)), tqa::EDataType::UInt8, false, "", ""},
      {"neither", PeerWrite(FixedFile(FixedStream(0, 1), SourceInfoBlock({.abated = true}))), tqa::EDataType::UInt8,
       false, "", ""},
  };
  for (const Case& c : cases) {
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, c.file.bytes)) << c.what;
    CQMSImagerFileStream* s = Stream(qms, 0);
    std::vector<uint16_t> image(8, 0);
    // Room for 8 values of 16 bits, so the view with the 16-bit map is backed by enough memory
    // too; the 8-bit maps use the first 8 bytes.
    std::vector<uint16_t> presets(8, 0xAAAA);
    tqa::reduce::CReduceObjectArray records;
    const bool ok = s->GetAbatedFrame(tqa::TypedImageView(image.data(), tqa::EDataType::UInt16, 4, 2), 0,
                                      tqa::TypedImageView(presets.data(), c.mapType, 4, 2), records);
    EXPECT_EQ(ok, c.ok) << c.what;
    // What a failed call leaves in the two images is not specified here, so it is not compared.
    if (!c.ok) continue;
    EXPECT_EQ(tqatest::Hex(image.data(), 16), c.image) << c.what;
    EXPECT_EQ(tqatest::Hex(presets.data(), 8), c.presets) << c.what;
    // Completed entries of an abated stream carry preset 0.
    EXPECT_EQ(s->GetPreset(0), 0) << c.what;
  }
}

TEST(QMSObjects, AMovedStreamReadsTheSameFrames) {
  RegisterTestFilter();
  const SPeerFile f = PeerWrite(FixedFile(
      "{\"pixelType\": " + Q(Text(kTestPixels)) + ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, "
      "\"frameWidth\": 4, \"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"records\": [{\"pixels\": " +
          Q(Pixels(0, 0, 16)) + "}, {\"pixels\": " + Q(Pixels(0, 1, 16)) + "}]}",
      SourceInfoBlock({.pixelType = kTestPixels})));
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream& original = *Stream(qms, 0);
  // The stream is moved out of the file that owns it, so the file is left holding an emptied
  // stream until the assignment at the end puts the contents back.
  CQMSImagerFileStream moved(std::move(original));
  EXPECT_EQ(original.filter(), nullptr);
  EXPECT_NE(moved.filter(), nullptr);
  EXPECT_EQ(Frame(&moved, 1), f.pixels.at(0)[1]);
  // The test filter takes the preset from the first pixel byte, which for frame 1 is 31 + 1 = 32.
  EXPECT_EQ(moved.GetPreset(1), f.pixels.at(0)[1].size() ? tqatest::FromHex(f.pixels.at(0)[1])[0] : -1);
  // The moved-from stream has no index storage left: what it cannot locate it does not give.
  EXPECT_EQ(original.GetPreset(1), -1);
  // A moved-from stream can be assigned to again, and reads as before once it has its contents
  // back.
  original = std::move(moved);
  EXPECT_EQ(Frame(&original, 0), f.pixels.at(0)[0]);
}

namespace {

// Counts the reads that reach the stored index.
struct CountingFile : tqatest::ShortFile {
  // Each load of a window from storage shows up as a read, so an unchanged count means that the
  // request was answered from the cache.
  int reads = 0;
  uint32_t Read(void* data, uint32_t count) override {
    ++reads;
    return ShortFile::Read(data, count);
  }
};

// A stream whose index lies in storage of its own: stored (read-only) or rebuilt.
struct IndexProbe : tqa::file::CQMSImagerFileStream {
  // With own storage the probe keeps the file and the index can be written back. Without it the
  // probe borrows storage, which has to outlive it. stored is the number of entries that are
  // already in the storage; with 0 the windows are created empty instead of being read.
  IndexProbe(uint32_t frames, uint32_t stored, tqa::IFile* storage, std::unique_ptr<tqa::IFile> own)
      : CQMSImagerFileStream(nullptr, 0) {
    numFrames_ = frames;
    indexEntriesStored = stored;
    indexFile = std::move(own);
    // Must follow the move above: the plain pointer is taken from indexFile once that holds the
    // file.
    indexReader = indexFile ? indexFile.get() : storage;
    indexOffset = 19;
  }
  using CQMSImagerFileStream::EnsureFrameIndexBlockEntryInCache;
  using CQMSImagerFileStream::GetFrameIndexBlockEntryImpl;
  using CQMSImagerFileStream::SetFrameIndexBlockEntryImpl;
  uint32_t first(int s) const { return indexCacheFirst[s]; }
};

// 19 bytes of header, then n entries: preset n % 7, time 1000 + n, offset 10 n.
Bytes StoredIndex(uint32_t n) {
  Bytes b(19, 0);
  for (uint32_t i = 0; i < n; ++i) {
    tqa::reduce::SIndexBlockEntry e;
    e.preset = static_cast<uint8_t>(i % 7);
    e.time = 1000 + i;
    e.frameOffset = 10 * uint64_t{i};
    // Appends the structure's bytes as they are, which works because its 17 bytes in memory are
    // the entry as stored.
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    b.insert(b.end(), p, p + sizeof e);
  }
  return b;
}

}  // namespace

// Each case lists the requests, whether each succeeds, and the running number of storage reads.
// Two slots hold windows 0 and 512 together, so going back to the first costs no read. Window 512
// of 600 frames has 88 entries; when the storage ends at 550 only 38 of them are there, and the
// request fails.
TEST(QMSIndexCache, StoredWindowsHitsReadsAndShortStorage) {
  struct Case {
    const char* what;
    uint32_t frames, stored, storageEntries;
    std::vector<uint32_t> requests;
    std::vector<bool> found;
    std::vector<int> readsAfter;
  } cases[] = {
      {"511 and 512 lie in different windows", 1100, 1100, 1100, {511, 512, 511}, {true, true, true}, {1, 2, 2}},
      {"0, 512, 0 loads nothing the third time", 1100, 1100, 1100, {0, 512, 0}, {true, true, true}, {1, 2, 2}},
      {"the last, partial window", 600, 600, 600, {599, 512}, {true, true}, {1, 1}},
      {"numFrames fails before any window", 600, 600, 600, {600}, {false}, {0}},
      {"storage shorter than the count: the short read fails", 600, 600, 550, {560, 10}, {false, true}, {1, 2}},
  };
  for (const Case& c : cases) {
    CountingFile storage;
    tqatest::Fill(storage, StoredIndex(c.storageEntries));
    IndexProbe probe(c.frames, c.stored, &storage, nullptr);
    for (size_t i = 0; i < c.requests.size(); ++i) {
      tqa::reduce::SIndexBlockEntry e;
      const uint32_t n = c.requests[i];
      ASSERT_EQ(probe.GetFrameIndexBlockEntryImpl(n, e), c.found[i]) << c.what << " " << n;
      // The count is checked after failures as well: a frame past the end causes no read, while a
      // short read is counted.
      EXPECT_EQ(storage.reads, c.readsAfter[i]) << c.what << " " << n;
      if (!c.found[i]) continue;
      EXPECT_EQ(e.preset, n % 7) << c.what;
      const int64_t time = e.time;
      const uint64_t offset = e.frameOffset;
      EXPECT_EQ(time, 1000 + int64_t{n}) << c.what;
      EXPECT_EQ(offset, 10 * uint64_t{n}) << c.what;
    }
  }
  // The short read left its slot empty.
  CountingFile storage;
  tqatest::Fill(storage, StoredIndex(550));
  IndexProbe probe(600, 600, &storage, nullptr);
  // Frame 560 is within the 600 frames that the stream claims, but its window cannot be read in
  // full from 550 entries.
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(560), IndexProbe::kNoSlot);
  EXPECT_EQ(probe.first(0), IndexProbe::kEmptySlot);
  EXPECT_EQ(probe.first(1), IndexProbe::kEmptySlot);
}

// Frames 5 and 1030 fill the slots with windows 0 and 1024. A request for 2100 needs window 2048,
// and window 0 is the farther one and has to go, but its changes cannot be written. The request
// must fail and leave window 0 in place, or the preset set for frame 5 would be lost.
TEST(QMSIndexCache, FailedWriteBackKeepsTheWindow) {
  auto own = std::make_unique<tqatest::ShortFile>();
  // Kept so that the test can change the write budget after the probe has taken the file.
  tqatest::ShortFile* file = own.get();
  IndexProbe probe(3000, 0, nullptr, std::move(own));
  tqa::reduce::SIndexBlockEntry e;
  e.preset = 7;
  ASSERT_TRUE(probe.SetFrameIndexBlockEntryImpl(5, e));
  e.preset = 8;
  ASSERT_TRUE(probe.SetFrameIndexBlockEntryImpl(1030, e));
  file->writeBudget = 0;
  EXPECT_EQ(probe.EnsureFrameIndexBlockEntryInCache(2100), IndexProbe::kNoSlot);
  tqa::reduce::SIndexBlockEntry back;
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(5, back));
  EXPECT_EQ(back.preset, 7);
  file->writeBudget = std::numeric_limits<int64_t>::max();
  EXPECT_NE(probe.EnsureFrameIndexBlockEntryInCache(2100), IndexProbe::kNoSlot);
  // With writes possible again, the same request succeeds and window 2048 takes the slot of window
  // 0.
  EXPECT_EQ(probe.first(0), 2048u);
  // Window 0 was written back on the second try and reads back from the storage.
  ASSERT_TRUE(probe.GetFrameIndexBlockEntryImpl(5, back));
  EXPECT_EQ(back.preset, 7);
  // Going back to frame 5 pushes out window 2048, the farther of the two from window 0, so slot 0
  // holds window 0 again.
  EXPECT_EQ(probe.first(0), 0u);
}

// Window 2048 is the first to be written, into storage that is still empty. The entries before it
// have to be written as well, or a reader would take leftover zeros there for real entries with
// preset 0.
TEST(QMSIndexCache, CreatedWindowsLeaveNoHolesInTheStorage) {
  auto own = std::make_unique<tqa::CMemFile>();
  tqa::CMemFile* file = own.get();
  IndexProbe probe(3000, 0, nullptr, std::move(own));
  tqa::reduce::SIndexBlockEntry e;
  e.preset = 4;
  e.time = 99;
  e.frameOffset = 1234;
  ASSERT_TRUE(probe.SetFrameIndexBlockEntryImpl(2500, e));
  ASSERT_NE(probe.EnsureFrameIndexBlockEntryInCache(0), IndexProbe::kNoSlot);
  // Nearer to window 0: window 2048 goes, and is written back.
  ASSERT_NE(probe.EnsureFrameIndexBlockEntryInCache(600), IndexProbe::kNoSlot);
  // The peer reads entries of 17 bytes from offset 19 and is asked for one more than windows 0 to
  // 2048 cover (2048 + 512 = 2560), to see where the storage ends.
  const auto lines = PeerDump(tqatest::Contents(*file), {"index", "19", "17", "2561"});
  ASSERT_EQ(lines.size(), 2561u);
  for (uint32_t n = 0; n < 2560; ++n) {
    // All but the one entry that was set must read as unknown: preset 255, time 0 and offset 0.
    const std::string expected = n == 2500 ? "entry|2500|4|99|1234" : "entry|" + std::to_string(n) + "|255|0|0";
    ASSERT_EQ(lines[n], expected);
  }
  // Entries beyond the created windows are not written.
  EXPECT_EQ(lines[2560], "missing|2560");
}

TEST(QMSThreads, FourReadersOnOneFile) {
  // Frames with a frame-time block and no stored index: every first request completes an
  // entry in the shared cache, under the file's one mutex.
  std::string records;
  const int frames = 40;
  for (int k = 0; k < frames; ++k)
    records += std::string(k ? ", " : "") + "{\"blocks\": [" +
               Q(TimeRecord(static_cast<uint8_t>(k % 4), 130000000000000000 + int64_t{k} * 1000, k, 0)) +
               "], \"pixels\": " + Q(Pixels(0, k, 16)) + "}";
  const std::string stream = "{\"pixelType\": " + Q(kGrey16) +
                             ", \"bytesPerPixel\": 2, \"imageWidth\": 4, \"imageHeight\": 2, \"frameWidth\": 4, "
                             "\"frameHeight\": 2, \"packetWidth\": 4, \"packetHeight\": 2, \"slots\": [{\"type\": " +
                             Q(kFrameTime) + ", \"size\": 32}], \"records\": [" + records + "]}";
  const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock({})));
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < frames; ++i) {
          // 7 and 40 have no common factor, so each reader visits all 40 frames once a round. The
          // start is shifted by 13 frames per thread, so the readers ask for different frames at
          // the same moment.
          const uint32_t n = static_cast<uint32_t>((i * 7 + t * 13) % frames);
          uint8_t preset = 0;
          // Errors are counted in an atomic and checked after the threads have joined, so a wrong
          // frame in any thread fails the test once. Rounds after the first read entries that are
          // already complete.
          if (Frame(s, n, &preset) != f.pixels.at(0)[n] || preset != n % 4) ++wrong;
          if (s->GetPreset(n) != static_cast<int>(n % 4)) ++wrong;
          if (s->GetTime(n).asTimestampFiletime() != 130000000000000000 + int64_t{n} * 1000) ++wrong;
        }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(QMSOpen, FixedStreamsInBlockOrderEachWithItsOwnIndex) {
  const std::string infos = SourceInfoBlock({}) + ", " + SourceInfoBlock({.stream = 1});
  // Stream 0 brings an index and stream 1 does not, so one index is read and the other rebuilt,
  // and neither may be taken for the other's.
  const SPeerFile f = PeerWrite(FixedFile(
      FixedStream(0, 2, ", \"index\": {\"entries\": [[1, 5], [1, 6]]}") + ", " + FixedStream(1, 3), infos));
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  ASSERT_EQ(qms.numStreams(), 2);
  EXPECT_EQ(Stream(qms, 0)->numFrames(), 2u);
  EXPECT_EQ(Stream(qms, 1)->numFrames(), 3u);
  ExpectFramesAsWritten(qms, f, "two fixed streams");
  EXPECT_EQ(Stream(qms, 0)->GetPreset(1), 1);
  // Nothing gives stream 1's presets: its rebuilt entries stay unknown.
  EXPECT_EQ(Stream(qms, 1)->GetPreset(1), 255);
  EXPECT_EQ(qms.stream(2), nullptr);
}

namespace {
// Makes the two reopening methods callable from the test and changes nothing else.
struct Reopening : CQMSImagerFile {
  using CQMSImagerFile::MakeReadOnly;
  using CQMSImagerFile::MakeWritable;
};
}  // namespace

TEST(QMSOpen, ReopensOnlyWhatCameThroughAFileSystem) {
  const SPeerFile f = PeerWrite(FixedFile(FixedStream(0, 1), SourceInfoBlock({})));
  Reopening qms;
  // Nothing has been opened yet, so there is nothing to reopen. The same answer is expected for a
  // file that came as a pointer and, at the end, after Close.
  EXPECT_FALSE(qms.MakeWritable());
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  EXPECT_FALSE(qms.MakeWritable());
  EXPECT_FALSE(qms.MakeReadOnly());
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("r.qms"), f.bytes);
  ASSERT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(dir.file("r.qms")), 0));
  EXPECT_TRUE(qms.MakeWritable());
  EXPECT_TRUE(qms.file()->canWrite());
  EXPECT_TRUE(qms.MakeReadOnly());
  EXPECT_FALSE(qms.file()->canWrite());
  // The file has been replaced twice since the open, and the stream must read through the current
  // one.
  EXPECT_EQ(Frame(Stream(qms, 0), 0), f.pixels.at(0)[0]);
  qms.Close();
  EXPECT_FALSE(qms.MakeReadOnly());
}

TEST(QMSRead, AnAbatedFrameOfNoPixels) {
  // Records of a frame-time block alone: frames of 0 x 0 pixels.
  const std::string stream = "{\"pixelType\": " + Q(kUInt16PS) +
                             ", \"bytesPerPixel\": 2, \"imageWidth\": 0, \"imageHeight\": 0, \"frameWidth\": 0, "
                             "\"frameHeight\": 0, \"packetWidth\": 0, \"packetHeight\": 0, \"slots\": [{\"type\": " +
                             Q(kFrameTime) + ", \"size\": 32}], \"records\": [{\"blocks\": [" +
                             Q(TimeRecord(1, 5, 0, 0)) + "], \"pixels\": \"\"}]}";
  // Source information and stream header both state a size of 0 x 0. The records still have a
  // length, that of their frame-time block, so the one frame is counted.
  SInfo info{.width = 0, .height = 0, .pixelType = tqa::kPixelTypeUInt16PS, .abated = true};
  const SPeerFile f = PeerWrite(FixedFile(stream, SourceInfoBlock(info)));
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, f.bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  ASSERT_EQ(s->numFrames(), 1u);
  // The map view points at this byte but covers no pixels, so the call must succeed without
  // writing it; the image view has no memory at all.
  uint8_t untouched = 0xAB;
  tqa::TypedImageView map(&untouched, tqa::EDataType::UInt8, 0, 0);
  tqa::TypedImageView image(nullptr, tqa::EDataType::UInt16, 0, 0);
  tqa::reduce::CReduceObjectArray records;
  EXPECT_TRUE(s->GetAbatedFrame(image, 0, map, records));
  EXPECT_EQ(untouched, 0xAB);
  // The frame-time record filed the frame's information.
  auto frameInfo = records.GetFrameInfoForStream(0, 1, false);
  // The abated read succeeded above and must also have filed the information for this frame, with
  // preset 1 from its frame-time record.
  ASSERT_NE(frameInfo, nullptr);
  EXPECT_EQ(frameInfo->preset, 1);
}

TEST(QMSLayout, ARecordingStartedAndFinishedByTheInfoFileReadsBack) {
  tqa::reduce::CReduceObjectArray records;
  auto info = records.GetSourceInfoForStream(0, true);
  // Image, frame and packet have the same size, so each record is a single frame of 4 x 2 pixels,
  // or 16 bytes.
  info->imageWidth = info->frameWidth = info->packetWidth = 4;
  info->imageHeight = info->frameHeight = info->packetHeight = 2;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  tqa::CMemFile file;
  ASSERT_TRUE(tqa::reduce::StartQMSFile(&file, records, true));
  std::vector<std::string> written;
  for (int k = 0; k < 3; ++k) {
    written.push_back(Pixels(0, k, 16));
    const Bytes px = tqatest::FromHex(written.back());
    // The frames follow one another directly behind the header that StartQMSFile wrote, with
    // nothing in between.
    ASSERT_TRUE(file.WriteBytes(px.data(), 16));
  }
  // One count for each possible stream; the seven not named are zero. The counts come after the
  // frames because they are not known when the file is started.
  uint32_t counts[8] = {3};
  ASSERT_TRUE(tqa::reduce::FinishQMSFile(&file, counts, true));
  const Bytes bytes = tqatest::Contents(file);
  const auto lines = PeerDump(bytes, {"dump"});
  const std::string pixels = "pixels|512|65537|512|" + kGrey16 + "|2|4|2|4|2|4|2|0|16|16|0|0";
  // The whole line has to match, so a change in any header field makes it missing; the message
  // then prints the lines that the peer did report.
  EXPECT_NE(std::find(lines.begin(), lines.end(), pixels), lines.end()) << ::testing::PrintToString(lines);
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenBytes(qms, bytes));
  CQMSImagerFileStream* s = Stream(qms, 0);
  ASSERT_EQ(s->numFrames(), 3u);
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(Frame(s, n), written[n]);
}

// Inputs that once made opening or extraction take sizes from a block that claims more than
// the file holds: gigabytes of configuration, millions of frames of no bytes.
TEST(QMSOpen, BlocksClaimingMoreThanTheFileHoldsGiveWhatTheFileHolds) {
  // copies: the stream the file holds is whole (of no frames), so its copy is an empty
  // recording.
  struct Case {
    const char* file;
    uint32_t frames;
    bool copies;
  } cases[] = {
      {"qms-oom-extract-config-malloc-4p26GB-3060b.qms", 0, false},
      {"qms-timeout-extract-config-1p6GB.qms", 12, false},
      {"qms-slow-extract-19M-frames-4605b.qms", 0, true},
      // The stream's frame blocks need more than the copy's block of no frames holds.
      {"qms-pixels-claim-16MB-0-frames-copy-unopenable-3140b.qms", 0, true},
  };
  for (const Case& c : cases) {
    const Bytes bytes = tqatest::ReadFile(tqatest::DataPath(std::string("hostile/") + c.file));
    // Guards against a missing or empty data file, which would otherwise show up as a refused open
    // and hide the cause.
    ASSERT_FALSE(bytes.empty()) << c.file;
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenBytes(qms, bytes)) << c.file;
    CQMSImagerFileStream* s = Stream(qms, 0);
    EXPECT_EQ(s->numFrames(), c.frames) << c.file;
    std::vector<uint8_t> image(16);
    // The index is one past the last frame, so the read must fail even though the view is large
    // enough for 4 x 2 pixels.
    EXPECT_FALSE(s->GetFrame(tqa::TypedImageView(image.data(), tqa::EDataType::UInt16, 4, 2), c.frames)) << c.file;
    // The configuration a slot claims is not in the file: the copy is refused before
    // anything is sized by it.
    tqa::file::IImagerFile::SExtractOptions options;
    auto target = std::make_unique<tqa::CMemFile>();
    EXPECT_EQ(qms.Extract(target.get(), options), c.copies) << c.file;
    // The flag must agree with the returned value, so a refused copy is not reported as done.
    EXPECT_EQ(options.done, c.copies) << c.file;
    if (c.copies) {
      CQMSImagerFile copy;
      // Extract has written to this file, so it is set back to its start before it is opened as a
      // recording.
      target->SeekToBegin();
      std::unique_ptr<tqa::IFile> file = std::move(target);
      ASSERT_TRUE(copy.Open(std::move(file), 0)) << c.file;
      EXPECT_EQ(Stream(copy, 0)->numFrames(), 0u) << c.file;
    }
  }
}
