#pragma once
// What the two Tolvane filter targets add to the shared run: the shared run hands
// StoreFrame a destination of the pixels' size, shorter than any frame with a header;
// here one as long as the chunk, so that the copies run too.
#include <cstring>

#include "filter_fuzz.h"

namespace tolvanefuzz {

template <class Filter>
void StoreWhole(const uint8_t* data, size_t size, tqa::SGuid type) {
  if (size < 8) return;
  const uint16_t width = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint16_t height = static_cast<uint16_t>(data[2] | data[3] << 8);
  filterfuzz::SBlock chunk(size - 8);
  if (chunk.size > 0) std::memcpy(chunk.bytes.get(), data + 8, chunk.size);
  filterfuzz::SBlock out(chunk.size);
  Filter filter;
  if (filter.StoreFrame(chunk.span(), type, width, height, data[7], data[7] / 2, out.span()))
    filterfuzz::Touch(out.bytes.get(), out.size);
}

}  // namespace tolvanefuzz
