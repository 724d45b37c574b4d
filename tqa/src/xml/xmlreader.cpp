// The XML reader: the byte-level grammar of the document's text form.
//
// The stream is read through a buffer of its own rather than a call per byte; when a
// read ends (success or failure) the stream is moved to the logical position the
// byte-at-a-time reader would have left it at. Element nesting is followed with an
// explicit stack, so the depth of a document costs heap, not stack, and is capped.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/xmlfile.h"

namespace tqa {
namespace {

using CNode = CXMLFile::CNode;
using SImportant = CXMLFile::SImportant;

constexpr int kEnd = -1;
constexpr uint32_t kXmlReadChunk = 64 * 1024;

bool IsSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

class BufferedReader {
 public:
  explicit BufferedReader(IFile* file) : file_(file), buffer_(kXmlReadChunk) {
    base_ = file_->GetPosition();
  }
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;
  // Leaves the stream where the reader stands.
  ~BufferedReader() { Sync(); }

  int Get() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int Peek() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // Gives back the byte just taken.
  void Unget() {
    if (pos_ > 0)
      --pos_;
    else
      SeekTo(Position() - 1);
  }
  int64_t Position() const { return base_ + static_cast<int64_t>(pos_); }
  void SeekTo(int64_t position) {
    if (position >= base_ && position <= base_ + static_cast<int64_t>(len_)) {
      pos_ = static_cast<size_t>(position - base_);
      return;
    }
    base_ = file_->Seek(position, IFile::kBegin);
    pos_ = len_ = 0;
  }
  void Sync() {
    if (file_->GetPosition() != Position()) file_->Seek(Position(), IFile::kBegin);
  }
  bool AtEnd() { return Peek() == kEnd; }

 private:
  bool Fill() {
    base_ += static_cast<int64_t>(len_);
    pos_ = len_ = 0;
    if (file_->GetPosition() != base_) base_ = file_->Seek(base_, IFile::kBegin);
    len_ = file_->Read(buffer_.data(), kXmlReadChunk);
    if (len_ > kXmlReadChunk) len_ = 0;  // a stream that claims more than it was given
    return len_ > 0;
  }

  IFile* file_;
  std::vector<char> buffer_;
  int64_t base_ = 0;  // stream offset of buffer_[0]
  size_t pos_ = 0;
  size_t len_ = 0;
};

class Parser {
 public:
  Parser(BufferedReader& in, SImportant& state) : in_(in), st_(state) {}

  bool ReadNode(CNode* top) { return ReadSubtree(top); }

  void SkipSpace() {
    for (;;) {
      const int c = in_.Get();
      if (c == kEnd) return;
      if (!IsSpace(c)) {
        in_.Unget();
        return;
      }
      if (c == '\n') ++st_.line;
    }
  }

 private:
  enum class Start { Fail, Complete, Open };

  // A token: bytes up to white space, "/", "<", ">" or stop; the ending byte is given
  // back. False at the end of the stream before the first byte.
  bool ReadToken(std::vector<char>& out, int stop) {
    out.clear();
    for (bool first = true;; first = false) {
      const int c = in_.Get();
      if (c == kEnd) return !first;
      if (IsSpace(c) || c == '/' || c == '<' || c == '>' || c == stop) {
        in_.Unget();
        return true;
      }
      out.push_back(static_cast<char>(c));
    }
  }

  std::string Decode(const std::vector<char>& raw) {
    static constexpr struct {
      const char* ref;
      char ch;
    } kRefs[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'},   {"&gt;", '>'},
                 {"&amp;", '&'},  {"&#13;", '\r'},  {"&#10;", '\n'}};
    std::vector<char>& out = st_.scratch;
    out.clear();
    const size_t n = raw.size();
    for (size_t i = 0; i < n;) {
      const char c = raw[i];
      if (c == 0) break;
      if (c != '&') {
        out.push_back(c);
        ++i;
        continue;
      }
      size_t end = i + 1;  // one past the ';'
      const size_t limit = std::min(n, i + 15);
      while (end < limit && raw[end] != ';') ++end;
      if (end >= limit) {  // no ';' within reach: the '&' is plain text
        out.push_back(c);
        ++i;
        continue;
      }
      ++end;
      const std::string_view ref(raw.data() + i, end - i);
      bool known = false;
      for (const auto& r : kRefs) {
        if (ascii_case_equals(ref, r.ref)) {
          out.push_back(r.ch);
          known = true;
          break;
        }
      }
      if (!known) out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
                             raw.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
    const auto nul = std::find(out.begin(), out.end(), '\0');
    return std::string(out.begin(), nul);
  }

  bool ReadComment(CNode* node) {
    std::vector<char>& text = st_.text;
    text.clear();
    int dashes = 0;
    for (;;) {
      const int c = in_.Get();
      if (c == kEnd) return false;
      if (c == '\n') ++st_.line;
      if (c == '-') {
        if (dashes < 2) {
          ++dashes;
          continue;
        }
        text.insert(text.end(), 2, '-');
        text.push_back('-');
        dashes = 0;
        continue;
      }
      if (c == '>' && dashes == 2) break;
      text.insert(text.end(), static_cast<size_t>(dashes), '-');
      text.push_back(static_cast<char>(c));
      dashes = 0;
    }
    const auto nul = std::find(text.begin(), text.end(), '\0');
    node->value.assign(text.begin(), nul);
    return true;
  }

  // The start of a node up to the end of its start tag.
  Start ReadStart(CNode* node) {
    st_.token.clear();
    st_.text.clear();
    SkipSpace();
    int c = in_.Get();
    if (c == kEnd) return Start::Fail;
    if (c != '<') {
      in_.Unget();
      return Start::Fail;
    }
    c = in_.Get();
    if (c == '?') {
      node->type = CNode::ProcessingInstruction;
    } else {
      if (c != kEnd) in_.Unget();
      c = in_.Get();
      if (c == '!') {
        node->type = CNode::Comment;
        for (int i = 0; i < 2; ++i) {
          c = in_.Get();
          if (c != '-') {
            if (c != kEnd) in_.Unget();
            return Start::Fail;
          }
        }
        return ReadComment(node) ? Start::Complete : Start::Fail;
      }
      if (c != kEnd) in_.Unget();
    }
    const bool pi = node->type == CNode::ProcessingInstruction;
    SkipSpace();
    if (!ReadToken(st_.token, '>')) return Start::Fail;
    node->name = Decode(st_.token);
    for (;;) {
      SkipSpace();
      c = in_.Get();
      if (c == '>') return Start::Open;
      if (c == kEnd) return Start::Fail;
      in_.Unget();
      if (pi) {
        if (in_.Get() == '?') {
          c = in_.Get();
          if (c == '>') return Start::Complete;
          if (c != kEnd) in_.Unget();
        } else {
          in_.Unget();
        }
      }
      c = in_.Get();
      if (c == '/') {
        c = in_.Get();
        if (c == '>') return Start::Complete;
        if (c != kEnd) in_.Unget();
      } else if (c != kEnd) {
        in_.Unget();
      }
      if (!ReadToken(st_.token, '=')) return Start::Fail;
      std::string attrName = Decode(st_.token);
      SkipSpace();
      c = in_.Get();
      if (c != '=') {
        if (c != kEnd) in_.Unget();
        return Start::Fail;
      }
      SkipSpace();
      c = in_.Get();
      if (c == kEnd) return Start::Fail;
      if (c == '"' || c == '\'') {
        const int quote = c;
        st_.text.clear();
        for (;;) {
          c = in_.Get();
          if (c == kEnd) return Start::Fail;
          if (c == quote) break;
          st_.text.push_back(static_cast<char>(c));
        }
      } else {
        in_.Unget();
        if (!ReadToken(st_.text, '>')) return Start::Fail;
      }
      node->attribs.items.emplace_back(std::move(attrName), Decode(st_.text));
    }
  }

  // Steps 6.1 to 6.3 of the content loop: text, then the end tag if it follows.
  // Returns 1 when the element closed, 0 when a child follows.
  int ReadContent(CNode* node) {
    SkipSpace();
    std::vector<char>& text = st_.text;
    text.clear();
    for (;;) {
      const int c = in_.Get();
      if (c == kEnd) break;
      if (c == '<' || c == '>') {
        in_.Unget();
        break;
      }
      if (c == '\n') ++st_.line;
      text.push_back(static_cast<char>(c));
    }
    if (!text.empty()) {
      std::string decoded = Decode(text);
      if (st_.keepText) node->InsertChild(new CNode(CNode::Text, decoded), false);
      node->value += decoded;
    }
    SkipSpace();
    const int64_t mark = in_.Position();
    const int32_t line = st_.line;
    const int32_t lineMark = st_.lineMark;
    if (in_.Get() == '<' && in_.Get() == '/' && ReadToken(st_.token, '>') &&
        in_.Get() == '>' && Decode(st_.token) == node->name) {
      SkipSpace();
      return 1;
    }
    in_.SeekTo(mark);
    st_.line = line;
    st_.lineMark = lineMark;
    return 0;
  }

  bool ReadSubtree(CNode* top) {
    switch (ReadStart(top)) {
      case Start::Fail:
        return false;
      case Start::Complete:
        return true;
      case Start::Open:
        break;
    }
    top->value.clear();
    // Open elements, innermost last; each child is linked into its parent before it
    // is read, so a failure leaves every node owned by top.
    std::vector<CNode*> open{top};
    while (!open.empty()) {
      CNode* node = open.back();
      if (ReadContent(node) == 1) {
        open.pop_back();
        continue;
      }
      if (static_cast<int>(open.size()) >= CXMLFile::kMaxDepth) return false;
      auto child = new CNode();
      node->InsertChild(child, false);
      switch (ReadStart(child)) {
        case Start::Fail:
          node->lastChild = child->prev;
          if (child->prev != nullptr)
            child->prev->next = nullptr;
          else
            node->firstChild = nullptr;
          delete child;
          return false;
        case Start::Complete:
          break;
        case Start::Open:
          child->value.clear();
          open.push_back(child);
          break;
      }
    }
    return true;
  }

  BufferedReader& in_;
  SImportant& st_;
};

}  // namespace

bool CXMLFile::CNode::Load(IFile* file, SImportant& state) {
  if (file == nullptr) return false;
  BufferedReader in(file);
  Parser parser(in, state);
  return parser.ReadNode(this);
}

bool CXMLFile::Load(IFile* file) {
  Destroy();
  if (file == nullptr) return false;
  SImportant state;
  state.keepText = keepText;
  state.line = 1;
  state.lineMark = 1;
  BufferedReader in(file);
  const int64_t start = in.Position();
  if (!(in.Get() == 0xEF && in.Get() == 0xBB && in.Get() == 0xBF)) in.SeekTo(start);
  Parser parser(in, state);
  parser.SkipSpace();
  CNode* last = nullptr;
  while (!in.AtEnd()) {
    auto node = new CNode();
    if (!parser.ReadNode(node)) {
      delete node;
      Destroy();
      return false;
    }
    if (last == nullptr) {
      root = node;
    } else {
      last->next = node;
      node->prev = last;
    }
    last = node;
    current = node;
    parser.SkipSpace();
  }
  atChildSlot = false;
  return true;
}

}  // namespace tqa
