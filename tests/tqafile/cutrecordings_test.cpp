// Recordings cut short, as a writer stopped by a crash or a pulled card leaves them: every
// format the kit writes, a recording of a few small frames cut at every length within its
// last frame and its closing blocks and at a sample of lengths before them. Each cut opens
// with exactly the frames it holds whole, each exact, or is refused with one log line; a
// frame whose file is cut after the open fails its read with a line; the example's QMS
// recording cut anywhere in its last 450 bytes opens with its whole frames.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "memfilesystem.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqafile/tiffimagerfile.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/zrkfile.h"
#include "tqa/memfile.h"
#include "tqareduce/fov.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::IImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;
using namespace tqatest::small;

namespace {

constexpr uint32_t kFrames = 3;

// Frame n: counts every format keeps (ZRK keeps 14 bits), unlike any other bytes of the
// file, so that where a frame lies can be found in it and a frame read back tells which
// one it is.
Frame Nth(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(0x1234 + n * kW * kH + i);
  return v;
}

struct SFormat {
  const char* name;
  // The name the recording is made with, and its files: the first is the one opened;
  // those listed in cut are cut in turn.
  std::string created;
  std::vector<std::string> files;
  std::vector<std::string> cut;
  std::function<void(CReduceObjectArray&)> describe;
  std::function<std::shared_ptr<IImagerFile>()> writer;
  std::function<std::shared_ptr<IImagerFile>()> reader;
  // The preset frame n is written in.
  uint8_t (*preset)(uint32_t n);
  // Whether the format keeps part of a frame behind its pixels (a TIFF page's directory):
  // then the last frame is whole only in the whole file.
  bool keepsBehind = false;
  // Whether the format promises to open a recording cut off while it was written (its
  // row of the README): then no cut that leaves a frame whole is refused.
  bool opensCut = false;
};

uint8_t PresetZero(uint32_t) { return 0; }
uint8_t Alternating(uint32_t n) { return static_cast<uint8_t>(n % 2); }

template <class T>
std::function<std::shared_ptr<IImagerFile>()> Make() {
  return [] { return std::shared_ptr<IImagerFile>(new T); };
}

template <void (*Describe)(CReduceObjectArray&)>
void WithWorkspace(CReduceObjectArray& records) {
  Describe(records);
  const auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
  workspace->valid = true;
  workspace->workspaceText = "<workspace of a cut recording/>";
}

const std::vector<SFormat>& Formats() {
  using namespace tqa::file;
  static const std::vector<SFormat> formats = {
      {"QMS", "rec.qms", {"rec.qms"}, {"rec.qms"}, PlainCounts, Make<CQMSImagerFile>(), Make<CQMSImagerFile>(),
       PresetZero, false, true},
      {"SEQ-QRX", "rec.seq", {"rec.seq"}, {"rec.seq"}, BrevixCounts, Make<CSEQQRXImagerFile>(),
       Make<CSEQQRXImagerFile>(), PresetZero},
      // With a workspace, which the writer adds to the last frame's container behind its
      // pixels as it finishes (a kill there leaves a journal the next open puts back): a
      // cut in it leaves the last frame whole, read without the workspace.
      {"SEQ-QRX", "rec.seq", {"rec.seq"}, {"rec.seq"}, WithWorkspace<BrevixCounts>, Make<CSEQQRXImagerFile>(),
       Make<CSEQQRXImagerFile>(), PresetZero},
      {"SEQ-OSP", "rec.seq", {"rec.seq"}, {"rec.seq"}, [](CReduceObjectArray& r) { OsprenRecording(r); },
       Make<CSEQImagerFile>(), Make<CSEQImagerFile>(), PresetZero},
      {"ZRK", "rec.zrk", {"rec.zrk", "rec.inc"}, {"rec.zrk"}, TwoPresetCounts, Make<CZRKImagerFile>(),
       Make<CZRKImagerFile>(), Alternating},
      {"KVMOV", "rec.kvmov", {"rec-PS0.kvmov", "rec-PS1.kvmov", "rec-PS0.pod", "rec-PS1.pod", "rec.inc"},
       {"rec-PS0.kvmov", "rec-PS1.kvmov"}, TwoPresetCounts, Make<CKVMOVImagerFile>(), Make<CKVMOVImagerFile>(),
       Alternating},
      {"FITS", "rec.fts", {"rec.fts"}, {"rec.fts"}, PlainCounts, Make<CFITSImagerFile>(), Make<CFITSImagerFile>(),
       PresetZero},
      {"TIFF", "rec.tif", {"rec.tif"}, {"rec.tif"}, PlainCounts, Make<CTiffImagerFile>(), Make<CImageImagerFile>(),
       PresetZero, true},
  };
  return formats;
}

// Writes the recording of f into folder; the bytes of each of its files.
std::map<std::string, Bytes> Write(const SFormat& f, const std::string& folder) {
  CReduceObjectArray records;
  f.describe(records);
  std::shared_ptr<IImagerFile> file = f.writer();
  EXPECT_TRUE(file->Create(tqa::fileSystem(), tqa::towide(folder + "/" + f.created), records,
                           tqa::file::kFlagDecodedFrames));
  for (uint32_t n = 0; n < kFrames; ++n) {
    Frame v = Nth(n);
    EXPECT_TRUE(file->stream(0)->PutFrame(View(v), f.preset(n), records)) << n;
  }
  EXPECT_TRUE(file->Finish());
  file->Close();
  std::map<std::string, Bytes> bytes;
  for (const std::string& name : tqatest::FolderNames(folder)) bytes[name] = tqatest::ReadFile(folder + "/" + name);
  return bytes;
}

// Where each frame's pixels lie in the file, in any byte order the formats store them
// in (FITS's with its sign bit flipped); npos where a frame is not there.
std::vector<size_t> FramePlaces(const Bytes& file) {
  std::vector<size_t> places;
  for (uint32_t n = 0; n < kFrames; ++n) {
    size_t at = std::string::npos;
    const Frame v = Nth(n);
    for (int form = 0; form < 3 && at == std::string::npos; ++form) {
      Bytes pattern;
      for (uint16_t x : v) {
        const uint16_t s = form == 2 ? static_cast<uint16_t>(x ^ 0x8000) : x;
        const uint8_t lo = static_cast<uint8_t>(s), hi = static_cast<uint8_t>(s >> 8);
        if (form == 0) pattern.insert(pattern.end(), {lo, hi});
        else pattern.insert(pattern.end(), {hi, lo});
      }
      const auto it = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
      if (it != file.end()) at = static_cast<size_t>(it - file.begin());
    }
    places.push_back(at);
  }
  return places;
}

size_t Lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }


// Which frame v is, kFrames when none.
uint32_t WhichFrame(const Frame& v) {
  for (uint32_t k = 0; k < kFrames; ++k)
    if (v == Nth(k)) return k;
  return kFrames;
}

// What a cut recording opened with: the frame each offered frame is (kFrames where it
// reads other pixels, kFrames + 1 where its read failed), and the log lines of the open
// and the reads.
struct SOpened {
  bool opened = false;
  std::vector<uint32_t> frames;
  std::string said;
};

SOpened OpenCut(const SFormat& f, const std::map<std::string, Bytes>& files, const std::string& cutName, size_t cut) {
  tqatest::MemFileSystem fs;
  for (const auto& [name, bytes] : files) fs.Put(tqa::towide("/" + name), bytes);
  const Bytes& whole = files.at(cutName);
  fs.Put(tqa::towide("/" + cutName), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
  SOpened result;
  tqatest::LogCapture log;
  // As a host opens it: through the registry, which names the file in its lines.
  std::shared_ptr<IImagerFile> file =
      tqa::file::imagerFileFactory()->Open(&fs, tqa::towide("/" + f.files[0]), tqa::file::kFlagWholeFileSet);
  result.opened = file != nullptr;
  if (result.opened) {
    EXPECT_STREQ(file->GetName(), f.reader()->GetName()) << "opened by another format";
    CReduceObjectArray records;
    for (uint32_t n = 0; n < file->stream(0)->numFrames(); ++n) {
      Frame v(kW * kH);
      uint8_t preset = 0;
      result.frames.push_back(file->stream(0)->GetFrame(View(v), n, preset, records) ? WhichFrame(v) : kFrames + 1);
    }
    file->Close();
  }
  result.said = log.Take();
  return result;
}

}  // namespace

// Every cut of every file of the recording that holds frames: within the last frame (its
// header, pixels and what the format keeps behind them) and the closing blocks at every
// length, before them at every 13th, each opened through the registry. A frame the cut
// recording offers reads whole and exact, is one whose pixels the file holds, and comes in
// the order written; every frame the cut leaves whole (the next frame of its file begun,
// or the last one's pixels whole where a format keeps nothing of a frame behind them) is
// offered; a recording refused says why in one line naming the file.
class CutRecordings : public testing::TestWithParam<size_t> {};

TEST_P(CutRecordings, EveryCutOpensWithItsWholeFramesOrIsRefusedWithALine) {
  constexpr size_t kFrameBytes = kW * kH * 2;
  {
    const SFormat& f = Formats().at(GetParam());
    tqatest::TempDir dir;
    const std::map<std::string, Bytes> files = Write(f, dir.path());
    for (const std::string& name : f.files) ASSERT_EQ(files.count(name), 1u) << name;
    // Where each frame's pixels lie: their file and place.
    std::vector<std::pair<std::string, size_t>> where(kFrames, {"", std::string::npos});
    for (const auto& [name, bytes] : files) {
      const std::vector<size_t> places = FramePlaces(bytes);
      for (uint32_t n = 0; n < kFrames; ++n)
        if (places[n] != std::string::npos) where[n] = {name, places[n]};
    }
    for (uint32_t n = 0; n < kFrames; ++n) ASSERT_NE(where[n].second, std::string::npos) << "frame " << n;
    for (const std::string& cutName : f.cut) {
      SCOPED_TRACE(cutName);
      const size_t size = files.at(cutName).size();
      // The frames of this file in order, and where the dense cuts begin: behind the
      // pixels of the frame before its last one, or shortly before a sole frame's pixels.
      std::vector<uint32_t> mine;
      for (uint32_t n = 0; n < kFrames; ++n)
        if (where[n].first == cutName) mine.push_back(n);
      ASSERT_FALSE(mine.empty());
      const size_t sole = where[mine.back()].second;
      const size_t dense = mine.size() >= 2 ? where[mine[mine.size() - 2]].second + kFrameBytes
                                            : sole - std::min<size_t>(sole, 64);
      for (size_t cut = 0; cut <= size; cut += cut >= dense ? 1 : 13) {
        SCOPED_TRACE(cut);
        const SOpened got = OpenCut(f, files, cutName, cut);
        // An empty file holds nothing that tells it is of the format: it is passed on
        // quietly, as to the next format of the registry.
        if (!got.opened) {
          EXPECT_FALSE(f.opensCut && cut >= where[mine.front()].second + kFrameBytes)
              << "refused with a frame whole\n" << got.said;
          if (cut > 0) {
            EXPECT_EQ(Lines(got.said), 1u) << got.said;
            EXPECT_NE(got.said.find("/" + f.files[0]), std::string::npos) << got.said;
          }
          continue;
        }
        for (size_t i = 0; i < got.frames.size(); ++i) {
          const uint32_t k = got.frames[i];
          ASSERT_LT(k, kFrames) << "offered frame " << i << (k == kFrames ? " reads other pixels" : " does not read")
                                << "\n" << got.said;
          if (i > 0) {
            EXPECT_GT(k, got.frames[i - 1]) << "out of order";
          }
          const bool pixels = where[k].first != cutName || where[k].second + kFrameBytes <= cut;
          EXPECT_TRUE(pixels) << "frame " << k << " is offered, its pixels cut off";
        }
        for (size_t j = 0; j < mine.size(); ++j) {
          const uint32_t n = mine[j];
          const size_t end = j + 1 < mine.size() ? where[mine[j + 1]].second
                             : f.keepsBehind ? size
                                             : where[n].second + kFrameBytes;
          if (cut < end) continue;
          EXPECT_NE(std::find(got.frames.begin(), got.frames.end(), n), got.frames.end())
              << "frame " << n << " is whole but not offered\n" << got.said;
        }
        // The frames of the other files are whole.
        for (uint32_t n = 0; n < kFrames; ++n) {
          if (where[n].first == cutName) continue;
          EXPECT_NE(std::find(got.frames.begin(), got.frames.end(), n), got.frames.end())
              << "frame " << n << " of an uncut file is not offered\n" << got.said;
        }
      }
    }
  }
}

// A recording cut while it is open (a copy still being made, a card pulled): a frame whose
// pixels are gone fails its read with a line and never reads true with what the file does
// not hold; the frames before it still read exact.
TEST_P(CutRecordings, AFrameCutAfterTheOpenFailsItsReadWithALine) {
  constexpr size_t kFrameBytes = kW * kH * 2;
  const SFormat& f = Formats().at(GetParam());
  tqatest::TempDir dir;
  const std::map<std::string, Bytes> files = Write(f, dir.path());
  // The last frame of the first file that is cut, and where its pixels lie.
  const std::string& cutName = f.cut.front();
  const std::vector<size_t> places = FramePlaces(files.at(cutName));
  uint32_t last = kFrames;
  for (uint32_t n = 0; n < kFrames; ++n)
    if (places[n] != std::string::npos) last = n;
  ASSERT_LT(last, kFrames);
  std::shared_ptr<IImagerFile> file = tqa::file::imagerFileFactory()->Open(
      tqa::fileSystem(), tqa::towide(dir.file(f.files[0])), tqa::file::kFlagWholeFileSet);
  ASSERT_NE(file, nullptr);
  tqa::file::IImagerFileStream* s = file->stream(0);
  ASSERT_EQ(s->numFrames(), kFrames);
  std::filesystem::resize_file(dir.file(cutName), places[last] + kFrameBytes / 2);
  CReduceObjectArray records;
  for (uint32_t n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    Frame v(kW * kH);
    uint8_t preset = 0;
    tqatest::LogCapture log;
    const bool read = s->GetFrame(View(v), n, preset, records);
    const std::string said = log.Take();
    if (n != last) {
      EXPECT_TRUE(read) << said;
      EXPECT_EQ(v, Nth(n));
      continue;
    }
    EXPECT_FALSE(read) << "a frame the file no longer holds reads true";
    EXPECT_EQ(Lines(said), 1u) << said;
  }
  file->Close();
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenFormat, CutRecordings, testing::Range(size_t{0}, Formats().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name = Formats()[info.param].name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name + std::to_string(info.param);
                         });

// A SEQ-QRX recording cut in the workspace behind its last frame's pixels: it opens with
// every frame and one line naming the file and the workspace cut off; the workspace read
// is not the saved one, cut short; and no change takes the cut recording, each saying
// false and leaving its bytes (and no journal) as they were, while the whole recording
// takes the same change.
TEST(CutRecordingsSEQQRX, ACutWorkspaceLeavesTheLastFrameAndRefusesEveryChange) {
  constexpr size_t kFrameBytes = kW * kH * 2;
  const SFormat& f = Formats().at(2);
  ASSERT_STREQ(f.name, "SEQ-QRX");
  tqatest::TempDir made;
  const Bytes whole = Write(f, made.path()).at("rec.seq");
  const size_t pixelsEnd = FramePlaces(whole)[kFrames - 1] + kFrameBytes;
  ASSERT_LT(pixelsEnd + 8, whole.size()) << "no workspace behind the last frame";
  const auto workspace = [](const char* text) {
    auto w = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
    w->valid = true;
    w->workspaceText = text;
    return w;
  };
  const auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 33.5;
  fov->iVFov = 25.0;
  const std::vector<std::pair<const char*, std::function<bool(tqa::file::CSEQQRXImagerFile&)>>> changes = {
      {"the workspace rewritten", [&](auto& s) { return s.UpdateReduceObject(workspace("<other/>")); }},
      {"the workspace removed",
       [](auto& s) { return s.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1); }},
      {"the field of view written", [&](auto& s) { return s.UpdateReduceObject(fov); }},
  };
  // The cuts, and the whole recording, which takes each change.
  for (const size_t cut : {pixelsEnd, pixelsEnd + 1, (pixelsEnd + whole.size()) / 2, whole.size() - 1, whole.size()}) {
    SCOPED_TRACE(cut);
    const bool isCut = cut < whole.size();
    const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what);
      tqatest::TempDir dir;
      const std::string path = dir.file("rec.seq");
      tqatest::WriteFile(path, bytes);
      tqa::file::CSEQQRXImagerFile seq;
      std::string said;
      {
        tqatest::LogCapture log;
        ASSERT_TRUE(seq.Open(tqa::fileSystem(), tqa::towide(path), 0));
        said = log.Take();
      }
      EXPECT_EQ(Lines(said), isCut ? 1u : 0u) << said;
      if (isCut) {
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find("workspace"), std::string::npos) << said;
      }
      ASSERT_EQ(seq.numFrames(), kFrames);
      {
        tqatest::LogCapture log;
        CReduceObjectArray records;
        for (uint32_t n = 0; n < kFrames; ++n) {
          Frame v(kW * kH);
          uint8_t preset = 0;
          ASSERT_TRUE(seq.GetFrame(View(v), n, preset, records)) << n;
          EXPECT_EQ(v, Nth(n)) << n;
        }
        ASSERT_TRUE(seq.GetReduceObjects(records));
        const auto read = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
        const bool saved = read != nullptr && read->workspaceText == "<workspace of a cut recording/>";
        EXPECT_EQ(saved, !isCut);
        EXPECT_EQ(log.Take(), "");
      }
      bool changed = false;
      {
        tqatest::LogCapture log;
        EXPECT_EQ(seq.CanUpdateReduceObject(tqa::reduce::CWorkspaceReduceObject::typeID), !isCut);
        changed = change(seq);
        seq.Close();
        said = log.Take();
      }
      EXPECT_EQ(changed, !isCut) << said;
      EXPECT_EQ(tqatest::FolderNames(dir.path()), std::set<std::string>{"rec.seq"});
      if (!isCut) continue;
      EXPECT_EQ(Lines(said), 1u) << said;
      EXPECT_EQ(tqatest::ReadFile(path), bytes);
    }
  }
}

#ifdef TQA_EXAMPLE_QMS
// The example's recording of 16 frames cut at every length of its last 450 bytes, which
// take in its last frame and its closing index block: each cut opens with the frames it
// holds whole, as in the file uncut, and with all 16 once its index block begins.
TEST(CutExample, TheQmsRecordingCutInItsLastBytes) {
  const Bytes whole = tqatest::ReadFile(TQA_EXAMPLE_QMS);
  ASSERT_GT(whole.size(), 450u);
  const auto open = [](const Bytes& bytes, std::vector<Bytes>& frames) {
    tqatest::MemFileSystem fs;
    fs.Put(L"/sample.qms", bytes);
    tqa::file::CQMSImagerFile qms;
    frames.clear();
    if (!qms.Open(&fs, L"/sample.qms", 0)) return false;
    tqa::file::IImagerFileStream* s = qms.stream(0);
    CReduceObjectArray records;
    for (uint32_t n = 0; n < s->numFrames(); ++n) {
      Bytes v(size_t{s->width()} * s->height() * static_cast<size_t>(tqa::DataTypeWidth(s->dataType())));
      uint8_t preset = 0;
      if (!s->GetFrame(TypedImageView(v.data(), s->dataType(), s->width(), s->height()), n, preset, records))
        return false;
      frames.push_back(v);
    }
    return true;
  };
  std::vector<Bytes> all;
  ASSERT_TRUE(open(whole, all));
  ASSERT_EQ(all.size(), 16u);
  // Where the closing index block begins.
  tqa::CMemFile file;
  tqatest::Fill(file, whole);
  file.SeekToBegin();
  std::vector<tqa::reduce::SInfoFileBlock> blocks;
  ASSERT_TRUE(tqa::reduce::ScanInfoFile(&file, blocks, 0));
  ASSERT_EQ(blocks.back().type, tqa::reduce::kIndexBlockType);
  const size_t index = blocks.back().headerPosition;
  ASSERT_GT(index, whole.size() - 450);
  size_t before = 0;
  for (size_t cut = whole.size() - 450; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<Bytes> frames;
    tqatest::LogCapture log;
    ASSERT_TRUE(open(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), frames)) << log.Take();
    ASSERT_GE(frames.size(), 15u);
    ASSERT_GE(frames.size(), before);
    before = frames.size();
    if (cut >= index) {
      EXPECT_EQ(frames.size(), 16u);
    }
    for (size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(frames[n], all[n]) << "frame " << n;
  }
  EXPECT_EQ(before, 16u);
}
#endif
