// The temperature gather kernels. Each works through the list in blocks: the listed
// elements gathered into a block of the source type, converted there in place by the
// library's one scale loop (which picks its vector path once per block), then cast out.
#include "convert/tempgather.h"

#include <algorithm>
#include <utility>

#include "convert/elementtypes.h"
#include "convert/tempscale.h"
#include "tqa/numcast.h"

namespace tqa::reduce::convert {

namespace {

constexpr uint32_t kTempBlock = 512;

template <class S, class D>
void GatherConvertTemperature(const void* src, void* dst, const uint32_t* indices, uint32_t count, ETempType from,
                              ETempType to) noexcept {
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  S block[kTempBlock];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kTempBlock, count - done);
    for (uint32_t i = 0; i < n; ++i) block[i] = num::load<S>(s + size_t{indices[done + i]} * sizeof(S));
    ConvertTemperatureInPlace<S>(block, n, from, to);
    for (uint32_t i = 0; i < n; ++i) num::store<D>(d + (size_t{done} + i) * sizeof(D), num::convert<D>(block[i]));
    done += n;
  }
}

template <size_t... E>
constexpr std::array<TemperatureGatherFn, sizeof...(E)> MakeTable(std::index_sequence<E...>) noexcept {
  return {&GatherConvertTemperature<ElementType<E / kNumElementTypes>, ElementType<E % kNumElementTypes>>...};
}

}  // namespace

extern constexpr std::array<TemperatureGatherFn, 100> kGatherConvertTemperature =
    MakeTable(std::make_index_sequence<kNumElementTypes * kNumElementTypes>{});

}  // namespace tqa::reduce::convert
