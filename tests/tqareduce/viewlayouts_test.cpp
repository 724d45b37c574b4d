// The kernels and filters over pixel memory whose elements lie off their alignment: a
// view or array at an odd address, and, where a function reads or writes rows at the
// view's stride, an odd row stride. One table of calls, each run on every element type it
// takes, once into packed aligned memory and again into every other layout; the results
// must agree, nothing outside the pixels may change, and under the sanitizer a load or
// store through a misaligned element pointer fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/adjustframe.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/gathercast.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/lut.h"
#include "tqareduce/reduceobjectarray.h"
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
