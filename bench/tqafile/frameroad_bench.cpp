// The kit's main job end to end: a calibrated QMS recording file of 500 frames of 640 x
// 512 UInt16 (the example's recording, larger) read frame by frame through CImagerFile,
// in four stages:
//   a. GetFrame in Counts;
//   b. GetFrame in "Temperature (User)", Celsius;
//   c. b with the statistics of the image and of a centred rectangle;
//   d. c with the RGBA display image (plateau equalisation).
// Each stage runs in turn with pread of a frame's pixels from the same file and with a
// plain loop of the same arithmetic: pread, the gather through the converter's table,
// one-pass statistics loops over the image and the rectangle's box, and the display's
// 16-bit image, histogram, plateau map and palette. The plain loops are checked to give
// the kit's bits before the clocks start. Counters: the kit's time over each peer's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alternate.h"
#include "roadrecording.h"
#include "smoke.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/converter.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/palette.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"

namespace {

using roadbench::kFrameBytes;
using roadbench::kH;
using roadbench::kPixels;
using roadbench::kSize;
using roadbench::kW;
using roadbench::Recording;

// The centred rectangle of the example host: rows 128 to 383, columns 160 to 479.
constexpr uint32_t kTop = kH / 4, kLeft = kW / 4, kBottom = kH - kH / 4, kRight = kW - kW / 4;

// ---- the plain loops

struct SPlain {
  int fd = -1;
  std::vector<uint16_t> counts = std::vector<uint16_t>(kPixels);
  std::vector<float> table = std::vector<float>(65536);
  std::vector<uint8_t> tableStatus = std::vector<uint8_t>(65536);
  std::vector<float> values = std::vector<float>(kPixels);
  std::vector<uint8_t> status = std::vector<uint8_t>(kPixels);
  std::vector<uint16_t> sixteen = std::vector<uint16_t>(kPixels);
  std::vector<uint32_t> histogram = std::vector<uint32_t>(65536);
  std::vector<uint32_t> cumulative = std::vector<uint32_t>(65537);
  std::vector<uint8_t> map = std::vector<uint8_t>(65536);
  std::vector<uint32_t> rgba = std::vector<uint32_t>(kPixels);
  const uint32_t* palette = nullptr;

  ~SPlain() {
    if (fd >= 0) close(fd);
  }

  void Read(uint32_t f) {
    const ssize_t n = pread(fd, counts.data(), kFrameBytes, off_t(Recording().first + Recording().stride * f));
    benchmark::DoNotOptimize(n);
  }

  void Gather() {
    for (uint32_t i = 0; i < kPixels; ++i) {
      values[i] = table[counts[i]];
      status[i] = tableStatus[counts[i]];
    }
  }
};

// A one-pass loop over rows top to bottom - 1 and columns left to right - 1: the extremes
// of every pixel and, of those without status bits 3 and 4, the count, extremes, status
// bits and the double sums of values and squares in raster order.
struct SPlainStats {
  double sum = 0, squares = 0;
  float min = 0, max = 0, allMin = 0, allMax = 0;
  uint32_t minAt = 0, maxAt = 0, allMinAt = 0, allMaxAt = 0, count = 0, seen = 0;
  uint8_t flags = 0;

  void Run(const float* v, const uint8_t* st, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    // Locals, so that the status bytes read cannot alias what the loop keeps.
    double s1 = 0, s2 = 0;
    float lo = 0, hi = 0, allLo = 0, allHi = 0;
    uint32_t loAt = 0, hiAt = 0, allLoAt = 0, allHiAt = 0, n = 0, m = 0;
    uint8_t bits = 0;
    for (uint32_t y = top; y < bottom; ++y) {
      for (uint32_t x = left; x < right; ++x) {
        const uint32_t i = y * kW + x;
        const float f = v[i];
        if (m++ == 0) {
          allLo = allHi = f;
          allLoAt = allHiAt = i;
        } else if (f > allHi) {
          allHi = f;
          allHiAt = i;
        } else if (f < allLo) {
          allLo = f;
          allLoAt = i;
        }
        const uint8_t s = st[i];
        if ((s & 0x18) != 0) continue;
        bits |= s;
        if (n++ == 0) {
          lo = hi = f;
          loAt = hiAt = i;
        } else if (f > hi) {
          hi = f;
          hiAt = i;
        } else if (f < lo) {
          lo = f;
          loAt = i;
        }
        const double d = f;
        s1 += d;
        s2 += d * d;
      }
    }
    sum = s1;
    squares = s2;
    min = lo;
    max = hi;
    allMin = allLo;
    allMax = allHi;
    minAt = loAt;
    maxAt = hiAt;
    allMinAt = allLoAt;
    allMaxAt = allHiAt;
    count = n;
    seen = m;
    flags = bits;
  }

  bool Same(const tqa::reduce::CStats& s) const {
    const double mean = sum / count;
    return std::memcmp(&s.sum, &sum, sizeof sum) == 0 && std::memcmp(&s.mean, &mean, sizeof mean) == 0 &&
           s.numPixels == count && s.minValue == min && s.maxValue == max && s.allMinValue == allMin &&
           s.allMaxValue == allMax && s.minIndex == minAt && s.maxIndex == maxAt && s.allMinIndex == allMinAt &&
           s.allMaxIndex == allMaxAt && s.statusFlags == flags;
  }
};

uint16_t Saturate16(float v) { return !(v > 0.0f) ? 0 : v >= 65535.0f ? 65535 : static_cast<uint16_t>(v); }

// The display of a temperature frame whose extremes are lo and hi: the frame at a power of
// ten of gain over 16 bits, its histogram, the plateau-limited map and the palette.
void PlainDisplay(SPlain& p, double lo, double hi) {
  const float r = static_cast<float>(65534.0 / (hi - lo));
  int p10 = static_cast<int>(std::floor(std::log10(r)));
  if (p10 < 0) p10 += 1;
  const float g = p10 == 0 ? 1.0f : static_cast<float>(std::pow(10.0, p10));
  const float o = std::floor(static_cast<float>(double{g} * lo));
  for (uint32_t i = 0; i < kPixels; ++i) p.sixteen[i] = Saturate16(g * p.values[i] - o);
  std::fill(p.histogram.begin(), p.histogram.end(), 0u);
  for (uint32_t i = 0; i < kPixels; ++i) ++p.histogram[p.sixteen[i]];
  constexpr uint32_t kPlateau = 2;
  p.cumulative[0] = 0;
  for (uint32_t k = 0; k < 65536; ++k)
    p.cumulative[k + 1] = p.cumulative[k] + std::min(p.histogram[k], kPlateau);
  const float factor = 256.0f / static_cast<float>(p.cumulative[65536]);
  for (uint32_t k = 0; k < 65536; ++k) {
    const float m = static_cast<float>(p.cumulative[k]) * factor;
    p.map[k] = m >= 255.0f ? 255 : static_cast<uint8_t>(m);
  }
  for (uint32_t i = 0; i < kPixels; ++i) p.rgba[i] = p.palette[p.map[p.sixteen[i]]];
}

// ---- the stages

enum EStage { kCounts, kTemperature, kStatistics, kDisplay };

bool Configure(tqa::file::CImagerFile& f, EStage stage) {
  if (!f.Open(tqa::fileSystem(), tqa::towide(Recording().path), 0)) return false;
  if (stage == kCounts) return f.SetUnit(tqa::EUnit::Counts, tqa::ETempType::Celsius);
  if (!f.SetUnit(tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius)) return false;
  if (stage >= kStatistics)
    f.rois().add(tqa::reduce::CreateRectRoi("rect", tqa::reduce::SRectF(kLeft, kTop, kRight, kBottom)));
  if (stage == kDisplay) f.setScaledFormat(tqa::EDataType::RGBA32);
  return true;
}

void Stage(benchmark::State& state, EStage stage) {
  if (!Recording().ok) {
    state.SkipWithError("no recording");
    return;
  }
  tqa::file::CImagerFile kit;
  if (!Configure(kit, stage)) {
    state.SkipWithError("cannot open the recording");
    return;
  }
  const bool rois = stage >= kStatistics;
  SPlain plain;
  plain.fd = open(Recording().path.c_str(), O_RDONLY);
  plain.palette = kit.palette().rgba();
  SPlainStats image, rect;
  auto plainRoad = [&](uint32_t f) {
    plain.Read(f);
    if (stage == kCounts) return;
    plain.Gather();
    if (stage == kTemperature) return;
    image.Run(plain.values.data(), plain.status.data(), 0, 0, kH, kW);
    rect.Run(plain.values.data(), plain.status.data(), kTop, kLeft, kBottom, kRight);
    if (stage == kDisplay) PlainDisplay(plain, image.allMin, image.allMax);
    benchmark::DoNotOptimize(rect.sum);
  };

  // The plain loops give the kit's bits on a frame with the spot inside the rectangle.
  const uint32_t check = 250;
  if (!kit.GetFrame(check, rois)) {
    state.SkipWithError("GetFrame failed");
    return;
  }
  if (stage != kCounts) {
    auto converter = kit.convertContext().converter();
    if (!converter || !converter->SignalToOutput(0, 65535, plain.table.data(), plain.tableStatus.data(), 0)) {
      state.SkipWithError("no table");
      return;
    }
  }
  plainRoad(check);
  bool same = std::memcmp(kit.original()->data(), plain.counts.data(), kFrameBytes) == 0;
  if (stage != kCounts)
    same = same && std::memcmp(kit.final()->data(), plain.values.data(), kPixels * 4) == 0 &&
           std::memcmp(kit.status()->data(), plain.status.data(), kPixels) == 0;
  if (rois) same = same && image.Same(kit.rois().at(0)->stats) && rect.Same(kit.rois().at(1)->stats);
  if (stage == kDisplay) same = same && std::memcmp(kit.scaled()->data(), plain.rgba.data(), kPixels * 4) == 0;
  if (!same) {
    state.SkipWithError("the plain loops differ from the kit");
    return;
  }

  // Each takes its own frame, so that none reads pixels another has just brought in.
  const uint32_t frames = uint32_t(kSize.frames);
  uint32_t i = 0, j = frames / 4, k = frames / 2;
  std::vector<uint16_t> peer(kPixels);
  std::vector<tqabench::SPeer> peers = {{"x_pread", [&] {
                                           const ssize_t n =
                                               pread(plain.fd, peer.data(), kFrameBytes,
                                                     off_t(Recording().first + Recording().stride * j));
                                           benchmark::DoNotOptimize(n);
                                           j = (j + 1) % frames;
                                         }}};
  if (stage != kCounts)
    peers.push_back({"x_plain", [&] {
                       plainRoad(k);
                       k = (k + 1) % frames;
                     }});
  tqabench::Alternate(
      state,
      [&] {
        if (!kit.GetFrame(i, rois)) state.SkipWithError("GetFrame failed");
        i = (i + 1) % frames;
      },
      std::move(peers));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void BM_a_Counts(benchmark::State& state) { Stage(state, kCounts); }
void BM_b_Temperature(benchmark::State& state) { Stage(state, kTemperature); }
void BM_c_Statistics(benchmark::State& state) { Stage(state, kStatistics); }
void BM_d_Display(benchmark::State& state) { Stage(state, kDisplay); }

BENCHMARK(BM_a_Counts)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(tqabench::MinTime(2.0));
BENCHMARK(BM_b_Temperature)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(tqabench::MinTime(2.0));
BENCHMARK(BM_c_Statistics)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(tqabench::MinTime(2.0));
BENCHMARK(BM_d_Display)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(tqabench::MinTime(2.0));

}  // namespace
