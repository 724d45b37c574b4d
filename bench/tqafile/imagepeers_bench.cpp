// The public picture formats read by the kit beside the C library a user would pick
// instead, on the same files on the disk (warm in the page cache), in one run: the two
// take turns round by round, each round's kit time over the same round's peer time, and
// the median of the rounds is the counter ("vs_<peer>"; 1 is as fast, above 1 slower).
// Every round checks that both read the same pixels.
//
// - 200 TIFF pages of 640 x 512 16-bit (one strip a page; strips of 16 rows; the same
//   deflated, LZW-coded, and in tiles of 64 x 64), and 1,000 pages of 32 x 24 in one strip
//   each, read page by page through
//   CMultiPageTIFFFile beside libtiff's TIFFReadEncodedStrip / TIFFReadEncodedTile, on the
//   file libtiff maps as it does by default ("vs_libtiff") and read through its procedures
//   as the kit reads it ("vs_libtiff_unmapped");
// - the open of a 1,000-page TIFF and the read of its last page (32 x 24 and 640 x 512)
//   beside TIFFOpen and TIFFSetDirectory(999);
// - a 640 x 512 baseline JPEG opened through the registry and its frame read, beside
//   tjDecompress2 of the file's bytes into a buffer kept between rounds;
// - a 640 x 512 RGB PNG through LoadPNG beside libpng reading the same file.
#include <benchmark/benchmark.h>

#include <png.h>
#include <tiffio.h>
#ifdef TQA_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pngmemory.h"
#include "smoke.h"
#include "tqa/filesystem.h"
#include "tqa/imagefile.h"
#include "tqa/png.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// The files made for this run, removed at exit.
struct SMade {
  std::vector<std::string> paths;
  ~SMade() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};
SMade& made() {
  static SMade m;
  return m;
}

// A checksum of every 97th byte: cheap beside either reader, so that it hardly moves
// their ratio, yet any misplaced row or sample changes it.
uint64_t Sum(const uint8_t* p, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; i += 97) s = s * 31 + p[i];
  return s;
}

struct SPeer {
  const char* counter;
  std::function<uint64_t()> run;
};

// The kit and its peers in turns, each returning a checksum of what it read (0: failed);
// for each peer the median of the rounds' ratios, and the kit's time per round.
void Rounds(benchmark::State& state, const std::function<uint64_t()>& kit, const std::vector<SPeer>& peers) {
  const uint64_t a = kit();
  if (a == 0) {
    state.SkipWithError("the kit failed");
    return;
  }
  for (const SPeer& p : peers) {
    const uint64_t b = p.run();
    if (b != a) {
      state.SkipWithError(b == 0 ? "a peer failed" : "the pixels differ");
      return;
    }
  }
  std::vector<std::vector<double>> ratios(peers.size());
  for (auto _ : state) {
    const auto k0 = Clock::now();
    const uint64_t k = kit();
    const double ks = std::chrono::duration<double>(Clock::now() - k0).count();
    state.SetIterationTime(ks);
    for (size_t i = 0; i < peers.size(); ++i) {
      const auto p0 = Clock::now();
      const uint64_t p = peers[i].run();
      const double ps = std::chrono::duration<double>(Clock::now() - p0).count();
      if (k != a || p != a) {
        state.SkipWithError("a round read other pixels");
        return;
      }
      if (ps > 0) ratios[i].push_back(ks / ps);
    }
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    std::vector<double>& r = ratios[i];
    if (r.empty()) continue;
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2), r.end());
    state.counters[peers[i].counter] = r[r.size() / 2];
  }
}

// ---- TIFF ----

constexpr uint32_t kW = 640, kH = 512;

struct STiffKind {
  const char* name;
  uint16_t compression;
  uint32_t rowsPerStrip;  // 0: one strip a page
  uint32_t tile;          // 0: strips
  uint32_t width = kW, height = kH, pages = 200;
};

constexpr STiffKind kKinds[] = {
    {"one strip", COMPRESSION_NONE, 0, 0},
    {"strips of 16 rows", COMPRESSION_NONE, 16, 0},
    {"deflate, 16 rows", COMPRESSION_ADOBE_DEFLATE, 16, 0},
    {"LZW, 16 rows", COMPRESSION_LZW, 16, 0},
    {"tiles of 64", COMPRESSION_NONE, 0, 64},
    {"1,000 pages of 32 x 24, one strip", COMPRESSION_NONE, 0, 0, 32, 24, 1000},
};

// A file of `pages` 16-bit pages of w x h written by libtiff.
std::string WriteTiff(const STiffKind& kind, uint32_t pages, uint32_t w, uint32_t h) {
  const std::string path = Folder() + "/bench_imagepeers_" + std::to_string(kind.compression) + "_" +
                           std::to_string(kind.rowsPerStrip) + "_" + std::to_string(kind.tile) + "_" +
                           std::to_string(pages) + "_" + std::to_string(w) + ".tif";
  made().paths.push_back(path);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return path;
  std::vector<uint16_t> page(size_t{w} * h);
  for (uint32_t p = 0; p < pages; ++p) {
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint16_t>(1000 + (i * 37 + p * 11) % 3000 + i / w);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, kind.compression);
    if (kind.compression != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (kind.tile != 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, kind.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, kind.tile);
      std::vector<uint16_t> tile(size_t{kind.tile} * kind.tile);
      for (uint32_t y = 0; y < h; y += kind.tile)
        for (uint32_t x = 0; x < w; x += kind.tile) {
          std::fill(tile.begin(), tile.end(), uint16_t{0});
          for (uint32_t r = 0; r < kind.tile && y + r < h; ++r)
            std::memcpy(&tile[size_t{r} * kind.tile], &page[size_t{y + r} * w + x],
                        std::min(kind.tile, w - x) * sizeof(uint16_t));
          TIFFWriteTile(t, tile.data(), x, y, 0, 0);
        }
    } else {
      const uint32_t rows = kind.rowsPerStrip == 0 ? h : kind.rowsPerStrip;
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
      for (uint32_t y = 0, s = 0; y < h; y += rows, ++s)
        TIFFWriteEncodedStrip(t, s, &page[size_t{y} * w], static_cast<tmsize_t>(std::min(rows, h - y)) * w * 2);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return path;
}

// The current directory's pixels through libtiff's whole-strip or whole-tile reads.
bool PeerPage(TIFF* t, uint8_t* out, uint32_t w, uint32_t h) {
  if (TIFFIsTiled(t) != 0) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    static std::vector<uint8_t> tile;
    tile.resize(static_cast<size_t>(TIFFTileSize64(t)));
    for (uint32_t y = 0; y < h; y += th)
      for (uint32_t x = 0; x < w; x += tw) {
        if (TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
          return false;
        for (uint32_t r = 0; r < th && y + r < h; ++r)
          std::memcpy(out + (size_t{y + r} * w + x) * 2, tile.data() + size_t{r} * tw * 2, std::min(tw, w - x) * 2);
      }
    return true;
  }
  uint32_t rows = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
  rows = std::min(rows, h);
  for (uint32_t y = 0; y < h; y += rows) {
    const tmsize_t bytes = static_cast<tmsize_t>(std::min(rows, h - y)) * w * 2;
    if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, 0), out + size_t{y} * w * 2, bytes) != bytes) return false;
  }
  return true;
}

void BM_TiffPages(benchmark::State& state) {
  const STiffKind& kind = kKinds[state.range(0)];
  state.SetLabel(kind.name);
  const uint32_t pages = tqabench::Smoke() ? 2 : kind.pages, w = kind.width, h = kind.height;
  const std::string path = WriteTiff(kind, pages, w, h);
  std::vector<uint8_t> frame(size_t{w} * h * 2);
  auto kit = [&]() -> uint64_t {
    tqa::CMultiPageTIFFFile multi;
    if (!multi.Open(tqa::towide(path)) || multi.numImages() != pages) return 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < pages; ++i) {
      if (!multi.ReadImage(i, tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, w, h))) return 0;
      sum = sum * 3 + Sum(frame.data(), frame.size());
    }
    return sum + 1;
  };
  // libtiff as it opens a file by default (mapped), and reading it as the kit does.
  auto peer = [&](const char* mode) -> uint64_t {
    TIFF* t = TIFFOpen(path.c_str(), mode);
    if (t == nullptr) return 0;
    uint64_t sum = 0;
    uint32_t i = 0;
    do {
      if (!PeerPage(t, frame.data(), w, h)) break;
      sum = sum * 3 + Sum(frame.data(), frame.size());
      ++i;
    } while (TIFFReadDirectory(t) == 1);
    TIFFClose(t);
    return i == pages ? sum + 1 : 0;
  };
  Rounds(state, kit, {{"vs_libtiff", [&] { return peer("r"); }}, {"vs_libtiff_unmapped", [&] { return peer("rm"); }}});
}

void BM_TiffLastPage(benchmark::State& state) {
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = w == kW ? kH : 24;
  const uint32_t pages = tqabench::Smoke() ? 10 : 1000;
  const std::string path = WriteTiff(kKinds[0], pages, w, h);
  std::vector<uint8_t> frame(size_t{w} * h * 2);
  auto kit = [&]() -> uint64_t {
    tqa::CMultiPageTIFFFile multi;
    if (!multi.Open(tqa::towide(path)) || multi.numImages() != pages ||
        !multi.ReadImage(pages - 1, tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, w, h)))
      return 0;
    return Sum(frame.data(), frame.size()) + 1;
  };
  auto peer = [&]() -> uint64_t {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return 0;
    const bool ok = TIFFSetDirectory(t, static_cast<tdir_t>(pages - 1)) == 1 && PeerPage(t, frame.data(), w, h);
    TIFFClose(t);
    return ok ? Sum(frame.data(), frame.size()) + 1 : 0;
  };
  Rounds(state, kit, {{"vs_libtiff", peer}});
}

// ---- JPEG and PNG ----

// A photo-like RGB picture of 640 x 512: smooth gradients and a little noise.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(size_t{kW} * kH * 3);
  uint32_t noise = 5;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        noise = noise * 1103515245u + 12345u;
        p[(size_t{y} * kW + x) * 3 + c] = static_cast<uint8_t>((x * (c + 1) + y * 2) / 6 + (noise >> 28));
      }
  return p;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return bytes;
}

// The registry's open of a file and its frame 0 read into `frame`.
uint64_t KitFrame(const std::string& path, std::vector<uint8_t>& frame) {
  const auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
  if (file == nullptr || file->stream(0) == nullptr) return 0;
  tqa::reduce::CReduceObjectArray records;
  uint8_t preset = 0;
  if (!file->stream(0)->GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::RGB24, kW, kH), 0, preset, records))
    return 0;
  return Sum(frame.data(), frame.size()) + 1;
}

#ifdef TQA_BENCH_TURBOJPEG
void BM_Jpeg(benchmark::State& state) {
  const std::string path = Folder() + "/bench_imagepeers.jpg";
  made().paths.push_back(path);
  const std::vector<uint8_t> picture = Picture();
  if (!tqa::SaveBitmapFile(tqa::TypedImageView(const_cast<uint8_t*>(picture.data()), tqa::EDataType::RGB24, kW, kH),
                           tqa::fileSystem(), tqa::towide(path))) {
    state.SkipWithError("no JPEG written");
    return;
  }
  std::vector<uint8_t> frame(picture.size()), decoded(picture.size()), bytes;
  tjhandle tj = tjInitDecompress();
  auto peer = [&]() -> uint64_t {
    bytes = ReadAll(path);
    if (bytes.empty() || tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), decoded.data(),
                                       static_cast<int>(kW), 0, static_cast<int>(kH), TJPF_RGB, 0) != 0)
      return 0;
    return Sum(decoded.data(), decoded.size()) + 1;
  };
  Rounds(state, [&] { return KitFrame(path, frame); }, {{"vs_turbojpeg", peer}});
  tjDestroy(tj);
}
BENCHMARK(BM_Jpeg)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

// libpng's read of the file's bytes into rgb; false where it raised an error.
bool PeerPng(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgb, std::vector<png_bytep>& rows) {
  tqabench::SPngSource src{bytes.data(), bytes.size()};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, tqabench::PngReadMemory);
  png_read_info(png, info);
  for (uint32_t r = 0; r < kH; ++r) rows[r] = rgb.data() + size_t{r} * kW * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_Png(benchmark::State& state) {
  const std::string path = Folder() + "/bench_imagepeers.png";
  made().paths.push_back(path);
  std::vector<uint8_t> picture = Picture();
  if (!tqa::SaveBitmapFile(tqa::TypedImageView(picture.data(), tqa::EDataType::RGB24, kW, kH), tqa::fileSystem(),
                           tqa::towide(path))) {
    state.SkipWithError("no PNG written");
    return;
  }
  std::vector<uint8_t> rgb(picture.size()), bytes;
  std::vector<png_bytep> rows(kH);
  auto kit = [&]() -> uint64_t {
    tqa::TypedImage image;
    const std::unique_ptr<tqa::IFile> file =
        tqa::fileSystem()->OpenFile(tqa::towide(path), tqa::EOpenMode::OpenExisting | tqa::EOpenMode::Read);
    if (file == nullptr || !tqa::LoadPNG(file.get(), tqa::CPropertyArray(), image) ||
        image.type != tqa::EDataType::RGB24 || image.width != kW || image.height != kH)
      return 0;
    for (uint32_t r = 0; r < kH; ++r)
      std::memcpy(rgb.data() + size_t{r} * kW * 3, static_cast<const uint8_t*>(image.data) + r * image.rowStride,
                  size_t{kW} * 3);
    return Sum(rgb.data(), rgb.size()) + 1;
  };
  auto peer = [&]() -> uint64_t {
    bytes = ReadAll(path);
    return PeerPng(bytes, rgb, rows) ? Sum(rgb.data(), rgb.size()) + 1 : 0;
  };
  Rounds(state, kit, {{"vs_libpng", peer}});
}

}  // namespace

BENCHMARK(BM_TiffPages)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLastPage)->Arg(32)->Arg(640)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)->UseManualTime()->Unit(benchmark::kMicrosecond);
