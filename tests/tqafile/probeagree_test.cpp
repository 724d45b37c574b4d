// The probe and the open read a file alike: every recording the kit writes, and those its
// peers make for the readers' tests, cut at every length (in the middle of the larger
// ones at a stride), is taken by the format's probes (by path and through a stream) and
// by its open alike, and by the registry's probe and its open alike. A cut recording
// that opens offers only frames it holds whole, each read equal to the whole file's
// frame of the same number; a cut refused says why in one line.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "tqa/log.h"
#include "memfilesystem.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/boundedfile.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/matfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqkqeostfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/sequlkafile.h"
#include "tqafile/tiffimagerfile.h"
#include "tqafile/zrkfile.h"
#include "tqafile/zvwfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

using tqa::file::IImagerFile;
using tqa::reduce::CReduceObjectArray;
using tqatest::Bytes;
using namespace tqatest::small;

namespace {

using PathProbe = bool (*)(tqa::IFileSystem*, const std::wstring&, uint32_t);
using StreamProbe = bool (*)(tqa::IFile*, uint32_t);

// A reading format: its registry name, probes (the stream probe may be absent), a fresh
// object and the flags of its open.
struct SReader {
  const char* name;
  PathProbe probe;
  StreamProbe streamProbe;
  std::function<std::shared_ptr<IImagerFile>()> make;
  uint32_t flags = 0;
};

template <class T>
std::shared_ptr<IImagerFile> New() {
  return std::make_shared<T>();
}

template <class T>
SReader Reader(const char* name, uint32_t flags = 0) {
  return {name, &T::CanOpen, nullptr, &New<T>, flags};
}
template <class T>
SReader StreamReader(const char* name) {
  return {name, &T::CanOpen, &T::CanOpenFile, &New<T>, 0};
}

// The lines the log was given since the last call.
class CSaid {
 public:
  std::string Take() {
    std::string out;
    for (const std::string& line : capture_.Take()) out += line + "\n";
    return out;
  }

 private:
  tqa::CLogCapture capture_;
};

size_t Lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

// Every frame of every stream, as the bytes of its pixel type; none when a frame does
// not read.
std::optional<std::vector<Bytes>> ReadFrames(IImagerFile& file) {
  std::vector<Bytes> frames;
  CReduceObjectArray records;
  for (uint16_t s = 0; s < file.numStreams(); ++s) {
    tqa::file::IImagerFileStream* stream = file.stream(s);
    if (stream == nullptr) return std::nullopt;
    const size_t size =
        size_t{stream->width()} * stream->height() * static_cast<size_t>(tqa::DataTypeWidth(stream->dataType()));
    for (uint32_t n = 0; n < stream->numFrames(); ++n) {
      Bytes v(size);
      uint8_t preset = 0;
      if (!stream->GetFrame(tqa::TypedImageView(v.data(), stream->dataType(), stream->width(), stream->height()), n,
                            preset, records))
        return std::nullopt;
      frames.push_back(std::move(v));
    }
  }
  return frames;
}

// The lengths a file of size bytes is cut at: every one in its first and last dense
// bytes, every stride-th between.
std::vector<size_t> Cuts(size_t size, size_t dense, size_t stride) {
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut <= size; cut += cut < dense || cut + dense >= size ? 1 : stride) cuts.push_back(cut);
  if (cuts.back() != size) cuts.push_back(size);
  return cuts;
}

// What the cuts of one file gave: how many were made and opened, and each disagreement
// (the first few of each kind named), so that one failure tells them all.
struct STally {
  size_t cuts = 0, opened = 0;
  std::map<std::string, std::vector<size_t>> faults;  // kind -> the cuts that show it
  std::map<std::string, std::string> first;          // kind -> the log of its first cut
  void Fault(const std::string& kind, size_t cut, const std::string& said) {
    std::vector<size_t>& at = faults[kind];
    if (at.empty()) first[kind] = said;
    at.push_back(cut);
  }
  std::string Report() const {
    std::string out;
    for (const auto& [kind, at] : faults) {
      out += fmt::format("{}: {} cuts, first at {}", kind, at.size(), at.front());
      for (size_t i = 1; i < std::min<size_t>(at.size(), 8); ++i) out += fmt::format(", {}", at[i]);
      out += fmt::format("\n  {}\n", first.at(kind));
    }
    return out;
  }
};

// Cuts the file cutName of the recording files (opened by its file primary) at every
// length of Cuts and checks the probes against the opens.
STally CheckEveryCut(const SReader& r, const std::map<std::string, Bytes>& files, const std::string& primary,
                     const std::string& cutName, size_t dense, size_t stride) {
  STally tally;
  const std::wstring path = tqa::towide("/" + primary);
  // The frames of the uncut recording, none when it does not open whole.
  std::optional<std::vector<Bytes>> whole;
  {
    tqatest::MemFileSystem fs;
    for (const auto& [name, bytes] : files) fs.Put(tqa::towide("/" + name), bytes);
    CSaid log;
    std::shared_ptr<IImagerFile> file = r.make();
    if (file->Open(&fs, path, r.flags)) whole = ReadFrames(*file);
    file->Close();
    (void)log.Take();
  }
  const Bytes& all = files.at(cutName);
  std::shared_ptr<tqa::CMemFile> copy = tqa::CMemFile::Create();
  tqatest::Fill(*copy, all);
  CSaid log;
  for (const size_t cut : Cuts(all.size(), dense, stride)) {
    ++tally.cuts;
    tqatest::MemFileSystem fs;
    for (const auto& [name, bytes] : files) fs.Put(tqa::towide("/" + name), bytes);
    fs.Put(tqa::towide("/" + cutName), Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
    (void)log.Take();
    const bool probed = r.probe(&fs, path, r.flags);
    std::shared_ptr<IImagerFile> file = r.make();
    const bool opened = file->Open(&fs, path, r.flags);
    std::string said = log.Take();
    if (probed != opened) tally.Fault(probed ? "the probe takes, the open refuses" : "the probe refuses, the open takes", cut, said);
    if (opened) {
      ++tally.opened;
      const std::optional<std::vector<Bytes>> frames = ReadFrames(*file);
      // (A recording whose frames do not all read whole is its reader's own test's case.)
      if (!frames && whole) {
        tally.Fault("a frame offered does not read", cut, log.Take());
      } else if (frames && whole) {
        // A recording of one file offers the whole one's first frames; a set of files,
        // one of them cut, the frames of the others as well, each still in its order.
        size_t at = 0;
        for (size_t n = 0; n < frames->size(); ++n, ++at) {
          if (files.size() > 1)
            while (at < whole->size() && (*whole)[at] != (*frames)[n]) ++at;
          if (at >= whole->size() || (*whole)[at] != (*frames)[n]) {
            tally.Fault(fmt::format("frame {} reads pixels the whole recording does not give there", n), cut, "");
            break;
          }
        }
      }
    }
    file->Close();
    (void)log.Take();
    // Through a stream the caller opened, for a recording of one file.
    if (r.streamProbe != nullptr && cutName == primary && files.size() == 1) {
      auto stream = std::make_unique<tqa::CBoundedFile>(copy, 0, static_cast<int64_t>(cut));
      const bool streamProbed = r.streamProbe(stream.get(), r.flags);
      // As the registry does, which leaves a probe free to move the stream.
      (void)stream->Seek(0, tqa::IFile::kBegin);
      std::shared_ptr<IImagerFile> byStream = r.make();
      const bool streamOpened = byStream->Open(std::move(stream), r.flags);
      said = log.Take();
      if (streamProbed != streamOpened)
        tally.Fault(streamProbed ? "the stream probe takes, the open refuses" : "the stream probe refuses, the open takes",
                    cut, said);
      if (streamOpened != opened) tally.Fault("a stream and a path of the same bytes open differently", cut, said);
      byStream->Close();
      (void)log.Take();
    }
    // Through the registry by path: its probe says true exactly when its open takes the
    // file, it takes what the format takes, as that format, and a refusal is one line
    // naming the file.
    const bool registryProbed = tqa::file::imagerFileFactory()->CanOpen(&fs, path, r.flags);
    (void)log.Take();
    std::shared_ptr<IImagerFile> registry = tqa::file::imagerFileFactory()->Open(&fs, path, r.flags);
    said = log.Take();
    if (registryProbed != (registry != nullptr)) tally.Fault("the registry's probe and its open differ", cut, said);
    if ((registry != nullptr) != opened) tally.Fault("the registry and the format open differently", cut, said);
    if (registry != nullptr) {
      if (std::string(registry->GetName()) != r.name) tally.Fault(fmt::format("opened as {}", registry->GetName()), cut, "");
      registry->Close();
    } else if (cut > 0 && (Lines(said) != 1 || said.find(primary) == std::string::npos)) {
      tally.Fault("refused without one line naming the file", cut, said);
    }
    (void)log.Take();
  }
  return tally;
}

// What the kit's writers make: frames of 4 x 3 counts, three of them.
struct SWritten {
  const char* name;
  std::string created;
  std::string primary;
  std::vector<std::string> cut;
  std::function<void(CReduceObjectArray&)> describe;
  std::function<std::shared_ptr<IImagerFile>()> writer;
  SReader reader;
  uint8_t (*preset)(uint32_t n);
  // Disagreements the format still has, by the file cut.
  std::vector<std::pair<std::string, std::string>> known = {};
};

uint8_t PresetZero(uint32_t) { return 0; }
uint8_t Alternating(uint32_t n) { return static_cast<uint8_t>(n % 2); }

template <void (*Describe)(CReduceObjectArray&)>
void WithWorkspace(CReduceObjectArray& records) {
  Describe(records);
  const auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
  workspace->valid = true;
  workspace->workspaceText = "<workspace behind the last frame/>";
}

void Ospren(CReduceObjectArray& records) { OsprenRecording(records); }

const std::vector<SWritten>& Written() {
  using namespace tqa::file;
  static const std::vector<SWritten> written = {
      {"QMS", "rec.qms", "rec.qms", {"rec.qms"}, PlainCounts, &New<CQMSImagerFile>,
       StreamReader<CQMSImagerFile>("QMS"), PresetZero},
      {"QMS", "rec.qms", "rec.qms", {"rec.qms"}, WithWorkspace<PlainCounts>, &New<CQMSImagerFile>,
       StreamReader<CQMSImagerFile>("QMS"), PresetZero},
      {"SEQ-QRX", "rec.seq", "rec.seq", {"rec.seq"}, BrevixCounts, &New<CSEQQRXImagerFile>,
       StreamReader<CSEQQRXImagerFile>("SEQ-QRX"), PresetZero},
      {"SEQ-QRX", "rec.seq", "rec.seq", {"rec.seq"}, WithWorkspace<BrevixCounts>, &New<CSEQQRXImagerFile>,
       StreamReader<CSEQQRXImagerFile>("SEQ-QRX"), PresetZero},
      {"SEQ-OSP", "rec.seq", "rec.seq", {"rec.seq"}, Ospren, &New<CSEQImagerFile>,
       StreamReader<CSEQImagerFile>("SEQ-OSP"), PresetZero},
      {"ZRK", "rec.zrk", "rec.zrk", {"rec.zrk", "rec.inc"}, TwoPresetCounts, &New<CZRKImagerFile>,
       StreamReader<CZRKImagerFile>("ZRK"), Alternating},
      {"KVMOV", "rec.kvmov", "rec-PS0.kvmov", {"rec-PS0.kvmov", "rec-PS1.kvmov", "rec.inc"}, TwoPresetCounts,
       &New<CKVMOVImagerFile>, Reader<CKVMOVImagerFile>("KVMOV", kFlagWholeFileSet), Alternating},
      {"FITS", "rec.fts", "rec.fts", {"rec.fts"}, PlainCounts, &New<CFITSImagerFile>,
       StreamReader<CFITSImagerFile>("FITS"), PresetZero},
      {"TIFF", "rec.tif", "rec.tif", {"rec.tif"}, PlainCounts, &New<CTiffImagerFile>,
       StreamReader<CImageImagerFile>("Image"), PresetZero},
  };
  return written;
}

std::map<std::string, Bytes> Write(const SWritten& w, const tqatest::TempDir& dir) {
  CReduceObjectArray records;
  w.describe(records);
  std::shared_ptr<IImagerFile> file = w.writer();
  EXPECT_TRUE(file->Create(tqa::fileSystem(), tqa::towide(dir.file(w.created)), records,
                           tqa::file::kFlagDecodedFrames));
  for (uint32_t n = 0; n < 3; ++n) {
    Frame v = Pixels(n);
    EXPECT_TRUE(file->stream(0)->PutFrame(View(v), w.preset(n), records)) << n;
  }
  EXPECT_TRUE(file->Finish());
  file->Close();
  std::map<std::string, Bytes> bytes;
  for (const std::string& name : tqatest::FolderNames(dir.path())) bytes[name] = tqatest::ReadFile(dir.file(name));
  return bytes;
}

}  // namespace

class ProbeAgreesWritten : public testing::TestWithParam<size_t> {};

TEST_P(ProbeAgreesWritten, AtEveryCutOfEveryFile) {
  const SWritten& w = Written().at(GetParam());
  tqatest::TempDir dir;
  const std::map<std::string, Bytes> files = Write(w, dir);
  ASSERT_EQ(files.count(w.primary), 1u);
  for (const std::string& cut : w.cut) {
    ASSERT_EQ(files.count(cut), 1u) << cut;
    // A set of files is opened whole at each cut: fewer cuts of each.
    STally tally = files.size() > 2 ? CheckEveryCut(w.reader, files, w.primary, cut, 128, 37)
                                    : CheckEveryCut(w.reader, files, w.primary, cut, 1024, 17);
    for (const auto& [file, kind] : w.known)
      if (file == cut) tally.faults.erase(kind);
    EXPECT_EQ(tally.Report(), "") << cut << ", " << tally.cuts << " cuts, " << tally.opened << " opened";
    EXPECT_GE(tally.opened, 1u) << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, ProbeAgreesWritten, testing::Range(size_t{0}, Written().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name = Written()[info.param].name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name + std::to_string(info.param);
                         });

// The recordings the readers' tests have their peers make, in formats the kit reads
// only: every file of each, cut at every length.
struct SPeerMade {
  const char* script;
  std::vector<std::string> args;
  const char* extension;
  SReader reader;
};

class ProbeAgreesPeerMade : public testing::TestWithParam<size_t> {};

const std::vector<SPeerMade>& PeerMade() {
  using namespace tqa::file;
  static const std::vector<SPeerMade> made = {
      {"mat_files.py", {}, ".mat", Reader<CMATImagerFile>("MAT")},
      {"zvw_struct.py", {}, ".zvw", StreamReader<CZVWImagerFile>("ZVW")},
      {"ulka_struct.py", {"write"}, ".seq", Reader<CSEQULKAImagerFile>("SEQ-ULKA")},
      {"kqeost_struct.py", {"write"}, ".kqe", Reader<CSEQKQEOSTImagerFile>("SEQ-KQE-OST")},
  };
  return made;
}

TEST_P(ProbeAgreesPeerMade, AtEveryCutOfEveryFile) {
  const SPeerMade& p = PeerMade().at(GetParam());
  tqatest::TempDir dir;
  std::vector<std::string> args = p.args;
  args.push_back(dir.path());
  (void)tqatest::Peer(p.script, args);
  std::map<std::string, Bytes> all;
  for (const std::string& name : tqatest::FolderNames(dir.path())) all[name] = tqatest::ReadFile(dir.file(name));
  size_t recordings = 0;
  for (const auto& [name, bytes] : all) {
    // The small ones: a recording of a few frames is cut, not one made to be large.
    if (std::filesystem::path(name).extension() != p.extension || bytes.size() > 64 * 1024) continue;
    ++recordings;
    // With the files of its name beside it.
    std::map<std::string, Bytes> set;
    const std::string stem = std::filesystem::path(name).stem().string();
    for (const auto& [other, its] : all)
      if (std::filesystem::path(other).stem().string() == stem) set[other] = its;
    (void)bytes;
    const STally tally = CheckEveryCut(p.reader, set, name, name, 192, 37);
    EXPECT_EQ(tally.Report(), "") << name << ", " << tally.cuts << " cuts, " << tally.opened << " opened";
  }
  EXPECT_GE(recordings, 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ProbeAgreesPeerMade, testing::Range(size_t{0}, PeerMade().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name = PeerMade()[info.param].reader.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });
