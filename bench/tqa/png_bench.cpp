// LoadPNG beside bare libpng decoding the same in-memory file into one buffer.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "pngmemory.h"
#include "tqa/memfile.h"
#include "tqa/png.h"

namespace {

// A photo-like 1024 x 768 RGB image (smooth gradient plus noise), written by SavePNG.
const std::vector<uint8_t>& File() {
  // The static is initialized on the first call only, so encoding happens once and both benchmarks
  // decode identical bytes.
  static const std::vector<uint8_t> bytes = [] {
    const uint64_t w = 1024, h = 768;
    std::vector<uint8_t> pixels(w * h * 3);
    // The fixed seed repeats the same noise of 0 to 7 in every run. The gradient reaches (1023 * 3
    // + 767) / 8 = 479 in the third channel, so the cast to a byte wraps around there.
    std::mt19937 rng(5);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          pixels[(y * w + x) * 3 + c] = static_cast<uint8_t>((x * (c + 1) + y) / 8 + rng() % 8);
    tqa::CMemFile f;
    tqa::SavePNG(tqa::TypedImageView(pixels.data(), tqa::EDataType::RGB24, w, h), &f, tqa::CPropertyArray());
    return std::vector<uint8_t>(f.data(), f.data() + f.size());
  }();
  return bytes;
}

void BM_LoadPNG(benchmark::State& state) {
  const auto& bytes = File();
  for (auto _ : state) {
    tqa::CMemFile f;
    // The cast only satisfies the parameter type; the bytes are shared with the other benchmark
    // and must stay unchanged.
    f.Attach(const_cast<uint8_t*>(bytes.data()), bytes.size(), false);
    tqa::TypedImage image;
    benchmark::DoNotOptimize(tqa::LoadPNG(&f, tqa::CPropertyArray(), image));
  }
}

void BM_BareLibpng(benchmark::State& state) {
  const auto& bytes = File();
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    // Made anew on each pass so that decoding starts at the first byte again.
    tqabench::SPngSource src{bytes.data(), bytes.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here. The handles are destroyed on that path,
    // so the loop has to end.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("decode failed");
      break;
    }
    png_set_read_fn(png, &src, tqabench::PngReadMemory);
    png_read_info(png, info);
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Allocates on the first pass only, since later ones need the same size. The row pointers are
    // set afterwards because a resize may move the buffer.
    pixels.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 r = 0; r < h; ++r) rows[r] = pixels.data() + r * rowBytes;
    png_read_image(png, rows.data());
    // Reads on past the image data to the end of the file, so the trailing chunks are part of the
    // timed work.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(BM_LoadPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
