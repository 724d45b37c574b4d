#pragma once
// The named fields of a SEQ-QRX frame's basic-data record (tqa::SBasicData, 2,428 bytes),
// as accessors over the one block: each field is a constant that knows its offset and
// type, reads with field(record) and writes with field.set(record, value). The record is
// in native (little-endian) order here; a big-endian one is turned round first with
// SBasicData::ByteSwap, which reverses every 2- and 4-byte number of the layout and
// leaves the byte ranges (texts among them) as they are.
//
// Parts of the record: geometry (0 to 31, also the header in front of each frame's
// pixels), objectParams (32 to 79), cameraInfo (80 to 363; from 88 on its numbers sit
// where the Brevix calibration parameters have them, 80 bytes earlier), three optics
// parts of one layout (lensInfo 364, filterInfo 488, a third at 612 that is only
// carried), adjustParams (776 to 811) and presentInfo (900 to 1083, with frameRate at
// 1124). Everything not named here is carried unchanged.
//
// Text fields are 8-bit characters, zero-padded: a text reads up to its first zero byte
// within its width (a text filling its width has no zero byte), and writes cut to the
// width with zeros behind.

#include <cstdint>
#include <string>
#include <string_view>

#include "tqa/datetime.h"
#include "tqafile/export.h"
#include "tqareduce/basicdata.h"

namespace tqa::file::basicdata {

template <class T>
struct TField {
  uint16_t offset;
  T operator()(const SBasicData& r) const noexcept { return r.Get<T>(offset); }
  void set(SBasicData& r, T value) const noexcept { r.Set<T>(offset, value); }
};

struct TQAFILE_API STextField {
  uint16_t offset;
  uint16_t width;
  std::string operator()(const SBasicData& r) const;
  void set(SBasicData& r, std::string_view text) const noexcept;
};

struct SGeometry {
  TField<uint16_t> byteOrderWord{0};  // 2 in a little-endian record
  TField<uint16_t> width{2};
  TField<uint16_t> height{4};
  TField<uint16_t> firstX{10};
  TField<uint16_t> lastX{12};
  TField<uint16_t> firstY{14};
  TField<uint16_t> lastY{16};
  TField<uint16_t> halfSize{22};  // 2: the pixels are stored at half width and height
  TField<uint16_t> frameNumber{24};
  static constexpr uint16_t kSize = 32;
};

struct SObjectParams {
  TField<float> emissivity{32};
  TField<float> distance{36};
  TField<float> reflectedTemp{40};
  TField<float> atmosphereTemp{44};
  TField<float> extOpticsTemp{48};
  TField<float> extOpticsTransmission{52};
  TField<float> estAtmosphericTransmission{56};
  TField<float> relativeHumidity{60};
};

struct SCameraInfo {
  TField<float> R{88};
  TField<float> B{92};
  TField<float> F{96};
  TField<float> atmAlpha1{112};
  TField<float> atmAlpha2{116};
  TField<float> atmBeta1{120};
  TField<float> atmBeta2{124};
  TField<float> atmX{128};
  TField<float> rangeMaxTemp{144};
  TField<float> rangeMinTemp{148};
  TField<float> clipTempHigh{152};
  TField<float> clipTempLow{156};
  TField<float> rangeTempHigh{160};
  TField<float> rangeTempLow{164};
  STextField cameraModel{212, 32};
  STextField cameraPartNumber{244, 16};
  STextField cameraSerial{260, 16};
};

// One optics part of 124 bytes at its offset in the record.
struct SOpticsInfo {
  constexpr explicit SOpticsInfo(uint16_t at) noexcept
      : base(at), name{static_cast<uint16_t>(at + 4), 32}, partNumber{static_cast<uint16_t>(at + 36), 16},
        serial{static_cast<uint16_t>(at + 52), 16} {}
  uint16_t base;
  STextField name;
  STextField partNumber;
  STextField serial;
  static constexpr uint16_t kSize = 124;
};

struct SAdjustParams {
  TField<int32_t> countOffset{776};
  TField<float> gain{780};
  TField<uint16_t> lowCount{784};
  TField<uint16_t> highCount{786};
  TField<uint16_t> nonLinear{788};  // 0: linear response
  TField<float> nonLinearCoef{792};
  TField<int32_t> nonLinearRef{796};
};

struct SPresentInfo {
  TField<uint32_t> timeSeconds{900};       // since 1970-01-01 00:00 UTC
  TField<uint32_t> timeMilliseconds{904};  // 0 to 999
  TField<int16_t> timeZone{908};           // minutes; the frame time's bias is its negation
  TField<uint16_t> marksValid{960};        // 1: markFlags holds the marks
  TField<uint16_t> markFlags{964};
  TField<uint16_t> frameRate{1124};  // frames per second
  // Bits of markFlags.
  static constexpr uint16_t kMark = 0x01, kMarkStart = 0x10, kMarkStop = 0x20;
};

inline constexpr SGeometry geometry{};
inline constexpr SObjectParams objectParams{};
inline constexpr SCameraInfo cameraInfo{};
inline constexpr SOpticsInfo lensInfo{364};
inline constexpr SOpticsInfo filterInfo{488};
inline constexpr SOpticsInfo thirdOptics{612};
inline constexpr SAdjustParams adjustParams{};
inline constexpr SPresentInfo presentInfo{};

// The frame time is read by reduce::BasicDataFrameTime (tqareduce/brevixbasicdata.h), the
// one reading the frame filters share. Its reverse for seconds and milliseconds: the
// time's ticks since 1970, cut to whole milliseconds; timeZone is left as it is.
TQAFILE_API void SetFrameTime(SBasicData& r, const CDateTime& time) noexcept;

// The geometry of a full frame of that size: width, height, firstX 0, lastX width − 1,
// firstY 0, lastY height − 1 (the other words as they are).
TQAFILE_API void SetFrameGeometry(SBasicData& r, uint16_t width, uint16_t height) noexcept;

}  // namespace tqa::file::basicdata
