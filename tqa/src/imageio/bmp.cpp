#include "tqa/bmp.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "imageio/refusal.h"
#include "platform/cpu.h"

namespace tqa {

namespace {

constexpr uint32_t kHeaderBytes = 54;
// Rows a read at a time: below the allocator's threshold for fresh pages, within the cache.
constexpr uint64_t kRunBytes = 96 * 1024;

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

uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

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
  // The file header and as much of an information header as is read, in one read; the
  // header is little-endian whatever the stream's byte-order flag says.
  uint8_t header[kHeaderBytes] = {'B', 'M'};
  const uint32_t got = file->Read(header + 2, kHeaderBytes - 2);
  const uint64_t consumed = 2 + uint64_t{got};
  if (consumed < 18) return detail::Refused("LoadBMP", "header cut short");
  const uint32_t dataOffset = Get32(header + 10);
  const uint32_t infoSize = Get32(header + 14);
  // The 12-byte header of OS/2 has 16-bit sizes and neither compression nor image size;
  // the Windows header of 40 bytes begins every larger one.
  const bool core = infoSize == 12;
  if (!core && infoSize < 40)
    return detail::Refused("LoadBMP", fmt::format("an information header of {} bytes is not read (the 12-byte one "
                                                  "of OS/2 and the Windows ones of 40 bytes or more are)",
                                                  infoSize));
  const uint64_t headersEnd = core ? 14 + 12 : 14 + 40;
  if (consumed < headersEnd) return detail::Refused("LoadBMP", "header cut short");
  const uint32_t width = core ? Get16(header + 18) : Get32(header + 18);
  const uint32_t storedHeight = core ? Get16(header + 20) : Get32(header + 22);
  const uint32_t bitsPerPixel = core ? Get16(header + 24) : Get16(header + 28);
  const uint32_t compression = core ? 0 : Get32(header + 30);
  const uint32_t imageSize = core ? 0 : Get32(header + 34);
  if (bitsPerPixel != 24 || compression != 0)
    return detail::Refused("LoadBMP", fmt::format("a bitmap of {} bits a pixel, compression {}, is not read "
                                                  "(only uncompressed 24-bit bitmaps are)",
                                                  bitsPerPixel, compression));
  // Both fields are signed in the Windows headers: a negative width is malformed, and a
  // negative height gives the rows from the top down.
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

  // The pixels stand where the data offset says, which a colour table or a larger header
  // moves on; they cannot begin inside the headers nor past the end of the file.
  const int64_t size = file->GetSize();
  const int64_t position = file->GetPosition();
  const bool sizeKnown = size >= 0 && position >= 0 && static_cast<uint64_t>(position) >= consumed;
  const uint64_t fileBytes = sizeKnown ? static_cast<uint64_t>(size) - (static_cast<uint64_t>(position) - consumed) : 0;
  const uint64_t headers = 14 + uint64_t{infoSize};
  if (dataOffset < headers)
    return detail::Refused("LoadBMP", fmt::format("the data offset {} lies inside the headers, which end at byte {}",
                                                  dataOffset, headers));
  if (sizeKnown && dataOffset > fileBytes)
    return detail::Refused("LoadBMP", fmt::format("the data offset {} lies past the end of the file of {} bytes",
                                                  dataOffset, fileBytes));

  // With both factors below 2^31 none of these products can wrap 64 bits; never allocate
  // more than the stream can still deliver (the last row's padding may be missing). A
  // stated size that names neither row form is refused below, after the image is sized,
  // so its pixels, however their rows are laid out, must fit too.
  const uint64_t needed = unpadded == 0 ? 0 : sized ? fileRow * (height - 1) + rowBytes : unpadded;
  if (sizeKnown && needed > fileBytes - dataOffset) return detail::Refused("LoadBMP", "image larger than the file");

  image = TypedImage(EDataType::RGB24, width, height);
  if (!image.data && unpadded) return detail::Refused("LoadBMP", "out of memory");
  if (!sized)
    return detail::Refused("LoadBMP", fmt::format("stated image size {} fits neither padded nor unpadded rows of "
                                                  "{} x {} pixels",
                                                  imageSize, width, height));
  uint8_t* data = static_cast<uint8_t*>(image.data);
  if (!unpadded) return true;
  const int64_t skip = static_cast<int64_t>(dataOffset) - static_cast<int64_t>(consumed);
  if (skip != 0 && file->Seek(skip, IFile::kCurrent) < 0)
    return detail::Refused("LoadBMP", "the pixels cannot be reached");
  // Rows are read a run at a time into a buffer small enough to stay in the cache (and to
  // come from the heap's free lists rather than fresh pages), then copied to their places
  // with their pixels turned round: one pass over the frame, as a plain read followed by
  // a swap in place makes. A stream that cannot tell its size may still end early; what
  // it does not deliver stays zero rather than uninitialised.
  const uint64_t stride = image.rowStride;
  const uint64_t rowsPerRun = std::clamp<uint64_t>(kRunBytes / fileRow, 1, height);
  const auto run = std::make_unique_for_overwrite<uint8_t[]>(rowsPerRun * fileRow);
  const auto at = [&](uint64_t r) { return data + (topDown ? r : height - 1 - r) * stride; };
  for (uint64_t k = 0; k < height;) {
    const uint64_t rows = std::min(rowsPerRun, height - k);
    // The last row's padding may be missing.
    const uint64_t want = (rows - 1) * fileRow + rowBytes + (k + rows < height ? fileRow - rowBytes : 0);
    uint64_t done = 0;
    while (done < want) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(want - done, 0x40000000));
      const uint32_t read = file->Read(run.get() + done, chunk);
      done += read;
      if (read < chunk) break;
    }
    for (uint64_t r = 0; r < rows; ++r, ++k) {
      const uint64_t from = r * fileRow;
      const uint64_t held = done > from ? std::min(done - from, rowBytes) : 0;
      std::memset(run.get() + from + held, 0, rowBytes - held);
      CopySwapped(at(k), run.get() + from, rowBytes);
    }
    if (done < want) {
      for (; k < height; ++k) std::memset(at(k), 0, stride);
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
