// The gzip file writing and reading 64 MiB beside zlib's own gzwrite/gzread on the same
// bytes at the same level. Ours works over a memory file; zlib's over a file in /dev/shm
// (memory too), both in 64 KiB calls.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/gzfile.h"
#include "tqa/memfile.h"

namespace {

constexpr size_t kBytes = size_t{64} << 20;
constexpr uint32_t kChunk = 65536;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    // Thermal-image-like: slowly varying 16-bit samples with noise in the low bits.
    std::vector<uint8_t> v(kBytes);
    uint32_t x = 1;
    for (size_t i = 0; i < kBytes; i += 2) {
      x = x * 1664525u + 1013904223u;
      const uint16_t s = static_cast<uint16_t>(20000 + ((i >> 9) & 0x3FF) + ((x >> 28) & 0xF));
      v[i] = static_cast<uint8_t>(s);
      v[i + 1] = static_cast<uint8_t>(s >> 8);
    }
    return v;
  }();
  return data;
}

// Wraps a memory file so that Close leaves the compressed bytes with the benchmark.
class Keep : public tqa::IFile {
 public:
  explicit Keep(tqa::CMemFile& t) : t_(t) {}
  uint32_t Write(const void* d, uint32_t n) override { return t_.Write(d, n); }
  uint32_t Read(void* d, uint32_t n) override { return t_.Read(d, n); }
  int64_t GetSize() override { return t_.GetSize(); }
  int64_t GetPosition() override { return t_.GetPosition(); }
  int64_t Seek(int64_t o, uint32_t origin) override { return t_.Seek(o, origin); }
  bool SetSize(int64_t s) override { return t_.SetSize(s); }
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

 private:
  tqa::CMemFile& t_;
};

tqa::CMemFile& Packed() {
  static tqa::CMemFile packed;
  if (packed.size() == 0) {
    tqa::CGZFile gz(std::make_unique<Keep>(packed), 0x20);
    for (size_t at = 0; at < kBytes; at += kChunk) gz.Write(Data().data() + at, kChunk);
  }
  return packed;
}

std::string ShmPath() { return "/dev/shm/tqa_gz_bench_" + std::to_string(getpid()) + ".gz"; }

void BM_GZFileWrite(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    tqa::CMemFile out;
    tqa::CGZFile gz(std::make_unique<Keep>(out), 0x20);
    for (size_t at = 0; at < kBytes; at += kChunk) gz.Write(data.data() + at, kChunk);
    gz.Close();
    benchmark::DoNotOptimize(out.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ZlibGzwrite(benchmark::State& state) {
  const auto& data = Data();
  const std::string path = ShmPath();
  for (auto _ : state) {
    gzFile f = gzopen(path.c_str(), "wb");
    for (size_t at = 0; at < kBytes; at += kChunk) gzwrite(f, data.data() + at, kChunk);
    gzclose(f);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_GZFileRead(benchmark::State& state) {
  std::vector<uint8_t> out(kChunk);
  tqa::CMemFile& packed = Packed();
  for (auto _ : state) {
    packed.SeekToBegin();
    tqa::CGZFile gz(std::make_unique<Keep>(packed), 0x10);
    size_t total = 0;
    while (uint32_t n = gz.Read(out.data(), kChunk)) total += n;
    if (total != kBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ZlibGzread(benchmark::State& state) {
  const std::string path = ShmPath();
  {
    gzFile f = gzopen(path.c_str(), "wb");
    for (size_t at = 0; at < kBytes; at += kChunk) gzwrite(f, Data().data() + at, kChunk);
    gzclose(f);
  }
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    gzFile f = gzopen(path.c_str(), "rb");
    size_t total = 0;
    int n;
    while ((n = gzread(f, out.data(), kChunk)) > 0) total += static_cast<size_t>(n);
    gzclose(f);
    if (total != kBytes) state.SkipWithError("short read");
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_GZFileWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibGzwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GZFileRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZlibGzread)->Unit(benchmark::kMillisecond)->Iterations(5);
