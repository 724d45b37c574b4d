// Typed values, navigation and copying of the settings-store interface.

#include "tqa/configstore.h"

#include <fmt/format.h>

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "tqa/ascii.h"
#include "tqa/basics.h"
#include "tqa/path.h"
#include "tqa/values.h"

namespace tqa {

// Builds typed settings on top of two text operations, GetString and SetString. A setter formats
// its value and stores the text; a getter formats the default, passes it to GetString and parses
// whatever comes back, so defaults go through the same conversion as stored values. The cd family
// only moves currentPath, against which a store such as CMemStore resolves its keys. Copying walks
// a source tree through list, isLeaf and copyValue, so the two stores may be of different kinds.
const SRect IConfigStore::DefaultRect{0, 0, 0, 0};

IConfigStore::IConfigStore() : currentPath("/") {}
IConfigStore::IConfigStore(const IConfigStore& other) = default;
IConfigStore& IConfigStore::operator=(const IConfigStore& other) = default;
IConfigStore::~IConfigStore() = default;

// Only rewrites the current path; it does not check that the place exists, so the result is true
// in every case.
bool IConfigStore::cd(const std::string& path) {
  currentPath = path::ExpandRelativePath(currentPath, path, '/');
  return true;
}

bool IConfigStore::cdin(const char* format, ...) {
  // The formatted text goes after ".\", which restarts from the current path, so the
  // result names a child (or spells a path) below it.
  char buffer[512] = {'.', '\\'};
  va_list args;
  va_start(args, format);
  // The limit of 510 bytes includes the terminator, so formatted text beyond 509 characters is cut
  // off.
  std::vsnprintf(buffer + 2, sizeof buffer - 2, format, args);
  va_end(args);
  return cd(buffer);
}

bool IConfigStore::cdout() { return cd(".."); }

// The base form removes nothing and reports false; CMemStore has its own.
bool IConfigStore::unlink(const std::string&) { return false; }

bool IConfigStore::copy(IConfigStore& destination, const std::string& destinationPath,
                        const std::string& sourcePath) {
  return copy(destination, destinationPath, *this, sourcePath);
}

// Copies what lies below sourcePath, not a value held at sourcePath itself. The names are gathered
// before anything is written, so writes cannot disturb the loop. A failure does not stop the walk:
// the remaining names are still copied and the result is false. An empty list gives true.
bool IConfigStore::copy(IConfigStore& destination, const std::string& destinationPath, IConfigStore& source,
                        const std::string& sourcePath) {
  std::vector<std::string> names;
  source.list(names, sourcePath);
  bool result = true;
  for (const std::string& name : names) {
    const std::string d = path::MakePath(destinationPath, name, '/');
    const std::string s = path::MakePath(sourcePath, name, '/');
    const bool ok = source.isLeaf(s) ? source.copyValue(destination, d, s) : copy(destination, d, source, s);
    if (!ok) result = false;
  }
  return result;
}

// ---- text forms ----

int32_t IConfigStore::ParseInt32(const std::string& text) {
  // std::stol's rules (white space, one sign, decimal digits up to the first other
  // byte), written out so that the C locale has no say.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && ascii_isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The digits are read without their sign into 64 bits, so 2147483648 can be held before it is
  // known to be valid.
  uint64_t magnitude = 0;
  const auto r = from_chars_int::from_chars<uint64_t>(p, end, magnitude, 10);
  if (r.ec == std::errc::invalid_argument) ThrowInvalidArgumentException("invalid stol argument");
  // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" throws
  // out of range.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (r.ec != std::errc{} || magnitude > limit) ThrowOutOfRangeException("stol argument out of range");
  // Negates in 64 bits, because 2147483648 does not fit in an int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

namespace {

// Doubled braces stand for literal ones in fmt syntax. FormatRect and FormatClr spell out the same
// patterns, so a change here must be made there too, or stored text no longer parses.
constexpr std::string_view kRectFormat = "{{ {}, {}, {}, {} }}";
constexpr std::string_view kClrFormat = "RGB({}, {}, {})";

// Reads the numbers of a "{}" pattern in order; false when any step fails.
template <class T, size_t N, class Accept>
bool ScanNumbers(const std::string& text, std::string_view pattern, T (&out)[N], Accept accept) {
  const char* in = text.data();
  const char* inEnd = in + text.size();
  const char* f = pattern.data();
  const char* fEnd = f + pattern.size();
  for (size_t i = 0; i < N; ++i) {
    if (!ScanNextCommon(in, inEnd, f, fEnd)) return false;
    const auto r = from_chars_int::from_chars<T>(in, inEnd, out[i], 10);
    // One number that is malformed, too large for T or refused by accept fails the whole text; out
    // may then be partly filled, so callers discard it.
    if (r.ec != std::errc{} || !accept(out[i])) return false;
    in = r.ptr;
  }
  return ScanTail(in, inEnd, f, fEnd);
}

}  // namespace

// Text that does not match gives a default SRect instead of an exception. "{ 1, 2, 3, 4 }" becomes
// SRect{2, 1, 4, 3}, with top 1 and left 2, which mirrors the order in FormatRect.
SRect IConfigStore::ParseRect(const std::string& text) {
  int32_t v[4];
  if (!ScanNumbers(text, kRectFormat, v, [](int32_t) { return true; })) return SRect{};
  // Stored top, left, bottom, right.
  return SRect{v[1], v[0], v[3], v[2]};
}

// Red is the lowest byte: "RGB(1, 2, 3)" gives 1 + 512 + 196608 = 0x030201. The failure value
// 0xFFFFFFFF cannot clash with a parsed colour, which is at most 0x00FFFFFF.
uint32_t IConfigStore::ParseClr(const std::string& text) {
  uint32_t v[3];
  if (!ScanNumbers(text, kClrFormat, v, [](uint32_t c) { return c <= 255; })) return 0xFFFFFFFFu;
  return v[0] + v[1] * 256u + v[2] * 65536u;
}

std::string IConfigStore::FormatRect(SRect value) {
  return fmt::format("{{ {}, {}, {}, {} }}", value.top, value.left, value.bottom, value.right);
}

// The top byte is not written, so it is lost in a round trip.
std::string IConfigStore::FormatClr(uint32_t value) {
  return fmt::format("RGB({}, {}, {})", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// ---- typed pairs ----

double IConfigStore::GetDouble(const std::string& key, double defaultValue) {
  return CFlt64::Parse(GetString(key, CFlt64::ToString(defaultValue)).c_str());
}
bool IConfigStore::SetDouble(const std::string& key, double value) { return SetString(key, CFlt64::ToString(value)); }

// Goes through double, which holds every float value exactly, so the widening loses nothing.
float IConfigStore::GetFloat(const std::string& key, float defaultValue) {
  return static_cast<float>(GetDouble(key, static_cast<double>(defaultValue)));
}
bool IConfigStore::SetFloat(const std::string& key, float value) { return SetDouble(key, static_cast<double>(value)); }

// Throws when the stored text has no leading number or exceeds the range, unlike GetRect and
// GetClr, which return a fallback value.
int32_t IConfigStore::GetInt32(const std::string& key, int32_t defaultValue) {
  return ParseInt32(GetString(key, CInt32::ToString(defaultValue)));
}
bool IConfigStore::SetInt32(const std::string& key, int32_t value) { return SetString(key, CInt32::ToString(value)); }

uint32_t IConfigStore::GetUInt32(const std::string& key, uint32_t defaultValue) {
  return CUInt32::Parse(GetString(key, CUInt32::ToString(defaultValue)).c_str());
}
bool IConfigStore::SetUInt32(const std::string& key, uint32_t value) { return SetString(key, CUInt32::ToString(value)); }

uint64_t IConfigStore::GetUInt64(const std::string& key, uint64_t defaultValue) {
  return CUInt64::Parse(GetString(key, CUInt64::ToString(defaultValue)).c_str());
}
bool IConfigStore::SetUInt64(const std::string& key, uint64_t value) { return SetString(key, CUInt64::ToString(value)); }

// Keeps the low 16 bits of a larger stored number: 65537 reads as 1.
uint16_t IConfigStore::GetUInt16(const std::string& key, uint16_t defaultValue) {
  return static_cast<uint16_t>(GetUInt32(key, defaultValue) & 0xFFFF);
}
bool IConfigStore::SetUInt16(const std::string& key, uint16_t value) { return SetUInt32(key, value); }

// Keeps the low 8 bits in the same way: 257 reads as 1.
uint8_t IConfigStore::GetUInt8(const std::string& key, uint8_t defaultValue) {
  return static_cast<uint8_t>(GetUInt32(key, defaultValue) & 0xFF);
}
bool IConfigStore::SetUInt8(const std::string& key, uint8_t value) { return SetUInt32(key, value); }

SRect IConfigStore::GetRect(const std::string& key, SRect defaultValue) {
  return ParseRect(GetString(key, FormatRect(defaultValue)));
}
bool IConfigStore::SetRect(const std::string& key, SRect value) { return SetString(key, FormatRect(value)); }

// A default of 0xFFFFFFFF goes through the text form too and comes back as 0x00FFFFFF.
uint32_t IConfigStore::GetClr(const std::string& key, uint32_t defaultValue) {
  return ParseClr(GetString(key, FormatClr(defaultValue)));
}
bool IConfigStore::SetClr(const std::string& key, uint32_t value) { return SetString(key, FormatClr(value)); }

// Stored as 1 or 0, but any nonzero GetUInt8 result reads as true.
bool IConfigStore::GetBool(const std::string& key, bool defaultValue) {
  return GetUInt8(key, defaultValue ? 1 : 0) != 0;
}
bool IConfigStore::SetBool(const std::string& key, bool value) { return SetUInt8(key, value ? 1 : 0); }

}  // namespace tqa
