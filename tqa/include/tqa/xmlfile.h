#pragma once
// The kit's XML document: a tree of nodes with a cursor, read and written by its own
// byte-level reader and writer (elements, attributes, text, comments and processing
// instructions; five named entities and two numeric references).
//
// Load, save, duplication, destruction and path look-up never recurse, so a deeply
// nested document cannot exhaust the stack; the reader refuses nesting deeper than
// kMaxDepth elements.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/basics.h"
#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

class IFileSystem;

class TQA_API CXMLFile {
 public:
  // Deepest element nesting the reader accepts; a deeper document fails to load.
  static constexpr int kMaxDepth = 4096;

  struct TQA_API ATTRIB {
    std::string name;
    std::string value;

    ATTRIB();
    ATTRIB(std::string name, std::string value);
    ATTRIB(const ATTRIB& other);
    ATTRIB& operator=(const ATTRIB& other);
    ~ATTRIB();
    bool operator==(const ATTRIB& other) const;
  };

  class TQA_API CAttribArray {
   public:
    std::vector<ATTRIB> items;

    CAttribArray();
    CAttribArray(const CAttribArray& other);
    CAttribArray(CAttribArray&& other) noexcept;
    CAttribArray& operator=(const CAttribArray& other);
    CAttribArray& operator=(CAttribArray&& other) noexcept;
    ~CAttribArray();

    // Throws std::out_of_range("invalid vector subscript") at or beyond the count.
    ATTRIB& operator[](uint32_t index);
    const ATTRIB& operator[](uint32_t index) const;
    // Lets a literal index such as 0 pick the index form; negative indices throw too.
    ATTRIB& operator[](int index);
    // The value of the first attribute of that name, appended empty when missing.
    std::string& operator[](const char* name);
    bool Exists(const char* name) const;
    void Remove(const char* name);
  };

  // The reader's working state, shared by every node of one load.
  struct TQA_API SImportant {
    std::vector<char> token;
    std::vector<char> text;
    std::vector<char> scratch;
    std::vector<char> spare;
    bool keepText = false;
    int32_t line = 1;
    int32_t lineMark = 1;

    SImportant();
    SImportant(const SImportant& other);
    SImportant(SImportant&& other) noexcept;
    SImportant& operator=(const SImportant& other);
    SImportant& operator=(SImportant&& other) noexcept;
    ~SImportant();
  };

  class TQA_API CNode {
   public:
    enum NODETYPE : int32_t { Element = 0, ProcessingInstruction = 1, Text = 2, Comment = 3 };

    CNode* next = nullptr;
    CNode* prev = nullptr;
    CNode* firstChild = nullptr;
    CNode* lastChild = nullptr;
    CNode* parent = nullptr;
    NODETYPE type = Element;
    std::string name;
    std::string value;
    CAttribArray attribs;

    CNode();
    explicit CNode(std::string name);
    CNode(std::string name, std::string value);
    CNode(std::string name, const std::vector<SNameValuePair>& attributes);
    CNode(std::string name, const std::vector<SNameValuePair>& attributes, std::string value);
    CNode(NODETYPE type, std::string value);
    CNode(NODETYPE type, std::string name, const std::vector<SNameValuePair>& attributes);
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    // Deletes the whole subtree (iteratively).
    ~CNode();

    CNode* Child() { return firstChild; }
    CNode* FirstChild() { return firstChild; }
    CNode* LastChild() { return lastChild; }
    CNode* Next() { return next; }
    CNode* Prev() { return prev; }
    CNode* Parent() { return parent; }
    CNode* First();
    CNode* Last();
    CNode* Root();

    CNode* Find(const char* name);
    CNode* FindFirst(const char* name);
    CNode* FindNext(const char* name);
    CNode* FindChild(const char* name);

    uint32_t NumChildren();
    uint32_t NumChildren(const char* name);  // ASCII case ignored
    bool HasChildren() { return firstChild != nullptr; }

    std::string GetValue() { return value; }
    std::string GetAttribute(const char* name);
    std::string GetAttribute(const char* name, std::string defaultValue);

    bool InsertChild(CNode* node, bool asFirst);
    CNode* Duplicate();

    // Reads one node with its subtree from the stream's position; on success the
    // position is just after it. On failure the node is left partly filled.
    [[nodiscard]] bool Load(IFile* file, SImportant& state);
    // Writes this node and its subtree; false when a write of the stream fell short.
    bool Save(IFile* file, std::vector<char>& scratch, int indent);
  };

  CNode* root = nullptr;
  CNode* current = nullptr;
  bool atChildSlot = false;
  bool keepText = false;
  bool saveFlag = false;

  CXMLFile();
  CXMLFile(const CXMLFile&) = delete;
  CXMLFile& operator=(const CXMLFile&) = delete;
  ~CXMLFile();

  void Destroy();

  [[nodiscard]] bool Load(IFile* file);
  // By path on the native file system or the given one; false (the document unchanged)
  // when the file cannot be opened.
  [[nodiscard]] bool Load(const std::wstring& path);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  [[nodiscard]] bool LoadFromString(std::string text);
  // False when a write fell short, or when the path cannot be created.
  bool Save(IFile* file);
  bool Save(const std::wstring& path);
  bool Save(IFileSystem* fs, const std::wstring& path);
  std::string SaveToString();

  bool IsValid() const { return current != nullptr; }
  CNode* GetCurr() { return current; }
  CNode& Curr();
  bool HasChildren() const { return current != nullptr && current->firstChild != nullptr; }
  uint32_t NumPeers();
  uint32_t NumPeers(CNode* node);
  std::string GetValue();
  std::string GetAttribute(const char* name);
  std::string GetAttribute(const char* name, std::string defaultValue);

  bool Root();
  bool First();
  bool Last();
  bool Next();
  bool Prev();
  bool Parent();
  bool Child(bool create);
  bool SetCurr(CNode* node);
  bool FindFirst(const char* name);
  bool FindNext(const char* name);
  bool FindFirstChild(const char* name);

  bool Insert(CNode* node, bool after);
  bool InsertChild(CNode* node, bool asFirst);
  bool Remove();
  CNode* Detatch();

 private:
  void Unlink(CNode* node);
};

// Looks a slash-separated path up from node: names step to the first child of that
// name, an empty piece to the topmost ancestor, a final "@name" reads an attribute.
TQA_API std::string GetValue(CXMLFile::CNode* node, const std::string& path,
                             const std::string& defaultValue);

}  // namespace tqa
