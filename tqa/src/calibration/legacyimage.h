#pragma once
// Legacy image files: one image of raw elements behind a SAF header ("KeyWrd" "IMG",
// "xPixls", "yPixls", "NumDPs", "DaType", then "DATA" and the elements to the end of
// the file). On reading, the header (or a second header it names with "Include") may
// name a bad-pixel, a gain and an offset table, which are applied to numeric images.
//
// Side-file names are joined to the image's folder only when they stay inside it
// (tqa::path::ResolveSideFile); others are refused with a log line and not used.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/typedbuffer.h"

namespace tqa {

class IFileSystem;

// Sets width and height once the header names them; data only when the whole image was
// read. False for a header that does not load or lacks a tag, an unknown "DaType", a file
// shorter than its image, and when the data cannot be opened or allocated. Missing or
// unfitting correction tables are no failure: the image is returned without them.
bool LoadLegacyImage(IFileSystem* fs, const std::wstring& path, uint16_t& width, uint16_t& height,
                     std::shared_ptr<ITypedBuffer>& data);

// False for a buffer that is missing, holds no memory for its elements, or whose element
// count is not width x height; false too when the header or a data write fails.
bool SaveLegacyImage(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                     std::shared_ptr<ITypedBuffer> data);

}  // namespace tqa
