#pragma once
// The file-system interface through which the kit names, opens, lists and manages files,
// its directory entries and listings, the copy operations with progress, and the native
// file system over the operating system's tree.
//
// Paths are wide strings (one UTF-16 unit per element) whose meaning belongs to the file
// system. The native file system accepts '/' and '\' alike and joins with '/'.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/export.h"
#include "tqa/ifile.h"
#include "tqa/propertyarray.h"

namespace tqa {

// Open-mode bits taken by every OpenFile and by CFile::Open.
enum EOpenMode : uint32_t {
  OpenAlways = 0x01,     // open, creating the file when missing
  OpenExisting = 0x02,   // open only an existing file
  CreateNew = 0x04,      // create only a missing file
  CreateAlways = 0x08,   // create, emptying an existing file
  Read = 0x10,
  Write = 0x20,
  AtEnd = 0x40,          // the position starts at the end
  ShareWrite = 0x100,
  ShareRead = 0x200,
  DenyRead = 0x400,
  DenyWrite = 0x800,
  Normal = 0x1000,       // outweighs the four attribute bits below
  ReadOnly = 0x2000,
  Hidden = 0x4000,
  System = 0x8000,
  Temporary = 0x10000,
  DeleteOnClose = 0x100000,
  WriteThrough = 0x200000,
};

class TQA_API IFileSystem {
 public:
  // Progress of a copy: called once with done 0, then after every chunk.
  using ProgressFunction = void (*)(int64_t total, int64_t done, void* user);

  // Attribute bits of a directory entry.
  static constexpr uint32_t kDirectory = 0x1;
  static constexpr uint32_t kFile = 0x2;
  static constexpr uint32_t kReadOnly = 0x4;
  static constexpr uint32_t kNothing = 0x80000000u;

  // Capability bits.
  static constexpr uint32_t kCopyWithin = 0x2;
  static constexpr uint32_t kCopyAcross = 0x4;

  class TQA_API CDirectoryEntry {
   public:
    std::wstring name;
    std::wstring path;
    uint32_t attributes = kNothing;
    int64_t size = 0;
    CDateTime modified;  // the last write
    CPropertyArray properties;
  };

  class TQA_API CDirectoryListing {
   public:
    IFileSystem* fileSystem = nullptr;
    std::wstring directory;
    std::vector<CDirectoryEntry> entries;
  };

  IFileSystem() = default;
  IFileSystem(const IFileSystem&) = default;
  IFileSystem& operator=(const IFileSystem&) = default;
  virtual ~IFileSystem();

  virtual uint32_t GetCapabilities();
  // An owned stream positioned at the start (or the end with AtEnd), or null.
  virtual std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) = 0;

 protected:
  // Faster copies a file system may offer, announced by its capability bits; reached only
  // through the static copies below. The base copies nothing.
  virtual bool Copy(IFileSystem* sourceFs, const std::wstring& source, const std::wstring& destination,
                    bool overwrite, ProgressFunction progress, void* user);
  virtual bool Copy(const std::wstring& source, IFileSystem* destinationFs, const std::wstring& destination,
                    bool overwrite, ProgressFunction progress, void* user);
  virtual bool Copy(IFile* source, const std::wstring& destination, int64_t size, bool overwrite,
                    ProgressFunction progress, void* user);
  virtual bool Copy(IFile* source, const std::wstring& destination, bool overwrite, ProgressFunction progress,
                    void* user);
  virtual bool Copy(const std::wstring& source, IFile* destination, ProgressFunction progress, void* user);
  virtual bool Copy(const std::wstring& source, const std::wstring& destination, bool overwrite,
                    ProgressFunction progress, void* user);

 public:
  // Direct children of directory (the working directory when empty) whose names match
  // pattern (tqa::path::WildcardMatch; empty matches all).
  virtual CDirectoryListing GetDirectoryListing(const std::wstring& directory, const std::wstring& pattern) = 0;
  // Never fails: nothing at the path gives attributes kNothing.
  virtual CDirectoryEntry GetInfo(const std::wstring& path) = 0;
  virtual bool RemoveFile(const std::wstring& path) = 0;
  virtual bool MakeDir(const std::wstring& path, bool recursive) = 0;
  virtual bool RemoveDir(const std::wstring& path, bool recursive) = 0;
  virtual bool SetCurrentWorkingDirectory(const std::wstring& path) = 0;
  // False for a directory.
  virtual bool FileExists(const std::wstring& path);
  virtual bool IsFile(const std::wstring& path);
  virtual bool IsDirectory(const std::wstring& path);
  virtual std::wstring GetCurrentWorkingDirectory() = 0;
  virtual std::wstring GetFullPath(const std::wstring& path) = 0;

  // Copies; true when the whole copy succeeded. A destination path is opened with
  // CreateAlways | Write when overwrite is set, else CreateNew | Write; a source path with
  // OpenExisting | Read. A failed copy to a path removes what it wrote.
  static bool Copy(IFileSystem* sourceFs, const std::wstring& source, IFileSystem* destinationFs,
                   const std::wstring& destination, bool overwrite, ProgressFunction progress, void* user);
  static bool Copy(IFileSystem* sourceFs, const std::wstring& source, IFile* destination,
                   ProgressFunction progress, void* user);
  // The whole source from its beginning.
  static bool Copy(IFile* source, IFile* destination, ProgressFunction progress, void* user);
  // size bytes from the source's position to the destination's, in 512 KiB chunks.
  static bool Copy(IFile* source, IFile* destination, int64_t size, ProgressFunction progress, void* user);
  static bool Copy(IFile* source, IFileSystem* destinationFs, const std::wstring& destination, int64_t size,
                   bool overwrite, ProgressFunction progress, void* user);
  static bool Copy(IFile* source, IFileSystem* destinationFs, const std::wstring& destination, bool overwrite,
                   ProgressFunction progress, void* user);
};

// The file system of the operating system. It keeps no state of its own; the working
// directory is the process's. An existing file or folder is found by its exact name or,
// where that is missing, by the one entry of its folder whose name matches ignoring ASCII
// case. What is made (a file an open may create, a new folder, the target of a move or a
// replace) takes its own name exactly as given, in folders found ignoring case: it never
// lands on an existing entry whose name differs in case alone.
class TQA_API CFileSystem : public IFileSystem {
 public:
  CFileSystem() = default;
  ~CFileSystem() override;

  std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) override;
  CDirectoryListing GetDirectoryListing(const std::wstring& directory, const std::wstring& pattern) override;
  CDirectoryEntry GetInfo(const std::wstring& path) override;
  bool RemoveFile(const std::wstring& path) override;
  bool MakeDir(const std::wstring& path, bool recursive) override;
  // Recursive removal deletes symbolic links themselves, never what they point to.
  bool RemoveDir(const std::wstring& path, bool recursive) override;
  bool SetCurrentWorkingDirectory(const std::wstring& path) override;
  std::wstring GetCurrentWorkingDirectory() override;
  // Lexical: joined to the working directory, "." and ".." resolved, links not followed.
  std::wstring GetFullPath(const std::wstring& path) override;

  // A new empty file "tqaXXXXXX.tmp" in $TMPDIR (or /tmp); empty on failure.
  std::wstring GetTempFilename();
  // A scratch file in $TMPDIR (or /tmp) that disappears when it is closed, and that no
  // name leads to where the folder's file system allows (a killed process leaves nothing
  // there); null on failure.
  std::unique_ptr<IFile> CreateTempFile();
  // A new empty folder; empty on failure.
  std::wstring CreateTempDirectory();
  // The entries matching the file-name pattern of the path's last component.
  CDirectoryListing Find(const std::wstring& pattern);
  // Renames; never replaces an existing target.
  bool Move(const std::wstring& from, const std::wstring& to);
  // Renames a file over an existing one in one step; both on one device. The target is
  // the file the name refers to (links followed); a name that differs from an existing
  // one in case alone is a new file.
  bool Replace(const std::wstring& from, const std::wstring& to);
  // A second name for the file from names (its links followed), never replacing an
  // existing entry: a hard link, or where the file system keeps none (another device, no
  // links at all), a complete copy synced to the disk before it takes the name. The
  // folder of the new name is not synced (SyncFolderOf).
  bool Link(const std::wstring& from, const std::wstring& to);
  // A complete copy of the file from names (its links followed) under a new name, never
  // replacing an existing entry, synced to the disk before it takes the name; the folder
  // of the new name is not synced (SyncFolderOf).
  bool CopyToNew(const std::wstring& from, const std::wstring& to);
  // Whether a file this process makes beside the file path names has its owner and group
  // (so that a new file renamed over it keeps them); false when that cannot be told.
  bool NewFileKeepsOwner(const std::wstring& path);
  // Flushes to the disk the names made, renamed or removed in the folder that holds path.
  bool SyncFolderOf(const std::wstring& path);
  // The full path of the entry path names (found as OpenFile finds it) with every link
  // followed; empty when nothing is there.
  std::wstring GetRealPath(const std::wstring& path);
  // Whether an entry has exactly this name (no match ignoring case; a link counts as
  // itself): one look-up, without reading the folder.
  bool HasExactName(const std::wstring& path);
  // Why OpenFile cannot give the path's bytes, in words for a log line ("no such file or
  // folder", "a folder", "not a regular file but a FIFO", "cannot be read: Permission
  // denied", ...); empty for a regular file this process can read. Reads nothing.
  std::string WhyNotReadable(const std::wstring& path);
  // Why no new file can be made at the path, in words for a log line: its folder missing
  // or no folder, on a read-only file system, or without this process's permission to add
  // files ("no such folder \"/a/b\"", "\"/a/b\" is on a read-only file system", ...); empty
  // where its folder takes one. Makes nothing.
  std::string WhyNoNewFile(const std::wstring& path);
};

// The process-wide native file system; never null.
TQA_API CFileSystem* fileSystem();

// Restores the working directory saved at construction when destroyed.
class TQA_API CCWDFixer {
 public:
  CCWDFixer();
  CCWDFixer(const CCWDFixer& other) = default;
  CCWDFixer& operator=(const CCWDFixer& other) = default;
  ~CCWDFixer();

 private:
  std::wstring saved_;
};

}  // namespace tqa
