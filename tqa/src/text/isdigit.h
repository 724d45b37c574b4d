#pragma once
// The digit test of the kit's own parsers: ASCII alone, whatever the locale, and defined
// for every char, which std::isdigit is not.

namespace tqa::detail {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace tqa::detail
