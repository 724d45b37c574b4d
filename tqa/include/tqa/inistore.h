#pragma once
// The memory store loaded from and saved to INI text: "[section/path]" lines, then
// "key=value" lines, CR LF line ends; no comments, no escaping.

#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/memstore.h"

namespace tqa {

namespace detail {
struct SStoreOrigin;
}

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
  // False when the file cannot be opened or a write falls short. Saved over the file the
  // tree was loaded from (or last saved to), a save is refused, with one log line, when
  // another process has replaced that file since: its change would be lost. Load the file
  // again, make the change again and save.
  bool Save(IFile* file);
  bool Save(const std::wstring& path);
  bool Save(IFileSystem* fs, const std::wstring& path);

  // Section names written without a leading separator.
  bool stripLeadingSlash = false;

 private:
  // The file the tree was loaded from or saved to, for that check.
  std::shared_ptr<const detail::SStoreOrigin> origin_;
};

}  // namespace tqa
