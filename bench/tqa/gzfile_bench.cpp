// The gzip file writing and reading 64 MiB beside zlib's own gzwrite/gzread on the same
// bytes at the same level. Ours works over a memory file; zlib's over a file in /dev/shm
// (memory too), both in 64 KiB calls.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "smoke.h"
#include "tqa/gzfile.h"
#include "tqa/memfile.h"

namespace {

// 64 MiB; 4 MiB in CI's short run.
const size_t kBytes = tqabench::Smoke() ? size_t{4} << 20 : size_t{64} << 20;
// The write loops pass a full chunk each time, so kBytes must be a multiple of this: 1024 calls
// for 64 MiB, 64 for 4 MiB.
constexpr uint32_t kChunk = 65536;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    // Thermal-image-like: slowly varying 16-bit samples with noise in the low bits.
    std::vector<uint8_t> v(kBytes);
    uint32_t x = 1;
    for (size_t i = 0; i < kBytes; i += 2) {
      x = x * 1664525u + 1013904223u;
      // i counts bytes, so i >> 9 rises by one every 256 samples and the mask wraps it after 512
      // KiB. The top four bits of x add noise of 0 to 15. At i = 1024 the sample is 20002 plus
      // noise; the largest possible is 20000 + 1023 + 15 = 21038, well within 16 bits.
      const uint16_t s = static_cast<uint16_t>(20000 + ((i >> 9) & 0x3FF) + ((x >> 28) & 0xF));
      // Low byte first: 20000 is 0x4E20 and is stored as 20 4E.
      v[i] = static_cast<uint8_t>(s);
      v[i + 1] = static_cast<uint8_t>(s >> 8);
    }
    return v;
  }();
  return data;
}

// The container form made directly with zlib: "TGZF", 0, 0, int64 size, zlib stream.
const std::vector<uint8_t>& Packed() {
  static const std::vector<uint8_t> packed = [] {
    uLongf bound = compressBound(kBytes);
    // The header takes 6 + 8 = 14 bytes, and compressBound gives the worst-case length of the
    // stream after it.
    std::vector<uint8_t> out(14 + bound);
    std::memcpy(out.data(), "TGZF\0\0", 6);
    const int64_t size = kBytes;
    std::memcpy(out.data() + 6, &size, 8);
    // bound goes in as the room available and comes back as the length written, which the resize
    // below uses to cut off the unused tail.
    compress2(out.data() + 14, &bound, Data().data(), kBytes, Z_DEFAULT_COMPRESSION);
    out.resize(14 + bound);
    return out;
  }();
  return packed;
}

// The process id keeps runs going on at the same time from sharing a file. Both zlib benchmarks
// use this path, and each unlinks it when done.
std::string ShmPath() { return "/dev/shm/tqa_gz_bench_" + std::to_string(getpid()) + ".gz"; }

void BM_GZFileWrite(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    tqa::CGZFile gz(tqa::CMemFile::Create(), 0x20);
    for (size_t at = 0; at < kBytes; at += kChunk) gz.Write(data.data() + at, kChunk);
    // Closed inside the timed loop, so whatever work is left until then counts, as it does for
    // gzclose, which flushes the last data and writes the trailer.
    gz.Close();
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
  // Fetched before the loop, so the compression that makes the input is not timed.
  const std::vector<uint8_t>& packed = Packed();
  for (auto _ : state) {
    auto inner = tqa::CMemFile::Create();
    // Every pass attaches the same static bytes. The const is cast away only to fit the parameter,
    // so nothing here may write through this file.
    inner->Attach(const_cast<uint8_t*>(packed.data()), packed.size(), false);  // read in place
    tqa::CGZFile gz(std::move(inner), 0x10);
    size_t total = 0;
    while (uint32_t n = gz.Read(out.data(), kChunk)) total += n;
    if (total != kBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ZlibGzread(benchmark::State& state) {
  const std::string path = ShmPath();
  {
    // Written once, outside the timing. This is a real gzip file, unlike the container in
    // Packed(), though both unpack to the same data.
    gzFile f = gzopen(path.c_str(), "wb");
    for (size_t at = 0; at < kBytes; at += kChunk) gzwrite(f, Data().data() + at, kChunk);
    gzclose(f);
  }
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    gzFile f = gzopen(path.c_str(), "rb");
    size_t total = 0;
    // Signed because gzread returns -1 on an error; the loop stops on that as on the 0 at the end,
    // and the total then shows whether anything is missing.
    int n;
    while ((n = gzread(f, out.data(), kChunk)) > 0) total += static_cast<size_t>(n);
    gzclose(f);
    if (total != kBytes) state.SkipWithError("short read");
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

// The number of passes is set here instead of being raised by the library until a minimum time is
// reached. Ours and zlib's get the same number in each pair.
BENCHMARK(BM_GZFileWrite)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(3));
BENCHMARK(BM_ZlibGzwrite)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(3));
BENCHMARK(BM_GZFileRead)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(5));
BENCHMARK(BM_ZlibGzread)->Unit(benchmark::kMillisecond)->Iterations(tqabench::Iterations(5));
