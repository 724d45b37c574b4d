// Conversions within one unit over whole runs and index lists.
#include "convert/sameunit.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "convert/elementtypes.h"
#include "convert/gathercast.h"
#include "convert/tempgather.h"
#include "tqa/cmath.h"
#include "tqa/convertarray.h"

namespace tqa::reduce::convert {

namespace {

constexpr uint32_t kBlock = 1024;

// 0, 1, ... kBlock - 1, so that the gather kernels can walk a run block by block.
constexpr std::array<uint32_t, kBlock> kIdentity = [] {
  std::array<uint32_t, kBlock> ids{};
  for (uint32_t i = 0; i < kBlock; ++i) ids[i] = i;
  return ids;
}();

size_t Entry(STypedData in, STypedData out) noexcept {
  return static_cast<size_t>(in.type) * kNumElementTypes + static_cast<size_t>(out.type);
}

size_t Width(EDataType type) noexcept { return static_cast<size_t>(DataTypeWidth(type)); }

// A scale change only where both scales name one and they differ. With a scale outside 0
// to 3 the foundation's whole-run conversion would leave the output as it found it while
// the caller is told it succeeded; the element conversion alone gives the values the
// index forms and the single-value forms give in that case.
bool ChangesScale(bool temperature, ETempType from, ETempType to) noexcept {
  const auto f = static_cast<uint32_t>(from), t = static_cast<uint32_t>(to);
  return temperature && f <= 3 && t <= 3;
}

bool HasUInt64(STypedData in, STypedData out) noexcept {
  return in.type == EDataType::UInt64 || out.type == EDataType::UInt64;
}

}  // namespace

bool ConvertRun(STypedData in, STypedData out, uint32_t count, bool temperature, ETempType from,
                ETempType to) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  const bool scale = ChangesScale(temperature, from, to);
  if (!HasUInt64(in, out)) {
    if (scale) {
      CMath::ConvertTemperature(out, in, count, from, to);
    } else {
      ConvertArray(out, in, count);
    }
    return true;
  }
  const size_t entry = Entry(in, out), ws = Width(in.type), wd = Width(out.type);
  const auto* s = static_cast<const unsigned char*>(in.data);
  auto* d = static_cast<unsigned char*>(out.data);
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kBlock, count - done);
    const void* src = s + size_t{done} * ws;
    void* dst = d + size_t{done} * wd;
    if (scale) {
      kGatherConvertTemperature[entry](src, dst, kIdentity.data(), n, from, to);
    } else {
      kGatherCast[entry](src, nullptr, dst, nullptr, kIdentity.data(), n);
    }
    done += n;
  }
  return true;
}

bool GatherRun(STypedData in, const uint32_t* indices, uint32_t count, STypedData out, bool temperature,
               ETempType from, ETempType to) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  const size_t entry = Entry(in, out);
  if (!ChangesScale(temperature, from, to)) {
    kGatherCast[entry](in.data, nullptr, out.data, nullptr, indices, count);
  } else if (HasUInt64(in, out)) {
    kGatherConvertTemperature[entry](in.data, out.data, indices, count, from, to);
  } else {
    // The listed elements gathered unchanged, then converted by the whole-run rule, whose
    // float source reaches an 8- or 16-bit destination without a float rounding between.
    const size_t wd = Width(out.type);
    const size_t copy = static_cast<size_t>(in.type) * (kNumElementTypes + 1);
    alignas(8) unsigned char block[kBlock * sizeof(uint64_t)];
    for (uint32_t done = 0; done < count;) {
      const uint32_t n = std::min(kBlock, count - done);
      kGatherCast[copy](in.data, nullptr, block, nullptr, indices + done, n);
      CMath::ConvertTemperature(STypedData(static_cast<unsigned char*>(out.data) + size_t{done} * wd, out.type),
                                STypedData(block, in.type), n, from, to);
      done += n;
    }
  }
  return true;
}

}  // namespace tqa::reduce::convert
