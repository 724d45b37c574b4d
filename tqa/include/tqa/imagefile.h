#pragma once
// The front door to the image codecs: recognition by content, loading through the
// matching reader, and resampling of 8-bit RGB images.

#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when the stream is a BMP, PNG, JPEG or TIFF file (asked in that order). The
// stream must stand at its beginning and is left there.
TQA_API bool IsImageFile(IFile* file);
// The same for the file at path (opened OpenExisting | Read | ShareRead); false when it
// does not open.
TQA_API bool IsImageFile(IFileSystem* fs, const std::wstring& path);

// Loads the stream with the reader of the first format whose probe accepts it (BMP, PNG,
// JPEG, TIFF); the result is that reader's, and no other format is tried when it fails.
// False with the image untouched when no probe accepts the stream. The options reach
// only the PNG reader.
[[nodiscard]] TQA_API bool LoadBitmapFile(IFile* file, TypedImage& image);
[[nodiscard]] TQA_API bool LoadBitmapFile(IFile* file, CPropertyArray options, TypedImage& image);
// The same for the file at path (opened OpenExisting | Read); false when it does not open.
[[nodiscard]] TQA_API bool LoadBitmapFile(IFileSystem* fs, const std::wstring& path, TypedImage& image);
[[nodiscard]] TQA_API bool LoadBitmapFile(IFileSystem* fs, const std::wstring& path, CPropertyArray options,
                                          TypedImage& image);

// Saves the image whole at path with the writer its extension names, ignoring ASCII
// case: ".png" PNG, ".jpeg"/".jpg" JPEG, ".tiff"/".tif" TIFF, anything else (no extension
// included) BMP. True once the new file is complete in the path's place; on any failure
// false, one log line, and the path holds what it held before.
TQA_API bool SaveBitmapFile(const TypedImageView& image, IFileSystem* fs, const std::wstring& path);
TQA_API bool SaveBitmapFile(const TypedImageView& image, IFileSystem* fs, const std::wstring& path,
                            CPropertyArray options);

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
