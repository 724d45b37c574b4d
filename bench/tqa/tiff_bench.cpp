// LoadTIFFRaw and LoadTIFF beside bare libtiff reading the same bytes from memory, and
// reading and writing multi-page files of 10, 100 and 1,000 pages (time per page should
// stay flat: linear in the page count).
#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tqa/memfile.h"
#include "tqa/tiff.h"

namespace {

constexpr uint32_t kW = 1024, kH = 768;

std::vector<uint8_t> Written(tqa::EDataType type) {
  std::vector<uint8_t> data(size_t{kW} * kH * static_cast<size_t>(tqa::DataTypeWidth(type)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 1000);
  tqa::CMemFile f;
  tqa::SaveTIFFRaw(&f, data.data(), kW, kH, type);
  return std::vector<uint8_t>(f.data(), f.data() + f.size());
}

// Minimal memory procedures for the bare peer.
struct SMem {
  const std::vector<uint8_t>* bytes;
  toff_t at;
};
tmsize_t MemRead(thandle_t h, void* data, tmsize_t n) {
  auto* m = static_cast<SMem*>(h);
  const tmsize_t left = static_cast<tmsize_t>(m->bytes->size() - m->at);
  if (n > left) n = left;
  std::memcpy(data, m->bytes->data() + m->at, static_cast<size_t>(n));
  m->at += static_cast<toff_t>(n);
  return n;
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<SMem*>(h);
  m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->bytes->size() + off;
  return m->at;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<SMem*>(h)->bytes->size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* BareOpen(SMem& m) {
  return TIFFClientOpen("mem", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

void BM_BareScanlines(benchmark::State& state) {
  const auto bytes = Written(tqa::EDataType::UInt16);
  std::vector<uint8_t> out(size_t{kW} * kH * 2);
  for (auto _ : state) {
    SMem m{&bytes, 0};
    TIFF* t = BareOpen(m);
    for (uint32_t r = 0; r < kH; ++r) TIFFReadScanline(t, out.data() + size_t{r} * kW * 2, r, 0);
    TIFFClose(t);
    benchmark::ClobberMemory();
  }
}

void BM_LoadTIFFRaw(benchmark::State& state) {
  auto bytes = Written(tqa::EDataType::UInt16);
  std::vector<uint8_t> out(size_t{kW} * kH * 2);
  tqa::CMemFile f;
  f.Attach(bytes.data(), bytes.size(), false);
  for (auto _ : state) {
    if (!tqa::LoadTIFFRaw(&f, out.data(), static_cast<uint32_t>(out.size()))) state.SkipWithError("load failed");
    benchmark::ClobberMemory();
  }
}

void BM_BareRGBA(benchmark::State& state) {
  const auto bytes = Written(tqa::EDataType::RGB24);
  std::vector<uint32_t> raster(size_t{kW} * kH);
  std::vector<uint8_t> out(size_t{kW} * kH * 3);
  for (auto _ : state) {
    SMem m{&bytes, 0};
    TIFF* t = BareOpen(m);
    TIFFReadRGBAImageOriented(t, kW, kH, raster.data(), ORIENTATION_TOPLEFT, 0);
    for (size_t i = 0; i < raster.size(); ++i) {
      out[3 * i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
      out[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
      out[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    }
    TIFFClose(t);
    benchmark::ClobberMemory();
  }
}

void BM_LoadTIFF(benchmark::State& state) {
  auto bytes = Written(tqa::EDataType::RGB24);
  tqa::CMemFile f;
  f.Attach(bytes.data(), bytes.size(), false);
  tqa::TypedImage image;
  for (auto _ : state) {
    if (!tqa::LoadTIFF(&f, image)) state.SkipWithError("load failed");
    benchmark::ClobberMemory();
  }
}

// A multi-page UInt16 file of small pages, so that directory handling dominates.
constexpr uint32_t kPageW = 64, kPageH = 48;

// Keeps its bytes when the multi-page file destroys it on closing.
class CKeptFile : public tqa::CMemFile {
 public:
  explicit CKeptFile(std::vector<uint8_t>* kept) : kept_(kept) {}
  ~CKeptFile() override { kept_->assign(data(), data() + size()); }

 private:
  std::vector<uint8_t>* kept_;
};

std::vector<uint8_t> WritePages(uint32_t pages) {
  std::vector<uint16_t> page(size_t{kPageW} * kPageH, 7);
  std::vector<uint8_t> bytes;
  tqa::CMultiPageTIFFFile multi;
  multi.Create(std::make_unique<CKeptFile>(&bytes), kPageW, kPageH, tqa::EDataType::UInt16, false);
  for (uint32_t i = 0; i < pages; ++i)
    multi.WriteImage(tqa::TypedImageView(page.data(), tqa::EDataType::UInt16, kPageW, kPageH));
  multi.Close();
  return bytes;
}

void BM_MultiPageWrite(benchmark::State& state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(WritePages(pages));
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MultiPageRead(benchmark::State& state) {
  const auto pages = static_cast<uint32_t>(state.range(0));
  tqa::CMemFile target;
  const std::vector<uint8_t> bytes = WritePages(pages);
  target.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  target.SeekToBegin();
  std::vector<uint16_t> page(size_t{kPageW} * kPageH);
  for (auto _ : state) {
    tqa::CMultiPageTIFFFile multi;
    if (!multi.Open(std::make_unique<tqa::CMemFile>(target)) || multi.numImages() != pages)
      state.SkipWithError("open failed");
    for (uint32_t i = 0; i < pages; ++i)
      multi.ReadImage(i, tqa::TypedImageView(page.data(), tqa::EDataType::UInt16, kPageW, kPageH));
    benchmark::ClobberMemory();
  }
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BareScanlines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTIFFRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRGBA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTIFF)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiPageWrite)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiPageRead)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
