/*
 * Supplies the answers a filter gives until it overrides them. Many are refusals that first set
 * their outputs to zero or empty, so that a caller who ignores the result reads no stale value.
 * Others do real work through virtual calls: object parsing goes through ParseFrame and preset
 * counting through ParsePreset, so overriding those two changes the dependent calls as well.
 */
#include "tqareduce/filter.h"

#include <algorithm>
#include <cstring>

#include "filters/filterchecks.h"

namespace tqa::reduce {

IFilter::~IFilter() = default;

bool IFilter::ParseFrame(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint16_t, TypedImageView,
                         CReduceObjectArray&, uint8_t& preset) {
  preset = 0;
  return false;
}

// Passes the empty view, which asks ParseFrame for the metadata without the pixels.
bool IFilter::ParseReduceObjects(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                 uint16_t stream, CReduceObjectArray& objects, uint8_t& preset) {
  return ParseFrame(frame, pixelType, width, height, stream, filters::EmptyView(), objects, preset);
}

bool IFilter::ParsePreset(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t& preset) {
  preset = 0;
  return false;
}

bool IFilter::ParseFrameCounter(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint64_t& counter) {
  counter = 0;
  return false;
}

bool IFilter::StoreFrame(Span<const uint8_t> chunk, SGuid, uint16_t, uint16_t, uint16_t, uint16_t,
                         Span<uint8_t> destination) {
  // The shorter side decides: a 100-byte chunk and a 64-byte destination copy 64 bytes, and the
  // result is still true. memmove allows the two to overlap, and a count of 0 skips it because
  // either pointer may then be null.
  const uint64_t n = std::min(destination.size(), chunk.size());
  if (n > 0) std::memmove(destination.data(), chunk.data(), n);
  return true;
}

bool IFilter::CheckForTrigger(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint16_t, uint8_t, bool& triggered,
                              uint16_t& frameIndex) {
  triggered = false;
  frameIndex = 0;
  // True means the check was made, not that a trigger was found; that answer is in triggered.
  return true;
}

bool IFilter::HasTime(SGuid) { return false; }

bool IFilter::HasFrameCounter(SGuid) { return false; }

uint64_t IFilter::FrameCounterMaxValue(SGuid) { return 0xFFFF; }

bool IFilter::GetTriggerFields(SGuid, std::vector<std::string>& fields) {
  fields.clear();
  return false;
}

bool IFilter::CountPresets(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                           uint16_t frameCount, uint32_t* const presetCounts) {
  // Only a frameCount of 0 is accepted, and one call then adds at most one count, for the single
  // preset that ParsePreset reads.
  if (frameCount != 0 || presetCounts == nullptr) return false;
  uint8_t preset = 0;
  if (!ParsePreset(frame, pixelType, width, height, preset)) return false;
  // A preset is a whole byte in some streams; the caller's array has one count for each
  // of the first presets only.
  if (preset >= kCountedPresets) return false;
  ++presetCounts[preset];
  return true;
}

bool IFilter::HasHeader(SGuid) { return false; }

bool IFilter::IsHeader(SGuid) { return false; }

bool IFilter::GetHeaderInfo(SGuid, uint16_t, uint16_t, uint32_t, SGuid& headerType, uint32_t& headerSize) {
  headerType = SGuid{};
  headerSize = 0;
  return false;
}

bool IFilter::ExtractHeader(Span<const uint8_t>, SGuid, uint16_t, uint16_t, Span<uint8_t>) { return false; }

bool IFilter::GetConfigSize(SGuid, uint32_t& size) {
  size = 0;
  return false;
}

bool IFilter::SetConfig(SGuid, Span<const uint8_t>) { return false; }

bool IFilter::GetConfig(SGuid, Span<uint8_t>) { return false; }

bool IFilter::HasVariableFrameSize(SGuid) { return false; }

bool IFilter::IsCompressed(SGuid) { return false; }

}  // namespace tqa::reduce
