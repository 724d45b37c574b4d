#include "tqa/jpegls.h"

#include <charls/charls_jpegls_decoder.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tqa {

namespace {

// In C++ the C interface's result is the codec's scoped enumeration; 0 is success.
constexpr charls_jpegls_errc kSuccess{};

// One decoder over the stream, its headers read; released on every path.
class CDecoder {
 public:
  CDecoder(const void* source, size_t size) noexcept : decoder_(charls_jpegls_decoder_create()) {
    if (decoder_ == nullptr || source == nullptr || size == 0) return;
    charls_spiff_header spiff{};
    int32_t spiffFound = 0;
    charls_frame_info info{};
    if (charls_jpegls_decoder_set_source_buffer(decoder_, source, size) != kSuccess ||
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
      aligned.resize((f.decodedBytes + 1) / 2);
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
