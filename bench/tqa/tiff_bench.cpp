// LoadTIFFRaw and LoadTIFF beside bare libtiff reading the same bytes from memory, and
// reading and writing multi-page files of 10, 100 and 1,000 pages (time per page should
// stay flat: linear in the page count). Long recordings on the disk: the open of 1,000,
// 10,000 and 100,000 pages of 32 x 24 and the first read of the last page beside that of
// page 0, reads backwards beside reads forwards and beside pread of the same bytes, and
// writing 640 x 512 16-bit pages beside write(2) of the same bytes to a plain file (both
// synced to the disk at the end, as closing the writer does). The ratios are counters.
#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "smoke.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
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
    if (!tqabench::Check(state, multi.Open(std::make_unique<tqa::CMemFile>(target)) && multi.numImages() == pages,
                         "CMultiPageTIFFFile::Open"))
      break;
    const tqa::TypedImageView view(page.data(), tqa::EDataType::UInt16, kPageW, kPageH);
    bool read = true;
    for (uint32_t i = 0; i < pages && read; ++i)
      read = tqabench::Check(state, multi.ReadImage(i, view), "CMultiPageTIFFFile::ReadImage");
    if (!read) break;
    benchmark::ClobberMemory();
  }
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

constexpr uint32_t kSmallW = 32, kSmallH = 24;

// A file of `pages` pages of 32 x 24 (page i holds i in every value) on the disk, made once
// per run and removed at exit.
const std::string& LongFile(uint32_t pages) {
  static std::map<uint32_t, std::string> made;
  static struct SRemove {
    ~SRemove() {
      for (const auto& [n, path] : made) std::remove(path.c_str());
    }
  } remove;
  auto [it, fresh] = made.emplace(pages, Folder() + "/bench_tiff_" + std::to_string(pages) + ".tif");
  if (fresh) {
    tqa::CMultiPageTIFFFile multi;
    std::vector<uint16_t> page(size_t{kSmallW} * kSmallH);
    multi.Create(tqa::towide(it->second), kSmallW, kSmallH, tqa::EDataType::UInt16, false);
    for (uint32_t i = 0; i < pages; ++i) {
      std::fill(page.begin(), page.end(), static_cast<uint16_t>(i));
      multi.WriteImage(tqa::TypedImageView(page.data(), tqa::EDataType::UInt16, kSmallW, kSmallH));
    }
    multi.Close();
  }
  return it->second;
}

uint32_t Pages(benchmark::State& state) {
  return tqabench::Smoke() ? 100 : static_cast<uint32_t>(state.range(0));
}

// Open alone: the walk of every page's directory link.
void BM_LongOpen(benchmark::State& state) {
  const std::string& path = LongFile(Pages(state));
  for (auto _ : state) {
    tqa::CMultiPageTIFFFile multi;
    if (!multi.Open(tqa::towide(path)) || multi.numImages() != Pages(state)) state.SkipWithError("open failed");
  }
}

// Open and the first read of the last page, beside open and the first read of page 0
// ("last_vs_first": the last page's time over page 0's; 1 is flat).
void BM_LongFirstReadOfLast(benchmark::State& state) {
  const uint32_t pages = Pages(state);
  const std::string& path = LongFile(pages);
  std::vector<uint16_t> page(size_t{kSmallW} * kSmallH);
  const tqa::TypedImageView view(page.data(), tqa::EDataType::UInt16, kSmallW, kSmallH);
  auto openAndRead = [&](uint32_t index) {
    tqa::CMultiPageTIFFFile multi;
    return tqabench::Check(
        state, multi.Open(tqa::towide(path)) && multi.ReadImage(index, view) && page[0] == static_cast<uint16_t>(index),
        "CMultiPageTIFFFile::ReadImage");
  };
  tqabench::Beside(state, "last_vs_first", tqabench::kTime, [&] { return openAndRead(pages - 1); },
                   [&] { return openAndRead(0); });
}

// Reads from the last page back to the first, beside reads from the first to the last
// ("backwards_vs_forwards": backwards time over forwards) and beside pread of each page's
// bytes ("vs_pread": pread's time over ours).
void BM_LongBackwards(benchmark::State& state) {
  const uint32_t pages = Pages(state);
  const std::string& path = LongFile(pages);
  tqa::CMultiPageTIFFFile multi;
  multi.Open(tqa::towide(path));
  std::vector<uint16_t> page(size_t{kSmallW} * kSmallH);
  const tqa::TypedImageView view(page.data(), tqa::EDataType::UInt16, kSmallW, kSmallH);
  uint32_t back = pages, forth = 0;
  tqabench::Beside(
      state, "backwards_vs_forwards", tqabench::kTime,
      [&] {
        back = back == 0 ? pages - 1 : back - 1;
        return tqabench::Check(state, multi.ReadImage(back, view), "CMultiPageTIFFFile::ReadImage");
      },
      [&] {
        const bool read = tqabench::Check(state, multi.ReadImage(forth, view), "CMultiPageTIFFFile::ReadImage");
        forth = (forth + 1) % pages;
        return read;
      });
  if (state.error_occurred()) return;
  // The same number of reads of one page's bytes each, from where the pages lie.
  const int fd = open(path.c_str(), O_RDONLY);
  const off_t size = lseek(fd, 0, SEEK_END);
  const size_t bytes = page.size() * 2;
  const uint64_t stride = static_cast<uint64_t>(size) / pages;
  uint32_t at = pages;
  const auto n = static_cast<int64_t>(state.iterations());
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  for (int64_t i = 0; i < n; ++i) {
    at = at == 0 ? pages - 1 : at - 1;
    benchmark::DoNotOptimize(pread(fd, page.data(), bytes, static_cast<off_t>(8 + at * stride)));
  }
  const double preadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  close(fd);
  const auto t1 = Clock::now();
  for (int64_t i = 0; i < n; ++i) {
    back = back == 0 ? pages - 1 : back - 1;
    if (!tqabench::Check(state, multi.ReadImage(back, view), "CMultiPageTIFFFile::ReadImage")) return;
  }
  const double oursSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
  if (oursSeconds > 0) state.counters["vs_pread"] = preadSeconds / oursSeconds;
}

constexpr uint32_t kBigW = 640, kBigH = 512;

// Writing `frames` pages of 640 x 512 into a new file on the disk, closed (and so synced),
// beside write(2) of the same bytes in page-sized calls to a plain file, synced. The two
// take turns, round by round, so that both see the same disk and the same load
// ("vs_write": our total time over the plain write's; "vs_write_median": the median of
// the rounds' ratios; 1 is as fast).
void BM_WriteBesidePlainWrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const uint32_t frames = tqabench::Smoke() ? 2 : static_cast<uint32_t>(state.range(0));
  const std::string ours = Folder() + "/bench_tiff_write.tif";
  const std::string plain = Folder() + "/bench_tiff_write.raw";
  std::vector<uint16_t> page(size_t{kBigW} * kBigH);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint16_t>(i * 31);
  const tqa::TypedImageView view(page.data(), tqa::EDataType::UInt16, kBigW, kBigH);
  auto writeOurs = [&] {
    tqa::CMultiPageTIFFFile multi;
    bool ok = multi.Create(tqa::towide(ours), kBigW, kBigH, tqa::EDataType::UInt16, false);
    for (uint32_t i = 0; ok && i < frames; ++i) ok = multi.WriteImage(view);
    if (!multi.Close() || !ok) state.SkipWithError("write failed");
    struct stat st {};
    return stat(ours.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : int64_t{0};
  };
  const int64_t written = writeOurs();
  auto writePlain = [&] {
    const int fd = open(plain.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    const size_t each = static_cast<size_t>(written / frames);
    for (uint32_t i = 0; i < frames; ++i)
      if (write(fd, page.data(), each) != static_cast<ssize_t>(each)) state.SkipWithError("plain write failed");
    fsync(fd);
    close(fd);
  };
  writePlain();
  double oursSeconds = 0, plainSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    writeOurs();
    const auto t1 = Clock::now();
    state.PauseTiming();
    const auto t2 = Clock::now();
    writePlain();
    const auto t3 = Clock::now();
    state.ResumeTiming();
    const double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t3 - t2).count();
    oursSeconds += a;
    plainSeconds += b;
    if (b > 0) ratios.push_back(a / b);
  }
  std::remove(ours.c_str());
  std::remove(plain.c_str());
  if (plainSeconds > 0) state.counters["vs_write"] = oursSeconds / plainSeconds;
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["vs_write_median"] = ratios[ratios.size() / 2];
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * written);
}

}  // namespace

BENCHMARK(BM_BareScanlines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTIFFRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRGBA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTIFF)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiPageWrite)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiPageRead)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFirstReadOfLast)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongBackwards)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBesidePlainWrite)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(tqabench::MinTime(3.0));
