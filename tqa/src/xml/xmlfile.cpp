// The XML document's tree, cursor and path look-up. The reader and the writer live in
// xmlreader.cpp and xmlwriter.cpp.

#include "tqa/fileupdate.h"
#include "tqa/xmlfile.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "files/writebuffer.h"
#include "updates/wholefile.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace tqa {

namespace {
// Compares up to the first zero byte and with case. A null name counts as the empty one, so it
// matches nodes that have no name.
bool NameIs(const CXMLFile::CNode* node, const char* name) {
  return std::strcmp(node->name.c_str(), name == nullptr ? "" : name) == 0;
}
}  // namespace

// ---- ATTRIB ------------------------------------------------------------------------

CXMLFile::ATTRIB::ATTRIB() = default;
CXMLFile::ATTRIB::ATTRIB(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
CXMLFile::ATTRIB::ATTRIB(const ATTRIB& other) = default;
CXMLFile::ATTRIB& CXMLFile::ATTRIB::operator=(const ATTRIB& other) = default;
CXMLFile::ATTRIB::~ATTRIB() = default;
// Compares the whole strings with case, unlike the look-ups by name, which stop at a zero byte.
bool CXMLFile::ATTRIB::operator==(const ATTRIB& other) const {
  return name == other.name && value == other.value;
}

// ---- CAttribArray ------------------------------------------------------------------

CXMLFile::CAttribArray::CAttribArray() = default;
CXMLFile::CAttribArray::CAttribArray(const CAttribArray& other) = default;
CXMLFile::CAttribArray::CAttribArray(CAttribArray&& other) noexcept = default;
CXMLFile::CAttribArray& CXMLFile::CAttribArray::operator=(const CAttribArray& other) = default;
CXMLFile::CAttribArray& CXMLFile::CAttribArray::operator=(CAttribArray&& other) noexcept = default;
CXMLFile::CAttribArray::~CAttribArray() = default;

CXMLFile::ATTRIB& CXMLFile::CAttribArray::operator[](uint32_t index) {
  if (index >= items.size()) throw std::out_of_range("invalid vector subscript");
  return items[index];
}

const CXMLFile::ATTRIB& CXMLFile::CAttribArray::operator[](uint32_t index) const {
  if (index >= items.size()) throw std::out_of_range("invalid vector subscript");
  return items[index];
}

// Lets a plain index such as attribs[0] compile: the literal 0 is an int, and without this
// overload it would convert equally well to uint32_t and to a null const char*, which is
// ambiguous.
CXMLFile::ATTRIB& CXMLFile::CAttribArray::operator[](int index) {
  if (index < 0) throw std::out_of_range("invalid vector subscript");
  return (*this)[static_cast<uint32_t>(index)];
}

// Looks up and, where the name is missing, adds it with an empty value, so merely reading through
// this changes the node. Exists and the GetAttribute that takes a default look without adding.
std::string& CXMLFile::CAttribArray::operator[](const char* name) {
  const char* n = name == nullptr ? "" : name;
  for (ATTRIB& a : items)
    if (std::strcmp(a.name.c_str(), n) == 0) return a.value;
  items.emplace_back(n, std::string());
  return items.back().value;
}

bool CXMLFile::CAttribArray::Exists(const char* name) const {
  const char* n = name == nullptr ? "" : name;
  for (const ATTRIB& a : items)
    if (std::strcmp(a.name.c_str(), n) == 0) return true;
  return false;
}

// Takes out each attribute of that name, not just the first. The reader appends attributes without
// looking for an earlier one, so a loaded node can hold a name twice; look-ups by name then see
// the first.
void CXMLFile::CAttribArray::Remove(const char* name) {
  const char* n = name == nullptr ? "" : name;
  std::erase_if(items, [n](const ATTRIB& a) { return std::strcmp(a.name.c_str(), n) == 0; });
}

// ---- SImportant --------------------------------------------------------------------

CXMLFile::SImportant::SImportant() = default;
CXMLFile::SImportant::SImportant(const SImportant& other) = default;
CXMLFile::SImportant::SImportant(SImportant&& other) noexcept = default;
CXMLFile::SImportant& CXMLFile::SImportant::operator=(const SImportant& other) = default;
CXMLFile::SImportant& CXMLFile::SImportant::operator=(SImportant&& other) noexcept = default;
CXMLFile::SImportant::~SImportant() = default;

// ---- CNode -------------------------------------------------------------------------

CXMLFile::CNode::CNode() = default;
CXMLFile::CNode::CNode(std::string n) : name(std::move(n)) {}
CXMLFile::CNode::CNode(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
CXMLFile::CNode::CNode(std::string n, const std::vector<SNameValuePair>& attributes)
    : name(std::move(n)) {
  // Goes through the look-up by name, so a repeated name keeps its first place and takes the last
  // value: a=1, b=2, a=3 gives a=3, b=2.
  for (const SNameValuePair& p : attributes) attribs[p.name.c_str()] = p.value;
}
CXMLFile::CNode::CNode(std::string n, const std::vector<SNameValuePair>& attributes, std::string v)
    : CNode(std::move(n), attributes) {
  value = std::move(v);
}
// With a type in front, a single string is the value and the name stays empty, whereas
// CNode(std::string) takes it as the name. The reader makes its text nodes this way.
CXMLFile::CNode::CNode(NODETYPE t, std::string v) : type(t), value(std::move(v)) {}
CXMLFile::CNode::CNode(NODETYPE t, std::string n, const std::vector<SNameValuePair>& attributes)
    : CNode(std::move(n), attributes) {
  type = t;
}

CXMLFile::CNode::~CNode() {
  // Without recursion: walk the child chain, splicing each node's own children into the
  // chain right after it before deleting it, so every node is deleted childless.
  CNode* n = firstChild;
  firstChild = lastChild = nullptr;
  while (n != nullptr) {
    // With A and B in the chain and a1, a2 under A, these links give A, a1, a2, B. The prev links
    // go stale, which does no harm because the walk follows next alone. Clearing A's child
    // pointers is what keeps its own destructor from deleting a1 and a2 a second time.
    if (n->firstChild != nullptr) {
      n->lastChild->next = n->next;
      n->next = n->firstChild;
      n->firstChild = n->lastChild = nullptr;
    }
    CNode* following = n->next;
    delete n;
    n = following;
  }
}

CXMLFile::CNode* CXMLFile::CNode::First() {
  CNode* n = this;
  while (n->prev != nullptr) n = n->prev;
  return n;
}

CXMLFile::CNode* CXMLFile::CNode::Last() {
  CNode* n = this;
  while (n->next != nullptr) n = n->next;
  return n;
}

CXMLFile::CNode* CXMLFile::CNode::Root() {
  CNode* n = this;
  while (n->parent != nullptr) n = n->parent;
  return n;
}

// Searches this node and the siblings after it, not those before it and not its children.
// FindFirst, FindNext and FindChild differ only in the node they start from.
CXMLFile::CNode* CXMLFile::CNode::Find(const char* n) {
  for (CNode* c = this; c != nullptr; c = c->next)
    if (NameIs(c, n)) return c;
  return nullptr;
}

CXMLFile::CNode* CXMLFile::CNode::FindFirst(const char* n) { return First()->Find(n); }
CXMLFile::CNode* CXMLFile::CNode::FindNext(const char* n) { return next ? next->Find(n) : nullptr; }
CXMLFile::CNode* CXMLFile::CNode::FindChild(const char* n) {
  return firstChild ? firstChild->Find(n) : nullptr;
}

uint32_t CXMLFile::CNode::NumChildren() {
  uint32_t count = 0;
  for (CNode* c = firstChild; c != nullptr; c = c->next) ++count;
  return count;
}

// Ignores ASCII case, while FindChild does not: with children Item and item, NumChildren("item")
// is 2 but FindChild("item") finds only the second. The count is therefore no bound for a loop
// over exact matches.
uint32_t CXMLFile::CNode::NumChildren(const char* n) {
  const std::string_view wanted = n == nullptr ? "" : n;
  uint32_t count = 0;
  for (CNode* c = firstChild; c != nullptr; c = c->next)
    if (ascii_case_equals(std::string_view(c->name.c_str()), wanted)) ++count;
  return count;
}

// Uses the adding look-up, so asking for a missing attribute leaves it on the node with an empty
// value. Pass a default to ask without that effect.
std::string CXMLFile::CNode::GetAttribute(const char* n) { return attribs[n]; }

std::string CXMLFile::CNode::GetAttribute(const char* n, std::string defaultValue) {
  const char* wanted = n == nullptr ? "" : n;
  for (const ATTRIB& a : attribs.items)
    if (std::strcmp(a.name.c_str(), wanted) == 0) return a.value;
  return defaultValue;
}

// Overwrites the node's links without telling its former neighbours, so the node must already be
// out of any other place. From here on it belongs to this node, whose destructor deletes it. The
// node's own children come along untouched.
bool CXMLFile::CNode::InsertChild(CNode* node, bool asFirst) {
  if (node == nullptr) return false;
  node->parent = this;
  if (firstChild == nullptr) {
    node->next = node->prev = nullptr;
    firstChild = lastChild = node;
  } else if (asFirst) {
    node->prev = nullptr;
    node->next = firstChild;
    firstChild->prev = node;
    firstChild = node;
  } else {
    node->next = nullptr;
    node->prev = lastChild;
    lastChild->next = node;
    lastChild = node;
  }
  return true;
}

// The copy has no parent and no siblings, even where the source has them, and belongs to the
// caller.
CXMLFile::CNode* CXMLFile::CNode::Duplicate() {
  // Depth-first over the source with its parent links, building the copy alongside.
  auto copyOf = [](const CNode* n) {
    CNode* c = new CNode();
    c->type = n->type;
    c->name = n->name;
    c->value = n->value;
    c->attribs = n->attribs;
    return c;
  };
  CNode* top = copyOf(this);
  const CNode* src = this;
  CNode* dst = top;
  // At the top of each round dst is the copy of src. The climb can move both up by one parent at a
  // time because InsertChild has set the parent links in the copy.
  for (;;) {
    if (src->firstChild != nullptr) {
      src = src->firstChild;
      CNode* c = copyOf(src);
      dst->InsertChild(c, false);
      dst = c;
      continue;
    }
    while (src != this && src->next == nullptr) {
      src = src->parent;
      dst = dst->parent;
    }
    // Being back at the starting node ends the walk before its next link is followed; otherwise
    // the siblings of the source would be copied too.
    if (src == this) return top;
    src = src->next;
    CNode* c = copyOf(src);
    dst->parent->InsertChild(c, false);
    dst = c;
  }
}

// ---- CXMLFile ----------------------------------------------------------------------

CXMLFile::CXMLFile() = default;
CXMLFile::~CXMLFile() { Destroy(); }

// A document may have several top-level nodes, so the whole chain from root is deleted; each
// node's destructor takes its subtree. The next link is read before the node goes.
void CXMLFile::Destroy() {
  CNode* n = root;
  while (n != nullptr) {
    CNode* following = n->next;
    delete n;
    n = following;
  }
  root = current = nullptr;
  atChildSlot = false;
}

bool CXMLFile::LoadFromString(std::string text) {
  CMemFile file;
  // The memory file works on the bytes of text itself, which as a by-value parameter outlasts it.
  // Detach lets go of them before the file is destroyed.
  file.Attach(reinterpret_cast<uint8_t*>(text.data()), text.size(), false);
  const bool ok = Load(&file);
  file.Detach();
  return ok;
}

bool CXMLFile::Load(const std::wstring& path) { return Load(fileSystem(), path); }

bool CXMLFile::Load(IFileSystem* fs, const std::wstring& path) {
  // The former tree is dropped by Load(IFile*), which runs only once the file is open, so a path
  // that does not open leaves the document as it was. A file that opens but does not parse leaves
  // it empty.
  return detail::LoadSavedFile(fs, path, OpenExisting | Read, "CXMLFile::Load", [this](IFile* file) { return Load(file); });
}

bool CXMLFile::Save(const std::wstring& path) { return Save(fileSystem(), path); }

bool CXMLFile::Save(IFileSystem* fs, const std::wstring& path) {
  return SaveWholeFile(fs, path, "CXMLFile::Save", [this](IFile& file) { return Save(&file); });
}

bool CXMLFile::Save(IFile* file) {
  if (file == nullptr) return false;
  // The text is made of many small pieces: they reach the file in large ones.
  files::CWriteBuffer out(*file);
  std::vector<char> scratch;
  bool ok = true;
  for (CNode* n = root; n != nullptr && ok; n = n->next) ok = n->Save(&out, scratch, 0);
  // Pass comes first in the condition so that it is called even after a node has failed to save.
  return out.Pass() && ok;
}

std::string CXMLFile::SaveToString() {
  CMemFile file;
  Save(&file);
  // The text is taken back as a C string, so it needs a closing zero byte, and it would end at an
  // earlier one if the tree held any.
  const char nul = 0;
  file.Write(&nul, 1);
  return std::string(reinterpret_cast<const char*>(file.data()));
}

// Without a current node the answer is one static node shared by all documents, so callers should
// only read from it: a change would show up in later calls.
CXMLFile::CNode& CXMLFile::Curr() {
  static CNode empty;
  return current != nullptr ? *current : empty;
}

uint32_t CXMLFile::NumPeers() { return NumPeers(current); }

// Counts from the first sibling, so the node itself is included and the answer is the same for
// each of its peers.
uint32_t CXMLFile::NumPeers(CNode* node) {
  if (node == nullptr) return 0;
  uint32_t count = 0;
  for (CNode* n = node->First(); n != nullptr; n = n->next) ++count;
  return count;
}

std::string CXMLFile::GetValue() { return current->value; }
std::string CXMLFile::GetAttribute(const char* name) { return current->GetAttribute(name); }
std::string CXMLFile::GetAttribute(const char* name, std::string defaultValue) {
  return current->GetAttribute(name, std::move(defaultValue));
}

bool CXMLFile::Root() {
  if (root == nullptr) return false;
  current = root;
  atChildSlot = false;
  return true;
}

bool CXMLFile::First() {
  atChildSlot = false;
  if (current == nullptr) return false;
  current = current->First();
  return true;
}

bool CXMLFile::Last() {
  atChildSlot = false;
  if (current == nullptr) return false;
  current = current->Last();
  return true;
}

bool CXMLFile::Next() {
  atChildSlot = false;
  if (current == nullptr || current->next == nullptr) return false;
  current = current->next;
  return true;
}

bool CXMLFile::Prev() {
  atChildSlot = false;
  if (current == nullptr || current->prev == nullptr) return false;
  current = current->prev;
  return true;
}

// At the child slot the cursor's node is already the parent, so going up only clears the flag.
// Moving to current->parent as well would climb two levels.
bool CXMLFile::Parent() {
  if (atChildSlot) {
    atChildSlot = false;
    return current != nullptr;
  }
  if (current == nullptr || current->parent == nullptr) return false;
  current = current->parent;
  return true;
}

// With no children and create set, the cursor stays on the node and only the flag is raised; the
// next Insert then puts its node under current rather than beside it.
bool CXMLFile::Child(bool create) {
  if (current == nullptr) return false;
  if (current->firstChild != nullptr) {
    current = current->firstChild;
    return true;
  }
  if (!create) return false;
  atChildSlot = true;
  return true;
}

// Null stands for the first top-level node, so the answer is false only for null on an empty
// document.
bool CXMLFile::SetCurr(CNode* node) {
  current = node;
  if (node == nullptr && root != nullptr) {
    current = root;
    atChildSlot = false;
  }
  return current != nullptr;
}

bool CXMLFile::FindFirst(const char* name) {
  atChildSlot = false;
  if (current != nullptr) current = current->First();
  if (NameIs(&Curr(), name)) return true;
  return FindNext(name);
}

// Starts after the current node. When nothing matches, the cursor is left on the last sibling and
// not where it began; FindFirst, which falls through to here, does the same.
bool CXMLFile::FindNext(const char* name) {
  for (;;) {
    atChildSlot = false;
    if (current == nullptr || current->next == nullptr) return false;
    current = current->next;
    if (NameIs(current, name)) return true;
  }
}

bool CXMLFile::FindFirstChild(const char* name) {
  if (current == nullptr || current->firstChild == nullptr) return false;
  // The failed search would leave the cursor among the children, so the node it started from is
  // kept and put back.
  CNode* searched = current;
  current = current->firstChild;
  if (FindFirst(name)) return true;
  current = searched;
  return false;
}

// Places the node beside the cursor and moves the cursor onto it, so inserting A, B, C with after
// set keeps that order. On success the document owns the node; on false it stays with the caller.
bool CXMLFile::Insert(CNode* node, bool after) {
  if (node == nullptr) return false;
  if (root == nullptr) {
    node->next = node->prev = node->parent = nullptr;
    root = current = node;
    atChildSlot = false;
    return true;
  }
  // The slot belongs to a node without children, so first and last are the same place and after
  // has no bearing.
  if (atChildSlot) return InsertChild(node, true);
  if (current == nullptr) return false;
  CNode* parent = current->parent;
  node->parent = parent;
  if (after) {
    node->prev = current;
    node->next = current->next;
    // The following sibling's back link has to be set before current->next is overwritten, and
    // with no such sibling the node becomes the parent's last child.
    if (current->next != nullptr)
      current->next->prev = node;
    else if (parent != nullptr)
      parent->lastChild = node;
    current->next = node;
  } else {
    node->next = current;
    node->prev = current->prev;
    if (current->prev != nullptr)
      current->prev->next = node;
    else if (parent != nullptr)
      parent->firstChild = node;
    else
      root = node;
    current->prev = node;
  }
  current = node;
  return true;
}

bool CXMLFile::InsertChild(CNode* node, bool asFirst) {
  atChildSlot = false;
  if (node == nullptr) return false;
  // An empty document has no node to put this under, so it becomes the root. Insert handles an
  // empty document before it looks at the slot, so the two do not call each other in circles.
  if (root == nullptr) return Insert(node, true);
  if (current == nullptr) return false;
  current->InsertChild(node, asFirst);
  current = node;
  return true;
}

// Takes the node with its subtree out of the tree without deleting it. The cursor is chosen from
// the node's links, so they are cleared last. Removing the only child of P leaves the cursor at
// P's child slot, and an Insert right after goes back under P.
void CXMLFile::Unlink(CNode* node) {
  CNode* parent = node->parent;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  if (parent != nullptr) {
    if (parent->firstChild == node) parent->firstChild = node->next;
    if (parent->lastChild == node) parent->lastChild = node->prev;
  }
  if (root == node) root = node->next;
  // The cursor moves to the next sibling, else the previous one, else the parent's
  // child slot (which is also where an emptied document leaves it).
  if (node->next != nullptr) {
    current = node->next;
  } else if (node->prev != nullptr) {
    current = node->prev;
  } else {
    current = parent;
    atChildSlot = true;
  }
  node->next = node->prev = node->parent = nullptr;
}

bool CXMLFile::Remove() {
  if (current == nullptr) return false;
  atChildSlot = false;
  CNode* node = current;
  Unlink(node);
  delete node;
  return true;
}

// The caller owns the returned node and its subtree. At the child slot there is no node to take,
// so the answer is null rather than the slot's parent.
CXMLFile::CNode* CXMLFile::Detatch() {
  if (current == nullptr || atChildSlot) return nullptr;
  CNode* node = current;
  Unlink(node);
  return node;
}

// ---- path look-up ------------------------------------------------------------------

std::string GetValue(CXMLFile::CNode* node, const std::string& path,
                     const std::string& defaultValue) {
  if (node == nullptr) return defaultValue;
  std::vector<std::string> pieces = Split(path, "/");
  if (pieces.empty()) pieces.emplace_back();
  const size_t at = pieces.back().find('@');
  // Splits a name and attribute written together: for "a/b@c" the last piece "b@c" has the sign at
  // 1 and becomes "b" and "@c". A piece that starts with the sign is an attribute already and
  // stays whole.
  if (at != std::string::npos && at > 0) {
    std::string attribute = pieces.back().substr(at);
    pieces.back().resize(at);
    pieces.push_back(std::move(attribute));
  }
  for (const std::string& piece : pieces) {
    // An empty piece, as an empty path gives, goes to the topmost ancestor of the node, and later
    // pieces are looked up among that ancestor's children.
    if (piece.empty()) {
      node = node->Root();
    } else if (piece[0] == '@') {
      // Ends the walk at once, so pieces after an attribute are ignored. The form with a default
      // is used, so the look-up adds nothing to the node.
      return node->GetAttribute(piece.c_str() + 1, defaultValue);
    } else {
      node = node->FindChild(piece.c_str());
      if (node == nullptr) return defaultValue;
    }
  }
  return node->value;
}

}  // namespace tqa
