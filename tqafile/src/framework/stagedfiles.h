#pragma once
// Side files written through a file system by savers that write in place (headers, tables,
// the calibration document and its background images), gathered in memory and put in
// place only by Commit, each replaced whole (replacefile.h). Until Commit nothing on the
// base file system changes; a failed Commit puts back the files it had replaced, as far
// as the disk still takes them, and leaves every file old or new, never partial (a kill
// between two files is the caller's to guard against, e.g. with a journal:
// recordingjournal.h). Reads see the staged bytes; everything else goes to the base file
// system.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/memfile.h"

namespace tqa::file::detail {

class CStagedFiles : public IFileSystem {
 public:
  // recording: the file the staged side files belong to, whose group and permission bits
  // those the commit makes take (replacefile.h); empty for none.
  explicit CStagedFiles(IFileSystem* base, std::wstring recording = {}) : base_(base), recording_(std::move(recording)) {}

  std::unique_ptr<IFile> OpenFile(const std::wstring& path, uint32_t mode) override;
  CDirectoryListing GetDirectoryListing(const std::wstring& directory, const std::wstring& pattern) override {
    return base_->GetDirectoryListing(directory, pattern);
  }
  CDirectoryEntry GetInfo(const std::wstring& path) override;
  // Removing is not staged: a saver that removes would change the base at once.
  bool RemoveFile(const std::wstring&) override { return false; }
  bool MakeDir(const std::wstring& path, bool recursive) override { return base_->MakeDir(path, recursive); }
  bool RemoveDir(const std::wstring&, bool) override { return false; }
  bool SetCurrentWorkingDirectory(const std::wstring&) override { return false; }
  std::wstring GetCurrentWorkingDirectory() override { return base_->GetCurrentWorkingDirectory(); }
  std::wstring GetFullPath(const std::wstring& path) override { return base_->GetFullPath(path); }

  bool empty() const { return files_.empty(); }
  // The full paths of the staged files, in the order they were first written.
  std::vector<std::wstring> paths() const;
  // The staged files in place, in that order; false (the caller logs) at the first that
  // fails, those before it put back unless a journal of the caller's does that.
  bool Commit(bool putBack = true);
  // After a Commit, every file it replaced given its former bytes back (one it made
  // removed), as far as the disk takes them: for a change whose later step failed.
  void PutBack();
  // The staged file that failed to commit (empty after a success).
  const std::wstring& failed() const { return failed_; }
  // Whether that file's replacement went in but its folder's sync failed: a commit of one
  // file, or the last, then stands (false all the same), and its line says so.
  bool failedNotLasting() const { return notLasting_; }

 private:
  struct SStaged {
    std::wstring path;
    std::shared_ptr<CMemFile> bytes;
    // What the base file held; none for a file the commit makes.
    bool existed = false;
    std::string former;
  };
  SStaged* Find(const std::wstring& path);
  void PutBack(size_t count);

  IFileSystem* base_;
  std::wstring recording_;
  std::vector<SStaged> files_;
  std::wstring failed_;
  bool notLasting_ = false;
};

}  // namespace tqa::file::detail
