// File identity across file systems.

#include "filesystems/samefile.h"

#include "filesystems/nativepath.h"
#include "platform/fileid.h"
#include "tqa/ascii.h"

namespace tqa::filesystems {

bool SameFile(IFileSystem* fsA, const std::wstring& a, IFileSystem* fsB, const std::wstring& b) {
  if (fsA == nullptr || fsB == nullptr) return false;
  // Two native file systems share the operating system's one tree.
  if (dynamic_cast<CFileSystem*>(fsA) != nullptr && dynamic_cast<CFileSystem*>(fsB) != nullptr)
    return platform::SameFile(native::ToNative(a), native::ToNative(b));
  return fsA == fsB && ascii_case_equals(fsA->GetFullPath(a), fsA->GetFullPath(b));
}

}  // namespace tqa::filesystems
