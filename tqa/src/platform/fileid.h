#pragma once
// File identity: whether two paths lead to one file. Paths are UTF-8 with '/' separators.

#include <string>

namespace tqa::platform {

// The same device and inode, symbolic links followed and missing names resolved as the
// native file system opens them (ASCII case ignored where the exact name is missing);
// false when either path leads to nothing.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tqa::platform
