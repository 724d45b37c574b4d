#pragma once
// The gather-and-cast kernels behind a table of 200 entries: GatherCast (status bytes
// set to 0) at 10 * source + destination, GatherCastWithStatus (status bytes copied from
// the source's plane) at 100 + 10 * source + destination. Callers check both type codes
// (convert::IsElementType) before they index it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tqa::reduce::convert {

// One signature for both families: GatherCast ignores srcStatus and writes dstStatus
// when it is not null; GatherCastWithStatus needs both planes.
using GatherFn = void (*)(const void* src, const uint8_t* srcStatus, void* dst, uint8_t* dstStatus,
                          const uint32_t* indices, uint32_t count) noexcept;

inline constexpr std::size_t kGatherEntries = 200;
inline constexpr std::size_t kGatherWithStatus = 100;

extern const std::array<GatherFn, kGatherEntries> kGatherCast;

}  // namespace tqa::reduce::convert
