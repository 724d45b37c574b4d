#pragma once
// A directory tree held as one flat, ordered table of directory entries, each with its
// full path. Directories exist as entries of their own or implicitly, through the paths
// of entries below them. Lookups walk the table from the front; the first match wins.
// Paths compare ignoring ASCII case. Derived classes fill the table and open the files.

#include <string>
#include <vector>

#include "tqa/filesystem.h"

namespace tqa {

class TQA_API CFlatFileSystem : public IFileSystem {
 public:
  CFlatFileSystem();
  CFlatFileSystem(const CFlatFileSystem& other);
  CFlatFileSystem& operator=(const CFlatFileSystem& other);
  ~CFlatFileSystem() override;

  CDirectoryListing GetDirectoryListing(const std::wstring& directory, const std::wstring& pattern) override;
  CDirectoryEntry GetInfo(const std::wstring& path) override;
  bool SetCurrentWorkingDirectory(const std::wstring& path) override;
  std::wstring GetCurrentWorkingDirectory() override;
  std::wstring GetFullPath(const std::wstring& path) override;
  // Called by GetInfo on the stored entry before it is copied out; true.
  virtual bool UpdateDirectoryEntry(CDirectoryEntry& entry);

  // Table helpers: make a directory entry (recursive makes every missing ancestor), delete
  // a file entry (the path as given), remove a directory entry.
  bool CreateDirectoryImpl(const std::wstring& path, bool recursive);
  bool DeleteFileImpl(const std::wstring& path);
  bool RemoveDirectoryImpl(const std::wstring& path, bool recursive);

 protected:
  std::vector<CDirectoryEntry> entries_;
  std::wstring workingDirectory_;
};

}  // namespace tqa
