// The writer's mark on a file it is writing, and the refusal every updater makes while
// the mark is there.

#include "tqa/beingwritten.h"

#include <fmt/format.h>

#include "filesystems/filehandle.h"
#include "filesystems/nativepath.h"
#include "platform/files.h"
#include "platform/writerlock.h"
#include "tqa/file.h"
#include "tqa/log.h"
#include "tqa/strings.h"

namespace tqa {

bool MarkBeingWritten(IFile* stream, const char* who) {
  platform::NativeFile* native = CFileHandleAccess::Native(stream);
  if (native == nullptr) return true;
  if (platform::MarkBeingWritten(*native)) return true;
  std::string writer;
  const std::string path = platform::RegularFileTarget(native->fullPath());
  const bool other = !path.empty() && platform::BeingWritten(path, native, writer);
  logger()->WriteLine(fmt::format("{}: Error: \"{}\" {}.", who != nullptr ? who : "MarkBeingWritten",
                                  native->fullPath(),
                                  other ? "is being written by " + writer + " already"
                                        : std::string("cannot be marked as being written")));
  return false;
}

void EndBeingWritten(IFile* stream) {
  if (platform::NativeFile* native = CFileHandleAccess::Native(stream)) platform::ReleaseWriterMark(*native);
}

bool RefuseWhileWritten(IFileSystem* fs, const std::wstring& path, IFile* own, const char* who) {
  auto* native = dynamic_cast<CFileSystem*>(fs != nullptr ? fs : fileSystem());
  if (native == nullptr || path.empty()) return false;
  const std::string target = platform::RegularFileTarget(native::ToNative(native->GetFullPath(path)));
  std::string writer;
  if (target.empty() || !platform::BeingWritten(target, CFileHandleAccess::Native(own), writer)) return false;
  logger()->WriteLine(fmt::format("{}: Error: the recording \"{}\" is being written (by {}); nothing is changed.",
                                  who != nullptr ? who : "RefuseWhileWritten", target, writer));
  return true;
}

}  // namespace tqa
