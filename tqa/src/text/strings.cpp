// Substring tests, splitting, joining, replacing, trimming, printf formatting and the
// bounded operations on terminated character arrays.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tqa/ascii.h"
#include "tqa/strings.h"
#include "text/replace_loop.h"

namespace tqa {

namespace {

// Provides string helpers for narrow and wide text, with templates doing the work and the public
// overloads choosing the character type. Splitting looks up each unit in a delimiter set and
// builds either owning strings or views into the caller's text. Joining and printf formatting
// measure the result before filling it. The array operations take a total buffer size and stop at
// a terminator or that bound, and the comparisons share one loop that is given a fold and a count.
template <class Char>
bool ContainsT(std::basic_string_view<Char> text, std::basic_string_view<Char> needle) noexcept {
  return text.find(needle) != std::basic_string_view<Char>::npos;
}

// Membership of each unit in the delimiter set; wide units above 0xFF are compared with
// every delimiter.
template <class Char>
class DelimiterSet {
 public:
  // Keeps only a view of the delimiters, so their storage must outlive this object.
  explicit DelimiterSet(std::basic_string_view<Char> set) noexcept : set_(set) {
    for (Char c : set) {
      // Going through the unsigned type keeps a char from 0x80 up from becoming a negative table
      // index where char is signed.
      const auto u = static_cast<std::make_unsigned_t<Char>>(c);
      if (u > 0xFF) {
        wideOnly_ = true;
      } else {
        table_[u] = true;
      }
    }
  }
  bool operator()(Char c) const noexcept {
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    if (u <= 0xFF) return table_[u];
    // The flag saves searching the set when no delimiter lies above 0xFF.
    return wideOnly_ && set_.find(c) != std::basic_string_view<Char>::npos;
  }

 private:
  std::basic_string_view<Char> set_;
  bool table_[256] = {};
  bool wideOnly_ = false;
};

// Each unit of delimiters separates on its own; they are not matched as a sequence. Empty fields
// are kept, so n delimiters found give n + 1 fields: "a,,b" gives "a", "" and "b", a trailing
// delimiter adds an empty last field, and empty text gives one empty field.
template <class Field, class Char>
std::vector<Field> SplitT(std::basic_string_view<Char> text, std::basic_string_view<Char> delimiters) {
  std::vector<Field> fields;
  const DelimiterSet<Char> isDelimiter(delimiters);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isDelimiter(text[i])) {
      fields.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.emplace_back(text.substr(start));
  return fields;
}

template <class Char>
std::basic_string<Char> JoinT(const std::vector<std::basic_string<Char>>& parts,
                              std::basic_string_view<Char> separator) {
  std::basic_string<Char> out;
  // Must precede the size computation, where parts.size() - 1 would wrap for an empty list.
  if (parts.empty()) return out;
  // Three parts of two units with a one-unit separator need 1 * 2 + 6 = 8, reserved once before
  // appending.
  size_t total = separator.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Bounded length: the number of units before the terminator, or `max` when there is none
// among the first `max`.
template <class Char>
size_t BoundedLength(const Char* s, size_t max) noexcept {
  size_t n = 0;
  while (n < max && s[n] != Char(0)) ++n;
  return n;
}

// The size counts units, terminator included: size 4 and "hello" store "hel". A size of zero or
// less leaves dst untouched, and a null dst or src is not checked for.
template <class Char>
Char* StrCpyT(Char* dst, const Char* src, int size) noexcept {
  if (size <= 0) return dst;
  const size_t n = BoundedLength(src, static_cast<size_t>(size) - 1);
  // The ranges may overlap, which memmove allows.
  std::memmove(dst, src, n * sizeof(Char));
  dst[n] = Char(0);
  return dst;
}

// Here size is the capacity of the whole buffer, not the room left. With size 8, dst "abc" and src
// "defgh", cap - len - 1 = 4 units fit, and the result is "abcdefg".
template <class Char>
Char* StrCatT(Char* dst, const Char* src, int size) noexcept {
  if (size <= 0) return dst;
  const size_t cap = static_cast<size_t>(size);
  const size_t len = BoundedLength(dst, cap);
  // No terminator within the buffer: there is no room to append, nor a text to keep whole.
  if (len >= cap) return dst;
  const size_t add = BoundedLength(src, cap - len - 1);
  std::memmove(dst + len, src, add * sizeof(Char));
  dst[len + add] = Char(0);
  return dst;
}

template <class Char>
uint32_t Unit(Char c) noexcept {
  // Widening a negative char directly would sign-extend it, turning 0xE9 into 0xFFFFFFE9.
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

// Units compare as unsigned values, so bytes from 0x80 order after ASCII, and the result is -1, 0
// or 1. A shorter string orders first because its terminator is less than the other's unit.
template <class Char, class Fold>
int CompareT(const Char* a, const Char* b, size_t count, Fold fold) noexcept {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t x = fold(Unit(a[i]));
    const uint32_t y = fold(Unit(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both units are equal at this point, so testing one finds the end of both. This relies on the
    // fold mapping 0 to 0.
    if (x == 0) return 0;
  }
  return 0;
}

constexpr auto kSame = [](uint32_t u) noexcept { return u; };
constexpr auto kFold = [](uint32_t u) noexcept { return u >= 'A' && u <= 'Z' ? u + 0x20 : u; };
// As a count this puts no practical bound on CompareT, so StrCmp and StrICmp need terminated
// strings.
constexpr size_t kAll = static_cast<size_t>(-1);

}  // namespace

bool Contains(std::string_view text, std::string_view needle) noexcept { return ContainsT(text, needle); }
bool Contains(std::wstring_view text, std::wstring_view needle) noexcept { return ContainsT(text, needle); }
bool StartsWith(std::string_view text, std::string_view prefix) noexcept { return text.starts_with(prefix); }
bool StartsWith(std::wstring_view text, std::wstring_view prefix) noexcept { return text.starts_with(prefix); }
bool EndsWith(std::string_view text, std::string_view suffix) noexcept { return text.ends_with(suffix); }
bool EndsWith(std::wstring_view text, std::wstring_view suffix) noexcept { return text.ends_with(suffix); }

std::vector<std::string> Split(const std::string& text, std::string_view delimiters) {
  return SplitT<std::string>(std::string_view(text), delimiters);
}
std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view delimiters) {
  return SplitT<std::wstring>(text, delimiters);
}
// The returned views point into text's storage and are valid only as long as it is.
std::vector<std::string_view> SplitView(std::string_view text, std::string_view delimiters) {
  return SplitT<std::string_view>(text, delimiters);
}
std::vector<std::wstring_view> SplitView(std::wstring_view text, std::wstring_view delimiters) {
  return SplitT<std::wstring_view>(text, delimiters);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  return JoinT(parts, separator);
}
std::wstring Join(const std::vector<std::wstring>& parts, std::wstring_view separator) {
  return JoinT(parts, separator);
}

std::string Replace(std::string_view text, std::string_view pattern, std::string_view replacement) {
  return text_detail::ReplaceAll(text, pattern, replacement,
                                 [](std::string_view t, std::string_view p, size_t start) { return t.find(p, start); });
}

// For all-whitespace text the first loop brings b up to e, the second does nothing, and the result
// is empty. Whitespace between other characters stays.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && ascii_isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && ascii_isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string strprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vstrprintf(format, args);
  va_end(args);
  return out;
}

// Formats twice, first to measure and then to write. The caller still has to call va_end on args,
// as strprintf does, and must not read further arguments from it.
std::string vstrprintf(const char* format, va_list args) {
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  std::string out;
  // A formatting error (negative) and an empty result (0) both end up as an empty string.
  if (needed > 0) {
    // The extra character is room for the terminator that vsnprintf writes; the resize below
    // removes it again.
    out.assign(static_cast<size_t>(needed) + 1, '\0');
    const int written = std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(written > 0 ? std::min(static_cast<size_t>(written), static_cast<size_t>(needed)) : 0);
  }
  va_end(again);
  return out;
}

char* StrCpy(char* dst, const char* src, int size) noexcept { return StrCpyT(dst, src, size); }
wchar_t* StrCpy(wchar_t* dst, const wchar_t* src, int size) noexcept { return StrCpyT(dst, src, size); }
char* StrCat(char* dst, const char* src, int size) noexcept { return StrCatT(dst, src, size); }
wchar_t* StrCat(wchar_t* dst, const wchar_t* src, int size) noexcept { return StrCatT(dst, src, size); }

int StrCmp(const char* a, const char* b) noexcept { return CompareT(a, b, kAll, kSame); }
int StrCmp(const wchar_t* a, const wchar_t* b) noexcept { return CompareT(a, b, kAll, kSame); }
int StrICmp(const char* a, const char* b) noexcept { return CompareT(a, b, kAll, kFold); }
int StrICmp(const wchar_t* a, const wchar_t* b) noexcept { return CompareT(a, b, kAll, kFold); }
// At most count units are compared, so neither array needs a terminator within them, and a count
// of 0 gives 0.
int StrNCmp(const char* a, const char* b, size_t count) noexcept { return CompareT(a, b, count, kSame); }
int StrNCmp(const wchar_t* a, const wchar_t* b, size_t count) noexcept {
  return CompareT(a, b, count, kSame);
}

}  // namespace tqa
