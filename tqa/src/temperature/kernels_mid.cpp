// Kernel instances for one group of destination types; the groups compile in parallel.
#include "temperature/kernel.h"

namespace tqa::temperature {

extern constexpr KernelRow kRowUInt16 = MakeRow<uint16_t>(ElementTypes{});
extern constexpr KernelRow kRowInt32 = MakeRow<int32_t>(ElementTypes{});
extern constexpr KernelRow kRowUInt32 = MakeRow<uint32_t>(ElementTypes{});

}  // namespace tqa::temperature
