// POD tables: loading the row index, the row cache, the diff cache and diff file, and
// saving through a complete new file.

#include "tqa/fileupdate.h"
#include "tqa/podfile.h"

#include <fmt/format.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "filesystems/samefile.h"
#include "platform/cpu.h"

namespace tqa {
namespace {

constexpr uint32_t kBlock = 0x80000;
constexpr uint32_t kReadAhead = 0x10000;
constexpr size_t kStartsPerAppend = 0x8000;
constexpr int kAttributeLine = 2048;
constexpr uint32_t kMaxRow = CPODFile::kMaxRowText;
constexpr uint32_t kStateEmpty = 0, kStateFile = 1, kStateCached = 2, kStateDiffCache = 3, kStateDiffFile = 4,
                   kStateRemoved = 5;
constexpr uint32_t kChanged = 1;
constexpr uint8_t kNoSlot = 0xFF;
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr const char* kSizeTags[4] = {"PNSize", "PUSize", "PCSize", "PTSize"};

void LogPod(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CPODFile::{}: {}", method, text));
}

// Byte classes of the field rules, looked up once per byte of a scanned row.
enum : uint8_t { kDelimiter = 1, kLineEnd = 2, kQuote = 4, kNeedsQuotes = 8 };
constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> table{};
  for (const unsigned char c : {'\t', ' ', ',', ';', '|'}) table[c] = kDelimiter | kNeedsQuotes;
  table['\r'] = table['\n'] = kDelimiter | kLineEnd;
  table['"'] = kQuote;
  return table;
}();
uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

bool IsDelimiter(char c) { return (ClassOf(c) & kDelimiter) != 0; }

// The field of a line that begins at p, the line ending at end or at a NUL byte before
// it: its text runs from begin to textEnd, and the result is where the next field begins
// (null when the line ends after this one's delimiters). A run of delimiters separates
// two fields. A field that begins with a double quote runs to the next one, delimiters
// included; what follows its closing quote up to the next delimiter is dropped.
template <typename Char>
Char* FieldAt(Char* p, Char* end, Char*& begin, Char*& textEnd) {
  const auto more = [&] { return p < end && *p != '\0'; };
  if (more() && *p == '"') {
    begin = ++p;
    while (more() && *p != '"') ++p;
    textEnd = p;
    if (more()) ++p;
    while (more() && !IsDelimiter(*p)) ++p;
  } else {
    begin = p;
    while (more() && !IsDelimiter(*p)) ++p;
    textEnd = p;
  }
  while (more() && IsDelimiter(*p)) ++p;
  return more() ? p : nullptr;
}

// Splits a line in place into at most n fields (NUL-terminated in the line, as FieldAt
// finds them); the field pointers receive their starts, fields not found point at an
// empty string. Returns the number found.
unsigned Split(char* line, char** fields, unsigned n) {
  static char empty[1] = {0};
  unsigned found = 0;
  char* const end = line + std::strlen(line);
  for (char* p = *line != '\0' ? line : nullptr; found < n && p != nullptr;) {
    char* begin = nullptr;
    char* textEnd = nullptr;
    p = FieldAt(p, end, begin, textEnd);
    *textEnd = '\0';
    fields[found++] = begin;
  }
  for (unsigned i = found; i < n; ++i) fields[i] = empty;
  return found;
}

unsigned CountFields(const char* text) {
  std::string copy(text);
  std::vector<char*> fields(copy.size() + 1);
  return Split(copy.data(), fields.data(), static_cast<unsigned>(fields.size()));
}

// Copies at most size - 1 bytes and terminates.
void CopyText(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

bool NeedsQuotes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (ClassOf(c) & kNeedsQuotes) != 0; });
}

// A double quote a saved field would not give back: one that opens the field, or any
// one in a field that is written in quotes.
bool QuoteLost(size_t firstQuote, bool needsQuotes) {
  return firstQuote != std::string_view::npos && (firstQuote == 0 || needsQuotes);
}

// A value that a saved line holds exactly: what the splitter gives back for it.
bool Writable(std::string_view text) {
  if (text.size() > 255) return false;
  size_t quote = std::string_view::npos;
  bool needsQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t k = ClassOf(text[i]);
    if (k & kLineEnd) return false;
    if ((k & kQuote) && quote == std::string_view::npos) quote = i;
    needsQuotes = needsQuotes || (k & kNeedsQuotes) != 0;
  }
  return !QuoteLost(quote, needsQuotes);
}

// How many bytes of from, up to its NUL and at most limit of them, a saved line holds
// exactly (see Writable): up to a line end, and up to a double quote that would open or
// close a quoted field. One pass, as it runs for every cell of every row read.
size_t WritableLength(const char* from, size_t limit) {
  size_t quote = std::string_view::npos;
  bool needsQuotes = false;
  size_t n = 0;
  for (; n < limit && from[n] != '\0'; ++n) {
    const uint8_t k = ClassOf(from[n]);
    if (k & kLineEnd) break;
    if ((k & kQuote) && quote == std::string_view::npos) quote = n;
    needsQuotes = needsQuotes || (k & kNeedsQuotes) != 0;
  }
  return QuoteLost(quote, needsQuotes) ? quote : n;
}

// A text of at most size - 1 bytes cut to what a saved line holds exactly.
void CopyWritable(char* to, size_t size, const char* from) {
  if (from == nullptr) from = "";
  const size_t n = WritableLength(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

void AppendField(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "\"\"";
  } else if (NeedsQuotes(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += text;
  }
}

// One line of at most size - 1 bytes before its LF into buffer; a longer line is cut and
// the rest of it skipped. False at the end of the file. ended, where given, tells whether
// the line had its LF (a line the file ends in without one may be cut short).
bool ReadLine(IFile& file, char* buffer, int size, bool* ended = nullptr) {
  if (ended != nullptr) *ended = false;
  uint32_t used = 0;
  bool any = false;
  char chunk[512];
  for (;;) {
    const uint32_t n = file.Read(chunk, sizeof(chunk));
    if (n == 0) break;
    any = true;
    const char* lf = static_cast<const char*>(std::memchr(chunk, '\n', n));
    const uint32_t take = lf != nullptr ? static_cast<uint32_t>(lf - chunk) : n;
    const uint32_t room = static_cast<uint32_t>(size - 1) - used;
    std::memcpy(buffer + used, chunk, std::min(take, room));
    used += std::min(take, room);
    if (lf != nullptr) {
      file.Seek(static_cast<int64_t>(take) + 1 - n, IFile::kCurrent);
      if (ended != nullptr) *ended = true;
      break;
    }
  }
  buffer[used] = '\0';
  return any;
}

// The offset of every LF in bytes[0, n), in order, handed to add. Rows average tens of
// bytes, so a library search per line costs more in calls than in bytes looked at: the
// vector path tests 32 bytes at a time and walks the bits of the matches.
template <class Add>
void ForEachLineFeedBaseline(const uint8_t* bytes, size_t n, Add& add) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + n;
  while (const auto* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
    add(static_cast<size_t>(lf - bytes));
    p = lf + 1;
  }
}

template <class Add>
[[gnu::target("avx2")]] void ForEachLineFeedAvx2(const uint8_t* bytes, size_t n, Add& add) {
  const __m256i lf = _mm256_set1_epi8('\n');
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    for (; mask != 0; mask &= mask - 1) add(i + static_cast<size_t>(__builtin_ctz(mask)));
  }
  for (; i < n; ++i)
    if (bytes[i] == '\n') add(i);
}

template <class Add>
void ForEachLineFeed(const uint8_t* bytes, size_t n, Add& add) {
  if (platform::CpuHas(platform::kCpuAvx2))
    ForEachLineFeedAvx2(bytes, n, add);
  else
    ForEachLineFeedBaseline(bytes, n, add);
}

bool ParseCount(const std::string& text, uint32_t& value) {
  const std::string t = Trim(text);
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

const char* const kUnitLong[] = {"meters",  "milimeters", "kilometers", "inches",      "feet",
                                 "miles",   "radians",    "degrees",    "miliseconds", "seconds",
                                 "minutes", "hours",      "centimeters", "miliradians", "microradians"};
const char* const kUnitShort[] = {"m", "mm", "km", "in", "ft", "mi", "rad", "deg", "ms", "sec", "min", "hrs", "cm", "mrad", "umrad"};
const char* const kTagUnits[] = {"None",       "years",   "days",        "hours",   "minutes",
                                 "seconds",    "degrees", "meters",      "meters/second", "microns",
                                 "microradians", "Klbf",  "percent",     "milimeters", "hertz",
                                 "kelvin",     "gram/cubic meter", "milibar", "parts/million", "kilometers"};

}  // namespace

// ---- IPODFile and its handles ------------------------------------------------------

IPODFile::IPODFile() { error_[0] = '\0'; }
IPODFile::IPODFile(const IPODFile& other) { std::memcpy(error_, other.error_, sizeof(error_)); }
IPODFile& IPODFile::operator=(const IPODFile& other) {
  if (this != &other) std::memcpy(error_, other.error_, sizeof(error_));
  return *this;
}
IPODFile::~IPODFile() = default;

unsigned int IPODFile::GetColumnID(unsigned int column) { return column; }

void IPODFile::SetError(const char* text) { CopyText(error_, sizeof(error_), text); }

IPODFile::CColumn IPODFile::operator[](const char* name) {
  unsigned int column = 0;
  if (!FindColumn(name, column)) column = AddColumn(name, "Unclassified", "None", "");
  return CColumn(this, column);
}

int IPODFile::GetUnitConversionIndex(const char* tagName) {
  unsigned index = 0;
  CTagFile& tags = GetTagFile();
  if (tagName == nullptr || !tags.FindTag(tagName, index)) return -1;
  switch (tags.GetTagEntry(index).GetUnits()) {
    case CTagEntry::UnitsHours: return 11;
    case CTagEntry::UnitsMinutes: return 10;
    case CTagEntry::UnitsSeconds: return 9;
    case CTagEntry::UnitsDegrees: return 7;
    case CTagEntry::UnitsMeters: return 0;
    case CTagEntry::UnitsMicroradians: return 14;
    case CTagEntry::UnitsMillimeters: return 1;
    case CTagEntry::UnitsKilometers: return 2;
    default: return -1;
  }
}

bool IPODFile::IsCorrectUnit(const char* tagName, const char* units) {
  unsigned index = 0;
  CTagFile& tags = GetTagFile();
  if (tagName == nullptr || !tags.FindTag(tagName, index)) return true;
  const auto u = static_cast<uint32_t>(tags.GetTagEntry(index).GetUnits());
  if (u == CTagEntry::UnitsNone) return true;
  if (u >= std::size(kTagUnits)) return false;
  return units != nullptr && ascii_case_equals(units, kTagUnits[u]);
}

unsigned int FindUnitIndex(const char* text) {
  if (text == nullptr) return 0xFFFFFFFF;
  for (unsigned i = 0; i < std::size(kUnitLong); ++i)
    if (ascii_case_equals(text, kUnitLong[i])) return i;
  for (unsigned i = 0; i < std::size(kUnitShort); ++i)
    if (ascii_case_equals(text, kUnitShort[i])) return i;
  return 0xFFFFFFFF;
}

IPODFile::CColumn::CColumn(IPODFile* table, unsigned int column)
    : table_(table),
      column_(column),
      name(table, column, 0),
      classification(table, column, 1),
      units(table, column, 2),
      pt(table, column, 3) {}

IPODFile::CColumn::CProperty::operator char*() const {
  if (table_ == nullptr || attribute_ < 0 || attribute_ > 3) return nullptr;
  char* texts[4] = {};
  if (!table_->GetColumnInfo(column_, &texts[0], &texts[1], &texts[2], &texts[3])) return nullptr;
  return texts[attribute_];
}

IPODFile::CColumn::CProperty& IPODFile::CColumn::CProperty::operator=(const char* text) {
  if (table_ == nullptr || attribute_ < 0 || attribute_ > 3) return *this;
  const char* texts[4] = {};
  texts[attribute_] = text;
  table_->UpdateColumn(column_, texts[0], texts[1], texts[2], texts[3]);
  return *this;
}

IPODFile::CColumn::CValue::operator char*() const {
  return table_ == nullptr ? nullptr : table_->GetValue(column_, row_);
}

IPODFile::CColumn::CValue::operator int() const {
  const char* text = static_cast<char*>(*this);
  return text == nullptr ? 0 : int32_from_ascii(text, 0);
}

IPODFile::CColumn::CValue& IPODFile::CColumn::CValue::operator=(const char* text) {
  if (table_ != nullptr) table_->PutValue(column_, row_, text);
  return *this;
}

IPODFile::CColumn::CValue& IPODFile::CColumn::CValue::operator=(int value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof(text) - 1, value);
  *r.ptr = '\0';
  return *this = static_cast<const char*>(text);
}

IPODFile::CColumn::CValue& IPODFile::CColumn::CValue::operator=(const CValue& other) {
  // The other cell's text lives in the row cache, which bringing this row in may
  // overwrite: take a copy first.
  const char* text = static_cast<char*>(other);
  if (text == nullptr || table_ == nullptr) return *this;
  char copy[256];
  CopyText(copy, sizeof(copy), text);
  table_->PutValue(column_, row_, copy);
  return *this;
}

// ---- CPODFile ----------------------------------------------------------------------

CPODFile::CPODFile() : tagFile_(&tqa::GetTagFile()) {
  line_[0] = '\0';
  rows_.SetTrimFile(true);
  lineStarts_.SetTrimFile(true);
}

CPODFile::~CPODFile() {
  Destroy();
  diff_.Close();
  data_.reset();
}

void CPODFile::InitRowEntry(ROW_ENTRY& entry, int columns) {
  const unsigned n = columns < 0 ? static_cast<unsigned>(columns_.size()) : static_cast<unsigned>(columns);
  entry.offset = 0;
  entry.length = 0;
  for (unsigned c = 0; c < n; ++c) entry.Col(c).Init();
}

bool CPODFile::ScratchIntact() {
  return !scratchFailed_ && !rows_.Failed() && !lineStarts_.Failed();
}

void CPODFile::Destroy() {
  rowCache_.clear();
  if (data_) data_->Close();
  data_.reset();
  dataFs_ = nullptr;
  dataPath_.clear();
  diff_.Close();
  rows_.SetCount(0);
  rows_.Clear();
  lineStarts_.SetCount(0);
  lineStarts_.Clear();
  // A scratch file that failed holds nothing of use now: the next table gets new ones.
  if (rows_.Failed()) rows_.Open(nullptr, {});
  if (lineStarts_.Failed()) lineStarts_.Open(nullptr, {});
  rows_.SetElementSize(GetRowEntrySize(1));
  scratchFailed_ = false;
  rowReadFailed_ = false;
  cutShort_.clear();
  rowCount_ = materialised_ = pristineColumns_ = 0;
  columns_.clear();
  diffCache_.clear();
  fields_.clear();
  readAhead_.clear();
  readAhead_.shrink_to_fit();
  readAheadLength_ = 0;
  header_.Destroy();
  params_ = 0;
  nextRowVictim_ = nextDiffVictim_ = 0;
  open_ = modified_ = false;
  ++changes_;
}

bool CPODFile::OpenDiffFile() {
  const std::wstring name = fileSystem()->GetTempFilename();
  const bool opened = !name.empty() && diff_.Open(name, CreateAlways | Read | Write | DeleteOnClose);
  // Nameless from the start: not even a killed process leaves it behind.
  if (!name.empty()) fileSystem()->RemoveFile(name);
  if (!opened) {
    LogPod("Load", "cannot create the diff file");
    return false;
  }
  return true;
}

bool CPODFile::New() {
  Destroy();
  header_.New(false);
  header_.SetTagValue("KeyWrd", "POD");
  header_.SetTagValue("NumDPs", "auto");
  header_.SetTagValue("PNSize", "20");
  header_.SetTagValue("PUSize", "20");
  header_.SetTagValue("PCSize", "20");
  if (!OpenDiffFile()) return false;
  open_ = modified_ = true;
  ++changes_;
  return true;
}

bool CPODFile::Load(IFileSystem* fs, const std::wstring& path, bool requireHeader) {
  return LoadTable(fs, path, requireHeader, "CPODFile::Load");
}

bool CPODFile::LoadTable(IFileSystem* fs, const std::wstring& path, bool requireHeader, const char* who) {
  Destroy();
  if (fs == nullptr) return false;
  bool plain = false;
  if (!header_.Load(fs, path, who)) {
    // The header's load has said why of a file that is there; one that begins as a header
    // and is cut short is no table without one either.
    if (!fs->FileExists(path)) {
      LogPod("Load", fmt::format("{} is missing", toutf8(path)));
      return false;
    }
    if (requireHeader || CSAFFile::IsSAFFile(fs, path)) {
      LogPod("Load", fmt::format("{} holds no whole SAF header: the table is not read", toutf8(path)));
      return false;
    }
    header_.New(false);
    header_.SetTagValue("KeyWrd", "POD");
    header_.SetTagValue("NumDPs", "auto");
    for (int a = 0; a < 3; ++a) header_.SetTagValue(kSizeTags[a], "20");
    plain = true;
  }
  auto fail = [&](const std::string& why) {
    LogPod("Load", fmt::format("{}: {}", toutf8(path), why));
    const CSAFFile keep = header_;
    Destroy();
    header_ = keep;
    return false;
  };
  if (!ascii_case_equals(header_.GetTagValue("KeyWrd").value_or(""), "POD")) return fail("KeyWrd is not POD");
  data_ = fs->OpenFile(path, OpenExisting | Read | ShareRead);
  if (!data_) return fail("cannot open the file");
  dataFs_ = fs;
  dataPath_ = path;
  const int64_t size = data_->GetSize();
  if (size < 0 || size > kMaxFileSize) return fail("the table is larger than 4 GiB");
  if (plain) {
    data_->Seek(0, IFile::kBegin);
    ReadLine(*data_, line_, kAttributeLine);
    header_.SetTagValue("NParam", std::to_string(CountFields(line_)));
  }
  const int64_t start = plain ? 0 : header_.GetDataPosition();
  if (data_->Seek(start, IFile::kBegin) != start) return fail("cannot seek to the data");
  const std::string nparam = header_.GetTagValue("NParam").value_or("");
  if (Trim(nparam).empty()) return fail("NParam is empty");
  uint32_t n = 0;
  if (!ParseCount(nparam, n) || n > kMaxColumns)
    return fail(fmt::format("NParam \"{}\" is not a column count up to {}", nparam, kMaxColumns));
  if (Trim(header_.GetTagValue("NumDPs").value_or("")).empty()) return fail("NumDPs is empty");

  fields_.assign(n, nullptr);
  COLUMN blank{};
  blank.valid = 1;
  columns_.assign(n, blank);
  for (int a = 0; a < 4; ++a) {
    if (int32_from_ascii(header_.GetTagValue(kSizeTags[a]).value_or(""), 10) == 0) continue;
    bool ended = false;
    ReadLine(*data_, line_, kAttributeLine, &ended);
    // The columns' names, units, classes and types come before the rows, each a whole line.
    if (!ended && n > 0) return fail("its column attributes end before their line ends (cut short)");
    Split(line_, fields_.data(), n);
    for (uint32_t c = 0; c < n; ++c) {
      COLUMN& col = columns_[c];
      char* to[4] = {col.name, col.units, col.classification, col.pt};
      const size_t room[4] = {sizeof(col.name), sizeof(col.units), sizeof(col.classification), sizeof(col.pt)};
      CopyWritable(to[a], room[a], fields_[c]);
    }
  }

  // The row index: one pass over the bytes, looking at nothing but line ends, and
  // recording only where each line starts (see lineStarts_).
  rows_.SetElementSize(GetRowEntrySize(n));
  const int64_t dataStart = data_->GetPosition();
  if (dataStart < 0) return fail("cannot read the file");
  std::vector<uint8_t> block(kBlock);
  std::vector<uint32_t> starts;
  starts.reserve(kStartsPerAppend);
  starts.push_back(static_cast<uint32_t>(dataStart));
  auto appendStarts = [&]() {
    const bool ok = lineStarts_.Append(starts.data(), static_cast<uint32_t>(starts.size()));
    starts.clear();
    return ok;
  };
  int64_t position = dataStart;
  int64_t lineStart = dataStart;
  bool written = true;
  auto add = [&](size_t at) {
    lineStart = position + static_cast<int64_t>(at) + 1;
    starts.push_back(static_cast<uint32_t>(lineStart));
    if (starts.size() == kStartsPerAppend) written = appendStarts() && written;
  };
  for (;;) {
    const uint32_t got = data_->Read(block.data(), kBlock);
    if (got == 0) break;
    ForEachLineFeed(block.data(), got, add);
    if (!written) return fail("cannot write the row index");
    position += got;
  }
  // A last line without its LF is a row too; the end of the data closes the last row. The
  // writer ends every row with one: a row that ends without may have lost its end.
  if (position > lineStart) {
    starts.push_back(static_cast<uint32_t>(position));
    cutShort_ = "its last row ends without its line end (cut short)";
  }
  if (!appendStarts()) return fail("cannot write the row index");
  rowCount_ = lineStarts_.GetCount() - 1;
  materialised_ = 0;
  pristineColumns_ = n;
  if (!OpenDiffFile()) return fail("cannot create the diff file");
  params_ = n;
  nextRowVictim_ = nextDiffVictim_ = 0;
  open_ = true;
  modified_ = false;
  ++changes_;
  return true;
}

void CPODFile::FillReadAhead(int64_t from, uint32_t length) {
  readAhead_.resize(kReadAhead);
  // A row below the block read last is a walk backwards (a host reading frames from the
  // last): the next block then ends at this row, so that each block serves as many rows
  // whichever way the rows are walked.
  const bool backwards = from < readAheadOffset_ && readAheadLength_ > 0;
  const int64_t start = backwards ? std::max<int64_t>(0, from + length - kReadAhead) : from;
  readAheadOffset_ = start;
  readAheadLength_ = 0;
  if (data_ && data_->Seek(start, IFile::kBegin) == start) readAheadLength_ = data_->Read(readAhead_.data(), kReadAhead);
}

bool CPODFile::ReadRowText(uint32_t offset, uint32_t length) {
  const char* bytes = nullptr;
  const uint32_t n = RowBytes(offset, length, bytes);
  if (n > 0) std::memcpy(line_, bytes, n);
  line_[n] = '\0';
  return n == std::min(length, kMaxRow);
}

unsigned int CPODFile::FindCachedRow(unsigned int row) const {
  // Cells are mostly read a row at a time: the last row found comes first.
  if (lastSlot_ < rowCache_.size() && rowCache_[lastSlot_].row == row) return lastSlot_;
  for (unsigned s = 0; s < rowCache_.size(); ++s)
    if (rowCache_[s].row == row) return s;
  return kNoRow;
}

void CPODFile::Materialise(uint32_t rows) {
  rows = std::min(rows, rowCount_);
  if (rows <= materialised_) return;
  const auto columns = static_cast<unsigned>(columns_.size());
  const uint32_t entrySize = GetRowEntrySize(columns);
  // Whole blocks of entries at a time, appended straight to the index file: about a
  // read block of them, so that a table of many rows costs few writes.
  const uint32_t entriesPerAppend = std::min(std::max<uint32_t>(1, kBlock / entrySize), rows - materialised_);
  std::vector<uint8_t> entries(static_cast<size_t>(entrySize) * entriesPerAppend);
  const uint32_t from = materialised_;
  while (materialised_ < rows) {
    const uint32_t n = std::min(entriesPerAppend, rows - materialised_);
    for (uint32_t k = 0; k < n; ++k) {
      auto& e = *reinterpret_cast<ROW_ENTRY*>(entries.data() + static_cast<size_t>(k) * entrySize);
      const uint32_t start = lineStarts_[materialised_ + k];
      e.offset = start;
      e.length = static_cast<uint16_t>(std::min<uint32_t>(lineStarts_[materialised_ + k + 1] - start, 0xFFFF));
      for (unsigned c = 0; c < columns; ++c) {
        e.Col(c).Init();
        if (c < pristineColumns_) e.Col(c).state = kStateFile;
      }
    }
    if (!rows_.Append(entries.data(), n)) {
      // The index file cannot grow: entries from here on are taken from memory one at a
      // time, so that the table stays consistent (the window keeps what it can).
      for (uint32_t k = 0; k < n; ++k)
        std::memcpy(&rows_[materialised_ + k], entries.data() + static_cast<size_t>(k) * entrySize, entrySize);
    }
    materialised_ += n;
  }
  if (materialised_ == rowCount_) {
    // Every row has its entry: the line starts have served.
    lineStarts_.SetCount(0);
    lineStarts_.Clear();
  }
  for (unsigned s = 0; s < rowCache_.size(); ++s) {
    const uint32_t r = rowCache_[s].row;
    if (r == kNoRow || r < from || r >= materialised_) continue;
    for (unsigned c = 0; c < columns; ++c) {
      COL_ENTRY& e = rows_[r].Col(c);
      e.state = kStateCached;
      e.rowSlot = static_cast<uint8_t>(s);
    }
  }
}

unsigned int CPODFile::MoveRowToCache(unsigned int row) {
  if (row >= nDPs()) return 0xFFFFFFFF;
  const auto columns = static_cast<unsigned>(columns_.size());
  if (columns > 0 && !IsPristine(row)) {
    const COL_ENTRY& first = Row(row).Col(0);
    if (first.state == kStateCached) return first.rowSlot;
  } else {
    const unsigned cached = FindCachedRow(row);
    if (cached != kNoRow) return lastSlot_ = cached;
  }
  unsigned slot = 0;
  if (rowCache_.size() < rowCapacity_) {
    slot = static_cast<unsigned>(rowCache_.size());
    CACHE_ROW_ENTRY fresh;
    fresh.cells.assign(columns, CACHE_COL_ENTRY{});
    fresh.row = kNoRow;
    rowCache_.push_back(std::move(fresh));
  } else {
    slot = nextRowVictim_;
    MoveRowToDiffCache(slot);
    nextRowVictim_ = (nextRowVictim_ + 1) % rowCapacity_;
  }
  CACHE_ROW_ENTRY& target = rowCache_[slot];
  // Evicting the victim may have given this row its entry.
  if (IsPristine(row)) {
    const uint32_t start = lineStarts_[row];
    const uint32_t end = lineStarts_[row + 1];
    // A row the table file no longer holds whole (it shrank since it was indexed) reads
    // as what arrived; the table then refuses to be saved over its rows.
    if (!ReadRowText(start, std::min<uint32_t>(end - start, 0xFFFF))) rowReadFailed_ = true;
    Split(line_, fields_.data(), static_cast<unsigned>(fields_.size()));
    for (unsigned c = 0; c < columns; ++c) {
      CACHE_COL_ENTRY& cell = target.cells[c];
      cell.flags = 0;
      if (c < pristineColumns_ && c < fields_.size())
        CopyWritable(cell.text, sizeof(cell.text), fields_[c]);
      else
        cell.text[0] = '\0';
    }
    target.row = row;
    return lastSlot_ = slot;
  }
  bool fromFile = false;
  for (unsigned c = 0; c < columns && !fromFile; ++c) fromFile = Row(row).Col(c).state == kStateFile;
  if (fromFile) {
    const ROW_ENTRY& e = Row(row);
    if (!ReadRowText(e.offset, e.length)) rowReadFailed_ = true;
    Split(line_, fields_.data(), static_cast<unsigned>(fields_.size()));
  }
  for (unsigned c = 0; c < columns; ++c) {
    CACHE_COL_ENTRY& cell = target.cells[c];
    cell.flags = 0;
    COL_ENTRY& e = Row(row).Col(c);
    switch (e.state) {
      case kStateFile: CopyWritable(cell.text, sizeof(cell.text), c < fields_.size() ? fields_[c] : ""); break;
      case kStateDiffCache:
        CopyText(cell.text, sizeof(cell.text), diffCache_[e.diffSlot].text);
        cell.flags |= kChanged;
        break;
      case kStateDiffFile: {
        DIFF_ENTRY record{};
        const int64_t at = static_cast<int64_t>(e.record) * static_cast<int64_t>(sizeof(DIFF_ENTRY));
        if (diff_.Seek(at, IFile::kBegin) != at || diff_.Read(&record, sizeof(record)) != sizeof(record))
          scratchFailed_ = true;
        record.text[sizeof(record.text) - 1] = '\0';
        CopyText(cell.text, sizeof(cell.text), record.text);
        break;
      }
      case kStateRemoved: break;
      default: cell.text[0] = '\0'; break;
    }
    e.state = kStateCached;
    e.rowSlot = static_cast<uint8_t>(slot);
  }
  target.row = row;
  return slot;
}

void CPODFile::MoveRowToDiffCache(unsigned int slot) {
  if (slot >= rowCache_.size()) return;
  CACHE_ROW_ENTRY& cached = rowCache_[slot];
  const uint32_t row = cached.row;
  if (row < nDPs() && IsPristine(row)) {
    // Unchanged, it goes without trace; changed, it needs its entry (which marks its
    // cells as cached in this slot) to take the changes along.
    const bool changed =
        std::any_of(cached.cells.begin(), cached.cells.end(), [](const CACHE_COL_ENTRY& c) { return (c.flags & kChanged) != 0; });
    if (!changed) {
      cached.row = kNoRow;
      return;
    }
    Materialise(row + 1);
  }
  cached.row = kNoRow;
  if (row >= nDPs()) return;  // a slot freed by RemoveRow
  for (unsigned c = 0; c < columns_.size(); ++c) {
    if (Row(row).Col(c).state != kStateCached) continue;
    CACHE_COL_ENTRY& cell = cached.cells[c];
    if (cell.flags & kChanged) {
      uint8_t ds = Row(row).Col(c).diffSlot;
      if (ds == kNoSlot) {
        if (diffCache_.size() < diffCapacity_) {
          ds = static_cast<uint8_t>(diffCache_.size());
          diffCache_.push_back(DIFF_ENTRY{});
        } else {
          ds = static_cast<uint8_t>(nextDiffVictim_);
          MoveItemToDiffFile(ds);
          nextDiffVictim_ = (nextDiffVictim_ + 1) % diffCapacity_;
        }
      }
      DIFF_ENTRY& d = diffCache_[ds];
      d.row = row;
      d.column = c;
      CopyText(d.text, sizeof(d.text), cell.text);
      COL_ENTRY& e = Row(row).Col(c);
      e.diffSlot = ds;
      e.state = kStateDiffCache;
    } else {
      COL_ENTRY& e = Row(row).Col(c);
      if (e.diffSlot != kNoSlot)
        e.state = kStateDiffCache;
      else if (e.record != -1)
        e.state = kStateDiffFile;
      else if (columns_[c].valid == 0)
        e.state = kStateRemoved;
      else
        e.state = c < fields_.size() && Row(row).offset != 0 && Row(row).length != 0 ? kStateFile : kStateEmpty;
    }
    Row(row).Col(c).rowSlot = kNoSlot;
  }
}

void CPODFile::MoveItemToDiffFile(unsigned int diffSlot) {
  if (diffSlot >= diffCache_.size()) return;
  DIFF_ENTRY& d = diffCache_[diffSlot];
  if (d.row >= nDPs() || d.column >= columns_.size()) return;  // its row was removed
  COL_ENTRY& e = Row(d.row).Col(d.column);
  if (e.record == -1) {
    const int64_t end = diff_.Seek(0, IFile::kEnd);
    if (end >= 0 && end / static_cast<int64_t>(sizeof(DIFF_ENTRY)) < INT32_MAX && diff_.Write(&d, sizeof(d)) == sizeof(d))
      e.record = static_cast<int32_t>(end / static_cast<int64_t>(sizeof(d)));
    else
      scratchFailed_ = true;
  } else {
    const int64_t at = static_cast<int64_t>(e.record) * static_cast<int64_t>(sizeof(d));
    if (diff_.Seek(at, IFile::kBegin) != at || diff_.Write(&d, sizeof(d)) != sizeof(d)) scratchFailed_ = true;
  }
  if (e.state == kStateDiffCache) e.state = kStateDiffFile;
  e.diffSlot = kNoSlot;
  d.row = kNoRow;
}

bool CPODFile::CellUsable(unsigned int column, unsigned int row) const {
  return column < columns_.size() && columns_[column].valid != 0 && row < rowCount_;
}

char* CPODFile::GetValue(unsigned int column, unsigned int row) {
  if (!CellUsable(column, row)) return nullptr;
  const unsigned slot = MoveRowToCache(row);
  return rowCache_[slot].cells[column].text;
}

unsigned int CPODFile::ScanColumn(unsigned int column, unsigned int first, unsigned int count, CellVisitor visit,
                                  void* context) {
  unsigned int done = 0;
  // Rows that something other than reading touched come first (they are the lower ones):
  // as GetValue gives them.
  for (; done < count && CellUsable(column, first + done) && !IsPristine(first + done); ++done)
    visit(context, first + done, GetValue(column, first + done));
  if (done == count || !CellUsable(column, first + done)) return done;
  // The others are as in the file, but for those in the row cache, whose cells may have
  // been changed there: the cache's own text, as GetValue would find it.
  const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, rowCount_);
  std::vector<std::pair<uint32_t, unsigned>> cached;
  for (unsigned s = 0; s < rowCache_.size(); ++s) {
    const uint32_t r = rowCache_[s].row;
    if (r != kNoRow && r >= first + done && r < end) cached.emplace_back(r, s);
  }
  std::sort(cached.begin(), cached.end());
  size_t nextCached = 0;
  // Columns added since the table was loaded are empty in such rows.
  const bool inFile = column < pristineColumns_ && column < fields_.size();
  uint32_t start = inFile ? lineStarts_[first + done] : 0;
  for (; first + done < end; ++done) {
    const uint32_t row = first + done;
    // Each row ends where the next begins.
    const uint32_t next = inFile ? lineStarts_[row + 1] : 0;
    const uint32_t at = start;
    start = next;
    if (nextCached < cached.size() && cached[nextCached].first == row) {
      visit(context, row, rowCache_[cached[nextCached++].second].cells[column].text);
      continue;
    }
    std::string_view text;
    if (inFile) {
      // The row's text where the read-ahead holds it, split as far as this field as
      // MoveRowToCache splits it whole, and cut as a cell of the cache is.
      const char* bytes = nullptr;
      const uint32_t length = RowBytes(at, std::min<uint32_t>(next - at, 0xFFFF), bytes);
      const char* p = length > 0 && *bytes != '\0' ? bytes : nullptr;
      for (unsigned f = 0; p != nullptr; ++f) {
        const char* begin = nullptr;
        const char* textEnd = nullptr;
        p = FieldAt(p, bytes + length, begin, textEnd);
        if (f == column) {
          text = std::string_view(begin, WritableLength(begin, std::min<size_t>(textEnd - begin, kCellText - 1)));
          break;
        }
      }
    }
    visit(context, row, text);
  }
  return done;
}

bool CPODFile::PutValue(unsigned int column, unsigned int row, const char* text) {
  if (!CellUsable(column, row)) return false;
  if (text == nullptr) text = "";
  const size_t length = strnlen(text, 256);
  if (!Writable(std::string_view(text, length))) return false;
  // The text may point into the row cache, which bringing the row in can overwrite.
  char copy[256];
  CopyText(copy, sizeof(copy), text);
  const unsigned slot = MoveRowToCache(row);
  CACHE_COL_ENTRY& cell = rowCache_[slot].cells[column];
  std::memcpy(cell.text, copy, sizeof(copy));
  cell.flags |= kChanged;
  modified_ = true;
  ++changes_;
  return true;
}

void CPODFile::RemoveRow(unsigned int row) {
  if (row >= nDPs()) return;
  // Later rows move down: every row needs its own entry first.
  Materialise(rowCount_);
  // The row's own cached cells and pending changes go with it.
  for (auto& cached : rowCache_) {
    if (cached.row == row)
      cached.row = kNoRow;
    else if (cached.row != kNoRow && cached.row > row)
      --cached.row;
  }
  for (auto& d : diffCache_) {
    if (d.row == row) {
      d.row = kNoRow;
    } else if (d.row != kNoRow && d.row > row) {
      --d.row;
    }
  }
  // A removed row's diff-cache slots stay taken until they are chosen as victims: the
  // slot numbers are held by the cells of other rows and cannot be compacted.
  // Records name their row in their first four bytes; patched a block at a time.
  constexpr uint32_t kRecordsPerBlock = 1024;
  std::vector<DIFF_ENTRY> records(kRecordsPerBlock);
  const int64_t total = diff_.GetSize() / static_cast<int64_t>(sizeof(DIFF_ENTRY));
  for (int64_t at = 0; at < total; at += kRecordsPerBlock) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(kRecordsPerBlock, total - at));
    const uint32_t bytes = n * static_cast<uint32_t>(sizeof(DIFF_ENTRY));
    const int64_t position = at * static_cast<int64_t>(sizeof(DIFF_ENTRY));
    if (diff_.Seek(position, IFile::kBegin) != position || diff_.Read(records.data(), bytes) != bytes) {
      scratchFailed_ = true;
      break;
    }
    bool changed = false;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t& named = records[k].row;
      if (named == kNoRow || named < row) continue;
      named = named == row ? kNoRow : named - 1;
      changed = true;
    }
    if (changed && (diff_.Seek(position, IFile::kBegin) != position || diff_.Write(records.data(), bytes) != bytes))
      scratchFailed_ = true;
  }
  if (!rows_.Remove(row)) scratchFailed_ = true;
  --rowCount_;
  --materialised_;
  modified_ = true;
  ++changes_;
}

void CPODFile::RemoveCol(unsigned int column) {
  if (column >= columns_.size()) return;
  if (columns_[column].valid != 0 && params_ > 0) --params_;
  columns_[column].valid = 0;
  modified_ = true;
  ++changes_;
}

bool CPODFile::FindColumn(const char* name, unsigned int& column) {
  if (name == nullptr) return false;
  for (unsigned c = 0; c < columns_.size(); ++c) {
    if (columns_[c].valid != 0 && ascii_case_equals(columns_[c].name, name)) {
      column = c;
      return true;
    }
  }
  return false;
}

unsigned int CPODFile::AddColumn(const char* name, const char* classification, const char* units, const char* pt) {
  if (columns_.size() >= kMaxColumns) {
    LogPod("AddColumn", fmt::format("a table holds at most {} columns", kMaxColumns));
    return 0xFFFFFFFF;
  }
  COLUMN col{};
  CopyWritable(col.name, sizeof(col.name), name);
  CopyWritable(col.classification, sizeof(col.classification), classification);
  CopyWritable(col.units, sizeof(col.units), units);
  CopyWritable(col.pt, sizeof(col.pt), pt);
  col.valid = 1;
  columns_.push_back(col);
  const auto c = static_cast<unsigned>(columns_.size() - 1);
  rows_.SetElementSize(GetRowEntrySize(c + 1));
  for (uint32_t r = 0; r < materialised_; ++r) Row(r).Col(c).Init();
  for (unsigned s = 0; s < rowCache_.size(); ++s) {
    rowCache_[s].cells.push_back(CACHE_COL_ENTRY{});
    if (rowCache_[s].row != kNoRow && !IsPristine(rowCache_[s].row)) {
      COL_ENTRY& e = Row(rowCache_[s].row).Col(c);
      e.state = kStateCached;
      e.rowSlot = static_cast<uint8_t>(s);
    }
  }
  ++params_;
  modified_ = true;
  ++changes_;
  return c;
}

unsigned int CPODFile::AddRow() {
  if (params_ == 0 || nDPs() == UINT32_MAX) return 0xFFFFFFFF;
  Materialise(rowCount_);
  const unsigned r = nDPs();
  InitRowEntry(rows_[r], -1);
  rowCount_ = materialised_ = r + 1;
  modified_ = true;
  ++changes_;
  return r;
}

void CPODFile::AllocRows(unsigned int count) {
  while (nDPs() < count)
    if (AddRow() == 0xFFFFFFFF) break;
}

bool CPODFile::UpdateColumn(unsigned int column, const char* name, const char* classification, const char* units,
                            const char* pt) {
  if (column >= columns_.size() || columns_[column].valid == 0) return false;
  COLUMN& col = columns_[column];
  if (name != nullptr) CopyWritable(col.name, sizeof(col.name), name);
  if (classification != nullptr) CopyWritable(col.classification, sizeof(col.classification), classification);
  if (units != nullptr) CopyWritable(col.units, sizeof(col.units), units);
  if (pt != nullptr) CopyWritable(col.pt, sizeof(col.pt), pt);
  modified_ = true;
  ++changes_;
  return true;
}

bool CPODFile::GetColumnInfo(unsigned int column, char** name, char** classification, char** units, char** pt) {
  if (column >= columns_.size() || columns_[column].valid == 0) return false;
  COLUMN& col = columns_[column];
  if (name != nullptr) *name = col.name;
  if (classification != nullptr) *classification = col.classification;
  if (units != nullptr) *units = col.units;
  if (pt != nullptr) *pt = col.pt;
  return true;
}

// The attribute lines and every row, in blocks; false when a write falls short.
bool CPODFile::WriteTable(IFile& out) {
  unsigned last = 0;
  for (unsigned c = 0; c < columns_.size(); ++c)
    if (columns_[c].valid != 0) last = c;
  std::string buffer;
  buffer.reserve(kBlock + 0x10000);
  bool ok = true;
  auto drain = [&](bool all) {
    if (buffer.size() < kBlock && !all) return;
    if (!buffer.empty() && out.Write(buffer.data(), static_cast<uint32_t>(buffer.size())) != buffer.size()) ok = false;
    buffer.clear();
  };
  auto endField = [&](unsigned c) { buffer += c == last ? "\r\n" : "\t"; };
  for (int a = 0; a < 4; ++a) {
    if (int32_from_ascii(header_.GetTagValue(kSizeTags[a]).value_or(""), 10) == 0) continue;
    for (unsigned c = 0; c < columns_.size(); ++c) {
      if (columns_[c].valid == 0) continue;
      const char* texts[4] = {columns_[c].name, columns_[c].units, columns_[c].classification, columns_[c].pt};
      AppendField(buffer, texts[a]);
      endField(c);
    }
  }
  if (params_ > 0) {
    for (uint32_t r = 0; r < nDPs() && ok; ++r) {
      for (unsigned c = 0; c < columns_.size(); ++c) {
        if (columns_[c].valid == 0) continue;
        AppendField(buffer, GetValue(c, r));
        endField(c);
      }
      drain(false);
    }
  }
  drain(true);
  return ok;
}

namespace {

// The complete new table copied over path on a file system that cannot rename. The
// original is copied aside first, and put back when the copy falls short (which leaves
// nothing at path); were even that to fail, its copy is kept and named in the log.
bool CopyInPlace(IFile& table, IFileSystem* fs, const std::wstring& path) {
  CFileSystem* local = fileSystem();
  std::wstring backup;
  if (std::unique_ptr<IFile> original = fs->OpenFile(path, OpenExisting | Read)) {
    backup = local->GetTempFilename();
    if (backup.empty() || !IFileSystem::Copy(original.get(), local, backup, true, nullptr, nullptr)) {
      if (!backup.empty()) local->RemoveFile(backup);
      LogPod("Save", fmt::format("cannot keep a copy of {} while it is rewritten", toutf8(path)));
      return false;
    }
  }
  if (IFileSystem::Copy(&table, fs, path, true, nullptr, nullptr)) {
    if (!backup.empty()) local->RemoveFile(backup);
    return true;
  }
  if (backup.empty()) return false;
  if (IFileSystem::Copy(local, backup, fs, path, true, nullptr, nullptr)) {
    local->RemoveFile(backup);
    return false;
  }
  LogPod("Save", fmt::format("cannot put the original of {} back; its bytes are kept in {}", toutf8(path), toutf8(backup)));
  return false;
}

}  // namespace

bool CPODFile::Save(IFileSystem* fs, const std::wstring& path, bool reloadHeader, bool reserve) {
  if (fs == nullptr || path.empty()) return false;
  // The save removes what killed saves left, under the file's lock, where the file is
  // there: neither load of it within the save looks for them.
  if (reloadHeader && !header_.Load(fs, path, nullptr)) {
    LogPod("Save", fmt::format("cannot read the header of {}", toutf8(path)));
    return false;
  }
  const std::string numDPs = header_.GetTagValue("NumDPs").value_or("");
  if (Trim(numDPs).empty()) {
    LogPod("Save", "NumDPs is empty");
    return false;
  }
  if (ascii_case_equals(Trim(numDPs), "auto")) header_.SetTagValue("NumDPs", std::to_string(nDPs()));
  if (!header_.GetTagValue("NParam")) header_.AddTag("NParam", "");
  header_.SetTagValue("NParam", std::to_string(params_));
  header_.DropData();

  // A change the scratch files lost would be saved as if it had never been made.
  if (!ScratchIntact()) {
    LogPod("Save", fmt::format("{} is not written: the table's scratch files failed", toutf8(path)));
    return false;
  }
  if (rowReadFailed_) {
    LogPod("Save", fmt::format("{} is not written: the table file no longer holds its rows whole", toutf8(path)));
    return false;
  }
  // The rows are read from the old file while the new one is written; a scratch file
  // failing on the way makes the new file incomplete.
  auto write = [&](IFile& out) {
    unsigned int dataPosition = 0;
    return header_.SaveTo(&out, dataPosition, reserve) &&
           out.Seek(dataPosition, IFile::kBegin) == static_cast<int64_t>(dataPosition) && WriteTable(out) &&
           ScratchIntact() && !rowReadFailed_;
  };
  if (dynamic_cast<CFileSystem*>(fs) != nullptr) {
    // A complete new file beside the target, renamed over it: a failure leaves the table
    // as it was and nothing beside it. Saved over the file it was read from, the table is
    // refused when another process has replaced that file since.
    if (!SaveWholeFile(fs, path, "CPODFile::Save", write,
                                data_ && filesystems::SameFile(dataFs_, dataPath_, fs, path) ? data_.get() : nullptr))
      return false;
  } else {
    // Elsewhere a complete scratch file, copied over the target (CopyInPlace).
    std::unique_ptr<IFile> out = fileSystem()->CreateTempFile();
    if (!out) {
      LogPod("Save", fmt::format("cannot create a temporary file for {}", toutf8(path)));
      return false;
    }
    if (!write(*out) || !out->Sync() || !CopyInPlace(*out, fs, path)) {
      LogPod("Save", fmt::format("cannot write {}", toutf8(path)));
      return false;
    }
  }
  if (data_) data_->Close();
  data_.reset();
  return LoadTable(fs, path, true, nullptr);
}

}  // namespace tqa
