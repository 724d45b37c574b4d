#include "tqa/jpegls.h"

#include <cstdint>

#include <charls/charls_jpegls_decoder.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tqa {

namespace {

// In C++ the C interface's result is the codec's scoped enumeration; 0 is success.
constexpr charls_jpegls_errc kSuccess{};

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0, kLastRestart = 0xD7, kTemporary = 0x01;

// The codec reads scan data until it meets a marker and, when the bytes end first, goes on
// asking for more for seconds on end. It is only ever handed a stream whose last scan is
// closed by a marker and whose last marker is the end of the image.
size_t StreamLength(const uint8_t* p, size_t n) noexcept {
  if (p == nullptr || n < 4 || p[0] != kMarker || p[1] != kStartOfImage) return 0;
  size_t i = 2;
  bool inScan = false;
  for (;;) {
    if (inScan) {
      // Bit stuffing: after an FF in scan data the next byte's high bit is 0, so an FF
      // followed by a byte with that bit set is a marker.
      while (i < n && !(p[i] == kMarker && i + 1 < n && p[i + 1] >= 0x80)) ++i;
    }
    if (i >= n || p[i] != kMarker) return 0;
    while (i < n && p[i] == kMarker) ++i;  // fill bytes before the marker
    if (i >= n) return 0;
    const uint8_t marker = p[i++];
    if (marker == kEndOfImage) return i;
    // A restart marker stands inside scan data, which goes on after it.
    if (marker >= kFirstRestart && marker <= kLastRestart) continue;
    inScan = false;
    // A second start of image follows the directory of a SPIFF header.
    if (marker == kStartOfImage || marker == kTemporary) continue;
    if (marker < 0xC0) return 0;  // not a marker
    if (n - i < 2) return 0;
    const size_t length = size_t{p[i]} << 8 | p[i + 1];
    if (length < 2 || length > n - i) return 0;
    i += length;
    inScan = marker == kStartOfScan;
  }
}

// One decoder over the stream up to its end of image, its headers read; released on
// every path.
class CDecoder {
 public:
  CDecoder(const void* source, size_t size) noexcept : decoder_(charls_jpegls_decoder_create()) {
    if (decoder_ == nullptr) return;
    const size_t length = StreamLength(static_cast<const uint8_t*>(source), size);
    if (length == 0) return;
    charls_spiff_header spiff{};
    int32_t spiffFound = 0;
    charls_frame_info info{};
    if (charls_jpegls_decoder_set_source_buffer(decoder_, source, length) != kSuccess ||
        charls_jpegls_decoder_read_spiff_header(decoder_, &spiff, &spiffFound) != kSuccess ||
        charls_jpegls_decoder_read_header(decoder_) != kSuccess ||
        charls_jpegls_decoder_get_frame_info(decoder_, &info) != kSuccess) {
      return;
    }
    size_t bytes = 0;
    if (charls_jpegls_decoder_get_destination_size(decoder_, 0, &bytes) != kSuccess) return;
    frame_ = SJpegLsFrame{info.width, info.height, info.bits_per_sample, info.component_count, bytes};
    ready_ = true;
  }
  ~CDecoder() { charls_jpegls_decoder_destroy(decoder_); }
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  bool ready() const noexcept { return ready_; }
  const SJpegLsFrame& frame() const noexcept { return frame_; }
  bool Decode(void* destination, size_t size) noexcept {
    return charls_jpegls_decoder_decode_to_buffer(decoder_, destination, size, 0) == kSuccess;
  }

 private:
  charls_jpegls_decoder* decoder_;
  SJpegLsFrame frame_;
  bool ready_ = false;
};

}  // namespace

size_t JpegLsStreamLength(const void* source, size_t sourceSize) noexcept {
  return StreamLength(static_cast<const uint8_t*>(source), sourceSize);
}

bool JpegLsReadFrame(const void* source, size_t sourceSize, SJpegLsFrame& frame) noexcept {
  CDecoder decoder(source, sourceSize);
  if (!decoder.ready()) return false;
  frame = decoder.frame();
  return true;
}

bool JpegLsDecode(void* destination, size_t destinationSize, const void* source, size_t sourceSize,
                  const SJpegLsFrame& expected) noexcept {
  if (destination == nullptr) return false;
  CDecoder decoder(source, sourceSize);
  if (!decoder.ready()) return false;
  const SJpegLsFrame& f = decoder.frame();
  if (f.width != expected.width || f.height != expected.height || f.bitsPerSample != expected.bitsPerSample ||
      f.components != expected.components || f.decodedBytes > destinationSize) {
    return false;
  }
  // The codec stores samples wider than a byte through pointers of their type: a
  // destination off their alignment (a caller's view may start anywhere) takes them from
  // an aligned block.
  if (f.bitsPerSample > 8 && reinterpret_cast<uintptr_t>(destination) % alignof(uint16_t) != 0) {
    std::vector<uint16_t> aligned;
    try {
      // Halved before it is rounded up: a size of the last byte the type holds would
      // wrap to an empty block.
      aligned.resize(f.decodedBytes / 2 + f.decodedBytes % 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!decoder.Decode(aligned.data(), f.decodedBytes)) return false;
    std::memcpy(destination, aligned.data(), f.decodedBytes);
    return true;
  }
  return decoder.Decode(destination, destinationSize);
}

}  // namespace tqa
