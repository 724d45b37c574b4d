#pragma once
// The log's line-end rule: every LF, CR LF and lone CR becomes CR LF; a NUL ends the text.

#include <string>
#include <string_view>

namespace tqa {

std::string ConvertLineEnds(std::string_view text);

}  // namespace tqa
