// FITS GetFrame of a 640x512 16-bit frame (read, byte swap, unsigned offset, copy into
// the caller's view) beside pread of the same bytes from the same file; and every frame
// of the same files read through cfitsio in the same run (when the benchmark was built
// with it): int16 frames of 32 x 24 and of 640 x 512 and uint16 frames of 640 x 512 (the
// kit's own writer's), the ratio kit / cfitsio as the counter vs_cfitsio. Both readers'
// frames are compared first: a benchmark whose pixels differ stops with an error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "beside.h"
#include "smoke.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"

#ifdef TQA_BENCH_CFITSIO
#include <fitsio.h>
#endif

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;

std::string ScratchPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
}

const std::string& Sample() {
  static const std::string path = [] {
    std::string p = ScratchPath("tqa_fits_bench.fts");
    tqa::file::CFITSFile fits;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    if (fits.Create(tqa::fileSystem(), tqa::towide(p), kWidth, kHeight, tqa::EDataType::UInt16)) {
      for (uint32_t i = 0; i < kFrames; ++i) {
        for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 + i);
        fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight));
      }
    }
    return p;
  }();
  return path;
}

void BM_FitsGetFrame(benchmark::State& state) {
  tqa::file::CFITSFile fits;
  if (!fits.Open(tqa::fileSystem(), tqa::towide(Sample()))) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  uint32_t i = 0;
  for (auto _ : state) {
    const bool ok = fits.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void BM_Pread(benchmark::State& state) {
  const int fd = open(Sample().c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  const size_t bytes = frame.size() * 2;
  uint32_t i = 0;
  for (auto _ : state) {
    const ssize_t n = pread(fd, frame.data(), bytes, static_cast<off_t>(2880 + i * bytes));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_FitsGetFrame);
BENCHMARK(BM_Pread);

#ifdef TQA_BENCH_CFITSIO

// A plain int16 cube (BITPIX 16, no scaling) of the given frames, its values varied per
// frame; the header and the data each padded to whole blocks, as the standard has it.
std::string Int16Cube(uint32_t width, uint32_t height, uint32_t frames) {
  const std::string p = ScratchPath(fmt::format("tqa_fits_bench_i16_{}x{}x{}.fits", width, height, frames).c_str());
  std::string header;
  const auto card = [&header](const std::string& text) { header += fmt::format("{:<80}", text); };
  card(fmt::format("{:<8}= {:>20}", "SIMPLE", "T"));
  card(fmt::format("{:<8}= {:>20}", "BITPIX", 16));
  card(fmt::format("{:<8}= {:>20}", "NAXIS", 3));
  card(fmt::format("{:<8}= {:>20}", "NAXIS1", width));
  card(fmt::format("{:<8}= {:>20}", "NAXIS2", height));
  card(fmt::format("{:<8}= {:>20}", "NAXIS3", frames));
  card("END");
  header.resize(2880, ' ');
  const uint64_t values = uint64_t{width} * height * frames;
  std::vector<uint8_t> data((values * 2 + 2879) / 2880 * 2880, 0);
  for (uint64_t i = 0; i < values; ++i) {
    const auto v = static_cast<uint16_t>(i * 2654435761u >> 7);
    data[2 * i] = static_cast<uint8_t>(v >> 8);
    data[2 * i + 1] = static_cast<uint8_t>(v);
  }
  FILE* f = std::fopen(p.c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                  std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (f != nullptr && std::fclose(f) != 0) return {};
  return ok ? p : std::string();
}

// Every frame of the file through each reader, once a round: the kit's CFITSFile opened
// once, cfitsio's file opened once, each frame read into the caller's buffer in the
// stored type (TSHORT or TUSHORT, which cfitsio offsets as the kit does).
void ReadAllFrames(benchmark::State& state, const std::string& path, tqa::EDataType type) {
  if (path.empty()) {
    state.SkipWithError("the sample was not written");
    return;
  }
  tqa::file::CFITSFile kit;
  if (!kit.Open(tqa::fileSystem(), tqa::towide(path)) || kit.GetDaType() != type) {
    state.SkipWithError("the kit does not open the sample");
    return;
  }
  int status = 0;
  fitsfile* peer = nullptr;
  if (fits_open_file(&peer, path.c_str(), READONLY, &status) != 0) {
    state.SkipWithError("cfitsio does not open the sample");
    return;
  }
  const uint32_t frames = kit.numFrames();
  const LONGLONG pixels = LONGLONG{kit.width()} * kit.height();
  const int cfitsioType = type == tqa::EDataType::UInt16 ? TUSHORT : TSHORT;
  std::vector<uint16_t> mine(static_cast<size_t>(pixels) * frames), theirs(mine.size());
  const auto kitRound = [&] {
    bool ok = true;
    for (uint32_t i = 0; i < frames; ++i) {
      ok = kit.GetFrame(tqa::TypedImageView(mine.data() + i * pixels, type, kit.width(), kit.height()), i) && ok;
    }
    return ok;
  };
  const auto peerRound = [&] {
    for (uint32_t i = 0; i < frames && status == 0; ++i) {
      int anyNull = 0;
      fits_read_img(peer, cfitsioType, 1 + i * pixels, pixels, nullptr, theirs.data() + i * pixels, &anyNull, &status);
    }
    return status == 0;
  };
  if (!kitRound() || !peerRound() || mine != theirs) {
    state.SkipWithError("the kit's frames differ from cfitsio's");
  } else {
    tqabench::Beside(state, "vs_cfitsio", tqabench::kTime, kitRound, peerRound);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mine.size() * 2));
  }
  fits_close_file(peer, &status);
}

void BM_Int16Frames32x24VsCfitsio(benchmark::State& state) {
  static const std::string path = Int16Cube(32, 24, 1000);
  ReadAllFrames(state, path, tqa::EDataType::Int16);
}

void BM_Int16Frames640x512VsCfitsio(benchmark::State& state) {
  static const std::string path = Int16Cube(640, 512, 8);
  ReadAllFrames(state, path, tqa::EDataType::Int16);
}

void BM_UInt16Frames640x512VsCfitsio(benchmark::State& state) {
  ReadAllFrames(state, Sample(), tqa::EDataType::UInt16);
}

BENCHMARK(BM_Int16Frames32x24VsCfitsio)->Unit(benchmark::kMicrosecond)->MinTime(tqabench::MinTime(0.5));
BENCHMARK(BM_Int16Frames640x512VsCfitsio)->Unit(benchmark::kMicrosecond)->MinTime(tqabench::MinTime(0.5));
BENCHMARK(BM_UInt16Frames640x512VsCfitsio)->Unit(benchmark::kMicrosecond)->MinTime(tqabench::MinTime(0.5));

#endif

}  // namespace
