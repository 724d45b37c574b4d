#pragma once
// How an extraction ends with the file it made: finished and on the disk, or gone. Shared
// by the generic extraction and the formats that extract into targets of the registry.

#include <set>
#include <string>

#include "tqa/filesystem.h"
#include "tqafile/imagerfile.h"

namespace tqa::file::detail {

// The name an imager file gives its main file (source or target), for log lines.
std::string ShownName(IImagerFile& file);

// The files of the folder an extraction is about to make its target at path in, taken
// before the target is created. A failed copy then also takes away the files it made
// there that the target does not name (a format's side files carry the target's name
// before their extension): every file that was not there before and whose name begins
// with the target's. Nothing that was there is touched.
class CTargetFolder {
 public:
  CTargetFolder(IFileSystem* fs, const std::wstring& path);
  // The new files of the target's name (full paths).
  std::set<std::wstring> Made() const;
  // Removes them; one log line for a file that stays.
  void RemoveMade(const char* operation) const;

 private:
  IFileSystem* fs_;
  std::wstring folder_;
  std::wstring stem_;
  std::set<std::wstring> before_;
  bool listed_ = false;
};

// Finishes a target that an extraction created at a path, after a copy that gave ok: a
// target that holds a stream is finished through ReleaseFile (an empty result or a failed
// sync is a failure) and its stream closed, any other finished (Finish) and closed. When
// the copy or the finishing failed, the files the target named and the new files of its
// name in folder are removed (unless the options keep a partial output), done is cleared
// and the result is false; one log line names the file that could not be finished or
// removed.
bool FinishTarget(IImagerFile& target, IFileSystem* fs, bool ok, IImagerFile::SExtractOptions& options,
                  const char* operation, const CTargetFolder& folder);

}  // namespace tqa::file::detail
