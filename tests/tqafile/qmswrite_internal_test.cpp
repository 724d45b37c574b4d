// Writing QMS files: the vector file the writer measures headers with, the factory hooks,
// both layouts in both frame forms, finishing, renaming and what a failing or killed
// writer leaves behind. Every written file is checked by an independent reader of the
// layout (tests/peers/qms.py check: blocks tile the file, record CRCs are zlib.crc32,
// frame-time records and index entries as written) and read back by our reader.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "logcapture.h"
#include "formats/qms/qmslayout.h"
#include "formats/qms/vectorfile.h"
#include "framework/formatlimits.h"
#include "memfs.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile/qmsfile.h"
#include "tqafile_imagerfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/filter.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

namespace {

using tqa::SGuid;
using tqa::file::CQMSImagerFile;
using tqa::file::CQMSImagerFileStream;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;

// ---------------------------------------------------------------------------------------
// The vector file.

TEST(QMSVectorFile, LimitGapsSeeksAndSizes) {
  std::vector<uint8_t> v;
  CVectorFile f(v);
  EXPECT_TRUE(f.canRead());
  EXPECT_TRUE(f.canWrite());
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Seeks, clamped, and the origins nobody knows.
  struct Seek { int64_t offset; uint32_t origin; int64_t expected; };
  for (const Seek& s : {Seek{-5, 1, 0}, Seek{0x50000000, 1, 0x40000000}, Seek{7, 1, 7}, Seek{3, 0, 7}, Seek{3, 4, 7},
                        Seek{-2, 2, 5}, Seek{-1, 3, 0}, Seek{100, 3, 100}}) {
    EXPECT_EQ(f.Seek(s.offset, s.origin), s.expected) << s.offset << " " << s.origin;
    EXPECT_EQ(f.GetSize(), 0);
  }
  // The gap before a write past the end is zero.
  EXPECT_EQ(f.Write(ten, 4), 4u);
  ASSERT_EQ(v.size(), 104u);
  EXPECT_EQ(std::count(v.begin(), v.begin() + 100, 0), 100);
  EXPECT_EQ(v[100], 1);
  uint8_t back[8] = {};
  EXPECT_EQ(f.Read(back, 8), 0u);  // at the end
  f.Seek(101, 1);
  EXPECT_EQ(f.Read(back, 8), 3u);
  EXPECT_EQ(back[0], 2);
  // Six bytes below the limit: six written, then nothing.
  f.Seek(0x40000000 - 6, 1);
  EXPECT_EQ(f.Write(ten, 10), 6u);
  EXPECT_EQ(f.GetSize(), 0x40000000);
  EXPECT_EQ(f.Write(ten, 10), 0u);
  EXPECT_FALSE(f.SetSize(0x40000001));
  EXPECT_FALSE(f.SetSize(-1));
  EXPECT_EQ(f.GetSize(), 0x40000000);
  f.Seek(20, 1);
  EXPECT_TRUE(f.SetSize(0));
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_EQ(f.GetPosition(), 20);
  EXPECT_EQ(f.Read(back, 8), 0u);
  EXPECT_EQ(f.Reopen(0), false);
}

// ---------------------------------------------------------------------------------------
// Recordings to write.

// A pixel type of this test whose filter finds the time in the frame: no frame-time
// records in the byte form.
constexpr SGuid kTimedPixels{0x6B2F1D4C, 0x8E32, 0x4A1B, {0xAD, 0x66, 0x1C, 0x2E, 0x3F, 0x40, 0x5B, 0x6C}};

struct TimedFilter : tqa::reduce::IFilter {
  const char* GetName() override { return "QMS write test"; }
  bool HasPixels(SGuid) override { return true; }
  bool GetPixels(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::TypedImageView&) override { return false; }
  bool ParseFrame(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint16_t, tqa::TypedImageView,
                  tqa::reduce::CReduceObjectArray&, uint8_t&) override {
    return false;
  }
  bool ParseTime(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  bool ParseBasicInfo(tqa::Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset, uint64_t&,
                      tqa::CDateTime&) override {
    preset = 0;
    return true;
  }
  bool HasTime(SGuid) override { return true; }
};

void RegisterTimedFilter() {
  static const bool once = [] {
    tqa::RegisterPixelType(kTimedPixels, "QMS write test", 2, tqa::EDataType::UInt16, tqa::kPixelTypeRoot);
    return tqa::reduce::filterFactory()->Register<TimedFilter>("QMS write test",
                                                               tqa::reduce::SFilterFactoryExtraStuff({kTimedPixels}));
  }();
  ASSERT_TRUE(once);
}

constexpr uint16_t kW = 4, kH = 2;
constexpr uint32_t kFrameBytes = kW * kH * 2;

void Recording(CReduceObjectArray& records, int streams, SGuid pixelType = tqa::kPixelTypeGrayscaleUInt16,
               bool userEntries = false) {
  for (int s = 0; s < streams; ++s) {
    auto info = records.GetSourceInfoForStream(static_cast<uint16_t>(s), true);
    info->imageWidth = info->frameWidth = info->packetWidth = kW;
    info->imageHeight = info->frameHeight = info->packetHeight = kH;
    info->pixelType = pixelType;
    info->dataType = tqa::EDataType::UInt16;
    if (userEntries) {
      auto frameInfo = records.GetFrameInfoForStream(static_cast<uint16_t>(s), 0, true);
      frameInfo->frameExtra.Add("Gain", "5", "", "Int32");
    }
  }
}

Bytes Pixels(int stream, int frame, size_t n = kFrameBytes) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + frame * 31 + stream * 101 + 1);
  return b;
}

// A whole second per frame, in UTC.
tqa::CDateTime TimeOf(int frame) {
  return tqa::CDateTime::FromTimestampFiletime(130000000000000000 + int64_t{frame} * 10000000, tqa::CDateTime::Utc,
                                               std::nullopt);
}

CQMSImagerFileStream* Stream(CQMSImagerFile& qms, uint16_t i) { return static_cast<CQMSImagerFileStream*>(qms.stream(i)); }

bool PutImage(CQMSImagerFile& qms, uint16_t stream, int frame, uint8_t preset = 0) {
  Bytes px = Pixels(stream, frame);
  tqa::TypedImageView view(px.data(), tqa::EDataType::UInt16, kW, kH);
  CReduceObjectArray frameRecords;
  auto info = frameRecords.GetFrameInfo(preset, true);
  info->frameTime = TimeOf(frame);
  info->frameExtra.Add("Gain", std::to_string(frame), "", "Int32");
  return Stream(qms, stream)->PutFrame(view, preset, frameRecords);
}

bool PutBytes(CQMSImagerFile& qms, uint16_t stream, int frame, size_t n = kFrameBytes) {
  const Bytes px = Pixels(stream, frame, n);
  return Stream(qms, stream)->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), 0, TimeOf(frame));
}

Bytes Finish(CQMSImagerFile& qms) {
  std::unique_ptr<tqa::IFile> file = qms.ReleaseFile();
  return file ? tqatest::Contents(*static_cast<tqa::CMemFile*>(file.get())) : Bytes{};
}

std::vector<std::string> PeerLines(const Bytes& bytes, const std::string& command) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("f.qms"), bytes);
  std::istringstream in(tqatest::Peer("qms.py", {command, dir.file("f.qms")}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  for (std::string part; std::getline(s, part, '|');) parts.push_back(part);
  return parts;
}

// What the peer finds in a finished file.
struct SChecked {
  bool tiled = false;
  int crcs = 0, badCrcs = 0;
  // Per stream: the frame records' positions, pixel bytes, frame-time preset, time, counter.
  std::map<int, std::vector<std::vector<std::string>>> frames;
  // Per "Index" block in order: its stream, and the entries' preset, time and offset.
  std::vector<int> indexStreams;
  std::vector<std::vector<std::vector<std::string>>> entries;
  std::vector<std::string> blockNames;
  std::vector<uint64_t> payloads;
};

SChecked Check(const Bytes& bytes) {
  SChecked c;
  for (const std::string& line : PeerLines(bytes, "check")) {
    const auto f = Fields(line);
    if (f[0] == "tiled") c.tiled = f[1] == "1";
    if (f[0] == "crc") ++(f[2] == "1" ? c.crcs : c.badCrcs);
    if (f[0] == "frame") c.frames[std::stoi(f[1])].push_back(f);
  }
  for (const std::string& line : PeerLines(bytes, "dump")) {
    const auto f = Fields(line);
    if (f[0] == "block") {
      c.blockNames.push_back(f[1]);
      c.payloads.push_back(std::stoull(f[9]) + 77);
      if (f[1] == "Index") {
        c.indexStreams.push_back(std::stoi(f[7]));
        c.entries.emplace_back();
      }
    }
    if (f[0] == "entry" && !c.entries.empty()) c.entries.back().push_back(f);
  }
  return c;
}

// The stored bytes of every frame of the reopened file.
std::map<int, std::vector<Bytes>> Reopen(const Bytes& bytes) {
  CQMSImagerFile qms;
  auto memory = std::make_unique<tqa::CMemFile>();
  tqatest::Fill(*memory, bytes);
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  std::map<int, std::vector<Bytes>> frames;
  if (!qms.Open(std::move(file), 0)) return frames;
  for (uint16_t s = 0; s < qms.numStreams(); ++s) {
    auto& list = frames[s];
    for (uint32_t n = 0; n < Stream(qms, s)->numFrames(); ++n) {
      Bytes px(kFrameBytes);
      tqa::TypedImageView view(px.data(), tqa::EDataType::UInt16, kW, kH);
      if (!Stream(qms, s)->GetFrame(view, n)) px.clear();
      list.push_back(px);
    }
  }
  return frames;
}

std::unique_ptr<tqa::IFile> Memory() { return std::make_unique<tqa::CMemFile>(); }

// ---------------------------------------------------------------------------------------
// The factory hooks.

TEST(QMSWrite, CanCreateScores) {
  using R = tqa::file::IImagerFile::ECanCreateResult;
  enum Has : unsigned { kBrevix = 1, kBrevixInvalid = 2, kCorrection = 4, kTolvaneInfo = 8, kTolvaneCal = 16 };
  struct Case { const char* what; int streams; SGuid pixelType; unsigned has; uint32_t flags; R expected; };
  const SGuid bayer{0x7525DAE9, 0x627A, 0x4550, {0x85, 0xDC, 0x23, 0xB7, 0x54, 0x1A, 0xE7, 0xCC}};
  const SGuid grey = tqa::kPixelTypeGrayscaleUInt16;
  const Case cases[] = {
      {"no source info", 0, grey, 0, 0, R::None},
      {"bayer", 1, bayer, kBrevix | kTolvaneCal, 0x800, R::Full},
      {"two streams, 0x800, brevix", 2, grey, kBrevix, 0x800, R::Partial},
      {"two streams, brevix", 2, grey, kBrevix, 0, R::Full},
      {"two streams, 0x800, brevix not valid", 2, grey, kBrevixInvalid, 0x800, R::Full},
      {"one stream, brevix", 1, grey, kBrevix, 0, R::Partial},
      {"camera info first", 1, grey, kCorrection | kTolvaneInfo | kTolvaneCal, 0, R::Full},
      {"factory calibration only", 1, grey, kTolvaneCal, 0, R::Partial},
      {"none named", 1, grey, 0, 0, R::Full},
  };
  for (const Case& c : cases) {
    CReduceObjectArray records;
    Recording(records, c.streams, c.pixelType);
    auto add = [&](std::shared_ptr<tqa::reduce::IReduceObject> r, bool valid) {
      r->stream = 0;
      r->valid = valid;
      records.push_back(r);
    };
    if (c.has & kBrevix) add(std::make_shared<tqa::reduce::CBrevixFactoryCalReduceObject>(), true);
    if (c.has & kBrevixInvalid) add(std::make_shared<tqa::reduce::CBrevixFactoryCalReduceObject>(), false);
    if (c.has & kCorrection) add(std::make_shared<tqa::reduce::CCorrectionReduceObject>(), true);
    if (c.has & kTolvaneInfo) add(std::make_shared<tqa::reduce::CTolvaneCameraInfoReduceObject>(), true);
    if (c.has & kTolvaneCal) add(std::make_shared<tqa::reduce::CTolvaneFactoryCalReduceObject>(), true);
    EXPECT_EQ(CQMSImagerFile::CanCreate(records, c.flags), c.expected) << c.what;
    EXPECT_EQ(CQMSImagerFile::GetDefaultExtension(records, c.flags), L".qms");
  }
  // Decoded frames of another type than the pixel type's would not survive being stored.
  CReduceObjectArray wide;
  Recording(wide, 1);
  wide.GetSourceInfo(false)->dataType = tqa::EDataType::Int32;
  EXPECT_EQ(CQMSImagerFile::CanCreate(wide, 0x80), R::None);
  EXPECT_EQ(CQMSImagerFile::CanCreate(wide, 0), R::Full);
  std::vector<std::wstring> files{L"x"};
  EXPECT_TRUE(CQMSImagerFile::GetFileSet(files, nullptr, L"a/b.qms", 7));
  EXPECT_EQ(files, (std::vector<std::wstring>{L"x", L"a/b.qms"}));
}

TEST(QMSWrite, CreateByPathAndChangeName) {
  CReduceObjectArray records;
    Recording(records, 1);
  struct Case { const wchar_t* path; const wchar_t* opened; };
  for (const Case& c : {Case{L"a", L"a.qms"}, Case{L"b.QMS", L"b.QMS"}, Case{L"c.Qms", L"c.Qms"}, Case{L"d.qm", L"d.qm.qms"}}) {
    tqatest::MemoryFileSystem fs;
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Create(&fs, c.path, records, 0));
    EXPECT_EQ(qms.GetFilename(0), c.opened);
    ASSERT_FALSE(fs.modes.empty());
    EXPECT_EQ(fs.modes.back(), 0x38u);
    qms.Close();
    EXPECT_EQ(fs.files.count(c.opened), 1u);
  }
  // The rename waits for the close and is made only for a file this object created.
  tqatest::TempDir dir;
  const std::wstring base = tqa::towide(dir.file("a"));
  struct Rename { const char* name; const char* expected; };
  for (const Rename& r : {Rename{"b", "b.qms"}, Rename{"a", "a.qms"}, Rename{"b.qms", "b.qms.qms"}}) {
    {
      CQMSImagerFile qms;
      ASSERT_TRUE(qms.Create(tqa::fileSystem(), base, records, 0));
      EXPECT_TRUE(qms.ChangeName(tqa::towide(dir.file(r.name)), false));
      EXPECT_TRUE(tqatest::Exists(dir.file("a.qms")));
    }
    EXPECT_TRUE(tqatest::Exists(dir.file(r.expected))) << r.name;
    std::remove(dir.file(r.expected).c_str());
  }
}

// ---------------------------------------------------------------------------------------
// Round trips.

TEST(QMSWrite, RoundTripsCheckedByThePeerAndReadBack) {
  RegisterTimedFilter();
  enum Form { kBytes, kImages };
  struct Case {
    const char* what;
    int streams;
    Form form;
    // The streams of the frames in order.
    std::vector<int> order;
    std::string pixelsBlock;  // the name of the pixel block, "" for none
  };
  const Case cases[] = {
      {"fixed", 1, kBytes, {0, 0, 0}, "Pixels"},
      {"variable, two streams alternately", 2, kBytes, {0, 1, 0, 1, 1}, "VarPixels"},
      {"user headers, fixed", 1, kImages, {0, 0}, "Pixels"},
      {"user headers, variable", 2, kImages, {1, 0, 1}, "VarPixels"},
      {"variable, a stream without frames", 2, kBytes, {1, 1}, "VarPixels"},
      {"user headers, fixed, no frame", 1, kImages, {}, ""},
      {"user headers, variable, a stream without frames", 2, kImages, {0}, "VarPixels"},
  };
  for (const Case& c : cases) {
    CReduceObjectArray records;
    Recording(records, c.streams, tqa::kPixelTypeGrayscaleUInt16, c.form == kImages);
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Create(Memory(), records, c.form == kImages ? 0x80 : 0)) << c.what;
    std::map<int, int> counts;
    for (int s : c.order) {
      const int k = counts[s]++;
      ASSERT_TRUE(c.form == kImages ? PutImage(qms, static_cast<uint16_t>(s), k)
                                    : PutBytes(qms, static_cast<uint16_t>(s), k))
          << c.what;
      // The other form is refused, and leaves nothing.
      EXPECT_FALSE(c.form == kImages ? PutBytes(qms, static_cast<uint16_t>(s), k)
                                     : PutImage(qms, static_cast<uint16_t>(s), k))
          << c.what;
    }
    const Bytes bytes = Finish(qms);
    const SChecked checked = Check(bytes);
    EXPECT_TRUE(checked.tiled) << c.what;
    EXPECT_GT(checked.crcs, 0) << c.what;
    EXPECT_EQ(checked.badCrcs, 0) << c.what;
    const bool hasPixels = std::find(checked.blockNames.begin(), checked.blockNames.end(), c.pixelsBlock) !=
                           checked.blockNames.end();
    EXPECT_EQ(hasPixels, !c.pixelsBlock.empty()) << c.what;
    // One index per stream, in stream order, last in the file.
    ASSERT_EQ(checked.indexStreams.size(), static_cast<size_t>(c.streams)) << c.what;
    for (int s = 0; s < c.streams; ++s) {
      EXPECT_EQ(checked.indexStreams[s], s) << c.what;
      EXPECT_EQ(checked.blockNames[checked.blockNames.size() - c.streams + s], "Index") << c.what;
      const std::vector<std::vector<std::string>> noFrames;
      const auto found = checked.frames.find(s);
      const auto& frames = found == checked.frames.end() ? noFrames : found->second;
      const auto& entries = checked.entries[s];
      ASSERT_EQ(frames.size(), static_cast<size_t>(counts[s])) << c.what << " stream " << s;
      ASSERT_EQ(entries.size(), frames.size()) << c.what;
      // The pixel block's payload: the one before the indexes.
      const uint64_t data = checked.payloads[checked.payloads.size() - c.streams - 1];
      for (size_t k = 0; k < frames.size(); ++k) {
        const std::string time = std::to_string(TimeOf(static_cast<int>(k)).asTimestampFiletime());
        EXPECT_EQ(frames[k][3], std::to_string(kFrameBytes)) << c.what;
        EXPECT_EQ(frames[k][5], time) << c.what;           // the frame-time record
        EXPECT_EQ(frames[k][6], std::to_string(k)) << c.what;  // its frame counter
        EXPECT_EQ(entries[k][3], time) << c.what;
        // Fixed records of the byte form follow the header; index offsets are the
        // distance from the pixel block's payload.
        const uint64_t position = std::stoull(frames[k][2]);
        EXPECT_EQ(std::stoull(entries[k][4]), position - data) << c.what << " frame " << k;
      }
    }
    const auto back = Reopen(bytes);
    for (int s = 0; s < c.streams; ++s) {
      const auto it = back.find(s);
      const size_t n = it == back.end() ? 0 : it->second.size();
      ASSERT_EQ(n, static_cast<size_t>(counts[s])) << c.what << " stream " << s;
      for (int k = 0; k < counts[s]; ++k) EXPECT_EQ(it->second[k], Pixels(s, k)) << c.what << " " << s << "/" << k;
    }
  }
}

TEST(QMSWrite, RecordSizesIndexHeaderAndRefusals) {
  RegisterTimedFilter();
  struct Case { SGuid pixelType; uint32_t expected; };
  // 100 pixel bytes: 28 of record prefix, and 36 more with a frame-time record.
  for (const Case& c : {Case{kTimedPixels, 128}, Case{tqa::kPixelTypeGrayscaleUInt16, 164}}) {
    CReduceObjectArray records;
    Recording(records, 2, c.pixelType);
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Create(Memory(), records, 0));
    // The index header takes the first frame's time description only.
    const Bytes px = Pixels(0, 0, 100);
    auto local = tqa::CDateTime::FromTimestampFiletime(130000000000000000, tqa::CDateTime::Local, std::nullopt);
    ASSERT_TRUE(Stream(qms, 0)->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), 0, local));
    ASSERT_TRUE(PutBytes(qms, 0, 1, 10));
    // Presets beyond the eight counters: refused, nothing written.
    EXPECT_FALSE(Stream(qms, 0)->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), 8, local));
    const Bytes bytes = Finish(qms);
    bool found = false, sawIndex = false;
    for (const std::string& line : PeerLines(bytes, "dump")) {
      const auto f = Fields(line);
      if (f[0] == "var" && f[1] == "805FEF22-9177-496B-AB46-99E4015EC030" && !found) {
        EXPECT_EQ(f[2], std::to_string(c.expected));
        found = true;
      }
      if (f[0] == "index" && !sawIndex) {  // stream 0's; stream 1's comes from the finishing moment
        EXPECT_EQ(f[4], std::to_string(static_cast<int>(tqa::CDateTime::Local)));
        sawIndex = true;
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Check(bytes).frames[0].size(), 2u);
    EXPECT_EQ(Reopen(bytes)[0].size(), 2u);
  }
  // The fixed layout refuses a frame of another length, and the index stays empty.
  CReduceObjectArray records;
    Recording(records, 1);
  CQMSImagerFile qms;
  ASSERT_TRUE(qms.Create(Memory(), records, 0));
  const int64_t before = qms.file()->GetSize();
  EXPECT_FALSE(PutBytes(qms, 0, 0, kFrameBytes - 2));
  EXPECT_EQ(qms.file()->GetSize(), before);
  // The image form without its FrameInfo record, or of another size.
  CQMSImagerFile images;
  CReduceObjectArray userRecords;
    Recording(userRecords, 1, tqa::kPixelTypeGrayscaleUInt16, true);
  ASSERT_TRUE(images.Create(Memory(), userRecords, 0x80));
  Bytes px = Pixels(0, 0);
  CReduceObjectArray none;
  tqa::TypedImageView view(px.data(), tqa::EDataType::UInt16, kW, kH);
  // Without a FrameInfo record the frame is taken all the same (a source that keeps none).
  EXPECT_TRUE(Stream(images, 0)->PutFrame(view, 0, none));
  tqa::TypedImageView small(px.data(), tqa::EDataType::UInt16, kW, 1);
  CReduceObjectArray frame;
  frame.GetFrameInfo(0, true)->frameTime = TimeOf(0);
  EXPECT_FALSE(Stream(images, 0)->PutFrame(small, 0, frame));
  EXPECT_TRUE(Stream(images, 0)->PutFrame(view, 0, frame));
  EXPECT_EQ(Stream(images, 0)->numFrames(), 2u);  // the fixed image form counts its frames too
  const SChecked checked = Check(Finish(images));
  EXPECT_TRUE(checked.tiled);
  ASSERT_EQ(checked.entries.size(), 1u);
  EXPECT_EQ(checked.entries[0].size(), 2u);
  // A stream without frames gets a 19-byte index.
  CQMSImagerFile empty;
  ASSERT_TRUE(empty.Create(Memory(), records, 0));
  const SChecked none2 = Check(Finish(empty));
  ASSERT_EQ(none2.indexStreams.size(), 1u);
  EXPECT_TRUE(none2.entries[0].empty());
  EXPECT_TRUE(none2.tiled);
}

// ---------------------------------------------------------------------------------------
// Failing and killed writers.

// Fails its n-th write (counting from 1), once; with stop, that write and every later
// one, as a writer killed there would.
struct FailingFile : tqa::CMemFile {
  int failAt = 0, writes = 0;
  bool stop = false;
  uint32_t Write(const void* data, uint32_t count) override {
    ++writes;
    if (writes == failAt || (stop && failAt > 0 && writes > failAt)) return 0;
    return CMemFile::Write(data, count);
  }
};

TEST(QMSWrite, AFailedWriteLeavesNoPartialRecord) {
  struct Case { int streams; bool images; };
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{1, true}, Case{2, true}}) {
    CReduceObjectArray records;
    Recording(records, c.streams, tqa::kPixelTypeGrayscaleUInt16, c.images);
    // Count the writes of Create alone and those of the frames, then fail each write of
    // the frames in turn.
    int createWrites = 0, frameWrites = 0;
    {
      auto probe = std::make_unique<FailingFile>();
      FailingFile* raw = probe.get();
      CQMSImagerFile qms;
      ASSERT_TRUE(qms.Create(std::move(probe), records, c.images ? 0x80 : 0));
      createWrites = raw->writes;
      for (int k = 0; k < 8; ++k) {
        const auto s = static_cast<uint16_t>(k % c.streams);
        ASSERT_TRUE(c.images ? PutImage(qms, s, k) : PutBytes(qms, s, k));
      }
      frameWrites = raw->writes - createWrites;
    }
    // Every write a frame makes (its record's one, and a stream's header in front of its
    // first image), none of the finishing ones.
    ASSERT_GE(frameWrites, 8);
    for (int n = createWrites + 1; n <= createWrites + frameWrites; ++n) {
      auto file = std::make_unique<FailingFile>();
      file->failAt = n;
      CQMSImagerFile qms;
      ASSERT_TRUE(qms.Create(std::move(file), records, c.images ? 0x80 : 0));
      std::map<int, std::vector<int>> written;
      for (int k = 0; k < 8; ++k) {
        const auto s = static_cast<uint16_t>(k % c.streams);
        if (c.images ? PutImage(qms, s, k) : PutBytes(qms, s, k)) written[s].push_back(k);
      }
      // Before finishing: the unfinished file holds exactly the frames put.
      const Bytes open = tqatest::Contents(*static_cast<tqa::CMemFile*>(qms.file()));
      const Bytes finished = Finish(qms);
      for (const Bytes* bytes : {&open, &finished}) {
        const auto back = Reopen(*bytes);
        for (int s = 0; s < c.streams; ++s) {
          const auto it = back.find(s);
          const size_t got = it == back.end() ? 0 : it->second.size();
          ASSERT_EQ(got, written[s].size()) << "write " << n << " stream " << s;
          for (size_t i = 0; i < got; ++i) EXPECT_EQ(it->second[i], Pixels(s, written[s][i])) << n;
        }
      }
      // The peer run is the slow part: a sample of the finished files.
      if (n % 5 == 0) {
        EXPECT_TRUE(Check(finished).tiled) << n;
      }
    }
  }
}

// A frame reaches the file in one write: its frame blocks and pixels put together where
// the record is small or the image's rows are not packed, and a large packed image passed
// on from where it lies, behind a write of its frame blocks.
TEST(QMSWrite, AFrameIsOneWriteOfItsRecord) {
  struct Case {
    const char* what;
    bool images;
    uint16_t width, height;
    uint64_t rowPadding;
    int writes;
  } cases[] = {
      {"bytes, small", false, kW, kH, 0, 1},
      {"bytes, 40 KiB", false, 640, 32, 0, 2},
      {"image, small", true, kW, kH, 0, 1},
      {"image, small, padded rows", true, kW, kH, 6, 1},
      {"image, 40 KiB", true, 640, 32, 0, 2},
      {"image, 40 KiB, padded rows", true, 640, 32, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CReduceObjectArray records;
    auto info = records.GetSourceInfoForStream(0, true);
    info->imageWidth = info->frameWidth = info->packetWidth = c.width;
    info->imageHeight = info->frameHeight = info->packetHeight = c.height;
    info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
    info->dataType = tqa::EDataType::UInt16;
    auto file = std::make_unique<FailingFile>();
    FailingFile* raw = file.get();
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Create(std::move(file), records, c.images ? 0x80 : 0));
    const uint64_t rowBytes = uint64_t{c.width} * 2, stride = rowBytes + c.rowPadding;
    std::vector<Bytes> frames;
    for (int k = 0; k < 3; ++k) {
      Bytes stored(rowBytes * c.height), laid(stride * c.height, 0xEE);
      for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13 + k);
      for (uint64_t r = 0; r < c.height; ++r)
        std::memcpy(laid.data() + r * stride, stored.data() + r * rowBytes, rowBytes);
      bool put = false;
      if (c.images) {
        if (k == 1) raw->writes = 0;  // after the stream's header, which its first image writes
        tqa::TypedImageView view(laid.data(), tqa::EDataType::UInt16, c.width, c.height, stride);
        CReduceObjectArray frame;
        frame.GetFrameInfo(0, true)->frameTime = TimeOf(k);
        put = Stream(qms, 0)->PutFrame(view, 0, frame);
      } else {
        if (k == 1) raw->writes = 0;
        put = Stream(qms, 0)->PutFrame(tqa::Span<const uint8_t>(stored.data(), stored.size()), 0, TimeOf(k));
      }
      ASSERT_TRUE(put) << k;
      frames.push_back(stored);
    }
    EXPECT_EQ(raw->writes, 2 * c.writes);
    std::unique_ptr<tqa::IFile> finished = qms.ReleaseFile();
    ASSERT_NE(finished, nullptr);
    CQMSImagerFile back;
    finished->SeekToBegin();
    ASSERT_TRUE(back.Open(std::move(finished), 0));
    ASSERT_EQ(Stream(back, 0)->numFrames(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
      Bytes read(frames[k].size());
      EXPECT_TRUE(Stream(back, 0)->GetFrame(tqa::TypedImageView(read.data(), tqa::EDataType::UInt16, c.width, c.height), k));
      EXPECT_EQ(read, frames[k]) << k;
    }
  }
}

// The writers' limits lowered to where a test reaches them, and back afterwards.
struct SLowered {
  tqa::file::detail::SFormatLimits saved = tqa::file::detail::FormatLimits();
  SLowered(uint64_t frames, uint64_t recordBytes) {
    tqa::file::detail::FormatLimits().qmsFrames = frames;
    tqa::file::detail::FormatLimits().qmsRecordBytes = recordBytes;
  }
  ~SLowered() { tqa::file::detail::FormatLimits() = saved; }
};
constexpr uint64_t kAll32 = 0xFFFFFFFF;

// A frame the layout cannot hold (one more than a stream counts, a record larger than its
// size field states) is refused with one line naming the limit, and the writer goes on:
// the frames before it and those that fit after it stay, and the file finishes. A
// geometry whose every frame would be too large is refused at Create.
TEST(QMSWrite, FramesPastTheLayoutsLimitsAreRefusedWithALine) {
  struct Case {
    const char* what;
    int streams;
    bool images;
    uint64_t frameLimit, recordLimit;
    // Pixel bytes of each frame put into each stream (the byte form of a variable
    // stream takes any length).
    std::vector<size_t> sizes;
    std::vector<bool> taken;
    const char* line;
  } cases[] = {
      {"frames, fixed", 1, false, 3, kAll32, {16, 16, 16, 16, 16},
       {true, true, true, false, false}, "QMS holds at most 3 frames in a stream"},
      {"frames, images", 1, true, 2, kAll32, {16, 16, 16}, {true, true, false},
       "QMS holds at most 2 frames in a stream"},
      {"frames, variable", 2, false, 2, kAll32, {16, 16, 16}, {true, true, false},
       "QMS holds at most 2 frames in a stream"},
      // 28 bytes of record header, 36 of frame-time record.
      {"record, variable", 2, false, kAll32, 80, {16, 17, 8, 100, 16},
       {true, false, true, false, true}, "QMS holds records of at most 80 bytes"},
      {"record, variable images", 2, true, kAll32, 79, {16}, {false},
       "QMS holds records of at most 79 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CReduceObjectArray records;
    Recording(records, c.streams, tqa::kPixelTypeGrayscaleUInt16, c.images);
    const SLowered lowered(c.frameLimit, c.recordLimit);
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Create(Memory(), records, c.images ? 0x80 : 0));
    std::map<int, std::vector<Bytes>> kept;
    tqatest::LogCapture log;
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      for (int s = 0; s < c.streams; ++s) {
        const auto stream = static_cast<uint16_t>(s);
        const int frame = static_cast<int>(k);
        const bool put = c.images ? PutImage(qms, stream, frame) : PutBytes(qms, stream, frame, c.sizes[k]);
        EXPECT_EQ(put, c.taken[k]) << "frame " << k << " of stream " << s;
        if (put) kept[s].push_back(Pixels(s, frame, c.sizes[k]));
      }
    }
    const std::string lines = log.Take();
    size_t said = 0;
    for (size_t at = lines.find(c.line); at != std::string::npos; at = lines.find(c.line, at + 1)) ++said;
    // Once per stream for the count, once per frame for a record.
    size_t refused = 0;
    for (bool t : c.taken) refused += t ? 0 : 1;
    EXPECT_EQ(said, static_cast<size_t>(c.streams) * (c.frameLimit < c.sizes.size() ? 1 : refused)) << lines;
    EXPECT_EQ(lines.find("no further frames"), std::string::npos) << lines;
    EXPECT_TRUE(qms.Finish());
    std::unique_ptr<tqa::IFile> finished = qms.ReleaseFile();
    ASSERT_NE(finished, nullptr);
    CQMSImagerFile back;
    finished->SeekToBegin();
    ASSERT_TRUE(back.Open(std::move(finished), 0));
    for (int s = 0; s < c.streams; ++s) {
      CQMSImagerFileStream* stream = Stream(back, static_cast<uint16_t>(s));
      ASSERT_EQ(stream->numFrames(), kept[s].size()) << s;
      for (uint32_t k = 0; k < stream->numFrames(); ++k) {
        if (kept[s][k].size() != kFrameBytes) continue;  // read back by other tests
        Bytes px(kFrameBytes);
        EXPECT_TRUE(stream->GetFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), k));
        EXPECT_EQ(px, kept[s][k]) << s << "/" << k;
      }
    }
  }
  // Every frame of the geometry too large, in either form: nothing is made.
  for (const bool images : {false, true}) {
    CReduceObjectArray records;
    Recording(records, 1, tqa::kPixelTypeGrayscaleUInt16, images);
    const SLowered lowered(kAll32, kFrameBytes + 31);
    CQMSImagerFile qms;
    tqatest::LogCapture log;
    EXPECT_FALSE(qms.Create(Memory(), records, images ? 0x80 : 0)) << images;
    EXPECT_NE(log.Take().find("QMS holds records of at most 47 bytes"), std::string::npos) << images;
  }
}

TEST(QMSWrite, AKilledWriterLeavesEveryCompleteFrame) {
  tqatest::TempDir dir;
  for (int streams : {1, 2}) {
    for (int round = 0; round < 3; ++round) {
      const std::string path = dir.file("killed" + std::to_string(streams) + "_" + std::to_string(round) + ".qms");
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        // Its index files die with it: keep them inside the folder the test removes.
        const std::string scratch = dir.file("tmp");
        mkdir(scratch.c_str(), 0700);
        setenv("TMPDIR", scratch.c_str(), 1);
        CReduceObjectArray records;
    Recording(records, streams);
        CQMSImagerFile qms;
        if (!qms.Create(tqa::fileSystem(), tqa::towide(path), records, 0)) _exit(1);
        for (int k = 0;; ++k) {
          if (!PutBytes(qms, static_cast<uint16_t>(k % streams), k)) _exit(2);
          const int done = k + 1;
          if (write(fds[1], &done, sizeof done) != sizeof done) _exit(3);
        }
      }
      close(fds[1]);
      // Let it write a while, a different while each round.
      int done = 0, got = 0;
      const int wanted = 50 + round * 397;
      while (got < wanted && read(fds[0], &done, sizeof done) == sizeof done) ++got;
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      while (read(fds[0], &done, sizeof done) == sizeof done) ++got;
      close(fds[0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      const auto back = Reopen(tqatest::ReadFile(path));
      size_t total = 0;
      for (const auto& [s, frames] : back) {
        for (size_t i = 0; i < frames.size(); ++i)
          EXPECT_EQ(frames[i], Pixels(s, static_cast<int>(i * streams + s))) << streams << " " << s << "/" << i;
        total += frames.size();
      }
      // Every frame reported complete is there; at most the one being written when the
      // writer died may be there too.
      EXPECT_GE(total, static_cast<size_t>(got));
      EXPECT_LE(total, static_cast<size_t>(got) + 1);
      std::remove(path.c_str());
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Records rewritten and removed in place.

#include "tqareduce/workspace.h"

namespace {

using tqa::reduce::CWorkspaceReduceObject;

struct SBlock { std::string name, type; int preset; int flags, stream; uint64_t size, position; uint32_t version; };

std::vector<SBlock> Blocks(const Bytes& bytes) {
  std::vector<SBlock> blocks;
  for (const std::string& line : PeerLines(bytes, "dump")) {
    const auto f = Fields(line);
    if (f[0] != "block") continue;
    blocks.push_back({f[1], f[2], std::stoi(f[4]), std::stoi(f[6]), std::stoi(f[7]), std::stoull(f[8]),
                      std::stoull(f[9]), static_cast<uint32_t>(std::stoul(f[3]))});
  }
  return blocks;
}

// A recording of two frames with Workspace records of these texts on stream 0; finished
// unless open.
Bytes WorkspaceFile(const std::vector<std::string>& texts, bool open = false) {
  CReduceObjectArray records;
  Recording(records, 1);
  for (const std::string& text : texts) {
    auto ws = std::make_shared<CWorkspaceReduceObject>();
    ws->workspaceText = text;
    ws->valid = true;
    records.push_back(ws);
  }
  CQMSImagerFile qms;
  EXPECT_TRUE(qms.Create(Memory(), records, 0));
  EXPECT_TRUE(PutBytes(qms, 0, 0));
  EXPECT_TRUE(PutBytes(qms, 0, 1));
  if (open) {
    Bytes bytes = tqatest::Contents(*static_cast<tqa::CMemFile*>(qms.file()));
    // Drop the writer without finishing: its container is thrown away with it.
    qms.ReleaseFile();
    return bytes;
  }
  return Finish(qms);
}

bool OpenWritable(CQMSImagerFile& qms, const Bytes& bytes) {
  auto memory = std::make_unique<tqa::CMemFile>();
  tqatest::Fill(*memory, bytes);
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  return qms.Open(std::move(file), 0);
}

std::vector<std::string> WorkspaceTexts(const Bytes& bytes) {
  CQMSImagerFile qms;
  std::vector<std::string> texts;
  if (!OpenWritable(qms, bytes)) return texts;
  for (const auto& r : qms.reduceObjects())
    if (auto ws = std::dynamic_pointer_cast<CWorkspaceReduceObject>(r)) texts.push_back(ws->workspaceText);
  return texts;
}

}  // namespace

TEST(QMSRecords, UpdateAndRemoveRewriteTheContainer) {
  const std::string old(200, 'w');
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    bool open;
    uint16_t offset;
    int change;  // bytes the new text differs by; removal when kRemove
    // The Workspace blocks and the free blocks' payload sizes afterwards, in file order.
    int workspaces;
    std::vector<uint64_t> frees;
    bool sameSize;
  };
  constexpr int kRemove = 1000;
  const Case cases[] = {
      {"equal size", {old}, false, 0, 0, 1, {}, true},
      {"100 smaller", {old}, false, 0, -100, 1, {23}, true},
      {"50 smaller", {old}, false, 0, -50, 1, {204}, false},
      {"larger", {old}, false, 0, 10, 1, {204}, false},
      {"absent", {}, false, 0, 10, 1, {}, false},
      {"an open last block", {old}, true, 0, 10, 1, {204}, false},
      {"stream offset 2", {old}, false, 2, 0, 1, {}, true},
      {"two blocks removed", {old, old}, false, 0, kRemove, 0, {204, 204}, true},
      {"none to remove", {}, false, 0, kRemove, 0, {}, true},
  };
  for (const Case& c : cases) {
    const Bytes before = WorkspaceFile(c.stored, c.open);
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenWritable(qms, before)) << c.what;
    qms.setStreamOffset(c.offset);
    const std::string text(old.size() + (c.change == kRemove ? 0 : c.change), 'n');
    if (c.change == kRemove) {
      // A removal of nothing removed nothing: false.
      EXPECT_EQ(qms.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1), !c.stored.empty()) << c.what;
    } else {
      CReduceObjectArray out;
      ASSERT_TRUE(qms.GetReduceObjects(out)) << c.what;
      auto ws = out.GetObjectOfTypeForStream<CWorkspaceReduceObject>(c.offset, -1, true);
      ASSERT_TRUE(ws) << c.what;
      ws->workspaceText = text;
      ws->valid = true;
      ws->version = 7;
      EXPECT_TRUE(qms.UpdateReduceObject(ws)) << c.what;
    }
    const Bytes after = tqatest::Contents(*static_cast<tqa::CMemFile*>(qms.file()));
    EXPECT_EQ(after.size() == before.size(), c.sameSize) << c.what;
    int workspaces = 0;
    std::vector<uint64_t> frees;
    for (const SBlock& b : Blocks(after)) {
      if (b.name == "Workspace") {
        ++workspaces;
        EXPECT_EQ(b.stream, 0) << c.what;
        EXPECT_EQ(b.flags, 3) << c.what;
        EXPECT_EQ(b.version, 7u) << c.what;  // the header names the form it holds
      }
      if (b.type == "00000000-0000-0000-0000-000000000000") frees.push_back(b.size);
    }
    EXPECT_EQ(workspaces, c.workspaces) << c.what;
    EXPECT_EQ(frees, c.frees) << c.what;
    const SChecked checked = Check(after);
    EXPECT_EQ(checked.badCrcs, 0) << c.what;
    EXPECT_EQ(checked.tiled, !c.open || c.change != 0) << c.what;  // the patched open block tiles too
    // The frames are untouched, and the file holds the new text only.
    const auto back = Reopen(after);
    ASSERT_EQ(back.count(0), 1u) << c.what;
    ASSERT_EQ(back.at(0).size(), 2u) << c.what;
    EXPECT_EQ(back.at(0)[1], Pixels(0, 1)) << c.what;
    const auto texts = WorkspaceTexts(after);
    if (c.change == kRemove) {
      EXPECT_TRUE(texts.empty()) << c.what;
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{text}) << c.what;
    }
  }
}

// A record change is told to keep the frames from what it touched alone: no byte of a
// block frames are read from (pixels, index, source info; the size field of an open last
// pixel block, which every open bounds by the file, aside), the file not shorter, nor
// longer under a stream without frames, and the changed file walking to the same blocks.
// Anything else is left to an open of the changed file.
TEST(QMSRecords, AChangeKeepsTheFramesWhereItTouchedNoBlockTheyAreReadFrom) {
  using tqa::reduce::SInfoFileBlock;
  struct SCase {
    const char* what;
    bool open;          // the writer's last block left open
    const char* block;  // the block touched ("" none), and where
    enum EWhere { kHeader, kPayload } where;
    int edit;             // 0 none; 1 a record appended; -1 the last byte cut; 2 the pixel block's stream renumbered
    bool streamsHaveFrames;
    bool kept;
  };
  const SCase cases[] = {
      {"nothing touched", false, "", SCase::kHeader, 0, true, true},
      {"a record rewritten", false, "Workspace", SCase::kPayload, 0, true, true},
      {"a record's header rewritten", false, "Workspace", SCase::kHeader, 0, true, true},
      {"a record appended", false, "", SCase::kHeader, 1, true, true},
      {"appended under a stream without frames", false, "", SCase::kHeader, 1, false, false},
      {"the file cut", false, "", SCase::kHeader, -1, true, false},
      {"pixels touched", false, "Pixels", SCase::kPayload, 0, true, false},
      {"the pixel header touched", false, "Pixels", SCase::kHeader, 0, true, false},
      {"the source info touched", false, "SourceInfo", SCase::kPayload, 0, true, false},
      {"the open block closed", true, "Pixels", SCase::kHeader, 1, true, true},
      {"the open block's pixels touched", true, "Pixels", SCase::kPayload, 0, true, false},
      {"a block the walk finds changed", false, "", SCase::kHeader, 2, true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = WorkspaceFile({std::string(200, 'w')}, c.open);
    tqa::CMemFile file;
    tqatest::Fill(file, bytes);
    std::vector<SInfoFileBlock> former;
    ASSERT_TRUE(tqa::reduce::ScanInfoFile(&file, former, 0));
    int64_t from = 0, to = 0;
    for (const SInfoFileBlock& b : former) {
      if (std::string(b.name) != c.block) continue;
      from = static_cast<int64_t>(c.where == SCase::kHeader ? b.headerPosition : b.payloadPosition);
      to = static_cast<int64_t>(c.where == SCase::kHeader ? b.payloadPosition : b.payloadPosition + 1);
    }
    ASSERT_EQ(from == to, std::string(c.block).empty());
    if (c.edit == 1) {
      std::vector<SInfoFileBlock> blocks = former;
      ASSERT_TRUE(tqa::file::qms::PatchOpenLastBlock(&file, blocks));
      auto ws = std::make_shared<CWorkspaceReduceObject>();
      ws->workspaceText = "appended";
      ws->valid = true;
      ASSERT_TRUE(file.SeekToEnd() >= 0 && tqa::reduce::WriteInfoFileBlock(&file, ws));
    } else if (c.edit == -1) {
      ASSERT_TRUE(file.SetSize(static_cast<int64_t>(bytes.size()) - 1));
    } else if (c.edit == 2) {
      for (SInfoFileBlock b : former)
        if (b.type == tqa::reduce::kPixelsBlockType) {
          b.stream = 7;
          ASSERT_TRUE(file.Seek(static_cast<int64_t>(b.headerPosition), tqa::IFile::kBegin) >= 0 &&
                      tqa::reduce::WriteInfoFileBlock(&file, b));
        }
    }
    const auto touches = [&](int64_t a, int64_t b) { return a < to && from < b; };
    EXPECT_EQ(tqa::file::qms::KeepsFramesOf(&file, former, static_cast<int64_t>(bytes.size()), touches, c.streamsHaveFrames),
              c.kept);
  }
}

TEST(QMSRecords, RefusedWhileWritingReadOnlyOrOfAnotherType) {
  CReduceObjectArray records;
  Recording(records, 1);
  CQMSImagerFile writer;
  ASSERT_TRUE(writer.Create(Memory(), records, 0));
  auto ws = std::make_shared<CWorkspaceReduceObject>();
  EXPECT_FALSE(writer.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  EXPECT_FALSE(writer.UpdateReduceObject(ws));
  EXPECT_FALSE(writer.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1));
  const Bytes bytes = Finish(writer);
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenWritable(qms, bytes));
  EXPECT_TRUE(qms.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  for (SGuid other : {tqa::reduce::CSourceInfoReduceObject::typeID, tqa::reduce::CFrameInfoReduceObject::typeID})
    EXPECT_FALSE(qms.CanUpdateReduceObject(other));
  // A container that cannot write, without a file system to reopen it through.
  struct ReadOnly : tqa::CMemFile {
    bool canWrite() override { return false; }
  };
  auto memory = std::make_unique<ReadOnly>();
  tqatest::Fill(*memory, bytes);
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  CQMSImagerFile locked;
  ASSERT_TRUE(locked.Open(std::move(file), 0));
  EXPECT_FALSE(locked.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  EXPECT_FALSE(locked.UpdateReduceObject(ws));
}

TEST(QMSRecords, ThroughAFileSystemTheFileGoesBackToReadOnly) {
  tqatest::TempDir dir;
  const std::wstring path = tqa::towide(dir.file("r.qms"));
  tqatest::WriteFile(dir.file("r.qms"), WorkspaceFile({"abc"}));
  CQMSImagerFile qms;
  ASSERT_TRUE(qms.Open(tqa::fileSystem(), path, 0));
  EXPECT_FALSE(qms.file()->canWrite());
  EXPECT_TRUE(qms.CanUpdateReduceObject(CWorkspaceReduceObject::typeID));
  auto ws = std::make_shared<CWorkspaceReduceObject>();
  ws->workspaceText = "xyz";
  ws->valid = true;
  EXPECT_TRUE(qms.UpdateReduceObject(ws));
  EXPECT_FALSE(qms.file()->canWrite());
  qms.Close();
  EXPECT_EQ(WorkspaceTexts(tqatest::ReadFile(dir.file("r.qms"))), std::vector<std::string>{"xyz"});
}

// ---------------------------------------------------------------------------------------
// Extraction.

namespace {

// A recording of `streams` streams of `frames` frames each, written alternately; frame k
// of every stream has time k and preset presets[k % presets.size()].
Bytes SourceFile(int streams, int frames, const std::vector<uint8_t>& presets = {0}, bool open = false) {
  CReduceObjectArray records;
  Recording(records, streams);
  CQMSImagerFile qms;
  EXPECT_TRUE(qms.Create(Memory(), records, 0));
  for (int k = 0; k < frames; ++k)
    for (int s = 0; s < streams; ++s) {
      const Bytes px = Pixels(s, k);
      EXPECT_TRUE(Stream(qms, static_cast<uint16_t>(s))
                      ->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), presets[k % presets.size()], TimeOf(k)));
    }
  if (open) {
    Bytes bytes = tqatest::Contents(*static_cast<tqa::CMemFile*>(qms.file()));
    qms.ReleaseFile();
    return bytes;
  }
  return Finish(qms);
}

struct SProgress {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  bool stop = false;
  static bool Invoke(void* context, uint32_t done, uint32_t total) {
    auto* self = static_cast<SProgress*>(context);
    self->calls.emplace_back(done, total);
    return self->stop;
  }
};

}  // namespace

TEST(QMSExtract, CasesAsATable) {
  struct Case {
    const char* what;
    int streams, frames;
    std::vector<uint8_t> presets;
    int32_t stream = -1, preset = -1;
    uint32_t start = 0, end = 0xFFFFFFFF, decimation = 1;
    bool abort = false, stopAtOnce = false;
    bool ok = true;
    // Per output stream, the source frames it holds (source stream, frame).
    std::vector<std::vector<std::pair<int, int>>> expected;
    uint32_t decimationAfter = 1, endAfter = 0;
    size_t progressCalls = 0;
    bool open = false;
  };
  using F = std::vector<std::pair<int, int>>;
  const std::vector<Case> cases = {
      // Options that select no frame are refused as they are given.
      {.what = "decimation 0", .streams = 1, .frames = 6, .presets = {0}, .decimation = 0, .ok = false, .expected = {},
       .decimationAfter = 0, .endAfter = 0xFFFFFFFF},
      {.what = "a preset the recording does not hold", .streams = 1, .frames = 6, .presets = {0, 1}, .preset = 2,
       .ok = false, .expected = {}, .endAfter = 0xFFFFFFFF},
      {.what = "decimation 2", .streams = 1, .frames = 6, .presets = {0}, .decimation = 2,
       .expected = {F{{0, 1}, {0, 3}, {0, 5}}}, .decimationAfter = 2, .endAfter = 5},
      {.what = "decimation 2, two presets", .streams = 1, .frames = 6, .presets = {2, 3}, .decimation = 2,
       .expected = {F{{0, 2}, {0, 3}}}, .decimationAfter = 2, .endAfter = 5},
      {.what = "preset 1", .streams = 1, .frames = 6, .presets = {0, 1}, .preset = 1,
       .expected = {F{{0, 1}, {0, 3}, {0, 5}}}, .endAfter = 5},
      {.what = "stream 1 of three", .streams = 3, .frames = 3, .presets = {0}, .stream = 1,
       .expected = {F{{1, 0}, {1, 1}, {1, 2}}}, .endAfter = 2},
      {.what = "a missing stream", .streams = 2, .frames = 2, .presets = {0}, .stream = 5, .ok = false, .expected = {}, .endAfter = 1},
      {.what = "start above end", .streams = 1, .frames = 4, .presets = {0}, .start = 3, .end = 1, .ok = false,
       .expected = {}, .endAfter = 1},
      {.what = "abort before", .streams = 1, .frames = 4, .presets = {0}, .abort = true, .expected = {F{}}, .endAfter = 3},
      {.what = "stop at once", .streams = 2, .frames = 3, .presets = {0}, .stopAtOnce = true,
       .expected = {F{{0, 0}}, F{{1, 0}}}, .endAfter = 2, .progressCalls = 2},
      {.what = "progress of ten, decimation 5", .streams = 1, .frames = 10, .presets = {0}, .decimation = 5,
       .expected = {F{{0, 4}, {0, 9}}}, .decimationAfter = 5, .endAfter = 9, .progressCalls = 10},
      {.what = "ranges by time", .streams = 2, .frames = 6, .presets = {0}, .stream = 1, .start = 1, .end = 3,
       .expected = {F{{1, 1}, {1, 2}, {1, 3}}}, .endAfter = 3},
      {.what = "other streams whole", .streams = 2, .frames = 4, .presets = {0}, .start = 2,
       .expected = {F{{0, 2}, {0, 3}}, F{{1, 0}, {1, 1}, {1, 2}, {1, 3}}}, .endAfter = 3},
      {.what = "an open source", .streams = 1, .frames = 3, .presets = {0},
       .expected = {F{{0, 0}, {0, 1}, {0, 2}}}, .endAfter = 2, .open = true},
  };
  for (const Case& c : cases) {
    const Bytes source = SourceFile(c.streams, c.frames, c.presets, c.open);
    CQMSImagerFile qms;
    ASSERT_TRUE(OpenWritable(qms, source)) << c.what;
    tqa::file::IImagerFile::SExtractOptions options;
    options.stream = c.stream;
    options.preset = c.preset;
    options.startFrame = c.start;
    options.endFrame = c.end;
    options.decimation = c.decimation;
    options.abort = c.abort;
    SProgress progress;
    progress.stop = c.stopAtOnce;
    options.progress.invoke = reinterpret_cast<void (*)()>(&SProgress::Invoke);
    options.progress.context = &progress;
    tqa::CMemFile target;
    tqatest::LogCapture log;
    EXPECT_EQ(qms.Extract(&target, options), c.ok) << c.what;
    // A refusal says why in one line.
    const std::string lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), c.ok ? 0 : 1) << c.what << ": " << lines;
    EXPECT_EQ(options.decimation, c.decimationAfter) << c.what;
    EXPECT_EQ(options.endFrame, c.endAfter) << c.what;
    // The source is only read.
    EXPECT_EQ(tqatest::Contents(*static_cast<tqa::CMemFile*>(qms.file())), source) << c.what;
    if (!c.ok) {
      EXPECT_EQ(target.size(), 0u) << c.what;
      EXPECT_FALSE(options.done) << c.what;
      continue;
    }
    EXPECT_TRUE(options.done) << c.what;
    if (c.progressCalls) {
      ASSERT_EQ(progress.calls.size(), c.progressCalls) << c.what;
      EXPECT_EQ(progress.calls.back().first, c.progressCalls) << c.what;
    }
    if (std::string(c.what) == "progress of ten, decimation 5") {
      EXPECT_EQ(progress.calls.front(), std::make_pair(1u, 10u));
      EXPECT_EQ(progress.calls.back(), std::make_pair(10u, 10u));
    }
    const Bytes out = tqatest::Contents(target);
    const SChecked checked = Check(out);
    EXPECT_TRUE(checked.tiled) << c.what << ::testing::PrintToString(PeerLines(out, "dump"));
    EXPECT_EQ(checked.badCrcs, 0) << c.what;
    ASSERT_EQ(checked.indexStreams.size(), c.expected.size()) << c.what;
    const auto back = Reopen(out);
    for (size_t s = 0; s < c.expected.size(); ++s) {
      const auto it = back.find(static_cast<int>(s));
      const size_t n = it == back.end() ? 0 : it->second.size();
      ASSERT_EQ(n, c.expected[s].size()) << c.what << " stream " << s;
      for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(it->second[k], Pixels(c.expected[s][k].first, c.expected[s][k].second)) << c.what << " " << k;
      // Frame-time records and index entries keep the source's times.
      ASSERT_EQ(checked.entries[s].size(), n) << c.what;
      for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(checked.entries[s][k][3], std::to_string(TimeOf(c.expected[s][k].second).asTimestampFiletime()))
            << c.what;
      if (c.streams == 1 && n > 0) {
        EXPECT_EQ(checked.entries[s][0][4], "512") << c.what;  // behind the pixels header
      }
    }
    // The records of the output carry its own stream numbers.
    CQMSImagerFile reopened;
    ASSERT_TRUE(OpenWritable(reopened, out)) << c.what;
    for (const auto& r : reopened.reduceObjects())
      EXPECT_LT(r->stream, c.expected.size()) << c.what;
  }
}

TEST(QMSExtract, ByPathAndNeverOntoItself) {
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("s.qms"), SourceFile(1, 2));
  CQMSImagerFile qms;
  ASSERT_TRUE(qms.Open(tqa::fileSystem(), tqa::towide(dir.file("s.qms")), 0));
  tqa::file::IImagerFile::SExtractOptions options;
  EXPECT_FALSE(qms.Extract(tqa::fileSystem(), tqa::towide(dir.file("s")), options));
  EXPECT_FALSE(qms.Extract(qms.file(), options));
  EXPECT_EQ(Reopen(tqatest::ReadFile(dir.file("s.qms")))[0].size(), 2u);
  for (const char* name : {"t", "u.QMS"}) {
    tqa::file::IImagerFile::SExtractOptions again;
    EXPECT_TRUE(qms.Extract(tqa::fileSystem(), tqa::towide(dir.file(name)), again)) << name;
  }
  EXPECT_EQ(Reopen(tqatest::ReadFile(dir.file("t.qms")))[0].size(), 2u);
  EXPECT_EQ(Reopen(tqatest::ReadFile(dir.file("u.QMS")))[0].size(), 2u);
}

// A recording whose streams got no frame (some of them, or all) opens with those streams
// empty through the registry, the imager-file object and the flat functions, with its
// records; and its copy, asked for in any format, is a QMS file of the same streams and
// frames (QMS copies a recording without frames, or of several streams, itself, whatever
// format is named).
TEST(QMSExtract, StreamsWithoutFramesOpenAndCopyEmpty) {
  struct Case {
    const char* what;
    int streams;
    bool images;
    std::vector<int> frames;  // per stream
  } cases[] = {
      {"fixed", 1, false, {0}},
      {"fixed images", 1, true, {0}},
      {"variable", 2, false, {0, 0}},
      {"variable images", 2, true, {0, 0}},
      {"variable, frames in the second stream only", 2, false, {0, 3}},
      {"variable images, frames in the first stream only", 2, true, {2, 0}},
  };
  std::vector<std::string> names{""};
  tqa::file::imagerFileFactory()->writableFormats(names);
  tqatest::TempDir dir;
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir.file("rec" + std::to_string(run++));
    CReduceObjectArray records;
    Recording(records, c.streams, tqa::kPixelTypeGrayscaleUInt16, c.images);
    auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
    workspace->valid = true;
    workspace->workspaceText = "<empty/>";
    {
      CQMSImagerFile qms;
      ASSERT_TRUE(qms.Create(tqa::fileSystem(), tqa::towide(base), records, c.images ? 0x80 : 0));
      for (int s = 0; s < c.streams; ++s)
        for (int k = 0; k < c.frames[s]; ++k) {
          const auto stream = static_cast<uint16_t>(s);
          ASSERT_TRUE(c.images ? PutImage(qms, stream, k) : PutBytes(qms, stream, k));
        }
      ASSERT_TRUE(qms.Finish());
    }
    const std::string path = base + ".qms";
    // The object and the flat functions hand out stream 0.
    {
      tqa::file::CImagerFile object;
      ASSERT_TRUE(object.Open(tqa::fileSystem(), tqa::towide(path), 0));
      EXPECT_EQ(object.numFrames(), static_cast<uint32_t>(c.frames[0]));
      EXPECT_EQ(object.workspaceText(), "<empty/>");
      tqafileImagerFile flat = tqafileImagerFile_Alloc();
      ASSERT_TRUE(tqafileImagerFile_Open(flat, path.c_str(), 0));
      EXPECT_EQ(tqafileImagerFile_numFrames(flat), static_cast<uint32_t>(c.frames[0]));
      uint32_t first = 0;
      bool atEnd = false;
      EXPECT_EQ(tqafileImagerFile_FirstFrame(flat, -1, &first, &atEnd, 0), c.frames[0] > 0);
      tqafileImagerFile_Free(flat);
    }
    const auto source = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
    ASSERT_NE(source, nullptr);
    for (const std::string& name : names) {
      SCOPED_TRACE("copy named " + (name.empty() ? std::string("none") : name));
      tqa::file::IImagerFile::SExtractOptions options;
      options.preferredFormat = name;
      const std::string copy = base + "_copy" + std::to_string(run++);
      ASSERT_TRUE(tqa::file::IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(copy), options));
      EXPECT_TRUE(options.done);
      const auto back = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(copy + ".qms"), 0);
      ASSERT_NE(back, nullptr);
      EXPECT_STREQ(back->GetName(), "QMS");
      ASSERT_EQ(back->numStreams(), c.streams);
      for (int s = 0; s < c.streams; ++s) {
        auto* stream = static_cast<CQMSImagerFileStream*>(back->stream(static_cast<uint16_t>(s)));
        ASSERT_EQ(stream->numFrames(), static_cast<uint32_t>(c.frames[s])) << s;
        for (int k = 0; k < c.frames[s]; ++k) {
          Bytes px(kFrameBytes);
          EXPECT_TRUE(stream->GetFrame(tqa::TypedImageView(px.data(), tqa::EDataType::UInt16, kW, kH), k));
          EXPECT_EQ(px, Pixels(s, k)) << s << "/" << k;
        }
      }
      CReduceObjectArray carried;
      ASSERT_TRUE(back->GetReduceObjects(carried));
      const auto text = carried.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->workspaceText, "<empty/>");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Threads (run under ThreadSanitizer by the tsan preset).

#include <atomic>
#include <thread>

TEST(QMSThreads, ReadersBesideARewriteAndAnAbortFromAnotherThread) {
  const Bytes source = WorkspaceFile({"abc"});
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenWritable(qms, source));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      Bytes px(kFrameBytes);
      tqa::TypedImageView view(px.data(), tqa::EDataType::UInt16, kW, kH);
      if (!Stream(qms, 0)->GetFrame(view, 1) || px != Pixels(0, 1)) ++bad;
    }
  });
  for (int i = 0; i < 20; ++i) {
    auto ws = std::make_shared<CWorkspaceReduceObject>();
    ws->workspaceText.assign(static_cast<size_t>(10 + i * 37 % 300), 'x');
    EXPECT_TRUE(qms.UpdateReduceObject(ws));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);

  // An abort set while the copy runs ends it with a complete, shorter output.
  const Bytes big = SourceFile(1, 400);
  CQMSImagerFile longer;
  ASSERT_TRUE(OpenWritable(longer, big));
  tqa::file::IImagerFile::SExtractOptions options;
  std::atomic<bool> started{false};
  struct SStart {
    static bool Invoke(void* context, uint32_t, uint32_t) {
      static_cast<std::atomic<bool>*>(context)->store(true);
      return false;
    }
  };
  options.progress.invoke = reinterpret_cast<void (*)()>(&SStart::Invoke);
  options.progress.context = &started;
  std::thread aborter([&] {
    while (!started) std::this_thread::yield();
    options.abort = true;
  });
  tqa::CMemFile target;
  EXPECT_TRUE(longer.Extract(&target, options));
  aborter.join();
  EXPECT_TRUE(options.done);
  const auto back = Reopen(tqatest::Contents(target));
  ASSERT_EQ(back.count(0), 1u);
  EXPECT_GE(back.at(0).size(), 1u);
  EXPECT_LE(back.at(0).size(), 400u);
  for (size_t k = 0; k < back.at(0).size(); ++k) EXPECT_EQ(back.at(0)[k], Pixels(0, static_cast<int>(k)));
}

TEST(QMSRecords, AnUpdateCutShortLeavesTheOldOrTheNewRecord) {
  const std::string old(200, 'w'), grown(260, 'g');
  const Bytes source = WorkspaceFile({old});
  for (int n = 1; n <= 12; ++n) {
    auto file = std::make_unique<FailingFile>();
    tqatest::Fill(*file, source);
    FailingFile* raw = file.get();
    std::unique_ptr<tqa::IFile> holder = std::move(file);
    CQMSImagerFile qms;
    ASSERT_TRUE(qms.Open(std::move(holder), 0));
    raw->writes = 0;
    raw->failAt = n;
    raw->stop = true;
    auto ws = std::make_shared<CWorkspaceReduceObject>();
    ws->workspaceText = grown;
    ws->valid = true;
    qms.UpdateReduceObject(ws);
    // A writer stopped at this write: whatever came before it is in the file.
    const auto texts = WorkspaceTexts(tqatest::Contents(*raw));
    ASSERT_FALSE(texts.empty()) << n;
    EXPECT_TRUE(texts.back() == old || texts.back() == grown) << n;
  }
}

TEST(QMSRecords, FrameRecordsAsPlaceholdersPerPreset) {
  CReduceObjectArray records;
  Recording(records, 1, tqa::kPixelTypeGrayscaleUInt16, true);
  auto info = records.GetSourceInfo(false);
  for (int p = 0; p < 8; ++p) info->presets[p].available = p == 0 || p == 2;
  CQMSImagerFile writer;
  ASSERT_TRUE(writer.Create(Memory(), records, 0x80));
  ASSERT_TRUE(PutImage(writer, 0, 0));
  ASSERT_TRUE(PutImage(writer, 0, 1, 2));  // finishing marks the presets that have frames
  const Bytes bytes = Finish(writer);
  CQMSImagerFile qms;
  ASSERT_TRUE(OpenWritable(qms, bytes));
  CReduceObjectArray out;
  ASSERT_TRUE(qms.GetReduceObjects(out));
  for (uint8_t p : {0, 2}) {
    const auto frameInfo = out.GetFrameInfoForStream(0, p, false);
    ASSERT_TRUE(frameInfo) << int{p};
    ASSERT_GE(frameInfo->frameExtra.FindValue("Gain"), 0) << int{p};
  }
  // The frame's own record: its user header's value and the frame-time record's time.
  CReduceObjectArray frame;
  uint8_t preset = 9;
  ASSERT_TRUE(Stream(qms, 0)->GetReduceObjectsForFrame(0, preset, frame));
  EXPECT_EQ(preset, 0);
  const auto frameInfo = frame.GetFrameInfoForStream(0, 0, false);
  ASSERT_TRUE(frameInfo);
  // Compared up to its first NUL: the user header filter hands back the padded field.
  EXPECT_EQ(std::string(frameInfo->frameExtra.GetValue("Gain").c_str()), "0");
  EXPECT_EQ(frameInfo->frameTime.asTimestampFiletime(), TimeOf(0).asTimestampFiletime());
  EXPECT_EQ(frameInfo->frameTime.timeZoneType(), tqa::CDateTime::Unknown);
}
