// QMS PutFrame of 640x512 16-bit frames into a fixed-layout file, beside write(2) of the
// same bytes to a plain file in the same folder. The counter vs_write is write's time
// over PutFrame's (1: as fast). Both files are removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "beside.h"
#include "qmsbench.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

void PutFrame(benchmark::State& state) {
  const std::string qmsPath = qmsbench::Folder() + "/tqa_qms_write_bench.qms";
  const std::string rawPath = qmsbench::Folder() + "/tqa_qms_write_bench.raw";
  tqa::reduce::CReduceObjectArray records;
  qmsbench::Grey16Recording(records, kWidth, kHeight);
  {
    tqa::file::CQMSImagerFile qms;
    const int fd = open(rawPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || !qms.Create(tqa::fileSystem(), tqa::towide(qmsPath), records, 0)) {
      state.SkipWithError("cannot create the files");
      if (fd >= 0) close(fd);
      return;
    }
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint8_t>(j * 7);
    const tqa::CDateTime time = tqa::CDateTime::Now();
    auto* stream = qms.stream(0);
    bool ok = true;
    tqabench::Beside(
        state, "vs_write", tqabench::kRate,
        [&] { ok = stream->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size()), 0, time) && ok; },
        [&] { ok = write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) && ok; });
    if (!ok) state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    close(fd);
  }
  std::remove(qmsPath.c_str());
  std::remove(rawPath.c_str());
}

}  // namespace

BENCHMARK(PutFrame)->Iterations(256)->Unit(benchmark::kMicrosecond);
