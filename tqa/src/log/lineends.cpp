#include "log/lineends.h"

#include <cstring>

namespace tqa {

std::string ConvertLineEnds(std::string_view text) {
  std::string out;
  // Room for one line end in five characters before the buffer has to grow.
  out.reserve(text.size() + text.size() / 5);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Runs without CR, LF or NUL are copied whole.
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n' && *q != '\0') ++q;
    out.append(p, static_cast<size_t>(q - p));
    if (q == end || *q == '\0') break;
    if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;  // the LF appends the pair
    out.append("\r\n", 2);
    p = q + 1;
  }
  return out;
}

}  // namespace tqa
