#pragma once
// Locale-independent text rules: ASCII case folding and case-insensitive comparison,
// number parsing and the "{}" format scanner. Every text format of the kit reads through
// these, so their acceptance rules are part of those formats: no parser consults the C
// locale, skips white space, accepts '+' or throws.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "tqa/export.h"

namespace tqa {

// Space and 0x09 to 0x0D (tab, line feed, vertical tab, form feed, carriage return).
constexpr bool ascii_isspace(int c) noexcept { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
// Only 'A' to 'Z' change; every other value (bytes from 0x80, units above 0x7F) stays.
constexpr int ascii_tolower(int c) noexcept { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// Case-insensitive comparison and search, folding the ASCII letters only.
TQA_API bool ascii_case_equals(std::string_view a, std::string_view b) noexcept;
TQA_API bool ascii_case_equals(std::wstring_view a, std::wstring_view b) noexcept;
// Folded difference at the first unequal unit (narrow bytes taken as signed, so bytes from
// 0x80 order first; wide units unsigned), else -1, 0 or 1 by length.
TQA_API int ascii_case_cmp(std::string_view a, std::string_view b) noexcept;
TQA_API int ascii_case_cmp(std::wstring_view a, std::wstring_view b) noexcept;
TQA_API bool ascii_case_starts_with(std::string_view text, std::string_view prefix) noexcept;
TQA_API bool ascii_case_starts_with(std::wstring_view text, std::wstring_view prefix) noexcept;
TQA_API bool ascii_case_ends_with(std::string_view text, std::string_view suffix) noexcept;
TQA_API bool ascii_case_ends_with(std::wstring_view text, std::wstring_view suffix) noexcept;
TQA_API bool ascii_case_contains(std::string_view text, std::string_view needle) noexcept;
TQA_API bool ascii_case_contains(std::wstring_view text, std::wstring_view needle) noexcept;
// First folded match at or after `start`, or npos. An empty pattern gives `start`, also
// beyond the end of the text.
TQA_API size_t ascii_case_find(std::string_view text, std::string_view pattern, size_t start = 0) noexcept;
TQA_API size_t ascii_case_find(std::wstring_view text, std::wstring_view pattern, size_t start = 0) noexcept;
// Every non-overlapping folded match, left to right, replaced; an empty pattern gives the
// text unchanged.
TQA_API std::string ascii_case_replace(std::string_view text, std::string_view pattern,
                                       std::string_view replacement);

namespace from_chars_int {

template <class CharT>
struct from_chars_result {
  const CharT* ptr;
  std::errc ec;
};

namespace detail {
// '0'-'9' give 0-9, letters of either case 10-35, everything else 64 (no base's digit).
struct DigitTable {
  uint8_t v[256];
  constexpr DigitTable() : v{} {
    for (int i = 0; i < 256; ++i) v[i] = 64;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 26; ++i) {
      v['A' + i] = static_cast<uint8_t>(10 + i);
      v['a' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
inline constexpr DigitTable kDigits{};
// Wide units are looked up by their low byte; signs and prefixes compare whole units.
template <class CharT>
constexpr unsigned digit(CharT c) noexcept {
  return kDigits.v[static_cast<std::make_unsigned_t<CharT>>(c) & 0xFF];
}
}  // namespace detail

// Reads an integer of type T from [first, last) in `base` (0 or 2 to 36; any other base
// reads nothing). Signed types take one leading '-'. Base 16 skips a 0x prefix, base 2 a
// 0b prefix; base 0 takes 0x, 0b, 0o or a leading 0 for the base, else 10. `value` is
// always written: 0 with `ptr` == first and invalid_argument when no digit is read, the
// limit of T with value_too_large when the number does not fit (all its digits consumed).
template <class T, class CharT>
constexpr from_chars_result<CharT> from_chars(const CharT* first, const CharT* last, T& value,
                                              int base = 10) noexcept {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  using detail::digit;
  value = 0;
  if (base != 0 && (base < 2 || base > 36)) return {first, std::errc::invalid_argument};
  const CharT* p = first;
  bool negative = false;
  if constexpr (std::is_signed_v<T>) {
    if (p != last && *p == CharT('-')) {
      negative = true;
      ++p;
    }
  }
  auto prefixed = [&](CharT lower, CharT upper) {
    return last - p >= 2 && p[0] == CharT('0') && (p[1] == lower || p[1] == upper);
  };
  if (base == 16 && prefixed(CharT('x'), CharT('X'))) {
    p += 2;
  } else if (base == 2 && prefixed(CharT('b'), CharT('B'))) {
    p += 2;
  } else if (base == 0) {
    if (p != last && *p == CharT('0')) {
      if (last - p == 1) {
        return {p + 1, std::errc{}};
      } else if (prefixed(CharT('x'), CharT('X'))) {
        base = 16;
        p += 2;
      } else if (prefixed(CharT('b'), CharT('B'))) {
        base = 2;
        p += 2;
      } else if (prefixed(CharT('o'), CharT('O'))) {
        base = 8;
        p += 2;
      } else if (digit(p[1]) < 8) {
        base = 8;
        ++p;
      } else {
        return {p + 1, std::errc{}};
      }
    } else {
      base = 10;
    }
  }
  using U = std::make_unsigned_t<T>;
  const uint64_t limit = negative ? uint64_t{U(std::numeric_limits<T>::max())} + 1
                                  : uint64_t{U(std::numeric_limits<T>::max())};
  const uint64_t b = static_cast<uint64_t>(base);
  const uint64_t cutoff = limit / b;
  const uint64_t cutdigit = limit % b;
  uint64_t acc = 0;
  bool overflow = false;
  const CharT* digits = p;
  for (; p != last; ++p) {
    const unsigned d = digit(*p);
    if (d >= b) break;
    if (overflow) continue;
    if (acc > cutoff || (acc == cutoff && d > cutdigit)) {
      overflow = true;
    } else {
      acc = acc * b + d;
    }
  }
  if (p == digits) return {first, std::errc::invalid_argument};
  if (overflow) {
    value = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return {p, std::errc::value_too_large};
  }
  // Two's complement negation in the unsigned type is exact down to the minimum.
  value = static_cast<T>(negative ? static_cast<U>(0 - acc) : static_cast<U>(acc));
  return {p, std::errc{}};
}

}  // namespace from_chars_int

// Whole-view parsers: text that does not start with a number gives 0, a number out of
// range the clamped value, and anything after the number is ignored.
TQA_API int8_t int8_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API int8_t int8_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API uint8_t uint8_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API uint8_t uint8_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API int16_t int16_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API int16_t int16_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API uint16_t uint16_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API uint16_t uint16_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API int32_t int32_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API int32_t int32_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API uint32_t uint32_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API uint32_t uint32_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API int64_t int64_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API int64_t int64_from_ascii(std::wstring_view text, int base = 10) noexcept;
TQA_API uint64_t uint64_from_ascii(std::string_view text, int base = 10) noexcept;
TQA_API uint64_t uint64_from_ascii(std::wstring_view text, int base = 10) noexcept;

// true/yes/y/t and false/no/f/n (whole text, ASCII case ignored); otherwise the leading
// decimal digits, true when non-zero; false when there are none.
TQA_API bool bool_from_ascii(std::string_view text) noexcept;
TQA_API bool bool_from_ascii(std::wstring_view text) noexcept;

// Fixed or scientific notation with '.', an optional '-', inf, infinity and nan in any
// case. Text that is not a number gives 0; out of range gives the rounded result (an
// infinity or zero). Nothing after the number is examined.
TQA_API float float_from_ascii(std::string_view text) noexcept;
TQA_API double double_from_ascii(std::string_view text) noexcept;

// The parsers by result type, for generic callers: from_ascii<int32_t>(text, 16).
template <class T>
T from_ascii(std::string_view text, int base = 10) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return bool_from_ascii(text);
  } else if constexpr (std::is_same_v<T, float>) {
    return float_from_ascii(text);
  } else if constexpr (std::is_same_v<T, double>) {
    return double_from_ascii(text);
  } else {
    T v;
    from_chars_int::from_chars(text.data(), text.data() + text.size(), v, base);
    return v;
  }
}
template <class T>
T from_ascii(std::wstring_view text, int base = 10) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return bool_from_ascii(text);
  } else {
    static_assert(std::is_integral_v<T>, "wide text parses integers and booleans only");
    T v;
    from_chars_int::from_chars(text.data(), text.data() + text.size(), v, base);
    return v;
  }
}

// The "{}" format scanner, inverse of the fmt formatting that writes texts such as
// "RGB({}, {}, {})". A reader calls ScanNextCommon before each value, parses the value at
// the input cursor (from_chars in base 10, ScanBoolValue) and moves the cursor past it,
// and calls ScanTail after the last. In the format, "{{" and "}}" match one brace, a white
// space character matches any run of input white space (also none), and every other
// character matches itself exactly.

// Prefix test (ASCII case ignored) for true, false, yes, no, t, y, 1, f, n, 0 in this
// order; on no match returns `first` with invalid_argument and leaves `value` as it was.
TQA_API from_chars_int::from_chars_result<char> ScanBoolValue(const char* first, const char* last,
                                                              bool& value) noexcept;
// Matches the format up to and including its next "{}"; false when the input differs or
// the format ends first. Both cursors stay where matching stopped.
TQA_API bool ScanNextCommon(const char*& input, const char* inputEnd, const char*& format,
                            const char* formatEnd) noexcept;
// Matches the rest of the format, which may hold no placeholder; input left over after
// the format's end is not examined.
TQA_API bool ScanTail(const char*& input, const char* inputEnd, const char*& format,
                      const char* formatEnd) noexcept;

}  // namespace tqa
