/*
 * Keeps a tree of keys and values in process memory and serves it through handles. Every exported
 * call runs under the one lock in registry(), turns its handle into a node, and then works on that
 * node's values or sub-keys. Helpers that take an SRegistry expect the lock to be held already;
 * the mutex is not recursive, so they must not call the exported functions. Nodes are shared
 * between the tree and open handles, so a deleted key's node lives on until its last handle
 * closes.
 */
#include "system/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "tqa/ascii.h"

namespace tqa::system {
namespace {

// Roots are fixed numbers from here up, not pointers, so they are recognised by range and have no
// entry in the handle map.
constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr size_t kRootCount = 4;

struct SValue {
  std::wstring name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct SNode {
  std::wstring name;
  std::vector<SValue> values;
  std::vector<std::shared_ptr<SNode>> subKeys;  // kept in name order
  // Set when the key leaves the tree, so that handles still holding the node get kRegKeyDeleted
  // from Resolve.
  bool deleted = false;
};

struct SHandle {
  std::shared_ptr<SNode> node;
  uint32_t access = 0;
};

struct SRegistry {
  std::mutex lock;
  std::shared_ptr<SNode> roots[kRootCount];
  // Keyed by the address of the SHandle itself. A caller's handle is looked up here before use, so
  // an unknown pointer is reported rather than dereferenced.
  std::map<void*, std::unique_ptr<SHandle>> handles;
  SRegistry() {
    for (auto& r : roots) r = std::make_shared<SNode>();
  }
};

SRegistry& registry() {
  // Built on first use, which C++ guarantees to happen once even when several threads arrive
  // together.
  static SRegistry state;
  return state;
}

bool NameLess(const std::wstring& a, const std::wstring& b) { return ascii_case_cmp(a, b) < 0; }

// The node and rights behind a handle; roots carry every right.
int Resolve(SRegistry& r, void* key, std::shared_ptr<SNode>& node, uint32_t& access) {
  const auto id = reinterpret_cast<uintptr_t>(key);
  if (id >= kFirstRoot && id < kFirstRoot + kRootCount) {
    node = r.roots[id - kFirstRoot];
    access = 0xFFFFFFFFu;
    return kRegOk;
  }
  auto found = r.handles.find(key);
  if (found == r.handles.end()) return kRegInvalidHandle;
  node = found->second->node;
  access = found->second->access;
  return node->deleted ? kRegKeyDeleted : kRegOk;
}

// Splits a path at backslashes; one trailing backslash is allowed, other empty parts are not.
bool SplitPath(const wchar_t* path, std::vector<std::wstring_view>& parts) {
  parts.clear();
  if (path == nullptr) return true;
  std::wstring_view rest(path);
  while (!rest.empty()) {
    const size_t cut = rest.find(L'\\');
    const std::wstring_view part = rest.substr(0, cut);
    if (part.empty()) return false;
    parts.push_back(part);
    if (cut == std::wstring_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

std::shared_ptr<SNode> FindChild(const SNode& node, std::wstring_view name) {
  for (const auto& k : node.subKeys)
    if (ascii_case_equals(k->name, name)) return k;
  return nullptr;
}

SValue* FindValue(SNode& node, const wchar_t* name) {
  const std::wstring_view n = name == nullptr ? std::wstring_view() : std::wstring_view(name);
  for (auto& v : node.values)
    if (ascii_case_equals(v.name, n)) return &v;
  return nullptr;
}

void* NewHandle(SRegistry& r, std::shared_ptr<SNode> node, uint32_t access) {
  auto handle = std::make_unique<SHandle>();
  handle->node = std::move(node);
  handle->access = access;
  // Taken before the move below, which leaves handle empty.
  void* id = handle.get();
  r.handles.emplace(id, std::move(handle));
  return id;
}

// Follows subKey part by part from the node behind key; with no parts the result is that node
// itself. With create, missing keys are added as they are met, and the right to do so is judged by
// the starting handle for the whole path. Splitting comes before the walk, so a malformed path
// creates nothing.
int Walk(SRegistry& r, void* key, const wchar_t* subKey, bool create, std::shared_ptr<SNode>& node) {
  uint32_t access = 0;
  if (int rc = Resolve(r, key, node, access); rc != kRegOk) return rc;
  std::vector<std::wstring_view> parts;
  if (!SplitPath(subKey, parts)) return kRegBadPath;
  for (const auto part : parts) {
    auto child = FindChild(*node, part);
    if (!child) {
      if (!create) return kRegNotFound;
      if ((access & kKeyCreateSubKey) == 0) return kRegAccessDenied;
      child = std::make_shared<SNode>();
      child->name = std::wstring(part);
      // Finds the first sibling that sorts after the new name, so inserting there keeps name
      // order: b goes between A and c.
      auto at = std::upper_bound(node->subKeys.begin(), node->subKeys.end(), child,
                                 [](const auto& a, const auto& b) { return NameLess(a->name, b->name); });
      node->subKeys.insert(at, child);
    }
    node = std::move(child);
  }
  return kRegOk;
}

// Copies name into a caller's buffer of *chars units (terminator included).
bool CopyName(const std::wstring& name, wchar_t* buffer, uint32_t* chars) {
  // The terminator needs a unit of its own: a 3-letter name fits in 4 units but not in 3. On
  // failure *chars is untouched, and the callers report the room needed.
  if (chars == nullptr || buffer == nullptr || *chars <= name.size()) return false;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  *chars = static_cast<uint32_t>(name.size());
  return true;
}

int NodeFor(SRegistry& r, void* key, uint32_t need, std::shared_ptr<SNode>& node) {
  uint32_t access = 0;
  if (int rc = Resolve(r, key, node, access); rc != kRegOk) return rc;
  // All bits of need must be present, not just one of them.
  return (access & need) == need ? kRegOk : kRegAccessDenied;
}

}  // namespace

namespace {

int OpenKey(void* key, const wchar_t* subKey, uint32_t access, void** result, bool create) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = Walk(r, key, subKey, create, node); rc != kRegOk) return rc;
  *result = NewHandle(r, std::move(node), access);
  return kRegOk;
}

}  // namespace

int RegOpen(void* key, const wchar_t* subKey, uint32_t access, void** result) {
  return OpenKey(key, subKey, access, result, false);
}

int RegCreate(void* key, const wchar_t* subKey, uint32_t access, void** result) {
  return OpenKey(key, subKey, access, result, true);
}

int RegClose(void* key) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  const auto id = reinterpret_cast<uintptr_t>(key);
  // Closing a root succeeds and does nothing. Resolve is not used here, so a handle to a deleted
  // key can still be closed, which lets its node go.
  if (id >= kFirstRoot && id < kFirstRoot + kRootCount) return kRegOk;
  return r.handles.erase(key) == 1 ? kRegOk : kRegInvalidHandle;
}

int RegQueryValue(void* key, const wchar_t* name, uint32_t* type, uint8_t* data, uint32_t* bytes) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeyQueryValue, node); rc != kRegOk) return rc;
  const SValue* v = FindValue(*node, name);
  if (v == nullptr) return kRegNotFound;
  // Stored before the size check, so the caller gets the type along with kRegMoreData. For a
  // 10-byte value, a capacity of 4 puts 10 in *bytes and copies nothing.
  if (type != nullptr) *type = v->type;
  const auto size = static_cast<uint32_t>(v->data.size());
  if (data != nullptr) {
    if (bytes == nullptr || *bytes < size) {
      if (bytes != nullptr) *bytes = size;
      return kRegMoreData;
    }
    if (size != 0) std::memcpy(data, v->data.data(), size);
  }
  if (bytes != nullptr) *bytes = size;
  return kRegOk;
}

int RegSetValue(void* key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t bytes) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeySetValue, node); rc != kRegOk) return rc;
  SValue* v = FindValue(*node, name);
  if (v == nullptr) {
    node->values.push_back({name == nullptr ? std::wstring() : std::wstring(name), 0, {}});
    // Looked up after push_back, which may have moved the vector's elements.
    v = &node->values.back();
  }
  v->type = type;
  // Null data stores an empty value whatever bytes says.
  v->data.assign(data, data + (data == nullptr ? 0 : bytes));
  return kRegOk;
}

int RegDeleteValue(void* key, const wchar_t* name) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeySetValue, node); rc != kRegOk) return rc;
  SValue* v = FindValue(*node, name);
  if (v == nullptr) return kRegNotFound;
  // v points into the vector, so its distance from data() is the index to erase. Later values move
  // down by one, which shifts their enumeration indexes.
  node->values.erase(node->values.begin() + (v - node->values.data()));
  return kRegOk;
}

int RegEnumValue(void* key, uint32_t index, wchar_t* name, uint32_t* nameChars, uint32_t* type, uint8_t* data,
                 uint32_t* dataBytes) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeyQueryValue, node); rc != kRegOk) return rc;
  if (index >= node->values.size()) return kRegNoMoreItems;
  const SValue& v = node->values[index];
  const auto size = static_cast<uint32_t>(v.data.size());
  const bool nameFits = nameChars != nullptr && *nameChars > v.name.size();
  const bool dataFits = data == nullptr || (dataBytes != nullptr && *dataBytes >= size);
  // Name and data are judged together before either is copied, so one retry can satisfy both: a
  // 5-unit name with 8 data bytes reports 6 and 8.
  if (!nameFits || !dataFits) {
    if (nameChars != nullptr) *nameChars = static_cast<uint32_t>(v.name.size() + 1);
    if (dataBytes != nullptr) *dataBytes = size;
    return kRegMoreData;
  }
  CopyName(v.name, name, nameChars);
  if (type != nullptr) *type = v.type;
  if (data != nullptr && size != 0) std::memcpy(data, v.data.data(), size);
  if (dataBytes != nullptr) *dataBytes = size;
  return kRegOk;
}

int RegEnumKey(void* key, uint32_t index, wchar_t* name, uint32_t* nameChars) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeyEnumerateSubKeys, node); rc != kRegOk) return rc;
  if (index >= node->subKeys.size()) return kRegNoMoreItems;
  const auto& k = node->subKeys[index];
  if (!CopyName(k->name, name, nameChars)) {
    if (nameChars != nullptr) *nameChars = static_cast<uint32_t>(k->name.size() + 1);
    return kRegMoreData;
  }
  return kRegOk;
}

int RegDeleteKey(void* key, const wchar_t* subKey) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::vector<std::wstring_view> parts;
  if (!SplitPath(subKey, parts)) return kRegBadPath;
  if (parts.empty()) return kRegAccessDenied;  // a key does not delete itself here
  std::shared_ptr<SNode> parent;
  uint32_t access = 0;
  if (int rc = Resolve(r, key, parent, access); rc != kRegOk) return rc;
  // Stops one part short, because the erase below works on the sub-key list of the node that holds
  // the last part.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = FindChild(*parent, parts[i]);
    if (!parent) return kRegNotFound;
  }
  auto at = std::find_if(parent->subKeys.begin(), parent->subKeys.end(),
                         [&](const auto& k) { return ascii_case_equals(k->name, parts.back()); });
  if (at == parent->subKeys.end()) return kRegNotFound;
  // Checked before the key is marked, so a refused deletion changes nothing.
  if (!(*at)->subKeys.empty()) return kRegAccessDenied;
  (*at)->deleted = true;
  parent->subKeys.erase(at);
  return kRegOk;
}

int RegQueryInfo(void* key, uint32_t* subKeys, uint32_t* values) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  std::shared_ptr<SNode> node;
  if (int rc = NodeFor(r, key, kKeyQueryValue, node); rc != kRegOk) return rc;
  if (subKeys != nullptr) *subKeys = static_cast<uint32_t>(node->subKeys.size());
  if (values != nullptr) *values = static_cast<uint32_t>(node->values.size());
  return kRegOk;
}

}  // namespace tqa::system
