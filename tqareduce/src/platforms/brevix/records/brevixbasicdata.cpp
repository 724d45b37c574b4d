/*
 * Moves values between the packed camera record and the typed objects by fixed byte offsets.
 * Calibration and frame time are only read from the record, object parameters go both ways, and
 * the trigger marks are derived from a frame prefix and written into it. The functions keep no
 * state and do not depend on one another.
 */
#include "tqareduce/brevixbasicdata.h"

#include <cstring>

#include "tqareduce/brevixrecords.h"
#include "tqareduce/objectparameters.h"

namespace tqa::reduce {

namespace {

enum : size_t {
  kEmissivity = 32,
  kTimeSeconds = 900,
  kTimeMilliseconds = 904,
  kTimeZone = 908,
  kMarksValid = 960,
  kMarksSpare = 962,
  kTriggerFlags = 964,
  kMarkPresent = 968,
};

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 11644473600;

// The mask also covers bit 0x01, which counts as a mark but is neither start nor stop: a byte of
// 0x01 gives the word 0x8001.
constexpr uint8_t kAnyMark = 0x07, kMarkStart = 0x02, kMarkStop = 0x04;

}  // namespace

void CopyBasicDataToFactoryCal(const SBasicData& r, CBrevixFactoryCalReduceObject& t) noexcept {
  t.nonLinearCoef = r.Get<float>(792);
  t.nonLinearRef = r.Get<int32_t>(796);
  t.countOffset = r.Get<int32_t>(776);
  t.gain = r.Get<float>(780);
  t.nonLinear = r.Get<uint16_t>(788);
  t.lowCount = r.Get<uint16_t>(784);
  t.highCount = r.Get<uint16_t>(786);
  t.R = r.Get<float>(88);
  t.B = r.Get<float>(92);
  t.F = r.Get<float>(96);
  // The atmosphere terms are one block of four floats in both.
  t.atmAlpha1 = r.Get<float>(112);
  t.atmAlpha2 = r.Get<float>(116);
  t.atmBeta1 = r.Get<float>(120);
  t.atmBeta2 = r.Get<float>(124);
  t.atmX = r.Get<float>(128);
  // The record pairs the clip limits at 152 and 156 and the range limits at 160 and 164, so these
  // offsets do not rise in field order.
  t.clipTempHigh = r.Get<float>(152);
  t.rangeTempHigh = r.Get<float>(160);
  t.rangeTempLow = r.Get<float>(164);
  t.clipTempLow = r.Get<float>(156);
  t.additionalTemp1 = r.Get<float>(144);
  t.additionalTemp2 = r.Get<float>(148);
}

// The object parameters in the order of their places from kEmissivity on, 4 bytes each.
constexpr float CObjectParametersReduceObject::*kParameterPlaces[] = {
    &CObjectParametersReduceObject::emissivity,     &CObjectParametersReduceObject::distance,
    &CObjectParametersReduceObject::reflectedTemp,  &CObjectParametersReduceObject::atmosphereTemp,
    &CObjectParametersReduceObject::extOpticsTemp,  &CObjectParametersReduceObject::extOpticsTransmission,
    &CObjectParametersReduceObject::estAtmosphericTransmission, &CObjectParametersReduceObject::relativeHumidity};

void CopyBasicDataToObjectParameters(const SBasicData& r, CObjectParametersReduceObject& t) noexcept {
  // The table index gives the place: i = 7, relativeHumidity, is read at 32 + 28 = 60. Reordering
  // the table would change both copy directions.
  for (size_t i = 0; i < std::size(kParameterPlaces); ++i) t.*kParameterPlaces[i] = r.Get<float>(kEmissivity + 4 * i);
  t.source = 1;
  t.parameterFlags = 255;
}

// source and parameterFlags are not written back.
void CopyObjectParametersToBasicData(const CObjectParametersReduceObject& t, SBasicData& r) noexcept {
  for (size_t i = 0; i < std::size(kParameterPlaces); ++i) r.Set<float>(kEmissivity + 4 * i, t.*kParameterPlaces[i]);
}

CDateTime BasicDataFrameTime(const SBasicData& r) {
  const int64_t seconds = r.Get<uint32_t>(kTimeSeconds);
  const int64_t milliseconds = r.Get<uint32_t>(kTimeMilliseconds);
  // Both at most 2^32 - 1: the product stays far below 2^63.
  const int64_t ticks = ((seconds + kUnixEpochInFileTime) * 1000 + milliseconds) * 10000;
  // The stored zone is widened to int before its sign is turned, so even -32768 negates without
  // overflow.
  return CDateTime::FromTimestampFiletime(ticks, CDateTime::Utc, -int{r.Get<int16_t>(kTimeZone)});
}

// Reads prefix[2] and prefix[3], so the prefix needs at least four bytes. Marks of both bytes
// merge into one word: 0x02 and 0x04 give 0x8011, then 0x8031.
void SetTriggerFlagsFromPrefix(SBasicData& r, const uint8_t* prefix) noexcept {
  r.Set<uint16_t>(kMarksValid, 1);
  r.Set<uint16_t>(kMarksSpare, 0);
  uint32_t markPresent = 0;
  uint16_t word = 0x8000;
  const uint8_t a = prefix[2];
  if (a & kAnyMark) {
    markPresent = 1;
    word = 0x8001;
    // Plain assignment loses nothing while word is still 0x8001; the stop bit has to be added
    // after it.
    if (a & kMarkStart) word = 0x8011;
    if (a & kMarkStop) word |= 0x20;
  }
  const uint8_t b = prefix[3];
  if (b & kAnyMark) {
    markPresent = 1;
    word |= 0x01;
    if (b & kMarkStart) word |= 0x10;
    if (b & kMarkStop) word |= 0x20;
  }
  r.Set<uint32_t>(kMarkPresent, markPresent);
  r.Set<uint16_t>(kTriggerFlags, word);
}

}  // namespace tqa::reduce
