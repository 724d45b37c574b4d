// XML documents for the memory store. Both directions walk the trees with an explicit
// stack, so a deep document or store cannot exhaust the call stack.

#include "tqa/xmlstore.h"

#include <memory>
#include <utility>
#include <vector>

#include "config/storefile.h"
#include "tqa/ifile.h"
#include "tqa/path.h"

namespace tqa {

CXMLStore::CXMLStore() = default;
CXMLStore::CXMLStore(const CXMLStore& other) = default;
CXMLStore::CXMLStore(CXMLStore&& other) noexcept : CMemStore(std::move(other)), origin_(std::move(other.origin_)) {}
CXMLStore& CXMLStore::operator=(const CXMLStore& other) = default;
CXMLStore& CXMLStore::operator=(CXMLStore&& other) noexcept {
  CMemStore::operator=(std::move(other));
  origin_ = std::move(other.origin_);
  return *this;
}
CXMLStore::~CXMLStore() = default;

bool CXMLStore::Load(IFile* file) {
  Clear();
  origin_.reset();
  if (!file) return false;
  CXMLFile document;
  document.keepText = false;
  if (!document.Load(file)) return false;
  if (!document.FindFirst("store")) return false;
  return Load(document.GetCurr()->FirstChild(), "/");
}

bool CXMLStore::Load(const std::wstring& path) { return Load(fileSystem(), path); }

bool CXMLStore::Load(IFileSystem* fs, const std::wstring& path) {
  return config::LoadStoreFile(fs, path, "CXMLStore::Load", origin_, [this](IFile* f) { return Load(f); });
}

bool CXMLStore::Load(CXMLFile::CNode* first, std::string basePath) {
  // Each level keeps the base path of its nodes and the next node to visit.
  struct Level {
    CXMLFile::CNode* node;
    std::string base;
  };
  std::vector<Level> stack;
  stack.push_back({first, std::move(basePath)});
  while (!stack.empty()) {
    CXMLFile::CNode* node = stack.back().node;
    if (!node) {
      stack.pop_back();
      continue;
    }
    stack.back().node = node->Next();
    // A node without the attribute (a comment, a text) stands for the enclosing entry.
    std::string path = path::MakePath(stack.back().base, node->GetAttribute("name"), '/');
    if (!node->value.empty()) SetString(path, node->value);
    if (node->FirstChild()) stack.push_back({node->FirstChild(), std::move(path)});
  }
  return true;
}

bool CXMLStore::Save(IFile* file) {
  if (!file) return false;
  CXMLFile document;
  auto* store = new CXMLFile::CNode(std::string("store"));
  if (!document.Insert(store, true)) {
    delete store;
    return false;
  }
  SaveNode(0, store);
  return document.Save(file);
}

bool CXMLStore::Save(const std::wstring& path) { return Save(fileSystem(), path); }

bool CXMLStore::Save(IFileSystem* fs, const std::wstring& path) {
  // A new file beside the old one, renamed over it once complete: a failed save leaves a
  // file that still loads.
  return config::SaveStoreFile(fs, path, "CXMLStore::Save", origin_, [this](IFile* f) { return Save(f); });
}

void CXMLStore::SaveNode(int32_t index, CXMLFile::CNode* element) {
  struct Level {
    int32_t child;
    CXMLFile::CNode* element;
  };
  std::vector<Level> stack;
  stack.push_back({nodes[static_cast<size_t>(index)].firstChild, element});
  while (!stack.empty()) {
    const int32_t i = stack.back().child;
    if (i < 0) {
      stack.pop_back();
      continue;
    }
    const SNode& child = nodes[static_cast<size_t>(i)];
    stack.back().child = child.nextSibling;
    auto* entry = new CXMLFile::CNode(std::string("entry"));
    entry->attribs.items.emplace_back("name", child.name);
    stack.back().element->InsertChild(entry, false);
    if (child.firstChild < 0) {
      entry->value = child.value;
    } else {
      stack.push_back({child.firstChild, entry});
    }
  }
}

}  // namespace tqa
