// The kernels, filters and the display scaler over pixel memory whose elements lie off their alignment: a
// view or array at an odd address, and, where a function reads or writes rows at the
// view's stride, an odd row stride. One table of calls, each run on every element type it
// takes, once into packed aligned memory and again into every other layout; the results
// must agree, nothing outside the pixels may change, and under the sanitizer a load or
// store through a misaligned element pointer fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/adjustframe.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/gathercast.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/lut.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/stats.h"
#include "viewlayouts.h"

namespace {

using tqa::EDataType;
using tqa::TypedImageView;
using tqatest::CLaidOutView;
using tqatest::SLayoutRun;
using tqatest::SViewLayout;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kW = 7, kH = 3;
constexpr EDataType kNumeric[] = {EDataType::Int8,   EDataType::UInt8,  EDataType::Int16, EDataType::UInt16,
                                  EDataType::Int32,  EDataType::UInt32, EDataType::Int64, EDataType::UInt64,
                                  EDataType::Flt32,  EDataType::Flt64};

uint64_t Width(EDataType t) { return static_cast<uint64_t>(tqa::DataTypeWidth(t)); }

// Packed pixels of the type: small whole values (finite for the float types), distinct
// enough that a pixel from the wrong place shows.
Bytes Pixels(EDataType type, uint64_t count, int seed) {
  Bytes out(count * Width(type));
  for (uint64_t i = 0; i < count; ++i) {
    const int v = static_cast<int>((i * 37 + static_cast<uint64_t>(seed) * 11) % 97) - 20;
    uint8_t* p = out.data() + i * Width(type);
    switch (type) {
      case EDataType::Int8: tqa::num::store<int8_t>(p, static_cast<int8_t>(v)); break;
      case EDataType::UInt8: tqa::num::store<uint8_t>(p, static_cast<uint8_t>(v + 20)); break;
      case EDataType::Int16: tqa::num::store<int16_t>(p, static_cast<int16_t>(v * 300)); break;
      case EDataType::UInt16: tqa::num::store<uint16_t>(p, static_cast<uint16_t>((v + 20) * 600)); break;
      case EDataType::Int32: tqa::num::store<int32_t>(p, v * 70000); break;
      case EDataType::UInt32: tqa::num::store<uint32_t>(p, static_cast<uint32_t>(v + 20) * 70000u); break;
      case EDataType::Int64: tqa::num::store<int64_t>(p, int64_t{v} << 33); break;
      case EDataType::UInt64: tqa::num::store<uint64_t>(p, static_cast<uint64_t>(v + 20) << 33); break;
      case EDataType::Flt32: tqa::num::store<float>(p, static_cast<float>(v) * 0.25f); break;
      case EDataType::Flt64: tqa::num::store<double>(p, v * 0.125); break;
      default: break;
    }
  }
  return out;
}

template <class T>
void Append(Bytes& out, const T& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

Bytes Summary(const tqa::reduce::CStats& s) {
  Bytes out;
  for (double v : {s.mean, s.sum, s.variance, s.minValue, s.maxValue, s.centerValue}) Append(out, v);
  for (uint32_t v : {s.minIndex, s.maxIndex, s.numPixels}) Append(out, v);
  return out;
}

// The display scaler of a counts recording in the given mode: an update over a source,
// then the display conversions into destinations of a layout, their bytes in turn.
struct SScalerRun {
  explicit SScalerRun(tqa::reduce::ScaleMode mode) {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = tqa::EUnit::Counts;
    context.setReduceObjs(&objects);
    EXPECT_TRUE(context.SetUnit(tqa::EUnit::Counts, tqa::ETempType::Celsius));
    scaler = std::make_unique<tqa::reduce::CScaler>(&context);
    scaler->setScaleMode(mode);
    for (int i = 0; i < 256; ++i) {
      rgb[i] = static_cast<uint32_t>(i) | static_cast<uint32_t>(255 - i) << 8 | static_cast<uint32_t>(i * 3 % 256) << 16;
      words[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x10307u;
    }
  }
  void Update(const TypedImageView& source) {
    tqa::reduce::CRoiList rois;
    tqa::reduce::CStats& stats = rois.at(0)->stats;
    stats.allMinValue = stats.minValue = 0.0;
    stats.allMaxValue = stats.maxValue = 60000.0;
    scaler->Update(source, rois);
  }
  // ToIndexed, ToRGB and (with rgba) ToRGBA of shown. A conversion that refused its
  // layout would leave the guard pattern, which no frame here converts to.
  SLayoutRun Convert(const TypedImageView& shown, const SViewLayout& layout, bool rgba) {
    CLaidOutView indexed(EDataType::UInt8, kW, kH, layout), colours(EDataType::RGB24, kW, kH, layout),
        packed(EDataType::RGBA32, kW, kH, layout);
    scaler->ToIndexed(shown, indexed.view());
    scaler->ToRGB(shown, colours.view(), rgb);
    if (rgba) scaler->ToRGBA(shown, packed.view(), words);
    Bytes out = indexed.Packed();
    for (const Bytes& b : {colours.Packed(), packed.Packed()}) out.insert(out.end(), b.begin(), b.end());
    const Bytes unwritten = colours.Packed();
    return SLayoutRun{out, indexed.GuardsKept() && colours.GuardsKept() && packed.GuardsKept(),
                      unwritten != Bytes(unwritten.size(), tqatest::kViewGuard)};
  }
  tqa::reduce::CReduceObjectArray objects;
  tqa::reduce::CConvertContext context;
  std::unique_ptr<tqa::reduce::CScaler> scaler;
  tqa::SRGB rgb[256];
  uint32_t words[256];
};

constexpr tqa::reduce::ScaleMode kMethods[] = {tqa::reduce::ScaleMode::Linear, tqa::reduce::ScaleMode::PE,
                                               tqa::reduce::ScaleMode::DDE, tqa::reduce::ScaleMode::APE};

// The display scaler's calls in each of its modes: the methods take a 16-bit source and
// a destination of words as packed rows by their contract, bytes and colour frames at
// their row bytes.
const std::vector<tqatest::SLayoutCall<tqa::reduce::ScaleMode>>& ScalerCalls() {
  using tqa::reduce::ScaleMode;
  static const std::vector<tqatest::SLayoutCall<ScaleMode>> calls = {
      {"the display scaler's methods over a 16-bit frame", {std::begin(kMethods), std::end(kMethods)}, false,
       [](ScaleMode mode, const SViewLayout& layout) {
         SScalerRun run(mode);
         CLaidOutView source(EDataType::UInt16, kW, kH, layout);
         source.Fill(Pixels(EDataType::UInt16, kW * kH, 8));
         run.Update(source.view());
         SLayoutRun r = run.Convert(source.view(), layout, true);
         r.guardsKept = r.guardsKept && source.GuardsKept();
         return r;
       }},
      {"the display scaler's methods over a float frame, shown into rows", {std::begin(kMethods), std::end(kMethods)},
       true,
       [](ScaleMode mode, const SViewLayout& layout) {
         SScalerRun run(mode);
         CLaidOutView source(EDataType::Flt32, kW, kH, layout);
         source.Fill(Pixels(EDataType::Flt32, kW * kH, 9));
         run.Update(source.view());
         SLayoutRun r = run.Convert(run.scaler->workImage().view(), layout, false);
         r.guardsKept = r.guardsKept && source.GuardsKept();
         return r;
       }},
      {"the display scaler's colour modes",
       {ScaleMode::Red, ScaleMode::Green, ScaleMode::Blue, ScaleMode::RGB, ScaleMode::None}, true,
       [](ScaleMode mode, const SViewLayout& layout) {
         SScalerRun run(mode);
         const EDataType type = mode == ScaleMode::None ? EDataType::UInt8 : EDataType::RGB24;
         CLaidOutView source(type, kW, kH, layout);
         Bytes pixels(kW * kH * Width(type));
         for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29 + 3);
         source.Fill(pixels);
         run.Update(source.view());
         SLayoutRun r = run.Convert(source.view(), layout, true);
         r.guardsKept = r.guardsKept && source.GuardsKept();
         return r;
       }},
  };
  return calls;
}

// The calls, each with the element types it takes; rows true where it reads or writes
// rows at the view's stride, the others take packed pixels by their contract.
const std::vector<tqatest::SLayoutCall<EDataType>>& Calls() {
  static const std::vector<tqatest::SLayoutCall<EDataType>> calls = {
      {"GetStats of an image", {std::begin(kNumeric), std::end(kNumeric)}, false,
       [](EDataType type, const SViewLayout& layout) {
         CLaidOutView image(type, kW, kH, layout);
         image.Fill(Pixels(type, kW * kH, 1));
         tqa::reduce::CStats stats;
         tqa::reduce::GetStats(stats, image.view(), TypedImageView{}, TypedImageView{});
         return SLayoutRun{Summary(stats), image.GuardsKept()};
       }},
      {"UpdateIsothermBitmask, the image", {std::begin(kNumeric), std::end(kNumeric)}, false,
       [](EDataType type, const SViewLayout& layout) {
         CLaidOutView image(type, kW, kH, layout);
         image.Fill(Pixels(type, kW * kH, 2));
         Bytes mask(kW * kH, 7);
         tqa::reduce::UpdateIsothermBitmask(image.view(), TypedImageView(mask.data(), EDataType::UInt8, kW, kH), -2.0,
                                           3000.0, false);
         return SLayoutRun{mask, image.GuardsKept()};
       }},
      {"UpdateIsothermBitmask, the mask", {EDataType::UInt16, EDataType::Flt64}, true,
       [](EDataType type, const SViewLayout& layout) {
         Bytes pixels = Pixels(type, kW * kH, 3);
         CLaidOutView mask(EDataType::UInt8, kW, kH, layout);
         tqa::reduce::UpdateIsothermBitmask(TypedImageView(pixels.data(), type, kW, kH), mask.view(), 0.0, 20000.0,
                                           true);
         return SLayoutRun{mask.Packed(), mask.GuardsKept()};
       }},
      {"ApplyLUT, input and output", {EDataType::UInt8, EDataType::Int16, EDataType::UInt16, EDataType::Flt32}, false,
       [](EDataType type, const SViewLayout& layout) {
         std::vector<float> lut(65536);
         for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<float>(i) * 0.5f - 7.0f;
         CLaidOutView in(type, kW, kH, layout);
         in.Fill(Pixels(type, kW * kH, 4));
         CLaidOutView out(EDataType::Flt32, kW, kH, layout);
         const bool ok = tqa::reduce::ApplyLUT(tqa::STypedData(in.view().data, type),
                                               tqa::STypedData(out.view().data, EDataType::Flt32), nullptr,
                                               static_cast<uint32_t>(kW * kH), lut.data(), nullptr, 0, 65535);
         return SLayoutRun{out.Packed(), in.GuardsKept() && out.GuardsKept(), ok};
       }},
      {"GetImageData, source and destination", {std::begin(kNumeric), std::end(kNumeric)}, false,
       [](EDataType type, const SViewLayout& layout) {
         CLaidOutView in(type, kW, kH, layout);
         in.Fill(Pixels(type, kW * kH, 5));
         const EDataType to = type == EDataType::Flt64 ? EDataType::Int16 : EDataType::Flt64;
         const std::vector<uint32_t> indices = {20, 0, 3, 14, 7, 7};
         CLaidOutView out(to, indices.size(), 1, layout);
         const bool ok = tqa::reduce::GetImageData(tqa::STypedData(in.view().data, type), nullptr,
                                                   tqa::STypedData(out.view().data, to), nullptr, indices.data(),
                                                   static_cast<uint32_t>(indices.size()));
         return SLayoutRun{out.Packed(), in.GuardsKept() && out.GuardsKept(), ok};
       }},
      {"AdjustFrameData, 16-bit grey", {EDataType::UInt16}, false,
       [](EDataType type, const SViewLayout& layout) {
         CLaidOutView in(type, kW, kH, layout);
         in.Fill(Pixels(type, kW * kH, 6));
         CLaidOutView out(type, kW, kH, layout);
         tqa::reduce::AdjustFrameData(out.view().data, in.view().data, static_cast<int>(kW), static_cast<int>(kH),
                                      tqa::kPixelTypeGrayscaleUInt16, tqa::SRect{}, 2, 0x3FFF, true, true, false);
         return SLayoutRun{out.Packed(), in.GuardsKept() && out.GuardsKept()};
       }},
      {"the basic filter's raw frames", {std::begin(kNumeric), std::end(kNumeric)}, false,
       [](EDataType type, const SViewLayout& layout) {
         const Bytes frame = Pixels(type, kW * kH, 7);
         CLaidOutView out(type, kW, kH, layout);
         tqa::reduce::CBasicFilter filter;
         tqa::reduce::CReduceObjectArray records;
         uint8_t preset = 0;
         const bool ok = filter.ParseFrame(tqa::Span<const uint8_t>(frame.data(), frame.size()),
                                           tqa::DataTypeToPixelType(type), kW, kH, 0, out.view(), records, preset);
         return SLayoutRun{out.Packed(), out.GuardsKept(), ok};
       }},
  };
  return calls;
}

}  // namespace

TEST(ViewLayouts, KernelsAndFiltersOverMemoryOffAlignment) { tqatest::ExpectTheSameInEveryLayout(Calls()); }

TEST(ViewLayouts, TheDisplayScalerOverMemoryOffAlignment) { tqatest::ExpectTheSameInEveryLayout(ScalerCalls()); }
