#pragma once
// Side files that hold one text (workspace settings) are replaced whole, never left half
// written: what the path held stays until the new bytes are complete.

#include <cstdint>
#include <string>

#include "tqa/filesystem.h"

namespace tqa::file::detail {

// The bytes of the text over what the path holds. On the native file system a complete
// file beside it is renamed over it; elsewhere the file is rewritten in place and its
// former bytes (at most maxPrevious of them) put back should the write fall short.
// Either way a failure leaves the previous content.
bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, const std::string& text, int64_t maxPrevious);

}  // namespace tqa::file::detail
