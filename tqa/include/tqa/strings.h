#pragma once
// Everyday text work on UTF-8 (std::string) and UTF-16 (std::wstring) text.
//
// std::wstring holds one UTF-16 code unit per element on every platform, also where
// wchar_t is 32 bits wide: a character beyond U+FFFF is a surrogate pair, two elements.

#include <string>
#include <string_view>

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

}  // namespace tqa
