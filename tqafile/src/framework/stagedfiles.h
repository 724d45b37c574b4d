#pragma once
// Side files written through a file system by savers that write in place (headers, tables,
// the calibration document and its background images), gathered in memory and put in
// place only by Commit, each replaced whole (replacefile.h). Until Commit nothing on the
// base file system changes. Reads see the staged bytes; everything else goes to the base
// file system.
//
// The files of one Commit go together. Given the recording they belong to, on the native
// file system, several files are replaced under the recording's journal
// (recordingjournal.h): a failure, or a kill at any point, leaves all of them old or all
// new once the recording is opened again. Otherwise a failed Commit puts back the files it
// had replaced, as far as the disk still takes them; each file is old or new, never
// partial.

#include <memory>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/memfile.h"

namespace tqa::file::detail {

class CRecordingJournal;

class CStagedFiles : public IFileSystem {
 public:
  // recording: the file of the recording the staged files belong to, whose journal
  // keeps them together; empty for none.
  explicit CStagedFiles(IFileSystem* base, std::wstring recording = {})
      : base_(base), recording_(std::move(recording)) {}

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
  // The staged files in place, in the order they were first written; false (the caller
  // logs) at the first that fails, those before it put back.
  bool Commit();
  // The staged file that failed to commit (empty after a success).
  const std::wstring& failed() const { return failed_; }

 private:
  struct SStaged {
    std::wstring path;
    std::shared_ptr<CMemFile> bytes;
    // What the base file held; none for a file the commit makes.
    bool existed = false;
    std::string former;
  };
  SStaged* Find(const std::wstring& path);
  bool Replace(const SStaged& staged);
  bool CommitJournalled(CRecordingJournal& journal);

  IFileSystem* base_;
  std::wstring recording_;
  std::vector<SStaged> files_;
  std::wstring failed_;
};

}  // namespace tqa::file::detail
