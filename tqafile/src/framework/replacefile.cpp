// Whole-file replacement of a side file's text.

#include "framework/replacefile.h"

#include <memory>

#include "framework/frameio.h"

namespace tqa::file::detail {

bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, const std::string& text, int64_t maxPrevious) {
  if (auto* native = dynamic_cast<CFileSystem*>(fs)) return native->ReplaceContents(path, text.data(), text.size());
  std::string previous;
  bool existed = false;
  if (std::unique_ptr<IFile> in = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read)) {
    const int64_t size = in->GetSize();
    if (size < 0 || size > maxPrevious) return false;
    previous.resize(static_cast<size_t>(size));
    if (!detail::ReadFully(*in, previous.data(), previous.size())) return false;
    existed = true;
    in->Close();
  }
  std::unique_ptr<IFile> out = fs->OpenFile(path, EOpenMode::CreateAlways | EOpenMode::Write);
  if (out == nullptr) return false;
  if (detail::WriteFully(*out, text.data(), text.size())) {
    out->Flush();
    out->Close();
    return true;
  }
  out->Close();
  out.reset();
  if (existed) {
    if (std::unique_ptr<IFile> back = fs->OpenFile(path, EOpenMode::CreateAlways | EOpenMode::Write)) {
      detail::WriteFully(*back, previous.data(), previous.size());
      back->Close();
    }
  } else {
    fs->RemoveFile(path);
  }
  return false;
}


}  // namespace tqa::file::detail
