// The user-calibration converter: the table build for one preset (order-1 radiance, then
// the band Planck inverse over all 65,536 counts) beside 65,536 calls of log, the one
// transcendental step each entry needs; a 640 x 512 uint16 frame into float through the
// table beside memcpy of the frame's bytes, and through the direct path with a background
// image beside the plain counts-to-radiance kernel with the same image; and the frame as a
// recording's frames go, Update then the frame, beside the frame alone: with nothing
// changed the table stays, and Update costs next to nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqa/typedbuffer.h"
#include "tqareduce/lut.h"
#include "tqareduce/radiance.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/userconverter.h"

namespace {

using namespace tqa::reduce;

constexpr uint16_t kWidth = 640, kHeight = 512;
constexpr uint32_t kPixels = uint32_t{kWidth} * kHeight;

struct Setup {
  // With image, page 0 takes an order -2 line with a background image of the frame's size.
  explicit Setup(bool image = false) : logs(CUserConverter::kTableSize), frame(kPixels), out(kPixels),
                                       status(kPixels), bytes(kPixels * 2) {
    auto info = objects.GetSourceInfo(true);
    info->imageWidth = kWidth;
    info->imageHeight = kHeight;
    for (auto& p : info->presets) p.available = false;
    info->presets[0].available = true;
    auto rcal = std::make_shared<CRCalReduceObject>();
    rcal->valid = true;
    tqa::CRCalFile& doc = rcal->calFile;
    doc.SetSpectralResponseTophat(8, 14, 0.05);
    auto page = doc.AddPage();
    page->AddPoint(10, 0.98, 1000, true);
    page->AddPoint(110, 0.98, 5200, true);
    // No temperature polynomial, so the table takes band Planck.
    doc.SetOverrideTempCoefficients(0, 0, nullptr, true);
    if (image) {
      std::vector<double> line;
      doc.GetCoefficients(0, line);
      doc.SetOverrideCoefficients(0, -2, line.data(), true);
      auto background = tqa::AllocTypedBuffer(tqa::EDataType::UInt16, kPixels);
      for (uint32_t i = 0; i < kPixels; ++i) background->uint16()[i] = static_cast<uint16_t>(i % 97);
      doc.SetBackgroundType(0, tqa::CRCalFile::EBackgroundType::file);
      doc.AddBackgroundFile(0, kWidth, kHeight, background);
    }
    for (uint32_t i = 0; i < kPixels; ++i) frame[i] = static_cast<uint16_t>((i * 2654435761u) >> 18);
    objects.push_back(rcal);
    ready = conv.Init(tqa::EUnit::Counts, tqa::ETempType::Error, objects,
                      image ? tqa::EUnit::RadianceUser : tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius, 0);
  }
  // The frame through the converter.
  bool Convert(benchmark::State& state, const tqa::STypedData& in, const tqa::STypedData& to) {
    return tqabench::Check(state, conv.BaseToOutput(in, to, status.data(), kPixels), "BaseToOutput");
  }
  bool ready = false;  // Init
  CReduceObjectArray objects;
  CUserConverter conv;
  std::vector<double> logs;
  std::vector<uint16_t> frame;
  std::vector<float> out;
  std::vector<uint8_t> status;
  std::vector<uint8_t> bytes;
};

void BM_UpdateLUTBandPlanck(benchmark::State& state) {
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  tqabench::Beside(
      state, "vs_log", tqabench::kTime,
      [&] {
        s.conv.lut.valid[0] = false;
        if (!tqabench::Check(state, s.conv.UpdateLUT(0), "UpdateLUT")) return false;
        benchmark::DoNotOptimize(s.conv.lut.values[0][1000]);
        return true;
      },
      [&] {
        for (uint32_t i = 0; i < CUserConverter::kTableSize; ++i) s.logs[i] = std::log(1.0 + i * 0.001);
        benchmark::DoNotOptimize(s.logs.data());
      });
  state.SetItemsProcessed(state.iterations() * CUserConverter::kTableSize);
}

void BM_FrameByTable(benchmark::State& state) {
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const tqa::STypedData in(s.frame.data(), tqa::EDataType::UInt16), out(s.out.data(), tqa::EDataType::Flt32);
  tqabench::Beside(state, "vs_memcpy", tqabench::kRate, [&] { return s.Convert(state, in, out); },
                   [&] { std::memcpy(s.bytes.data(), s.frame.data(), s.bytes.size()); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// The same frame beside the bare table kernel on the converter's own table.
void BM_FrameByTableBesideLUT(benchmark::State& state) {
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const tqa::STypedData in(s.frame.data(), tqa::EDataType::UInt16), out(s.out.data(), tqa::EDataType::Flt32);
  if (!tqabench::Check(state, s.conv.UpdateLUT(0), "UpdateLUT")) return;
  tqabench::Beside(state, "vs_bare_lut", tqabench::kRate, [&] { return s.Convert(state, in, out); }, [&] {
    return tqabench::Check(
        state, ApplyLUT(in, out, s.status.data(), kPixels, s.conv.lut.values[0], s.conv.lut.status[0], 0, 65535),
        "ApplyLUT");
  });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_FrameWithUpdate(benchmark::State& state) {
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const tqa::STypedData in(s.frame.data(), tqa::EDataType::UInt16), out(s.out.data(), tqa::EDataType::Flt32);
  const bool presets[8] = {true};
  tqabench::Beside(
      state, "vs_frame_alone", tqabench::kTime,
      [&] {
        return tqabench::Check(state, s.conv.Update(s.objects, presets, 8, 0), "Update") && s.Convert(state, in, out);
      },
      [&] { return s.Convert(state, in, out); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_FrameDirectWithImage(benchmark::State& state) {
  static Setup s(true);
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const tqa::STypedData in(s.frame.data(), tqa::EDataType::UInt16), out(s.out.data(), tqa::EDataType::Flt32);
  const CUserConverter& c = s.conv;
  tqabench::Beside(state, "vs_radiance_kernel", tqabench::kRate, [&] { return s.Convert(state, in, out); }, [&] {
    return tqabench::Check(state,
                           ToRadiance(out, in, kPixels, c.coefficients[0].data(), c.polyOrder[0],
                                      c.backgroundArray[0].data(), c.radianceScale),
                           "ToRadiance");
  });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

BENCHMARK(BM_UpdateLUTBandPlanck);
BENCHMARK(BM_FrameByTable);
BENCHMARK(BM_FrameByTableBesideLUT);
BENCHMARK(BM_FrameWithUpdate);
BENCHMARK(BM_FrameDirectWithImage);
