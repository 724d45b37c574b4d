// QMS record updates of a page-cached recording of 200 frames of 640x512 16-bit pixels
// (131 MB) opened by path: a Workspace record rewritten at the same size, grown, and
// removed and put back (two updates), each written in place under its undo journal. Each
// is measured beside copying the same file once with cp(1) and syncing the copy (sync
// FILE), what an update through a working copy costs at the least; the counter vs_copy is
// the copy's time over the update's (1: as fast). recordupdate_bench sets updates beside
// writing their record's own bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "qmsbench.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 200;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

std::shared_ptr<tqa::reduce::CWorkspaceReduceObject> Workspace(size_t size, char c) {
  auto ws = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  ws->workspaceText.assign(size, c);
  ws->valid = true;
  return ws;
}

bool WriteSource(const std::string& path) {
  tqa::reduce::CReduceObjectArray records;
  qmsbench::Grey16Recording(records, kWidth, kHeight);
  records.push_back(Workspace(1000, 'w'));
  return qmsbench::WriteRecording(path, records, kFrameBytes, kFrames);
}

void Measure(benchmark::State& state, const std::function<bool(tqa::file::CQMSImagerFile&, int64_t)>& update) {
  const std::string source = qmsbench::Folder() + "/tqa_qms_update_bench.qms";
  const std::string copy = qmsbench::Folder() + "/tqa_qms_update_bench_cp.qms";
  tqa::file::CQMSImagerFile qms;
  if (!WriteSource(source) || !qms.Open(tqa::fileSystem(), tqa::towide(source), 0)) {
    state.SkipWithError("no sample");
    return;
  }
  const std::string cp = "cp '" + source + "' '" + copy + "' && sync '" + copy + "'";
  bool ok = true;
  int64_t round = 0;
  tqabench::Beside(
      state, "vs_copy", tqabench::kRate, [&] { ok = update(qms, round++) && ok; },
      [&] { ok = std::system(cp.c_str()) == 0 && ok; });
  if (!ok) state.SkipWithError("an update or a copy failed");
  qms.Close();
  std::remove(source.c_str());
  std::remove(copy.c_str());
}

void BM_QmsRewriteSameSize(benchmark::State& state) {
  Measure(state, [](tqa::file::CQMSImagerFile& qms, int64_t round) {
    return qms.UpdateReduceObject(Workspace(1000, static_cast<char>('a' + round % 26)));
  });
}

void BM_QmsRewriteGrown(benchmark::State& state) {
  Measure(state, [](tqa::file::CQMSImagerFile& qms, int64_t round) {
    return qms.UpdateReduceObject(Workspace(static_cast<size_t>(2000 + 200 * round), 'g'));
  });
}

void BM_QmsRemoveAndAdd(benchmark::State& state) {
  Measure(state, [](tqa::file::CQMSImagerFile& qms, int64_t) {
    return qms.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1) &&
           qms.UpdateReduceObject(Workspace(1000, 'n'));
  });
}

}  // namespace

BENCHMARK(BM_QmsRewriteSameSize)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsRewriteGrown)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsRemoveAndAdd)->Iterations(5)->Unit(benchmark::kMillisecond);
