#pragma once
// What the two Tolvane filters share: the accepted pixel types, the in-place description
// of the pixels, the copy into a caller's view (masked for the 14-bit stream), the value
// texts of their named entries and the record field their integration time lands in.

#include <cstdint>
#include <string>

#include "filters/filterchecks.h"
#include "tqa/cpufeatures.h"
#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqa/values.h"
#include "tqareduce/frameinfo.h"

namespace tqa::reduce::tolvane {

inline bool Accepted(SGuid pixelType, SGuid streamType) noexcept {
  return pixelType == streamType || pixelType == kPixelTypeGrayscaleUInt16;
}

// The frame's pixels as a uint16 image, in place; the frame's length is the caller's
// matter (the view describes w x h words from its start).
inline void DescribePixels(Span<const uint8_t> frame, uint16_t width, uint16_t height, TypedImageView& view) {
  view = TypedImageView{};
  view.type = EDataType::UInt16;
  view.data = const_cast<uint8_t*>(frame.data());
  view.width = width;
  view.height = height;
  view.planes = 1;
  view.rowStride = uint64_t{width} * 2;
  view.planeStride = view.rowStride * height;
}

// bytes / 2 little-endian words of in, each and-ed with mask, into out (bytes even); the
// AVX2 path gives the same bits 16 words at a time.
void MaskWords(uint8_t* out, const uint8_t* in, uint64_t bytes, uint16_t mask, bool avx2) noexcept;

// The frame's first w x h words into a uint16 view of exactly that size, row by row
// through its stride, each word and-ed with mask. False for a uint16 view of another
// size (or one whose rows are narrower than w words); true, nothing copied, for a view
// not in use or of another element type.
inline bool CopyPixels(const TypedImageView& view, Span<const uint8_t> frame, uint16_t width, uint16_t height,
                       uint16_t mask) noexcept {
  if (!filters::InUse(view) || view.type != EDataType::UInt16) return true;
  if (view.width != width || view.height != height || view.data == nullptr) return false;
  const uint64_t rowBytes = uint64_t{width} * 2;
  if (view.rowStride < rowBytes || !filters::Holds(frame, rowBytes * height)) return false;
  const bool avx2 = mask != 0xFFFF && CpuHas(kCpuAvx2);
  auto* out = static_cast<uint8_t*>(view.data);
  const uint8_t* in = frame.data();
  for (uint64_t y = 0; y < height; ++y, out += view.rowStride, in += rowBytes) {
    if (mask == 0xFFFF) {
      std::memcpy(out, in, rowBytes);
      continue;
    }
    MaskWords(out, in, rowBytes, mask, avx2);
  }
  return true;
}

// The record's unsigned integration time holds the bits of the int32 truncation (x86's
// result for NaN and out-of-range values).
inline uint32_t TruncatedBits(float microseconds) noexcept {
  return static_cast<uint32_t>(num::trunc_i32(microseconds));
}

inline std::string Text(float v) { return CFlt32::ToString(v); }
inline std::string Text(uint8_t v) { return CUInt8::ToString(v); }
inline std::string Text(uint16_t v) { return CUInt16::ToString(v); }
inline std::string Text(uint32_t v) { return CUInt32::ToString(v); }
inline std::string Flag(bool set) { return set ? "T" : "F"; }

inline void AddFloat(CFrameInfoExtra& e, const char* name, float v, const char* unit = "") {
  e.Add(name, Text(v), unit, "float");
}
template <class T>
inline void AddInt(CFrameInfoExtra& e, const char* name, T v) {
  e.Add(name, Text(v), "", "int");
}
inline void AddBool(CFrameInfoExtra& e, const char* name, bool v) { e.Add(name, Flag(v), "", "bool"); }

inline constexpr const char* kTriggerField = "TriggerInput";

}  // namespace tqa::reduce::tolvane
