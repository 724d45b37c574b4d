// Whole-file replacement of a side file's bytes.

#include "framework/replacefile.h"

#include "tqa/fileupdate.h"
#include "tqa/memfile.h"

namespace tqa::file::detail {

bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes) {
  return SaveWholeFile(fs, path, nullptr, bytes.data(), bytes.size());
}

bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header) {
  CMemFile text;
  unsigned int end = 0;
  if (!header.SaveTo(&text, end, false)) return false;
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  return ReplaceFileBytes(fs, path, std::string_view(bytes, static_cast<size_t>(text.size())));
}

}  // namespace tqa::file::detail
