/*
 * Keeps shared record objects in insertion order and finds them by type, stream and preset. The
 * lookups scan the whole list through IsOf and then compare presets, so the order decides which of
 * several equal records is found. The variants without a stream forward to the stream ones with
 * stream 0. Missing records are made by the factory when the caller asks for it, and the array
 * then shares them with that caller. Entries may be null, and the scans skip them.
 */
#include "tqareduce/reduceobjectarray.h"

#include <algorithm>
#include <limits>

#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {

// A preset argument stands for the byte it ends in: -1 and 255 are both "no preset".
constexpr uint8_t PresetByte(int preset) noexcept { return static_cast<uint8_t>(preset & 0xFF); }

// The null test must come first, because push_back accepts empty pointers.
bool IsOf(const std::shared_ptr<IReduceObject>& record, SGuid type, uint16_t stream) {
  return record && record->stream == stream && record->GetTypeID() == type;
}

}  // namespace

CReduceObjectArray::CReduceObjectArray() = default;
CReduceObjectArray::~CReduceObjectArray() = default;

void CReduceObjectArray::push_back(std::shared_ptr<IReduceObject> record) { records_.push_back(std::move(record)); }

uint32_t CReduceObjectArray::GetSize() const {
  // The count is capped rather than wrapped if the list outgrows 32 bits.
  return static_cast<uint32_t>(std::min<size_t>(records_.size(), std::numeric_limits<uint32_t>::max()));
}

std::shared_ptr<IReduceObject> CReduceObjectArray::GetAt(uint32_t index) const {
  return index < records_.size() ? records_[index] : nullptr;
}

void CReduceObjectArray::Reset() { records_.clear(); }

void CReduceObjectArray::Duplicate(CReduceObjectArray& target) const {
  // The copies are made before target is touched, so that an array duplicated into
  // itself is not emptied before it is read.
  Records copies;
  copies.reserve(records_.size());
  for (const auto& record : records_) {
    // Null entries, and records whose Duplicate gives nothing, are dropped, so target can end up
    // shorter and with other indexes than this array.
    if (!record) continue;
    if (auto copy = record->Duplicate()) copies.push_back(std::move(copy));
  }
  target.records_ = std::move(copies);
}

// An exact preset match wins at once, the first one in the list. With records for kNoPreset and
// preset 1, asking for preset 2 gives the kNoPreset record when create is false, but a new preset
// 2 record when it is true.
std::shared_ptr<IReduceObject> CReduceObjectArray::GetObjectOfTypeForStream(SGuid type, uint16_t stream, int preset,
                                                                             bool create) {
  const uint8_t wanted = PresetByte(preset);
  const size_t count = records_.size();
  size_t fallBack = count;  // the last record of that type and stream for all presets
  for (size_t i = 0; i < count; ++i) {
    const auto& record = records_[i];
    if (!IsOf(record, type, stream)) continue;
    if (record->preset == wanted) return record;
    if (record->preset == IReduceObject::kNoPreset) fallBack = i;
  }
  if (!create) return fallBack < count ? records_[fallBack] : nullptr;
  // A preset without a record of its own gets one, even where a record for all presets
  // would have served a reader.
  auto made = reduceObjectFactory()->CreateByTypeID(type);
  // The factory makes nothing for an unregistered type, so even a creating call can return null.
  if (!made) return nullptr;
  made->stream = stream;
  made->preset = wanted;
  records_.push_back(made);
  return made;
}

std::shared_ptr<IReduceObject> CReduceObjectArray::GetObjectOfType(SGuid type, int preset, bool create) {
  return GetObjectOfTypeForStream(type, 0, preset, create);
}

bool CReduceObjectArray::HasObjectOfTypeForStream(SGuid type, uint16_t stream, bool validOnly) const {
  return std::any_of(records_.begin(), records_.end(), [&](const auto& record) {
    return IsOf(record, type, stream) && (!validOnly || record->valid);
  });
}

bool CReduceObjectArray::HasObjectOfType(SGuid type, bool validOnly) const {
  return HasObjectOfTypeForStream(type, 0, validOnly);
}

// Removes at most one record, the first with exactly this preset. Unlike the lookup, it does not
// fall back to a record for all presets.
void CReduceObjectArray::RemoveObjectOfTypeForStream(SGuid type, uint16_t stream, int preset) {
  const uint8_t wanted = PresetByte(preset);
  const auto at = std::find_if(records_.begin(), records_.end(), [&](const auto& record) {
    return IsOf(record, type, stream) && record->preset == wanted;
  });
  // Erasing the end iterator is undefined, hence the test.
  if (at != records_.end()) records_.erase(at);
}

void CReduceObjectArray::RemoveObjectOfType(SGuid type, int preset) { RemoveObjectOfTypeForStream(type, 0, preset); }

void CReduceObjectArray::RemoveAllObjectsOfTypeForStream(SGuid type, uint16_t stream) {
  std::erase_if(records_, [&](const auto& record) { return IsOf(record, type, stream); });
}

void CReduceObjectArray::RemoveAllObjectsOfType(SGuid type) { RemoveAllObjectsOfTypeForStream(type, 0); }

void CReduceObjectArray::RemoveAllObjectsForStream(uint16_t stream) {
  std::erase_if(records_, [&](const auto& record) { return record && record->stream == stream; });
}

// Gives the span of stream numbers, not how many are in use: records on streams 2 and 5 alone give
// 5 - 2 + 1 = 4.
uint16_t CReduceObjectArray::numStreams() const {
  bool any = false;
  uint16_t lowest = 0;
  uint16_t highest = 0;
  for (const auto& record : records_) {
    if (!record) continue;
    lowest = any ? std::min(lowest, record->stream) : record->stream;
    highest = any ? std::max(highest, record->stream) : record->stream;
    any = true;
  }
  return any ? static_cast<uint16_t>(highest - lowest + 1) : 0;
}

}  // namespace tqa::reduce
