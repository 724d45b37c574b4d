#pragma once
// The two frame headers of the Tolvane camera streams. A "QORN" header is 96 bytes; a
// "ZEPH" header is the four-byte tag and a 109-byte body, which the Liskor filter also
// uses as the one normalised form of both. Every field is little-endian at a byte offset
// with no alignment, so each is read and written through memcpy of the raw bytes.
//
// Frame layouts (w x h pixels of 16 bits, P = w x h x 2): a Solvad frame is P bytes and
// one more row whose first 96 bytes are the QORN header; a Liskor QORN frame is P bytes
// and r = ceil(96 / 2w) rows holding the header; a ZEPH chunk is the pixels of n frames,
// one tag and the n bodies. Lengths are computed in 64 bits: 16-bit sides make products
// beyond 32 bits.

#include <cstdint>
#include <cstring>

#include "tqa/datetime.h"
#include "tqa/numcast.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

struct TQAREDUCE_API SQornHeader {
  static constexpr uint32_t kSize = 96;
  // Offsets of the fields both filters read alike.
  enum : uint32_t {
    kTag = 0,
    kVersion = 4,
    kLength = 6,
    kTimestamp = 8,
    kFrameCounter = 16,
    kVideoPreset = 20,
    kNumPresets = 21,
    kPreset = 22,
    kPageIndex = 23,
    kSensorTemps = 24,  // Liskor: four floats; Solvad: codes of sensor 1 at 24, sensor 0 at 28
    kSensorCode1 = 24,
    kSensorCode0 = 28,
    kDetectorTemp = 40,
    kClock = 44,  // Solvad: uint32 MHz; Liskor: float Hz
    kIntegrationCount = 48,
    kFramePeriod = 52,
    kByte56 = 56,  // Solvad: trigger input; Liskor: filter position
    kByte57 = 57,  // Solvad: filter position
    kStatus = 58,  // bit 0 external trigger, 1 lock-in valid, 2 data disable, 3 lens change
    kByte60 = 60,  // Liskor: trigger input
    kTimeFlags = 61,
    kIrigDay = 62,
    kIrigHour = 64,
    kIrigMinute = 65,
    kIrigSecond = 66,
    kIrigMicroseconds = 67,
    kIrigYear = 71,
    kLockinWord = 72,
    kLockinPeriod = 74,
    kLockinPhase = 78,
    kLockinBits = 82,
    kLockinMean = 84,
    kChecksum = 94,
  };

  uint8_t bytes[kSize] = {};

  template <class T>
  T Get(uint32_t offset) const noexcept {
    return num::load<T>(bytes + offset);
  }
  bool HasTag() const noexcept { return std::memcmp(bytes, "QORN", 4) == 0; }
  // The sum of the first length - 1 words, 16-bit wrap-around (words 0 to 46 when the
  // length is 48; a length above 48 is cut to the header).
  uint16_t ComputeChecksum() const noexcept;
  bool ChecksumMatches() const noexcept { return ComputeChecksum() == Get<uint16_t>(kChecksum); }
};

struct TQAREDUCE_API SZephHeaderBody {
  static constexpr uint32_t kSize = 109;
  enum : uint32_t {
    kLength = 0,
    kValidity = 2,
    kTimestamp = 6,
    kFrameCounter = 14,
    kNumPresets = 22,
    kVideoPreset = 24,
    kVideoPresetHigh = 26,
    kPreset = 28,
    kDetectorTemp = 30,
    kSensorTemps = 34,
    kMasterClock = 50,
    kIntegrationTime = 54,
    kFrameRate = 58,
    kFilterPosition = 62,
    kExternalTrigger = 63,
    kDataDisable = 64,
    kPageIndex = 65,
    kLensChange = 66,
    kInputSignalGrab = 67,
    kTriggerInput = 68,
    kTimeFlags = 69,
    kIrigDay = 70,
    kIrigHour = 72,
    kIrigMinute = 73,
    kIrigSecond = 74,
    kIrigMicroseconds = 75,
    kIrigYear = 79,
    kLockinWord = 80,
    kLockinPeriod = 82,
    kLockinPhase = 86,
    kLockinMin = 90,
    kLockinMax = 91,
    kSignalNumber = 92,
    kLockinMean = 93,
  };

  uint8_t bytes[kSize] = {};

  template <class T>
  T Get(uint32_t offset) const noexcept {
    return num::load<T>(bytes + offset);
  }
  template <class T>
  void Put(uint32_t offset, T value) noexcept {
    num::store(bytes + offset, value);
  }
};

namespace qornzeph {

inline constexpr uint32_t kZephTagSize = 4;

// Whether the four bytes are the tag.
inline bool IsZeph(const uint8_t* p) noexcept { return std::memcmp(p, "ZEPH", 4) == 0; }
inline bool IsQorn(const uint8_t* p) noexcept { return std::memcmp(p, "QORN", 4) == 0; }

// The Solvad reading of a sensor code: bits 0 to 10 the magnitude in 1/16 K, bit 11 the
// sign, bits 12 to 15 ignored; offset from 273.15 K.
TQAREDUCE_API float SensorCodeToKelvin(uint16_t code) noexcept;

// The time-stamp form: microseconds since 1601-01-01, time-zone kind Unknown; a count
// whose 100 ns form would pass what the date-time class takes gives its invalid value.
TQAREDUCE_API CDateTime TimestampTime(uint64_t microseconds);
// The IRIG form; time-flags bit 2 says the time has no year.
TQAREDUCE_API CDateTime IrigTime(uint8_t timeFlags, uint16_t dayOfYear, uint8_t hour, uint8_t minute, uint8_t second,
                                 uint32_t microseconds, uint8_t yearSince2000);

// The clock-derived values, all in 32-bit floats; count + 1 wraps in 32 bits.
struct SClockValues {
  float integrationTime = 0;  // microseconds
  float frameRate = 0;
  float masterClock = 0;
};
// Solvad: the clock as an integer in MHz.
TQAREDUCE_API SClockValues SolvadClock(uint32_t clockMHz, uint32_t integrationCount, uint32_t framePeriod) noexcept;
// Liskor: the clock as a float in Hz.
TQAREDUCE_API SClockValues LiskorClock(float clockHz, uint32_t integrationCount, uint32_t framePeriod) noexcept;

// Frame lengths in 64 bits.
inline uint64_t PixelBytes(uint16_t width, uint16_t height) noexcept { return uint64_t{width} * height * 2; }
inline uint64_t SolvadFrameBytes(uint16_t width, uint16_t height) noexcept {
  return (uint64_t{height} + 1) * width * 2;
}
// Rows the QORN header takes behind a Liskor frame: ceil(96 / 2w); 0 for width 0.
inline uint64_t QornRows(uint16_t width) noexcept {
  return width == 0 ? 0 : (uint64_t{SQornHeader::kSize} + 2ull * width - 1) / (2ull * width);
}
inline uint64_t LiskorQornFrameBytes(uint16_t width, uint16_t height) noexcept {
  return (uint64_t{height} + QornRows(width)) * width * 2;
}
inline uint64_t ZephChunkBytes(uint16_t width, uint16_t height, uint64_t frames) noexcept {
  return frames * PixelBytes(width, height) + kZephTagSize + uint64_t{SZephHeaderBody::kSize} * frames;
}

}  // namespace qornzeph

}  // namespace tqa::reduce
