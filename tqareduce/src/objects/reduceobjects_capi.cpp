// Flat functions over record-object arrays.

#include <new>

#include "tqareduce/reduceobjectarray.h"
#include "tqareduce_objects.h"

extern "C" {

// Returns null when the allocation fails; the caller owns the array and must release it with
// tqareduceReduceObjects_Free.
tqareduceReduceObjects tqareduceReduceObjects_Alloc(void) {
  return reinterpret_cast<tqareduceReduceObjects>(new (std::nothrow) tqa::reduce::CReduceObjectArray());
}

void tqareduceReduceObjects_Free(tqareduceReduceObjects array) {
  // Deleting null does nothing.
  delete reinterpret_cast<tqa::reduce::CReduceObjectArray*>(array);
}

}  // extern "C"
