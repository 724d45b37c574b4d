// Row reordering between interleaved frames and frames that store their two fields one
// after the other, and the byte exchange.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "rowops.h"
#include "tqa/pixelops.h"

namespace tqa {

namespace {

using pixels::Byte;
using std::ptrdiff_t;

// Interleaved row i lies at field-sequential row FieldRow(i): even rows first.
ptrdiff_t FieldRow(ptrdiff_t i, ptrdiff_t height) { return i % 2 == 0 ? i / 2 : height / 2 + (i - 1) / 2; }
// And the interleaved row that field-sequential row j came from.
ptrdiff_t InterleavedRow(ptrdiff_t j, ptrdiff_t height) {
  return j < height / 2 ? 2 * j : 2 * (j - height / 2) + 1;
}

// Rearranges the rows in place so that row j receives the old row from(j), following
// each cycle of the permutation with one row of scratch.
template <class From>
void PermuteRows(void* image, ptrdiff_t height, ptrdiff_t stride, std::size_t rowBytes, From from) {
  std::unique_ptr<Byte[]> scratch(new Byte[rowBytes]);
  std::vector<bool> done(static_cast<std::size_t>(height), false);
  for (ptrdiff_t start = 0; start < height; ++start) {
    if (done[static_cast<std::size_t>(start)]) continue;
    std::memcpy(scratch.get(), pixels::Row(image, stride, start), rowBytes);
    ptrdiff_t j = start;
    for (ptrdiff_t k = from(j); k != start; j = k, k = from(j)) {
      std::memmove(pixels::Row(image, stride, j), pixels::Row(image, stride, k), rowBytes);
      done[static_cast<std::size_t>(j)] = true;
    }
    std::memcpy(pixels::Row(image, stride, j), scratch.get(), rowBytes);
    done[static_cast<std::size_t>(j)] = true;
  }
}

bool InPlaceApplies(int width, int height, int pixelBytes) {
  return width > 0 && pixelBytes > 0 && height >= 4 && height % 2 == 0;
}

// Whole rows of stride bytes, or the packed row when the stride is not positive.
std::size_t MovedRowBytes(ptrdiff_t stride, int width, int pixelBytes) {
  return stride > 0 ? static_cast<std::size_t>(stride)
                    : static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
}

bool CopyApplies(int width, int height, int pixelBytes) {
  return width > 0 && pixelBytes > 0 && height > 0 && height % 2 == 0;
}

}  // namespace

void interlace(void* dst, const void* src, int width, int height, int pixelBytes, int srcStride, int dstStride) {
  if (!CopyApplies(width, height, pixelBytes)) return;
  const ptrdiff_t ss = pixels::RowStride(srcStride, width, pixelBytes);
  const ptrdiff_t ds = pixels::RowStride(dstStride, width, pixelBytes);
  const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
  for (ptrdiff_t i = 0; i < height; ++i) {
    std::memcpy(pixels::Row(dst, ds, FieldRow(i, height)), pixels::Row(src, ss, i), rowBytes);
  }
}

void deinterlace(void* dst, const void* src, int width, int height, int pixelBytes, int srcStride, int dstStride) {
  if (!CopyApplies(width, height, pixelBytes)) return;
  const ptrdiff_t ss = pixels::RowStride(srcStride, width, pixelBytes);
  const ptrdiff_t ds = pixels::RowStride(dstStride, width, pixelBytes);
  const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
  const ptrdiff_t half = height / 2;
  for (ptrdiff_t k = 0; k < half; ++k) std::memcpy(pixels::Row(dst, ds, 2 * k), pixels::Row(src, ss, k), rowBytes);
  for (ptrdiff_t k = 0; k < half; ++k) {
    std::memcpy(pixels::Row(dst, ds, 2 * k + 1), pixels::Row(src, ss, half + k), rowBytes);
  }
}

void interlace(void* image, int width, int height, int pixelBytes, int stride) {
  if (!InPlaceApplies(width, height, pixelBytes)) return;
  const ptrdiff_t s = pixels::RowStride(stride, width, pixelBytes);
  const ptrdiff_t h = height;
  PermuteRows(image, h, s, MovedRowBytes(s, width, pixelBytes), [h](ptrdiff_t j) { return InterleavedRow(j, h); });
}

void deinterlace(void* image, int width, int height, int pixelBytes, int stride) {
  if (!InPlaceApplies(width, height, pixelBytes)) return;
  const ptrdiff_t s = pixels::RowStride(stride, width, pixelBytes);
  const ptrdiff_t h = height;
  PermuteRows(image, h, s, MovedRowBytes(s, width, pixelBytes), [h](ptrdiff_t i) { return FieldRow(i, h); });
}

void swap(void* a, void* b, int n) {
  auto* pa = static_cast<Byte*>(a);
  auto* pb = static_cast<Byte*>(b);
  for (int i = 0; i < n; ++i) std::swap(pa[i], pb[i]);
}

}  // namespace tqa
