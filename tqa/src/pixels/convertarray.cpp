/*
 * Picks a conversion kernel at run time: the destination type selects a row function, which
 * returns the kernel for the source type.
 */
#include "tqa/convertarray.h"

#include "convertkernels.h"

namespace tqa {

namespace {

template <class... D>
constexpr std::array<pixels::ConvertFn (*)(int), sizeof...(D)> ConvertRows(pixels::TypeList<D...>) {
  return {&pixels::ConvertFrom<D>...};
}

constexpr auto kRows = ConvertRows(pixels::ConvertTypes{});

}  // namespace

void ConvertArray(STypedData dst, STypedData src, uint32_t count) {
  const int d = pixels::ConvertIndex(dst.type);
  const int s = pixels::ConvertIndex(src.type);
  // Types outside ConvertTypes, such as UInt64, leave dst unchanged without reporting it.
  if (d < 0 || s < 0 || count == 0 || dst.data == nullptr || src.data == nullptr) return;
  kRows[static_cast<std::size_t>(d)](s)(dst.data, src.data, count);
}

}  // namespace tqa
