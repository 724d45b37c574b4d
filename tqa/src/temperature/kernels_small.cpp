// Kernel instances for one group of destination types; the groups compile in parallel.
#include "temperature/kernel.h"

namespace tqa::temperature {

extern constexpr KernelRow kRowInt8 = MakeRow<int8_t>(ElementTypes{});
extern constexpr KernelRow kRowUInt8 = MakeRow<uint8_t>(ElementTypes{});
extern constexpr KernelRow kRowInt16 = MakeRow<int16_t>(ElementTypes{});

}  // namespace tqa::temperature
