// Flat functions over frame info records.

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "flathandle.h"
#include "tqa/flatguard.h"
#include "tqa_basics.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce_frameinfo.h"

// tqareduceFrameInfo_time copies the record as raw bytes, which needs equal sizes and a trivially
// copyable source. The check cannot notice two swapped fields of equal width, so keep both
// declarations in the same order.
static_assert(sizeof(tqaSDateTime) == sizeof(tqa::SDateTime) && std::is_trivially_copyable_v<tqa::SDateTime>,
              "the flat date-time record mirrors tqa::SDateTime field by field");

namespace {

using tqa::reduce::CFrameInfoReduceObject;
using Holder = std::shared_ptr<CFrameInfoReduceObject>;

// A handle refers to a shared pointer, as Record reads it back, and not to the record itself, so
// the host's handle shares ownership with the array or other holders.
tqareduceFrameInfo Handle(Holder record) { return tqa::reduce::flat::NewHandle<tqareduceFrameInfo>(std::move(record)); }

// The record behind a handle; null for a null handle and for a holder left empty.
const CFrameInfoReduceObject* Record(tqareduceFrameInfo info) {
  return info ? reinterpret_cast<Holder*>(info)->get() : nullptr;
}

// Constructing a std::string from a null pointer is undefined, so a null name becomes the empty
// name and is looked up like another unknown name.
std::string Name(const char* name) { return name ? std::string(name) : std::string(); }

// The text the getter reads from a record, copied for the host; a copy of the empty text
// when there is no record, null only when no copy can be made.
template <class Read>
char* Text(tqareduceFrameInfo info, Read read) {
  return tqa::flat::Guarded(nullptr, [&]() -> char* {
    const CFrameInfoReduceObject* record = Record(info);
    // The string that read returns lives until the end of this full expression, so c_str() stays
    // valid while tqaStrDup copies it.
    return tqaStrDup(record ? read(*record).c_str() : "");
  });
}

// A negative index lies beyond the entries as much as one past the last does.
uint32_t Index(int32_t index) { return index < 0 ? CFrameInfoReduceObject::kNoIndex : static_cast<uint32_t>(index); }

}  // namespace

extern "C" {

// With create the array is asked to make the record if needed; the result is handed out as a new
// handle to be released with tqareduceFrameInfo_Free.
tqareduceFrameInfo tqareduceReduceObjects_GetFrameInfo(tqareduceReduceObjects array, uint8_t preset, bool create) {
  if (array == nullptr) return nullptr;
  return tqa::flat::Guarded(static_cast<tqareduceFrameInfo>(nullptr), [&] {
    return Handle(reinterpret_cast<tqa::reduce::CReduceObjectArray*>(array)->GetFrameInfo(preset, create));
  });
}

tqareduceFrameInfo tqareduceFrameInfo_Alloc(void) {
  return tqa::flat::Guarded(static_cast<tqareduceFrameInfo>(nullptr), [] {
    return Handle(tqa::reduce::reduceObjectFactory()->Create<CFrameInfoReduceObject>());
  });
}

void tqareduceFrameInfo_Free(tqareduceFrameInfo info) {
  tqa::reduce::flat::FreeHandle<CFrameInfoReduceObject>(info);
}

// Returns kNoIndex both for an unknown name and for a handle without a record.
uint32_t tqareduceFrameInfo_GetIndex(tqareduceFrameInfo info, const char* name) {
  return tqa::flat::Guarded(CFrameInfoReduceObject::kNoIndex, [&] {
    const CFrameInfoReduceObject* record = Record(info);
    return record ? record->GetIndex(Name(name)) : CFrameInfoReduceObject::kNoIndex;
  });
}

// An index without an entry gives the empty text, because GetAt then returns an empty entry. The
// same holds for the three getters below.
char* tqareduceFrameInfo_GetNameAt(tqareduceFrameInfo info, int32_t index) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetNameAt(Index(index)); });
}

char* tqareduceFrameInfo_GetValueAt(tqareduceFrameInfo info, int32_t index) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetValueAt(Index(index)); });
}

char* tqareduceFrameInfo_GetUnitAt(tqareduceFrameInfo info, int32_t index) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetUnitAt(Index(index)); });
}

char* tqareduceFrameInfo_GetTypeAt(tqareduceFrameInfo info, int32_t index) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetTypeAt(Index(index)); });
}

char* tqareduceFrameInfo_GetValue(tqareduceFrameInfo info, const char* name) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetValue(Name(name)); });
}

char* tqareduceFrameInfo_GetUnit(tqareduceFrameInfo info, const char* name) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetUnit(Name(name)); });
}

char* tqareduceFrameInfo_GetType(tqareduceFrameInfo info, const char* name) {
  return Text(info, [&](const CFrameInfoReduceObject& r) { return r.GetType(Name(name)); });
}

// The built-in entries count, so an existing record reports at least 4 and 0 means that there is
// no record.
uint32_t tqareduceFrameInfo_numEntries(tqareduceFrameInfo info) {
  const CFrameInfoReduceObject* record = Record(info);
  return record ? record->NumEntries() : 0;
}

// A record of frame 0 and a missing record both read 0; numEntries tells them apart.
uint64_t tqareduceFrameInfo_frame(tqareduceFrameInfo info) {
  const CFrameInfoReduceObject* record = Record(info);
  return record ? record->frame : 0;
}

// Gives the raw byte, so "no preset" reads 255 here, while the text of the Preset entry reads -1.
uint8_t tqareduceFrameInfo_preset(tqareduceFrameInfo info) {
  const CFrameInfoReduceObject* record = Record(info);
  return record ? record->preset : 0;
}

tqaSDateTime tqareduceFrameInfo_time(tqareduceFrameInfo info) {
  // Zeroed first, so a missing record gives a date-time with zero in its fields.
  tqaSDateTime out{};
  if (const CFrameInfoReduceObject* record = Record(info)) {
    const tqa::SDateTime fields = record->frameTime.ToStruct();
    std::memcpy(&out, &fields, sizeof out);
  }
  return out;
}

// The result has one byte, so the low eight bits of the source are kept: a value of 0x102 would
// read 2.
uint8_t tqareduceFrameInfo_timeSource(tqareduceFrameInfo info) {
  const CFrameInfoReduceObject* record = Record(info);
  return record ? static_cast<uint8_t>(static_cast<uint32_t>(record->timeSource) & 0xFF) : 0;
}

}  // extern "C"
