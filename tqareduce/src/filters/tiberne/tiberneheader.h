#pragma once
// The Tiberne header on the wire, decoded from and encoded into a local array of the 96
// header words, so that neither direction reads or writes past what its caller holds.

#include <array>
#include <cstdint>

#include "filters/filterchecks.h"
#include "tqa/datetime.h"
#include "tqareduce/tibernefilter.h"

namespace tqa::reduce::tiberne {

inline constexpr uint32_t kHeaderWords = 96;
using Words = std::array<uint16_t, kHeaderWords>;
using SHeader = CTiberneFilter::SHeader;

// Word numbers of the wide layout; the narrow one (width below 96) puts the groups from
// the time on 45 words earlier.
inline constexpr uint32_t kNarrowShift = 45;
inline constexpr uint32_t kTimeWord = 69;
inline constexpr uint32_t kMarkerWord = 77;
inline constexpr uint32_t kTempWord = 88;
// Words 0 to 93 (wide) or 0 to 48 (narrow) carry fields.
inline uint32_t UsedWords(uint16_t width) { return width >= kHeaderWords ? 94 : 49; }
// The header row's bytes: 2 x min(width, 96).
inline uint32_t RegionBytes(uint16_t width) { return 2 * std::min<uint32_t>(width, kHeaderWords); }

SHeader Decode(const Words& words, uint16_t width);
void Encode(const SHeader& header, Words& words, uint16_t width);
// Day of year (corrected, capped at 999), hour, minute, second, millisecond, microsecond.
void DecodeTime(const Words& words, uint16_t width, SHeader& header);
// The BCD time group of the narrow layout starting at word first (the Veldra header keeps
// it there too): microseconds, milliseconds, seconds, minutes and hours from the low bytes
// of words first to first + 5, every nibble at face value.
void DecodeTimeOfDay(const uint16_t* words, uint32_t first, SHeader& header);
// The day of year of the four BCD digits in the 16 bits of v (thousands in the top
// nibble), summed by bit weight, a day of 1234 or more less 1233; no cap.
int32_t DayOfYearDigits(uint32_t v);
uint8_t DecodePreset(const Words& words);
uint32_t DecodeFrameCounter(const Words& words);
// The frame time with no year, time-zone kind Unknown and no bias.
CDateTime FrameTime(const SHeader& header);
// (count + 93) x 8e-8 x 1000 with the count a signed 32-bit value, added in double.
double IntegrationTimeMs(uint32_t count);

// The header region of a frame, zero-padded to 96 words; false when the frame does not
// hold the region (or the region is empty).
bool HeaderOf(filters::Bytes frame, uint16_t width, Words& words);

}  // namespace tqa::reduce::tiberne
