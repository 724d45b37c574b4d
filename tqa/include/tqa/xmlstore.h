#pragma once
// The memory store loaded from and saved to an XML document: one root element store,
// one element entry per node with the node's name in its attribute name, a leaf's
// value as the element's text.

#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/memstore.h"
#include "tqa/xmlfile.h"

namespace tqa {

namespace detail {
struct SStoreOrigin;
}

class IFile;
class IFileSystem;

class TQA_API CXMLStore : public CMemStore {
 public:
  CXMLStore();
  CXMLStore(const CXMLStore& other);
  CXMLStore(CXMLStore&& other) noexcept;
  CXMLStore& operator=(const CXMLStore& other);
  CXMLStore& operator=(CXMLStore&& other) noexcept;
  ~CXMLStore() override;

  // Replaces the tree with the entries of the document; false when it does not load
  // (nesting beyond the reader's depth limit included) or has no element store, the
  // tree then empty. The keys land below the current path.
  bool Load(IFile* file);
  // False when the file cannot be opened (the tree then unchanged).
  bool Load(const std::wstring& path);
  bool Load(IFileSystem* fs, const std::wstring& path);
  // Stores the entries of first and its following siblings below basePath; true.
  bool Load(CXMLFile::CNode* first, std::string basePath);
  // False when the file cannot be opened or a write falls short. Saved over the file the
  // tree was loaded from (or last saved to), a save is refused, with one log line, when
  // another process has replaced that file since: its change would be lost. Load the file
  // again, make the change again and save.
  bool Save(IFile* file);
  bool Save(const std::wstring& path);
  bool Save(IFileSystem* fs, const std::wstring& path);

 private:
  void SaveNode(int32_t index, CXMLFile::CNode* element);

  // The file the tree was loaded from or saved to, for that check.
  std::shared_ptr<const detail::SStoreOrigin> origin_;
};

}  // namespace tqa
