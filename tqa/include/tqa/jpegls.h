#pragma once
// JPEG-LS decoding of a stream held in memory (an optional SPIFF header, then the JPEG-LS
// frame), the one decoder every JPEG-LS reader of the kit goes through. The codec is
// called through its C interface: nothing throws past it, and each of its error codes
// becomes a false result. It is handed only the stream up to its end-of-image marker, and
// only when there is one: bytes after it are ignored, and a stream without one is refused.

#include <cstddef>
#include <cstdint>

#include "tqa/export.h"

namespace tqa {

// The frame a JPEG-LS stream describes, and the bytes it decodes to with packed rows.
struct SJpegLsFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t bitsPerSample = 0;
  int32_t components = 0;
  uint64_t decodedBytes = 0;
};

// The bytes of the stream up to and including its end-of-image marker, found by walking
// its marker segments by their lengths and its scan data up to the marker that closes
// them; 0 when the bytes end first or hold something else where a marker belongs.
TQA_API size_t JpegLsStreamLength(const void* source, size_t sourceSize) noexcept;

// Reads the stream's headers; false when they cannot be read.
TQA_API bool JpegLsReadFrame(const void* source, size_t sourceSize, SJpegLsFrame& frame) noexcept;

// Decodes the stream into destination with packed rows when its frame has the expected
// width, height, bits per sample and component count and its decoded bytes fit in
// destinationSize (expected.decodedBytes is not looked at). False, with nothing written
// beyond what a failed decode leaves, when the frame differs, the headers cannot be read,
// the stream has no end-of-image marker or the data are damaged or cut short.
TQA_API bool JpegLsDecode(void* destination, size_t destinationSize, const void* source, size_t sourceSize,
                          const SJpegLsFrame& expected) noexcept;

}  // namespace tqa
