#pragma once
// Wide paths of the native file system to the platform layer's UTF-8 and back.

#include <string>

#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa::native {

// Backslashes become slashes before the operating system sees the path.
inline std::string ToNative(const std::wstring& path) { return toutf8(path::ConvertSlashes(path, '/')); }
inline std::wstring FromNative(const std::string& path) { return towide(path); }

}  // namespace tqa::native
