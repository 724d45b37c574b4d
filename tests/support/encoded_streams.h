#pragma once
// Encoded streams the frame-filter tests decode, made by outside encoders: CharLS's own
// (linked by the test, the kit keeps the codec private), ffmpeg's jpegls encoder, and
// libjpeg's cjpeg with djpeg's reading of the result. Tests that include this link
// PkgConfig::CHARLS.

#include <charls/charls_jpegls_encoder.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace tqatest {

// A pattern with some noise, so that the codecs have something to predict and miss.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>((i * 3) ^ (x >> 27));
  }
  return v;
}

struct SEncoded {
  std::vector<uint8_t> raw;      // the source samples, little-endian
  std::vector<uint8_t> stream;   // the JPEG-LS stream
};

// CharLS's encoder, optionally with a SPIFF header; samples of bits bits in 1 or 2 bytes.
inline SEncoded CharLS(uint32_t width, uint32_t height, int32_t bits, int32_t components, bool spiff) {
  SEncoded e;
  const size_t sampleBytes = bits > 8 ? 2 : 1;
  e.raw = Pattern(size_t{width} * height * static_cast<size_t>(components) * sampleBytes, bits * 31 + components);
  if (sampleBytes == 2) {
    for (size_t i = 1; i < e.raw.size(); i += 2) e.raw[i] &= static_cast<uint8_t>((1u << (bits - 8)) - 1);
  }
  charls_jpegls_encoder* enc = charls_jpegls_encoder_create();
  const charls_frame_info info{width, height, bits, components};
  EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_set_frame_info(enc, &info)), 0);
  size_t capacity = 0;
  EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_get_estimated_destination_size(enc, &capacity)), 0);
  e.stream.resize(capacity + 1024);
  EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_set_destination_buffer(enc, e.stream.data(), e.stream.size())), 0);
  if (spiff) {
    EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_write_standard_spiff_header(
                  enc, components == 1 ? charls_spiff_color_space::grayscale : charls_spiff_color_space::rgb,
                  charls_spiff_resolution_units::aspect_ratio, 1, 1)),
              0);
  }
  EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_encode_from_buffer(enc, e.raw.data(), e.raw.size(), 0)), 0);
  size_t written = 0;
  EXPECT_EQ(static_cast<int>(charls_jpegls_encoder_get_bytes_written(enc, &written)), 0);
  charls_jpegls_encoder_destroy(enc);
  e.stream.resize(written);
  return e;
}

// ffmpeg's jpegls encoder over raw grey samples of 8 or 16 bits.
inline SEncoded Ffmpeg(uint32_t width, uint32_t height, bool sixteen) {
  TempDir dir;
  SEncoded e;
  e.raw = Pattern(size_t{width} * height * (sixteen ? 2 : 1), width + height);
  WriteFile(dir.file("in.raw"), e.raw);
  const std::string command = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt " + std::string(sixteen ? "gray16le" : "gray") +
                              " -s " + std::to_string(width) + "x" + std::to_string(height) + " -i " +
                              ShellQuote(dir.file("in.raw")) + " -frames:v 1 -c:v jpegls -f rawvideo -y " +
                              ShellQuote(dir.file("out.jls"));
  EXPECT_EQ(Run(command), 0) << command;
  e.stream = ReadFile(dir.file("out.jls"));
  std::remove(dir.file("in.raw").c_str());
  std::remove(dir.file("out.jls").c_str());
  return e;
}

struct SPpm {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

inline SPpm ReadPpm(const std::vector<uint8_t>& bytes) {
  SPpm p;
  std::string text(bytes.begin(), bytes.end());
  std::istringstream in(text);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  EXPECT_EQ(magic, "P6");
  const auto at = static_cast<size_t>(in.tellg());
  p.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return p;
}

}  // namespace tqatest
