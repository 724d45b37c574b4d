#pragma once
// PNG input and output over IFile: ordinary pictures as 8-bit RGB (or grey on output),
// and single-channel 16-bit data.

#include <cstdint>

#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when the stream begins with the PNG signature; the stream is left at position 0.
TQA_API bool IsPNG(IFile* file);

// Width and height of a PNG of bit depth 16 (any colour type); the stream is rewound
// before and after.
TQA_API bool GetPNG16Info(IFile* file, uint32_t& width, uint32_t& height);

// Reads a 16-bit grey PNG (alpha, if any, dropped or composited on the file's
// background) into buffer, which holds count samples: count = width x height gives the
// image, count = 4 x width x height the image doubled in both directions. Samples keep
// the file's byte order (most significant byte first in memory). Colour files are
// refused: one sample a pixel is all the buffer holds.
TQA_API bool LoadPNG16(IFile* file, uint16_t* buffer, uint32_t count);

// Reads any PNG into an RGB24 image. Option "BackgroundColor" (red in bits 0-7, green
// 8-15, blue 16-23) is composited under an alpha channel when the file has no bKGD chunk.
[[nodiscard]] TQA_API bool LoadPNG(IFile* file, CPropertyArray options, TypedImage& image);

// Writes width x height native 16-bit samples, row after row, as a 16-bit grey PNG.
TQA_API bool SavePNG16(uint16_t* samples, uint32_t width, uint32_t height, IFile* file);

// Writes an 8-bit PNG: grey for a UInt8 view, RGB (three bytes a pixel) for views whose
// elements hold at least three bytes; other views are refused. Options are not read.
TQA_API bool SavePNG(const TypedImageView& image, IFile* file, CPropertyArray options);

}  // namespace tqa
