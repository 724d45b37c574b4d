// Growing a container by many small files (each opened, written and closed, which
// rewrites the table), at several counts to show the curve, beside the limit: the same
// bytes appended to one plain file. Both live in /dev/shm. Then one stored file of a
// 32 MiB container rewritten, beside the former plain rewrite in place and beside a copy
// of the whole container.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "beside.h"
#include "smoke.h"

#include "tqa/cdfilesystem.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"

namespace {

const std::string kContent(200, 'd');

std::wstring Scratch(const char* what) {
  return tqa::towide("/dev/shm/tqa_cdfs_bench_" + std::to_string(getpid()) + what);
}

void BM_ContainerGrowth(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::wstring path = Scratch(".cdfs");
  for (auto _ : state) {
    tqa::fileSystem()->RemoveFile(path);
    tqa::CCDFileSystem fs;
    if (!fs.Create(path, false)) state.SkipWithError("create failed");
    for (int i = 0; i < files; ++i) {
      auto f = fs.OpenFile(L"/data/file" + std::to_wstring(i) + L".bin", tqa::OpenAlways | tqa::Write);
      f->Write(kContent.data(), static_cast<uint32_t>(kContent.size()));
    }
    fs.Close();
  }
  tqa::fileSystem()->RemoveFile(path);
  state.counters["us_per_file"] = benchmark::Counter(
      static_cast<double>(files) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_PlainAppend(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::wstring path = Scratch(".plain");
  for (auto _ : state) {
    tqa::CFile f;
    f.Open(path, tqa::CreateAlways | tqa::Write);
    for (int i = 0; i < files; ++i) f.Write(kContent.data(), static_cast<uint32_t>(kContent.size()));
    f.Close();
  }
  tqa::fileSystem()->RemoveFile(path);
}

// The larger containers only outside CI's short run: the growth costs their square.
void GrowthSizes(benchmark::internal::Benchmark* b) {
  for (int64_t files : {1000, 2000, 4000, 10000})
    if (files == 1000 || !tqabench::Smoke()) b->Arg(files);
}

}  // namespace

BENCHMARK(BM_ContainerGrowth)->Apply(GrowthSizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainAppend)->Arg(tqabench::Smoke() ? 1000 : 10000)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// A container of sixteen stored files of 2 MiB (32 MiB) in the temporary folder, on a
// disk that syncs for real.
constexpr int kMembers = 16;
constexpr uint32_t kMember = 2u << 20;

struct SContainer {
  std::string folder = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/tqa_cdfs_bench_" + std::to_string(getpid());
  std::wstring path = tqa::towide(folder + "/store.cdfs");
  std::string copy = folder + "/copy.cdfs";
  int64_t offset = 0;  // of the rewritten file's region
  SContainer() {
    std::filesystem::create_directories(folder);
    tqa::CCDFileSystem fs;
    fs.Create(path, false);
    const std::string content(kMember, 'm');
    for (int i = 0; i < kMembers; ++i) {
      auto f = fs.OpenFile(L"/m" + std::to_wstring(i), tqa::OpenAlways | tqa::Write);
      f->Write(content.data(), kMember);
    }
    fs.Close();
    fs.Open(path, true);
    const std::string offsetText = fs.GetInfo(L"/m8").properties.GetValue("Offset");
    offset = std::stoll(offsetText);
    fs.Close();
  }
  ~SContainer() { std::filesystem::remove_all(folder); }
};

// One stored file rewritten whole (its bytes kept in the journal first, the container
// synced, the journal emptied).
void RewriteMember(const SContainer& c, char fill) {
  tqa::CCDFileSystem fs;
  fs.Open(c.path, false);
  const std::string content(kMember, fill);
  auto f = fs.OpenFile(L"/m8", tqa::OpenExisting | tqa::Write);
  f->Write(content.data(), kMember);
  f.reset();
  fs.Close();
}

void BM_ContainerMemberRewrite_vs_inplace(benchmark::State& state) {
  SContainer c;
  char fill = 'a';
  // The former rewrite: the bytes written over the region and the container synced once.
  tqabench::Beside(
      state, "time_vs_inplace", tqabench::kTime, [&] { RewriteMember(c, ++fill); },
      [&] {
        tqa::CFile f;
        f.Open(c.path, tqa::OpenExisting | tqa::Read | tqa::Write);
        const std::string content(kMember, ++fill);
        f.Seek(c.offset, tqa::IFile::kBegin);
        f.Write(content.data(), kMember);
        f.Sync();
        f.Close();
      });
}

void BM_ContainerMemberRewrite_vs_copy(benchmark::State& state) {
  SContainer c;
  char fill = 'a';
  // What the rename form would cost: a copy of the whole container.
  tqabench::Beside(state, "time_vs_copy", tqabench::kTime, [&] { RewriteMember(c, ++fill); }, [&] {
    std::filesystem::copy_file(tqa::toutf8(c.path), c.copy, std::filesystem::copy_options::overwrite_existing);
  });
}

}  // namespace

BENCHMARK(BM_ContainerMemberRewrite_vs_inplace)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(8));
BENCHMARK(BM_ContainerMemberRewrite_vs_copy)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(8));
