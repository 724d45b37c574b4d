// Saving a SAF header in place over 32 MiB of data, the way every in-place save now goes
// (a copy of the file renamed over it), beside its two limits: copying the same file,
// and the plain rewrite in place that the save did before (the header written over the
// file's start, the data moved by Insert and Remove when the room changes, nothing
// synced).
//   growth: the header passes its room and the data move (alternately up and down);
//   in room: one tag rewritten within the room, the data staying where they are.
// The counters are times: the save's wall time over the peer's. The files live in the
// temporary folder ($TMPDIR or /tmp), on a disk that syncs for real.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "beside.h"
#include "checked.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"

namespace {

constexpr size_t kData = 32u << 20;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tqa_saf_bench_" + std::to_string(getpid());
}

// The header of the state (0: small, 1: grown past its room) over the data.
tqa::CSAFFile Header(int state) {
  tqa::CSAFFile h;
  h.New(false);
  h.AddTag("Camera", "X1");
  if (state == 1)
    for (int k = 0; k < 6; ++k) h.AddTag("Long" + std::to_string(k), std::string(400, 'l'));
  return h;
}

struct SFixture {
  std::string folder = Folder();
  std::string path = folder + "/movie.saf";
  std::string copy = folder + "/copy.saf";
  SFixture() {
    std::filesystem::create_directories(folder);
    tqa::CMemFile head;
    unsigned int dp = 0;
    Header(0).SaveTo(&head, dp, true);
    tqa::CFile f;
    f.Open(tqa::towide(path), tqa::CreateAlways | tqa::Write);
    f.Write(head.data(), static_cast<uint32_t>(head.size()));
    const std::string data(kData, 'd');
    f.Write(data.data(), static_cast<uint32_t>(data.size()));
    f.Close();
  }
  ~SFixture() { std::filesystem::remove_all(folder); }
};

// The save as the kit makes it: the header of the other state over the file.
bool Save(benchmark::State& bench, const std::string& path, int& state) {
  state = 1 - state;
  tqa::CSAFFile h;
  if (!tqabench::Check(bench, h.Load(tqa::towide(path)), "CSAFFile::Load")) return false;
  tqa::CSAFFile next = Header(state);
  for (unsigned i = 1; i + 1 < next.nTags(); ++i) h.SetTagValue(next[i].name, next[i].value);
  if (state == 0)
    for (int k = 0; k < 6; ++k) h.RemoveTag("Long" + std::to_string(k));
  h.Save();
  return true;
}

// The former save in place: the room made by Insert or Remove, the header written over
// the file's start, nothing synced.
bool SaveInPlace(benchmark::State& bench, const std::string& path, int& state) {
  state = 1 - state;
  tqa::CSAFFile loaded;
  if (!tqabench::Check(bench, loaded.Load(tqa::towide(path)), "CSAFFile::Load")) return false;
  tqa::CFile f;
  f.Open(tqa::towide(path), tqa::OpenExisting | tqa::Read | tqa::Write);
  unsigned int dp = loaded.GetDataPosition();
  Header(state).Update(&f, dp, true);
  f.Close();
  return true;
}

void Copy(const SFixture& fx) {
  std::filesystem::copy_file(fx.path, fx.copy, std::filesystem::copy_options::overwrite_existing);
}

void BM_SAFHeaderGrowth_vs_copy(benchmark::State& state) {
  SFixture fx;
  int s = 0;
  tqabench::Beside(state, "time_vs_copy", tqabench::kTime, [&] { return Save(state, fx.path, s); }, [&] { Copy(fx); });
}

void BM_SAFHeaderGrowth_vs_inplace(benchmark::State& state) {
  SFixture fx;
  int s = 0, t = 0;
  tqabench::Beside(state, "time_vs_inplace", tqabench::kTime, [&] { return Save(state, fx.path, s); },
                   [&] { return SaveInPlace(state, fx.path, t); });
}

// One tag rewritten within the room.
bool RewriteTag(benchmark::State& bench, const std::string& path, int& n) {
  tqa::CSAFFile h;
  if (!tqabench::Check(bench, h.Load(tqa::towide(path)), "CSAFFile::Load")) return false;
  h.SetTagValue("Camera", (++n % 2) != 0 ? "X2" : "X1");
  h.Save();
  return true;
}

bool RewriteTagInPlace(benchmark::State& bench, const std::string& path, int& n) {
  tqa::CSAFFile h;
  if (!tqabench::Check(bench, h.Load(tqa::towide(path)), "CSAFFile::Load")) return false;
  h.SetTagValue("Camera", (++n % 2) != 0 ? "X2" : "X1");
  tqa::CFile f;
  f.Open(tqa::towide(path), tqa::OpenExisting | tqa::Read | tqa::Write);
  unsigned int dp = h.GetDataPosition();
  h.Update(&f, dp, true);
  f.Close();
  return true;
}

void BM_SAFTagInRoom_vs_copy(benchmark::State& state) {
  SFixture fx;
  int n = 0;
  tqabench::Beside(state, "time_vs_copy", tqabench::kTime, [&] { return RewriteTag(state, fx.path, n); },
                   [&] { Copy(fx); });
}

void BM_SAFTagInRoom_vs_inplace(benchmark::State& state) {
  SFixture fx;
  int n = 0, m = 0;
  tqabench::Beside(state, "time_vs_inplace", tqabench::kTime, [&] { return RewriteTag(state, fx.path, n); },
                   [&] { return RewriteTagInPlace(state, fx.path, m); });
}

}  // namespace

BENCHMARK(BM_SAFHeaderGrowth_vs_copy)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SAFHeaderGrowth_vs_inplace)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SAFTagInRoom_vs_copy)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SAFTagInRoom_vs_inplace)->Unit(benchmark::kMillisecond)->Iterations(8);
