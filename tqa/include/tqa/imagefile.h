#pragma once
// The front door to the image codecs: recognition by content, loading through the
// matching reader, and resampling of 8-bit RGB images.

#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when the stream is a BMP, PNG, JPEG or TIFF file (asked in that order). The
// stream must stand at its beginning and is left there.
TQA_API bool IsImageFile(IFile* file);

// Loads the stream with the reader of the first format whose probe accepts it (BMP, PNG,
// JPEG, TIFF); the result is that reader's, and no other format is tried when it fails.
// False with the image untouched when no probe accepts the stream. The options reach
// only the PNG reader.
TQA_API bool LoadBitmapFile(IFile* file, TypedImage& image);
TQA_API bool LoadBitmapFile(IFile* file, CPropertyArray options, TypedImage& image);

// Resampling methods of ResizeImage.
inline constexpr int kResizeNearest = 0;
inline constexpr int kResizeBilinear = 1;
inline constexpr int kResizeBicubic = 2;

// Fills every pixel of destination from source, both read as three bytes a pixel with
// their own row strides, corners mapped to corners. A destination axis of one pixel
// samples the middle of the source along it. An empty source, a null pixel pointer or
// an unknown method leaves the destination untouched.
TQA_API void ResizeImage(TypedImageView source, TypedImageView destination, int method);

}  // namespace tqa
