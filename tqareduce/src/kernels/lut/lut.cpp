// The exported lookup-table dispatch, and the statistics kernels with their table.
#include "tqareduce/lut.h"

#include "lutkernels.h"

namespace tqa::reduce {

namespace lut {
namespace {

// Statistics of one form: the pixels in the order ApplyLUT writes them, each table value
// with its status byte handed to the calculator at the pixel's column and row.
template <class In, bool kListed, bool kPresets>
void StatsKernel(const StatsInput& a, CStats& stats) noexcept {
  // The calculator is bound to the caller's stats; Start comes before the first pixel and Finish
  // after the last. An empty list or a frame of height 0 adds no data, yet both calls still run.
  CStatsCalculator calculator(stats);
  calculator.Start();
  const auto* s = static_cast<const unsigned char*>(a.in);
  // Both traversals share this step: j finds the element and its preset byte, while x and y only
  // tell the calculator where the pixel lies.
  const auto visit = [&](uint32_t j, int32_t x, int32_t y) {
    const Indexed e = IndexAndBit(num::load<In>(s + std::size_t{j} * sizeof(In)), a.lo, a.hi);
    // The single-table forms have a null presets pointer, so it must not be read there; index 0
    // then picks the one-entry arrays that GetStatsLUT passes.
    const uint8_t p = kPresets ? a.presets[j] : 0;
    calculator.AddData(static_cast<double>(a.luts[p][e.k]), static_cast<uint8_t>(a.lutStatuses[p][e.k] | e.bit), x, y);
  };
  if constexpr (kListed) {
    for (uint32_t i = 0; i < a.count; ++i) {
      const uint32_t j = a.indices[i];
      // The list holds row-major positions: with a width of 640, entry 1283 gives column 3 and row
      // 2. Stats has already refused a width of 0. Nothing here compares j with the frame size, so
      // the caller's list must stay inside it.
      visit(j, static_cast<int32_t>(j % a.width), static_cast<int32_t>(j / a.width));
    }
  } else {
    // The 32-bit counters keep y * width + x unsigned. The largest frame, 65535 by 65535, ends at
    // position 4294836224, which still fits.
    for (uint32_t y = 0; y < a.height; ++y) {
      for (uint32_t x = 0; x < a.width; ++x) visit(y * a.width + x, static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
  }
  calculator.Finish();
}

// Expands to one kernel per element type, so that the entry at position T reads its input as
// ElementType<T>; the type code can then serve directly as the index.
template <bool kListed, bool kPresets, std::size_t... T>
constexpr std::array<StatsLUTFn, convert::kNumElementTypes> StatsRow(std::index_sequence<T...>) noexcept {
  return {&StatsKernel<convert::ElementType<T>, kListed, kPresets>...};
}
template <bool kListed, bool kPresets>
constexpr std::array<StatsLUTFn, convert::kNumElementTypes> StatsRow() noexcept {
  return StatsRow<kListed, kPresets>(std::make_index_sequence<convert::kNumElementTypes>{});
}

}  // namespace

// Rows in the order of StatsForm.
extern constexpr std::array<std::array<StatsLUTFn, convert::kNumElementTypes>, kStatsForms> GetStatsLUTKernelTable = {
    StatsRow<false, false>(), StatsRow<true, false>(), StatsRow<false, true>(), StatsRow<true, true>()};

}  // namespace lut

namespace {

using convert::IsElementType;

// Row by input type, column by output type, as PairTable lays them out: with ten types, input code
// 2 and output code 7 give entry 27. Both codes must have passed IsElementType, or the entry falls
// outside the table or on another pair.
std::size_t PairEntry(STypedData in, STypedData out) noexcept {
  return static_cast<std::size_t>(in.type) * convert::kNumElementTypes + static_cast<std::size_t>(out.type);
}

// Kernels take the count as a signed number: 2^31 and more is negative there and runs nothing.
int32_t KernelCount(uint32_t count) noexcept { return static_cast<int32_t>(count); }

// The common end of the four GetStatsLUT forms. On false no kernel has run and stats is untouched;
// an empty list or frame still returns true.
bool Stats(lut::StatsForm form, const lut::StatsInput& input, EDataType type, CStats& stats) noexcept {
  if (!IsElementType(type)) return false;
  // A list locates its pixels by division by the width.
  if ((form == lut::kListed || form == lut::kPresetListed) && input.width == 0) return false;
  lut::GetStatsLUTKernelTable[form][static_cast<std::size_t>(type)](input, stats);
  return true;
}

}  // namespace

// False means only that a type code was refused; a count that runs nothing still returns true.
// With a null status the values alone are written and lutStatus is not read.
bool ApplyLUT(STypedData in, STypedData out, uint8_t* status, uint32_t count, const float* lut,
              const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  // The count test keeps both paths alike: a count of 2^31 or more runs nothing in the kernel, so
  // it must not reach the gather, which takes it unsigned. When the gather declines, it has
  // written nothing and the kernel below does the whole job.
  if (in.type == EDataType::UInt16 && out.type == EDataType::Flt32 && KernelCount(count) > 0 &&
      lut::GatherCountsToFloats(in.data, out.data, status, count, lut, lutStatus, lo, hi))
    return true;
  lut::ApplyLUTKernelTable[PairEntry(in, out)](in.data, out.data, status, KernelCount(count), lut, lutStatus, lo, hi);
  return true;
}

// Output and status are packed in list order: entry i receives the pixel at indices[i], so they
// need room for count entries, not for a frame. Repeated indices are simply converted again.
bool ApplyLUT(STypedData in, STypedData out, uint8_t* status, const uint32_t* indices, uint32_t count,
              const float* lut, const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  lut::ApplyLUTIndexedKernelTable[PairEntry(in, out)](in.data, out.data, status, indices, KernelCount(count), lut,
                                                 lutStatus, lo, hi);
  return true;
}

// Each pixel's preset byte selects its table pair unchecked, so luts must reach the highest byte
// present, and lutStatuses too when status is given.
bool ApplyLUT(STypedData in, const uint8_t* presets, STypedData out, uint8_t* status, uint32_t count,
              const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  lut::ApplyLUTPresetKernelTable[PairEntry(in, out)](in.data, presets, out.data, status, KernelCount(count), luts,
                                                lutStatuses, lo, hi);
  return true;
}

bool ApplyLUT(STypedData in, const uint8_t* presets, STypedData out, uint8_t* status, const uint32_t* indices,
              uint32_t count, const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo,
              uint16_t hi) noexcept {
  if (!IsElementType(in.type) || !IsElementType(out.type)) return false;
  lut::ApplyLUTPresetIndexedKernelTable[PairEntry(in, out)](in.data, presets, out.data, status, indices,
                                                       KernelCount(count), luts, lutStatuses, lo, hi);
  return true;
}

// The addresses of the two parameters serve as one-entry table arrays; they stay valid because the
// kernel finishes before this returns. Unlike in ApplyLUT, the status table is read for every
// pixel, so it cannot be left out.
bool GetStatsLUT(STypedData in, CStats& stats, uint16_t width, uint16_t height, const float* lut,
                 const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  return Stats(lut::kWholeFrame, {in.data, nullptr, width, height, nullptr, 0, &lut, &lutStatus, lo, hi}, in.type, stats);
}

bool GetStatsLUT(STypedData in, CStats& stats, uint16_t width, uint16_t height, const uint32_t* indices,
                 uint32_t count, const float* lut, const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  return Stats(lut::kListed, {in.data, nullptr, width, height, indices, count, &lut, &lutStatus, lo, hi}, in.type, stats);
}

bool GetStatsLUT(STypedData in, const uint8_t* presets, CStats& stats, uint16_t width, uint16_t height,
                 const float* const* luts, const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept {
  return Stats(lut::kPresetFrame, {in.data, presets, width, height, nullptr, 0, luts, lutStatuses, lo, hi}, in.type,
               stats);
}

// The preset byte is looked up at the listed position, not at the place in the list, so presets
// covers the frame just as the input does.
bool GetStatsLUT(STypedData in, const uint8_t* presets, CStats& stats, uint16_t width, uint16_t height,
                 const uint32_t* indices, uint32_t count, const float* const* luts,
                 const uint8_t* const* lutStatuses, uint16_t lo, uint16_t hi) noexcept {
  return Stats(lut::kPresetListed, {in.data, presets, width, height, indices, count, luts, lutStatuses, lo, hi}, in.type,
               stats);
}

}  // namespace tqa::reduce
