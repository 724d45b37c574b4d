/*
 * Turns raw header and sensor values into usable ones: a header checksum, a temperature, two kinds
 * of time stamp and the timing derived from a clock. The functions keep no state and do not call
 * one another.
 */
#include "tqareduce/qornzeph.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tqa::reduce {

uint16_t SQornHeader::ComputeChecksum() const noexcept {
  // The length field is taken as a count of 16-bit words, capped at the header's size. The last
  // word is left out of the sum: length 4 adds words 0 to 2, and lengths 0 and 1 give 0.
  const uint32_t words = std::min<uint32_t>(Get<uint16_t>(kLength), kSize / 2);
  uint16_t sum = 0;
  for (uint32_t i = 0; i + 1 < words; ++i) sum = static_cast<uint16_t>(sum + Get<uint16_t>(2 * i));
  return sum;
}

namespace qornzeph {

float SensorCodeToKelvin(uint16_t code) noexcept {
  // Bit 11 is a sign beside an 11-bit magnitude, not two's complement: 0x010 gives 274.15 K and
  // 0x810 gives 272.15 K.
  const double magnitude = (code & 0x7FF) * 0.0625;
  return static_cast<float>(((code & 0x800) != 0 ? -magnitude : magnitude) + 273.15);
}

CDateTime TimestampTime(uint64_t microseconds) {
  // The 100 ns count in unsigned arithmetic: a count beyond what a signed 64-bit product
  // holds is refused rather than wrapped into a valid-looking date.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 10;
  if (microseconds > kLimit) return CDateTime{};
  return CDateTime::FromTimestampFiletime(static_cast<int64_t>(microseconds * 10u), CDateTime::Unknown, std::nullopt);
}

CDateTime IrigTime(uint8_t timeFlags, uint16_t dayOfYear, uint8_t hour, uint8_t minute, uint8_t second,
                   uint32_t microseconds, uint8_t yearSince2000) {
  // Splits the microseconds: 123456 becomes 123 ms and 456 us.
  const CTime time(hour, minute, second, static_cast<uint16_t>(microseconds / 1000),
                   static_cast<uint16_t>(microseconds % 1000));
  std::optional<int16_t> year;
  // With bit 0x04 set the year stays empty and yearSince2000 is ignored; otherwise 24 means 2024.
  if ((timeFlags & 0x04) == 0) year = static_cast<int16_t>(2000 + yearSince2000);
  return CDateTime(CIrigDate(year, dayOfYear), time, CDateTime::Unknown, std::nullopt);
}

SClockValues SolvadClock(uint32_t clockMHz, uint32_t integrationCount, uint32_t framePeriod) noexcept {
  const float k = static_cast<float>(clockMHz);
  // The count is one less than the ticks: at 100 MHz, 999 gives 1000 ticks, or 10 us. A period of
  // 1000000 ticks gives 100 frames a second.
  const float ticks = static_cast<float>(static_cast<uint32_t>(integrationCount + 1u));
  SClockValues v;
  v.integrationTime = ticks / (k * 1000000.0f) * 1000000.0f;
  v.frameRate = k * 1000000.0f / static_cast<float>(framePeriod);
  v.masterClock = k;
  return v;
}

SClockValues LiskorClock(float clockHz, uint32_t integrationCount, uint32_t framePeriod) noexcept {
  const float ticks = static_cast<float>(static_cast<uint32_t>(integrationCount + 1u));
  SClockValues v;
  v.integrationTime = ticks / clockHz * 1000000.0f;
  v.frameRate = clockHz / static_cast<float>(framePeriod);
  // In Hz here, whereas SolvadClock reports its masterClock in MHz.
  v.masterClock = clockHz;
  return v;
}

}  // namespace qornzeph

}  // namespace tqa::reduce
