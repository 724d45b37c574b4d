#pragma once
// The registry of path schemes: "file:" and the prefixes hosts register, each served by
// a file system.

#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "tqa/export.h"
#include "tqa/filesystem.h"

namespace tqa {

// Any thread may register and resolve at the same time.
class TQA_API CUriHandler {
 public:
  // The process-wide registry, empty until a host registers a scheme; never destroyed.
  static CUriHandler* instance();

  CUriHandler(const CUriHandler& other);
  CUriHandler& operator=(const CUriHandler& other);

  // Appends the pair; the file system is not owned and must outlive the registration.
  // An earlier registration of an overlapping scheme wins.
  void RegisterHandler(std::wstring scheme, IFileSystem* fileSystem);

  // The file system for uri, with the scheme (and a following "//") removed from uri;
  // null, uri unchanged, when no scheme matches. "file:" always means the native file
  // system; after it a "/" stays unless a drive letter follows ("file:///C:/a" gives
  // "C:/a", "file:///tmp/a" gives "/tmp/a").
  IFileSystem* GetHandler(std::wstring& uri);

 private:
  CUriHandler();
  ~CUriHandler();
  // A copy of the pairs, taken under the lock.
  std::vector<std::pair<std::wstring, IFileSystem*>> Handlers() const;

  mutable std::shared_mutex mutex_;
  std::vector<std::pair<std::wstring, IFileSystem*>> handlers_;
};

}  // namespace tqa
