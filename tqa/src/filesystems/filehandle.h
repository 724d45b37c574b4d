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
};

}  // namespace tqa
