#pragma once
// The replacement loop shared by Replace and ascii_case_replace: every non-overlapping
// match left to right, the scan going on after each match so that the replacement is
// never searched again.

#include <string>
#include <string_view>

namespace tqa::text_detail {

// find(text, pattern, start) -> position or npos.
template <class Find>
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement, Find find) {
  // An empty pattern would match at the same place for ever.
  if (pattern.empty()) return std::string(text);
  std::string out;
  // Beyond the short-string capacity, a replacement that does not lengthen the text
  // allocates once.
  if (text.size() > 15) out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = find(text, pattern, pos)) != std::string_view::npos; pos = hit + pattern.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace tqa::text_detail
