// KVMOV PutFrame of 640x512 16-bit frames into a created set (the pixels into the
// preset's data file and its point-table row), beside write(2) of the same pixel bytes to
// a plain file in the same folder. The counter vs_write is write's time over PutFrame's
// (1: as fast). The files are removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;

void BM_KvmovPutFrame(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr ? tmp : "/tmp";
  const std::string base = folder + "/tqa_kvmov_put_bench";
  const std::string rawPath = base + ".raw";
  tqa::reduce::CReduceObjectArray records;
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kWidth;
  source->imageHeight = kHeight;
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
  {
    tqa::file::CKVMOVImagerFile set;
    const int fd = open(rawPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || !set.Create(tqa::fileSystem(), tqa::towide(base + ".kvmov"), records, 0)) {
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
          ok = set.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, records) &&
               ok;
        },
        [&] { ok = write(fd, frame.data(), bytes) == static_cast<ssize_t>(bytes) && ok; });
    if (!ok) state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    close(fd);
  }
  for (const char* extension : {".kvmov", ".pod", ".inc"}) std::remove((base + extension).c_str());
  std::remove(rawPath.c_str());
}

}  // namespace

BENCHMARK(BM_KvmovPutFrame)->Iterations(128)->Unit(benchmark::kMicrosecond);
