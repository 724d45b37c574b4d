// QMS extraction of a page-cached recording of 1,000 frames of 640x512 16-bit pixels into
// a new file in the same folder, beside cp(1) of the same file. The counter vs_cp is cp's
// time over the extraction's (1: as fast). The files are removed afterwards.
#include <benchmark/benchmark.h>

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
constexpr uint32_t kFrames = 1000;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

bool WriteSource(const std::string& path) {
  tqa::reduce::CReduceObjectArray records;
  qmsbench::Grey16Recording(records, kWidth, kHeight);
  return qmsbench::WriteRecording(path, records, kFrameBytes, kFrames);
}

void Extract(benchmark::State& state) {
  const std::string source = qmsbench::Folder() + "/tqa_qms_extract_bench.qms";
  const std::string output = qmsbench::Folder() + "/tqa_qms_extract_bench_out.qms";
  const std::string copy = qmsbench::Folder() + "/tqa_qms_extract_bench_cp.qms";
  tqa::file::CQMSImagerFile qms;
  if (!WriteSource(source) || !qms.Open(tqa::fileSystem(), tqa::towide(source), 0)) {
    state.SkipWithError("no sample");
    return;
  }
  const std::string cp = "cp '" + source + "' '" + copy + "'";
  bool ok = true;
  tqabench::Beside(
      state, "vs_cp", tqabench::kRate,
      [&] {
        tqa::file::IImagerFile::SExtractOptions options;
        ok = qms.Extract(tqa::fileSystem(), tqa::towide(output), options) && ok;
      },
      [&] { ok = std::system(cp.c_str()) == 0 && ok; });
  if (!ok) state.SkipWithError("a copy failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrames * kFrameBytes));
  qms.Close();
  std::remove(source.c_str());
  std::remove(output.c_str());
  std::remove(copy.c_str());
}

}  // namespace

BENCHMARK(Extract)->Iterations(3)->Unit(benchmark::kMillisecond);
