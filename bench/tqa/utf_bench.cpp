// towide/toutf8 beside iconv converting the same text.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <string>

#include "tqa/strings.h"

namespace {

// Returns at least the requested number of bytes, overshooting by at most 11, because whole pieces
// are appended. No multi-byte sequence is ever cut, so the text stays valid UTF-8. The fixed seed
// gives every benchmark the same text.
std::string MixedText(size_t bytes, bool ascii) {
  std::mt19937 rng(1);
  // The order matters: for ASCII text the index is (rng() % 2) * 4, so it picks only entry 0 or 4,
  // and those two must stay pure ASCII.
  const char* pieces[] = {"temperature ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "frame_0001 "};
  std::string s;
  while (s.size() < bytes) s += ascii ? pieces[rng() % 2 * 4] : pieces[rng() % 5];
  return s;
}

void BM_towide(benchmark::State& state, bool ascii) {
  const std::string text = MixedText(1 << 20, ascii);
  for (auto _ : state) benchmark::DoNotOptimize(tqa::towide(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_iconv_to_utf16(benchmark::State& state, bool ascii) {
  std::string text = MixedText(1 << 20, ascii);
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // One 16-bit unit per input byte is enough: a one-byte character gives one unit, and a four-byte
  // one gives two.
  std::u16string out(text.size(), u'\0');
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so all four are set afresh on each
    // pass.
    char* in = text.data();
    size_t inLeft = text.size();
    char* o = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * 2;
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_toutf8(benchmark::State& state, bool ascii) {
  const std::wstring wide = tqa::towide(MixedText(1 << 20, ascii));
  for (auto _ : state) benchmark::DoNotOptimize(tqa::toutf8(wide));
  state.SetBytesProcessed(state.iterations() * wide.size() * 2);
}

void BM_iconv_from_utf16(benchmark::State& state, bool ascii) {
  const std::wstring wide = tqa::towide(MixedText(1 << 20, ascii));
  // Takes each wide element as one UTF-16 unit, the form iconv is told to read.
  std::u16string units(wide.begin(), wide.end());
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  // A single unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units, so this cannot overflow.
  std::string out(units.size() * 3, '\0');
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(units.data());
    size_t inLeft = units.size() * 2;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * units.size() * 2);
}

}  // namespace

BENCHMARK_CAPTURE(BM_towide, ascii, true);
BENCHMARK_CAPTURE(BM_iconv_to_utf16, ascii, true);
BENCHMARK_CAPTURE(BM_towide, mixed, false);
BENCHMARK_CAPTURE(BM_iconv_to_utf16, mixed, false);
BENCHMARK_CAPTURE(BM_toutf8, ascii, true);
BENCHMARK_CAPTURE(BM_iconv_from_utf16, ascii, true);
BENCHMARK_CAPTURE(BM_toutf8, mixed, false);
BENCHMARK_CAPTURE(BM_iconv_from_utf16, mixed, false);
