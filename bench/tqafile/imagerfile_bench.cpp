// GetFrame of the imager-file object on 640x512 16-bit frames of a recording in memory,
// beside memcpy of the frame's bytes: with correction and a float conversion alone, and
// with temperature through a table, five ROIs, an isotherm and an RGBA display image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "beside.h"
#include "linearconverter.h"
#include "mockrecording.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/correction.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"

namespace {

// Measures how long the imager-file object takes to produce a frame, as a ratio to a plain copy of
// the same number of bytes. Each benchmark registers the linear converter, attaches a freshly
// built in-memory recording to its own file object, selects Celsius and passes the object to the
// shared timing routine. Setup stays outside the timed callbacks, and the two cases differ in
// correction, regions and display format.
constexpr uint32_t kWidth = 640, kHeight = 512;

std::shared_ptr<tqatest::CMockRecording> Recording(bool correction) {
  auto m = std::make_shared<tqatest::CMockRecording>();
  m->w = kWidth;
  m->h = kHeight;
  m->fixedFrame.resize(size_t{kWidth} * kHeight * 2);
  for (size_t i = 0; i < m->fixedFrame.size() / 2; ++i) {
    // Values run from 3000 to 11999 and fit 16 bits: pixel 243 gives 8991, so 11991, and pixel 244
    // wraps to 28, so 3028.
    const uint16_t v = static_cast<uint16_t>(3000 + (i * 37) % 9000);
    std::memcpy(&m->fixedFrame[2 * i], &v, 2);
  }
  if (correction) {
    auto c = m->extra.GetCorrection(0, true);
    c->Create(kWidth, kHeight, 0, tqa::reduce::CCorrectionReduceObject::kGains | tqa::reduce::CCorrectionReduceObject::kOffsets);
    for (uint64_t i = 0; i < c->numPixels(); ++i) {
      // Gains cycle from 1.000 to 1.006 and offsets from 0 to 4, so neighbouring pixels get
      // different corrections.
      c->gains[i] = 1.0f + float(i % 7) * 0.001f;
      c->offsets[i] = int16_t(i % 5);
    }
    c->valid = true;
  }
  return m;
}

// The file object must be attached and configured beforehand; `rois` is passed straight to
// GetFrame.
void Run(benchmark::State& state, tqa::file::CImagerFile& f, bool rois, const char* what) {
  std::vector<uint8_t> source(size_t{kWidth} * kHeight * 2, 1), target(source.size());
  uint32_t frame = 0;
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        if (!f.GetFrame(frame, rois)) state.SkipWithError(what);
        // Indexes go 0, 1, 2, 3, 4, 0, so consecutive calls never ask for the same frame.
        frame = (frame + 1) % 5;
      },
      [&] {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
      });
  // Counts only the raw 16-bit input, 655,360 bytes per iteration, not the converted or display
  // output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_GetFrameCorrectedFloat(benchmark::State& state) {
  tqatest::CLinearConverter::Register();
  tqa::file::CImagerFile f;
  if (!f.Attach(Recording(true)) || !f.SetUnit(tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius)) {
    // SkipWithError does not leave the function, so the return is needed to keep Run from timing
    // an unprepared object.
    state.SkipWithError("no recording");
    return;
  }
  Run(state, f, false, "load failed");
}

void BM_GetFrameRoisIsothermDisplay(benchmark::State& state) {
  tqatest::CLinearConverter::Register();
  tqa::file::CImagerFile f;
  if (!f.Attach(Recording(false)) || !f.SetUnit(tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius)) {
    state.SkipWithError("no recording");
    return;
  }
  namespace red = tqa::reduce;
  f.rois().add(red::CreateRectRoi("r1", red::SRectF(10, 10, 200, 150)));
  f.rois().add(red::CreateRectRoi("r2", red::SRectF(300, 200, 600, 500)));
  f.rois().add(red::CreateEllipseRoi("e1", red::SRectF(100, 100, 400, 300)));
  // Runs corner to corner, from the first pixel to the last one at (639, 511).
  f.rois().add(red::CreateLineRoi("l1", red::SPointF(0, 0), red::SPointF(639, 511)));
  f.rois().add(red::CreateCircleRoi("c1", red::SPointF(320, 256), 60.0f));
  f.rois().add(red::CreateIsothermRoi("iso", tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius, true, 50.0, true,
                                      80.0, false));
  f.setScaledFormat(tqa::EDataType::RGBA32);
  Run(state, f, true, "load failed");
}

BENCHMARK(BM_GetFrameCorrectedFloat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetFrameRoisIsothermDisplay)->Unit(benchmark::kMicrosecond);

}  // namespace
