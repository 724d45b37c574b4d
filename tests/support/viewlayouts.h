#pragma once
// Views whose rows are not aligned for their elements: a view may start at any address
// and carry any row stride, so readers and kernels that cast a row pointer to the element
// type fault under the sanitizer (an odd row stride moves every other row off its
// alignment). Each layout places a view of a given shape in a byte block of its own,
// with a guard byte pattern around and between the rows, so that a test can run the same
// call into every layout and compare the rows with those of a packed, aligned view.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

namespace tqatest {

struct SViewLayout {
  const char* name;
  uint64_t offset;      // bytes before the first row
  uint64_t padding;     // bytes after each row's pixels
};

// The packed, aligned reference first, then the layouts whose rows lie off alignment.
inline const std::vector<SViewLayout>& ViewLayouts() {
  static const std::vector<SViewLayout> layouts = {
      {"packed", 0, 0},
      {"packed at an odd address", 1, 0},
      {"odd row stride", 0, 1},
      {"odd address and row stride", 3, 5},
  };
  return layouts;
}

constexpr uint8_t kViewGuard = 0xA5;

// A view of type, width and height (and planes) laid out as the layout says, over a block
// filled with the guard byte. The block is 16-byte aligned, so an offset decides the
// address's alignment.
class CLaidOutView {
 public:
  CLaidOutView(tqa::EDataType type, uint64_t width, uint64_t height, const SViewLayout& layout, uint64_t planes = 1)
      : rowBytes_(width * static_cast<uint64_t>(tqa::DataTypeWidth(type))), layout_(layout) {
    view_.type = type;
    view_.width = width;
    view_.height = height;
    view_.planes = planes;
    view_.rowStride = rowBytes_ + layout.padding;
    view_.planeStride = view_.rowStride * height;
    block_.assign((layout.offset + view_.planeStride * planes + 16 + 15) / 16, Chunk{});
    std::memset(block_.data(), kViewGuard, block_.size() * sizeof(Chunk));
    view_.data = bytes() + layout.offset;
  }

  const tqa::TypedImageView& view() const { return view_; }
  tqa::TypedImageView& view() { return view_; }
  uint64_t rowBytes() const { return rowBytes_; }

  // The pixels row by row without the padding: what a packed view would hold.
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> out;
    out.reserve(rowBytes_ * view_.height * view_.planes);
    for (uint64_t p = 0; p < view_.planes; ++p)
      for (uint64_t y = 0; y < view_.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(view_.data) + p * view_.planeStride + y * view_.rowStride;
        out.insert(out.end(), row, row + rowBytes_);
      }
    return out;
  }
  // Fills the pixels from packed bytes, as an input view.
  void Fill(const std::vector<uint8_t>& packed) {
    size_t at = 0;
    for (uint64_t p = 0; p < view_.planes; ++p)
      for (uint64_t y = 0; y < view_.height && at + rowBytes_ <= packed.size(); ++y, at += rowBytes_) {
        uint8_t* row = static_cast<uint8_t*>(view_.data) + p * view_.planeStride + y * view_.rowStride;
        std::memcpy(row, packed.data() + at, rowBytes_);
      }
  }
  // True when no byte outside the pixels was written: not before the first row, not in a
  // row's padding, not after the last.
  bool GuardsKept() const {
    const uint8_t* b = bytes();
    const uint64_t total = block_.size() * sizeof(Chunk);
    for (uint64_t i = 0; i < total; ++i) {
      if (b[i] == kViewGuard || i < layout_.offset) {
        if (b[i] != kViewGuard) return false;
        continue;
      }
      const uint64_t at = i - layout_.offset;
      const bool inside = at < view_.planeStride * view_.planes && at % view_.rowStride < rowBytes_;
      if (!inside) return false;
    }
    return true;
  }

 private:
  struct alignas(16) Chunk {
    uint8_t b[16];
  };
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(block_.data()); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(block_.data()); }

  uint64_t rowBytes_;
  SViewLayout layout_;
  tqa::TypedImageView view_;
  std::vector<Chunk> block_;
};

// What one call gave in a layout: the bytes it produced (its output pixels, or a record of
// its results), whether the memory around the pixels was left alone, and whether it
// accepted the layout.
struct SLayoutRun {
  std::vector<uint8_t> result;
  bool guardsKept = true;
  bool ok = true;
};

// A call run with each of its variants (element types or widths) in every layout. One
// that takes packed pixels by its contract (rows false) sees only the layouts without
// row padding.
template <class Variant>
struct SLayoutCall {
  const char* what;
  std::vector<Variant> variants;
  bool rows;
  std::function<SLayoutRun(Variant, const SViewLayout&)> run;
};

// Every call accepts every layout it sees, keeps the guards and gives in each what it
// gives in the packed aligned one.
template <class Variant>
void ExpectTheSameInEveryLayout(const std::vector<SLayoutCall<Variant>>& calls) {
  for (const SLayoutCall<Variant>& call : calls) {
    SCOPED_TRACE(call.what);
    for (const Variant variant : call.variants) {
      SCOPED_TRACE(static_cast<int>(variant));
      SLayoutRun reference;
      for (const SViewLayout& layout : ViewLayouts()) {
        if (!call.rows && layout.padding != 0) continue;
        SCOPED_TRACE(layout.name);
        const SLayoutRun run = call.run(variant, layout);
        EXPECT_TRUE(run.ok);
        EXPECT_TRUE(run.guardsKept);
        if (layout.offset == 0 && layout.padding == 0) {
          reference = run;
          continue;
        }
        EXPECT_EQ(run.result, reference.result);
      }
    }
  }
}

}  // namespace tqatest
