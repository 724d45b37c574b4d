// The settings store over a tree of nodes in one vector, linked by index.

#include "tqa/memstore.h"

#include <utility>

#include "tqa/ascii.h"
#include "tqa/path.h"

namespace tqa {

// Keeps settings as a tree whose top is node 0; each node names its first child and next sibling,
// and a negative index ends a list. Public calls resolve their path against currentPath, turn it
// into an index through GetNode or FindNode, and then work on that node. Reads and queries such as
// GetString, isLeaf and list create a missing path on the way, while Lookup and unlink only
// search. Unlinked nodes keep their slot, so the indices of other nodes never shift.
CMemStore::SNode::SNode() = default;
CMemStore::SNode::SNode(const SNode& other) = default;
CMemStore::SNode::SNode(SNode&& other) noexcept = default;
CMemStore::SNode& CMemStore::SNode::operator=(const SNode& other) = default;
CMemStore::SNode& CMemStore::SNode::operator=(SNode&& other) noexcept = default;
CMemStore::SNode::~SNode() = default;

// Starts with the single top node, which must exist because every path walk begins at index 0.
CMemStore::CMemStore() : nodes(1) {}
CMemStore::CMemStore(const CMemStore& other) = default;
// The base part is copied, so other keeps its current path, but its node list is left empty: it
// needs Clear or an assignment before further use.
CMemStore::CMemStore(CMemStore&& other) noexcept : IConfigStore(other), nodes(std::move(other.nodes)) {}
CMemStore& CMemStore::operator=(const CMemStore& other) = default;
CMemStore& CMemStore::operator=(CMemStore&& other) noexcept {
  IConfigStore::operator=(other);
  nodes = std::move(other.nodes);
  return *this;
}
CMemStore::~CMemStore() = default;

// Drops every node and puts back an empty top one; currentPath stays as it is.
void CMemStore::Clear() {
  nodes.assign(1, SNode());
}

namespace {

// The components of a resolved path, without the "/" that a leading separator gives.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  path::SplitPath(parts, path);
  // A path of just "/" therefore has no components and leads to the top node.
  if (!parts.empty() && parts.front() == "/") parts.erase(parts.begin());
  return parts;
}

// Compares names without regard to ASCII case, so "Width" and "width" are one key, spelled as when
// first created. Returns -1 when there is no match.
int32_t FindChild(const std::vector<CMemStore::SNode>& nodes, int32_t parent, const std::string& name) {
  for (int32_t i = nodes[static_cast<size_t>(parent)].firstChild; i >= 0; i = nodes[static_cast<size_t>(i)].nextSibling) {
    if (ascii_case_equals(nodes[static_cast<size_t>(i)].name, name)) return i;
  }
  return -1;
}

}  // namespace

// With create set, each missing component along the path is added. A new node has no children, so
// once one is made all later ones are too, and created therefore tells whether the final node is
// new. The top node reports itself as parent.
int32_t CMemStore::GetNode(const std::string& path, bool* created, bool create, int32_t* parentIndex) {
  if (created) *created = false;
  if (!create) return FindNode(path, parentIndex);
  int32_t index = 0;
  int32_t parent = 0;
  bool made = false;
  for (const std::string& name : Components(path)) {
    parent = index;
    int32_t child = FindChild(nodes, index, name);
    if (child < 0) {
      child = static_cast<int32_t>(nodes.size());
      SNode node;
      node.name = name;
      // The append may move the whole vector, so the link pointer below is taken only afterwards.
      nodes.push_back(std::move(node));
      // Link at the end of the parent's list (indices stay valid across the append).
      int32_t* link = &nodes[static_cast<size_t>(index)].firstChild;
      while (*link >= 0) link = &nodes[static_cast<size_t>(*link)].nextSibling;
      *link = child;
      made = true;
    }
    index = child;
  }
  if (created) *created = made;
  if (parentIndex) *parentIndex = parent;
  return index;
}

// On a miss it returns -1 and leaves parentIndex unwritten.
int32_t CMemStore::FindNode(const std::string& path, int32_t* parentIndex) const {
  int32_t index = 0;
  int32_t parent = 0;
  for (const std::string& name : Components(path)) {
    parent = index;
    index = FindChild(nodes, index, name);
    if (index < 0) return -1;
  }
  if (parentIndex) *parentIndex = parent;
  return index;
}

int32_t CMemStore::Resolve(const std::string& path, bool create) {
  return GetNode(path::ExpandRelativePath(currentPath, path, '/'), nullptr, create, nullptr);
}

// A missing key is created and the default stored in it. An existing node ignores the default,
// even an inner one: after SetString("/a/b", "1"), GetString("/a", "x") does not return "x", since
// /a already exists.
std::string CMemStore::GetString(const std::string& key, const std::string& defaultValue) {
  bool created = false;
  const int32_t index = GetNode(path::ExpandRelativePath(currentPath, key, '/'), &created, true, nullptr);
  SNode& node = nodes[static_cast<size_t>(index)];
  if (created) node.value = defaultValue;
  return node.value;
}

bool CMemStore::SetString(const std::string& key, const std::string& value) {
  nodes[static_cast<size_t>(Resolve(key, true))].value = value;
  return true;
}

// Leaves value untouched when the path is missing.
bool CMemStore::Lookup(const std::string& path, std::string& value) const {
  const int32_t index = FindNode(path::ExpandRelativePath(currentPath, path, '/'), nullptr);
  if (index < 0) return false;
  value = nodes[static_cast<size_t>(index)].value;
  return true;
}

bool CMemStore::isEntry(const std::string& path) {
  return nodes[static_cast<size_t>(Resolve(path, true))].firstChild >= 0;
}

// A missing path is created here and then counts as a leaf, having no children.
bool CMemStore::isLeaf(const std::string& path) {
  return nodes[static_cast<size_t>(Resolve(path, true))].firstChild < 0;
}

// Appends to names without clearing them, in the order the children were added.
bool CMemStore::list(std::vector<std::string>& names, const std::string& path) {
  for (int32_t i = nodes[static_cast<size_t>(Resolve(path, true))].firstChild; i >= 0;
       i = nodes[static_cast<size_t>(i)].nextSibling) {
    names.push_back(nodes[static_cast<size_t>(i)].name);
  }
  return true;
}

bool CMemStore::copyValue(IConfigStore& destination, const std::string& destinationKey, const std::string& sourceKey) {
  // The text is a copy, which matters when the destination is this same store: SetString may grow
  // the vector and move its nodes.
  const std::string text = GetString(sourceKey, "");
  return destination.SetString(destinationKey, text);
}

bool CMemStore::unlink(const std::string& path) {
  int32_t parent = 0;
  const int32_t index = FindNode(path::ExpandRelativePath(currentPath, path, '/'), &parent);
  // The top node has no parent list to leave.
  if (index <= 0) return true;
  // link points at whichever field refers to the node, so removing a first child needs no special
  // case: with a, b, c and b removed, a's nextSibling becomes c.
  int32_t* link = &nodes[static_cast<size_t>(parent)].firstChild;
  while (*link >= 0 && *link != index) link = &nodes[static_cast<size_t>(*link)].nextSibling;
  if (*link == index) *link = nodes[static_cast<size_t>(index)].nextSibling;
  // The node stays in the vector with its children attached, but no path from the top reaches it
  // any more.
  nodes[static_cast<size_t>(index)].nextSibling = -1;
  return true;
}

}  // namespace tqa
