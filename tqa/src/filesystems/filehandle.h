#pragma once
// The native handle under a CFile, for the kit's own code that needs more of the file
// than the stream gives (its locks, its cached pages).

#include "platform/files.h"
#include "tqa/file.h"

namespace tqa {

struct CFileHandleAccess {
  // The open handle under stream, or null where stream is no open CFile.
  static platform::NativeFile* Native(IFile* stream) {
    auto* file = dynamic_cast<CFile*>(stream);
    return file != nullptr && file->handle_ != nullptr && file->handle_->valid() ? file->handle_.get() : nullptr;
  }
  // A native file opened with the open-mode bits that may also be a FIFO or a pipe
  // (NativeFile::OpenStream), for a stream that is only appended to; null, errno saying
  // why, where the open fails.
  static std::unique_ptr<IFile> OpenStream(const std::wstring& path, uint32_t mode) {
    auto file = std::make_unique<CFile>();
    if (!file->OpenNative(path, mode, true)) return nullptr;
    return file;
  }
};

}  // namespace tqa
