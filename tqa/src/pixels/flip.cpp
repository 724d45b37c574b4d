// Mirroring of images of raw pixels. Each row operation is a template over the pixel
// width, instantiated for the common widths so that the pixel copy is a fixed-size
// move; other widths take the general form.
#include <cstring>
#include <memory>
#include <utility>

#include "rowops.h"
#include "tqa/pixelops.h"

namespace tqa {

namespace {

using pixels::Byte;
using std::ptrdiff_t;

using PixelWidths = std::integer_sequence<int, 1, 2, 3, 4, 6, 8>;

// N > 0: pixels of N bytes; N == 0: of pb bytes, exchanged through scratch.
template <int N>
struct PixelsOf {
  // A constant for N > 0, which lets the copies below have a fixed size; pb is then ignored.
  static ptrdiff_t Width(int pb) { return N > 0 ? N : pb; }

  static void Exchange(Byte* a, Byte* b, int pb, Byte* scratch) {
    // The branch is chosen at compile time because a local array of N bytes cannot exist for N ==
    // 0.
    if constexpr (N > 0) {
      Byte t[N];
      std::memcpy(t, a, N);
      std::memcpy(a, b, N);
      std::memcpy(b, t, N);
    } else {
      std::memcpy(scratch, a, static_cast<std::size_t>(pb));
      std::memcpy(a, b, static_cast<std::size_t>(pb));
      std::memcpy(b, scratch, static_cast<std::size_t>(pb));
    }
  }

  // d = s reversed; the rows do not overlap.
  static void Reverse(Byte* __restrict d, const Byte* __restrict s, ptrdiff_t w, int pb) {
    // Pixels change places but the bytes inside each keep their order: two 3-byte pixels 012 345
    // become 345 012.
    const ptrdiff_t n = Width(pb);
    for (ptrdiff_t x = 0; x < w; ++x) std::memcpy(d + x * n, s + (w - 1 - x) * n, static_cast<std::size_t>(n));
  }

  static void ReverseInPlace(Byte* row, ptrdiff_t w, int pb, Byte* scratch) {
    const ptrdiff_t n = Width(pb);
    // Stopping at w / 2 leaves the middle pixel of an odd row alone, so Exchange never gets the
    // same pixel twice, which memcpy does not allow.
    for (ptrdiff_t x = 0; x < w / 2; ++x) Exchange(row + x * n, row + (w - 1 - x) * n, pb, scratch);
  }

  // Pixel x of a exchanged with pixel w - 1 - x of b, for every x.
  static void ExchangeReversed(Byte* a, Byte* b, ptrdiff_t w, int pb, Byte* scratch) {
    // The rows must be different. Within a single row each pair would be exchanged twice and end
    // up where it started, which is why flip handles its middle row with ReverseInPlace.
    const ptrdiff_t n = Width(pb);
    for (ptrdiff_t x = 0; x < w; ++x) Exchange(a + x * n, b + (w - 1 - x) * n, pb, scratch);
  }
};

struct RowOps {
  void (*reverse)(Byte*, const Byte*, ptrdiff_t, int);
  void (*reverseInPlace)(Byte*, ptrdiff_t, int, Byte*);
  void (*exchangeReversed)(Byte*, Byte*, ptrdiff_t, int, Byte*);
  bool needsScratch;
};

template <int N>
constexpr RowOps OpsFor() {
  return {&PixelsOf<N>::Reverse, &PixelsOf<N>::ReverseInPlace, &PixelsOf<N>::ExchangeReversed, N == 0};
}

template <int... N>
RowOps PickOps(int pb, std::integer_sequence<int, N...>) {
  // Starts from the general form. The fold stops at the first width equal to pb: 4 selects
  // OpsFor<4>, while 5 matches none and keeps OpsFor<0>.
  RowOps ops = OpsFor<0>();
  (void)((pb == N && (ops = OpsFor<N>(), true)) || ...);
  return ops;
}

RowOps OpsFor(int pb) { return PickOps(pb, PixelWidths{}); }

// The scratch pixel of the in-place forms, taken before any pixel is touched.
std::unique_ptr<Byte[]> Scratch(const RowOps& ops, int pb) {
  return ops.needsScratch ? std::unique_ptr<Byte[]>(new Byte[static_cast<std::size_t>(pb)]) : nullptr;
}

// Also keeps negative sizes away from the casts to size_t, where they would become huge.
bool Empty(int width, int height, int pixelBytes) { return width <= 0 || height <= 0 || pixelBytes <= 0; }

// Every row reversed into dst, from the same row or (upsideDown) from the mirrored one.
void ReverseRows(void* dst, void* src, int width, int height, int pixelBytes, int dstStride, int srcStride,
                 bool upsideDown) {
  if (Empty(width, height, pixelBytes)) return;
  const RowOps ops = OpsFor(pixelBytes);
  const ptrdiff_t ds = pixels::RowStride(dstStride, width, pixelBytes);
  const ptrdiff_t ss = pixels::RowStride(srcStride, width, pixelBytes);
  for (ptrdiff_t y = 0; y < height; ++y) {
    // With upsideDown and a height of 3, rows 0, 1, 2 are read from rows 2, 1, 0.
    ops.reverse(pixels::Row(dst, ds, y), pixels::Row(src, ss, upsideDown ? height - 1 - y : y), width, pixelBytes);
  }
}

}  // namespace

// Mirrors in both directions, which is a half turn of the image. The two images must not overlap.
void flip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride, int srcStride) {
  ReverseRows(dst, src, width, height, pixelBytes, dstStride, srcStride, true);
}

void hflip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride, int srcStride) {
  ReverseRows(dst, src, width, height, pixelBytes, dstStride, srcStride, false);
}

void vflip(void* dst, void* src, int width, int height, int pixelBytes, int dstStride, int srcStride) {
  if (Empty(width, height, pixelBytes)) return;
  const ptrdiff_t ds = pixels::RowStride(dstStride, width, pixelBytes);
  const ptrdiff_t ss = pixels::RowStride(srcStride, width, pixelBytes);
  // Widened before multiplying, so a wide row cannot overflow int. Padding between rows is not
  // copied.
  const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
  for (ptrdiff_t y = 0; y < height; ++y) {
    std::memcpy(pixels::Row(dst, ds, y), pixels::Row(src, ss, height - 1 - y), rowBytes);
  }
}

void flip(void* image, int width, int height, int pixelBytes, int stride) {
  if (Empty(width, height, pixelBytes)) return;
  const RowOps ops = OpsFor(pixelBytes);
  // If this allocation throws, the image is still unchanged.
  const auto scratch = Scratch(ops, pixelBytes);
  const ptrdiff_t s = pixels::RowStride(stride, width, pixelBytes);
  // Each step finishes two rows, one from each half. With a height of 5 it pairs rows 0 and 4,
  // then 1 and 3.
  for (ptrdiff_t y = 0; y < height / 2; ++y) {
    ops.exchangeReversed(pixels::Row(image, s, y), pixels::Row(image, s, height - 1 - y), width, pixelBytes,
                         scratch.get());
  }
  // The middle row of an odd height has no partner and is its own mirror row, so it only needs
  // reversing.
  if (height % 2 != 0) ops.reverseInPlace(pixels::Row(image, s, height / 2), width, pixelBytes, scratch.get());
}

void hflip(void* image, int width, int height, int pixelBytes, int stride) {
  if (Empty(width, height, pixelBytes)) return;
  const RowOps ops = OpsFor(pixelBytes);
  const auto scratch = Scratch(ops, pixelBytes);
  const ptrdiff_t s = pixels::RowStride(stride, width, pixelBytes);
  for (ptrdiff_t y = 0; y < height; ++y) ops.reverseInPlace(pixels::Row(image, s, y), width, pixelBytes, scratch.get());
}

void vflip(void* image, int width, int height, int pixelBytes, int stride) {
  if (Empty(width, height, pixelBytes)) return;
  const ptrdiff_t s = pixels::RowStride(stride, width, pixelBytes);
  const auto rowBytes = static_cast<ptrdiff_t>(width) * pixelBytes;
  // Going past height / 2 would exchange the rows back again. An odd middle row stays as it is.
  for (ptrdiff_t y = 0; y < height / 2; ++y) {
    Byte* a = pixels::Row(image, s, y);
    Byte* b = pixels::Row(image, s, height - 1 - y);
    // Whole rows trade places, so the pixel width does not matter and no scratch pixel is needed.
    for (ptrdiff_t i = 0; i < rowBytes; ++i) std::swap(a[i], b[i]);
  }
}

}  // namespace tqa
