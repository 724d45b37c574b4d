// Property array and its entry proxy.

#include "tqa/propertyarray.h"

#include "tqa/ascii.h"

#include <fmt/format.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tqa {

namespace {

// The numeric reads behave as the C library's conversions behind std::stoi, stoll,
// stod and stoull (white space, sign, longest readable prefix, range errors), but are
// written out here: those depend on the C locale, and their exception texts are not
// the ones callers are promised.
enum class Kind { Int, Int64, Double, Pointer };

// Each conversion below ends here when it cannot give a value. The kind indexes kNames, so that
// table must keep the order of Kind. Kind::Int with range set throws std::out_of_range with "stoi
// argument out of range"; without it, std::invalid_argument with "invalid stoi argument".
[[noreturn]] void Fail(Kind kind, bool range) {
  static constexpr const char* kNames[] = {"stoi", "stoll", "stod", "stoull"};
  const char* name = kNames[static_cast<int>(kind)];
  if (range) throw std::out_of_range(fmt::format("{} argument out of range", name));
  throw std::invalid_argument(fmt::format("invalid {} argument", name));
}

// The result 99 is above both bases in use, so a single "less than base" test ends a number at any
// foreign character. Letters past f give 16 or more and stop a hexadecimal read the same way.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct SignedText {
  const char* p;
  const char* end;
  bool negative;
};

// The result points into text, which must outlive it. Only one sign is taken, so in "--5" the
// second minus is left for the caller to reject.
SignedText SkipSpaceAndSign(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && ascii_isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  return {p, end, negative};
}

// Digits of `base` from p; the magnitude saturates and `overflow` is set past 2^64-1.
// Returns the number of digits read.
size_t ReadMagnitude(const char* p, const char* end, int base, uint64_t& value, bool& overflow) {
  value = 0;
  overflow = false;
  size_t n = 0;
  for (; p < end && DigitValue(*p) < base; ++p, ++n) {
    const unsigned d = static_cast<unsigned>(DigitValue(*p));
    // Tests before multiplying, because the product itself would wrap. In base 10 with value
    // 1844674407370955161, a next digit 5 just fits as 2^64-1, while a 6 sets overflow. From then
    // on value stays put, but the remaining digits are still consumed and counted.
    if (value > (UINT64_MAX - d) / static_cast<unsigned>(base)) overflow = true;
    if (!overflow) value = value * static_cast<unsigned>(base) + d;
  }
  return n;
}

// Reads the magnitude unsigned and checks it against the bound for its sign. Text after the digits
// is ignored, so "12ab" gives 12; no digits at all is an invalid argument, not zero.
int64_t ReadSigned(const std::string& text, Kind kind, int64_t lo, int64_t hi) {
  const SignedText t = SkipSpaceAndSign(text);
  uint64_t magnitude;
  bool overflow;
  if (ReadMagnitude(t.p, t.end, 10, magnitude, overflow) == 0) Fail(kind, false);
  // The negative limit is one larger than the positive one. Adding 1 before negating keeps the
  // lowest int64_t from overflowing: for the int range, -(lo + 1) + 1 is 2147483648, so
  // "-2147483648" is accepted and "2147483648" is out of range.
  const uint64_t limit = t.negative ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
  if (overflow || magnitude > limit) Fail(kind, true);
  // The negation is done unsigned, where it is defined even for 2^63, the magnitude of INT64_MIN.
  return t.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

uint64_t ReadPointer(const std::string& text) {
  SignedText t = SkipSpaceAndSign(text);
  // A "0x" prefix counts only when a hex digit follows; otherwise the '0' alone is read.
  if (t.end - t.p >= 3 && t.p[0] == '0' && (t.p[1] == 'x' || t.p[1] == 'X') && DigitValue(t.p[2]) < 16) {
    t.p += 2;
  }
  uint64_t magnitude;
  bool overflow;
  if (ReadMagnitude(t.p, t.end, 16, magnitude, overflow) == 0) Fail(Kind::Pointer, false);
  if (overflow) Fail(Kind::Pointer, true);
  // As the C library does, a minus sign negates modulo 2^64.
  return t.negative ? 0 - magnitude : magnitude;
}

double ReadDouble(const std::string& text) {
  const SignedText t = SkipSpaceAndSign(text);
  // std::from_chars accepts a minus sign of its own, so without this test "+-5" would read as -5.
  if (t.p < t.end && (*t.p == '+' || *t.p == '-')) Fail(Kind::Double, false);
  double v = 0;
  std::from_chars_result r{};
  bool hex = false;
  if (t.end - t.p >= 3 && t.p[0] == '0' && (t.p[1] == 'x' || t.p[1] == 'X')) {
    // The prefix counts only before a hexadecimal digit, or a point followed by one. Otherwise the
    // general format reads just the "0" of a text such as "0xg".
    const char* q = t.p + 2;
    hex = DigitValue(*q) < 16 || (*q == '.' && q + 1 < t.end && DigitValue(q[1]) < 16);
  }
  if (hex) {
    // std::from_chars takes hexadecimal digits without a prefix, hence the two characters skipped
    // here.
    r = std::from_chars(t.p + 2, t.end, v, std::chars_format::hex);
  } else {
    r = std::from_chars(t.p, t.end, v, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) Fail(Kind::Double, false);
  if (r.ec == std::errc::result_out_of_range) Fail(Kind::Double, true);
  // The C library also reports an inexact result below the normal range; a decimal text
  // that lands on a subnormal value is never exact in practice.
  if (!hex && v != 0 && std::isfinite(v) && std::fabs(v) < DBL_MIN) Fail(Kind::Double, true);
  return t.negative ? -v : v;
}

}  // namespace

// ---- CEntry ----

CPropertyArray::CEntry::CEntry() : array_(nullptr) {}
// The entry keeps a pointer to the array and a name, not a position. Each read or write looks the
// name up afresh, so adding properties does not upset it, but the array must outlive it.
CPropertyArray::CEntry::CEntry(CPropertyArray* array, std::string name) : array_(array), name_(std::move(name)) {}
CPropertyArray::CEntry::CEntry(const CEntry& other) = default;
CPropertyArray::CEntry::CEntry(CEntry&& other) noexcept = default;
// Assigning one entry to another makes the left one refer to the right one's array and name. No
// stored value changes.
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(const CEntry& other) = default;
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(CEntry&& other) noexcept = default;
CPropertyArray::CEntry::~CEntry() = default;

// The other value assignments format their argument and end here. A missing property is created;
// an entry without an array ignores the write.
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(const std::string& v) {
  if (array_) array_->SetValue(name_, v);
  return *this;
}
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(const char* v) { return *this = std::string(v ? v : ""); }
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(int v) { return *this = fmt::format("{}", v); }
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(long v) { return *this = fmt::format("{}", v); }
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(long long v) { return *this = fmt::format("{}", v); }
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(double v) { return *this = fmt::format("{}", v); }
// Written as upper-case hexadecimal without a prefix, which ReadPointer reads back in base 16:
// address 0x1F is stored as "1F".
CPropertyArray::CEntry& CPropertyArray::CEntry::operator=(void* v) {
  return *this = fmt::format("{:X}", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v)));
}

std::string CPropertyArray::CEntry::value() const { return array_ ? array_->GetValue(name_) : std::string(); }
CPropertyArray::CEntry::operator std::string() const { return value(); }
// A missing property reads as the empty string, so this and the other numeric conversions throw
// std::invalid_argument for it rather than give zero. Callers with optional properties test
// exists() first.
CPropertyArray::CEntry::operator int() const {
  return static_cast<int>(ReadSigned(value(), Kind::Int, INT32_MIN, INT32_MAX));
}
CPropertyArray::CEntry::operator long() const { return static_cast<long>(static_cast<long long>(*this)); }
CPropertyArray::CEntry::operator long long() const { return ReadSigned(value(), Kind::Int64, INT64_MIN, INT64_MAX); }
CPropertyArray::CEntry::operator double() const { return ReadDouble(value()); }
CPropertyArray::CEntry::operator void*() const {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(ReadPointer(value())));
}
// Looks for the name itself, since value() gives the same empty string for a missing property and
// for one stored empty.
bool CPropertyArray::CEntry::exists() const { return array_ && array_->FindValue(name_) != -1; }

// ---- CPropertyArray ----

CPropertyArray::CPropertyArray() = default;
// Copies the properties only. Entries already handed out still point at the array they came from.
CPropertyArray::CPropertyArray(const CPropertyArray& other) = default;
CPropertyArray::CPropertyArray(CPropertyArray&& other) noexcept = default;
CPropertyArray& CPropertyArray::operator=(const CPropertyArray& other) = default;
CPropertyArray& CPropertyArray::operator=(CPropertyArray&& other) noexcept = default;
CPropertyArray::~CPropertyArray() = default;

// A linear search that returns the first match, or -1. SetValue relies on it to keep names unique
// without regard to ASCII case.
int CPropertyArray::FindValue(const std::string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (ascii_case_equals(entries_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string CPropertyArray::GetValue(const std::string& name) const {
  const int i = FindValue(name);
  return i < 0 ? std::string() : entries_[static_cast<size_t>(i)].value;
}

// An existing property keeps its position and the spelling of its name; only the value changes.
// Setting "GAIN" after "Gain" updates the one entry, still named "Gain".
void CPropertyArray::SetValue(const std::string& name, const std::string& value) {
  const int i = FindValue(name);
  if (i < 0) entries_.push_back({name, value});
  else entries_[static_cast<size_t>(i)].value = value;
}

void CPropertyArray::Clear() { entries_.clear(); }

int CPropertyArray::nValues() const { return static_cast<int>(entries_.size()); }

CPropertyArray::CEntry CPropertyArray::operator[](const std::string& name) { return CEntry(this, name); }

// The position is turned into a name at once, so the entry follows that property even if positions
// change later.
CPropertyArray::CEntry CPropertyArray::operator[](int index) {
  if (index < 0 || index >= nValues()) return CEntry(this, std::string());
  return CEntry(this, entries_[static_cast<size_t>(index)].name);
}

}  // namespace tqa
