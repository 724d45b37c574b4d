// Whole-file replacement of a side file's bytes.

#include "framework/replacefile.h"

#include <memory>

#include "framework/frameio.h"
#include "tqa/fileupdate.h"
#include "tqa/memfile.h"

namespace tqa::file::detail {

bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes) {
  if (fs == nullptr) return false;
  bool made = false;
  if (!fs->IsFile(path)) {
    std::unique_ptr<IFile> empty = fs->OpenFile(path, EOpenMode::CreateNew | EOpenMode::Write);
    if (empty != nullptr) {
      made = true;
      empty->Close();
    }
  }
  CFileUpdate update;
  bool ok = update.Begin(fs, path, nullptr, false);
  if (ok) {
    IFile& copy = *update.file();
    ok = copy.Seek(0, IFile::kBegin) == 0 && WriteFully(copy, bytes.data(), bytes.size()) &&
         copy.SetSize(static_cast<int64_t>(bytes.size()));
    ok = ok ? update.Commit() : (update.Abort(), false);
  }
  if (!ok && made) fs->RemoveFile(path);
  return ok;
}

bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header) {
  CMemFile text;
  unsigned int end = 0;
  if (!header.SaveTo(&text, end, false)) return false;
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  return ReplaceFileBytes(fs, path, std::string_view(bytes, static_cast<size_t>(text.size())));
}

}  // namespace tqa::file::detail
