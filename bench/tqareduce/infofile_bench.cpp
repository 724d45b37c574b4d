// Listing the blocks of a streaming file whose pixels block holds 4 GiB (a sparse file):
// the walk reads each 77-byte header and seeks over the payloads by their sizes, so its
// cost is that of the headers alone. Beside it the limit: the same headers read by seek
// and read on the same open file, with no checks and no list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/strings.h"
#include "tqareduce/fov.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/sourceinfo.h"

namespace {

using namespace tqa::reduce;

constexpr uint64_t kPixels = 4ull << 30;

struct SFile {
  std::string path;
  std::vector<uint64_t> headers;
  SFile() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp ? tmp : "/tmp") + "/infofile_bench.qms";
    auto file = tqa::fileSystem()->OpenFile(tqa::towide(path), tqa::Write | tqa::Read | tqa::CreateAlways);
    CReduceObjectArray array;
    array.push_back(reduceObjectFactory()->Create<CSourceInfoReduceObject>());
    for (int i = 0; i < 8; ++i) {
      auto fov = reduceObjectFactory()->Create<CFOVReduceObject>();
      fov->preset = static_cast<uint8_t>(i);
      array.push_back(fov);
    }
    SaveInfoFile(file.get(), array, 0);
    WritePixelsInfoFileBlock(file.get(), 0, kPixels);
    file->SetSize(file->GetPosition() + static_cast<int64_t>(kPixels));
    file->SeekToEnd();
    WritePixelsInfoFileBlock(file.get(), 1, 0);
    file->Close();
    std::vector<SInfoFileBlock> blocks;
    ScanInfoFile(tqa::towide(path), blocks, 0);
    headers.push_back(0);
    for (const auto& b : blocks) headers.push_back(b.headerPosition);
  }
  ~SFile() { std::remove(path.c_str()); }
};

const SFile& File() {
  static const SFile file;
  return file;
}

void BM_ScanInfoFile(benchmark::State& state) {
  const SFile& f = File();
  auto file = tqa::fileSystem()->OpenFile(tqa::towide(f.path), tqa::Read | tqa::OpenExisting);
  std::vector<SInfoFileBlock> blocks;
  for (auto _ : state) {
    file->SeekToBegin();
    if (!ScanInfoFile(file.get(), blocks, 0) || blocks.size() + 1 != f.headers.size()) state.SkipWithError("scan");
    benchmark::DoNotOptimize(blocks.data());
  }
  state.counters["blocks"] = static_cast<double>(blocks.size());
}
BENCHMARK(BM_ScanInfoFile);

void BM_ReadHeadersAlone(benchmark::State& state) {
  const SFile& f = File();
  auto file = tqa::fileSystem()->OpenFile(tqa::towide(f.path), tqa::Read | tqa::OpenExisting);
  unsigned char header[77];
  for (auto _ : state) {
    for (uint64_t position : f.headers) {
      file->Seek(static_cast<int64_t>(position), tqa::IFile::kBegin);
      file->Read(header, sizeof header);
    }
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK(BM_ReadHeadersAlone);

}  // namespace
