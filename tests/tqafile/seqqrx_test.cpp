// The format "SEQ-QRX", reading: recordings from an independent writer of the layout
// (Python struct, PIL and ffmpeg, tests/peers/seqqrx_layout.py) open into the frame table
// the containers' lengths give, and deliver the pixels the writer put there whatever
// their coding and byte order; damaged and forged containers are stepped over, end the
// table or fail cleanly. Reading leaves the file as it was. The in-place header editor's
// results are read back by the same peer.

#include "tqafile/seqqrxfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "childcost.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/boundedfile.h"
#include "tqa/memfile.h"
#include "tqa/rcalfile.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/visualpixeldata.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::CSEQQRXImagerFile;
using tqa::file::SRawQRXHeader;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;

namespace {

struct SFixtures {
  tqatest::TempDir dir;
  std::map<std::string, std::vector<std::string>> frames;  // name -> hex of each frame
  std::string file(const std::string& name) const { return dir.file(name + ".seq"); }
  std::wstring path(const std::string& name) const { return tqa::towide(file(name)); }
};

SFixtures* fixtures = nullptr;

const SFixtures& Fixtures() {
  if (fixtures == nullptr) {
    fixtures = new SFixtures;
    tqa::CRCalFile cal;
    cal.SetTag("Camera", "XQ-7");
    if (auto f = tqa::fileSystem()->OpenFile(tqa::towide(fixtures->dir.file("cal.rcal")),
                                             tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Write)) {
      EXPECT_TRUE(cal.Save(f.get(), 0));
    }
    std::istringstream in(tqatest::Peer("seqqrx_layout.py", {"write", fixtures->dir.path()}));
    std::string name, hex;
    for (size_t frame = 0; in >> name >> frame >> hex;) fixtures->frames[name].push_back(hex);
  }
  return *fixtures;
}

struct SCleanup : testing::Environment {
  void TearDown() override {
    delete fixtures;
    fixtures = nullptr;
  }
};
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new SCleanup);

tqa::IFileSystem* Native() { return tqa::fileSystem(); }

// The frame's pixels as hex, or "refused".
std::string FrameHex(CSEQQRXImagerFile& seq, uint32_t frame, CReduceObjectArray* records = nullptr) {
  std::vector<uint16_t> pixels(size_t{seq.width()} * seq.height(), 0xDEAD);
  CReduceObjectArray own;
  uint8_t preset = 0xEE;
  if (!seq.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, seq.width(), seq.height()), frame, preset,
                    records != nullptr ? *records : own)) {
    return "refused";
  }
  EXPECT_EQ(preset, 0);
  return tqatest::Hex(pixels.data(), pixels.size() * 2);
}

TEST(SEQQRXTest, FramesOfEveryCodingAndByteOrderAreTheWritersPixels) {
  // name, frames expected, width, height
  const struct {
    const char* name;
    uint32_t frames, width, height;
  } cases[] = {
      {"le", 3, 4, 3},        {"be", 2, 4, 3},     {"half", 1, 320, 240},  {"png", 1, 5, 4},
      {"png_be", 1, 5, 4},    {"jpegls", 1, 6, 4}, {"damaged", 3, 4, 3},   {"reversed_later", 2, 4, 3},
      {"v101", 1, 4, 3},      {"limit", 1, 2048, 1536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path(c.name), 0));
    EXPECT_EQ(seq.numFrames(), c.frames);
    EXPECT_EQ(seq.width(), c.width);
    EXPECT_EQ(seq.height(), c.height);
    const auto& expected = Fixtures().frames.at(c.name == std::string("limit") ? "le" : c.name);
    if (c.name == std::string("limit")) continue;  // its pixels are a stub
    ASSERT_EQ(expected.size(), c.frames);
    for (uint32_t k = 0; k < c.frames; ++k) EXPECT_EQ(FrameHex(seq, k), expected[k]) << "frame " << k;
    // Frames from numFrames on are refused, not appended.
    EXPECT_EQ(FrameHex(seq, c.frames), "refused");
  }
}

TEST(SEQQRXTest, TheFrameTableStepsOverOneDamagedContainer) {
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("damaged"), 0));
  ASSERT_EQ(seq.frames().size(), 3u);
  const int64_t length = seq.frames()[0].size;
  EXPECT_EQ(seq.frames()[1].offset, length);
  EXPECT_EQ(seq.frames()[2].offset, 3 * length);
  // Two in a row end the table after the first frame.
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("damaged2"), 0));
  EXPECT_EQ(seq.numFrames(), 1u);
}

TEST(SEQQRXTest, OpensThatFailAndFramesThatAreRefused) {
  for (const char* name : {"wide", "high", "reversed_first", "no_basic"}) {
    SCOPED_TRACE(name);
    CSEQQRXImagerFile seq;
    EXPECT_FALSE(seq.Open(Native(), Fixtures().path(name), 0));
    EXPECT_EQ(seq.numFrames(), 0u);
    // The caller keeps its file when Open(file) fails.
    std::unique_ptr<tqa::IFile> f = Native()->OpenFile(Fixtures().path(name), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(seq.Open(std::move(f), 0));
    EXPECT_NE(f, nullptr);
  }
  // Frames that open but whose pixels do not hold a frame.
  for (const char* name : {"raw_short", "half_short", "jpegls_31", "jpegls_cut", "jpegls_bad", "jpegls_size",
                           "hostile_text", "hostile_1bit"}) {
    SCOPED_TRACE(name);
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), Fixtures().path(name), 0));
    EXPECT_EQ(FrameHex(seq, 0), "refused");
  }
  // Views of another type, size or layout.
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("le"), 0));
  std::vector<uint16_t> pixels(64);
  CReduceObjectArray records;
  uint8_t preset = 0;
  EXPECT_FALSE(seq.GetFrame(TypedImageView(pixels.data(), EDataType::Int16, 4, 3), 0, preset, records));
  EXPECT_FALSE(seq.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 3, 4), 0, preset, records));
  EXPECT_FALSE(seq.GetFrame(TypedImageView(pixels.data(), EDataType::UInt16, 4, 3, 10), 0, preset, records));
}

// A recording found by fuzzing whose gain table claims the bytes of the first container's
// other entries: refused at open with one line (a change of the table would cut them).
TEST(SEQQRXTest, ARecordingWhoseEntriesOverlapIsRefused) {
  const std::string path = tqatest::DataPath("hostile/seqqrx-gain-covers-frame-entries-6083b.seq");
  const Bytes before = tqatest::ReadFile(path);
  CSEQQRXImagerFile seq;
  tqatest::LogCapture log;
  EXPECT_FALSE(seq.Open(Native(), tqa::towide(path), 0));
  const std::string lines = log.Take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find("CQRXFile::ReadHeader: Error: entry 2 starts inside entry 1."), std::string::npos) << lines;
  EXPECT_EQ(tqatest::ReadFile(path), before);
}

// A frame found by fuzzing whose JPEG-LS stream has FF D9 only inside a comment segment
// and its scan data run to the end of the entry: refused at once, not after the seconds
// the codec spends looking for the marker.
TEST(SEQQRXTest, AJpegLsFrameWithoutItsEndOfImageIsRefusedAtOnce) {
  const tqatest::SChildCost cost = tqatest::CostInChild([] {
    CSEQQRXImagerFile seq;
    if (!seq.Open(Native(), tqa::towide(tqatest::DataPath("hostile/jpegls-frame-eoi-in-comment-2686b.seq")), 0))
      return -1;
    return FrameHex(seq, 0) == "refused" ? 0 : 1;
  });
  ASSERT_TRUE(cost.finished) << "the child ran past its processor-time cap";
  EXPECT_EQ(cost.result, 0);
  EXPECT_LT(cost.cpuSeconds, 1.0);
}

TEST(SEQQRXTest, RecordsOfTheFrameAndOfTheFirstContainer) {
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), Fixtures().path("le"), 0));
  EXPECT_TRUE(seq.hasFileDate());
  EXPECT_TRUE(seq.gps().isValid());
  EXPECT_EQ(seq.gps().latitude, 47.25);
  EXPECT_EQ(seq.gps().longitude, -8.5);
  CReduceObjectArray records;
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(FrameHex(seq, k, &records), "refused");
    const auto info = records.GetFrameInfoForStream(0, 0, false);
    const auto camera = records.GetObjectOfTypeForStream<tqa::reduce::CBrevixCameraInfoReduceObject>(0, -1, false);
    const auto cal = records.GetObjectOfTypeForStream<tqa::reduce::CBrevixFactoryCalReduceObject>(0, 0, false);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(cal, nullptr);
    EXPECT_TRUE(cal->valid);
    EXPECT_EQ(info->frame, k);
    EXPECT_EQ(camera->basicData.Get<uint16_t>(24), k);
    EXPECT_EQ(camera->basicData.Get<uint16_t>(12), 3);  // lastX of a 4-wide frame
    // Only the second frame carries marks (0x11: mark and mark start).
    EXPECT_EQ(info->frameExtra.GetValue("Mark"), k == 1 ? "T" : "");
    EXPECT_EQ(info->frameExtra.GetValue("MarkStart"), k == 1 ? "T" : "");
    EXPECT_EQ(info->frameExtra.GetValue("MarkStop"), k == 1 ? "F" : "");
  }
  // The calibration of the first container.
  CSEQQRXImagerFile calibrated;
  ASSERT_TRUE(calibrated.Open(Native(), Fixtures().path("calibrated"), 0));
  EXPECT_EQ(calibrated.numFrames(), 2u);
  std::string cameraTag;
  EXPECT_TRUE(calibrated.calibration().GetTag("Camera", cameraTag));
  EXPECT_EQ(cameraTag, "XQ-7");
  calibrated.Close();
  EXPECT_FALSE(calibrated.calibration().GetTag("Camera", cameraTag));
  // The third frame's visual image, a 4 x 2 bitmap from PIL.
  const auto visual = records.GetObjectOfTypeForStream<tqa::reduce::CVisualPixelDataReduceObject>(0, -1, false);
  ASSERT_NE(visual, nullptr);
  EXPECT_EQ(visual->visualImage.width, 4u);
  EXPECT_EQ(visual->visualImage.height, 2u);
  // A big-endian record reads as the little-endian one.
  CSEQQRXImagerFile be;
  ASSERT_TRUE(be.Open(Native(), Fixtures().path("be"), 0));
  CReduceObjectArray beRecords;
  ASSERT_NE(FrameHex(be, 1, &beRecords), "refused");
  const auto camera = beRecords.GetObjectOfTypeForStream<tqa::reduce::CBrevixCameraInfoReduceObject>(0, -1, false);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->basicData.IsNativeOrder());
  EXPECT_EQ(camera->basicData.Get<uint16_t>(24), 1);
}

TEST(SEQQRXTest, TheCameraModelIsTheStoredText) {
  tqa::SBasicData r;
  std::memcpy(r.bytes + 212, "XQ-640 rev 2\0junk", 18);
  EXPECT_EQ(CSEQQRXImagerFile::CameraModel(r), "XQ-640 rev 2");
  // A text filling its 32 bytes ends there, not in the next field.
  std::memset(r.bytes + 212, 'M', 40);
  EXPECT_EQ(CSEQQRXImagerFile::CameraModel(r), std::string(32, 'M'));
}

TEST(SEQQRXTest, ReadingAWritableCopyLeavesItsBytes) {
  tqatest::TempDir dir;
  const Bytes original = tqatest::ReadFile(Fixtures().file("le"));
  tqatest::WriteFile(dir.file("copy.seq"), original);
  {
    CSEQQRXImagerFile seq;
    std::unique_ptr<tqa::IFile> f =
        Native()->OpenFile(tqa::towide(dir.file("copy.seq")), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
    ASSERT_TRUE(seq.Open(std::move(f), 0));
    CReduceObjectArray records;
    for (uint32_t k = 0; k < 4; ++k) FrameHex(seq, k, &records);
    uint8_t preset = 0;
    EXPECT_TRUE(seq.GetReduceObjectsForFrame(2, preset, records));
    seq.Close();
  }
  EXPECT_EQ(tqatest::ReadFile(dir.file("copy.seq")), original);
}

TEST(SEQQRXTest, ProbesAndTheDefaultExtension) {
  EXPECT_TRUE(CSEQQRXImagerFile::CanOpen(Native(), Fixtures().path("le"), 0));
  // The probe is the open's walk to the first frame: a frame wider than the format holds
  // is refused by both.
  EXPECT_FALSE(CSEQQRXImagerFile::CanOpen(Native(), Fixtures().path("wide"), 0));
  EXPECT_FALSE(CSEQQRXImagerFile::CanOpen(Native(), Fixtures().path("no_basic"), 0));
  EXPECT_FALSE(CSEQQRXImagerFile::IsFendrel(Native(), Fixtures().path("le")));
  EXPECT_TRUE(CSEQQRXImagerFile::IsFendrel(Native(), Fixtures().path("fendrel")));
  EXPECT_FALSE(CSEQQRXImagerFile::IsFendrel(Native(), Fixtures().path("no_basic")));
  std::unique_ptr<tqa::IFile> f = Native()->OpenFile(Fixtures().path("png"), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
  ASSERT_NE(f, nullptr);
  f->Seek(0, tqa::IFile::kBegin);
  EXPECT_TRUE(CSEQQRXImagerFile::CanOpenFile(f.get(), 0));
  EXPECT_EQ(f->GetPosition(), 0);
  CReduceObjectArray records;
  EXPECT_EQ(CSEQQRXImagerFile::GetDefaultExtension(records, tqa::file::kFlagSingleFrame), L".img");
  EXPECT_EQ(CSEQQRXImagerFile::GetDefaultExtension(records, 0), L".seq");
  // The registry finds the format by its probe.
  auto opened = tqa::file::imagerFileFactory()->Open(Native(), Fixtures().path("le"), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_STREQ(opened->GetName(), "SEQ-QRX");
}

// The probe and the open walk a file alike: every recording the tests make, and the
// hostile ones kept, cut at every length (the larger ones' first part at every 13th), are
// taken by both or refused by both, through a caller's stream and, for those the probe
// once refused while the open took them, by path and through the registry; a frame taken
// is held to what the file holds.
TEST(SEQQRXTest, TheProbeAndTheOpenAgreeOnEveryCutOfEveryRecording) {
  std::vector<std::pair<std::string, bool>> files;  // path, whether kept in the tests' data
  for (const auto& e : std::filesystem::directory_iterator(Fixtures().dir.path()))
    if (e.path().extension() == ".seq") files.emplace_back(e.path().string(), false);
  for (const char* folder : {"hostile/seqqrx-cut", "hostile/seqqrx-tail"}) {
    for (const auto& e : std::filesystem::directory_iterator(tqatest::DataPath(folder)))
      if (e.path().extension() != ".md" && e.path().extension() != ".py") files.emplace_back(e.path().string(), true);
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 30u);
  tqatest::LogCapture log;
  for (const auto& [path, kept] : files) {
    const Bytes whole = tqatest::ReadFile(path);
    // One copy of the file, each cut a window over it.
    std::shared_ptr<tqa::CMemFile> file = tqa::CMemFile::Create();
    tqatest::Fill(*file, whole);
    // Each cut is opened anew: at every length in the last container, at every
    // 13th before.
    const size_t dense = whole.size() <= 2048 ? 0 : whole.size() - 2048;
    size_t taken = 0;
    for (size_t cut = 0; cut <= whole.size(); cut += cut < dense ? 13 : 1) {
      SCOPED_TRACE(path + " cut at " + std::to_string(cut));
      auto stream = std::make_unique<tqa::CBoundedFile>(file, 0, static_cast<int64_t>(cut));
      const bool probed = CSEQQRXImagerFile::CanOpenFile(stream.get(), 0);
      CSEQQRXImagerFile seq;
      const bool opened = seq.Open(std::move(stream), 0);
      ASSERT_EQ(probed, opened);
      if (opened) {
        ++taken;
        const auto& last = seq.frames().back();
        EXPECT_LE(last.offset + last.size, static_cast<int64_t>(cut));
      }
      // By path and through the registry where the probe once refused what the open took,
      // at every 7th length and the last 256.
      if (!kept || (path.find("registry") == std::string::npos && path.find("probe") == std::string::npos) ||
          (cut % 7 != 0 && cut + 256 < whole.size()))
        continue;
      tqatest::MemFileSystem fs;
      fs.Put(L"/r.seq", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      CSEQQRXImagerFile byPath;
      EXPECT_EQ(CSEQQRXImagerFile::CanOpen(&fs, L"/r.seq", 0), opened);
      EXPECT_EQ(byPath.Open(&fs, L"/r.seq", 0), opened);
      const auto registry = tqa::file::imagerFileFactory()->Open(&fs, L"/r.seq", 0);
      EXPECT_EQ(registry != nullptr && std::string(registry->GetName()) == "SEQ-QRX", opened);
      if (registry != nullptr) registry->Close();
    }
    // Every file whole opens but for the layout's refused ones.
    EXPECT_TRUE(taken > 0 || !kept) << path;
  }
  (void)log.Take();
}

TEST(SEQQRXTest, ChangeNameRenamesOnCloseOnlyWhenTheNameDiffers) {
  tqatest::TempDir dir;
  const Bytes bytes = tqatest::ReadFile(Fixtures().file("le"));
  tqatest::WriteFile(dir.file("B.SEQ"), bytes);
  tqatest::WriteFile(dir.file("a.seq"), bytes);
  {
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("B.SEQ")), 0));
    EXPECT_TRUE(seq.ChangeName(tqa::towide(dir.file("b")), false));
    EXPECT_FALSE(seq.renamePending());
  }
  {
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("a.seq")), 0));
    EXPECT_TRUE(seq.ChangeName(tqa::towide(dir.file("b")), false));
    EXPECT_TRUE(seq.renamePending());
    EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("a.seq"))));
    seq.Close();
    EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("a.seq"))));
    EXPECT_EQ(tqatest::ReadFile(dir.file("b.seq")), bytes);
  }
  // A file handed over by the caller is never renamed.
  tqatest::WriteFile(dir.file("c.seq"), bytes);
  {
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native()->OpenFile(tqa::towide(dir.file("c.seq")), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read), 0));
    seq.ChangeName(tqa::towide(dir.file("d")), true);
    seq.Close();
    EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file("c.seq"))));
    EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("d.img"))));
  }
}

// Creating over a stream is the writer's; this one takes any stream and says it did.
class CAcceptingCreate : public CSEQQRXImagerFile {
 public:
  bool Create(std::unique_ptr<tqa::IFile>&& file, CReduceObjectArray&, uint32_t) override {
    file_ = std::move(file);
    return true;
  }
  using CSEQQRXImagerFile::Create;
};

TEST(SEQQRXTest, CreateByAPresetNameCreatesTheRecordingName) {
  tqatest::TempDir dir;
  const struct {
    const char* given;
    const char* created;
  } cases[] = {{"rec-PS2.seq", "rec.seq"}, {"x-ps0.img", "x.img"}, {"rec-PS22.seq", "rec-PS22.seq"},
               {"plain.seq", "plain.seq"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    CAcceptingCreate seq;
    CReduceObjectArray records;
    ASSERT_TRUE(seq.Create(Native(), tqa::towide(dir.file(c.given)), records, 0));
    EXPECT_EQ(seq.GetFilename(0), tqa::towide(dir.file(c.created)));
    seq.Close();
    EXPECT_TRUE(Native()->FileExists(tqa::towide(dir.file(c.created))));
  }
  // Without a writer the base refuses, and Create by path fails cleanly.
  CSEQQRXImagerFile plain;
  CReduceObjectArray records;
  EXPECT_FALSE(plain.Create(Native(), tqa::towide(dir.file("none-PS1.seq")), records, 0));
  EXPECT_EQ(plain.GetFilename(0), L"No File");
  EXPECT_FALSE(Native()->FileExists(tqa::towide(dir.file("none.seq"))));
}

std::string Dump(const std::string& file, int64_t base) {
  return tqatest::Peer("seqqrx_layout.py", {"dump", file, std::to_string(base)});
}

TEST(SEQQRXTest, TheHeaderEditorGrowsAddsResizesAndRemoves) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("e.seq"), tqatest::ReadFile(Fixtures().file("le")));
  int64_t base = 0;
  {
    CSEQQRXImagerFile seq;
    ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("e.seq")), 0));
    base = seq.frames()[2].offset;
  }
  const std::string before = Dump(dir.file("e.seq"), base);
  std::unique_ptr<tqa::IFile> f =
      Native()->OpenFile(tqa::towide(dir.file("e.seq")), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
  ASSERT_NE(f, nullptr);
  SRawQRXHeader h;
  ASSERT_TRUE(h.Load(f.get(), base));
  EXPECT_EQ(h.indexSlots, 3u);  // basic data, pixels, visual image
  EXPECT_EQ(h.CountFreeSlots(), 0u);
  EXPECT_EQ(h.AddEntry(3846, 0, 100, 5), -1);
  ASSERT_TRUE(h.GrowIndex(f.get(), 4));
  EXPECT_EQ(h.CountFreeSlots(), 1u);
  const int64_t at = h.base + h.end;
  ASSERT_TRUE(f->Insert(at, 5));
  const int slot = h.AddEntry(3846, 0, 100, 5);
  ASSERT_EQ(slot, 3);
  EXPECT_EQ(h.slots[3].dataOffset + h.base, at);
  f->Seek(at, tqa::IFile::kBegin);
  f->Write("hello", 5);
  ASSERT_TRUE(h.Store(f.get()));
  const std::string grown = Dump(dir.file("e.seq"), base);
  EXPECT_NE(grown, before);
  EXPECT_NE(grown.find("3 3846 0 100 4 " + std::to_string(at - base) + " 5"), std::string::npos) << grown;
  EXPECT_EQ(h.FindEntry(3846, 0xFFFF), 3);
  EXPECT_EQ(h.FindEntry(14, 1), -1);
  // Resizing the pixels moves the entries behind them.
  const uint32_t visualOffset = h.slots[2].dataOffset;
  ASSERT_TRUE(h.ResizeEntry(f.get(), 1, h.slots[1].dataSize + 6));
  EXPECT_EQ(h.slots[2].dataOffset, visualOffset + 6);
  ASSERT_TRUE(h.ResizeEntry(f.get(), 1, h.slots[1].dataSize - 6));
  ASSERT_TRUE(h.Store(f.get()));
  EXPECT_EQ(Dump(dir.file("e.seq"), base), grown);
  ASSERT_TRUE(h.RemoveEntry(f.get(), 3));
  EXPECT_FALSE(h.RemoveEntry(f.get(), 4));
  // The slot is free again: its offset and size are no entry's, and nothing moves for them.
  const std::string removed = Dump(dir.file("e.seq"), base);
  EXPECT_FALSE(h.ResizeEntry(f.get(), 3, 10));
  EXPECT_FALSE(h.RemoveEntry(f.get(), 3));
  ASSERT_TRUE(h.Store(f.get()));
  EXPECT_EQ(Dump(dir.file("e.seq"), base), removed);
  EXPECT_FALSE(h.ResizeEntry(f.get(), -1, 0));
  f.reset();
  // The recording still reads the same frames.
  CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Open(Native(), tqa::towide(dir.file("e.seq")), 0));
  ASSERT_EQ(seq.numFrames(), 3u);
  EXPECT_EQ(FrameHex(seq, 2), Fixtures().frames.at("le")[2]);
}

TEST(SEQQRXTest, TheHeaderEditorRefusesHostileHeaders) {
  const Bytes good = tqatest::ReadFile(Fixtures().file("png"));
  const auto patched = [&](size_t at, uint32_t v) {
    Bytes b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The second slot's data moved inside the first slot's.
  const auto inside = [&](uint32_t size) {
    Bytes b = good;
    uint32_t first = 0, firstSize = 0;
    std::memcpy(&first, b.data() + 64 + 12, 4);
    std::memcpy(&firstSize, b.data() + 64 + 16, 4);
    EXPECT_GT(firstSize, 2u);
    const uint32_t at = first + 1;
    std::memcpy(b.data() + 96 + 12, &at, 4);
    std::memcpy(b.data() + 96 + 16, &size, 4);
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
    const char* logged = nullptr;
  } cases[] = {
      {"magic", patched(0, 0x58585858)},
      {"101 slots", patched(28, 101)},
      {"index elsewhere", patched(24, 96)},
      {"offset + size past 4 GiB", patched(64 + 12, 0xFFFFFF00)},
      {"cut short", Bytes(good.begin(), good.begin() + 80)},
      {"an entry in the header", patched(64 + 12, 0)},
      {"an entry in the index", patched(64 + 12, 64 + 8)},
      {"found by fuzzing: stored unloadable", tqatest::ReadFile(tqatest::DataPath("hostile/crash-entry-over-index-stored-unloadable-217b"))},
      {"found by fuzzing: grown over the index", tqatest::ReadFile(tqatest::DataPath("hostile/crash-entry-over-index-grow-2670b"))},
      // Shrinking the outer entry would cut the inner one's bytes and keep its offset.
      {"an entry inside another", inside(1), "SRawQRXHeader::Load: Error: an entry starts inside another."},
      {"an empty entry inside another", inside(0), "SRawQRXHeader::Load: Error: an entry starts inside another."},
      {"found by fuzzing: an entry inside another",
       tqatest::ReadFile(tqatest::DataPath("hostile/rawqrxheader-inner-entry-162b")),
       "SRawQRXHeader::Load: Error: an entry starts inside another."},
      {"found by fuzzing: two entries inside a third",
       tqatest::ReadFile(tqatest::DataPath("hostile/rawqrxheader-two-inside-third-256b")),
       "SRawQRXHeader::Load: Error: an entry starts inside another."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tqa::CMemFile f = tqatest::FileOf(c.bytes);
    SRawQRXHeader h;
    tqatest::LogCapture log;
    EXPECT_FALSE(h.Load(&f, 0));
    const std::string lines = log.Take();
    if (c.logged != nullptr) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
      EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    }
  }
  tqa::CMemFile f = tqatest::FileOf(good);
  SRawQRXHeader h;
  EXPECT_TRUE(h.Load(&f, 0));
  EXPECT_FALSE(h.GrowIndex(&f, 101));
}

}  // namespace
