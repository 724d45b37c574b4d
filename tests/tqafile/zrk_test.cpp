// The format "ZRK", reading: recordings from an independent writer of the layout tables
// (Python struct, tests/peers/zrk_struct.py) probe, open, map their frames to presets and
// deliver the pixels numpy reads from the same bytes; their record objects carry what
// the tables say. Hostile counts stay bounded by the file.

#include "tqafile/zrkfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CZRKImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqa::reduce::CTolvaneCameraInfoReduceObject;
using tqa::reduce::CTolvaneFactoryCalReduceObject;
using tqa::reduce::CTolvaneFrameInfoReduceObject;

namespace {

// Holds what the reading tests share: the folder the Python writer filled and the pixel data it
// reported for each case. The folder belongs to this object, so the recordings stay usable while
// it lives, and path() gives the wide strings that the file classes take.
struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, std::vector<std::string>> frames;  // case -> hex of each frame, in order
  std::wstring path(const std::string& name) const { return tqa::towide(dir.file(name)); }
};

// Null until the first call of Fixtures() and again after SCleanup has run, so a null here means
// "not built" and a later call would build a new set.
SFixtures* fixtures = nullptr;

// Builds the fixtures on first use, so the Python writer runs once however many tests ask for
// them. A later change to a recording in this folder would be seen by the tests that follow, so
// they treat it as read-only; the tests that write use folders of their own.
const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    // The peer writes the recordings into the folder and prints one "name frame hex" triple for
    // each frame it has. The same process thus gives both the bytes and the pixels expected of
    // them.
    std::istringstream in(tqatest::Peer("zrk_struct.py", {"write", fixtures->dir.path()}));
    std::string name, hex;
    // The frame number is read only to step over it: the position in the vector comes from the
    // order of the output, so the peer has to print the frames of a case in ascending order.
    for (size_t frame = 0; in >> name >> frame >> hex;) fixtures->frames[name].push_back(hex);
  }
  return *fixtures;
}

// Deletes the fixtures once the tests are done, while the program is still fully running, rather
// than leaving them to static destruction. Setting the pointer back to null keeps Fixtures() from
// handing out the deleted object if it is called again.
struct SCleanup : testing::Environment {
  void TearDown() override {
    delete fixtures;
    fixtures = nullptr;
  }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new SCleanup);

tqa::IFileSystem* Native() { return tqa::fileSystem(); }

// The frame's pixels as hex, or "refused".
std::string FrameHex(CZRKImagerFile& zrk, uint32_t frame, uint8_t* preset = nullptr) {
  // The filler 0xDEAD makes a frame that is delivered only in part differ from the expected hex,
  // where zeros might pass for dark pixels.
  std::vector<uint16_t> pixels(size_t{zrk.width()} * zrk.height(), 0xDEAD);
  CReduceObjectArray records;
  // 0xEE lies outside the presets 0 to 7, so a GetFrame that succeeds without setting the preset
  // shows up in the caller's comparison. The caller's variable is written only on success.
  uint8_t p = 0xEE;
  if (!zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, zrk.width(), zrk.height()), frame, p, records)) {
    return "refused";
  }
  if (preset != nullptr) *preset = p;
  return tqatest::Hex(pixels.data(), pixels.size() * 2);
}

// Collects the flags in a plain array because std::vector<bool> packs its elements and cannot back
// a Span<bool>. The array starts all false, so a preset the reader does not touch counts as not
// available.
std::vector<bool> Available(CZRKImagerFile& zrk) {
  bool flags[8] = {};
  zrk.GetAvailablePresets(tqa::Span<bool>(flags, 8));
  return std::vector<bool>(flags, flags + 8);
}

}  // namespace

TEST(ZRK, ProbesTestTheSignatureAndTwoZeroBytes) {
  const SFixtures& f = Fixtures();
  // Each name goes through the three ways in: the probe by path, Open by path and the probe of a
  // stream. They have to agree, since a file that one accepts and another refuses would be offered
  // and then fail to open.
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"paged3.zrk", true}, {"sig_ZRK.zrk", true}, {"sig_ZRL.zrk", true}, {"byte3.zrk", false},
               {"byte4.zrk", false}, {"other.zrk", false},  {"tiny.zrk", false},   {"missing.zrk", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CZRKImagerFile::CanOpen(Native(), f.path(c.name), 0), c.accepted);
    CZRKImagerFile zrk;
    EXPECT_EQ(zrk.Open(Native(), f.path(c.name), 0), c.accepted);
    std::unique_ptr<tqa::IFile> file = Native()->OpenFile(f.path(c.name), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    // missing.zrk has no stream to probe, so its case ends with the two checks by path.
    if (file == nullptr) continue;
    // The stream probe starts where the file stands and leaves it there.
    EXPECT_EQ(CZRKImagerFile::CanOpenFile(file.get(), 0), c.accepted);
    EXPECT_EQ(file->GetPosition(), 0);
    // From offset 2 the signature is no longer at the start of what the probe reads, so the good
    // recordings have to be refused as well. A position of 2 afterwards shows that the probe goes
    // back to where it began and does not simply rewind to 0.
    file->Seek(2, tqa::IFile::kBegin);
    EXPECT_FALSE(CZRKImagerFile::CanOpenFile(file.get(), 0));
    EXPECT_EQ(file->GetPosition(), 2);
  }
  // Switched off, the probes and Open by path refuse; Open of a stream does not ask.
  CZRKImagerFile::setEnabled(false);
  CZRKImagerFile zrk;
  // The switch is static and so holds for the whole process. The checks made while it is off use
  // EXPECT, not ASSERT: a fatal failure would return from the test with the format still off, and
  // later tests that open by path would fail with it.
  EXPECT_FALSE(CZRKImagerFile::CanOpen(Native(), f.path("paged3.zrk"), 0));
  EXPECT_FALSE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  std::unique_ptr<tqa::IFile> file = Native()->OpenFile(f.path("paged3.zrk"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  EXPECT_FALSE(CZRKImagerFile::CanOpenFile(file.get(), 0));
  CZRKImagerFile::setEnabled(true);
  CZRKImagerFile::setEnabled(false);
  EXPECT_TRUE(zrk.Open(std::move(file), 0));
  CZRKImagerFile::setEnabled(true);
  EXPECT_EQ(zrk.numFrames(), 7u);
  // Opened from a stream, the object has no path to report.
  EXPECT_EQ(zrk.GetFilename(0), L"");
  // A stream that is no ZRK file comes back to the caller.
  std::unique_ptr<tqa::IFile> other = Native()->OpenFile(f.path("byte3.zrk"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  // std::move only casts, and Open takes the pointer over only when it accepts the file. After the
  // refusal "other" still owns its stream, while zrk, which had paged3.zrk open, holds no file any
  // more.
  EXPECT_FALSE(zrk.Open(std::move(other), 0));
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(zrk.file(), nullptr);
}

TEST(ZRK, TheMainHeaderAndTheFrameMap) {
  const SFixtures& f = Fixtures();
  struct Case {
    const char* path;
    // 2 opens the path as one member of a numbered set, 0 as a single file. The set_3.zrk cases
    // use both, and the same bytes then give six frames or three.
    uint32_t flags;
    bool paged, hasPages;
    uint32_t frames;
    std::vector<int> presets;  // GetPreset of every frame, then of one beyond
    // The frame's index inside its own member file. In the set opened through set_3.zrk the merged
    // frames alternate between two members, so merged frame 3 is frame 1 of member _3 and merged
    // frame 4 is frame 2 of member _1.
    std::vector<uint32_t> inMember;
    std::vector<bool> available;
    // Expected of both IsPresetSequencing and IsSuperframing. It does not follow from the number
    // of available presets: none_2.zrk has none and is still true, because it was opened as a set.
    bool multi;
    // A set starts at the preset of the path that was opened: set_3.zrk gives 2, its number less
    // one, although preset 0 is available too. The set without members gives 0.
    uint32_t initial;
  };
  const std::vector<bool> p0 = {true, false, false, false, false, false, false, false};
  const std::vector<bool> none(8, false);
  const Case cases[] = {
      // Version 5: numPages, page records and page numbers are ignored.
      {"v5.zrk", 0, false, false, 3, {0, 0, 0, -1}, {0, 1, 2}, p0, false, 0},
      // Page numbers 1, 2, 3, 0, 5, 200: preset 4 is read though not available.
      {"paged3.zrk", 0, true, true, 7, {0, 1, 2, 0, 4, 1, 199, -1}, {0, 1, 2, 3, 4, 5, 6},
       {true, true, true, false, false, false, false, false}, true, 0},
      // Two pages without records (headerSize 3476).
      {"type7.zrk", 0, true, false, 2, {0, 1, -1}, {0, 1}, {true, true, false, false, false, false, false, false},
       true, 0},
      // Members _1 and _3 merged by frame counter, the tie (2) to the lower member.
      {"set_3.zrk", 2, false, false, 6, {0, 2, 0, 2, 0, 2, -1}, {0, 0, 1, 1, 2, 2},
       {true, false, true, false, false, false, false, false}, true, 2},
      // The same name without the set flag is one file, member 0, paged from version 6 on
      // (page 7 on every frame) with no page counted.
      {"set_3.zrk", 0, true, false, 3, {6, 6, 6, -1}, {0, 1, 2}, none, false, 0},
      // A set in other letter case finds its members; the extension keeps the caller's case.
      {"SET_3.ZRK", 2, false, false, 6, {0, 2, 0, 2, 0, 2, -1}, {0, 0, 1, 1, 2, 2},
       {true, false, true, false, false, false, false, false}, true, 2},
      // A claim of 100 frames over two, the second cut inside its pixels (the one frame
      // held whole is offered), and of 2^32 - 1 over three.
      {"short.zrk", 0, true, false, 1, {0, -1}, {0}, none, false, 0},
      {"forged.zrk", 0, true, false, 3, {0, 0, 0, -1}, {0, 1, 2}, none, false, 0},
      // A set path none of whose members exist: open, no frames.
      {"none_2.zrk", 2, false, false, 0, {-1}, {}, none, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    EXPECT_EQ(zrk.isPaged(), c.paged);
    EXPECT_EQ(zrk.hasPages(), c.hasPages);
    EXPECT_EQ(zrk.numFrames(), c.frames);
    EXPECT_EQ(zrk.IsPresetSequencing(), c.multi);
    EXPECT_EQ(zrk.IsSuperframing(), c.multi);
    EXPECT_EQ(zrk.GetInitialPreset(), static_cast<int>(c.initial));
    EXPECT_EQ(Available(zrk), c.available);
    EXPECT_EQ(zrk.dataType(), EDataType::UInt16);
    // The preset is the frame's page number less one, with page number 0 read as preset 0: page 5
    // gives 4, page 7 gives 6 and page 200 gives 199. The list is one longer than the frames, so
    // the last round asks beyond the end and expects -1.
    for (uint32_t i = 0; i < c.presets.size(); ++i) EXPECT_EQ(zrk.GetPreset(i), c.presets[i]) << "frame " << i;
    for (uint32_t i = 0; i < c.inMember.size(); ++i) EXPECT_EQ(zrk.GetPresetFrame(i), c.inMember[i]) << "frame " << i;
    // Beyond the last frame nothing is reachable and the map does not grow.
    EXPECT_EQ(zrk.GetPresetFrame(c.frames + 5), CZRKImagerFile::kNoFrame);
    // An index near the top of the range catches a bounds check that adds to the index first:
    // 0xFFFFFFFE plus 2 wraps round to 0 and would look valid.
    EXPECT_EQ(zrk.GetPresetFrame(0xFFFFFFFE), CZRKImagerFile::kNoFrame);
    // No case holds a frame of preset 5; the lists above name 0, 1, 2, 4, 6 and 199. The lookup
    // has to say so rather than return frame 0.
    EXPECT_EQ(zrk.GetFirstPresetFrame(5), CZRKImagerFile::kNoFrame);
  }
}

TEST(ZRK, FileNamesSideFilesAndTheFileSet) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("set_3.zrk"), 2));
  // Opened through member 3, the object still knows the other members. Index n stands for member n
  // + 1, so index 1 is empty because there is no set_2.zrk, while -1 and an index past the members
  // both fall back to the path that was opened.
  EXPECT_EQ(zrk.GetFilename(0), f.path("set_1.zrk"));
  EXPECT_EQ(zrk.GetFilename(1), L"");
  EXPECT_EQ(zrk.GetFilename(2), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(-1), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(4), f.path("set_3.zrk"));
  // The member number is dropped from the side file's name, so the members of a set share one
  // ".inc". The same name comes out further down when set_3.zrk is opened as a single file, so
  // both ways of opening find the same field of view.
  EXPECT_EQ(zrk.incPath(), f.path("set.inc"));
  ASSERT_TRUE(zrk.Open(Native(), f.path("SET_3.ZRK"), 2));
  // The other members' names are built from the caller's path, so they carry its letter case in
  // both the stem and the extension.
  EXPECT_EQ(zrk.GetFilename(0), f.path("SET_1.ZRK"));
  ASSERT_TRUE(zrk.Open(Native(), f.path("set_3.zrk"), 0));
  EXPECT_EQ(zrk.GetFilename(0), f.path("set_3.zrk"));
  EXPECT_EQ(zrk.GetFilename(1), L"");
  EXPECT_EQ(zrk.incPath(), f.path("set.inc"));
  // The set flag on a name without a member number does no harm: the recording opens as one file,
  // and its side file takes the whole stem.
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 2));
  EXPECT_EQ(zrk.incPath(), f.path("paged3.inc"));
  zrk.Close();
  EXPECT_EQ(zrk.numFrames(), 0u);
  EXPECT_EQ(zrk.GetFilename(-1), L"");

  const struct {
    const char* path;
    uint32_t flags;
    // In the order expected of GetFileSet: the data files by member number, then the side file.
    // Without the set flag set_1.zrk lists itself but not set_3.zrk, and still lists the shared
    // set.inc.
    std::vector<std::string> names;
    bool result;
  } cases[] = {
      {"set_1.zrk", 2, {"set_1.zrk", "set_3.zrk", "set.inc"}, true},
      {"set_1.zrk", 0, {"set_1.zrk", "set.inc"}, true},
      {"paged3.zrk", 2, {"paged3.zrk", "paged3.inc"}, true},
      {"byte3.zrk", 0, {}, false},
      {"none_1.zrk", 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The entry put in beforehand shows that the list is replaced and not appended to, and that a
    // refusal leaves it empty rather than stale.
    std::vector<std::wstring> names{L"stale"};
    EXPECT_EQ(CZRKImagerFile::GetFileSet(names, Native(), f.path(c.path), c.flags), c.result);
    std::vector<std::wstring> expected;
    for (const std::string& n : c.names) expected.push_back(f.path(n));
    EXPECT_EQ(names, expected);
  }
}

TEST(ZRK, FramesAreWhatNumpyReadsFromTheBytes) {
  const SFixtures& f = Fixtures();
  const struct {
    const char* name;
    const char* path;
    uint32_t flags;
  } cases[] = {{"v5", "v5.zrk", 0},       {"paged3", "paged3.zrk", 0}, {"type7", "type7.zrk", 0},
               {"set", "set_1.zrk", 2},   {"short", "short.zrk", 0},   {"mismatch", "mismatch.zrk", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    // at() throws for a name the peer did not report, so a missing case fails here. operator[]
    // would not compile on the const map, and an empty list would let the loop below pass without
    // a comparison.
    const std::vector<std::string>& expected = f.frames.at(c.name);
    for (uint32_t i = 0; i < expected.size(); ++i) {
      // The reader maps this frame to a preset above 7 and refuses to deliver it, so there are no
      // pixels to compare. FramesRefused checks the refusal.
      if (std::string(c.name) == "paged3" && i == 6) continue;  // preset 199
      EXPECT_EQ(FrameHex(zrk, i), expected[i]) << "frame " << i;
    }
  }
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("mismatch.zrk"), 0));
  const tqa::file::SZRKFileHeader h = zrk.fileHeader(0);
  EXPECT_EQ(uint32_t{h.pixelsPerFrame}, 12u);
  // 520 words of 2 bytes are 1040 bytes, which is a frame header of 1016 bytes followed by 12
  // pixels of 2 bytes each.
  EXPECT_EQ(uint32_t{h.frameWords}, 520u);
  EXPECT_EQ(uint16_t{h.significantBits}, 14);
  // The frame cut inside its pixels is not offered, rather than delivered half stale,
  // and the open says so.
  tqatest::LogCapture log;
  ASSERT_TRUE(zrk.Open(Native(), f.path("short.zrk"), 0));
  // The capture begins before this Open, because the message comes while the frames are counted
  // and not when a frame is asked for.
  EXPECT_NE(log.Take().find("the header gives 100 frames, the file of"), std::string::npos);
  EXPECT_EQ(zrk.numFrames(), 1u);
  EXPECT_EQ(FrameHex(zrk, 1), "refused");
  CReduceObjectArray records;
  uint8_t preset = 0;
  EXPECT_TRUE(zrk.GetReduceObjectsForFrame(0, preset, records));
  EXPECT_FALSE(zrk.GetReduceObjectsForFrame(1, preset, records));
}

TEST(ZRK, FramesRefused) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  // 160 bytes, more than any view below covers (the float view needs 48), so a view that is
  // wrongly accepted fails the check and does not also write past the buffer.
  std::vector<uint8_t> buffer(4 * 3 * 8 + 64);
  CReduceObjectArray records;
  uint8_t preset = 0;
  // Each entry departs in one respect from a request that would succeed, so a failure names the
  // check that is missing. The frame "beyond the last" is 7, because the recording has frames 0 to
  // 6.
  const struct {
    const char* what;
    TypedImageView view;
    uint32_t frame;
  } cases[] = {
      {"float", TypedImageView(buffer.data(), EDataType::Flt32, 4, 3), 0},
      {"padded rows", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3, 10), 0},
      {"narrower", TypedImageView(buffer.data(), EDataType::UInt16, 3, 3), 0},
      {"no memory", TypedImageView(nullptr, EDataType::UInt16, 4, 3), 0},
      {"beyond the last", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 7},
      {"preset 199", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(zrk.GetFrame(c.view, c.frame, preset, records));
  }
  // The one array is passed to each refused call and stays empty: GetFrame has to finish its
  // checks before it creates a record, or a refusal would leave records of a frame nobody
  // received.
  EXPECT_EQ(records.GetSize(), 0u);
  // Presets above 7 have no records: refused before any lookup.
  EXPECT_FALSE(zrk.GetReduceObjectsForFrame(6, preset, records));
  EXPECT_FALSE(zrk.GetReduceObjectsForFrame(7, preset, records));
  EXPECT_EQ(records.GetSize(), 0u);
  // Frame 4 is of preset 4, which the file does not list as available. Being unavailable does not
  // make a frame unreadable; only a preset number above 7 does.
  EXPECT_TRUE(zrk.GetReduceObjectsForFrame(4, preset, records));
  EXPECT_EQ(preset, 4);
}

TEST(ZRK, RecordObjectsOfTheRecording) {
  const SFixtures& f = Fixtures();
  // The vectors are indexed by preset and may stop early. Presets past the end of "available" are
  // expected to be unavailable, and those past the end of "intTime" or "low" are not compared.
  struct Case {
    const char* path;
    uint32_t flags;
    std::vector<bool> available, calibrated;
    // A single file reports all its frames at preset 0, even when they belong to several presets:
    // paged3.zrk gives 7, 0, 0. A set has one file for each preset, so set_3.zrk gives 3 at preset
    // 0 and 3 at preset 2.
    std::vector<uint32_t> numFrames;
    // In milliseconds, from seconds in the file. The product is formed in float and widened
    // afterwards because the comparison is exact: 0.001 has no exact binary form, and the same sum
    // done in double could end in other digits.
    std::vector<double> intTime;
    // Names calibrated presets only: paged3.zrk has presets 0, 1 and 2 available and lists 1 and
    // 0, the two with a calibration. The files without any calibration, v5.zrk and type7.zrk, have
    // no configuration at all.
    std::vector<uint8_t> order;  // empty: no abatement configuration
    std::vector<uint16_t> low, high;
    uint32_t mask;
    double hfov, vfov;  // 0: no field of view
    const char* workspace;
  };
  const Case cases[] = {
      {"v5.zrk", 0, {true, false, false, false}, {false, false, false, false}, {3, 0, 0, 0}, {double(0.002f * 1000.0f)}, {}, {}, {},
       0, 0, 0, nullptr},
      {"paged3.zrk", 0, {true, true, true, false, false}, {true, true, false, false, false}, {7, 0, 0},
       {double(0.001f * 1000.0f), double(0.003f * 1000.0f), double(0.002f * 1000.0f)}, {1, 0}, {1000, 2000},
       {0x2345, 15000}, 333, 0.0125, 0.00875, "<settings unit=\"C\"/>\n"},
      {"equal.zrk", 0, {true, true, false}, {true, true, false}, {2, 0, 0},
       {double(0.001f * 1000.0f), double(0.002f * 1000.0f)}, {1, 0}, {5, 7}, {6, 8}, 333, 0, 0, nullptr},
      {"type7.zrk", 0, {true, true, false}, {false, false, false}, {2, 0, 0}, {}, {}, {}, {}, 0, 0, 0, nullptr},
      {"set_3.zrk", 2, {true, false, true, false}, {true, false, true, false}, {3, 0, 3, 0},
       {double(0.002f * 1000.0f), 0, double(0.004f * 1000.0f)}, {2, 0}, {1000, 0, 2000}, {0x2345, 0, 15000}, 333,
       1.5, 2.25, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), f.path(c.path), c.flags));
    // Moves the records to stream 1. The lookups below ask for stream 1, so a record that the
    // reader files under a fixed stream 0 is not found and fails its check.
    zrk.setStreamOffset(1);
    CReduceObjectArray records;
    ASSERT_TRUE(zrk.GetReduceObjects(records));
    // The false in these lookups means "do not create". With true, a record the reader forgot
    // would be made on the spot and the null checks below would prove nothing.
    const auto info = records.GetSourceInfoForStream(1, false);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->valid);
    EXPECT_EQ(info->adBits, 14);
    EXPECT_EQ(info->camera, "Cam TQ");
    EXPECT_EQ(info->cameraSerial, "SN12345678");
    EXPECT_EQ(info->lens, "Lens 50 mm");
    EXPECT_EQ(info->filter, "Filter F1");
    EXPECT_EQ(info->dataType, EDataType::UInt16);
    EXPECT_EQ(info->pixelType, tqa::DataTypeToPixelType(EDataType::UInt16));
    EXPECT_EQ(info->imageWidth, 4);
    EXPECT_EQ(info->packetHeight, 3);
    for (uint32_t p = 0; p < 8; ++p) {
      SCOPED_TRACE(p);
      // The size is tested first, since the lists of the cases are shorter than the eight presets.
      const bool available = p < c.available.size() && c.available[p];
      EXPECT_EQ(info->presets[p].available, available);
      if (!available) continue;
      EXPECT_EQ(info->presets[p].calibrated, c.calibrated[p]);
      EXPECT_EQ(info->presets[p].numFrames, c.numFrames[p]);
      if (p < c.intTime.size()) {
        EXPECT_EQ(info->presets[p].intTime, c.intTime[p]);
      }
      EXPECT_EQ(info->presets[p].frameRate, 1.0f / 0.02f);
      EXPECT_NE(records.GetFrameInfoForStream(1, static_cast<uint8_t>(p), false), nullptr);
      const auto frame = records.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(1, int(p), false);
      ASSERT_NE(frame, nullptr);
      // The file holds 16 bits that the record keeps in a signed field, so 0xBEEF comes back as
      // -16657. The expected value needs the same cast, or the comparison would be with 48879.
      EXPECT_EQ(frame->presetNumber, static_cast<int16_t>(0xBEEF));
      const auto cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(1, int(p), false);
      // Testing the preset as well as the pointer makes sure the record found is this preset's own
      // and not one belonging to another preset.
      EXPECT_EQ(cal != nullptr && cal->preset == p, c.calibrated[p]);
      if (c.calibrated[p]) {
        EXPECT_EQ(info->presets[p].maxTemp, cal->TMax);
        EXPECT_EQ(cal->StreamP2, 0.0f);  // left to the frames
      }
    }
    const auto abate = records.GetAbateCfgForStream(1, false);
    EXPECT_EQ(abate != nullptr, !c.order.empty());
    if (abate != nullptr) {
      EXPECT_TRUE(abate->valid);
      EXPECT_EQ(abate->source, 1);
      for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(abate->presetOrder[i], c.order[i]) << i;
      for (size_t p = 0; p < c.low.size(); ++p) {
        // A 0 marks a preset that has no limits to compare, such as preset 1 of set_3.zrk, which
        // has no member file.
        if (c.low[p] == 0) continue;
        EXPECT_EQ(abate->lowerLimits[p], c.low[p]) << p;
        EXPECT_EQ(abate->upperLimits[p], c.high[p]) << p;
      }
    }
    const auto parameters = records.GetObjectParametersForStream(1, false);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->source, 1);
    EXPECT_EQ(parameters->parameterFlags, c.mask);
    EXPECT_EQ(parameters->emissivity, 1.0f);
    const auto fov = records.GetFOVForStream(1, false);
    EXPECT_EQ(fov != nullptr, c.hfov != 0);
    if (fov != nullptr) {
      EXPECT_EQ(fov->iHFov, c.hfov);
      EXPECT_EQ(fov->iVFov, c.vfov);
    }
    // The workspace belongs to the recording as a whole, so it is looked up without a stream,
    // while the records around it are asked for by stream 1.
    const auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
    EXPECT_EQ(workspace != nullptr, c.workspace != nullptr);
    if (workspace != nullptr) {
      EXPECT_EQ(workspace->workspaceText, c.workspace);
    }
    const auto camera = records.GetObjectOfTypeForStream<CTolvaneCameraInfoReduceObject>(1, -1, false);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->auxText, std::string(19, 'X').c_str());
    EXPECT_EQ(camera->auxByte, 0x5A);
    EXPECT_EQ(camera->auxInt, static_cast<int32_t>(0xCAFEBABE));
    uint32_t values[4];
    // The field is declared as floats but carries arbitrary 32-bit patterns. Copying the bytes
    // into integers compares the patterns themselves, which a comparison of floats cannot do
    // reliably.
    std::memcpy(values, camera->auxFloat, sizeof values);
    EXPECT_EQ(values[3], 0x44u);
    EXPECT_EQ(camera->auxBytes[0], 1);
    EXPECT_EQ(camera->auxBytes[3], 4);
    // The 17 entries are placeholders until a frame is read.
    const auto frameInfo = records.GetFrameInfoForStream(1, 0, false);
    ASSERT_NE(frameInfo, nullptr);
    // Four entries come before the 17 that this format adds, so index 4 is the first of its own
    // and 4 + 17 - 1 = 20 the last. A new entry put in before these moves both indexes.
    ASSERT_EQ(frameInfo->NumEntries(), 4u + 17u);
    EXPECT_EQ(frameInfo->GetNameAt(4), "IntegrationTime");
    EXPECT_EQ(frameInfo->GetUnitAt(4), "us");
    EXPECT_EQ(frameInfo->GetValueAt(4), "");
    EXPECT_EQ(frameInfo->GetNameAt(20), "LockinMeanValue[3]");
  }
}

TEST(ZRK, ASetMemberWithoutFramesEndsTheDescription) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("empty_2.zrk"), 2));
  EXPECT_EQ(zrk.numFrames(), 1u);
  // The one frame is of preset 1, which is member 2, so the member without frames is the first
  // one.
  EXPECT_EQ(zrk.GetPreset(0), 1);
  CReduceObjectArray records;
  // Shows how far the description gets before it stops: the source info is filled before the
  // member is read and the object parameters after it. Callers that ignore the result would work
  // with such a partial set.
  EXPECT_FALSE(zrk.GetReduceObjects(records));
  // What was filled before stays.
  EXPECT_NE(records.GetSourceInfo(false), nullptr);
  EXPECT_EQ(records.GetObjectParameters(false), nullptr);
}

TEST(ZRK, RecordObjectsOfEachFrame) {
  const SFixtures& f = Fixtures();
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), f.path("paged3.zrk"), 0));
  // Frames 0 and 3 are both of preset 0 but have integration times of 1000 and 2000 us, so the
  // time has to come from the frame's own header and not from the preset. The calibration, in
  // contrast, goes with the preset and is the same for both.
  struct Case {
    uint32_t frame;
    uint8_t preset;
    bool irig, withYear;
    const char* intTime;
    float seconds;
    float calTMax, streamP2;  // the calibration used: a page record's, or the main header's
  };
  const Case cases[] = {
      {0, 0, false, false, "1000", 0.001f, 400.0f, 0.25f},  // page record 0 is the main header's block
      {1, 1, true, true, "3000", 0.003f, 300.0f, 0.75f},
      {2, 2, true, false, "2000", 0.002f, 400.0f, 0.25f},  // page 2's model 4: the main header's block
      {3, 0, false, false, "2000", 0.002f, 400.0f, 0.25f},
  };
  // The records can be had with the pixels or without them. Both calls run through the same
  // expectations on a fresh array, so neither can come to fill fewer fields than the other.
  for (const bool withPixels : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "frame " << c.frame << (withPixels ? " GetFrame" : ""));
      CReduceObjectArray records;
      uint8_t preset = 0xEE;
      std::vector<uint16_t> pixels(12);
      if (withPixels) {
        ASSERT_TRUE(zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), c.frame, preset, records));
      } else {
        ASSERT_TRUE(zrk.GetReduceObjectsForFrame(c.frame, preset, records));
      }
      EXPECT_EQ(preset, c.preset);
      const auto info = records.GetFrameInfo(c.preset, false);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->frame, c.frame);
      const tqa::CDateTime& t = info->frameTime;
      if (c.irig) {
        EXPECT_EQ(t.hour(), 13);
        EXPECT_EQ(t.second(), 15);
        EXPECT_EQ(t.millisecond(), 654);
        EXPECT_EQ(t.microsecond(), 321);
        // The day counts on with the frame: 200 for frame 1 and 201 for frame 2.
        EXPECT_EQ(t.dayInYear(), 200 + c.frame - 1);
        // Without a year the time has a clock type of its own. Callers have to look at it before
        // they use year(), which is why the year is checked only in the other branch.
        EXPECT_EQ(t.clock() == tqa::CDateTime::IrigNoYear, !c.withYear);
        if (c.withYear) {
          EXPECT_EQ(t.year(), 2021);
        }
      } else {
        EXPECT_EQ(t.year(), 2021);
        EXPECT_EQ(t.month(), 7);
        EXPECT_EQ(t.day(), 14);
        EXPECT_EQ(t.hour(), 12);
        EXPECT_EQ(t.minute(), 34);
        EXPECT_EQ(t.second(), 7);
        EXPECT_EQ(t.millisecond(), 568);
        EXPECT_EQ(t.microsecond(), 321);
      }
      EXPECT_EQ(t.timeZoneType(), tqa::CDateTime::Unknown);
      // NumPresets carries the frame's raw page number, not a count: 1, 2 and 3 for the first
      // three frames and 0 for frame 3, whose page number 0 still reads as preset 0.
      const std::map<std::string, std::string> values = {
          {"IntegrationTime", c.intTime},
          {"NumPresets", std::to_string(c.frame == 3 ? 0 : c.frame + 1)},
          {"DetectorTemp", std::vector<std::string>{"300.5", "301.5", "302.5", "303.5"}[c.frame]},
          {"SensorTemp[3]", "304.75"},
          {"PageIndex", "3"},
          {"LockinPeriod", "50000"},
          {"LockinMin", c.frame == 3 ? "T" : "F"},
          {"LockinMax", "T"},
          {"SignalNumber", "9"},
          {"LockinMeanValue[0]", std::to_string(10 + c.frame)},
      };
      ASSERT_EQ(info->NumEntries(), 4u + 17u);
      for (const auto& [name, value] : values) EXPECT_EQ(info->GetValue(name), value) << name;
      const auto frame = records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(c.preset, false);
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->valid);
      EXPECT_EQ(frame->flags, 3u);
      EXPECT_EQ(frame->frame, c.frame);
      EXPECT_EQ(frame->frameCounter, c.frame);
      EXPECT_EQ(frame->timestamp, 0x0102030405060708u);
      EXPECT_EQ(frame->auxWord, 0x1234 + int(c.frame));
      EXPECT_EQ(frame->integrationTime, std::stoul(c.intTime));
      // 0 when the frame has no IRIG time, 1 for one with its year and 5 for one without.
      EXPECT_EQ(frame->irigFlags, c.irig ? (c.withYear ? 1 : 5) : 0);
      const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(c.preset, false);
      ASSERT_NE(cal, nullptr);
      EXPECT_TRUE(cal->valid);
      EXPECT_EQ(cal->TMax, c.calTMax);
      EXPECT_EQ(cal->StreamP2, c.streamP2);
      // The calibration's camera temperature is the detector temperature of the frame, 300.5 for
      // frame 0 and 303.5 for frame 3. The record is therefore filled anew for each frame,
      // although its coefficients belong to the preset.
      EXPECT_EQ(cal->CameraTemp, 300.5f + float(c.frame));
      // The same float product as in the reader, in microseconds; an exact comparison needs the
      // same factor and the same type.
      EXPECT_EQ(cal->IntTime, c.seconds * 1000000.0f);
    }
  }
  // Model 7: the frame's calibration record is made reset and not valid.
  ASSERT_TRUE(zrk.Open(Native(), f.path("type7.zrk"), 0));
  CReduceObjectArray records;
  uint8_t preset = 0;
  ASSERT_TRUE(zrk.GetReduceObjectsForFrame(1, preset, records));
  const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(1, false);
  ASSERT_NE(cal, nullptr);
  EXPECT_FALSE(cal->valid);
  EXPECT_EQ(cal->TMax, 0.0f);
  std::vector<uint16_t> pixels(12);
  // Spoils the record by hand and reads the frame again into the same array. The checks go through
  // the old pointer, so they pass only if the reader resets the existing object in place; other
  // holders of that pointer then see the reset too.
  cal->valid = true;
  cal->TMax = 5.0f;
  ASSERT_TRUE(zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), 1, preset, records));
  EXPECT_FALSE(cal->valid);
  EXPECT_EQ(cal->TMax, 0.0f);
}

TEST(ZRK, RegisteredAsTheEighthFormat) {
  const SFixtures& f = Fixtures();
  std::shared_ptr<tqa::file::IImagerFile> file = tqa::file::imagerFileFactory()->Open(Native(), f.path("paged3.zrk"), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetName(), "ZRK");
  CReduceObjectArray records;
  EXPECT_EQ(CZRKImagerFile::GetDefaultExtension(records, 0), L".zrk");
  // The recording has a single stream, and whatever index is asked for gives that same object.
  EXPECT_EQ(file->stream(3), file->stream(0));
  EXPECT_EQ(file->stream(0)->numFrames(), 7u);
}

// ---- writing ---------------------------------------------------------------------------

namespace {

using tqa::reduce::CFOVReduceObject;
using tqa::reduce::CWorkspaceReduceObject;

// A recording's records as a Tolvane camera gives them: the given presets available,
// calibrations of presets 0 and 1, a frame-info and a platform frame record per preset.
void Describe(CReduceObjectArray& records, std::vector<int> presets, uint16_t width = 4, uint16_t height = 3) {
  const auto info = records.GetSourceInfo(true);
  info->valid = true;
  info->dataType = EDataType::UInt16;
  info->imageWidth = width;
  info->imageHeight = height;
  info->superframing = presets.size() > 1;
  // Switches all presets off before the given ones are switched on, so the result depends on the
  // argument alone. An empty list is allowed and describes a camera without any preset.
  for (auto& p : info->presets) p.available = false;
  for (int p : presets) {
    info->presets[p].available = true;
    info->presets[p].frameRate = 50.0f;
    // In milliseconds, and different for each preset so that swapped pages show. The page records
    // hold seconds: preset 1 has 2.5 and is written as 0.0025, preset 3 has 4.5 and is written as
    // 0.0045.
    info->presets[p].intTime = 1.5 + p;
  }
  const auto camera = records.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, true);
  camera->valid = true;
  // The text has 20 characters and the field has room for 20 with the terminator, so the last one
  // is cut and "A camera name of 19" remains. The written file is expected to hold that shortened
  // name.
  tqa::StrCpy(camera->camera, "A camera name of 19+", 20);
  tqa::StrCpy(camera->lens, "Lens", 20);
  tqa::StrCpy(camera->filter, "Filter", 20);
  tqa::StrCpy(camera->auxText, "Extra", 20);
  tqa::StrCpy(camera->cameraSerial, "0123456789", 11);
  // The last pattern is a NaN when seen as a float, which is unequal even to itself. It therefore
  // has to travel as bytes, and the comparison after reading back uses memcmp.
  const uint32_t values[4] = {1, 2, 3, 0xFFFFFFFF};
  std::memcpy(camera->auxFloat, values, sizeof values);
  camera->auxByte = 7;
  camera->auxInt = -5;
  // The file keeps these bytes as two 16-bit words with the low byte first: 9 and 8 become 9 + 8 *
  // 256 = 2313, and 7 and 6 become 7 + 6 * 256 = 1543.
  const uint8_t flags[4] = {9, 8, 7, 6};
  std::memcpy(camera->auxBytes, flags, 4);
  // Presets 0 and 1 are calibrated whatever list was passed. In a description of presets 0, 1 and
  // 2, preset 2 is thus available without a calibration, which exercises the page record that is
  // written as zeros.
  for (int p : {0, 1}) {
    const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(p, true);
    cal->valid = true;
    cal->TypeID = 2 + p;
    cal->A = 1.25f + p;
    cal->F = -2.5f;
    cal->StreamP2 = 0.5f + p;
    cal->Underflow = 100 + p;
    cal->Overflow = 16000 + p;
    cal->TMin = -20.0f;
    cal->TMax = 400.0f - 100 * p;
  }
  for (int p : presets) {
    const auto frame = records.GetFrameInfo(static_cast<uint8_t>(p), true);
    frame->frameTime = tqa::CDateTime(tqa::CDate(2024, 3, 5), tqa::CTime(10, 20, 30, 456, 789), tqa::CDateTime::Unknown,
                                      std::nullopt);
    const auto r = records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(p, true);
    r->valid = true;
    r->timestamp = 0x1122334455667788u;
    r->presetNumber = 0x4321;
    r->detectorTemp = 310.5f;
    // Spread so that preset and sensor can be read off the value: sensor 1 of preset 2 is 290 + 20
    // + 1 = 311.
    for (int i = 0; i < 4; ++i) r->sensorTemp[i] = 290.0f + p * 10 + i;
    r->masterClock = 1.0f + p;
    r->integrationTime = 1000u * (p + 1);
    r->pageIndex = 2;
    r->auxWord = -2;
    r->lockinPeriod = 77;
    r->lockinPhase = 88;
    r->lockinMin = 1;
    r->lockinMax = 0;
    r->signalNumber = 4;
    for (int i = 0; i < 4; ++i) r->lockinMeanValue[i] = static_cast<uint16_t>(1000 * i + p);
    // Preset 2 alone is marked as having an IRIG time. When its frame is read back, the time comes
    // from the irig fields below and not from frameTime above.
    r->irigFlags = p == 2 ? 1 : 0;
    r->irigDay = 123;
    r->irigHour = 1;
    r->irigMinute = 2;
    r->irigSecond = 3;
    r->irigSubsecond = 456789;
    r->irigYear = 24;
  }
}

// Runs the Python peer over a written file and returns its lines as a map from name to text. The
// key ends at the first space, so a value may itself contain spaces, and a line without a space
// gets an empty value.
std::map<std::string, std::string> Dump(const std::wstring& path) {
  std::map<std::string, std::string> fields;
  std::istringstream in(tqatest::Peer("zrk_struct.py", {"dump", tqa::toutf8(path)}));
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return fields;
}

std::vector<uint16_t> Pixels(uint32_t seed) {
  std::vector<uint16_t> v(12);
  // Gives each seed and each position its own count, for example 977 + 2 * 131 = 1239 for seed 1
  // at index 2. The mask keeps the counts within the 14 significant bits that the header declares.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(0x3FFF & (seed * 977 + i * 131));
  return v;
}

// Writes the pixels that Pixels gives for the seed, so a test can compute them again when it reads
// the frame back. The view does not own the pixels; the local vector keeps them alive until
// PutFrame returns.
bool Put(CZRKImagerFile& zrk, uint8_t preset, CReduceObjectArray& records, uint32_t seed) {
  std::vector<uint16_t> v = Pixels(seed);
  return zrk.PutFrame(TypedImageView(v.data(), EDataType::UInt16, 4, 3), preset, records);
}

}  // namespace

TEST(ZRKWriter, CanCreateScores) {
  using R = tqa::file::IImagerFile::ECanCreateResult;
  const struct {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one changes the
    // description that would otherwise score Full, so the result can be put down to that one
    // change.
    void (*change)(CReduceObjectArray&);
    uint32_t flags;
    R result;
  } cases[] = {
      {"counts and a camera", [](CReduceObjectArray&) {}, 0, R::Full},
      {"a correction", [](CReduceObjectArray& r) { r.GetCorrection(0, true)->valid = true; }, 0, R::Partial},
      {"an invalid correction", [](CReduceObjectArray& r) { r.GetCorrection(0, true)->valid = false; }, 0, R::Full},
      {"flag 0x8", [](CReduceObjectArray&) {}, 0x8, R::None},
      {"other flags", [](CReduceObjectArray&) {}, 0x2 | 0x10 | 0x80, R::Full},
      {"temperatures", [](CReduceObjectArray& r) { r.GetSourceInfo(false)->baseUnit = tqa::EUnit::TemperatureFactory; },
       0, R::None},
      {"8-bit data", [](CReduceObjectArray& r) { r.GetSourceInfo(false)->dataType = EDataType::UInt8; }, 0, R::None},
      {"two streams", [](CReduceObjectArray& r) { r.GetSourceInfoForStream(1, true); }, 0, R::None},
      {"an invalid camera",
       [](CReduceObjectArray& r) { r.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, false)->valid = false; }, 0,
       R::None},
      {"no camera", [](CReduceObjectArray& r) { r.RemoveObjectOfType(CTolvaneCameraInfoReduceObject::typeID, -1); }, 0,
       R::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CReduceObjectArray records;
    Describe(records, {0});
    // The two correction cases both create the record and differ only in its valid flag. That
    // shows it is the flag, and not the mere presence of a record, that lowers the score.
    c.change(records);
    EXPECT_EQ(CZRKImagerFile::CanCreate(records, c.flags), c.result);
  }
  CReduceObjectArray none;
  EXPECT_EQ(CZRKImagerFile::CanCreate(none, 0), R::None);
}

TEST(ZRKWriter, WrittenFilesReadBackAndDumpAsTheTablesSay) {
  tqatest::TempDir dir;
  // The name carries a preset suffix, which Create removes because one recording holds all the
  // presets. The file is made as rec.zrk, and nothing may appear under the name that was asked
  // for.
  const std::wstring path = tqa::towide(dir.file("rec-PS1.zrk"));
  const std::wstring written = tqa::towide(dir.file("rec.zrk"));
  CReduceObjectArray records;
  Describe(records, {0, 1, 2});
  records.GetFOV(true)->valid = true;
  records.GetFOV(false)->iHFov = 0.1;
  // One third has no finite decimal form, so the exact comparison after reading back passes only
  // if the value is stored with enough digits to restore the same double.
  records.GetFOV(false)->iVFov = 1.0 / 3;
  {
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Create(Native(), path, records, 0));
    EXPECT_EQ(zrk.GetFilename(0), written);
    // Presets 1, 0, 0, 2: the header takes the first frame of preset 0.
    const uint8_t order[] = {1, 0, 0, 2};
    for (uint32_t i = 0; i < 4; ++i) {
      // Changes the reading between the first and the second frame of preset 0. The header is
      // expected to keep 290.0 from the first one; a writer that let later frames overwrite it
      // would give 1.0.
      if (i == 2) records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(0, false)->sensorTemp[0] = 1.0f;
      ASSERT_TRUE(Put(zrk, order[i], records, i)) << i;
    }
  }  // the destructor finishes the file
  EXPECT_FALSE(Native()->FileExists(path));
  // The field of view has no place in the data file and goes into a side file, named after the
  // shortened name as well.
  EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("rec.inc"))));

  std::map<std::string, std::string> d = Dump(written);
  // The frame header plus 12 pixels of 2 bytes, 1040 bytes in all. With a file header of 4140
  // bytes, four frames make 8300.
  const uint64_t frameBytes = 1016 + 24;
  EXPECT_EQ(d["size"], std::to_string(4140 + 4 * frameBytes));
  const std::map<std::string, std::string> expected = {
      {"signature", "QOR"}, {"version", "6.00"}, {"zero34", "0 endOfText 26"},
      {"headerSize", "4140"}, {"imageHeaderSize", "1016"}, {"frameWords", "520"}, {"pixelsPerFrame", "12"},
      {"numFrames", "4"}, {"zero31", "0"}, {"cameraName", "A camera name of 19"}, {"lensName", "Lens"},
      {"filterName", "Filter"}, {"extraName", "Extra"}, {"cameraSerial", "0123456789"},
      {"cameraValues0", "1"}, {"cameraValues3", "4294967295"}, {"cameraWord", "4294967291"}, {"cameraByte", "7"},
      {"cameraFlags1", std::to_string(9 + 8 * 256)}, {"cameraFlags2", std::to_string(7 + 6 * 256)},
      {"f141", "1.0"}, {"f145", "293.1499938964844"}, {"f149", "1.0"}, {"f170", "1.0"},
      {"f184", "293.1499938964844"}, {"f204", "2.0"}, {"f208", "1.0"}, {"u243", std::to_string(0x20170000)},
      {"u247", std::to_string(0x3FE4)}, {"f365", "1.0"}, {"f369", "1.0"}, {"width", "4"}, {"height", "3"},
      {"significantBits", "14"}, {"u383", "1"}, {"u411", "1"}, {"u1919", "1"}, {"u1920", std::to_string(0x01000001)},
      {"u1924", "1"}, {"u2073", "4294967295"}, {"u2077", std::to_string(0x00FA321E)}, {"u2082", "4294967295"},
      {"u2086", std::to_string(0x0014DCFC)}, {"u2091", "4294967295"}, {"u2095", std::to_string(0x001E1EFA)},
      {"u2100", std::to_string(0x0014FFFF)}, {"u2131", std::to_string(0x00FF6464)}, {"u2135", "1"}, {"u2139", "1"},
      {"u2145", "60"}, {"u2403", "1"}, {"u2404", "1"}, {"u2416", "1"},
      // The first frame of preset 0 (the second frame): sensor temperatures, its word after
      // them, the header word and its integration time.
      {"f212", "290.0"}, {"f216", "291.0"}, {"u2437", std::to_string(0x3F800000)},
      {"headerWord16", std::to_string(0x4321)}, {"integrationTime", "0.0010000000474974513"},
      {"framePeriod", "0.019999999552965164"}, {"numPages", "3"}, {"pageHeaderSize", "332"},
      {"StreamP2", "0.5"}, {"blockSize", "52"}, {"TypeID", "2"}, {"Underflow", "100"}, {"Overflow", "16000"},
      {"TMin", "-20.0"}, {"TMax", "400.0"}, {"A", "1.25"}, {"F", "-2.5"}, {"C", "0.0"}, {"mainStray", "0"},
      {"page1.filterName", "Filter"}, {"page1.integrationTime", "0.0024999999441206455"},
      {"page1.words", "52 3 101 16001 -20.0 300.0 0.0 0.0 -2.5 0.0 0.0 2.25"}, {"page1.StreamP2", "1.5"},
      {"page1.stray", "0"}, {"page2.words", "0 0 0 0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0"}, {"page2.StreamP2", "0.0"},
      {"page2.integrationTime", "0.0035000001080334187"},
  };
  // A field that the dump does not have reads as an empty string, so it is reported by name as a
  // mismatch and the remaining fields are still checked.
  for (const auto& [name, value] : expected) EXPECT_EQ(d[name], value) << name;
  // Three presets make pages 0 to 2. count() is used because operator[] would add the very key
  // whose absence is being checked.
  EXPECT_EQ(d.count("page3.words"), 0u);
  const uint8_t order[] = {1, 0, 0, 2};
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string f = "frame" + std::to_string(i) + ".";
    const int p = order[i];
    // The frame time is spread over several fields: 456 ms become 45 hundredths and 6 thousandths,
    // with the 789 us beside them. The signed auxWord -2 shows as 65534, since the dump reads it
    // as unsigned.
    const std::map<std::string, std::string> frame = {
        {"pageNumber", std::to_string(p + 1)}, {"frameCounter", std::to_string(i)}, {"value278", "1"},
        {"width", "4"}, {"height", "3"}, {"hour", "10"}, {"minute", "20"}, {"second", "30"}, {"hundredths", "45"},
        {"thousandths", "6"}, {"microsecond", "789"}, {"detectorTemp", "310.5"}, {"sensorTemp1", std::to_string(291 + 10 * p) + ".0"},
        {"frameWord16", "65534"}, {"lockinPeriod", "77"}, {"lockinPhase", "88"}, {"lockinMax", "0"},
        {"lockinMin", "1"}, {"signalNumber", "4"}, {"lockinMean3", std::to_string(3000 + p)}, {"pageIndex", "2"},
        {"frameWord64", std::to_string(0x1122334455667788u)}, {"timeFlags", p == 2 ? "1" : "0"},
        {"dayOfYear", "123"}, {"irigHour", "1"}, {"irigMinute", "2"}, {"irigSecond", "3"},
        {"irigMicroseconds", "456789"}, {"irigYear", "24"}, {"stray", "0"},
        {"pixels", tqatest::Hex(Pixels(i).data(), 24)},
    };
    for (const auto& [name, value] : frame) EXPECT_EQ(d[f + name], value) << f + name;
  }

  // Read back through the reader: the records as it makes them.
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), written, 0));
  EXPECT_EQ(zrk.numFrames(), 4u);
  CReduceObjectArray back;
  ASSERT_TRUE(zrk.GetReduceObjects(back));
  const auto camera = back.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, false);
  const auto source = records.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, false);
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(camera->camera, "A camera name of 19");
  EXPECT_STREQ(camera->cameraSerial, source->cameraSerial);
  // Compares bytes, because one of the patterns is a NaN and a comparison as floats would fail
  // even on a perfect copy.
  EXPECT_EQ(std::memcmp(camera->auxFloat, source->auxFloat, sizeof camera->auxFloat), 0);
  EXPECT_EQ(camera->auxInt, source->auxInt);
  EXPECT_EQ(std::memcmp(camera->auxBytes, source->auxBytes, 4), 0);
  const auto info = back.GetSourceInfo(false);
  EXPECT_EQ(Available(zrk), (std::vector<bool>{true, true, true, false, false, false, false, false}));
  // The file stores the period, 0.02 s, so the rate passes through a reciprocal twice and still
  // has to come back as exactly 50.
  EXPECT_EQ(info->presets[0].frameRate, 50.0f);
  for (int p : {0, 1}) {
    const auto cal = back.GetObjectOfType<CTolvaneFactoryCalReduceObject>(p, false);
    const auto in = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(p, false);
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->preset, p);
    EXPECT_EQ(cal->TypeID, in->TypeID);
    EXPECT_EQ(cal->A, in->A);
    EXPECT_EQ(cal->Overflow, in->Overflow);
    EXPECT_EQ(cal->TMax, in->TMax);
  }
  // No calibration was given for preset 2, so its page holds zeros, and the reader has to take
  // that as "none" rather than make a record of zeros.
  EXPECT_EQ(back.GetObjectOfType<CTolvaneFactoryCalReduceObject>(2, false), nullptr);
  const auto fov = back.GetFOV(false);
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->iHFov, 0.1);
  EXPECT_EQ(fov->iVFov, 1.0 / 3);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    uint8_t preset = 0xEE;
    std::vector<uint16_t> pixels(12);
    // Reads into the array that GetReduceObjects filled, as a caller stepping through a recording
    // would. The records of a preset are overwritten by each of its frames, so they are compared
    // right after the call.
    ASSERT_TRUE(zrk.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3), i, preset, back));
    EXPECT_EQ(preset, order[i]);
    EXPECT_EQ(pixels, Pixels(i));
    const auto r = back.GetObjectOfType<CTolvaneFrameInfoReduceObject>(preset, false);
    const auto w = records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(preset, false);
    EXPECT_EQ(r->timestamp, w->timestamp);
    EXPECT_EQ(r->frameCounter, i);
    EXPECT_EQ(r->numPresets, preset + 1);
    EXPECT_EQ(r->presetNumber, w->presetNumber);
    EXPECT_EQ(r->detectorTemp, w->detectorTemp);
    // Sensor 3 and not sensor 0: sensorTemp[0] was changed between the frames, so the source
    // record no longer holds what the first frame of preset 0 was written with.
    EXPECT_EQ(r->sensorTemp[3], w->sensorTemp[3]);
    EXPECT_EQ(r->integrationTime, w->integrationTime);
    EXPECT_EQ(r->auxWord, w->auxWord);
    EXPECT_EQ(r->lockinMin, w->lockinMin);
    EXPECT_EQ(r->lockinMeanValue[2], w->lockinMeanValue[2]);
    EXPECT_EQ(r->irigFlags, w->irigFlags);
    EXPECT_EQ(r->irigSubsecond, w->irigSubsecond);
    const auto frameInfo = back.GetFrameInfo(preset, false);
    // The frame of preset 2 takes its time from the irig fields, 01:02:03, so the 10:20:30 given
    // as frameTime is not what comes back.
    if (preset != 2) {
      EXPECT_EQ(frameInfo->frameTime.millisecond(), 456);
      EXPECT_EQ(frameInfo->frameTime.microsecond(), 789);
      EXPECT_EQ(frameInfo->frameTime.hour(), 10);
    }
  }
}

TEST(ZRKWriter, PageCountsHeaderSizesAndNames) {
  tqatest::TempDir dir;
  // The header is 3144 bytes and 332 more for each page, with at least one page counted: 3476 for
  // no page or one, 3144 + 996 = 4140 for three, 4472 for four. The page header size stays 0 until
  // there is more than one page.
  const struct {
    const char* name;
    std::vector<int> presets;
    const char* file;
    uint32_t headerSize, pages, pageHeaderSize;
  } cases[] = {
      {"one.zrk", {0}, "one.zrk", 3476, 1, 0},
      {"none.zrk", {}, "none.zrk", 3476, 0, 0},
      {"three-PS2.ZRK", {0, 1, 2}, "three.ZRK", 4140, 3, 332},
      // Presets 0 and 3: the pages run to preset 3, so that page 3 holds preset 3.
      {"gap.zrk", {0, 3}, "gap.zrk", 3144 + 4 * 332, 4, 332},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CReduceObjectArray records;
    Describe(records, c.presets);
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file(c.name)), records, 0));
    if (!c.presets.empty()) {
      // Uses the highest preset of the list, which for gap.zrk is 3. A writer that numbered pages
      // by counting the available presets would put that frame on page 2.
      ASSERT_TRUE(Put(zrk, static_cast<uint8_t>(c.presets.back()), records, 1));
    }
    zrk.Close();
    std::map<std::string, std::string> d = Dump(tqa::towide(dir.file(c.file)));
    EXPECT_EQ(d["headerSize"], std::to_string(c.headerSize));
    EXPECT_EQ(d["numPages"], std::to_string(c.pages));
    EXPECT_EQ(d["pageHeaderSize"], std::to_string(c.pageHeaderSize));
    // The one frame adds 1040 bytes. The case without presets writes no frame, so its file is the
    // header alone.
    EXPECT_EQ(d["size"], std::to_string(c.headerSize + (c.presets.empty() ? 0 : 1040)));
    if (std::string(c.name) == "gap.zrk") {
      EXPECT_EQ(d["page3.integrationTime"], "0.0044999998062849045");
      ASSERT_TRUE(zrk.Open(Native(), tqa::towide(dir.file(c.file)), 0));
      // Reading the gap recording back closes the circle: preset 3 is written as page number 4 and
      // has to map to 3 again.
      EXPECT_EQ(zrk.GetPreset(0), 3);
    }
    tqa::fileSystem()->RemoveFile(tqa::towide(dir.file(c.file)));
  }
  // "-PS<n>" is looked for in the file name only.
  tqa::fileSystem()->MakeDir(tqa::towide(dir.file("x-PS1.d")), false);
  CReduceObjectArray records;
  Describe(records, {0});
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file("x-PS1.d/rec")), records, 0));
  // The folder name keeps its "-PS1", because cutting it would point to a folder that does not
  // exist. The name without an extension is also left as it was given.
  EXPECT_EQ(zrk.GetFilename(0), tqa::towide(dir.file("x-PS1.d/rec")));
  zrk.Close();
  tqa::fileSystem()->RemoveDir(tqa::towide(dir.file("x-PS1.d")), true);
}

// A frame with its time but without the camera's frame record (a copy decoded from a
// format that keeps only frame times): written, with zero readings in its header, and read
// back exact beside a frame that had the record.
TEST(ZRKWriter, AFrameWithoutTheCameraRecordIsWrittenWithoutReadings) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Describe(records, {0});
  CReduceObjectArray bare;
  // Works on a duplicate, since the full description is needed again for Create and for the second
  // frame, and removing the record from the original would take it from both.
  records.Duplicate(bare);
  bare.RemoveObjectOfType(CTolvaneFrameInfoReduceObject::typeID, 0);
  ASSERT_EQ(bare.GetObjectOfType<CTolvaneFrameInfoReduceObject>(0, false), nullptr);
  const std::wstring path = tqa::towide(dir.file("bare.zrk"));
  {
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Create(Native(), path, records, 0));
    ASSERT_TRUE(Put(zrk, 0, bare, 5));
    ASSERT_TRUE(Put(zrk, 0, records, 6));
    EXPECT_TRUE(zrk.Finish());
  }
  CZRKImagerFile back;
  ASSERT_TRUE(back.Open(Native(), path, 0));
  ASSERT_EQ(back.numFrames(), 2u);
  // The first frame reads zero and the second reads the camera's value. A writer that kept the
  // last header it filled, or a reader that did, would mix the two up.
  const float detector[] = {0.0f, 310.5f};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    std::vector<uint16_t> v(12);
    uint8_t preset = 9;
    // A new array for each frame, so that a value from one frame cannot stand in for a missing one
    // in the other.
    CReduceObjectArray frame;
    ASSERT_TRUE(back.GetReduceObjects(frame));
    ASSERT_TRUE(back.GetFrame(TypedImageView(v.data(), EDataType::UInt16, 4, 3), k, preset, frame));
    EXPECT_EQ(v, Pixels(5 + k));
    const auto r = frame.GetObjectOfType<CTolvaneFrameInfoReduceObject>(0, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->detectorTemp, detector[k]);
  }
}

TEST(ZRKWriter, FramesRefused) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Describe(records, {0, 1});
  CZRKImagerFile zrk;
  std::vector<uint8_t> buffer(64);
  // Before Create there is no image size and no file, so even a well-formed view has to be
  // refused.
  EXPECT_FALSE(zrk.PutFrame(TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 0, records));  // not created
  ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file("r.zrk")), records, 0));
  const struct {
    const char* what;
    TypedImageView view;
    // The description covers presets 0 and 1. Preset 8 is past the eight that exist, while preset
    // 3 is a legal number for which no frame-info record was made; the two are refused for
    // different reasons.
    uint8_t preset;
  } cases[] = {
      {"8-bit", TypedImageView(buffer.data(), EDataType::UInt8, 4, 3), 0},
      {"padded rows", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3, 10), 0},
      {"another size", TypedImageView(buffer.data(), EDataType::UInt16, 4, 2), 0},
      {"preset 8", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 8},
      {"no frame-info record", TypedImageView(buffer.data(), EDataType::UInt16, 4, 3), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(zrk.PutFrame(c.view, c.preset, records));
  }
  EXPECT_EQ(zrk.numFrames(), 0u);
  // A stream that takes no more bytes: the frame is refused and not counted.
  tqatest::MemFileSystem fs;
  // The limit comes to 4502 bytes. Two presets need a header of 3144 + 2 * 332 = 3808 bytes, so
  // Create succeeds, and the 694 bytes left are too few for the 1040 of a frame.
  fs.sizeLimit = 3476 + 1016 + 10;
  CZRKImagerFile full;
  ASSERT_TRUE(full.Create(&fs, L"/full.zrk", records, 0));
  EXPECT_FALSE(Put(full, 0, records, 1));
  EXPECT_EQ(full.numFrames(), 0u);
  full.Close();
  zrk.Close();
}

TEST(ZRKWriter, IntoAStream) {
  tqatest::MemFileSystem fs;
  CReduceObjectArray records;
  Describe(records, {0, 1});
  records.GetFOV(true)->valid = true;
  CZRKImagerFile zrk;
  // An empty pointer is refused by the result and must not crash.
  EXPECT_FALSE(zrk.Create(std::unique_ptr<tqa::IFile>(), records, 0));
  ASSERT_TRUE(zrk.Create(fs.OpenFile(L"/s.zrk", tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read |
                                                    tqa::EOpenMode::Write),
                         records, 0));
  EXPECT_EQ(zrk.GetFilename(0), L"");
  ASSERT_TRUE(Put(zrk, 1, records, 3));
  // No file system: no side file, and updates are refused.
  EXPECT_FALSE(zrk.UpdateReduceObject(records.GetFOV(false)));
  // The finished stream goes back to the caller (an extraction into a stream takes it so).
  EXPECT_NE(zrk.ReleaseFile(), nullptr);
  ASSERT_NE(fs.Get(L"/s.zrk"), nullptr);
  // A header with two pages and one frame: 3144 + 664 + 1040 = 4848 bytes.
  EXPECT_EQ(fs.Get(L"/s.zrk")->size(), 3144u + 2 * 332 + 1040);
  // The description has a valid field of view, which would make a side file if the recording had a
  // path. Written into a bare stream it is left out.
  EXPECT_EQ(fs.Get(L"/s.inc"), nullptr);
  ASSERT_TRUE(zrk.Open(&fs, L"/s.zrk", 0));
  EXPECT_EQ(zrk.numFrames(), 1u);
  EXPECT_EQ(zrk.GetPreset(0), 1);
  EXPECT_EQ(FrameHex(zrk, 0), tqatest::Hex(Pixels(3).data(), 24));
  // A record array without a source info or camera changes nothing.
  CReduceObjectArray none;
  EXPECT_FALSE(zrk.Create(&fs, L"/t.zrk", none, 0));
  // Create checks the description before it lets go of the current file, so after the refusal the
  // recording opened above is still there with its frame. A refused Open of a stream behaves
  // differently and leaves no file.
  EXPECT_EQ(zrk.numFrames(), 1u);
}

TEST(ZRKWriter, ChangeNameAndReleaseFile) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Describe(records, {0});
  records.GetFOV(true)->valid = true;
  {
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file("a.zrk")), records, 0));
    // The new name differs from the old one only in letter case. It counts as the same name, so
    // the files are expected to stay a.zrk and a.inc.
    ASSERT_TRUE(zrk.ChangeName(tqa::towide(dir.file("A")), false));
    ASSERT_TRUE(Put(zrk, 0, records, 1));
  }
  EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("a.zrk"))));
  EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("a.inc"))));
  {
    // The workspace given at creation is kept beside the recording, and moves with it.
    auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
    workspace->valid = true;
    workspace->workspaceText = "<workspaceFileSettings note=\"kept\"/>";
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file("b.zrk")), records, 0));
    // The workspace file is written by Create itself, before any frame arrives.
    EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("b.skvset"))));
    ASSERT_TRUE(Put(zrk, 0, records, 1));
    ASSERT_TRUE(zrk.ChangeName(tqa::towide(dir.file("c")), false));
    // Finished by the release, which hands the stream back: the file is complete and renamed.
    EXPECT_NE(zrk.ReleaseFile(), nullptr);
    EXPECT_EQ(zrk.GetFilename(0), L"");
  }
  EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("b.zrk"))));
  EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("b.inc"))));
  EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("b.skvset"))));
  EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("c.inc"))));
  // The frame count in the header shows that the file was finished and not merely closed.
  EXPECT_EQ(Dump(tqa::towide(dir.file("c.zrk")))["numFrames"], "1");
  {
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), tqa::towide(dir.file("c.zrk")), 0));
    CReduceObjectArray back;
    ASSERT_TRUE(zrk.GetReduceObjects(back));
    const auto workspace = back.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->workspaceText, "<workspaceFileSettings note=\"kept\"/>");
  }
  // A file opened for reading gives its stream back.
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(Native(), tqa::towide(dir.file("c.zrk")), 0));
  std::unique_ptr<tqa::IFile> file = zrk.ReleaseFile();
  ASSERT_NE(file, nullptr);
  // One page and one frame, 4516 bytes.
  EXPECT_EQ(file->GetSize(), 3476 + 1040);
  file->Close();
  for (const char* name : {"a.zrk", "a.inc", "c.zrk", "c.inc", "c.skvset"}) Native()->RemoveFile(tqa::towide(dir.file(name)));
}

TEST(ZRKWriter, SideFileUpdates) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Describe(records, {0});
  CZRKImagerFile zrk;
  const auto fov = std::make_shared<CFOVReduceObject>();
  const auto workspace = std::make_shared<CWorkspaceReduceObject>();
  // Closed: the types are known, nothing is written.
  EXPECT_TRUE(zrk.CanUpdateReduceObject(CFOVReduceObject::typeID));
  EXPECT_TRUE(zrk.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  EXPECT_FALSE(zrk.CanUpdateReduceObject(CTolvaneFrameInfoReduceObject::typeID));
  EXPECT_FALSE(zrk.UpdateReduceObject(fov));
  EXPECT_FALSE(zrk.RemoveReduceObject(0, CFOVReduceObject::typeID, -1));

  ASSERT_TRUE(zrk.Create(Native(), tqa::towide(dir.file("u.zrk")), records, 0));
  const std::wstring inc = tqa::towide(dir.file("u.inc"));
  const std::wstring skvset = tqa::towide(dir.file("u.skvset"));
  EXPECT_TRUE(zrk.RemoveReduceObject(3, CFOVReduceObject::typeID, 5));  // no file: still true
  fov->valid = true;
  fov->iHFov = 12.3456789;
  fov->iVFov = 9;
  ASSERT_TRUE(zrk.UpdateReduceObject(fov));
  {
    tqa::CSAFFile saf;
    ASSERT_TRUE(saf.Load(Native(), inc));
    EXPECT_EQ(saf["IHFOV"].ToString(), "12.3457");
    EXPECT_EQ(saf["IVFOV"].ToString(), "9.0000");
    // Stands for a tag that someone else put into the side file. An update has to read the file
    // and change its own two tags, since writing a new file would lose this one.
    saf.SetTagValue("Other", "kept");
    ASSERT_TRUE(saf.Save(Native(), inc, false));
  }
  // An update with an invalid field of view takes the two tags out and leaves the file in place
  // with the tags of others.
  fov->valid = false;
  ASSERT_TRUE(zrk.UpdateReduceObject(fov));
  {
    tqa::CSAFFile saf;
    ASSERT_TRUE(saf.Load(Native(), inc));
    EXPECT_FALSE(saf["IHFOV"].Exists());
    EXPECT_FALSE(saf["IVFOV"].Exists());
    EXPECT_EQ(saf["Other"].ToString(), "kept");
  }
  // The long text comes first on purpose: writing the short one over it without cutting the file
  // would leave the rest of the old text behind "second".
  workspace->workspaceText = "first, longer text";
  ASSERT_TRUE(zrk.UpdateReduceObject(workspace));
  workspace->workspaceText = "second";
  ASSERT_TRUE(zrk.UpdateReduceObject(workspace));
  {
    tqa::CFile text;
    ASSERT_TRUE(text.Open(skvset, tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read));
    std::string bytes(static_cast<size_t>(text.GetSize()), '\0');
    ASSERT_EQ(text.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(bytes, "second");
  }
  // A record of the workspace type that is of another class is refused.
  struct SOther : CFOVReduceObject {
    // Claims the workspace type while being a field of view. The type id alone is therefore not
    // enough to cast by, and the recording has to check the class as well.
    tqa::SGuid GetTypeID() const override { return CWorkspaceReduceObject::typeID; }
  };
  EXPECT_FALSE(zrk.UpdateReduceObject(std::make_shared<SOther>()));
  EXPECT_TRUE(zrk.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, 0));
  EXPECT_FALSE(Native()->FileExists(skvset));
  // Unlike an update with an invalid record, a removal deletes the whole side file, including the
  // tag "Other" that was kept until now.
  EXPECT_TRUE(zrk.RemoveReduceObject(0, CFOVReduceObject::typeID, 0));
  EXPECT_FALSE(Native()->FileExists(inc));
  zrk.Close();
  EXPECT_FALSE(zrk.UpdateReduceObject(workspace));
  Native()->RemoveFile(tqa::towide(dir.file("u.zrk")));
  // Nothing of the temporary files is left beside the recording.
  EXPECT_TRUE(Native()->GetDirectoryListing(tqa::towide(dir.path()), L"*").entries.empty());
}

// A record change the recording does not take is refused naming the recording a host
// opened (not the side file beside it) and the record, with no file beside it touched.
TEST(ZRKWriter, ARefusedChangeNamesTheRecordingAndTheRecord) {
  tqatest::TempDir dir;
  CReduceObjectArray records;
  Describe(records, {0});
  CZRKImagerFile zrk;
  const std::string path = dir.file("r.zrk");
  ASSERT_TRUE(zrk.Create(Native(), tqa::towide(path), records, 0));
  const auto source = records.GetSourceInfo(false);
  const auto parameters = records.GetObjectParameters(true);
  struct SCase {
    const char* what;
    // A std::function because these lambdas capture the recording and the records, which a plain
    // function pointer cannot hold.
    std::function<bool()> change;
    std::string record;
  };
  const std::vector<SCase> cases = {
      {"the source info", [&] { return zrk.UpdateReduceObject(source); }, source->GetName()},
      {"the object parameters", [&] { return zrk.UpdateReduceObject(parameters); }, parameters->GetName()},
      {"the object parameters removed",
       [&] { return zrk.RemoveReduceObject(0, parameters->GetTypeID(), -1); }, parameters->GetName()},
  };
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : Native()->GetDirectoryListing(tqa::towide(dir.path()), L"*").entries)
      names.push_back(tqa::toutf8(e.name));
    // The order of a directory listing is not defined, so it is sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    long count = 0;
    // Runs the change with the log captured. One line is expected for each refusal, so that a host
    // showing the log does not report the same thing twice.
    const std::string lines = tqatest::LoggedBy([&] { EXPECT_FALSE(c.change()); }, count);
    EXPECT_EQ(count, 1) << lines;
    EXPECT_NE(lines.find("takes changes of its field of view and workspace only, not of its " + c.record + " record; \"" +
                         path + "\" and its side files are as they were."),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find(".inc"), std::string::npos) << lines;
    EXPECT_EQ(listing(), before);
  }
}

TEST(ZRKWriter, AWorkspaceWriteFailingHalfWayKeepsThePreviousSettings) {
  const SFixtures& f = Fixtures();
  std::unique_ptr<tqa::IFile> source = Native()->OpenFile(f.path("paged3.zrk"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  tqatest::MemFileSystem::Bytes bytes(static_cast<size_t>(source->GetSize()));
  source->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  tqatest::MemFileSystem fs;
  fs.Put(L"/m.zrk", bytes);
  fs.Put(L"/m.skvset", std::string("previous settings"));
  CZRKImagerFile zrk;
  ASSERT_TRUE(zrk.Open(&fs, L"/m.zrk", 0));
  // Set only after the recording and the old settings are in place, since the recording is far
  // larger than 20 bytes. The 64 characters do not fit, while the 5 of "short" do.
  fs.sizeLimit = 20;
  const auto workspace = std::make_shared<CWorkspaceReduceObject>();
  workspace->workspaceText = std::string(64, 'n');
  EXPECT_FALSE(zrk.UpdateReduceObject(workspace));
  ASSERT_NE(fs.Get(L"/m.skvset"), nullptr);
  // The old text survives only if the new one is written in full somewhere else before it takes
  // the old one's place. Writing straight into the file would leave 20 bytes of the new text here.
  EXPECT_EQ(std::string(fs.Get(L"/m.skvset")->begin(), fs.Get(L"/m.skvset")->end()), "previous settings");
  workspace->workspaceText = "short";
  EXPECT_TRUE(zrk.UpdateReduceObject(workspace));
  EXPECT_EQ(std::string(fs.Get(L"/m.skvset")->begin(), fs.Get(L"/m.skvset")->end()), "short");
}

// Side files belong beside the data file itself: opened through a link in another folder,
// the recording reads and updates the ".inc" beside the file the link leads to, and the
// link's folder gets nothing. A workspace another process saved since this object read
// it refuses the update (one log line), keeping the other's; read anew, the update goes.
TEST(ZRKWriter, SideFilesFollowLinksAndAStaleWorkspaceIsRefused) {
  const SFixtures& f = Fixtures();
  tqatest::TempDir dir;
  const std::string real = dir.file("real"), links = dir.file("links");
  std::filesystem::create_directory(real);
  std::filesystem::create_directory(links);
  std::filesystem::copy_file(tqa::toutf8(f.path("paged3.zrk")), real + "/u.zrk");
  // The target is relative, so it has to be resolved from the folder of the link. Resolved from
  // the current folder of the process, it would lead nowhere.
  std::filesystem::create_symlink("../real/u.zrk", links + "/u.zrk");
  const std::wstring viaLink = tqa::towide(links + "/u.zrk");
  const auto fov = std::make_shared<CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 12;
  fov->iVFov = 9;
  {
    CZRKImagerFile zrk;
    ASSERT_TRUE(zrk.Open(Native(), tqa::towide(real + "/u.zrk"), 0));
    // Makes the ".inc" beside the real file through the real path, so that the reading through the
    // link below has something to find.
    ASSERT_TRUE(zrk.UpdateReduceObject(fov));
  }
  CZRKImagerFile mine;
  ASSERT_TRUE(mine.Open(Native(), viaLink, 0));
  CReduceObjectArray records;
  ASSERT_TRUE(mine.GetReduceObjects(records));
  ASSERT_NE(records.GetFOV(false), nullptr);
  EXPECT_EQ(records.GetFOV(false)->iHFov, 12);
  fov->iHFov = 30;
  ASSERT_TRUE(mine.UpdateReduceObject(fov));
  tqa::CSAFFile inc;
  ASSERT_TRUE(inc.Load(Native(), tqa::towide(real + "/u.inc")));
  EXPECT_EQ(inc["IHFOV"].ToString(), "30.0000");
  EXPECT_EQ(tqatest::FolderNames(links), std::set<std::string>{"u.zrk"});

  tqatest::WriteFile(real + "/u.skvset", std::string("<a/>"));
  // Read again after the file was written, so that this object knows the workspace as it is now.
  // The refusal further down then comes from the child's change and not from this one.
  ASSERT_TRUE(mine.GetReduceObjects(records));
  // A real second process, because the recording has to tell a change made elsewhere from its own.
  // The child starts as a copy of this one but opens the recording with an object of its own.
  const pid_t child = ::fork();
  if (child == 0) {
    // The child reports through its exit code, since a failed GoogleTest check would stay in its
    // own memory. It leaves by _exit because returning would run the remaining tests a second time
    // and destroy objects that belong to the parent.
    bool ok = false;
    {  // closed before the child ends, so that its scratch files go
      CZRKImagerFile theirs;
      CReduceObjectArray read;
      const auto grown = std::make_shared<CWorkspaceReduceObject>();
      grown->workspaceText = "<a/><theirs/>";
      // The child reads before it updates, so its own update is based on the current text and goes
      // through. The && stops at the first step that fails.
      ok = theirs.Open(Native(), viaLink, 0) && theirs.GetReduceObjects(read) && theirs.UpdateReduceObject(grown);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting here makes sure that the child's text is in the file before the parent tries its own
  // update.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first; a child that
  // crashed fails here too.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto stale = std::make_shared<CWorkspaceReduceObject>();
  stale->workspaceText = "<a/><mine/>";
  {
    tqatest::LogCapture log;
    // Both the update and the removal have to be refused, since deleting the file would lose the
    // other process's text just as surely. Each writes one line, hence the two line breaks.
    EXPECT_FALSE(mine.UpdateReduceObject(stale));
    EXPECT_FALSE(mine.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1));
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("another process has changed"), std::string::npos) << lines;
  }
  EXPECT_EQ(tqatest::ReadText(real + "/u.skvset"), "<a/><theirs/>");
  // Reading again brings this object up to date with the file. The caller can then add to the
  // other's text and not replace it, and the update is accepted.
  ASSERT_TRUE(mine.GetReduceObjects(records));
  stale->workspaceText = "<a/><theirs/><mine/>";
  EXPECT_TRUE(mine.UpdateReduceObject(stale));
  EXPECT_EQ(tqatest::ReadText(real + "/u.skvset"), "<a/><theirs/><mine/>");
  EXPECT_EQ(tqatest::FolderNames(links), std::set<std::string>{"u.zrk"});
}
