// The FITS file: header cards, frames in the file's big-endian order, and the writer's
// fixed one-block header.

#include <fmt/format.h>

#include <cstdint>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "tqa/ascii.h"
#include "framework/formatlimits.h"
#include "tqa/decodelimits.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"
#include "tqafile/swapbytes.h"
#include "framework/frameio.h"

namespace tqa::file {

namespace {

using detail::CopyRows;
using detail::ReadFully;
using detail::SameShape;
using detail::WriteFully;

constexpr uint32_t kCardsPerBlock = CFITSFile::kBlock / CFITSFile::kCard;
constexpr double kTolerance = 0.0001;

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A card by the standard's columns: the keyword in columns 1-8, the value indicator "= "
// in 9-10 and the value from 11 on, up to a comment after "/". A quoted text ends at the
// quote not doubled; its contents are not needed here, only that it is a text.
enum class EValue : uint32_t { None, Undefined, Text, BadText, Token };

struct SCard {
  std::string_view keyword;
  EValue kind = EValue::None;
  std::string_view value;  // as written: a text with its quotes, a token without the comment
};

SCard Split(const char* card) {
  const std::string_view text(card, CFITSFile::kCard);
  SCard c;
  c.keyword = text.substr(0, 8);
  c.keyword = c.keyword.substr(0, c.keyword.find_last_not_of(' ') + 1);
  if (text.substr(8, 2) != "= ") return c;
  std::string_view value = text.substr(10);
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos || value[first] == '/') {
    c.kind = EValue::Undefined;
    return c;
  }
  value.remove_prefix(first);
  if (value.front() == '\'') {
    size_t at = 1;
    while (at < value.size() && !(value[at] == '\'' && (at + 1 == value.size() || value[at + 1] != '\''))) {
      at += value[at] == '\'' ? 2 : 1;
    }
    c.kind = at < value.size() ? EValue::Text : EValue::BadText;
    c.value = value.substr(0, std::min(at + 1, value.size()));
    return c;
  }
  c.kind = EValue::Token;
  c.value = Trim(value.substr(0, value.find('/')));
  return c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The standard's integer, whole: an optional sign, then digits (a valid "+4" among them).
bool ParseInteger(std::string_view t, int64_t& out) {
  const bool negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), IsDigit)) return false;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  if (error != std::errc() || end != t.data() + t.size() || magnitude > uint64_t{INT64_MAX}) return false;
  out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The standard's real (or integer), whole: sign, digits with an optional point, an
// exponent of E or D. A lower-case e is taken too: our own writer puts it.
bool ParseReal(std::string_view t, double& out) {
  std::string text(t);
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t digits = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    text[at++] = 'e';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t exponent = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    if (at == exponent) return false;
  }
  if (at != text.size()) return false;
  const char* from = text.data() + (text[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(from, text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Why a card's value is not what its keyword needs, in a line that names both; bytes of
// the value that are not text are shown as '?', so the line stays one line of text.
std::string BadValue(const SCard& c, const char* what) {
  if (c.kind == EValue::None) return fmt::format("the {} card has no value (no \"= \" in columns 9 and 10)", c.keyword);
  if (c.kind == EValue::Undefined) return fmt::format("the {} card has no value", c.keyword);
  std::string shown(c.value);
  std::replace_if(shown.begin(), shown.end(), [](char ch) { return ch < 0x20 || ch > 0x7E; }, '?');
  return fmt::format("the {} card's value {} is not {}", c.keyword, shown, what);
}

bool IntegerOf(const SCard& c, int64_t& out) { return c.kind == EValue::Token && ParseInteger(c.value, out); }
bool RealOf(const SCard& c, double& out) { return c.kind == EValue::Token && ParseReal(c.value, out); }

// The stored value of the (unsigned) offset conventions flips the sign bit. The pixels
// may be the caller's, at any address: elements go through memcpy.
template <class T>
void FlipTopBit(void* data, uint64_t count) {
  auto* p = static_cast<uint8_t*>(data);
  constexpr T bit = T(T(1) << (sizeof(T) * 8 - 1));
  for (uint64_t i = 0; i < count; ++i, p += sizeof(T)) num::store<T>(p, T(num::load<T>(p) ^ bit));
}

void FlipSignBits(EDataType type, void* data, uint64_t count) {
  if (type == EDataType::Int8) FlipTopBit<uint8_t>(data, count);
  if (type == EDataType::UInt16) FlipTopBit<uint16_t>(data, count);
  if (type == EDataType::UInt32) FlipTopBit<uint32_t>(data, count);
}

// 16-bit values from one buffer into another (or the same), each with its bytes swapped
// and then xored with mask, in one pass: the file's big-endian values offset by 32768 and
// unsigned host values turn into each other with the sign bit of the side they arrive on
// (0x8000 reading, 0x0080 writing). Elements go through memcpy: any address will do.
void SwapAndXor16(const uint8_t* from, uint8_t* to, uint64_t count, uint16_t mask) {
  for (uint64_t i = 0; i < count; ++i, from += 2, to += 2) {
    uint16_t v;
    std::memcpy(&v, from, 2);
    v = static_cast<uint16_t>(((v >> 8) | (v << 8)) ^ mask);
    std::memcpy(to, &v, 2);
  }
}

// The caller's view may have any row stride and address: its floats are stored through
// memcpy, as the frame's elements are read.
template <class T>
void Scale(const uint8_t* source, uint64_t sourceRow, uint8_t* target, uint64_t targetRow, uint64_t width,
           uint64_t height, double bscale, double bzero) {
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* s = source + y * sourceRow;
    uint8_t* t = target + y * targetRow;
    for (uint64_t x = 0; x < width; ++x, s += sizeof(T), t += sizeof(float)) {
      num::store<float>(t, static_cast<float>(static_cast<double>(num::load<T>(s)) * bscale + bzero));
    }
  }
}

// Rows of width x element width bytes, each side advancing by its own row bytes.
std::string Card(std::string_view keyword, std::string_view value) {
  std::string card = fmt::format("{:<8}= {}", keyword, value);
  card.resize(CFITSFile::kCard, ' ');
  return card;
}

const char* Bitpix(EDataType type) {
  switch (type) {
    case EDataType::UInt8:
      return "8";
    case EDataType::UInt16:
      return "16";
    case EDataType::Int32:
      return "32";
    case EDataType::Flt32:
      return "-32";
    case EDataType::Flt64:
      return "-64";
    default:
      return nullptr;
  }
}

}  // namespace

CFITSFile::~CFITSFile() { Close(); }

uint64_t CFITSFile::FrameBytes() const {
  return uint64_t{width_} * height_ * static_cast<uint64_t>(std::max(DataTypeWidth(type_), 0));
}

bool CFITSFile::Refuse(std::string reason) {
  refusal_ = std::move(reason);
  return false;
}

bool CFITSFile::ReadHeader(IFile* file) {
  refusal_.clear();
  shortfall_.clear();
  if (file == nullptr) return false;
  const int64_t start = file->GetPosition();
  char card[kCard];
  const uint32_t got = file->Read(card, kCard);
  if (got < 6 || !ascii_case_equals(std::string_view(card, 6), "SIMPLE")) return false;
  if (got != kCard) return Refuse(fmt::format("the file ends after {} bytes, inside its first card", got));
  const SCard simple = Split(card);
  if (!ascii_case_equals(simple.keyword, "simple") || simple.kind != EValue::Token ||
      !ascii_case_equals(simple.value, "T")) {
    return false;
  }

  file->SetPosition(start);
  frames_ = 1;
  bscale_ = 1.0;
  type_ = EDataType::None;
  bzero_ = 0.0;
  scaled_ = false;
  width_ = 0;
  height_ = 0;
  // Card by card up to END, found by its keyword columns alone (what follows it in the
  // card is not looked at). A header whose END is lost must not run on into the data or
  // into an extension's header and take that for the primary's: an extension's first
  // card, or keyword columns that are not text, end the walk with a refusal.
  char block[kBlock];
  bool bitpixSeen = false;
  int64_t bitpix = 0, naxis = -1;
  int64_t axes[3] = {0, 0, 1};
  uint64_t cardAt = static_cast<uint64_t>(std::max<int64_t>(start, 0));
  for (bool end = false; !end;) {
    if (!file->ReadBytes(block, kBlock)) return Refuse("the file ends before the header's END card");
    for (uint32_t i = 0; i < kCardsPerBlock && !end; ++i, cardAt += kCard) {
      const char* text = block + i * kCard;
      if (!std::all_of(text, text + 8, [](char ch) { return ch >= 0x20 && ch <= 0x7E; })) {
        return Refuse(fmt::format("the card at byte {} is no header text: the header's END card is missing or "
                                  "damaged",
                                  cardAt));
      }
      const SCard c = Split(text);
      const std::string_view k = c.keyword;
      if (k == "END") {
        end = true;
      } else if (ascii_case_equals(k, "XTENSION")) {
        return Refuse(fmt::format("an extension's header begins at byte {} before the primary header's END card: "
                                  "its END card is missing or damaged",
                                  cardAt));
      } else if (ascii_case_equals(k, "BITPIX")) {
        if (!IntegerOf(c, bitpix)) return Refuse(BadValue(c, "an integer"));
        bitpixSeen = true;
      } else if (ascii_case_equals(k, "NAXIS")) {
        if (!IntegerOf(c, naxis) || naxis < 0 || naxis > 999) return Refuse(BadValue(c, "a count of axes (0 to 999)"));
      } else if (k.size() == 6 && ascii_case_starts_with(k, "NAXIS") && k[5] >= '1' && k[5] <= '3') {
        int64_t& n = axes[k[5] - '1'];
        if (!IntegerOf(c, n) || n < 0 || n > int64_t{UINT32_MAX})
          return Refuse(BadValue(c, fmt::format("a length (0 to {})", UINT32_MAX).c_str()));
      } else if (ascii_case_equals(k, "BZERO")) {
        if (!RealOf(c, bzero_)) return Refuse(BadValue(c, "a number"));
      } else if (ascii_case_equals(k, "BSCALE")) {
        if (!RealOf(c, bscale_)) return Refuse(BadValue(c, "a number"));
      }
    }
  }
  // The axes NAXIS gives, no more: a length card beyond them is not part of the array.
  if (naxis >= 0) {
    for (int64_t n = naxis; n < 3; ++n) axes[n] = n < 2 ? 0 : 1;
  }
  width_ = static_cast<uint32_t>(axes[0]);
  height_ = static_cast<uint32_t>(axes[1]);
  frames_ = static_cast<uint32_t>(axes[2]);
  if (bitpix == 8) type_ = EDataType::UInt8;
  if (bitpix == 16) type_ = EDataType::Int16;
  if (bitpix == 32) type_ = EDataType::Int32;
  if (bitpix == -32) type_ = EDataType::Flt32;
  if (bitpix == -64) type_ = EDataType::Flt64;
  if (type_ == EDataType::None) {
    return Refuse(!bitpixSeen ? std::string("the header has no BITPIX card")
                              : fmt::format("BITPIX {} is not read (8, 16, 32, -32 and -64 are)", bitpix));
  }
  // A frame must exist and be of a size the file can stand for; its pixel count is an
  // int wherever it is passed on.
  const uint64_t pixels = uint64_t{width_} * height_;
  if (pixels == 0) {
    if (naxis == 0) return Refuse("the primary header holds no image (NAXIS 0); images in extensions are not read");
    if (naxis == 1) return Refuse("a one-dimensional array (NAXIS 1) is not an image");
    return Refuse(fmt::format("a frame of {} x {} pixels holds nothing", width_, height_));
  }
  if (pixels > INT32_MAX || FrameBytes() > DecodedSizeLimit(file->GetSize())) {
    return Refuse(fmt::format("a frame of {} x {} elements of {} bytes is larger than the file allows", width_,
                              height_, DataTypeWidth(type_)));
  }

  if (std::abs(bzero_) <= kTolerance && std::abs(bscale_ - 1.0) <= kTolerance) return HoldFramesToFile(file);
  scaled_ = true;
  if (std::abs(bscale_ - 1.0) <= kTolerance) {
    if (type_ == EDataType::UInt8 && std::abs(bzero_ + 128.0) <= kTolerance) {
      type_ = EDataType::Int8;
      scaled_ = false;
    } else if (type_ == EDataType::Int16 && std::abs(bzero_ - 32768.0) <= kTolerance) {
      type_ = EDataType::UInt16;
      scaled_ = false;
    } else if (type_ == EDataType::Int32 && std::abs(bzero_ - 2147483648.0) <= kTolerance) {
      type_ = EDataType::UInt32;
      scaled_ = false;
    }
  }
  // A scaled frame is handed out as Float32, up to four times the stored bytes: the limit
  // holds for what the caller is given as well.
  const uint64_t handedOut = pixels * static_cast<uint64_t>(std::max(DataTypeWidth(GetDaType()), 0));
  if (handedOut > DecodedSizeLimit(file->GetSize())) {
    return Refuse(fmt::format("a frame of {} x {} pixels scaled to 4-byte floats is larger than the file allows",
                              width_, height_));
  }
  return HoldFramesToFile(file);
}

// The frames the header gives are offered as far as the file holds them whole: a file cut
// short (a copy stopped, a writer killed) opens with the frames before the cut and says
// which are missing; one that holds none of them whole is refused. A header's count is
// never taken on trust: a few blocks may claim billions of frames. A file that ends on a
// block boundary short of its data may be one padded behind fewer frames than its header
// claims: its last block cannot be told from that fill, and no frame in it is offered.
bool CFITSFile::HoldFramesToFile(IFile* file) {
  const int64_t size = file->GetSize();
  const int64_t at = file->GetPosition();
  if (size < 0 || at < 0 || frames_ == 0) return true;
  const uint64_t bytes = FrameBytes();
  const uint64_t room = size > at ? static_cast<uint64_t>(size - at) : 0;
  if (room / bytes >= frames_) return true;
  const bool padded = room > 0 && room % kBlock == 0;
  const uint64_t held = (padded ? room - kBlock : room) / bytes;
  const std::string given = fmt::format("the file of {} bytes holds {} of the {} frames its header gives whole ({} "
                                        "bytes each from byte {}{})",
                                        size, held, frames_, bytes, at,
                                        padded ? "; its last block, which may be fill, is not read" : "");
  if (held == 0) return Refuse(given);
  const std::string missing = held + 1 == frames_ ? fmt::format("frame {} is cut off", held)
                                                 : fmt::format("frames {} to {} are cut off", held, frames_ - 1);
  shortfall_ = fmt::format("{}; {} and not offered", given, missing);
  frames_ = static_cast<uint32_t>(held);
  return true;
}

bool CFITSFile::DoOpen() {
  runCount_ = 0;
  runNext_ = 0;
  if (!ReadHeader(file_.get())) return false;
  buffer_ = TypedImage(type_, width_, height_);
  if (buffer_.data == nullptr) return false;
  dataOffset_ = static_cast<uint64_t>(file_->GetPosition());
  mode_ = 1;
  return true;
}

bool CFITSFile::Open(std::unique_ptr<IFile>&& file) {
  Close();
  refusal_.clear();
  shortfall_.clear();
  if (file == nullptr) return false;
  file_ = std::move(file);
  openedByPath_ = false;
  name_.clear();
  if (DoOpen()) return true;
  file = std::move(file_);
  Close();
  return false;
}

bool CFITSFile::Open(IFileSystem* fs, const std::wstring& path) {
  Close();
  refusal_.clear();
  shortfall_.clear();
  if (fs == nullptr) return false;
  file_ = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file_ == nullptr) return false;
  openedByPath_ = true;
  fs_ = fs;
  name_ = toutf8(path);
  if (DoOpen()) return true;
  Close();
  return false;
}

// Small frames read one after the other are read a run at a time, as many whole frames as
// kRunBytes holds, where a read of each would cost more than its bytes; a frame asked for
// out of turn is read alone. The run holds only frames the file held whole when it was
// read, and is read again for any frame outside it.
const uint8_t* CFITSFile::FrameInRun(uint32_t index, uint64_t bytes) {
  if (index >= runFirst_ && index - runFirst_ < runCount_) {
    runNext_ = index + 1;
    return run_.get() + (index - runFirst_) * bytes;
  }
  runCount_ = 0;
  if (run_ == nullptr) run_ = std::make_unique_for_overwrite<uint8_t[]>(kRunBytes);
  const uint64_t want = bytes * (index == runNext_ ? std::min<uint64_t>(kRunBytes / bytes, frames_ - index) : 1);
  const auto at = static_cast<int64_t>(dataOffset_ + index * bytes);
  if (file_->SetPosition(at) != at) return nullptr;
  uint64_t got = 0;
  for (uint32_t read = 1; got < want && read > 0; got += read) {
    read = file_->Read(run_.get() + got, static_cast<uint32_t>(want - got));
  }
  if (got < bytes) return nullptr;
  runFirst_ = index;
  runCount_ = static_cast<uint32_t>(got / bytes);
  runNext_ = index + 1;
  return run_.get();
}

bool CFITSFile::GetFrame(TypedImageView view, uint32_t index) {
  if (mode_ != 1 || index >= frames_) return false;
  const uint64_t bytes = FrameBytes();
  const uint64_t pixels = uint64_t{width_} * height_;
  const TypedImageView frame = buffer_.view();
  if (!scaled_ && !SameShape(frame, view)) return false;
  // A view with packed rows takes the frame as it is read, without the frame buffer.
  const bool direct = !scaled_ && view.rowStride == frame.rowStride;
  void* target = direct ? view.data : frame.data;
  // A frame the file no longer holds whole (it was cut after the open) fails its read:
  // what is in the buffer is not the frame.
  const auto at = static_cast<int64_t>(dataOffset_ + index * bytes);
  const auto lost = [&] {
    logger()->WriteLine(fmt::format("CFITSFile::GetFrame: Error: frame {} ({} bytes from byte {}) cannot be read "
                                    "whole from {}.",
                                    index, bytes, at, name_.empty() ? std::string("the file") : "\"" + name_ + "\""));
    return false;
  };
  if (bytes > kRunBytes / 2) {
    if (file_->SetPosition(at) != at || !ReadFully(*file_, target, bytes)) return lost();
    if (type_ == EDataType::UInt16) {
      SwapAndXor16(static_cast<const uint8_t*>(target), static_cast<uint8_t*>(target), pixels,
                   0x8000);  // the common case in one pass
    } else {
      SwapBytes(target, static_cast<int>(pixels), DataTypeWidth(type_));
      FlipSignBits(type_, target, pixels);
    }
  } else {
    const uint8_t* stored = FrameInRun(index, bytes);
    if (stored == nullptr) return lost();
    if (type_ == EDataType::UInt16) {
      SwapAndXor16(stored, static_cast<uint8_t*>(target), pixels, 0x8000);
    } else {
      SwapBytesCopy(target, stored, static_cast<int>(pixels), DataTypeWidth(type_));
      FlipSignBits(type_, target, pixels);
    }
  }
  if (!scaled_) {
    if (!direct) CopyRows(frame, view);
    return true;
  }
  // Scaled: one float per pixel into a view of the frame's size.
  if (view.type != EDataType::Flt32 || view.width != width_ || view.height != height_ || view.data == nullptr ||
      view.rowStride < uint64_t{width_} * 4) {
    return false;
  }
  const auto* s = static_cast<const uint8_t*>(frame.data);
  auto* t = static_cast<uint8_t*>(view.data);
  switch (type_) {
    case EDataType::UInt8:
      Scale<uint8_t>(s, frame.rowStride, t, view.rowStride, width_, height_, bscale_, bzero_);
      return true;
    case EDataType::Int16:
      Scale<int16_t>(s, frame.rowStride, t, view.rowStride, width_, height_, bscale_, bzero_);
      return true;
    case EDataType::Int32:
      Scale<int32_t>(s, frame.rowStride, t, view.rowStride, width_, height_, bscale_, bzero_);
      return true;
    case EDataType::Flt32:
      Scale<float>(s, frame.rowStride, t, view.rowStride, width_, height_, bscale_, bzero_);
      return true;
    case EDataType::Flt64:
      Scale<double>(s, frame.rowStride, t, view.rowStride, width_, height_, bscale_, bzero_);
      return true;
    default:
      return false;
  }
}

// The count's 20 columns alone: cut short, a write leaves the blanks before the digits
// and so the former count, never a larger one.
bool CFITSFile::WriteCountCard() {
  char value[20];
  fmt::format_to_n(value, sizeof value, "{:>20}", frames_);
  const auto at = static_cast<int64_t>(countCard_ + 10);
  return file_->Seek(at, IFile::kBegin) == at && WriteFully(*file_, value, sizeof value);
}

bool CFITSFile::Fail(const char* method, const std::string& what) {
  logger()->WriteLine(fmt::format("CFITSFile::{}: Error: {} \"{}\".", method, what, name_));
  failed_ = true;
  return false;
}

bool CFITSFile::Create(IFileSystem* fs, const std::wstring& path, uint32_t width, uint32_t height, EDataType type) {
  Close();
  const char* bitpix = Bitpix(type);
  const uint64_t pixels = uint64_t{width} * height;
  if (bitpix == nullptr || fs == nullptr || pixels == 0) return false;
  // The reader takes a frame's pixel count as an int.
  if (pixels > INT32_MAX) {
    logger()->WriteLine(fmt::format("CFITSFile::Create: Error: frames of {} x {} are refused: FITS holds frames of at "
                                    "most {} pixels; \"{}\" is not made.",
                                    width, height, INT32_MAX, toutf8(path)));
    return false;
  }
  file_ = fs->OpenFile(path, EOpenMode::CreateAlways | EOpenMode::Read | EOpenMode::Write);
  if (file_ == nullptr) return false;
  openedByPath_ = true;
  fs_ = fs;
  name_ = toutf8(path);
  width_ = width;
  height_ = height;
  type_ = type;
  mode_ = 2;
  frames_ = 0;
  countOnDisk_ = 0;
  failed_ = false;
  limitSaid_ = false;
  const std::string unscaled = fmt::format("{:>20}", "0.000000e+00");
  std::string header;
  header += Card("SIMPLE", fmt::format("{:<20}", "T"));
  header += Card("BITPIX", fmt::format("{:<20}", bitpix));
  header += Card("NAXIS", fmt::format("{:>20}", 3));
  header += Card("NAXIS1", fmt::format("{:>20}", width));
  header += Card("NAXIS2", fmt::format("{:>20}", height));
  countCard_ = header.size();
  header += Card("NAXIS3", fmt::format("{:>20}", 0));
  header += Card("BZERO", type == EDataType::UInt16 ? fmt::format("{:>20}", 32768) : unscaled);
  header += Card("BSCALE", fmt::format("{:>20}", "1.000000e+00"));
  for (const char* keyword : {"OBJECT", "OBSERVER", "INSTRUME", "DATE-OBS", "XX-TOBS", "INSTRUME"}) {
    header += Card(keyword, "''");
  }
  header += Card("CREATOR", "'Zolm'");
  header += Card("HISTORY", "'written by Zolm'");
  std::string end = "END";
  end.resize(kCard, ' ');
  header += end;
  header.resize(kBlock, ' ');
  buffer_ = TypedImage(type, width, height);
  if (buffer_.data == nullptr || !WriteFully(*file_, header.data(), header.size())) {
    Fail("Create", "cannot write the header of");
    Close();
    // A header that could not be written is no file: the file made for it goes.
    fs->RemoveFile(path);
    return false;
  }
  dataOffset_ = kBlock;
  return true;
}

// Each frame is counted in the header once its bytes are in the file: a recording cut
// short by a failure or a kill keeps every frame written before it. After a failed write
// no frame is taken.
bool CFITSFile::PutFrame(TypedImageView image) {
  if (mode_ != 2 || failed_) return false;
  const TypedImageView frame = buffer_.view();
  if (!SameShape(image, frame)) return false;
  const uint64_t limit = detail::FormatLimits().fitsFrames;
  if (!detail::TakesAnotherFrame(frames_, limit, limitSaid_, [&] {
        return fmt::format("CFITSFile::PutFrame: Error: frame {} of \"{}\" is refused: FITS holds at most {} in a "
                           "file (NAXIS3 is read as 32 bits); the file keeps the frames before it.",
                           frames_, name_, detail::FramesText(limit));
      })) {
    return false;
  }
  const uint64_t bytes = FrameBytes();
  const uint64_t pixels = uint64_t{width_} * height_;
  if (type_ == EDataType::UInt16) {
    for (uint64_t y = 0; y < height_; ++y)
      SwapAndXor16(static_cast<const uint8_t*>(image.data) + y * image.rowStride,
                   static_cast<uint8_t*>(frame.data) + y * frame.rowStride, width_, 0x0080);  // the common case in one pass
  } else {
    CopyRows(image, frame);
    FlipSignBits(type_, frame.data, pixels);
    SwapBytes(frame.data, static_cast<int>(pixels), DataTypeWidth(type_));
  }
  const auto at = static_cast<int64_t>(dataOffset_ + frames_ * bytes);
  if (file_->Seek(at, IFile::kBegin) != at || !WriteFully(*file_, frame.data, bytes))
    return Fail("PutFrame", fmt::format("cannot write frame {} of", frames_));
  ++frames_;
  if (!WriteCountCard()) {
    // The frame is refused, so it goes from the file: the count falls back to the frames
    // before it (which Close writes again, a short write having left the card unknown)
    // and the bytes it had go as far as the file lets them.
    --frames_;
    countOnDisk_ = UINT32_MAX;
    file_->SetSize(at);
    return Fail("PutFrame", fmt::format("cannot count frame {} in", frames_));
  }
  countOnDisk_ = frames_;
  return true;
}

bool CFITSFile::Close() {
  bool ok = true;
  if (mode_ == 2 && file_ != nullptr) {
    if (countOnDisk_ != frames_ && !WriteCountCard()) ok = Fail("Close", "cannot write the frame count of");
    if (ok && !file_->Sync()) ok = Fail("Close", "cannot flush to the disk");
  }
  mode_ = 0;
  buffer_ = TypedImage();
  run_.reset();
  runCount_ = 0;
  if (file_ != nullptr && openedByPath_) file_->Close();
  file_.reset();
  fs_ = nullptr;
  openedByPath_ = false;
  failed_ = false;
  scaled_ = false;
  bzero_ = 0.0;
  bscale_ = 1.0;
  return ok;
}

}  // namespace tqa::file
