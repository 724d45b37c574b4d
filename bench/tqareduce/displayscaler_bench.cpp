// The display scaler on a detector frame of temperatures (640 x 512 float, Celsius): the
// update (range from the image, the frame brought to 16 bits with the unit's gain and
// offset, the method's map rebuilt, the display scale read back) and the conversion to
// RGBA words, beside memcpy of the RGBA bytes it writes. The argument is the scale mode
// (0 Linear, 1 PE).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"
#include "tqareduce/sourceinfo.h"

namespace {

using namespace tqa::reduce;

constexpr uint32_t kWidth = 640, kHeight = 512;

void UpdateAndToRGBA(benchmark::State& state) {
  CReduceObjectArray objects;
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = tqa::EUnit::TemperatureFactory;
  info->baseTempType = tqa::ETempType::Celsius;
  CConvertContext ctx;
  ctx.setReduceObjs(&objects);
  if (!tqabench::Check(state, ctx.SetUnit(tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius), "SetUnit")) return;

  // A scene: a slow gradient from 18 to 30 degrees, a warm disc at 45 and noise.
  std::vector<float> frame(size_t{kWidth} * kHeight);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  float lo = 1e9f, hi = -1e9f;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double dx = double(x) / kWidth - 0.6, dy = double(y) / kHeight - 0.4;
      const float v = float(18.0 + 8.0 * x / kWidth + 4.0 * y / kHeight + (dx * dx + dy * dy < 0.03 ? 15.0 : 0.0)) +
                      noise(rng);
      frame[size_t{y} * kWidth + x] = v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  CRoiList rois;
  CStats& stats = rois.at(0)->stats;
  stats.allMinValue = stats.minValue = lo;
  stats.allMaxValue = stats.maxValue = hi;

  CScaler scaler(&ctx);
  scaler.Reset(tqa::EDataType::Flt32);
  scaler.setScaleMode(static_cast<ScaleMode>(state.range(0)));
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xff000000u | i * 0x010101u;
  std::vector<uint32_t> rgba(frame.size()), copy(frame.size());
  const tqa::TypedImageView in(frame.data(), tqa::EDataType::Flt32, kWidth, kHeight);
  const tqa::TypedImageView out(rgba.data(), tqa::EDataType::RGBA32, kWidth, kHeight);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kTime,
      [&] {
        scaler.Update(in, rois);
        scaler.ToRGBA(scaler.workImage().view(), out, palette);
        benchmark::DoNotOptimize(rgba.data());
      },
      [&] {
        std::memcpy(copy.data(), rgba.data(), rgba.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(copy.data());
      });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size() * sizeof(uint32_t)));
}

}  // namespace

BENCHMARK(UpdateAndToRGBA)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
