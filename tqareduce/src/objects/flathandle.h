#pragma once
// The handles of the flat functions over one record class: a heap-held shared pointer
// that shares ownership of the record with the array it came from, cast to the handle
// type the class's C header declares. A handle whose holder is empty reads as null.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "tqa/flatguard.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/recordhandles.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce::flat {

// A new holder of the pointer as a handle; a record's holder is entered in the table of
// record handles, and is not handed out when it cannot be.
template <class Handle, class T>
Handle Hold(std::shared_ptr<T> pointer) noexcept {
  auto* holder = new (std::nothrow) std::shared_ptr<T>(std::move(pointer));
  if constexpr (std::is_base_of_v<IReduceObject, T>) {
    if (holder != nullptr && !EnterRecordHandle(holder, &ReadRecordHolder<T>)) {
      delete holder;
      return nullptr;
    }
  }
  return reinterpret_cast<Handle>(holder);
}

template <class Handle, class T>
Handle NewHandle(std::shared_ptr<T> record) {
  if (!record) return nullptr;
  return Hold<Handle>(std::move(record));
}

template <class T, class Handle>
T* Held(Handle handle) noexcept {
  return handle ? reinterpret_cast<std::shared_ptr<T>*>(handle)->get() : nullptr;
}

template <class T, class Handle>
void FreeHandle(Handle handle) noexcept {
  if constexpr (std::is_base_of_v<IReduceObject, T>) ForgetRecordHandle(handle);
  delete reinterpret_cast<std::shared_ptr<T>*>(handle);
}

// A handle to a new record of class T from the factory; the holder stays empty when the
// factory makes no T. Null only when the holder cannot be made.
template <class T, class Handle>
Handle AllocHandle() noexcept {
  return tqa::flat::Guarded(static_cast<Handle>(nullptr),
                            [] { return Hold<Handle>(reduceObjectFactory()->Create<T>()); });
}

// A new handle to the record get finds in the array behind an array handle; null for a
// null array and when nothing is found or made.
template <class Handle, class ArrayHandle, class Get>
Handle FromArray(ArrayHandle array, Get get) noexcept {
  if (array == nullptr) return nullptr;
  return tqa::flat::Guarded(static_cast<Handle>(nullptr),
                            [&] { return NewHandle<Handle>(get(*reinterpret_cast<CReduceObjectArray*>(array))); });
}

// What read gives for the record behind the handle; failure for a null handle and when
// read throws.
template <class T, class Handle, class R, class Read>
R ReadHeld(Handle handle, R failure, Read read) noexcept {
  return tqa::flat::Guarded(failure, [&]() -> R {
    const T* record = Held<T>(handle);
    return record ? static_cast<R>(read(*record)) : failure;
  });
}

}  // namespace tqa::reduce::flat
