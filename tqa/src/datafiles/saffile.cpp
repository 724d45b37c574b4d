// SAF header files: reading, the tag list, and the three ways of writing a header (in
// place over its data, under a new name, into an open stream).

#include "tqa/saffile.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/samefile.h"
#include "updates/wholefile.h"
#include "tqa/fileupdate.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"

namespace tqa {
namespace {

constexpr int kSafLineBuffer = 512;
// A line before its LF: name, blank, value and CR.
constexpr size_t kMaxLine = kSafLineBuffer - 1;
constexpr uint32_t kReserve = 2048;
constexpr int64_t kMinSpare = 16;
constexpr int64_t kMaxSpare = 4096;
constexpr uint32_t kCopyBlock = 0x500000;
constexpr std::string_view kDataLine = "DATA\r\n";
constexpr std::string_view kFillerName = "saf_padding";
constexpr size_t kFillerLine = 40;
// The shortest filler line: the name, a blank, one character of text and CR LF.
constexpr size_t kFillerMinimum = 15;
constexpr std::string_view kFillerTexts[] = {"The pad tag is used to    ", "reserve space for newly   ",
                                             "added tags which limits   ", "the need for file rewrites",
                                             "and improves performance  "};
static_assert(kFillerName.size() + 1 + 26 + 2 == kFillerLine);

void LogSaf(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CSAFFile::{}: {}", method, text));
}

bool IsHdSize(std::string_view name) { return ascii_case_equals(name, "HdSize"); }
bool IsAuto(std::string_view value) { return ascii_case_equals(value, "Auto"); }

// The byte count an HdSize value gives, or none for "Auto" and for text that is no
// unsigned 32-bit number (such a header simply ends at its DATA line).
std::optional<uint32_t> HeaderLimit(std::string_view value) {
  uint32_t limit = 0;
  const auto r = from_chars_int::from_chars(value.data(), value.data() + value.size(), limit);
  if (r.ec != std::errc()) {
    LogSaf("Load", fmt::format("HdSize \"{}\" is neither Auto nor a byte count", value));
    return std::nullopt;
  }
  return limit;
}

// P bytes of filler lines, P 0 or at least 15.
void AppendFiller(std::string& out, uint32_t bytes) {
  if (bytes < kFillerMinimum) return;
  const size_t lines = bytes / kFillerLine;
  const size_t rest = bytes % kFillerLine;
  auto line = [&](std::string_view text, size_t blanks) {
    out += kFillerName;
    out += ' ';
    out += text;
    out.append(blanks, ' ');
    out += "\r\n";
  };
  // A rest too short for a line of its own lengthens the last full line with blanks.
  for (size_t k = 0; k < lines; ++k) line(kFillerTexts[k % 5], k + 1 == lines && rest < kFillerMinimum ? rest : 0);
  if (rest >= kFillerMinimum) line(kFillerTexts[lines % 5].substr(0, rest - (kFillerMinimum - 1)), 0);
}

bool Holds(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

// ---- the tag value proxy -----------------------------------------------------------

CSAFFile::CTagValue::CTagValue(CSAFFile* header, std::string name) : header_(header), name_(std::move(name)) {}

CSAFFile::CTagValue& CSAFFile::CTagValue::operator=(const std::string& value) {
  header_->SetTagValue(name_, value);
  return *this;
}
CSAFFile::CTagValue& CSAFFile::CTagValue::operator=(int value) { return *this = CInt32::ToString(value); }
CSAFFile::CTagValue& CSAFFile::CTagValue::operator=(double value) { return *this = CFlt64::ToString(value); }

std::string CSAFFile::CTagValue::ToString() const { return header_->GetTagValue(name_).value_or(std::string()); }
std::wstring CSAFFile::CTagValue::ToPathString() const { return towide(ToString()); }

bool CSAFFile::CTagValue::Exists() const {
  unsigned int index = 0;
  return header_->FindTag(name_, index);
}

namespace {
// The value after leading white space and a '+' sign (a '-' stays for the parsers).
std::string_view NumberStart(const std::string& text) {
  std::string_view v(text);
  while (!v.empty() && ascii_isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  if (v.size() > 1 && v.front() == '+' && v[1] != '-') v.remove_prefix(1);
  return v;
}
}  // namespace

double CSAFFile::CTagValue::ToDouble(double fallback) const {
  const std::optional<std::string> value = header_->GetTagValue(name_);
  if (!value) return fallback;
  const std::string_view v = NumberStart(*value);
  double result = 0;
  const fast_float::parse_options options{fast_float::chars_format::general, '.'};
  const auto r = fast_float::from_chars_advanced(v.data(), v.data() + v.size(), result, options);
  return r.ptr == v.data() ? fallback : result;
}

int CSAFFile::CTagValue::ToLong(int fallback) const {
  const std::optional<std::string> value = header_->GetTagValue(name_);
  if (!value) return fallback;
  const std::string_view v = NumberStart(*value);
  int result = 0;
  const auto r = from_chars_int::from_chars(v.data(), v.data() + v.size(), result);
  return r.ec == std::errc::invalid_argument ? fallback : result;
}

// ---- life and ties -----------------------------------------------------------------

CSAFFile::CSAFFile() : tagFile_(&tqa::GetTagFile()) {}
CSAFFile::~CSAFFile() { Destroy(); }

void CSAFFile::Destroy() {
  tags_.clear();
  ended_ = false;
  DropData();
}

void CSAFFile::DropData() {
  fileName_.clear();
  fileSystem_ = nullptr;
  dataPosition_ = 0;
}

bool CSAFFile::New(bool keepFile) {
  tags_.assign({SAF_TAG{"HdSize", "auto"}, SAF_TAG{"DATA", ""}});
  ended_ = true;
  if (!keepFile) DropData();
  return true;
}

// ---- reading -----------------------------------------------------------------------

bool CSAFFile::IsSAFFile(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read | ShareRead);
  if (!file) return false;
  char magic[6];
  const bool ok = file->Read(magic, 6) == 6 && IsHdSize(std::string_view(magic, 6));
  file->Close();
  return ok;
}

bool CSAFFile::Load(const std::wstring& path) { return Load(fileSystem(), path); }

bool CSAFFile::Load(IFileSystem* fs, const std::wstring& path) { return Load(fs, path, "CSAFFile::Load"); }

bool CSAFFile::Load(IFileSystem* fs, const std::wstring& path, const char* who) {
  Destroy();
  std::unique_ptr<IFile> file = detail::OpenSavedFile(fs, path, OpenExisting | Read | ShareRead, who);
  if (!file) return false;
  // The file named in the line of one that is no header at all (empty, or another kind).
  char magic[6];
  if (file->Read(magic, 6) != 6 || !IsHdSize(std::string_view(magic, 6)) || file->Seek(0, IFile::kBegin) != 0) {
    LogSaf("Load", fmt::format("{} does not begin with HdSize", toutf8(path)));
    file->Close();
    return false;
  }
  bool ok = false;
  std::vector<std::string> said;
  {
    CLogCapture capture;
    ok = Load(file.get());
    said = capture.Take();
  }
  file->Close();
  // A file is a header only to its end: one cut short names part of its tags, and a value
  // cut in its last line reads as another (what the reading said of it is this line).
  if (ok && !ended_) {
    LogSaf("Load", fmt::format("{} ends before its DATA line (cut short): its tags are not read", toutf8(path)));
    Destroy();
    return false;
  }
  for (const std::string& line : said) logger()->WriteLine(line);
  if (!ok) return false;
  fileName_ = path;
  fileSystem_ = fs;
  return true;
}

bool CSAFFile::GetTag(IFile& file, SAF_TAG& tag, char* buffer, int size) {
  if (!file.GetLine(buffer, size)) return false;
  // The text ends at the first CR (GetLine made it a NUL) or NUL.
  const std::string_view line(buffer, strnlen(buffer, static_cast<size_t>(size)));
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    tag.name.assign(line);
    tag.value.clear();
    return true;
  }
  tag.name.assign(line.substr(0, blank));
  std::string_view value = line.substr(blank + 1);
  const size_t first = value.find_first_not_of(' ');
  value = first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(' ') - first + 1);
  tag.value.assign(value);
  return true;
}

bool CSAFFile::Load(IFile* file) {
  Destroy();
  if (file == nullptr) return false;
  char magic[6];
  if (file->Read(magic, 6) != 6 || !IsHdSize(std::string_view(magic, 6))) {
    LogSaf("Load", "the stream does not begin with HdSize");
    return false;
  }
  file->Seek(0, IFile::kBegin);
  std::optional<uint32_t> limit;
  char buffer[kSafLineBuffer];
  SAF_TAG tag;
  while (GetTag(*file, tag, buffer, kSafLineBuffer)) {
    const int64_t end = file->GetPosition();
    if (IsHdSize(tag.name) && !IsAuto(tag.value)) limit = HeaderLimit(tag.value);
    if (ascii_case_equals(tag.name, kFillerName)) continue;
    const bool last = ascii_case_equals(tag.name, "DATA") || (limit && end == static_cast<int64_t>(*limit));
    tags_.push_back(std::move(tag));
    tag = SAF_TAG();
    if (last) {
      ended_ = true;
      break;
    }
  }
  const int64_t position = file->GetPosition();
  if (position < 0 || position > static_cast<int64_t>(UINT32_MAX)) {
    LogSaf("Load", "the header does not end within 4 GiB");
    return false;
  }
  dataPosition_ = static_cast<uint32_t>(position);
  if (tags_.empty() || !IsHdSize(tags_.front().name)) {
    LogSaf("Load", "the first line is not an HdSize tag");
    return false;
  }
  if (!IsAuto(tags_.front().value)) tags_.front().value = "Auto";
  if (!ascii_case_equals(tags_.back().name, "DATA")) tags_.push_back(SAF_TAG{"DATA", ""});
  return true;
}

// ---- the tag list ------------------------------------------------------------------

bool CSAFFile::FindTag(const std::string& name, unsigned int& index) {
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (ascii_case_equals(tags_[i].name, name)) {
      index = static_cast<unsigned int>(i);
      return true;
    }
  }
  return false;
}

bool CSAFFile::FindTag(const std::string& name, SAF_TAG*& tag) {
  unsigned int index = 0;
  if (!FindTag(name, index)) return false;
  tag = &tags_[index];
  return true;
}

std::optional<std::string> CSAFFile::GetTagValue(const std::string& name) {
  SAF_TAG* tag = nullptr;
  if (!FindTag(name, tag)) return std::nullopt;
  return tag->value;
}

bool CSAFFile::SetTagValue(const std::string& name, const std::string& value) {
  if (tags_.empty()) return false;
  SAF_TAG* tag = nullptr;
  if (FindTag(name, tag)) {
    tag->value = value;
    return true;
  }
  return AddTag(name, value);
}

bool CSAFFile::SetTagValue(unsigned int index, const std::string& value) {
  if (index >= tags_.size()) return false;
  tags_[index].value = value;
  return true;
}

bool CSAFFile::AddTag(const std::string& name, const std::string& value) {
  if (tags_.empty()) return false;  // no DATA tag to insert before
  tags_.insert(tags_.end() - 1, SAF_TAG{name, value});
  return true;
}

void CSAFFile::RemoveTag(unsigned int index) {
  if (index < tags_.size()) tags_.erase(tags_.begin() + index);
}

bool CSAFFile::RemoveTag(const std::string& name) {
  unsigned int index = 0;
  if (!FindTag(name, index)) return false;
  RemoveTag(index);
  return true;
}

bool CSAFFile::MakeDuplicate(CSAFFile& other) {
  // Taken before other is emptied, which may be this header itself.
  const std::vector<SAF_TAG> tags = tags_;
  other.New(false);
  for (size_t i = 1; i + 1 < tags.size(); ++i) other.AddTag(tags[i].name, tags[i].value);
  return true;
}

// ---- writing -----------------------------------------------------------------------

namespace {

// The spare room in front of data that starts at dp in a stream that holds more than the
// header: kept when it lies within the limits, else set to 2048 bytes by moving the data.
bool MakeRoom(IFile& file, uint32_t dp, uint64_t header, uint32_t& filler) {
  const auto h = static_cast<int64_t>(header);
  const auto d = static_cast<int64_t>(dp);
  if (d == h) {
    filler = 0;
    return true;
  }
  filler = kReserve;
  if (d < h + kMinSpare) return file.Insert(0, static_cast<uint64_t>(h - d + kReserve));
  if (d > h + kMaxSpare) return file.Remove(0, static_cast<uint64_t>(d - h - kReserve));
  filler = static_cast<uint32_t>(d - h);
  return true;
}

// The header length H, or false (with a log line) when a tag could not be read back as
// it is: the reader would end the header early, split a line differently or refuse it.
bool WritableLength(const std::vector<SAF_TAG>& tags, const char* method, uint64_t& length) {
  auto refuse = [&](size_t i, const char* why) {
    LogSaf(method, fmt::format("tag {} \"{}\" cannot be written: {}", i, i < tags.size() ? tags[i].name : "", why));
    return false;
  };
  if (tags.size() < 2) return refuse(0, "a header needs its HdSize and DATA tags");
  if (!IsHdSize(tags.front().name)) return refuse(0, "the first tag must be HdSize");
  length = kDataLine.size();
  for (size_t i = 0; i + 1 < tags.size(); ++i) {
    const SAF_TAG& t = tags[i];
    if (Holds(t.name, std::string_view(" \r\n\0", 4))) return refuse(i, "its name holds a blank, CR, LF or NUL");
    if (Holds(t.value, std::string_view("\r\n\0", 3))) return refuse(i, "its value holds CR, LF or NUL");
    if (t.name.size() + t.value.size() + 2 > kMaxLine) return refuse(i, "its line is longer than 511 bytes");
    if (ascii_case_equals(t.name, "DATA")) return refuse(i, "a DATA line would end the header there");
    if (IsHdSize(t.name) && !t.value.empty() && t.value[0] >= '0' && t.value[0] <= '9')
      return refuse(i, "an HdSize byte count would end the header early");
    length += t.name.size() + 1 + t.value.size() + 2;
    // The data position is 32 bits wide, and up to 4096 bytes of filler may come on top.
    if (length > UINT32_MAX - static_cast<uint64_t>(kMaxSpare)) return refuse(i, "the header passes 4 GiB");
  }
  return true;
}

// The tag lines, filler bytes of filler lines and the DATA line at the start of the
// stream; dp receives the position after them.
bool WriteHeader(IFile& file, const std::vector<SAF_TAG>& tags, uint64_t header, uint32_t filler,
                        unsigned int& dp) {
  std::string text;
  text.reserve(static_cast<size_t>(header) + filler);
  for (size_t i = 0; i + 1 < tags.size(); ++i) {
    text += tags[i].name;
    text += ' ';
    text += tags[i].value;
    text += "\r\n";
  }
  AppendFiller(text, filler);
  text += kDataLine;
  if (file.Seek(0, IFile::kBegin) != 0 || !file.WriteString(text)) return false;
  dp = static_cast<unsigned int>(text.size());
  return true;
}

// count bytes of source from its offset from to the position of target, in 5 MiB
// blocks; false when a read stops early or a write falls short.
bool CopyData(IFile& source, int64_t from, int64_t count, IFile& target) {
  if (count <= 0) return true;
  const auto block = static_cast<uint32_t>(std::min<int64_t>(count, kCopyBlock));
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[block]);
  if (buffer == nullptr || source.Seek(from, IFile::kBegin) != from) return false;
  for (int64_t copied = 0; copied < count;) {
    const auto want = static_cast<uint32_t>(std::min<int64_t>(count - copied, block));
    const uint32_t got = source.Read(buffer.get(), want);
    if (got != want || target.Write(buffer.get(), got) != got) return false;
    copied += got;
  }
  return true;
}

}  // namespace

bool CSAFFile::Save(const std::wstring& path, bool reserve) { return Save(fileSystem(), path, reserve); }
bool CSAFFile::Save() { return Save(fileSystem(), std::wstring(), true); }

bool CSAFFile::Save(IFileSystem* fs, const std::wstring& path, bool reserve) {
  uint64_t header = 0;
  if (!WritableLength(tags_, "Save", header)) return false;
  unsigned int dp = 0;
  bool ok = false;
  if (fileSystem_ == nullptr) {
    // Untied: a new file, or one that replaces what the path held once complete.
    if (fs == nullptr || path.empty()) return false;
    ok = SaveWholeFile(fs, path, "CSAFFile::Save",
                                [&](IFile& file) { return WriteHeader(file, tags_, header, reserve ? kReserve : 0, dp); });
  } else if (path.empty() || filesystems::SameFile(fileSystem_, fileName_, fs, path)) {
    // In place, also when the path spells the tied file otherwise: creating it anew
    // would empty the data before it could be copied.
    ok = SaveInPlace(header, dp);
  } else {
    // Save as: the new header, then the old file's data behind it.
    if (fs == nullptr) return false;
    std::unique_ptr<IFile> source = fileSystem_->OpenFile(fileName_, OpenExisting | Read);
    if (!source) {
      LogSaf("Save", fmt::format("cannot open {}", toutf8(fileName_)));
      return false;
    }
    const int64_t data = source->GetSize() - static_cast<int64_t>(dataPosition_);
    ok = SaveWholeFile(fs, path, "CSAFFile::Save", [&](IFile& target) {
      return WriteHeader(target, tags_, header, data > 0 ? kReserve : 0, dp) &&
             CopyData(*source, dataPosition_, data, target);
    });
    source->Close();
  }
  if (!ok) return false;
  dataPosition_ = dp;
  if (!path.empty()) {
    fileName_ = path;
    fileSystem_ = fs;
  }
  return true;
}

// The tied file rewritten through CFileUpdate: the new header (and the data behind it) in
// a copy that takes the file's place once complete, under the file's update lock. A
// failure or a kill leaves the file as it was, and a second process saving the same file
// meanwhile leaves one whole header or the other. The room before the data follows the
// header as the file holds it now, which another process may have saved since this one
// was loaded. When the data stay where they are (the header fits its room) the copy
// starts as the file and only the header is rewritten; when they move, the copy is the
// new header followed by the data, which are read once.
bool CSAFFile::SaveInPlace(uint64_t header, unsigned int& dp) {
  const std::string name = toutf8(fileName_);
  std::unique_ptr<IFile> original = fileSystem_->OpenFile(fileName_, OpenExisting | Read | ShareRead);
  if (!original) {
    LogSaf("Save", fmt::format("cannot open {} for writing", name));
    return false;
  }
  CSAFFile current;
  if (!current.Load(original.get())) {
    LogSaf("Save", fmt::format("{} no longer begins with a SAF header", name));
    return false;
  }
  const int64_t size = original->GetSize();
  const auto h = static_cast<int64_t>(header);
  const auto d = static_cast<int64_t>(current.dataPosition_);
  const bool moves = size != d && d != h && (d < h + kMinSpare || d > h + kMaxSpare);
  CFileUpdate update;
  if (!update.Begin(fileSystem_, fileName_, original.get(), !moves)) return false;
  IFile& file = *update.file();
  bool ok = false;
  if (moves) {
    ok = WriteHeader(file, tags_, header, kReserve, dp) && CopyData(*original, current.dataPosition_, size - d, file);
  } else {
    uint32_t filler = 0;
    ok = size == d ? file.SetSize(h) : MakeRoom(file, current.dataPosition_, header, filler);
    ok = ok && WriteHeader(file, tags_, header, filler, dp);
  }
  original->Close();
  if (!ok) {
    update.Abort();
    LogSaf("Save", fmt::format("cannot write the header of {}", name));
    return false;
  }
  return update.Commit();
}

bool CSAFFile::Update(IFile* file, unsigned int& dataPosition, bool reserve) {
  uint64_t header = 0;
  if (file == nullptr || !WritableLength(tags_, "Update", header)) return false;
  uint32_t filler = 0;
  bool ok = true;
  if (file->GetSize() == 0 && dataPosition == 0)
    filler = reserve ? kReserve : 0;
  else
    ok = MakeRoom(*file, dataPosition, header, filler);
  unsigned int dp = 0;
  if (!ok || !WriteHeader(*file, tags_, header, filler, dp)) {
    LogSaf("Update", "a write fell short");
    return false;
  }
  dataPosition = dp;
  return true;
}

bool CSAFFile::SaveTo(IFile* file, unsigned int& dataPosition, bool reserve) {
  dataPosition = 0;
  return Update(file, dataPosition, reserve);
}

}  // namespace tqa
