#pragma once
// The small records of a SEQ-QRX recording's first container beside the basic data, and
// their record objects, both ways: the field-of-view record (entry 3845, the 64-byte
// SSeqSourceInfo the SEQ formats share) and the fusion record (entry 42, up to 73 bytes,
// held as they are by the Fusion record object). Both are little-endian on every host
// and never byte-swapped.

#include <cstdint>
#include <cstring>
#include <string>

#include "tqafile/export.h"
#include "tqafile/seqsourceinfo.h"
#include "tqareduce/fusion.h"

namespace tqa::reduce {
class CFOVReduceObject;
}  // namespace tqa::reduce

namespace tqa::file {

// The FOV object's side of the field-of-view record: its base flag and first pair are
// fovFirstValid and fovFirst, its second flag (the camera's values are valid) and second
// pair fovSecondValid and fovSecond. The record's other fields keep what they hold.
TQAFILE_API void FOVToSourceInfo(const reduce::CFOVReduceObject& fov, SSeqSourceInfo& record) noexcept;
TQAFILE_API void SourceInfoToFOV(const SSeqSourceInfo& record, reduce::CFOVReduceObject& fov) noexcept;
// A record names a field of view when either flag is nonzero.
inline bool HasFieldOfView(const SSeqSourceInfo& r) noexcept { return r.fovFirstValid != 0 || r.fovSecondValid != 0; }

// The fields of the fusion record that the format reads, by offset in its bytes.
namespace fusion {

using Data = reduce::CFusionReduceObject::Data;

template <class T>
struct TField {
  uint16_t offset;
  T operator()(const Data& d) const noexcept {
    T v;
    std::memcpy(&v, d.data() + offset, sizeof v);
    return v;
  }
  void set(Data& d, T v) const noexcept { std::memcpy(d.data() + offset, &v, sizeof v); }
};

// Picture in picture, right column and bottom row inclusive.
inline constexpr TField<int16_t> pipLeft{8}, pipRight{10}, pipTop{12}, pipBottom{14};
// Mode 1, sub-mode 0: 1 blending, 0 visible only.
inline constexpr TField<uint8_t> blending{19};
inline constexpr TField<float> blend{24};
inline constexpr TField<uint32_t> level{52}, span{56};
// 0 thermal, 1 thermal and visual mix, 2 picture in picture, 3 the mode named "QLT".
inline constexpr TField<uint8_t> imageMode{60};
// Of mode 1: 0 blending or visible (by blending), 7 fusion.
inline constexpr TField<uint8_t> subMode{61};
inline constexpr TField<float> hcfAlpha{68};

inline constexpr uint8_t kSubModeFusion = 7;

// The image mode's text: "Thermal", "Blending", "Visible", "Fusion", "PIP" or "QLT".
TQAFILE_API const char* ImageModeText(const Data& d) noexcept;

}  // namespace fusion

}  // namespace tqa::file
