#pragma once
// How an extraction ends with the file it made: finished and on the disk, or gone. Shared
// by the generic extraction and the formats that extract into targets of the registry.

#include <string>

#include "tqa/filesystem.h"
#include "tqafile/imagerfile.h"

namespace tqa::file::detail {

// The name an imager file gives its main file (source or target), for log lines.
std::string ShownName(IImagerFile& file);

// Finishes a target that an extraction created at a path, after a copy that gave ok: a
// target that holds a stream is finished through ReleaseFile (an empty result or a failed
// sync is a failure) and its stream closed, any other is closed. When the copy or the
// finishing failed, the files the target named are removed (unless the options keep a
// partial output), done is cleared and the result is false; one log line names the file
// that could not be finished or removed.
bool FinishTarget(IImagerFile& target, IFileSystem* fs, bool ok, IImagerFile::SExtractOptions& options,
                  const char* operation);

}  // namespace tqa::file::detail
