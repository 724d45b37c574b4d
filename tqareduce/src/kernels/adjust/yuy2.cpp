#include "tqareduce/yuy2.h"

#include <array>
#include <cstddef>

#include "yuy2pixel.h"

namespace tqa::reduce {

namespace {

// The terms of the integer rule as tables, so that a pixel costs lookups and additions
// without a branch; the sums and shifts are those of yuy2::ToRGB, so the bits agree.
struct STerms {
  std::array<int32_t, 256> luma{};    // 298 (Y - 16) + 128
  std::array<int32_t, 256> rFromV{};  // 409 E
  std::array<int32_t, 256> gFromU{};  // -100 D
  std::array<int32_t, 256> gFromV{};  // -208 E
  std::array<int32_t, 256> bFromU{};  // 516 D
  // Clamp of (sum >> 8) for every sum the terms can give: -277 ... 534.
  static constexpr int kClampBias = 384;
  std::array<uint8_t, 1024> clamp{};

  constexpr STerms() {
    for (int i = 0; i < 256; ++i) {
      luma[i] = 298 * (i - 16) + 128;
      rFromV[i] = 409 * (i - 128);
      gFromU[i] = -100 * (i - 128);
      gFromV[i] = -208 * (i - 128);
      bFromU[i] = 516 * (i - 128);
    }
    for (int i = 0; i < 1024; ++i) clamp[i] = yuy2::Clamp255(i - kClampBias);
  }
};

constexpr STerms kTerms;
static_assert((298 * 239 + 128 + 516 * 127) >> 8 < 1024 - STerms::kClampBias &&
              (298 * -16 + 128 - 516 * 128) >> 8 >= -STerms::kClampBias);

inline void Pixel(uint8_t* out, int32_t c, int32_t r, int32_t g, int32_t b) noexcept {
  out[0] = kTerms.clamp[((c + r) >> 8) + STerms::kClampBias];
  out[1] = kTerms.clamp[((c + g) >> 8) + STerms::kClampBias];
  out[2] = kTerms.clamp[((c + b) >> 8) + STerms::kClampBias];
}

// The byte positions of Y0, U, Y1 and V in a group of four.
template <int kY0, int kU, int kY1, int kV>
void Convert422(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept {
  const std::ptrdiff_t pairs = count / 2;
  if (pairs <= 0) return;
  // Mirrored, each group's block goes from the end backwards, second pixel first.
  const std::ptrdiff_t step = mirror ? -6 : 6;
  uint8_t* out = destination + (mirror ? 6 * (pairs - 1) : 0);
  const int first = mirror ? 3 : 0, second = mirror ? 0 : 3;
  for (std::ptrdiff_t k = 0; k < pairs; ++k, out += step) {
    const uint8_t* s = source + 4 * k;
    const int32_t r = kTerms.rFromV[s[kV]];
    const int32_t g = kTerms.gFromU[s[kU]] + kTerms.gFromV[s[kV]];
    const int32_t b = kTerms.bFromU[s[kU]];
    Pixel(out + first, kTerms.luma[s[kY0]], r, g, b);
    Pixel(out + second, kTerms.luma[s[kY1]], r, g, b);
  }
}

}  // namespace

void ConvertYUY2ToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept {
  Convert422<0, 1, 2, 3>(destination, source, count, mirror);
}

void ConvertUYVYToRGB(uint8_t* destination, const uint8_t* source, int count, bool mirror) noexcept {
  Convert422<1, 0, 3, 2>(destination, source, count, mirror);
}

}  // namespace tqa::reduce
