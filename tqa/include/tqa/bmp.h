#pragma once
// Uncompressed 24-bit Windows bitmaps: the probe, the reader and the
// writer the image-file dispatch falls back to.

#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when the stream begins with "BM"; the stream is left at position 0.
TQA_API bool IsBMP(IFile* file);

// Reads a 24-bit uncompressed bitmap from the stream's position into an RGB24 image with
// rows top to bottom. Rows are padded to four bytes as every writer stores them (a stated
// image size of 3 x width x height names rows without padding instead); a negative height
// gives rows stored top-down. The information header is the 12-byte one of OS/2 or a
// Windows one of 40 bytes or more; the pixels are read from the data offset, which must
// lie past the headers and within the file. Refused with a log line and without touching
// the image: another signature, header, depth or compression, a negative width, such a
// data offset, or pixels that the header sizes beyond what the stream still holds.
[[nodiscard]] TQA_API bool LoadBMP(IFile* file, TypedImage& image);

// Writes the view as an uncompressed 24-bit bitmap, rows bottom-up, each padded to a
// multiple of four bytes (width x 3 rounded up, whatever the view's row stride). Three
// bytes a pixel are taken (red, green, blue), so views whose elements are narrower than
// three bytes are refused; false too when a write falls short. The header is little-endian
// whatever the stream's byte-order flag says. The options are not read.
TQA_API bool SaveBMP(const TypedImageView& image, IFile* file, CPropertyArray options);

}  // namespace tqa
