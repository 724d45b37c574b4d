/*
 * Turns the raw little-endian header bytes into typed fields, scaled to physical units where the
 * code applies a factor. Small readers assemble words at fixed byte offsets, and the decoders
 * above them pick bits and apply scales. The whole-header decoder takes its clock fields from the
 * time decoder, whose result can also be turned into a date on its own. The two lens decoders read
 * overlapping bytes, and the version in byte 97 decides which of them accepts the block. No
 * function keeps state between calls.
 */
#include "filters/zul/zulheader.h"

#include <cstring>
#include <optional>

namespace tqa::reduce {

namespace {

// The readers do no bounds check, so every offset plus its field size must stay within
// kZULHeaderBytes.
uint8_t B(const ZULHeaderBytes& b, size_t at) { return b[at]; }

uint16_t W(const ZULHeaderBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

uint32_t D(const ZULHeaderBytes& b, size_t at) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

int16_t S(const ZULHeaderBytes& b, size_t at) { return static_cast<int16_t>(W(b, at)); }

uint32_t U24(const ZULHeaderBytes& b, size_t at) { return W(b, at) | uint32_t{b[at + 2]} << 16; }

// The low 24 bits as a two's-complement number.
int32_t SignExtend24(uint32_t v) {
  // Drops the top byte, so a 32-bit slot and a packed three-byte field give the same number:
  // 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
  v &= 0xFFFFFF;
  return (v & 0x800000) != 0 ? static_cast<int32_t>(v) - 0x1000000 : static_cast<int32_t>(v);
}

// Hundredths of a kelvin as degrees Celsius, in float arithmetic.
float CentiKelvinToCelsius(uint16_t v) { return static_cast<float>(v) / 100.0f - 273.15f; }

float Tenths(uint16_t v) { return static_cast<float>(v) / 10.0f; }

}  // namespace

SZULTime DecodeZULTime(const ZULHeaderBytes& b) {
  const uint16_t w2 = W(b, 2), w4 = W(b, 4), w6 = W(b, 6), w8 = W(b, 8);
  SZULTime t;
  t.irigLocked = (w2 & 0x8000) != 0;
  // The hour straddles two words. With w2 = 0x8191 and w4 = 0x778A the time is locked, day 100,
  // hour 16 + 7 = 23, minute 30, second 10. No field is range-checked.
  t.dayOfYear = static_cast<uint16_t>((w2 >> 2) & 0x1FF);
  t.hour = static_cast<uint8_t>(((w2 & 3) << 4) | (w4 >> 12));
  t.minute = static_cast<uint8_t>((w4 >> 6) & 0x3F);
  t.second = static_cast<uint8_t>(w4 & 0x3F);
  // A 20-bit microsecond count, its top four bits in w6: 1 there and w8 = 0 make 65536, so 65 ms
  // and 536 us.
  const uint32_t count = (uint32_t{w6} & 0xF) << 16 | w8;
  t.millisecond = static_cast<uint16_t>(count / 1000);
  t.microsecond = static_cast<uint16_t>(count % 1000);
  t.yearCode = static_cast<uint8_t>(w6 >> 8);
  return t;
}

SZULHeader DecodeZULHeader(const ZULHeaderBytes& b) {
  SZULHeader h;
  const SZULTime t = DecodeZULTime(b);
  h.headerId = B(b, 0);
  // Set before the integration time and frame rate, which divide by it; any selector other than 1
  // picks the slower clock, so it is never zero.
  h.clockHz = B(b, 1) == 1 ? 11100000u : 6250000u;
  h.yearCode = t.yearCode;
  h.dayOfYear = t.dayOfYear;
  h.hour = t.hour;
  h.minute = t.minute;
  h.second = t.second;
  h.millisecond = t.millisecond;
  h.microsecond = t.microsecond;
  h.irigLocked = t.irigLocked;
  const uint16_t s = W(b, 10);
  h.preset = static_cast<uint8_t>(s & 3);
  h.cameraLinkNucOn = (s & 0x4) != 0;
  h.gigeNucOn = (s & 0x8) != 0;
  h.videoNucOn = (s & 0x10) != 0;
  h.flagInFov = (s & 0x20) != 0;
  h.recordStart = (s & 0x4000) != 0;
  h.trigger = (s & 0x8000) != 0;
  // A raw word of zero, as for a field the frame lacks, comes out as -273.15.
  h.chassisTemp = CentiKelvinToCelsius(W(b, 12));
  h.airGapTemp = CentiKelvinToCelsius(W(b, 14));
  h.internalTemp = CentiKelvinToCelsius(W(b, 16));
  h.fpaTempK = static_cast<float>(W(b, 18)) / 100.0f;
  h.frameCounter = D(b, 20);
  // Clock ticks over ticks per millisecond: 62500 at 6.25 MHz is 10 ms.
  h.integrationTimeMs = D(b, 24) / (h.clockHz / 1000.0);
  h.filterId = W(b, 30);
  for (size_t i = 0; i < h.fpaControlWord.size(); ++i) h.fpaControlWord[i] = W(b, 34 + 2 * i);
  h.saturationThreshold = W(b, 44);
  // The top bit is the flag and the lower 31 bits are the count.
  const uint32_t saturation = D(b, 46);
  h.saturatedPixels = saturation & 0x7FFFFFFF;
  h.saturationFlag = (saturation & 0x80000000u) != 0;
  // The field is a period in clock ticks: 62500 at 6.25 MHz is 0.01 s, so 100 frames per second.
  h.frameRate = 1.0 / (D(b, 50) / static_cast<double>(h.clockHz));
  h.digitalGain = static_cast<float>(W(b, 54)) / 16383.0f;
  h.digitalOffset = static_cast<float>(S(b, 56)) * 0.5f;
  h.detectorType = B(b, 58);
  h.roicType = B(b, 59);
  h.cameraType = B(b, 60);
  h.cameraSubType = B(b, 61);
  h.analogOffset = static_cast<float>(S(b, 62)) / 1000.0f;
  h.mainBoardTemp = CentiKelvinToCelsius(W(b, 64));
  h.powerBoardTemp = CentiKelvinToCelsius(W(b, 66));
  h.digitizerBoardTemp = CentiKelvinToCelsius(W(b, 68));
  h.auxTemp = CentiKelvinToCelsius(W(b, 70));
  for (size_t i = 0; i < h.analogIn.size(); ++i) h.analogIn[i] = static_cast<float>(W(b, 72 + 2 * i)) / 1000.0f;
  h.lockinPhase = D(b, 78);
  h.lockinPeriod = D(b, 82);
  h.lockinValue = W(b, 86);
  h.digitalIn = B(b, 88);
  h.digitalOut = B(b, 89);
  h.adResolution = W(b, 90);
  h.cameraSN = W(b, 92);
  h.lensId = W(b, 94);
  h.fpaGain = B(b, 122);
  h.skimmingEnabled = (B(b, 123) & 1) != 0;
  h.skimmingVoltage = static_cast<float>(W(b, 124)) / 100.0f;
  return h;
}

int DecodeZULLens(const ZULHeaderBytes& b, SZULLens& lens) {
  const uint8_t version = B(b, 97);
  lens = SZULLens{};
  lens.kind = static_cast<uint8_t>(B(b, 96) & 7);
  // Version 0 keeps each encoder position in a four-byte slot and fills the fields for any kind,
  // even when the result is kZULLensUnknown.
  if (version == 0) {
    lens.focalLengthMm = static_cast<float>(D(b, 98)) / 10.0f;
    lens.fovEncoderPos = SignExtend24(D(b, 102));
    lens.focusEncoderPos = SignExtend24(D(b, 106));
    lens.analogTemp = Tenths(W(b, 110));
    lens.boardTemp = Tenths(W(b, 112));
    lens.extTemp1 = Tenths(W(b, 114));
    lens.extTemp2 = Tenths(W(b, 116));
    lens.extTemp3 = Tenths(W(b, 118));
    return lens.kind == 1 ? kZULLensOk : kZULLensUnknown;
  }
  if (version != 1 || (lens.kind != 1 && lens.kind != 3 && lens.kind != 4)) return kZULLensUnknown;
  // Version 1 packs these three values into three bytes each, which moves the temperatures to odd
  // offsets from 107 on.
  lens.focalLengthMm = static_cast<float>(U24(b, 98)) / 10.0f;
  lens.fovEncoderPos = SignExtend24(U24(b, 101));
  lens.focusEncoderPos = SignExtend24(U24(b, 104));
  if (lens.kind == 1) {
    lens.analogTemp = Tenths(W(b, 107));
    lens.boardTemp = Tenths(W(b, 109));
    lens.extTemp1 = Tenths(W(b, 111));
    lens.extTemp2 = Tenths(W(b, 113));
    lens.extTemp3 = Tenths(W(b, 115));
  } else {
    // Kinds 3 and 4 have no analog or board temperature here, so those stay 0 and the external
    // ones start at 107.
    lens.extTemp1 = Tenths(W(b, 107));
    lens.extTemp2 = Tenths(W(b, 109));
    lens.expander = lens.kind == 4 && B(b, 114) != 0;
  }
  return kZULLensOk;
}

int DecodeZULLensV2(const ZULHeaderBytes& b, SZULLensV2& lens) {
  lens = SZULLensV2{};
  lens.lensType = B(b, 96);
  if (B(b, 97) != 2 || (lens.lensType != 1 && lens.lensType != 2)) return kZULLensUnknown;
  lens.focusEncoderPos = W(b, 98);
  // Type 1 reports 0 rather than a converted reading.
  lens.lensTemp = lens.lensType == 2 ? CentiKelvinToCelsius(W(b, 101)) : 0.0f;
  return kZULLensOk;
}

CDateTime ZULFrameTime(const SZULTime& t, bool withYear) {
  std::optional<int16_t> year;
  // Code 24 gives 2024; the largest, 255, gives 2255 and still fits int16_t.
  if (withYear && t.yearCode != 0) year = static_cast<int16_t>(2000 + t.yearCode);
  return CDateTime(CIrigDate(year, t.dayOfYear), CTime(t.hour, t.minute, t.second, t.millisecond, t.microsecond),
                   CDateTime::Unknown, std::nullopt);
}

}  // namespace tqa::reduce
