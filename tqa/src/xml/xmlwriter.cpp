// The XML writer: one tab per nesting level, CR LF after every line, attributes in their
// stored order. The subtree is walked through its links, not by recursion.

#include <cstring>
#include <string>
#include <vector>

#include "tqa/xmlfile.h"

namespace tqa {
namespace {

using CNode = CXMLFile::CNode;

class Writer {
 public:
  Writer(IFile* file, std::vector<char>& scratch) : file_(file), scratch_(scratch) {}

  bool ok() const { return ok_; }

  // After a short write the output is broken: nothing more is written.
  void Raw(const char* data, size_t n) {
    while (ok_ && n > 0) {
      const uint32_t part = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
      if (file_->Write(data, part) != part) ok_ = false;
      data += part;
      n -= part;
    }
  }
  void Raw(const char* text) { Raw(text, std::strlen(text)); }
  void Tabs(int count) {
    static const char kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                   '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
    while (count > 0) {
      const int part = count > 16 ? 16 : count;
      Raw(kTabs, static_cast<size_t>(part));
      count -= part;
    }
  }
  // Escapes text up to its first NUL; attribute values also escape line breaks and keep
  // apostrophes.
  void Escaped(const std::string& text, bool attribute) {
    scratch_.clear();
    for (const char c : text) {
      if (c == 0) break;
      switch (c) {
        case '&': Append("&amp;"); break;
        case '<': Append("&lt;"); break;
        case '>': Append("&gt;"); break;
        case '"': Append("&quot;"); break;
        case '\'':
          if (attribute)
            scratch_.push_back(c);
          else
            Append("&apos;");
          break;
        case '\r':
          if (attribute)
            Append("&#13;");
          else
            scratch_.push_back(c);
          break;
        case '\n':
          if (attribute)
            Append("&#10;");
          else
            scratch_.push_back(c);
          break;
        default: scratch_.push_back(c);
      }
    }
    Raw(scratch_.data(), scratch_.size());
  }
  void Verbatim(const std::string& text) { Raw(text.c_str()); }

  // Writes the node up to its children; true when its children follow.
  bool Open(const CNode* n, int indent) {
    Tabs(indent);
    if (n->type == CNode::Text) {
      // A text node has no markup of its own: its text on a line.
      Escaped(n->value, false);
      Raw("\r\n");
      return false;
    }
    if (n->type == CNode::ProcessingInstruction) {
      Raw("<?");
      Escaped(n->name, false);
    } else if (n->type == CNode::Comment) {
      Raw("<!--");
    } else {
      Raw("<");
      Escaped(n->name, false);
    }
    for (const CXMLFile::ATTRIB& a : n->attribs.items) {
      Raw(" ");
      Escaped(a.name, false);
      Raw("=\"");
      Escaped(a.value, true);
      Raw("\"");
    }
    // A processing instruction carries only its target and pseudo-attributes.
    if (n->type == CNode::ProcessingInstruction) {
      Raw(" ?>\r\n");
      return false;
    }
    if (n->firstChild == nullptr && n->value.empty()) {
      Raw(n->type == CNode::Comment ? "-->\r\n" : " />\r\n");
      return false;
    }
    if (n->type != CNode::Comment) Raw(">");
    if (!n->value.empty()) {
      if (n->firstChild != nullptr) {
        Raw("\r\n");
        Tabs(indent);
      }
      if (n->type == CNode::Comment)
        Verbatim(n->value);
      else
        Escaped(n->value, false);
    }
    if (n->firstChild == nullptr) {
      Close(n, -1);
      return false;
    }
    Raw("\r\n");
    return true;
  }

  // The closing part; indent -1 when it stays on the line of the text.
  void Close(const CNode* n, int indent) {
    if (indent >= 0) Tabs(indent);
    if (n->type == CNode::Comment) {
      Raw("-->\r\n");
      return;
    }
    Raw("</");
    Escaped(n->name, false);
    Raw(">\r\n");
  }

 private:
  void Append(const char* s) { scratch_.insert(scratch_.end(), s, s + std::strlen(s)); }

  IFile* file_;
  std::vector<char>& scratch_;
  bool ok_ = true;
};

}  // namespace

bool CXMLFile::CNode::Save(IFile* file, std::vector<char>& scratch, int indent) {
  if (file == nullptr) return false;
  if (indent < 0) indent = 0;
  Writer out(file, scratch);
  const CNode* n = this;
  int depth = indent;
  for (;;) {
    if (!out.ok()) return false;
    if (out.Open(n, depth)) {
      n = n->firstChild;
      ++depth;
      continue;
    }
    for (;;) {
      if (n == this) return out.ok();
      if (n->next != nullptr) {
        n = n->next;
        break;
      }
      n = n->parent;
      --depth;
      out.Close(n, depth);
    }
  }
}

}  // namespace tqa
