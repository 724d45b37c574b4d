// Kernel instances for one group of destination types; the groups compile in parallel.
#include "temperature/kernel.h"

namespace tqa::temperature {

extern constexpr KernelRow kRowInt64 = MakeRow<int64_t>(ElementTypes{});
extern constexpr KernelRow kRowFlt32 = MakeRow<float>(ElementTypes{});
extern constexpr KernelRow kRowFlt64 = MakeRow<double>(ElementTypes{});

}  // namespace tqa::temperature
