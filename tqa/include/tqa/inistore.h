#pragma once
// The memory store loaded from and saved to INI text: "[section/path]" lines, then
// "key=value" lines, CR LF line ends; no comments, no escaping.

#include <string>

#include "tqa/export.h"
#include "tqa/memstore.h"

namespace tqa {

class IFile;
class IFileSystem;

class TQA_API CINIStore : public CMemStore {
 public:
  CINIStore();
  CINIStore(const CINIStore& other);
  CINIStore(CINIStore&& other) noexcept;
  CINIStore& operator=(const CINIStore& other);
  CINIStore& operator=(CINIStore&& other) noexcept;
  ~CINIStore() override;

  // Replaces the tree with the text from the file's position; true.
  bool Load(IFile* file);
  // False when the file cannot be opened (the tree then unchanged).
  bool Load(const std::wstring& path);
  bool Load(IFileSystem* fs, const std::wstring& path);
  // False when the file cannot be opened or a write falls short.
  bool Save(IFile* file);
  bool Save(const std::wstring& path);
  bool Save(IFileSystem* fs, const std::wstring& path);

  // Section names written without a leading separator.
  bool stripLeadingSlash = false;
};

}  // namespace tqa
