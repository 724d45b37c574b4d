/*
 * Answers the metadata questions for frames that carry none: preset 0, the computer's current time
 * and the filter's own running count. The frame bytes are never looked at, so even an empty frame
 * succeeds.
 */
#include "tqareduce/headerlessfilter.h"

namespace tqa::reduce {

CHeaderlessFilter::~CHeaderlessFilter() = default;

bool CHeaderlessFilter::ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset) {
  preset = 0;
  return true;
}

bool CHeaderlessFilter::ParseTime(Span<const uint8_t>, SGuid, uint16_t, uint16_t, CDateTime& time) {
  time = CDateTime::Now();
  return true;
}

bool CHeaderlessFilter::ParseFrameCounter(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint64_t& counter) {
  // Reading does not advance the counter.
  counter = frameCounter;
  return true;
}

bool CHeaderlessFilter::ParseBasicInfo(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset,
                                       uint64_t& counter, CDateTime& time) {
  preset = 0;
  counter = frameCounter;
  time = CDateTime::Now();
  return true;
}

}  // namespace tqa::reduce
