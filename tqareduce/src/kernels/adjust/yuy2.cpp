#include "tqareduce/yuy2.h"

#include <cstddef>

#include "yuy2pixel.h"

namespace tqa::reduce {

void ConvertYUY2ToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept {
  if (count < 2) return;
  const std::ptrdiff_t pairs = count / 2;
  const std::ptrdiff_t last = count - 1;
  for (std::ptrdiff_t p = 0; p < pairs; ++p) {
    const uint8_t* s = source + 4 * p;
    const std::ptrdiff_t k = 2 * p;  // the pair's first pixel
    uint8_t* first = destination + 3 * (mirror ? last - k : k);
    uint8_t* second = destination + 3 * (mirror ? last - k - 1 : k + 1);
    yuy2::ToRGB(first, s[0], s[1], s[3]);
    yuy2::ToRGB(second, s[2], s[1], s[3]);
  }
}

}  // namespace tqa::reduce
