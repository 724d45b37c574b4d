// The display scaler's conversions into indices, RGB and RGBA: through the method of the
// scale mode for 16-bit frames, or one byte of a colour frame (or an 8-bit frame) as it is.
#include <cstring>
#include <vector>

#include "scalerviews.h"
#include "tqa/numcast.h"
#include "tqareduce/scaler.h"

namespace tqa::reduce {

namespace {

constexpr uint32_t kOpaque = 255u << 24;

// The colour modes: each source pixel (rgb24 or uint8) becomes one output pixel by
// `put(out, in)`, row by row at each view's own row bytes.
template <class Put>
void EachPixel(const TypedImageView& source, const TypedImageView& destination, uint64_t inBytes,
               uint64_t outBytes, const Put& put) {
  const auto* in = static_cast<const uint8_t*>(source.data);
  auto* out = static_cast<uint8_t*>(destination.data);
  for (uint64_t y = 0; y < source.height; ++y) {
    const uint8_t* s = in + y * source.rowStride;
    uint8_t* d = out + y * destination.rowStride;
    for (uint64_t x = 0; x < source.width; ++x) put(d + x * outBytes, s + x * inBytes);
  }
}

// The type a colour mode reads: rgb24 for the channel modes and RGB, uint8 for None.
EDataType ColourSource(ScaleMode mode) noexcept {
  return mode == ScaleMode::None ? EDataType::UInt8 : EDataType::RGB24;
}

// The byte of an rgb24 pixel that a channel mode shows.
int Channel(ScaleMode mode) noexcept { return static_cast<int>(mode) - static_cast<int>(ScaleMode::Red); }

bool IsMethod(ScaleMode mode) noexcept { return mode < ScaleMode::Red || mode > ScaleMode::None; }

}  // namespace

void CScaler::ToIndexed(TypedImageView source, TypedImageView destination) const {
  const uint64_t w = source.width, h = source.height;
  if (source.empty() || !scaler::Readable(source) || !scaler::Holds(destination, w, h, 1)) return;
  std::vector<uint16_t> copy;
  const uint16_t* pixels = source.type == EDataType::UInt16 ? scaler::Samples(source, copy) : nullptr;
  auto* out = static_cast<uint8_t*>(destination.data);
  const uint32_t w32 = static_cast<uint32_t>(w), h32 = static_cast<uint32_t>(h);
  switch (scaleMode_) {
    case ScaleMode::Linear:
    case ScaleMode::PE:
    case ScaleMode::DDE:
    case ScaleMode::APE:
      if (source.type != EDataType::UInt16) return;
      if (scaleMode_ == ScaleMode::Linear) linearScaler_.ToIndexed(pixels, w32, h32, destination.rowStride, out);
      if (scaleMode_ == ScaleMode::PE) clheScaler_.ToIndexed(pixels, w32, h32, destination.rowStride, out);
      if (scaleMode_ == ScaleMode::DDE) ddeScaler_.ToIndexed(pixels, w32, h32, destination.rowStride, out);
      if (scaleMode_ == ScaleMode::APE) claheScaler_.ToIndexed(pixels, w32, h32, destination.rowStride, out);
      return;
    case ScaleMode::Red:
    case ScaleMode::Green:
    case ScaleMode::Blue: {
      if (source.type != EDataType::RGB24) return;
      const int c = Channel(scaleMode_);
      EachPixel(source, destination, 3, 1, [c](uint8_t* d, const uint8_t* s) { *d = s[c]; });
      return;
    }
    case ScaleMode::None:
      if (source.type != EDataType::UInt8) return;
      EachPixel(source, destination, 1, 1, [](uint8_t* d, const uint8_t* s) { *d = *s; });
      return;
    default:
      // RGB has no single index, and a mode beyond the list no method to ask.
      return;
  }
}

void CScaler::ToRGB(TypedImageView source, TypedImageView destination, const SRGB* palette) const {
  const uint64_t w = source.width, h = source.height;
  if (source.empty() || !scaler::Readable(source) || !scaler::Holds(destination, w, h, 3)) return;
  if (IsMethod(scaleMode_)) {
    // The methods read 16-bit samples: any other source would be read past its end.
    if (source.type != EDataType::UInt16 || palette == nullptr) return;
    std::vector<uint16_t> copy;
    const uint16_t* pixels = scaler::Samples(source, copy);
    auto* out = static_cast<uint8_t*>(destination.data);
    const uint32_t w32 = static_cast<uint32_t>(w), h32 = static_cast<uint32_t>(h);
    const uint64_t pitch = destination.rowStride;
    switch (scaleMode_) {
      case ScaleMode::Linear: linearScaler_.ToRGB(pixels, w32, h32, pitch, out, palette); break;
      case ScaleMode::DDE: ddeScaler_.ToRGB(pixels, w32, h32, pitch, out, palette); break;
      case ScaleMode::APE: claheScaler_.ToRGB(pixels, w32, h32, pitch, out, palette); break;
      default: clheScaler_.ToRGB(pixels, w32, h32, pitch, out, palette); break;
    }
    return;
  }
  if (source.type != ColourSource(scaleMode_)) return;
  if (scaleMode_ == ScaleMode::None) {
    EachPixel(source, destination, 1, 3, [](uint8_t* d, const uint8_t* s) { d[0] = d[1] = d[2] = *s; });
  } else if (scaleMode_ == ScaleMode::RGB) {
    EachPixel(source, destination, 3, 3, [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 3); });
  } else {
    const int c = Channel(scaleMode_);
    EachPixel(source, destination, 3, 3, [c](uint8_t* d, const uint8_t* s) {
      d[0] = d[1] = d[2] = 0;
      d[c] = s[c];
    });
  }
}

void CScaler::ToRGBA(TypedImageView source, TypedImageView destination, const uint32_t* palette) const {
  const uint64_t w = source.width, h = source.height;
  if (source.empty() || !scaler::Readable(source)) return;
  if (IsMethod(scaleMode_)) {
    // Packed words, W x H of them in a row: the methods store whole words, into a copy
    // where the destination lies off their alignment.
    if (source.type != EDataType::UInt16 || palette == nullptr || !scaler::Holds(destination, w, h, 4)) return;
    std::vector<uint16_t> samples;
    const uint16_t* pixels = scaler::Samples(source, samples);
    std::vector<uint32_t> words;
    if (!scaler::Aligned<uint32_t>(destination.data)) words.resize(w * h);
    uint32_t* out = words.empty() ? static_cast<uint32_t*>(destination.data) : words.data();
    const uint32_t w32 = static_cast<uint32_t>(w), h32 = static_cast<uint32_t>(h);
    switch (scaleMode_) {
      case ScaleMode::Linear: linearScaler_.ToRGBA(pixels, w * h, out, palette); break;
      case ScaleMode::DDE: ddeScaler_.ToRGBA(pixels, w * h, out, palette); break;
      case ScaleMode::APE: claheScaler_.ToRGBA(pixels, w32, h32, out, palette); break;
      default: clheScaler_.ToRGBA(pixels, w * h, out, palette); break;
    }
    if (!words.empty()) std::memcpy(destination.data, words.data(), words.size() * sizeof(uint32_t));
    return;
  }
  if (source.type != ColourSource(scaleMode_) || !scaler::Holds(destination, w, h, 4)) return;
  if (scaleMode_ == ScaleMode::None) {
    EachPixel(source, destination, 1, 4,
              [](uint8_t* d, const uint8_t* s) { num::store<uint32_t>(d, *s * 65793u + kOpaque); });
  } else if (scaleMode_ == ScaleMode::RGB) {
    EachPixel(source, destination, 3, 4, [](uint8_t* d, const uint8_t* s) {
      num::store<uint32_t>(d, s[0] + (uint32_t{s[1]} << 8) + (uint32_t{s[2]} << 16) + kOpaque);
    });
  } else {
    const int c = Channel(scaleMode_);
    EachPixel(source, destination, 3, 4,
              [c](uint8_t* d, const uint8_t* s) { num::store<uint32_t>(d, (uint32_t{s[c]} << (8 * c)) + kOpaque); });
  }
}

}  // namespace tqa::reduce
