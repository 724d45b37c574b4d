// SEQ-QRX PutFrame of 640x512 16-bit frames into a created recording (the frame's
// container header, basic data, pixel header and pixels), beside write(2) of the same
// pixel bytes to a plain file in the same folder. The counter vs_write is write's time
// over PutFrame's (1: as fast). Both files are removed afterwards.
//
// The record changes of a recording of 32 such frames (the gain table, the field of view
// and the workspace rewritten, in place under their undo journal; only the first gain
// table, added, moves every frame and goes through a working copy that replaces the file)
// beside a copy of the same file written through to the disk: vs_copy is the copy's time
// over the change's (1: as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "filecopy.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// The records of a Brevix counts recording of the benchmark's frame size.
void BrevixRecords(tqa::reduce::CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kWidth;
  source->imageHeight = kHeight;
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true);
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
}

void BM_SeqQrxPutFrame(benchmark::State& state) {
  const std::string folder = Folder();
  const std::string seqPath = folder + "/tqa_seqqrx_put_bench.seq", rawPath = folder + "/tqa_seqqrx_put_bench.raw";
  tqa::reduce::CReduceObjectArray records;
  BrevixRecords(records);
  {
    tqa::file::CSEQQRXImagerFile seq;
    const int fd = open(rawPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || !seq.Create(tqa::fileSystem(), tqa::towide(seqPath), records, 0)) {
      state.SkipWithError("cannot create the files");
      if (fd >= 0) close(fd);
      return;
    }
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7);
    const size_t bytes = frame.size() * 2;
    bool ok = true;
    tqabench::Beside(
        state, "vs_write", tqabench::kRate,
        [&] {
          ok = seq.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, records) &&
               ok;
        },
        [&] { ok = write(fd, frame.data(), bytes) == static_cast<ssize_t>(bytes) && ok; });
    if (!ok) state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    close(fd);
  }
  std::remove(seqPath.c_str());
  std::remove(rawPath.c_str());
}

void BM_SeqQrxChange(benchmark::State& state) {
  const std::string folder = Folder();
  const std::string seqPath = folder + "/tqa_seqqrx_change_bench.seq", copyPath = folder + "/tqa_seqqrx_change_bench.copy";
  tqa::reduce::CReduceObjectArray records;
  BrevixRecords(records);
  auto ws = records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
  ws->valid = true;
  ws->workspaceText = "<workspaceFileSettings/>";
  {
    tqa::file::CSEQQRXImagerFile seq;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight, 100);
    bool ok = seq.Create(tqa::fileSystem(), tqa::towide(seqPath), records, 0);
    for (int k = 0; ok && k < 32; ++k)
      ok = seq.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, records);
    if (!ok || !seq.Finish()) {
      state.SkipWithError("cannot write the recording");
      return;
    }
  }
  {
    tqa::file::CSEQQRXImagerFile seq;
    if (!seq.Open(tqa::fileSystem(), tqa::towide(seqPath), 0)) {
      state.SkipWithError("cannot open the recording");
      return;
    }
    auto gain = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    gain->preset = 0;
    gain->Create(kWidth, kHeight, 0, tqa::reduce::CCorrectionReduceObject::kGains);
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = true;
    std::shared_ptr<tqa::reduce::IReduceObject> change[3] = {gain, fov, ws};
    const auto which = change[state.range(0)];
    bool ok = true;
    tqabench::Beside(
        state, "vs_copy", tqabench::kRate, [&] { ok = seq.UpdateReduceObject(which) && ok; },
        [&] { ok = tqabench::CopyThrough(seqPath, copyPath) && ok; });
    if (!ok) state.SkipWithError("a change failed");
  }
  std::remove(seqPath.c_str());
  std::remove(copyPath.c_str());
}

}  // namespace

BENCHMARK(BM_SeqQrxPutFrame)->Iterations(128)->Unit(benchmark::kMicrosecond);
// 0: the gain table, 1: the field of view, 2: the workspace.
BENCHMARK(BM_SeqQrxChange)->DenseRange(0, 2)->Iterations(16)->Unit(benchmark::kMillisecond);
