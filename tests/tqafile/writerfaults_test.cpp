// Writers of new recordings on a failing disk: each write, flush, truncate and rename of a
// recording failing in turn (an error that changes nothing, or a short write after which
// the disk is full), and a disk that holds only a little more. A writer never reports a
// frame or its finish as written when a write of it failed, takes no frame after a failed
// one, and leaves files that open with every frame it reported (and only frames that were
// put), with nothing else beside them.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "filesizelimit.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "smallframes.h"
#include "support.h"
#include "twopresets.h"
#include "tqa/filesystem.h"
#include "tqa/iofaults.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/fov.h"
#include "tqareduce/osprencal.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::EDataType;
using tqa::TypedImageView;
using tqa::reduce::CReduceObjectArray;

namespace {

// The small numbered frames and their recordings.
using namespace tqatest::small;
constexpr uint32_t kFrames = 3;

// Frame n: counts that every format keeps (ZRK keeps 14 bits), no two frames of a
// recording of up to 1,365 alike, so that a frame read back tells which one it is.
Frame Nth(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(1 + (n * kW * kH + i) % 16383);
  return v;
}

// Frames one after the other through put, counting those reported written; the result
// is whether every frame and the finish were.
bool PutAll(const std::function<bool(uint32_t n, Frame& pixels)>& put, uint32_t& written, uint32_t count) {
  written = 0;
  bool ok = true;
  for (uint32_t n = 0; n < count; ++n) {
    Frame pixels = Nth(n);
    if (!put(n, pixels)) {
      ok = false;
      continue;  // the writer must refuse the later frames itself
    }
    ++written;
  }
  return ok;
}

// A SEQ-QRX recording of count frames with a workspace in folder/rec.seq, renamed as it
// finishes to folder/rename.seq when rename is given.
bool WriteSeqQrx(const std::string& folder, uint32_t& written, uint32_t count, const std::string& rename) {
  written = 0;
  CReduceObjectArray records;
  BrevixCounts(records);
  auto workspace = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
  workspace->valid = true;
  workspace->workspaceText = "<workspace/>";
  tqa::file::CSEQQRXImagerFile file;
  if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
  const bool frames = PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, written, count);
  if (!rename.empty()) file.ChangeName(tqa::towide(folder + "/" + rename), false);
  return file.Finish() && frames;
}

struct SWriter {
  const char* name;
  // Every file the recording may have.
  std::set<std::string> files;
  // count frames, those reported written in written; the result is whether every frame
  // and the finish were.
  std::function<bool(const std::string& folder, uint32_t& written, uint32_t count)> write;
  // The frames as the format's reader gives them; none when the recording does not open.
  std::function<std::optional<Frames>(const std::string& folder)> read;
};

std::optional<Frames> ReadStream(tqa::file::IImagerFile& file) { return tqatest::small::ReadStream(*file.stream(0)); }

const SWriter kWriters[] = {
    {"KVMOV",
     {"rec-PS0.kvmov", "rec-PS1.kvmov", "rec-PS0.pod", "rec-PS1.pod", "rec.inc"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       CReduceObjectArray records;
       TwoPresetCounts(records);
       tqa::file::CKVMOVImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), records, 0)) return false;
       const bool frames = PutAll(
           [&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2), records); }, written, count);
       return file.Finish() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CKVMOVImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec-PS0.kvmov"), tqa::file::kFlagWholeFileSet))
         return std::nullopt;
       return ReadStream(file);
     }},
    {"ZRK",
     {"rec.zrk", "rec.inc"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       CReduceObjectArray records;
       TwoPresetCounts(records);
       tqa::file::CZRKImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), records, 0)) return false;
       const bool frames = PutAll(
           [&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2), records); }, written, count);
       return file.Finish() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CZRKImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    {"QMS",
     {"rec.qms"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       CReduceObjectArray records;
       PlainCounts(records);
       tqa::file::CQMSImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.qms"), records, 0)) return false;
       const bool frames = PutAll(
           [&](uint32_t n, Frame& v) {
             return file.stream(0)->PutFrame(
                 tqa::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 2), 0,
                 tqa::CDateTime::FromTimestampFiletime(130000000000000000 + int64_t{n} * 10000000,
                                                       tqa::CDateTime::Utc, std::nullopt));
           },
           written, count);
       return file.Finish() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CQMSImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.qms"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    {"SEQ-QRX",
     {"rec.seq"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       return WriteSeqQrx(folder, written, count, "");
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQQRXImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    {"SEQ-OSP",
     {"rec.seq"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       CReduceObjectArray records;
       OsprenRecording(records);
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       const bool frames = PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, written, count);
       return file.Finish() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    {"FITS",
     {"rec.fts"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       tqa::file::CFITSFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.fts"), kW, kH, EDataType::UInt16)) return false;
       const bool frames = PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v)); }, written, count);
       return file.Close() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CFITSFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.fts"))) return std::nullopt;
       Frames frames;
       for (uint32_t n = 0; n < file.numFrames(); ++n) {
         Frame v(kW * kH);
         if (!file.GetFrame(View(v), n)) return std::nullopt;
         frames.push_back(v);
       }
       return frames;
     }},
    {"TIFF",
     {"rec.tiff"},
     [](const std::string& folder, uint32_t& written, uint32_t count) {
       written = 0;
       tqa::CMultiPageTIFFFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.tiff"), kW, kH, EDataType::UInt16, false))
         return false;
       const bool frames = PutAll([&](uint32_t, Frame& v) { return file.WriteImage(View(v)); }, written, count);
       return file.Close() && frames;
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::CMultiPageTIFFFile file;
       if (!file.Open(tqa::towide(folder + "/rec.tiff"))) return std::nullopt;
       Frames frames;
       for (uint32_t n = 0; n < file.numImages(); ++n) {
         Frame v(kW * kH);
         if (!file.ReadImage(n, View(v))) return std::nullopt;
         frames.push_back(v);
       }
       return frames;
     }},
};

// check(writer, row) for each writer beside its row of a table in the writers' order.
template <class Row, size_t N, class Check>
void ForEachWriter(const Row (&rows)[N], Check check) {
  static_assert(N == std::size(kWriters));
  for (size_t k = 0; k < N; ++k) {
    const SWriter& w = kWriters[k];
    ASSERT_STREQ(w.name, rows[k].writer);
    SCOPED_TRACE(w.name);
    check(w, rows[k]);
  }
}

// What a run left: frames reported written are all there, whole, in order; a frame that
// was not put is not; only the recording's own files are in the folder.
void CheckLeft(const SWriter& w, const std::string& folder, uint32_t written) {
  const std::optional<Frames> frames = w.read(folder);
  if (written > 0) {
    ASSERT_TRUE(frames.has_value()) << "the recording does not open";
  }
  if (frames) {
    EXPECT_EQ(frames->size(), written);
    for (uint32_t n = 0; n < frames->size(); ++n) EXPECT_EQ((*frames)[n], Nth(n)) << "frame " << n;
  }
  for (const std::string& name : tqatest::FolderNames(folder)) EXPECT_EQ(w.files.count(name), 1u) << name;
}

void Empty(const std::string& folder) {
  for (const std::string& name : tqatest::FolderNames(folder)) std::filesystem::remove_all(folder + "/" + name);
}

TEST(WriterFaults, EveryFailedCallIsReportedAndTheFramesBeforeItStay) {
  tqatest::TempDir dir;
  for (const SWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    uint32_t written = 0;
    // Without a fault: every frame, every file.
    Empty(dir.path());
    ASSERT_TRUE(w.write(dir.path(), written, kFrames));
    CheckLeft(w, dir.path(), kFrames);
    ASSERT_EQ(w.read(dir.path())->size(), kFrames);
    for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      const uint64_t calls = tqatest::SweepIoFaults(
          dir.path(), fault, [&] { Empty(dir.path()); }, [&] { return w.write(dir.path(), written, kFrames); },
          [&](const tqatest::SFaultCase& c) {
            SCOPED_TRACE(testing::Message() << (fault == tqa::EIoFault::Error ? "error" : "disk full") << " at call "
                                            << c.call << ", " << written << " frames reported");
            ASSERT_TRUE(c.struck);
            EXPECT_FALSE(c.result);
            CheckLeft(w, dir.path(), written);
          });
      EXPECT_GT(calls, kFrames);
    }
    tqatest::SweepCapacities(
        dir.path(), {0, 100, 2600, 5000}, [&] { Empty(dir.path()); },
        [&] { return w.write(dir.path(), written, kFrames); },
        [&](int64_t capacity, bool result, bool struck) {
          SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", " << written << " frames reported");
          EXPECT_EQ(result, !struck);
          CheckLeft(w, dir.path(), written);
        });
  }
}

// A disk that dies at one call and fails every later one, the cuts that would take back a
// half-written frame included, under the recording and the writer's scratch files alike:
// the recording keeps the frames reported written and no frame reported as failed.
TEST(WriterFaults, ADyingDiskLeavesNoFrameReportedAsFailed) {
  tqatest::TempDir dir;
  const std::string scratch = std::filesystem::path(dir.path()).parent_path().string();
  for (const SWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    uint32_t written = 0;
    tqatest::SweepIoFaults(
        scratch, tqa::EIoFault::Dying, [&] { Empty(dir.path()); }, [&] { return w.write(dir.path(), written, kFrames); },
        [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(testing::Message() << "dead from call " << c.call << ", " << written << " frames reported");
          EXPECT_FALSE(c.result);
          const std::optional<Frames> frames = w.read(dir.path());
          EXPECT_TRUE(frames.has_value() || written == 0) << "the recording does not open";
          if (frames) {
            EXPECT_EQ(frames->size(), written);
            for (uint32_t n = 0; n < frames->size(); ++n) EXPECT_EQ((*frames)[n], Nth(n)) << "frame " << n;
          }
        });
  }
}

// A recording finished without a frame reopens with none, or its writer says why not,
// reports no success and leaves no file that opens in no format.
TEST(WriterFaults, ARecordingOfNoFramesReopensOrIsRefused) {
  for (const SWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    tqatest::TempDir dir;
    uint32_t written = 0;
    tqatest::LogCapture log;
    const bool finished = w.write(dir.path(), written, 0);
    const std::string lines = log.Take();
    const std::optional<Frames> frames = w.read(dir.path());
    if (finished) {
      ASSERT_TRUE(frames.has_value()) << "reported finished, the recording does not open";
      EXPECT_TRUE(frames->empty());
    } else {
      EXPECT_FALSE(lines.empty()) << "refused without a word";
      EXPECT_TRUE(frames.has_value() || tqatest::FolderNames(dir.path()).empty())
          << "a file is left that opens in no format";
    }
    for (const std::string& name : tqatest::FolderNames(dir.path())) EXPECT_EQ(w.files.count(name), 1u) << name;
  }
}

// Every writer killed at each of its calls in folder in turn: the recording opens with
// every frame it had reported written (and only frames that were put, each readable), and
// nothing is left in the temporary folder, nor, where the file system makes nameless files,
// under a scratch name beside the recording (elsewhere a file made to replace one has its
// hidden name from the start, and the next update removes what a kill left).
void KillEveryWriterAtEveryCall(const std::string& folder, bool namelessFiles) {
  // The temporary folder, which holds this one.
  const tqatest::TempDir beside;
  const std::string scratch = std::filesystem::path(beside.path()).parent_path().string();
  const std::set<std::string> before = tqatest::FolderNames(scratch);
  // The count of frames reported, where the parent sees it once the child is gone.
  auto* reported = static_cast<uint32_t*>(
      ::mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(reported, MAP_FAILED);
  for (const SWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    const uint64_t calls = tqatest::SweepKills(
        folder,
        [&] {
          Empty(folder);
          *reported = 0;
        },
        // Each frame's report reaches the shared count before the next call is made.
        [&] { return w.write(folder, *reported, kFrames); },
        [&](uint64_t call) {
          SCOPED_TRACE(testing::Message() << "killed at call " << call << ", " << *reported << " frames reported");
          const std::optional<Frames> frames = w.read(folder);
          const uint32_t kept = *reported;
          if (kept > 0) {
            ASSERT_TRUE(frames.has_value()) << "the recording does not open";
          }
          if (frames) {
            EXPECT_GE(frames->size(), kept);
            EXPECT_LE(frames->size(), kFrames);
            for (uint32_t n = 0; n < frames->size(); ++n) EXPECT_EQ((*frames)[n], Nth(n)) << "frame " << n;
          }
          EXPECT_EQ(tqatest::FolderNames(scratch), before) << "a scratch file is left";
          // Nor beside the recording, where a file replaced whole passes through a name.
          for (const std::string& name : namelessFiles ? tqatest::FolderNames(folder) : std::set<std::string>())
            EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << "left beside it: " << name;
        });
    EXPECT_GT(calls, kFrames);
  }
  ::munmap(reported, sizeof(uint32_t));
}

TEST(WriterFaults, AKilledWriterKeepsItsReportedFramesAndLeavesNoScratchFiles) {
  tqatest::TempDir dir;
  KillEveryWriterAtEveryCall(dir.path(), true);
}

// The same on FAT32 through FUSE, where a frame's count put back in the header goes on a
// descriptor of its own while the writer's goes on appending: a kill between the two, or
// with either open, keeps every frame reported.
TEST(WriterFaults, AKilledWriterKeepsItsReportedFramesOnFat32) {
  tqatest::ScratchMount mount(tqatest::MountKind::Fat32);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string folder = mount.file("killed");
  std::filesystem::create_directories(folder);
  KillEveryWriterAtEveryCall(folder, false);
}

// A SEQ-QRX recording renamed as it finishes, on a disk that fails at each call in turn:
// the recording opens, under its old name or its new one, with every frame reported
// written, and no journal is left apart from the file it puts back.
TEST(WriterFaults, ASeqQrxRecordingRenamedAsItFinishesKeepsItsFrames) {
  tqatest::TempDir dir;
  const std::set<std::string> names = {"rec.seq", "new.seq"};
  uint32_t written = 0;
  const auto write = [&] { return WriteSeqQrx(dir.path(), written, kFrames, "new"); };
  for (tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
    tqatest::SweepIoFaults(
        dir.path(), fault, [&] { Empty(dir.path()); }, write,
        [&](const tqatest::SFaultCase& c) {
          SCOPED_TRACE(testing::Message() << (fault == tqa::EIoFault::Error ? "error" : "disk full") << " at call "
                                          << c.call << ", " << written << " frames reported");
          std::optional<Frames> frames;
          for (const std::string& name : names) {
            if (!std::filesystem::exists(dir.file(name))) continue;
            tqa::file::CSEQQRXImagerFile file;
            ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file(name)), 0)) << name;
            frames = ReadStream(file);
          }
          if (written > 0) {
            ASSERT_TRUE(frames.has_value()) << "the recording does not open";
          }
          if (frames) {
            EXPECT_EQ(frames->size(), written);
            for (uint32_t n = 0; n < frames->size(); ++n) EXPECT_EQ((*frames)[n], Nth(n)) << "frame " << n;
          }
          for (const std::string& name : tqatest::FolderNames(dir.path())) EXPECT_EQ(names.count(name), 1u) << name;
        });
  }
}

// QMS frames given as images from a source that keeps no frame information (as the
// factory's writer hands plain pictures on) are taken, and the recording reopens with
// them, none included.
TEST(WriterFaults, QmsImagesWithoutFrameInformationAreKept) {
  for (const uint32_t count : {0u, kFrames}) {
    SCOPED_TRACE(testing::Message() << count << " frames");
    tqatest::TempDir dir;
    CReduceObjectArray records;
    PlainCounts(records);
    {
      tqa::file::CQMSImagerFile file;
      ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("img")), records, 0x80));
      CReduceObjectArray none;
      for (uint32_t n = 0; n < count; ++n) {
        Frame v = Nth(n);
        EXPECT_TRUE(file.stream(0)->PutFrame(View(v), 0, none)) << n;
      }
      EXPECT_TRUE(file.Finish());
    }
    tqa::file::CQMSImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(dir.file("img.qms")), 0));
    const std::optional<Frames> frames = ReadStream(file);
    ASSERT_TRUE(frames.has_value());
    Frames expected;
    for (uint32_t n = 0; n < count; ++n) expected.push_back(Nth(n));
    EXPECT_EQ(*frames, expected);
  }
}

// A ZRK recording copies through an extraction (which finishes the target through its
// stream) into ZRK and into the format the kit chooses, whole and in part.
TEST(WriterFaults, AZrkRecordingExtracts) {
  const SWriter& zrk = kWriters[1];
  ASSERT_STREQ(zrk.name, "ZRK");
  const struct {
    const char* format;
    uint32_t start, end;
  } cases[] = {{"ZRK", 0, 0xFFFFFFFF}, {"ZRK", 1, 2}, {"", 0, 0xFFFFFFFF}, {"", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "into \"" << c.format << "\", frames " << c.start << " to " << c.end);
    tqatest::TempDir source, target;
    uint32_t written = 0;
    ASSERT_TRUE(zrk.write(source.path(), written, kFrames));
    tqa::file::CZRKImagerFile file;
    ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(source.path() + "/rec.zrk"), 0));
    tqa::file::IImagerFile::SExtractOptions options;
    options.preferredFormat = c.format;
    options.startFrame = c.start;
    options.endFrame = c.end;
    tqatest::LogCapture log;
    ASSERT_TRUE(file.Extract(tqa::fileSystem(), tqa::towide(target.path() + "/out"), options)) << log.Take();
    EXPECT_TRUE(options.done);
    std::optional<Frames> frames;
    for (const std::string& name : tqatest::FolderNames(target.path())) {
      auto copy = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(target.path() + "/" + name), 0);
      if (copy != nullptr && !frames) frames = ReadStream(*copy);
    }
    ASSERT_TRUE(frames.has_value()) << "the copy does not open";
    Frames expected;
    for (uint32_t n = c.start; n < kFrames && n <= c.end; ++n) expected.push_back(Nth(n));
    EXPECT_EQ(*frames, expected);
  }
}

// A failure is logged once, naming the writer, what failed and the file, and where the
// writer has it, the system's reason for the write that failed, a full disk's included.
TEST(WriterFaults, AFailureIsLoggedWithItsFile) {
  const struct {
    const char* writer;
    const char* line;
    bool reason;  // the line gives the system's reason for the write that failed
  } expected[] = {{"KVMOV", "CKVMOVImagerFile::PutFrame: Error: cannot write the pixels of frame 1 into", false},
                  {"ZRK", "CZRKImagerFile::PutFrame: Error: cannot write frame 1 of", false},
                  {"QMS", "CQMSImagerFile::PutFrame: Error: frame 1 of stream 0 cannot be written (", true},
                  {"SEQ-QRX", "CSEQQRXImagerFile::PutFrame: Error: frame 1 of", false},
                  {"SEQ-OSP", "CSEQImagerFile::PutFrame: Error: frame 1 of", false},
                  {"FITS", "CFITSFile::PutFrame: Error: cannot write frame 1 of", false},
                  {"TIFF", "CMultiPageTIFFFile::WriteImage: ", true}};
  ForEachWriter(expected, [&](const SWriter& w, const auto& row) {
    tqatest::TempDir dir;
    uint32_t written = 0;
    // The writes of a whole recording; one of them is the first of the second frame.
    tqa::SIoFaultPlan plan;
    plan.calls = tqa::kIoWrite;
    plan.folder = dir.path();
    tqa::SetIoFaultPlan(plan);
    ASSERT_TRUE(w.write(dir.path(), written, kFrames));
    const uint64_t all = tqa::IoFaultCalls();
    tqa::ClearIoFaultPlan();
    for (const tqa::EIoFault fault : {tqa::EIoFault::Error, tqa::EIoFault::DiskFull}) {
      const std::string why = fault == tqa::EIoFault::Error ? "Input/output error" : "No space left on device";
      SCOPED_TRACE(why);
      std::string lines;
      bool found = false;
      for (uint64_t nth = 1; nth <= all && !found; ++nth) {
        Empty(dir.path());
        plan.nth = nth;
        plan.fault = fault;
        tqa::SetIoFaultPlan(plan);
        tqatest::LogCapture log;
        w.write(dir.path(), written, kFrames);
        tqa::ClearIoFaultPlan();
        lines = log.Take();
        found = written == 1 && lines.find(row.line) != std::string::npos &&
                (!row.reason || lines.find(" (" + why + ")") != std::string::npos);
      }
      EXPECT_TRUE(found) << lines;
      EXPECT_NE(lines.find(dir.path() + "/rec"), std::string::npos) << lines;
    }
  });
}

// The disks a writer fills up, real ones: a small tmpfs with a few pages left free (where
// the test may mount one), and the native file system with every file held to a size.
struct SFullDisk {
  std::string name;
  std::string folder;          // where the recording goes
  std::function<void()> fill;  // empties the disk and leaves it as full as the case has it
  int64_t fileLimit = -1;      // a limit to the size of any file while the writer runs
};

// The expected samples of frames 0 to count - 1 as a peer prints them: little-endian hex,
// "-" for none.
std::string FramesHex(uint32_t count) {
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (uint32_t n = 0; n < count; ++n)
    for (const uint16_t v : Nth(n))
      for (const uint8_t b : {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
      }
  return hex.empty() ? "-" : hex;
}

// Every writer stopped by a full disk, at several fill levels of a real one: the file is
// read back by the kit with every frame reported written, each exact, and by the tools of
// others where the format has them (tifffile, PIL and ImageMagick for TIFF, astropy for
// FITS), which read every one of those frames and nothing more, without a warning: no
// link, table or count in the file leads past what it holds. A writer that did not take
// every frame says so.
TEST(WriterFaults, AWriterStoppedByAFullDiskLeavesAFileItsPeersRead) {
  constexpr uint32_t kMany = 1000;  // some 24 KB of pixels: more than any disk below holds
  tqatest::ScratchTmpfs tmpfs(1024);
  tqatest::TempDir native;
  std::vector<SFullDisk> disks;
  for (const uint64_t free : {0u, 4096u, 8192u, 12288u, 20480u}) {
    if (!tmpfs.mounted()) break;
    SFullDisk d;
    d.name = "tmpfs with " + std::to_string(free) + " bytes free";
    d.folder = tmpfs.file("rec");
    d.fill = [&tmpfs, folder = d.folder, free] {
      Empty(tmpfs.path());
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(tmpfs.LeaveFree(free));
    };
    disks.push_back(d);
  }
  for (const int64_t limit : {0, 2880, 3000, 8344, 12000, 20000}) {
    SFullDisk d;
    d.name = "files held to " + std::to_string(limit) + " bytes";
    d.folder = native.path();
    d.fill = [&native] { Empty(native.path()); };
    d.fileLimit = limit;
    disks.push_back(d);
  }
  tqatest::TempDir copies;  // what the disks were left with, for the peers
  std::vector<std::string> peerArgs;
  struct SPeerCase {
    std::string what, kind;
    uint32_t written;
  };
  std::vector<SPeerCase> peerCases;
  for (const SWriter& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string kind = std::string(w.name) == "TIFF" ? "tiff" : std::string(w.name) == "FITS" ? "fits" : "";
    for (const SFullDisk& d : disks) {
      SCOPED_TRACE(d.name);
      d.fill();
      uint32_t written = 0;
      bool result = false;
      {
        std::optional<tqatest::FileSizeLimit> limit;
        if (d.fileLimit >= 0) limit.emplace(static_cast<uint64_t>(d.fileLimit));
        result = w.write(d.folder, written, kMany);
      }
      EXPECT_LT(written, kMany) << "the disk held every frame";
      EXPECT_FALSE(result) << "a writer that did not take every frame says true";
      CheckLeft(w, d.folder, written);
      if (written == 0) {
        EXPECT_TRUE(w.read(d.folder).has_value() || tqatest::FolderNames(d.folder).empty())
            << "a file is left that opens in no format";
      }
      if (!kind.empty()) {
        for (const std::string& name : tqatest::FolderNames(d.folder)) {
          const std::string copy = copies.file(std::to_string(peerCases.size()) + "-" + name);
          std::filesystem::copy_file(d.folder + "/" + name, copy);
          peerArgs.insert(peerArgs.end(), {kind, copy});
          peerCases.push_back({std::string(w.name) + " on " + d.name, kind, written});
        }
      }
    }
  }
  ASSERT_FALSE(peerCases.empty());
  std::istringstream lines(tqatest::Peer("leftfiles_peers.py", peerArgs));
  for (const SPeerCase& c : peerCases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << c.written << " frames reported");
    const std::string frames = FramesHex(c.written);
    for (const char* peer : c.kind == "tiff" ? std::vector<const char*>{"tifffile", "pil", "magick"}
                                             : std::vector<const char*>{"astropy"}) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream words(line);
      std::string name, count, hex;
      words >> name >> count >> hex;
      EXPECT_EQ(name, peer) << line;
      EXPECT_EQ(count, std::to_string(c.written)) << line.substr(0, 300);
      if (name != "magick") {
        EXPECT_TRUE(hex == frames) << name << " reads other samples";
      }
    }
  }
}

// A frame past the first few costs its writer the writes its format needs and no more:
// one where the frame and what claims it lie together or the claim runs ahead (QMS,
// SEQ-OSP), two where the claim follows the frame elsewhere (ZRK's and FITS's counts in the
// header, a SEQ-QRX container's magic, KVMOV's point-table line in a file of its own, the
// link to a TIFF page in the directory before it).
TEST(WriterFaults, AFrameCostsTheWritesItsFormatNeeds) {
  const struct {
    const char* writer;
    uint64_t writes;
  } expected[] = {{"KVMOV", 2}, {"ZRK", 2}, {"QMS", 1}, {"SEQ-QRX", 2}, {"SEQ-OSP", 1}, {"FITS", 2}, {"TIFF", 2}};
  ForEachWriter(expected, [&](const SWriter& w, const auto& row) {
    tqatest::TempDir dir;
    uint32_t written = 0;
    uint64_t calls[2] = {};
    for (const uint32_t frames : {6u, 7u}) {
      Empty(dir.path());
      calls[frames - 6] = tqatest::CountIoCalls(
          dir.path(), [&] { return w.write(dir.path(), written, frames) && written == frames; }, tqa::kIoWrite);
      ASSERT_EQ(written, frames);
    }
    EXPECT_EQ(calls[1] - calls[0], row.writes);
  });
}

// A frame's point-table row that does not fit takes the frame with it: the set reads as
// the frames before it, its table and its data files alike.
TEST(WriterFaults, AKvmovFrameIsNotLeftWithoutItsRow) {
  tqatest::TempDir dir;
  tqatest::LogCapture log;
  CReduceObjectArray records;
  TwoPresetCounts(records);
  tqa::file::CKVMOVImagerFile file;
  ASSERT_TRUE(file.Create(tqa::fileSystem(), tqa::towide(dir.file("rec.kvmov")), records, 0));
  Frame v = Nth(0);
  ASSERT_TRUE(file.PutFrame(View(v), 0, records));
  // The next frame's pixels are the next write, its row the one after.
  tqa::SIoFaultPlan plan;
  plan.calls = tqa::kIoWrite;
  plan.nth = 2;
  plan.folder = dir.path();
  tqa::SetIoFaultPlan(plan);
  v = Nth(1);
  EXPECT_FALSE(file.PutFrame(View(v), 0, records));
  EXPECT_TRUE(tqa::IoFaultStruck());
  tqa::ClearIoFaultPlan();
  v = Nth(2);
  EXPECT_FALSE(file.PutFrame(View(v), 1, records)) << "no frame after a failed one";
  EXPECT_TRUE(file.Finish());
  EXPECT_EQ(file.frameCount(0), 1u);
  const std::optional<Frames> frames = kWriters[0].read(dir.path());
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(*frames, Frames{Nth(0)});
  EXPECT_NE(log.Take().find("point-table line"), std::string::npos);
}

// Every writer on the file systems of camera cards and USB disks (exFAT and FAT32 through
// FUSE) and a whole-second ext4, each recording checked frame for frame once the disk is
// mounted again, with the file system's own checker run over it between: a recording of
// its own, then a longer one over it and a shorter one over that, each where a writer
// empties the former recording first. On FAT32 of 512-byte clusters the frames run over
// many of them, so that appends meet their ends at every kind of write; on FAT32 of a
// card's 32 KiB clusters every write of a recording lies within the cluster where the
// last one ended.
TEST(WriterFaults, EveryWriterKeepsItsFramesOnCardsAndDisks) {
  for (const tqatest::MountKind kind : tqatest::ScratchMount::AllAndCard()) {
    tqatest::ScratchMount mount(kind);
    TQA_SKIP_UNLESS_MOUNTED(mount);
    for (const uint32_t count : {60u, 150u, 20u}) {
      SCOPED_TRACE(testing::Message() << tqatest::ScratchMount::Name(kind) << ", " << count << " frames");
      for (const SWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        const std::string folder = mount.file(w.name);
        std::filesystem::create_directories(folder);
        uint32_t written = 0;
        tqatest::LogCapture log;
        EXPECT_TRUE(w.write(folder, written, count)) << log.Take();
        EXPECT_EQ(written, count);
      }
      ASSERT_EQ(mount.Check(), "");
      for (const SWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        CheckLeft(w, mount.file(w.name), count);
      }
    }
  }
}

// A copy extracted over a longer copy of the same name on those file systems: the target
// is emptied and written again, and holds the frames asked for alone once the image is
// checked and mounted again, in ZRK and in the formats the kit writes from the decoded
// frames.
TEST(WriterFaults, AnExtractionOverAnEarlierCopyKeepsItsFramesOnCardsAndDisks) {
  const SWriter& zrk = kWriters[1];
  ASSERT_STREQ(zrk.name, "ZRK");
  constexpr uint32_t kMany = 150;
  const struct {
    const char* format;
    uint32_t start, end;
  } copies[] = {{"ZRK", 0, 0xFFFFFFFF}, {"ZRK", 5, 24}, {"QMS", 0, 0xFFFFFFFF}, {"QMS", 5, 24},
                {"", 0, 0xFFFFFFFF}, {"", 5, 24}};
  for (const tqatest::MountKind kind : tqatest::ScratchMount::AllAndCard()) {
    SCOPED_TRACE(tqatest::ScratchMount::Name(kind));
    tqatest::ScratchMount mount(kind);
    TQA_SKIP_UNLESS_MOUNTED(mount);
    const std::string source = mount.file("source");
    std::filesystem::create_directories(source);
    uint32_t written = 0;
    ASSERT_TRUE(zrk.write(source, written, kMany));
    for (const auto& c : copies) {
      SCOPED_TRACE(testing::Message() << "into \"" << c.format << "\", frames " << c.start << " to " << c.end);
      const std::string target = mount.file(std::string("copy-") + c.format);
      std::filesystem::create_directories(target);
      tqa::file::CZRKImagerFile file;
      ASSERT_TRUE(file.Open(tqa::fileSystem(), tqa::towide(source + "/rec.zrk"), 0));
      tqa::file::IImagerFile::SExtractOptions options;
      options.preferredFormat = c.format;
      options.startFrame = c.start;
      options.endFrame = c.end;
      tqatest::LogCapture log;
      ASSERT_TRUE(file.Extract(tqa::fileSystem(), tqa::towide(target + "/out"), options)) << log.Take();
      file.Close();
      ASSERT_EQ(mount.Check(), "");
      std::optional<Frames> frames;
      for (const std::string& name : tqatest::FolderNames(target)) {
        auto copy = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(target + "/" + name), 0);
        if (copy != nullptr && !frames) frames = ReadStream(*copy);
      }
      ASSERT_TRUE(frames.has_value()) << "the copy does not open";
      Frames expected;
      for (uint32_t n = c.start; n < kMany && n <= c.end; ++n) expected.push_back(Nth(n));
      EXPECT_EQ(*frames, expected);
    }
  }
}

}  // namespace
