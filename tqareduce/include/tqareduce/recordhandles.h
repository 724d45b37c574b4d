#pragma once
// The record handles of the flat functions (source info, frame info, object parameters)
// as one family: every holder a flat function makes for a record is entered here and
// leaves at its _Free, so that a function taking a record of any family can tell a
// record handle from a handle of another kind, or from one already freed, without
// reading memory it does not know to be a live holder.

#include <memory>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce::flat {

// Reads the record out of a holder of one record class.
using RecordReader = std::shared_ptr<IReduceObject> (*)(const void* holder) noexcept;

template <class T>
std::shared_ptr<IReduceObject> ReadRecordHolder(const void* holder) noexcept {
  return *static_cast<const std::shared_ptr<T>*>(holder);
}

// Enters a holder made for a host; false when it cannot be entered (the heap is full),
// and the holder is then not to be handed out.
TQAREDUCE_API bool EnterRecordHandle(const void* holder, RecordReader read) noexcept;
// Takes a holder out before it is freed; one never entered is ignored.
TQAREDUCE_API void ForgetRecordHandle(const void* holder) noexcept;
// The record behind a live record handle (empty when its holder is); false when the
// pointer is no live record handle.
TQAREDUCE_API bool RecordOfHandle(const void* handle, std::shared_ptr<IReduceObject>& record) noexcept;

}  // namespace tqa::reduce::flat
