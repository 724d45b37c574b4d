// What the safe forms cost. Record updates that replace a file through a complete copy
// renamed over it, beside copying that file (std::filesystem::copy_file): vs_copy is the
// update's time over the copy's (1: as long as the copy); an update of several files,
// under the set's journal, beside copying each of them. Writers that count each frame
// in their header as it is written and finish with a flush to the disk, beside writing
// the same frames with write(2) and one fsync: vs_write is the writer's time over that.
// Recordings of 640 x 512 16-bit frames in TMPDIR, removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/fitsfile.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace {

namespace fs = std::filesystem;
using tqa::reduce::CReduceObjectArray;

// Measures file updates and whole recordings of the library against plain file operations on the
// same amount of data. A benchmark empties the scratch folder and fills one record array. The
// update benchmarks then write and finish a 32-frame recording, reopen it through a second object
// and pass an update lambda to UpdateBesideCopy. BM_Writer instead passes a lambda that creates,
// fills and finishes a recording to WriterBesideWrite. Both helpers collect results in one ok flag
// and report a failure after the timing. The benchmarks share one folder path, so two runs with
// the same TMPDIR must not overlap.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 32;  // 20 MiB of frames

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_safewrites_bench";
  // Clearing first makes a leftover of an interrupted run harmless to the new one, but it also
  // deletes whatever an earlier caller still keeps there.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::vector<uint16_t> Frame() {
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  // The product is cut to 16 bits, so the ramp wraps: pixel 9362 holds 65534 and pixel 9363 holds
  // 5 (65541 - 65536).
  for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7);
  return frame;
}

// The view gets a bare pointer and the fixed frame size, not the vector's length, so the vector
// must hold 327,680 pixels and outlive the view.
tqa::TypedImageView View(std::vector<uint16_t>& frame) {
  return tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight);
}

// Fills what the KVMOV and ZRK writers are given in Create and again with each PutFrame. The
// camera info is filed under -1, the frame info under 0, the preset number the writers pass to
// PutFrame. The frame time is taken once, so all frames of a recording are handed the same one.
void Records(CReduceObjectArray& records) {
  auto info = records.GetSourceInfo(true);
  info->valid = true;
  info->dataType = tqa::EDataType::UInt16;
  info->imageWidth = kWidth;
  info->imageHeight = kHeight;
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
  records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(0, true)->valid = true;
  auto fov = records.GetFOV(true);
  fov->valid = true;
  fov->iHFov = 24.0;
  fov->iVFov = 18.0;
}

// The update against a copy of each file it changes (to a name beside it).
void UpdateBesideCopy(benchmark::State& state, const std::vector<std::string>& files,
                      const std::function<bool()>& update) {
  // Stays false after the first failure, on either side.
  bool ok = true;
  tqabench::Beside(
      state, "vs_copy", tqabench::kTime, [&] { ok = update() && ok; },
      [&] {
        // The copy overwrites its own earlier result, so the folder does not grow with the number
        // of rounds.
        for (const std::string& file : files)
          ok = fs::copy_file(file, file + ".copy", fs::copy_options::overwrite_existing) && ok;
      });
  if (!ok) state.SkipWithError("an update or a copy failed");
}

// Builds a calibration of one page with two points. Only the first argument of the first point
// varies, so Calibration(20.0) and Calibration(30.0) differ in that one number and are otherwise
// equal.
std::shared_ptr<tqa::reduce::CRCalReduceObject> Calibration(double first) {
  auto r = std::make_shared<tqa::reduce::CRCalReduceObject>();
  r->valid = true;
  auto page = r->calFile.AddPage();
  page->AddPoint(first, 0.98, 900, true);
  page->AddPoint(60, 0.98, 3000, true);
  return r;
}

// A KVMOV set of one data file; the updates alternate two values, each a real change.
void BM_KvmovUpdate(benchmark::State& state) {
  const std::string folder = Folder();
  CReduceObjectArray records;
  Records(records);
  {
    // This block ends the writing object's life before the same recording is opened for updating.
    tqa::file::CKVMOVImagerFile set;
    std::vector<uint16_t> frame = Frame();
    bool ok = set.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), records, 0);
    // The loop stops at the first refused frame, and the check below then skips Finish.
    for (uint32_t n = 0; ok && n < kFrames; ++n) ok = set.PutFrame(View(frame), 0, records);
    if (!ok || !set.Finish()) {
      state.SkipWithError("cannot write the set");
      return;
    }
  }
  tqa::file::CKVMOVImagerFile set;
  if (!set.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.kvmov"), 0)) {
    state.SkipWithError("cannot open the set");
    return;
  }
  // Counts the calls of the update lambda; its parity picks the value, so consecutive calls never
  // use the same one.
  int flip = 0;
  const auto correction = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
  correction->Create(kWidth, kHeight, 0, tqa::reduce::CCorrectionReduceObject::kGains);
  correction->valid = true;
  const auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  const std::shared_ptr<tqa::reduce::CRCalReduceObject> calibrations[] = {Calibration(20.0), Calibration(30.0)};
  switch (state.range(0)) {
    case 0:  // the data file's header: a gain table named, then taken out again
      // The order matters: the recording is written without a gain table, so call 1 adds it, call
      // 2 removes it, call 3 adds it again, and a removal has a table to take out.
      UpdateBesideCopy(state, {folder + "/rec.kvmov"}, [&] {
        return ++flip % 2 != 0 ? set.UpdateReduceObject(correction)
                               : set.RemoveReduceObject(0, tqa::reduce::CCorrectionReduceObject::typeID, 0);
      });
      state.SetLabel("correction (data-file header)");
      break;
    case 1:  // the include file
      UpdateBesideCopy(state, {folder + "/rec.inc"}, [&] {
        // One object is changed in place and handed over again: 24.0 on odd calls, 25.0 on even
        // ones.
        fov->iHFov = ++flip % 2 != 0 ? 24.0 : 25.0;
        return set.UpdateReduceObject(fov);
      });
      state.SetLabel("field of view (include file)");
      break;
    default:  // the calibration document and the include file, under the journal
      // Done once outside the timing, so the timed updates replace a calibration the set already
      // has instead of adding its first one. On failure the break still reaches Close and the
      // folder's removal below.
      if (!set.UpdateReduceObject(calibrations[1])) {
        state.SkipWithError("cannot calibrate the set");
        break;
      }
      UpdateBesideCopy(state, {folder + "/rec.cal", folder + "/rec.inc"},
                       [&] { return set.UpdateReduceObject(calibrations[++flip % 2]); });
      state.SetLabel("calibration (document and include file, journalled)");
      break;
  }
  set.Close();
  fs::remove_all(folder);
}

// The ZRK counterpart of the KVMOV field-of-view case: the change is measured against a copy of
// rec.inc alone, so the 20 MiB of frames in rec.zrk do not count on the copying side.
void BM_ZrkFovUpdate(benchmark::State& state) {
  const std::string folder = Folder();
  CReduceObjectArray records;
  Records(records);
  {
    tqa::file::CZRKImagerFile zrk;
    std::vector<uint16_t> frame = Frame();
    bool ok = zrk.Create(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), records, 0);
    for (uint32_t n = 0; ok && n < kFrames; ++n) ok = zrk.PutFrame(View(frame), 0, records);
    if (!ok || !zrk.Finish()) {
      state.SkipWithError("cannot write the file");
      return;
    }
  }
  tqa::file::CZRKImagerFile zrk;
  if (!zrk.Open(tqa::fileSystem(), tqa::towide(folder + "/rec.zrk"), 0)) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  int flip = 0;
  UpdateBesideCopy(state, {folder + "/rec.inc"}, [&] {
    fov->iHFov = ++flip % 2 != 0 ? 24.0 : 25.0;
    return zrk.UpdateReduceObject(fov);
  });
  // Closed before the folder is deleted, while its files still have their names.
  zrk.Close();
  fs::remove_all(folder);
}

// A whole recording of kFrames frames and its finish, beside the same bytes by write(2)
// and one fsync.
void WriterBesideWrite(benchmark::State& state, const std::string& folder, const std::function<bool()>& record) {
  std::vector<uint16_t> frame = Frame();
  // 655,360 bytes for a frame of 640 x 512 pixels of 2 bytes.
  const size_t bytes = frame.size() * 2;
  const std::string raw = folder + "/plain.raw";
  bool ok = true;
  tqabench::Beside(state, "vs_write", tqabench::kTime, [&] { ok = record() && ok; },
                   [&] {
                     // Opening, truncating and closing are inside the timed part, as creating and
                     // finishing are for the writer. Without O_TRUNC, later rounds would overwrite
                     // existing data instead of growing an empty file.
                     const int fd = open(raw.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
                     for (uint32_t n = 0; fd >= 0 && n < kFrames; ++n)
                       ok = write(fd, frame.data(), bytes) == static_cast<ssize_t>(bytes) && ok;
                     // fsync stands before ok in the chain, so the flush is made and timed even
                     // after a failed write; a failed open skips it and clears ok.
                     ok = fd >= 0 && fsync(fd) == 0 && ok;
                     if (fd >= 0) close(fd);
                   });
  if (!ok) state.SkipWithError("a write failed");
  // Counts the frames of one side only: 20,971,520 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * kFrames);
}

// Picks the format by argument and times its complete life. The file object is constructed inside
// the lambda, so a round starts with a new object and creates the recording again under the same
// name. Finish or Close stands before ok in the return, so it runs even when a frame was refused,
// and its own failure counts too.
void BM_Writer(benchmark::State& state) {
  const std::string folder = Folder();
  CReduceObjectArray records;
  Records(records);
  std::vector<uint16_t> frame = Frame();
  const std::wstring base = tqa::towide(folder + "/rec");
  switch (state.range(0)) {
    case 0:
      state.SetLabel("KVMOV");
      WriterBesideWrite(state, folder, [&] {
        tqa::file::CKVMOVImagerFile set;
        bool ok = set.Create(tqa::fileSystem(), base + L".kvmov", records, 0);
        for (uint32_t n = 0; ok && n < kFrames; ++n) ok = set.PutFrame(View(frame), 0, records);
        return set.Finish() && ok;
      });
      break;
    case 1:
      state.SetLabel("ZRK");
      WriterBesideWrite(state, folder, [&] {
        tqa::file::CZRKImagerFile zrk;
        bool ok = zrk.Create(tqa::fileSystem(), base + L".zrk", records, 0);
        for (uint32_t n = 0; ok && n < kFrames; ++n) ok = zrk.PutFrame(View(frame), 0, records);
        return zrk.Finish() && ok;
      });
      break;
    case 2:
      state.SetLabel("FITS");
      WriterBesideWrite(state, folder, [&] {
        tqa::file::CFITSFile fits;
        // FITS and TIFF get size and pixel type directly and no records, so their figures contain
        // no record handling.
        bool ok = fits.Create(tqa::fileSystem(), base + L".fts", kWidth, kHeight, tqa::EDataType::UInt16);
        for (uint32_t n = 0; ok && n < kFrames; ++n) ok = fits.PutFrame(View(frame));
        return fits.Close() && ok;
      });
      break;
    default:
      state.SetLabel("TIFF");
      WriterBesideWrite(state, folder, [&] {
        tqa::CMultiPageTIFFFile tiff;
        bool ok = tiff.Create(tqa::fileSystem(), base + L".tiff", kWidth, kHeight, tqa::EDataType::UInt16, false);
        for (uint32_t n = 0; ok && n < kFrames; ++n) ok = tiff.WriteImage(View(frame));
        return tiff.Close() && ok;
      });
      break;
  }
  fs::remove_all(folder);
}

}  // namespace

// The ranges must match the switch cases: 0 to 2 here, 0 to 3 for BM_Writer, the last value of
// each reaching default. Iterations fixes the number of rounds, which the library would otherwise
// choose from the running time.
BENCHMARK(BM_KvmovUpdate)->DenseRange(0, 2)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZrkFovUpdate)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Writer)->DenseRange(0, 3)->Iterations(8)->Unit(benchmark::kMillisecond);
