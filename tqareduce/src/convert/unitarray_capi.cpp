// Flat functions over unit lists.
#include <vector>

#include "tqa/flatguard.h"
#include "tqa/unit.h"
#include "tqareduce_unitarray.h"

namespace {

using Units = std::vector<tqa::EUnit>;

// The handle is the vector's own address under another type, so a null handle becomes a null list,
// which both readers test for.
const Units* Held(tqareduceUnitArray units) noexcept { return reinterpret_cast<const Units*>(units); }

}  // namespace

extern "C" {

void tqareduceUnitArray_Free(tqareduceUnitArray units) {
  // Ends the list's life, so the handle must not be used again; deleting a null one does nothing.
  tqa::flat::Guarded([&] { delete reinterpret_cast<Units*>(units); });
}

int32_t tqareduceUnitArray_at(tqareduceUnitArray units, uint32_t index) {
  return tqa::flat::Guarded(static_cast<int32_t>(tqa::EUnit::None), [&] {
    const Units* list = Held(units);
    // The index is compared with the size before the access: in a list of 3, index 3 gives None.
    return list != nullptr && index < list->size() ? static_cast<int32_t>((*list)[index])
                                                   : static_cast<int32_t>(tqa::EUnit::None);
  });
}

uint64_t tqareduceUnitArray_size(tqareduceUnitArray units) {
  return tqa::flat::Guarded(uint64_t{0}, [&] {
    const Units* list = Held(units);
    return list != nullptr ? static_cast<uint64_t>(list->size()) : uint64_t{0};
  });
}

}  // extern "C"
