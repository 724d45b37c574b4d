// ASCII case rules, the whole-view number parsers and the "{}" format scanner.

#include "tqa/ascii.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cstdint>

#include "text/replace_loop.h"

namespace tqa {

namespace {

// Narrow bytes fold as signed values (so bytes from 0x80 order before ASCII); wide units
// as unsigned ones.
inline int Folded(char c) noexcept { return ascii_tolower(static_cast<signed char>(c)); }
// The 64-bit result holds a 32-bit unit without a change of sign, so CmpT can subtract two of them
// without overflow.
inline int64_t Folded(wchar_t c) noexcept {
  const uint32_t u = static_cast<uint32_t>(c);
  return u >= 'A' && u <= 'Z' ? u + 0x20 : u;
}

// Callers must make sure that both pointers have n readable units, since no length is checked
// here. With n of 0 the result is true.
template <class Char>
bool EqualFolded(const Char* a, const Char* b, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    if (Folded(a[i]) != Folded(b[i])) return false;
  }
  return true;
}

template <class Char>
bool EqualsT(std::basic_string_view<Char> a, std::basic_string_view<Char> b) noexcept {
  return a.size() == b.size() && EqualFolded(a.data(), b.data(), a.size());
}

// The first folded difference decides, and its size is returned, not just its sign: "abc" against
// "ABE" gives 'c' - 'e' = -2. When the shared part is equal, the shorter text orders first, so
// "ab" against "ABC" gives -1. Folding goes to lower case, so '_' (0x5F) orders before the letters
// of either case.
template <class Char>
int CmpT(std::basic_string_view<Char> a, std::basic_string_view<Char> b) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = Folded(a[i]), y = Folded(b[i]);
    // Exact for every byte and UTF-16 unit; wider wchar_t values keep only the sign.
    if (x != y) return static_cast<int>(std::clamp<int64_t>(x - y, INT32_MIN, INT32_MAX));
  }
  return a.size() == b.size() ? 0 : a.size() > b.size() ? 1 : -1;
}

template <class Char>
bool StartsT(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) noexcept {
  // The size test must come first, as it keeps EqualFolded within the text. An empty prefix
  // matches.
  return prefix.size() <= text.size() && EqualFolded(text.data(), prefix.data(), prefix.size());
}

template <class Char>
bool EndsT(std::basic_string_view<Char> text, std::basic_string_view<Char> suffix) noexcept {
  // For "file.TXT" and ".txt" the comparison starts at 8 - 4 = 4. The size test before it keeps
  // that subtraction from wrapping.
  return suffix.size() <= text.size() &&
         EqualFolded(text.data() + (text.size() - suffix.size()), suffix.data(), suffix.size());
}

template <class Char>
size_t FindT(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern, size_t start) noexcept {
  // An empty pattern counts as found at start, without a look at the text. It has to leave here
  // because pattern[0] is read below.
  if (pattern.empty()) return start;
  // The order matters: a start beyond the text is ruled out first, so that text.size() - start
  // can't wrap. Passing both tests also means that the pattern is no longer than the text, which
  // the computation of last relies on.
  if (start > text.size() || text.size() - start < pattern.size()) return std::string_view::npos;
  const auto first = Folded(pattern[0]);
  // The last possible position is included: five units of text and a pattern of two give last = 3,
  // so units 3 and 4 are still tried.
  for (size_t p = start, last = text.size() - pattern.size(); p <= last; ++p) {
    if (Folded(text[p]) == first && EqualFolded(text.data() + p + 1, pattern.data() + 1, pattern.size() - 1))
      return p;
  }
  return std::string_view::npos;
}

template <class T, class Char>
T WholeView(std::basic_string_view<Char> text, int base) noexcept {
  T v;
  from_chars_int::from_chars(text.data(), text.data() + text.size(), v, base);
  return v;
}

template <class Char>
bool BoolT(std::basic_string_view<Char> text) noexcept {
  // Matches the whole text, not a prefix: the length test rejects "yesterday" for "yes" and keeps
  // text[i] in range. Only the input is folded, so the words passed in must be lower case.
  auto is = [&](std::string_view word) {
    if (word.size() != text.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (Folded(text[i]) != word[i]) return false;
    }
    return true;
  };
  if (is("true") || is("yes") || is("y") || is("t")) return true;
  if (is("false") || is("no") || is("f") || is("n")) return false;
  uint8_t v;
  const auto r = from_chars_int::from_chars(text.data(), text.data() + text.size(), v, 10);
  return r.ec != std::errc::invalid_argument && v != 0;
}

// The error code and end position are dropped: text that doesn't start with a number leaves v at
// 0, and "2.5abc" gives 2.5. The decimal point is fixed as '.', whatever the locale.
template <class T>
T FloatT(std::string_view text) noexcept {
  T v = 0;
  const fast_float::parse_options options{fast_float::chars_format::general, '.'};
  fast_float::from_chars_advanced(text.data(), text.data() + text.size(), v, options);
  return v;
}

// One format character against the input, shared by ScanNextCommon and ScanTail.
enum class Step : int32_t { Matched, Placeholder, Failed };

// Handles one format element: a doubled brace, a "{}", a whitespace character or a literal. The
// caller must ensure that fmt is not at fmtEnd, because *fmt is read at once. On Failed neither
// pointer has moved; on Placeholder only fmt has, so the input still stands at the value to be
// read.
Step ScanStep(const char*& in, const char* inEnd, const char*& fmt, const char* fmtEnd) noexcept {
  const char c = *fmt;
  if (c == '{' || c == '}') {
    // Doubled braces are tested before "{}" and stand for one literal brace: the format "{{"
    // consumes a single '{' of input. A brace that forms neither pair fails below.
    if (fmtEnd - fmt >= 2 && fmt[1] == c) {
      if (in == inEnd || *in != c) return Step::Failed;
      ++in;
      fmt += 2;
      return Step::Matched;
    }
    if (c == '{' && fmtEnd - fmt >= 2 && fmt[1] == '}') {
      fmt += 2;
      return Step::Placeholder;
    }
    return Step::Failed;
  }
  // One whitespace character in the format takes any run of input whitespace, including none, so
  // this branch can't fail. "a b" as a format therefore accepts both "ab" and "a   b".
  if (ascii_isspace(static_cast<unsigned char>(c))) {
    ++fmt;
    while (in != inEnd && ascii_isspace(static_cast<unsigned char>(*in))) ++in;
    return Step::Matched;
  }
  if (in == inEnd || *in != c) return Step::Failed;
  ++in;
  ++fmt;
  return Step::Matched;
}

}  // namespace

bool ascii_case_equals(std::string_view a, std::string_view b) noexcept { return EqualsT(a, b); }
bool ascii_case_equals(std::wstring_view a, std::wstring_view b) noexcept { return EqualsT(a, b); }
int ascii_case_cmp(std::string_view a, std::string_view b) noexcept { return CmpT(a, b); }
int ascii_case_cmp(std::wstring_view a, std::wstring_view b) noexcept { return CmpT(a, b); }
bool ascii_case_starts_with(std::string_view t, std::string_view p) noexcept { return StartsT(t, p); }
bool ascii_case_starts_with(std::wstring_view t, std::wstring_view p) noexcept { return StartsT(t, p); }
bool ascii_case_ends_with(std::string_view t, std::string_view s) noexcept { return EndsT(t, s); }
bool ascii_case_ends_with(std::wstring_view t, std::wstring_view s) noexcept { return EndsT(t, s); }
bool ascii_case_contains(std::string_view t, std::string_view n) noexcept {
  return FindT(t, n, 0) != std::string_view::npos;
}
bool ascii_case_contains(std::wstring_view t, std::wstring_view n) noexcept {
  return FindT(t, n, 0) != std::wstring_view::npos;
}
size_t ascii_case_find(std::string_view t, std::string_view p, size_t start) noexcept { return FindT(t, p, start); }
size_t ascii_case_find(std::wstring_view t, std::wstring_view p, size_t start) noexcept {
  return FindT(t, p, start);
}

// Matching ignores case while the unmatched text keeps its own: "aXbx" with pattern "x" and
// replacement "-" gives "a-b-". ReplaceAll returns early for an empty pattern, so the FindT rule
// for that case is not reached from here.
std::string ascii_case_replace(std::string_view text, std::string_view pattern, std::string_view replacement) {
  return text_detail::ReplaceAll(text, pattern, replacement, [](std::string_view t, std::string_view p, size_t start) {
    return FindT(t, p, start);
  });
}

int8_t int8_from_ascii(std::string_view t, int base) noexcept { return WholeView<int8_t>(t, base); }
int8_t int8_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<int8_t>(t, base); }
uint8_t uint8_from_ascii(std::string_view t, int base) noexcept { return WholeView<uint8_t>(t, base); }
uint8_t uint8_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<uint8_t>(t, base); }
int16_t int16_from_ascii(std::string_view t, int base) noexcept { return WholeView<int16_t>(t, base); }
int16_t int16_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<int16_t>(t, base); }
uint16_t uint16_from_ascii(std::string_view t, int base) noexcept { return WholeView<uint16_t>(t, base); }
uint16_t uint16_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<uint16_t>(t, base); }
int32_t int32_from_ascii(std::string_view t, int base) noexcept { return WholeView<int32_t>(t, base); }
int32_t int32_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<int32_t>(t, base); }
uint32_t uint32_from_ascii(std::string_view t, int base) noexcept { return WholeView<uint32_t>(t, base); }
uint32_t uint32_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<uint32_t>(t, base); }
int64_t int64_from_ascii(std::string_view t, int base) noexcept { return WholeView<int64_t>(t, base); }
int64_t int64_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<int64_t>(t, base); }
uint64_t uint64_from_ascii(std::string_view t, int base) noexcept { return WholeView<uint64_t>(t, base); }
uint64_t uint64_from_ascii(std::wstring_view t, int base) noexcept { return WholeView<uint64_t>(t, base); }

bool bool_from_ascii(std::string_view text) noexcept { return BoolT(text); }
bool bool_from_ascii(std::wstring_view text) noexcept { return BoolT(text); }

float float_from_ascii(std::string_view text) noexcept { return FloatT<float>(text); }
double double_from_ascii(std::string_view text) noexcept { return FloatT<double>(text); }

// Reads a word at the start of the input and returns the position after it, leaving the rest to
// the caller: "nothing" gives false with "thing" left over. This differs from bool_from_ascii,
// which compares words with the whole text. On failure value is untouched and the returned pointer
// is first.
from_chars_int::from_chars_result<char> ScanBoolValue(const char* first, const char* last, bool& value) noexcept {
  struct Word {
    std::string_view text;
    bool value;
  };
  // The order is significant because the first prefix match wins. Long words must stand before
  // their own first letters: with "t" ahead of "true", the input "true" would consume one
  // character and leave "rue".
  static constexpr Word kWords[] = {{"true", true}, {"false", false}, {"yes", true}, {"no", false},
                                    {"t", true},    {"y", true},      {"1", true},   {"f", false},
                                    {"n", false},   {"0", false}};
  const std::string_view input(first, static_cast<size_t>(last - first));
  for (const Word& w : kWords) {
    if (ascii_case_starts_with(input, w.text)) {
      value = w.value;
      return {first + w.text.size(), std::errc{}};
    }
  }
  return {first, std::errc::invalid_argument};
}

// Matches literal text up to the next "{}". On true, format is past the placeholder and input is
// at the value, where the caller can read it and call again with the same pointers. False means
// either a mismatch or a format that ended without a placeholder; text matched before that stays
// consumed in both pointers.
bool ScanNextCommon(const char*& input, const char* inputEnd, const char*& format, const char* formatEnd) noexcept {
  while (format != formatEnd) {
    const Step s = ScanStep(input, inputEnd, format, formatEnd);
    if (s == Step::Placeholder) return true;
    if (s == Step::Failed) return false;
  }
  return false;
}

// Matches what is left of the format after the last value. True means that the format is used up,
// not that the input is: input is left at the first unmatched character, so a caller that wants a
// full match must compare it with inputEnd.
bool ScanTail(const char*& input, const char* inputEnd, const char*& format, const char* formatEnd) noexcept {
  while (format != formatEnd) {
    const char* before = format;
    const Step s = ScanStep(input, inputEnd, format, formatEnd);
    if (s == Step::Placeholder) {
      format = before;  // a placeholder where none may stand: matching stops before it
      return false;
    }
    if (s == Step::Failed) return false;
  }
  return true;
}

}  // namespace tqa
