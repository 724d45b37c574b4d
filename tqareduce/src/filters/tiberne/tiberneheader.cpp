/*
 * Converts between a local array of header words and the field struct, in both directions. The
 * frame width picks the layout: below 96 words the time, marker and temperature groups sit 45
 * words earlier, and reading and writing take that offset from the same helper. HeaderOf fills the
 * array from a frame, padded with zeros, ready for decoding. The time helpers stand apart from
 * Decode so that another header can use them.
 */
#include "filters/tiberne/tiberneheader.h"

#include <algorithm>
#include <cstring>

#include "filters/tiberne/headerwords.h"
#include "tqa/numcast.h"

namespace tqa::reduce::tiberne {

namespace {

// 2.4 / 1024 as a single-precision constant. The camera's software evaluates the scaling
// with wider intermediates and rounds only the result to single precision (code 320 is
// 25.000004 degrees, not 25).
constexpr float kTempScale = 2.4f / 1024.0f;

// Gives the amount to subtract from a wide word number: the time starts at word 69 for width 640
// and at word 24 for width 64.
uint32_t Shift(uint16_t width) { return width >= kHeaderWords ? 0 : kNarrowShift; }

// The code has 12 bits, the low nibble of the second word above the low byte of the first; higher
// bits of the second word are ignored.
float TempOf(const Words& w, uint32_t first) {
  const uint32_t code = ((uint32_t{w[first + 1]} & 0xFu) << 8) | GetHeaderUInt8(w.data(), first);
  return static_cast<float>((static_cast<double>(code) * static_cast<double>(kTempScale) - 0.5) * 100.0);
}

// Inverts TempOf, truncating the code: 25.000004 degrees gives 320, or 0x140, stored as 0x40 and
// then 0x01.
void PutTemp(Words& w, uint32_t first, float celsius) {
  const auto code = static_cast<uint32_t>(num::trunc_i32((static_cast<double>(celsius) / 100.0 + 0.5) / 2.4 * 1024.0));
  PutHeaderUInt8(w.data(), first, static_cast<uint8_t>(code));
  PutHeaderUInt8(w.data(), first + 1, static_cast<uint8_t>(code >> 8));
}

// A time word written whole: the second digit in the high nibble, the first in the low.
void PutDigits(Words& w, uint32_t index, int32_t first, int32_t second) {
  w[index] = static_cast<uint16_t>(second * 16 + first);
}

// The words are combined whole, so a set high byte in one adds into the byte above it.
uint32_t FourBytes(const Words& w, uint32_t index) {
  return ((uint32_t{w[index]} * 256 + w[index + 1]) * 256 + w[index + 2]) * 256 + w[index + 3];
}

}  // namespace

uint8_t DecodePreset(const Words& w) { return static_cast<uint8_t>((GetHeaderUInt8(w.data(), 1) >> 4) & 3); }

uint32_t DecodeFrameCounter(const Words& w) { return (uint32_t{w[18]} * 256) | w[19]; }

int32_t DayOfYearDigits(uint32_t v) {
  // Digits above 9 count at face value: 0x0123 gives 123 and 0x000F gives 15.
  static constexpr int32_t kWeights[16] = {1, 2, 4, 8, 10, 20, 40, 80, 100, 200, 400, 800, 1000, 2000, 4000, 8000};
  int32_t day = 0;
  for (uint32_t bit = 0; bit < 16; ++bit)
    if ((v >> bit) & 1) day += kWeights[bit];
  // 1234 becomes day 1, while 1233 stays as it is.
  if (day >= 1234) day -= 1233;
  return day;
}

void DecodeTimeOfDay(const uint16_t* w, uint32_t t, SHeader& h) {
  const auto twoDigits = [w](uint32_t i) {
    const uint8_t b = GetHeaderUInt8(w, i);
    return (b >> 4) * 10 + (b & 0xF);
  };
  h.hour = twoDigits(t + 5);
  h.minute = twoDigits(t + 4);
  h.second = twoDigits(t + 3);
  const auto nib = [w](uint32_t i, bool high) { return static_cast<int32_t>(GetHeaderNibble(w, i, high) & 0xF); };
  // The digits straddle words: 123 ms and 456 us are stored as 0x56, 0x34 and 0x12 in words t to t
  // + 2, so word t + 1 holds the last millisecond digit above the first microsecond digit.
  h.millisecond = nib(t + 2, true) * 100 + nib(t + 2, false) * 10 + nib(t + 1, true);
  h.microsecond = nib(t + 1, false) * 100 + nib(t, true) * 10 + nib(t, false);
}

void DecodeTime(const Words& w, uint16_t width, SHeader& h) {
  const uint32_t t = kTimeWord - Shift(width);
  // The day's two words are combined whole here, high bytes included.
  h.dayOfYear = std::min(DayOfYearDigits((uint32_t{w[t + 7]} * 256) | w[t + 6]), 999);
  DecodeTimeOfDay(w.data(), t, h);
}

SHeader Decode(const Words& w, uint16_t width) {
  SHeader h;
  h.preset = DecodePreset(w);
  h.integrationCount = FourBytes(w, 2);
  h.fpaControlWord = FourBytes(w, 6);
  h.fpaWindowWord = FourBytes(w, 10);
  h.frameCounter = DecodeFrameCounter(w);
  h.resolution = w[20];
  h.saturatedPixels = ((uint32_t{w[21]} & 0xFu) << 16) | (uint32_t{w[22]} << 8) | w[23];
  h.saturated = static_cast<uint8_t>(GetHeaderUInt8(w.data(), 21) & 0x80);
  DecodeTime(w, width, h);
  const uint32_t temps = kTempWord - Shift(width);
  h.frontPanelTemp = TempOf(w, temps);
  h.airGapTemp = TempOf(w, temps + 2);
  h.dewarTemp = TempOf(w, temps + 4);
  return h;
}

void Encode(const SHeader& h, Words& w, uint16_t width) {
  PutHeaderUInt8(w.data(), 1, static_cast<uint8_t>((h.preset << 4) & 0x30));
  PutHeaderUInt32(w.data(), 2, h.integrationCount, false);
  PutHeaderUInt32(w.data(), 6, h.fpaControlWord, false);
  PutHeaderUInt32(w.data(), 10, h.fpaWindowWord, false);
  PutHeaderUInt16(w.data(), 18, static_cast<uint16_t>(h.frameCounter), false);
  PutHeaderUInt8(w.data(), 20, static_cast<uint8_t>(h.resolution));
  // The flag shares word 21 with the top four bits of the 20-bit count; Decode separates them with
  // 0x80 and 0xF.
  PutHeaderUInt24(w.data(), 21, h.saturatedPixels | (h.saturated != 0 ? 0x800000u : 0u), false);
  const uint32_t shift = Shift(width);
  const uint32_t m = kMarkerWord - shift;
  static constexpr uint8_t kMarkers[5] = {0, 0, 0, 0xC0, 0x0D};
  for (uint32_t i = 0; i < 5; ++i) PutHeaderUInt8(w.data(), m + i, kMarkers[i]);
  const uint32_t temps = kTempWord - shift;
  PutTemp(w, temps, h.frontPanelTemp);
  PutTemp(w, temps + 2, h.airGapTemp);
  PutTemp(w, temps + 4, h.dewarTemp);
  const uint32_t t = kTimeWord - shift;
  const int32_t us = h.microsecond, ms = h.millisecond, day = h.dayOfYear;
  PutDigits(w, t, us % 10, us / 10 % 10);
  PutDigits(w, t + 1, us / 100 % 10, ms % 10);
  PutDigits(w, t + 2, ms / 10 % 10, ms / 100 % 10);
  PutDigits(w, t + 3, h.second % 10, h.second / 10 % 10);
  PutDigits(w, t + 4, h.minute % 10, h.minute / 10 % 10);
  PutDigits(w, t + 5, h.hour % 10, h.hour / 10 % 10);
  PutDigits(w, t + 6, day % 10, day / 10 % 10);
  PutDigits(w, t + 7, day / 100 % 10, day / 1000 % 10);
}

CDateTime FrameTime(const SHeader& h) {
  // Nibbles at face value reach at most 165 in two digits and 1665 in three, so decoded fields fit
  // these casts.
  return CDateTime(CIrigDate(std::nullopt, static_cast<uint16_t>(h.dayOfYear)),
                   CTime(static_cast<uint8_t>(h.hour), static_cast<uint8_t>(h.minute), static_cast<uint8_t>(h.second),
                         static_cast<uint16_t>(h.millisecond), static_cast<uint16_t>(h.microsecond)), CDateTime::Unknown, std::nullopt);
}

double IntegrationTimeMs(uint32_t count) {
  // A count of 12407 gives 12500 x 8e-8 s, which is 1 ms; 0xFFFFFFFF counts as -1.
  return (static_cast<double>(static_cast<int32_t>(count)) + 93.0) * 8e-8 * 1000.0;
}

bool HeaderOf(filters::Bytes frame, uint16_t width, Words& words) {
  const uint32_t region = RegionBytes(width);
  if (region == 0 || !filters::Holds(frame, region)) return false;
  // Cleared only once the frame is known to hold the region, so a refused frame leaves the
  // caller's words as they were.
  words = {};
  std::memcpy(words.data(), frame.data(), region);
  return true;
}

}  // namespace tqa::reduce::tiberne
