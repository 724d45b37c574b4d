#pragma once
// The radiometric JPEG container: a whole radiometric file cut into chunks of at most
// 65,524 bytes, each in one APP1 segment whose data is "VOLQ", 0, 1, the part index, the
// last part index and the chunk. These functions walk the marker structure without
// decoding the picture.

#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa {

inline constexpr uint32_t kRadiometricChunk = 65524;

// Copies jpeg to output with the contents of radiometric embedded before the first
// marker that is not SOI, APP0 or APP1, dropping every radiometric segment already there.
// True when the embedding point was reached and every write succeeded.
TQA_API bool EmbedRadiometricJpeg(IFile* radiometric, IFile* jpeg, IFile* output);

// Writes the embedded file to output (rewound before and after, and cut to what was
// written); true when at least one radiometric segment was found.
TQA_API bool ExtractRadiometricJpeg(IFile* jpeg, IFile* output);

// True at the first radiometric segment; the stream is left where the scan stopped.
TQA_API bool IsRadiometricJpeg(IFile* jpeg);

// "jpeg+qrx", "jpeg+qms", "jpeg+kqe", "jpeg+zrk", "jpeg+unk", "jpeg" (no radiometric
// segment before the frame header) or "unk" (not a JPEG). Static texts.
TQA_API const char* RadiometricJpegType(IFile* jpeg);

// The same for a path, opened for reading and closed before returning; false (or a null
// type) when it cannot be opened.
TQA_API bool ExtractRadiometricJpeg(IFileSystem* fs, const std::wstring& path, IFile* output);
TQA_API bool IsRadiometricJpeg(IFileSystem* fs, const std::wstring& path);
TQA_API const char* RadiometricJpegType(IFileSystem* fs, const std::wstring& path);

}  // namespace tqa
