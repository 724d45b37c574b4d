// The tag dictionary: its two file forms, name templates and the look-ups over them.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "files/writebuffer.h"
#include "text/isdigit.h"
#include "updates/wholefile.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/tagfile.h"
#include "tqa/xmlfile.h"

namespace tqa {
namespace {

// Holds the tag definitions in memory, loads and saves them as binary or XML, and finds the
// definition that belongs to a tag name. Load picks the form by the first four bytes, and both
// loaders leave the entries sorted on success. That order is what the binary search in FindTag
// depends on, and CompareTags and IsComment build on FindTag. An entry name may be a template, so
// MatchTemplate decides whether a concrete name belongs to it and extracts its numbers.
constexpr char kTagMagic[4] = {'T', 'A', 'G', 'F'};
// Also the highest version LoadBinary accepts; it has to rise together with any change to the
// record CTagEntry::Save writes.
constexpr uint8_t kWrittenVersion = 3;

void LogTag(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CTagFile::{}: {}", method, text));
}

constexpr uint32_t kReadMode = OpenExisting | Read;

// ---- name templates: literal text (ASCII case ignored) and numeric fields in percent
// signs, "%2Slot%" exactly two digits, "%Row%" one or more.

using detail::IsDigit;

// The decimal value of a run of digits, saturated at INT_MAX.
inline int SaturatedDigits(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    const int d = c - '0';
    // Tests before multiplying, so the int cannot overflow. With value 214748364 a digit 7 passes
    // and gives 2147483647, while a digit 8 lowers the limit to 214748363 and returns INT_MAX.
    if (value > (INT_MAX - d) / 10) return INT_MAX;
    value = value * 10 + d;
  }
  return value;
}

// Whether name matches the template; when it does and values is given, the value of
// every field is appended to it, left to right. Nothing is read beyond either text.
inline bool MatchTemplate(std::string_view name, std::string_view templ, std::vector<int>* values) {
  size_t i = 0;  // in name
  size_t j = 0;  // in templ
  // Values already in the vector belong to the caller; a failed match cuts back to this size and
  // removes just its own.
  const size_t first = values != nullptr ? values->size() : 0;
  auto fail = [&] {
    if (values != nullptr) values->resize(first);
    return false;
  };
  for (;;) {
    const size_t open = templ.find('%', j);
    // After the last field the rest of the name must equal the rest of the template. "Slot07Row12"
    // against "Slot%2Slot%Row%Row%" takes 7 with width 2, then 12 with any width, and ends here
    // comparing two empty rests.
    if (open == std::string_view::npos) return ascii_case_equals(name.substr(i), templ.substr(j)) || fail();
    const size_t literal = open - j;
    if (name.size() - i < literal || !ascii_case_equals(name.substr(i, literal), templ.substr(j, literal)))
      return fail();
    i += literal;
    const size_t close = templ.find('%', open + 1);
    // An unpaired percent sign makes the template match nothing. FindTag still finds such an entry
    // by its literal text, through ascii_case_cmp.
    if (close == std::string_view::npos) return fail();
    const std::string_view field = templ.substr(open + 1, close - open - 1);
    // The run takes all digits at this point with no backtracking, so a field of width 2 rejects
    // "123", and a literal that starts with a digit cannot follow a field.
    size_t run = 0;
    while (i + run < name.size() && IsDigit(name[i + run])) ++run;
    if (run == 0) return fail();
    size_t widthDigits = 0;
    while (widthDigits < field.size() && IsDigit(field[widthDigits])) ++widthDigits;
    // A width too large for an int saturates, and no run of digits in a name is that long.
    if (widthDigits > 0 && run != static_cast<size_t>(SaturatedDigits(field.substr(0, widthDigits))))
      return fail();
    if (values != nullptr) values->push_back(SaturatedDigits(name.substr(i, run)));
    i += run;
    j = close + 1;
  }
}

}  // namespace

// ---- loading and saving ------------------------------------------------------------

bool CTagFile::Load(const std::wstring& path) { return Load(fileSystem(), path); }
bool CTagFile::Load(IFileSystem* fs, const std::wstring& path) {
  return detail::LoadSavedFile(fs, path, kReadMode, "CTagFile::Load", [this](IFile* f) { return Load(f); });
}
bool CTagFile::Load(IFile* file) {
  entries_.clear();
  if (file == nullptr) return false;
  char magic[4] = {};
  const bool binary = file->Read(magic, 4) == 4 && std::memcmp(magic, kTagMagic, 4) == 0;
  // Both loaders expect to start at the beginning, and LoadBinary checks the magic again. The seek
  // goes to offset 0, so the dictionary must be at the very start of the stream.
  file->Seek(0, IFile::kBegin);
  return binary ? LoadBinary(file) : LoadXML(file);
}

bool CTagFile::LoadBinary(const std::wstring& path) { return LoadBinary(fileSystem(), path); }
bool CTagFile::LoadBinary(IFileSystem* fs, const std::wstring& path) {
  return detail::LoadSavedFile(fs, path, kReadMode, "CTagFile::LoadBinary", [this](IFile* f) { return LoadBinary(f); });
}
bool CTagFile::LoadBinary(IFile* file) {
  entries_.clear();
  if (file == nullptr) return false;
  char magic[4] = {};
  if (file->Read(magic, 4) != 4 || std::memcmp(magic, kTagMagic, 4) != 0) {
    LogTag("LoadBinary", "the stream does not start with TAGF");
    return false;
  }
  uint8_t version = 0;
  uint32_t count = 0;
  if (!file->GetUInt8(version) || version > kWrittenVersion) {
    LogTag("LoadBinary", fmt::format("unknown version {}", version));
    return false;
  }
  if (!file->GetUInt32(count)) {
    LogTag("LoadBinary", "the entry count is cut short");
    return false;
  }
  // Entries are appended as they are read: the count reserves nothing.
  for (uint32_t i = 0; i < count; ++i) {
    CTagEntry entry;
    if (!entry.Load(*file, version)) {
      LogTag("LoadBinary", fmt::format("entry {} of {} is cut short", i, count));
      return false;
    }
    entries_.push_back(std::move(entry));
  }
  Sort();
  return true;
}

bool CTagFile::LoadXML(const std::wstring& path) { return LoadXML(fileSystem(), path); }
bool CTagFile::LoadXML(IFileSystem* fs, const std::wstring& path) {
  return detail::LoadSavedFile(fs, path, kReadMode, "CTagFile::LoadXML", [this](IFile* f) { return LoadXML(f); });
}
bool CTagFile::LoadXML(IFile* file) {
  entries_.clear();
  if (file == nullptr) return false;
  CXMLFile xml;
  if (!xml.Load(file)) {
    LogTag("LoadXML", "the stream is neither a binary dictionary nor XML");
    return false;
  }
  // The root may be the XML declaration, as in the files SaveXML writes, so its siblings are
  // searched. The element name is compared with case here, unlike TagEntry in CTagEntry::Load.
  CXMLFile::CNode* top = xml.root;
  while (top != nullptr && !(top->type == CXMLFile::CNode::Element && top->name == "TagFile")) top = top->next;
  if (top == nullptr) {
    LogTag("LoadXML", "no TagFile element");
    return false;
  }
  for (CXMLFile::CNode* c = top->FindChild("TagEntry"); c != nullptr; c = c->FindNext("TagEntry")) {
    CTagEntry entry;
    xml.SetCurr(c);
    if (!entry.Load(xml)) return false;
    entries_.push_back(std::move(entry));
  }
  Sort();
  return true;
}

bool CTagFile::Save(const std::wstring& path) { return Save(fileSystem(), path); }
bool CTagFile::Save(IFileSystem* fs, const std::wstring& path) { return SaveBinary(fs, path); }
bool CTagFile::Save(IFile* file) { return SaveBinary(file); }

bool CTagFile::SaveBinary(const std::wstring& path) { return SaveBinary(fileSystem(), path); }
bool CTagFile::SaveBinary(IFileSystem* fs, const std::wstring& path) {
  return SaveWholeFile(fs, path, "CTagFile::SaveBinary", [this](IFile& f) { return SaveBinary(&f); });
}
bool CTagFile::SaveBinary(IFile* file) {
  if (file == nullptr) return false;
  // Saving reorders the entries in memory as well, so an index obtained before may afterwards
  // refer to another entry.
  Sort();
  // Entries are written field by field: they reach the file in large pieces.
  files::CWriteBuffer out(*file);
  if (out.Write(kTagMagic, 4) != 4 || !out.PutUInt8(kWrittenVersion) || !out.PutUInt32(nTagEntries())) return false;
  for (const CTagEntry& entry : entries_)
    if (!entry.Save(out)) return false;
  return out.Pass();
}

bool CTagFile::SaveXML(const std::wstring& path) { return SaveXML(fileSystem(), path); }
bool CTagFile::SaveXML(IFileSystem* fs, const std::wstring& path) {
  return SaveWholeFile(fs, path, "CTagFile::SaveXML", [this](IFile& f) { return SaveXML(&f); });
}
bool CTagFile::SaveXML(IFile* file) {
  if (file == nullptr) return false;
  Sort();
  CXMLFile xml;
  xml.Insert(new CXMLFile::CNode(CXMLFile::CNode::ProcessingInstruction, "xml",
                                 {{"version", "1.0"}, {"encoding", "UTF-8"}}),
             true);
  xml.Insert(new CXMLFile::CNode("TagFile"), true);
  // Steps into the TagFile element so that the entries become its children, where LoadXML looks
  // for them.
  xml.Child(true);
  for (const CTagEntry& entry : entries_)
    if (!entry.Save(xml)) return false;
  return xml.Save(file);
}

// ---- entries -----------------------------------------------------------------------

CTagEntry& CTagFile::GetTagEntry(unsigned index) {
  static CTagEntry none;
  return index < entries_.size() ? entries_[index] : none;
}

// Names are compared as text, not as templates, so "Row%Row%" and "Row5" can both be present. The
// entry goes to the end, and FindTag can rely on the order again only after Sort has run.
bool CTagFile::AddTagEntry(CTagEntry& entry) {
  for (const CTagEntry& e : entries_)
    if (ascii_case_equals(e.name_, entry.name_)) return false;
  entries_.push_back(entry);
  return true;
}

void CTagFile::RemoveTagEntry(unsigned index) {
  if (index < entries_.size()) entries_.erase(entries_.begin() + index);
}

// Must use the same comparison as FindTag, or the search would turn to the wrong half.
void CTagFile::Sort() {
  std::sort(entries_.begin(), entries_.end(), [](const CTagEntry& a, const CTagEntry& b) {
    return ascii_case_cmp(a.name_, b.name_) < 0;
  });
}

// ---- look-ups ----------------------------------------------------------------------

bool CTagFile::FindTag(const std::string& name, unsigned& index) const {
  size_t lo = 0;
  size_t n = entries_.size();
  while (n > 0) {
    const size_t mid = lo + (n - 1) / 2;
    const std::string& entryName = entries_[mid].name_;
    // A template match counts as equal; otherwise the template's raw text, percent signs included,
    // decides which half to search. The window is the n entries from lo: with lo 0 and n 4, mid is
    // 1, and a larger name leaves lo 2 and n 2.
    const int c = MatchTemplate(name, entryName, nullptr) ? 0 : ascii_case_cmp(name, entryName);
    if (c == 0) {
      index = static_cast<unsigned>(mid);
      return true;
    }
    if (c < 0) {
      n = mid - lo;
    } else {
      n -= mid - lo + 1;
      lo = mid + 1;
    }
  }
  return false;
}

bool CTagFile::GetVars(const std::string& name, unsigned index, std::vector<int>& values) const {
  if (index >= entries_.size()) return false;
  std::vector<int> found;
  if (!MatchTemplate(name, entries_[index].name_, &found)) return false;
  values.insert(values.end(), found.begin(), found.end());
  return true;
}

// Two names of the same template are ordered by their field values, the last field weighing most.
// Under "Slot%2Slot%Row%Row%", "Slot02Row1" has 2 and 1, "Slot01Row2" has 1 and 2; the rows differ
// first, 1 - 2 = -1, so the former comes first. Numbers also put Row9 before Row10, which text
// order would not. Names of different entries, or of none, compare as text.
int CTagFile::CompareTags(const std::string& a, const std::string& b) const {
  unsigned ia = 0, ib = 0;
  std::vector<int> va, vb;
  if (FindTag(a, ia) && FindTag(b, ib) && ia == ib && GetVars(a, ia, va) && GetVars(b, ib, vb) &&
      va.size() == vb.size()) {
    // Field values are digit runs saturated at INT_MAX, never negative: the difference fits.
    for (size_t i = va.size(); i-- > 0;)
      if (va[i] != vb[i]) return va[i] - vb[i];
    return 0;
  }
  return ascii_case_cmp(a, b);
}

bool CTagFile::IsComment(const std::string& name) const {
  unsigned index = 0;
  return FindTag(name, index) && entries_[index].GetCategory() == CTagEntry::CategoryComment;
}

// The dictionary is built on the first call and shared by all callers, so a load or sort through
// one reference shows through the others.
CTagFile& GetTagFile() {
  static CTagFile dictionary;
  return dictionary;
}

}  // namespace tqa
