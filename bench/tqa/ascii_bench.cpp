// Integer parsers beside std::from_chars, float_from_ascii beside raw fast_float, on the
// same texts.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tqa/ascii.h"

namespace {

// Times text-to-number parsing over fixed sets of 4096 strings, with each parser and its peers
// reading the same texts. The generators use constant seeds, so a benchmark that builds its own
// set gets the same strings as the one it is compared with. Building happens before the timed
// loop; one iteration parses the whole set, and the set's character count times the iterations
// gives the throughput. A change to a generator therefore shifts the figures of every benchmark
// using it.
std::vector<std::string> Texts(bool floats) {
  std::mt19937_64 rng(1);
  std::vector<std::string> out;
  for (int i = 0; i < 4096; ++i) {
    if (floats) {
      out.push_back(std::to_string(static_cast<double>(rng() % 2000000) / 7.0 - 100000.0));
    } else {
      // The signed shift of 0 to 55 bits varies the length and keeps the sign: at 55 only 9 bits
      // remain, -256 to 255, while at 0 the text can reach 20 characters.
      out.push_back(std::to_string(static_cast<int64_t>(rng()) >> (rng() % 56)));
    }
  }
  return out;
}

std::vector<std::string> HexTexts() {
  std::mt19937 rng(2);
  std::vector<std::string> out;
  char buffer[16];
  for (int i = 0; i < 4096; ++i) {
    // A shift of 27 leaves 0 to 1F, a shift of 0 up to FFFFFFFF: one to eight digits, which fit
    // the buffer with their terminator. No 0x is written, as std::from_chars would stop after its
    // zero.
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(rng() >> (rng() % 28)));
    out.push_back(buffer);
  }
  return out;
}

size_t Bytes(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

void BM_int64_from_ascii(benchmark::State& state) {
  const auto texts = Texts(false);
  for (auto _ : state) {
    // DoNotOptimize keeps each result in use, else the compiler could drop the parse.
    for (const auto& t : texts) benchmark::DoNotOptimize(tqa::int64_from_ascii(t, 10));
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_int64_from_chars_int(benchmark::State& state) {
  const auto texts = Texts(false);
  for (auto _ : state) {
    for (const auto& t : texts) {
      int64_t v;
      tqa::from_chars_int::from_chars(t.data(), t.data() + t.size(), v, 10);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_int64_std_from_chars(benchmark::State& state) {
  const auto texts = Texts(false);
  for (auto _ : state) {
    for (const auto& t : texts) {
      // std::from_chars leaves v untouched when it fails, so the zero keeps the value read below
      // defined.
      int64_t v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v, 10);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_int32_from_ascii_hex(benchmark::State& state) {
  const auto texts = HexTexts();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(tqa::uint32_from_ascii(t, 16));
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_int32_std_from_chars_hex(benchmark::State& state) {
  const auto texts = HexTexts();
  for (auto _ : state) {
    for (const auto& t : texts) {
      // Unsigned, since texts above 7FFFFFFF would be out of range for int32_t.
      uint32_t v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v, 16);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_double_from_ascii(benchmark::State& state) {
  const auto texts = Texts(true);
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(tqa::double_from_ascii(t));
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

void BM_float_from_ascii(benchmark::State& state) {
  const auto texts = Texts(true);
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(tqa::float_from_ascii(t));
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

// T sets the precision the text is rounded to, so each instance is the peer of the parser of the
// same width.
template <class T>
void BM_fast_float(benchmark::State& state) {
  const auto texts = Texts(true);
  for (auto _ : state) {
    for (const auto& t : texts) {
      T v = 0;
      fast_float::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * Bytes(texts));
}

}  // namespace

BENCHMARK(BM_int64_from_ascii);
BENCHMARK(BM_int64_from_chars_int);
BENCHMARK(BM_int64_std_from_chars);
BENCHMARK(BM_int32_from_ascii_hex);
BENCHMARK(BM_int32_std_from_chars_hex);
BENCHMARK(BM_double_from_ascii);
BENCHMARK_TEMPLATE(BM_fast_float, double);
BENCHMARK(BM_float_from_ascii);
BENCHMARK_TEMPLATE(BM_fast_float, float);
