#pragma once
// JPEG input and output over IFile and over memory, with the collection and embedding of
// the radiometric file a radiometric JPEG carries in its APP1 segments.
//
// Every codec call runs under the kit's own error manager: a damaged or hostile stream
// gives false, never a jump out of the caller or the end of the process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"
#include "tqa/typedimage.h"

namespace tqa {

// True when a JPEG header is read from the current position; the stream is then rewound.
TQA_API bool IsJPEG(IFile* file);

// Decodes the JPEG in source into destination as RGB, rows 3 x width bytes apart. Grey
// and colour files give RGB; CMYK files are refused.
TQA_API bool JpegDecode(void* destination, size_t destinationSize, const void* source,
                        size_t sourceSize);

// Decodes the stream into an RGB24 image. With a radiometric stream, the data of every
// "VOLQ" APP1 segment from byte 8 on is written to it in file order.
[[nodiscard]] TQA_API bool LoadJPEG(IFile* file, TypedImage& image, IFile* radiometric = nullptr);
// Decodes the stream as RGB rows 3 x width bytes apart into the block `destination` gives
// for the picture's width and height once its header is read (null refuses the picture,
// as out of memory), so that a reader that keeps the picture decodes it straight into its
// own buffer. Every byte of the block's width x height x 3 is written when it succeeds.
[[nodiscard]] TQA_API bool LoadJPEG(IFile* file,
                                    const std::function<uint8_t*(uint32_t width, uint32_t height)>& destination);

// True when the stream decodes and embeds a file of more than 3,864 bytes, which is then
// in radiometric (rewound).
TQA_API bool RadiometricJPEG(IFile* file, IFile* radiometric);
// The same for a path, opened for reading; false when it cannot be opened.
TQA_API bool RadiometricJPEG(IFileSystem* fs, const std::wstring& path, IFile* radiometric);

// Encodes an RGB24 view; the option "quality" (0 to 100) sets the quality. With a
// radiometric stream its contents are embedded right after the JFIF segment. False also
// when a write to the stream fails.
TQA_API bool SaveJPEG(const TypedImageView& image, IFile* file, CPropertyArray options);
TQA_API bool SaveJPEG(const TypedImageView& image, IFile* file, IFile* radiometric,
                      CPropertyArray options);

}  // namespace tqa
