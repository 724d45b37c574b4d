#pragma once
// The most a reader of image data makes of a stream, as a function of the stream's size:
// the one rule of the image readers of every library.

#include <cstdint>

namespace tqa {

// What a decoder may produce from a stream of inputSize bytes. Pictures compress by far
// less than this ratio, and everything up to the floor is allowed whatever the input, so
// a header that claims a huge image over a few bytes is refused before any allocation.
inline uint64_t DecodedSizeLimit(int64_t inputSize) {
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  constexpr uint64_t kRatio = 4096;
  if (inputSize <= 0) return kFloor;
  const uint64_t n = static_cast<uint64_t>(inputSize);
  if (n > (uint64_t{1} << 50)) return uint64_t{1} << 62;
  return n * kRatio > kFloor ? n * kRatio : kFloor;
}

}  // namespace tqa
