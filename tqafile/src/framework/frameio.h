#pragma once
// Moving whole frames between streams, buffers and the callers' views, shared by the
// formats: transfers of 64-bit sizes through the 32-bit stream interface, the view
// checks and row copies of frames held in memory, and filters' frames into rows.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tqa/ifile.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"

namespace tqa::file::detail {

// True only when all n bytes arrived.
inline bool ReadFully(IFile& f, void* data, uint64_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(n, 1u << 30));
    if (f.Read(p, chunk) != chunk) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

inline bool WriteFully(IFile& f, const void* data, uint64_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(n, 1u << 30));
    if (f.Write(p, chunk) != chunk) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

// A piece of a frame as the file holds it: a header, a record, the pixels.
struct SFramePart {
  const void* data;
  uint64_t bytes;
};

// Up to this many bytes a frame's pieces are copied together and go to the file in one
// call, which costs more than the copy; larger pixels go from where they are.
inline constexpr uint64_t kGatherBytes = 16 << 10;

// The pieces one after the other at the stream's position: in one write where they come
// to kGatherBytes or less (gathered in buffer, which keeps its memory for the next frame),
// else the pieces before the last in one and the last from where it is. True only when
// every byte arrived.
inline bool WriteGathered(IFile& f, std::vector<uint8_t>& buffer, std::initializer_list<SFramePart> parts) {
  uint64_t total = 0;
  for (const SFramePart& p : parts) total += p.bytes;
  const SFramePart* last = parts.size() > 0 ? parts.end() - 1 : nullptr;
  const bool whole = total <= kGatherBytes || last == nullptr;
  buffer.resize(static_cast<size_t>(whole ? total : total - last->bytes));
  uint8_t* to = buffer.data();
  for (const SFramePart& p : parts) {
    if (!whole && &p == last) break;
    if (p.bytes > 0) std::memcpy(to, p.data, static_cast<size_t>(p.bytes));
    to += p.bytes;
  }
  return WriteFully(f, buffer.data(), buffer.size()) && (whole || WriteFully(f, last->data, last->bytes));
}

// Same element type, size and plane count, both with memory and rows wide enough for a
// row of pixels: what a row-by-row copy between them needs.
// Row bytes = width x element width, and nothing between rows: a frame as one block.
inline bool IsContiguous(const TypedImageView& view) {
  const uint64_t row = view.width * static_cast<uint64_t>(DataTypeWidth(view.type));
  return view.data != nullptr && view.rowStride == row;
}

inline bool SameShape(const TypedImageView& a, const TypedImageView& b) {
  const uint64_t row = a.width * static_cast<uint64_t>(DataTypeWidth(a.type));
  return a.type == b.type && a.width == b.width && a.height == b.height && a.planes == b.planes &&
         a.data != nullptr && b.data != nullptr && a.rowStride >= row && b.rowStride >= row;
}

// Row by row, each side advancing by its own row bytes; the views have the same shape.
inline void CopyRows(const TypedImageView& from, const TypedImageView& to) {
  const uint64_t bytes = from.width * static_cast<uint64_t>(DataTypeWidth(from.type));
  for (uint64_t y = 0; y < from.height; ++y) {
    std::memcpy(static_cast<uint8_t*>(to.data) + y * to.rowStride,
                static_cast<const uint8_t*>(from.data) + y * from.rowStride, bytes);
  }
}

// Frame filters write a frame into a view as one packed block. Into a view whose rows
// have padding, decode runs into a packed image of the view's type and size, whose rows
// then go to the view at its own row bytes; any other view goes to decode as it is.
template <class Decode>
bool DecodeIntoRows(const TypedImageView& view, Decode&& decode) {
  const int32_t bytes = DataTypeWidth(view.type);
  const bool padded = !view.empty() && view.data != nullptr && view.planes == 1 && view.height > 1 && bytes > 0 &&
                      view.rowStride > view.width * static_cast<uint64_t>(bytes);
  if (!padded) return decode(view);
  const TypedImage packed(view.type, view.width, view.height);
  if (packed.data == nullptr || !decode(packed.view())) return false;
  CopyRows(packed.view(), view);
  return true;
}

}  // namespace tqa::file::detail
