#pragma once
// libpng reading a file's bytes from memory, for the benchmarks' bare peers.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tqabench {

struct SPngSource {
  const uint8_t* data;
  size_t left;
};

// libpng's read procedure over an SPngSource; a read past its end is libpng's error.
inline void PngReadMemory(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<SPngSource*>(png_get_io_ptr(png));
  if (n > s->left) png_error(png, "short");
  std::memcpy(out, s->data, n);
  s->data += n;
  s->left -= n;
}

}  // namespace tqabench
