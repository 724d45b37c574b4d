// Writers at the limits of their formats' fields, the limits lowered so that a few small
// frames reach them: the first frame past a limit is refused with one line naming it, no
// frame is taken after it, the finish reports true, and the recording reopens with every
// frame before it, exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "framework/formatlimits.h"
#include "logcapture.h"
#include "smallframes.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

using tqa::file::detail::FormatLimits;
using tqa::file::detail::SFormatLimits;
using tqa::reduce::CReduceObjectArray;

namespace {

// The small numbered frames and their recordings.
using namespace tqatest::small;

// The limits as they were, back after each case.
struct SLimits {
  SFormatLimits saved = FormatLimits();
  ~SLimits() { FormatLimits() = saved; }
};

struct SWriter {
  const char* name;
  // The line of the refusal.
  const char* line;
  // Lowers the limit so that exactly kept frames fit (an even count).
  std::function<void(uint32_t kept)> lower;
  // Puts count frames into a new recording in folder, counting those taken; the result
  // is the finish's.
  std::function<bool(const std::string& folder, uint32_t count, uint32_t& taken)> write;
  // The frames as the format reads them back; none when the recording does not open.
  std::function<std::optional<Frames>(const std::string& folder)> read;
};

// Puts count frames, counting those taken; none is taken after one that was refused.
void PutAll(const std::function<bool(uint32_t n, Frame& pixels)>& put, uint32_t count, uint32_t& taken) {
  taken = 0;
  bool refused = false;
  for (uint32_t n = 0; n < count; ++n) {
    Frame pixels = Pixels(n);
    if (!put(n, pixels)) {
      refused = true;
    } else {
      EXPECT_FALSE(refused) << "frame " << n << " taken after one was refused";
      ++taken;
    }
  }
}

// Counts of one preset and the records a format needs beside them.
void PlainRecording(CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = source->frameWidth = source->packetWidth = kW;
  source->imageHeight = source->frameHeight = source->packetHeight = kH;
  source->dataType = tqa::EDataType::UInt16;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->baseUnit = tqa::EUnit::Counts;
  for (auto& preset : source->presets) preset.available = false;
  source->presets[0].available = true;
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
}

void BrevixRecording(CReduceObjectArray& records) {
  PlainRecording(records);
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true)->basicData.Set<uint16_t>(0, 2);
}

void TolvaneRecording(CReduceObjectArray& records) {
  PlainRecording(records);
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(0, true)->valid = true;
}

// Writes through the registry in the format named, as a host does.
bool WriteFormat(const char* format, void (*describe)(CReduceObjectArray&), uint32_t flags,
                 const std::string& folder, uint32_t count, uint32_t& taken) {
  CReduceObjectArray records;
  describe(records);
  auto file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(folder + "/rec"), records, flags,
                                                     format);
  if (file == nullptr) return false;
  PutAll([&](uint32_t, Frame& v) { return file->stream(0)->PutFrame(View(v), 0, records); }, count, taken);
  const bool finished = file->Finish();
  file->Close();
  return finished;
}

// The recording in folder as the registry opens it: the first of its files (by name) a
// format opens.
std::optional<Frames> ReadAny(const std::string& folder) {
  for (const std::string& name : tqatest::FolderNames(folder)) {
    auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(folder + "/" + name),
                                                     tqa::file::kFlagWholeFileSet);
    if (file != nullptr && file->stream(0) != nullptr) return ReadStream(*file->stream(0));
  }
  return std::nullopt;
}

// The size of a TIFF recording of kept frames, written aside as the table's row writes it.
uint64_t TiffBytes(uint32_t kept);

// TIFF's limit is held by the picture library, beside the table.
struct STiffLimit {
  ~STiffLimit() { tqa::CMultiPageTIFFFile::SetClassicLimit(0); }
};

bool WriteTiff(const std::string& folder, uint32_t count, uint32_t& taken) {
  return WriteFormat("TIFF", PlainRecording, 0, folder, count, taken);
}

uint64_t TiffBytes(uint32_t kept) {
  tqatest::TempDir aside;
  uint32_t taken = 0;
  if (!WriteTiff(aside.path(), kept, taken) || taken != kept) return 0;
  uint64_t bytes = 0;
  for (const std::string& name : tqatest::FolderNames(aside.path())) {
    bytes += std::filesystem::file_size(aside.file(name));
    std::filesystem::remove(aside.file(name));
  }
  return bytes;
}

const SWriter kWriters[] = {
    {"SEQ-OSP", "SEQ-OSP holds at most",
     [](uint32_t kept) {
       FormatLimits().seqOspFrameBytes = tqa::file::CSEQImagerFile::FrameBytes(kW, kH) * kept + 100;
     },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       CReduceObjectArray records;
       OsprenRecording(records, {0});
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, count, taken);
       return file.Finish();
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), 0)) return std::nullopt;
       return ReadStream(file);
     }},
    // Each preset file holds its own frames: the first that fills refuses the frame, and
    // the other file's later frames go too, so that the recording keeps the frames in the
    // order they came.
    {"SEQ-OSP preset files", "SEQ-OSP holds at most",
     [](uint32_t kept) {
       FormatLimits().seqOspFrameBytes = tqa::file::CSEQImagerFile::FrameBytes(kW, kH) * (kept / 2) + 100;
     },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       CReduceObjectArray records;
       OsprenRecording(records, {0, 2});
       tqa::file::CSEQImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.seq"), records, 0)) return false;
       PutAll([&](uint32_t n, Frame& v) { return file.PutFrame(View(v), static_cast<uint8_t>(n % 2 * 2), records); },
              count, taken);
       return file.Finish();
     },
     [](const std::string& folder) -> std::optional<Frames> {
       tqa::file::CSEQImagerFile file;
       if (!file.Open(tqa::fileSystem(), tqa::towide(folder + "/rec-PS0.seq"), tqa::file::kFlagWholeFileSet))
         return std::nullopt;
       return ReadStream(file);
     }},
    {"QMS", "QMS holds at most", [](uint32_t kept) { FormatLimits().qmsFrames = kept; },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       return WriteFormat("QMS", PlainRecording, tqa::file::kFlagDecodedFrames, folder, count, taken);
     },
     ReadAny},
    {"ZRK", "ZRK holds at most", [](uint32_t kept) { FormatLimits().zrkFrames = kept; },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       return WriteFormat("ZRK", TolvaneRecording, 0, folder, count, taken);
     },
     ReadAny},
    {"KVMOV", "KVMOV holds at most", [](uint32_t kept) { FormatLimits().kvmovFrames = kept; },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       return WriteFormat("KVMOV", PlainRecording, 0, folder, count, taken);
     },
     ReadAny},
    {"SEQ-QRX", "SEQ-QRX holds at most", [](uint32_t kept) { FormatLimits().seqQrxFrames = kept; },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       return WriteFormat("SEQ-QRX", BrevixRecording, 0, folder, count, taken);
     },
     ReadAny},
    // Written by the format itself: the registry gives plain counts to TIFF.
    {"FITS", "FITS holds at most", [](uint32_t kept) { FormatLimits().fitsFrames = kept; },
     [](const std::string& folder, uint32_t count, uint32_t& taken) {
       CReduceObjectArray records;
       PlainRecording(records);
       tqa::file::CFITSImagerFile file;
       if (!file.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.fts"), records, 0)) return false;
       PutAll([&](uint32_t, Frame& v) { return file.PutFrame(View(v), 0, records); }, count, taken);
       return file.Finish();
     },
     ReadAny},
    // A classic file of the pages kept and less than one page more (the writer reckons a
    // page by its largest directory).
    {"TIFF", "a classic TIFF holds at most",
     [](uint32_t kept) { tqa::CMultiPageTIFFFile::SetClassicLimit(TiffBytes(kept) + kW * kH + 100); }, WriteTiff,
     ReadAny},
};

TEST(WriterLimits, TheFirstFramePastALimitIsRefusedWithALineAndTheFramesBeforeItStay) {
  for (const SWriter& w : kWriters) {
    for (const uint32_t kept : {2u, 4u}) {
      SCOPED_TRACE(testing::Message() << w.name << ", " << kept << " frames fit");
      const SLimits limits;
      const STiffLimit tiffLimit;
      w.lower(kept);
      tqatest::TempDir dir;
      tqatest::LogCapture log;
      uint32_t taken = 0;
      EXPECT_TRUE(w.write(dir.path(), kept + 3, taken)) << "the frames kept are finished";
      const std::string lines = log.Take();
      EXPECT_EQ(taken, kept);
      // One line, naming the limit and the file.
      const size_t at = lines.find(w.line);
      EXPECT_NE(at, std::string::npos) << lines;
      EXPECT_EQ(lines.find(w.line, at + 1), std::string::npos) << lines;
      EXPECT_NE(lines.find(dir.path() + "/rec"), std::string::npos) << lines;
      const std::optional<Frames> frames = w.read(dir.path());
      ASSERT_TRUE(frames.has_value()) << "the recording does not open";
      Frames expected;
      for (uint32_t n = 0; n < kept; ++n) expected.push_back(Pixels(n));
      EXPECT_EQ(*frames, expected);
    }
  }
}

std::shared_ptr<tqa::reduce::CWorkspaceReduceObject> Workspace(std::string text) {
  auto w = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  w->valid = true;
  w->workspaceText = std::move(text);
  return w;
}

// The workspace text of the recording in folder as the registry opens it; none without one.
std::optional<std::string> ReadWorkspace(const std::string& folder, const std::string& name) {
  auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(folder + "/" + name),
                                                   tqa::file::kFlagWholeFileSet);
  CReduceObjectArray records;
  if (file == nullptr || !file->GetReduceObjects(records)) return std::nullopt;
  const auto w = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false);
  return w != nullptr ? std::optional<std::string>(w->workspaceText) : std::nullopt;
}

// The workspace side files are read back up to 16 MiB: a longer text, given at creation
// or by an update, is refused with one line naming the limit and the file, and the
// recording keeps the workspace it had (or none).
TEST(WriterLimits, AWorkspacePastWhatItsReaderTakesIsRefused) {
  const std::string large((size_t{16} << 20) + 1, 'w');
  struct SRow {
    const char* format;
    void (*describe)(CReduceObjectArray&);
    // The file the registry opens, in the folder.
    const char* opened;
  };
  const SRow rows[] = {{"ZRK", TolvaneRecording, "rec.zrk"}, {"KVMOV", PlainRecording, "rec.kvmov"},
                       {"Folder", nullptr, "rec"}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.format);
    tqatest::TempDir dir;
    if (row.describe != nullptr) {
      // At creation: no recording is made.
      CReduceObjectArray records;
      row.describe(records);
      records.push_back(Workspace(large));
      tqatest::LogCapture log;
      auto file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(dir.file("big")), records, 0,
                                                         row.format);
      if (file != nullptr) file->Close();
      EXPECT_EQ(file, nullptr) << "created with a workspace that does not read back";
      EXPECT_NE(log.Take().find("is refused: its file is read back up to 16777216 bytes"), std::string::npos);
      EXPECT_EQ(ReadAny(dir.path()), std::nullopt) << "a recording is left";
      // A recording with a workspace that fits.
      CReduceObjectArray small;
      row.describe(small);
      small.push_back(Workspace("<kept/>"));
      auto kept = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(dir.file("rec")), small, 0,
                                                         row.format);
      ASSERT_NE(kept, nullptr);
      Frame v = Pixels(0);
      ASSERT_TRUE(kept->stream(0)->PutFrame(View(v), 0, small));
      ASSERT_TRUE(kept->Finish());
      kept->Close();
    } else {
      std::filesystem::create_directory(dir.file("rec"));
      Frame v = Pixels(0);
      ASSERT_TRUE(tqa::SaveTIFFRaw(tqa::towide(dir.file("rec/frame0.tif")), v.data(), kW, kH, tqa::EDataType::UInt16));
    }
    const std::optional<std::string> before = ReadWorkspace(dir.path(), row.opened);
    {
      // By an update.
      auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file(row.opened)),
                                                       tqa::file::kFlagWholeFileSet);
      ASSERT_NE(file, nullptr);
      CReduceObjectArray records;
      ASSERT_TRUE(file->GetReduceObjects(records));
      tqatest::LogCapture log;
      EXPECT_FALSE(file->UpdateReduceObject(Workspace(large)));
      const std::string lines = log.Take();
      const size_t at = lines.find("is refused: its file is read back up to 16777216 bytes");
      EXPECT_NE(at, std::string::npos) << lines;
      EXPECT_EQ(lines.find('\n', at), lines.size() - 1) << "more than one line: " << lines;
    }
    EXPECT_EQ(ReadWorkspace(dir.path(), row.opened), before);
  }
}

// The limits in force are those of the stored fields, and a line names them so.
TEST(WriterLimits, TheLimitsAreThoseOfTheStoredFields) {
  const SFormatLimits& limits = FormatLimits();
  EXPECT_EQ(tqa::file::detail::LimitText(limits.seqOspFrameBytes), "4 GiB");
  EXPECT_EQ(tqa::file::detail::LimitText(limits.qmsRecordBytes), "4 GiB");
  // 32-bit counts; SEQ-QRX's reader keeps one value short of them.
  for (const uint64_t frames : {limits.fitsFrames, limits.zrkFrames, limits.kvmovFrames, limits.qmsFrames})
    EXPECT_EQ(frames, 0xFFFFFFFFu);
  EXPECT_EQ(limits.seqQrxFrames, 0xFFFFFFFEu);
  EXPECT_EQ(tqa::file::detail::LimitText(3496), "3496 bytes");
}

}  // namespace
