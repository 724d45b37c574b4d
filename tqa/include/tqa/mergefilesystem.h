#pragma once
// A file system that stores nothing itself: it shows other file systems in one tree, each
// mounted at a mount point and standing for a path inside it. Mounts are tried in the
// order they were made; the first that can answer wins. Paths are compared component by
// component, ignoring ASCII case, so /a//b/ and /A/b name the same place. Entries carry
// "FileSystem" (the mounted system) and "ResolvedPath" (the path in it).

#include <string>
#include <vector>

#include "tqa/filesystem.h"

namespace tqa {

// Clears tokens, then appends every maximal run of text without a character of delimiters.
TQA_API void Tokenize(std::vector<std::wstring>& tokens, const std::wstring& text, const std::wstring& delimiters);

class TQA_API CMergeFileSystem : public IFileSystem {
 public:
  struct SMount {
    IFileSystem* mountedSystem = nullptr;  // not owned
    std::wstring subPath;
    std::wstring mountPoint;
  };

  CMergeFileSystem();
  CMergeFileSystem(const CMergeFileSystem& other);
  CMergeFileSystem& operator=(const CMergeFileSystem& other);
  ~CMergeFileSystem() override;

  // Appends a mount; nothing is checked.
  bool Mount(const std::wstring& mountPoint, IFileSystem* mountedSystem, const std::wstring& subPath);
  // Removes the first mount of that system whose mount point equals mountPoint as a whole
  // string (ASCII case ignored).
  bool Unmount(const std::wstring& mountPoint, IFileSystem* mountedSystem);
  const std::vector<SMount>& mounts() const { return mounts_; }

  // The entry at path; found false when no mount has it. A missing path below a mount
  // point comes back as a would-be file (attributes 2) in the first such mount.
  CDirectoryEntry intGetFileInfo(const std::wstring& path, bool& found);

  std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) override;
  CDirectoryListing GetDirectoryListing(const std::wstring& directory, const std::wstring& pattern) override;
  CDirectoryEntry GetInfo(const std::wstring& path) override;
  bool RemoveFile(const std::wstring& path) override;
  bool MakeDir(const std::wstring& path, bool recursive) override;
  bool RemoveDir(const std::wstring& path, bool recursive) override;
  bool SetCurrentWorkingDirectory(const std::wstring& path) override;
  std::wstring GetCurrentWorkingDirectory() override;
  std::wstring GetFullPath(const std::wstring& path) override;

 private:
  // The mounted system an entry names, when it is one of ours; else null.
  IFileSystem* Owner(const CDirectoryEntry& entry) const;

  std::wstring workingDirectory_;
  std::vector<SMount> mounts_;
};

}  // namespace tqa
