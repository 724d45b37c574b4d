#include "tqa/bmp.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "imageio/refusal.h"
#include "platform/cpu.h"

namespace tqa {

namespace {

constexpr uint32_t kHeaderBytes = 54;

bool ReadSignature(IFile* file) {
  char sig[2] = {};
  return file->Read(sig, 2) == 2 && sig[0] == 'B' && sig[1] == 'M';
}

// Copies blue-green-red pixels as red-green-blue, from byte `from` on.
void CopySwappedPlain(uint8_t* __restrict out, const uint8_t* __restrict in, uint64_t bytes, uint64_t from) {
  for (uint64_t x = from; x + 2 < bytes; x += 3) {
    out[x] = in[x + 2];
    out[x + 1] = in[x + 1];
    out[x + 2] = in[x];
  }
}

// Five pixels a shuffle. Each store's 16th byte is rewritten by the next store or by
// the plain tail, so the result is the plain loop's.
__attribute__((target("ssse3"))) void CopySwappedSsse3(uint8_t* __restrict out, const uint8_t* __restrict in,
                                                       uint64_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  uint64_t x = 0;
  for (; x + 16 <= bytes; x += 15) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, order));
  }
  CopySwappedPlain(out, in, bytes, x);
}

void CopySwapped(uint8_t* out, const uint8_t* in, uint64_t bytes) {
  if (platform::CpuHas(platform::kCpuSsse3))
    CopySwappedSsse3(out, in, bytes);
  else
    CopySwappedPlain(out, in, bytes, 0);
}

}  // namespace

bool IsBMP(IFile* file) {
  if (!file) return false;
  file->SeekToBegin();
  const bool yes = ReadSignature(file);
  file->SeekToBegin();
  return yes;
}

bool LoadBMP(IFile* file, TypedImage& image) {
  if (!file || !ReadSignature(file)) return false;
  file->Seek(8, IFile::kCurrent);
  const uint32_t dataOffset = file->GetDWORD();
  const uint32_t infoSize = file->GetDWORD();
  const uint32_t width = file->GetDWORD();
  const uint32_t storedHeight = file->GetDWORD();
  const bool planesSkipped = file->SkipWORD();
  const uint16_t bitsPerPixel = file->GetWORD();
  const uint32_t compression = file->GetDWORD();
  const uint32_t imageSize = file->GetDWORD();
  file->Seek(16, IFile::kCurrent);
  if (!planesSkipped) return detail::Refused("LoadBMP", "header cut short");
  if (bitsPerPixel != 24 || compression != 0)
    return detail::Refused("LoadBMP", fmt::format("a bitmap of {} bits a pixel, compression {}, is not read "
                                                  "(only uncompressed 24-bit bitmaps are)",
                                                  bitsPerPixel, compression));
  // Both fields are signed in the format: a negative width is malformed, and a negative
  // height gives the rows from the top down.
  if (width > INT32_MAX) return detail::Refused("LoadBMP", "negative width");
  if (storedHeight == 0x80000000u) return detail::Refused("LoadBMP", "height out of range");
  const bool topDown = storedHeight > INT32_MAX;
  const uint32_t height = topDown ? 0u - storedHeight : storedHeight;

  // Rows are padded to four bytes, as every writer (ours included) stores them and as a
  // stated image size of 0 leaves them. A stated size of exactly 3 x width x height
  // (which differs from the padded one only when the width is not a multiple of 4) names
  // rows without padding, the form this reader has always taken.
  const uint64_t rowBytes = uint64_t{3} * width;
  const uint64_t unpadded = rowBytes * height;
  const uint64_t padded = ((rowBytes + 3) & ~uint64_t{3}) * height;
  uint64_t fileRow = 0;
  bool sized = true;
  if (imageSize == unpadded) fileRow = rowBytes;
  else if (imageSize == 0 || imageSize >= padded) fileRow = (rowBytes + 3) & ~uint64_t{3};
  else sized = false;

  // The pixels stand at byte 54, after the 40-byte information header, whatever the data
  // offset says; the larger headers of later versions cannot leave them there, so behind
  // one of those they stand where the offset says.
  uint64_t skip = 0;
  if (infoSize > 40 && dataOffset >= 14 + uint64_t{infoSize}) skip = dataOffset - kHeaderBytes;

  // With both factors below 2^31 none of these products can wrap 64 bits; never allocate
  // more than the stream can still deliver (the last row's padding may be missing). A
  // stated size that names neither row form is refused below, after the image is sized,
  // so its pixels, however their rows are laid out, must fit too.
  const uint64_t needed = unpadded == 0 ? 0 : sized ? skip + fileRow * (height - 1) + rowBytes : skip + unpadded;
  const int64_t size = file->GetSize();
  const int64_t position = file->GetPosition();
  if (size >= 0 && position >= 0 && needed > static_cast<uint64_t>(size > position ? size - position : 0))
    return detail::Refused("LoadBMP", "image larger than the file");

  image = TypedImage(EDataType::RGB24, width, height);
  if (!image.data && unpadded) return detail::Refused("LoadBMP", "out of memory");
  if (!sized)
    return detail::Refused("LoadBMP", fmt::format("stated image size {} fits neither padded nor unpadded rows of "
                                                  "{} x {} pixels",
                                                  imageSize, width, height));
  uint8_t* data = static_cast<uint8_t*>(image.data);
  if (!unpadded) return true;
  if (skip != 0 && file->Seek(static_cast<int64_t>(skip), IFile::kCurrent) < 0)
    return detail::Refused("LoadBMP", "the pixels cannot be reached");
  // Each row is read into a small buffer and copied to its place with its pixels turned
  // round. A stream that cannot tell its size may still end early; what it does not
  // deliver stays zero rather than uninitialised.
  const uint64_t stride = image.rowStride;
  std::vector<uint8_t> row(fileRow);
  for (uint64_t k = 0; k < height; ++k) {
    const uint64_t want = k + 1 < height ? fileRow : rowBytes;
    uint64_t done = 0;
    while (done < want) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(want - done, 0x40000000));
      const uint32_t got = file->Read(row.data() + done, chunk);
      done += got;
      if (got < chunk) break;
    }
    if (done < rowBytes) std::memset(row.data() + done, 0, rowBytes - done);
    const auto at = [&](uint64_t r) { return data + (topDown ? r : height - 1 - r) * stride; };
    CopySwapped(at(k), row.data(), rowBytes);
    if (done < want) {
      for (uint64_t rest = k + 1; rest < height; ++rest) std::memset(at(rest), 0, stride);
      break;
    }
  }
  return true;
}

bool SaveBMP(const TypedImageView& image, IFile* file, CPropertyArray /*options*/) {
  if (!file) return false;
  if (DataTypeWidth(image.type) < 3) return detail::Refused("SaveBMP", "element type narrower than RGB");
  if (image.width > UINT32_MAX || image.height > UINT32_MAX) return detail::Refused("SaveBMP", "image too large");
  const uint64_t rowBytes = 3 * image.width;
  if ((image.height > 1 && image.rowStride < rowBytes) || (!image.data && rowBytes && image.height))
    return detail::Refused("SaveBMP", "invalid view");
  const uint64_t padded = (rowBytes + 3) & ~uint64_t{3};
  uint64_t pixelBytes = 0;
  if (__builtin_mul_overflow(padded, image.height, &pixelBytes) || pixelBytes > UINT32_MAX - kHeaderBytes)
    return detail::Refused("SaveBMP", "image too large");

  // The header is little-endian whatever the stream's byte-order flag says.
  uint8_t header[kHeaderBytes] = {'B', 'M'};
  const auto put32 = [&header](size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, pixelBytes + kHeaderBytes);
  put32(10, kHeaderBytes);
  put32(14, 40);
  put32(18, image.width);
  put32(22, image.height);
  header[26] = 1;
  header[28] = 24;
  put32(34, pixelBytes);
  if (!file->WriteBytes(header, kHeaderBytes)) return detail::Refused("SaveBMP", "write error");

  std::vector<uint8_t> row(padded, 0);
  const uint8_t* base = static_cast<const uint8_t*>(image.data);
  for (uint64_t r = image.height; r-- > 0;) {
    const uint8_t* src = base + r * image.rowStride;
    for (uint64_t x = 0; x < rowBytes; x += 3) {
      row[x] = src[x + 2];
      row[x + 1] = src[x + 1];
      row[x + 2] = src[x];
    }
    if (!file->WriteBytes(row.data(), static_cast<uint32_t>(padded))) return detail::Refused("SaveBMP", "write error");
  }
  return true;
}

}  // namespace tqa
