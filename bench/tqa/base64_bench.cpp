// Base64 of 64 MiB of random bytes: encoding with line breaks and decoding that text,
// each beside memcpy of the same bytes, the limit any pass over them runs against; the
// throughput of each is reported in bytes of binary data a second. Python's binascii
// does the same work as a peer, timed apart from this program:
//   python3 -m timeit -s "import binascii,os; d=os.urandom(64<<20)" "binascii.b2a_base64(d)"
//   python3 -m timeit -s "import binascii,os,base64; t=base64.encodebytes(os.urandom(64<<20))" "binascii.a2b_base64(t)"
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tqa/base64.h"

namespace {

constexpr unsigned kBytes = 64u << 20;

const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kBytes);
    std::mt19937 rng(3);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    return d;
  }();
  return data;
}

void BM_Base64Encode(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(tqa::Base64Encode(data.data(), kBytes, false));
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = tqa::Base64Encode(Data().data(), kBytes, false);
  std::vector<unsigned char> out(kBytes);
  for (auto _ : state) {
    tqa::Base64Decode(text, out.data(), kBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}

void BM_memcpy(benchmark::State& state) {
  const auto& data = Data();
  std::vector<unsigned char> out(kBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), kBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}

BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
