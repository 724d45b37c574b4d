#pragma once
// Everyday text work on UTF-8 (std::string) and UTF-16 (std::wstring) text.
//
// std::wstring holds one UTF-16 code unit per element on every platform, also where
// wchar_t is 32 bits wide: a character beyond U+FFFF is a surrogate pair, two elements.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tqa/export.h"

namespace tqa {

// UTF-16 to UTF-8. Every unpaired surrogate (and every element above 0xFFFF, which no
// UTF-16 unit can be) becomes U+FFFD; NULs are kept.
TQA_API std::string toutf8(std::wstring_view text);
TQA_API std::string toutf8(std::u16string_view text);

// UTF-8 to UTF-16. Each maximal invalid subsequence (stray continuation bytes, overlong
// forms, encoded surrogates, values beyond U+10FFFF, truncated sequences) becomes one
// U+FFFD; NULs are kept.
TQA_API std::wstring towide(std::string_view text);

// Substring and affix tests, by code unit. An empty needle or affix is always found.
TQA_API bool Contains(std::string_view text, std::string_view needle) noexcept;
TQA_API bool Contains(std::wstring_view text, std::wstring_view needle) noexcept;
TQA_API bool StartsWith(std::string_view text, std::string_view prefix) noexcept;
TQA_API bool StartsWith(std::wstring_view text, std::wstring_view prefix) noexcept;
TQA_API bool EndsWith(std::string_view text, std::string_view suffix) noexcept;
TQA_API bool EndsWith(std::wstring_view text, std::wstring_view suffix) noexcept;

// Cuts the text at every unit that is one of `delimiters` (a set, not a sequence).
// Empty fields are kept: the result has one field more than the text has delimiters,
// so an empty text gives one empty field and an empty set the whole text.
TQA_API std::vector<std::string> Split(const std::string& text, std::string_view delimiters);
TQA_API std::vector<std::wstring> Split(std::wstring_view text, std::wstring_view delimiters);
// The same fields as views into the caller's text (valid as long as that text).
TQA_API std::vector<std::string_view> SplitView(std::string_view text, std::string_view delimiters);
TQA_API std::vector<std::wstring_view> SplitView(std::wstring_view text, std::wstring_view delimiters);

// The parts with `separator` between consecutive ones; no parts give an empty string.
TQA_API std::string Join(const std::vector<std::string>& parts, std::string_view separator);
TQA_API std::wstring Join(const std::vector<std::wstring>& parts, std::wstring_view separator);

// Every non-overlapping occurrence of `pattern`, left to right, replaced; the replacement
// is never searched again. An empty pattern gives the text unchanged.
TQA_API std::string Replace(std::string_view text, std::string_view pattern, std::string_view replacement);

// Without leading and trailing space, tab, CR, LF, VT and FF (inner white space stays).
TQA_API std::string Trim(const std::string& text);

// printf-style formatting into a string; a formatting error or an empty output gives "".
TQA_API std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
TQA_API std::string vstrprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Bounded copy into `dst`, which holds `size` characters (terminator included): at most
// size - 1 characters and always a terminator. Nothing is written when size <= 0.
TQA_API char* StrCpy(char* dst, const char* src, int size) noexcept;
TQA_API wchar_t* StrCpy(wchar_t* dst, const wchar_t* src, int size) noexcept;
// Bounded append onto the terminated text in `dst` (capacity `size`, terminator
// included), truncated so that the result stays terminated within the buffer. Nothing is
// written when size <= 0 or when `dst` has no terminator within its first `size` units.
TQA_API char* StrCat(char* dst, const char* src, int size) noexcept;
TQA_API wchar_t* StrCat(wchar_t* dst, const wchar_t* src, int size) noexcept;

// Order of two terminated texts by unsigned code unit: exactly -1, 0 or 1.
TQA_API int StrCmp(const char* a, const char* b) noexcept;
TQA_API int StrCmp(const wchar_t* a, const wchar_t* b) noexcept;
// The same with the ASCII letters folded to lower case (the classic C locale's rule,
// whatever locale the host has set): -1, 0 or 1.
TQA_API int StrICmp(const char* a, const char* b) noexcept;
TQA_API int StrICmp(const wchar_t* a, const wchar_t* b) noexcept;
// StrCmp over at most `count` units.
TQA_API int StrNCmp(const char* a, const char* b, size_t count) noexcept;
TQA_API int StrNCmp(const wchar_t* a, const wchar_t* b, size_t count) noexcept;

}  // namespace tqa
