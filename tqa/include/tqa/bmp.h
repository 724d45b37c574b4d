#pragma once
// Uncompressed 24-bit Windows bitmaps: the probe, the reader (unpadded rows only) and the
// writer the image-file dispatch falls back to.

#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when the stream begins with "BM"; the stream is left at position 0.
TQA_API bool IsBMP(IFile* file);

// Reads a 24-bit uncompressed bitmap whose rows are stored without padding, from the
// stream's position, into an RGB24 image with rows top to bottom. Refused without
// touching the image: another signature, depth or compression, or pixels that the header
// sizes beyond what the stream still holds.
TQA_API bool LoadBMP(IFile* file, TypedImage& image);

// Writes the view as an uncompressed 24-bit bitmap, rows bottom-up, each padded to a
// multiple of four bytes (width x 3 rounded up, whatever the view's row stride). Three
// bytes a pixel are taken (red, green, blue), so views whose elements are narrower than
// three bytes are refused; false too when a write falls short. The header is little-endian
// whatever the stream's byte-order flag says. The options are not read.
TQA_API bool SaveBMP(const TypedImageView& image, IFile* file, CPropertyArray options);

}  // namespace tqa
