// Arbitrary text through the readers of the typed getters: rectangles, colours, the
// stol-like integer (whose only exceptions are the two it promises) and the rest, and
// what the setters write reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tqa/memstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tqa::CMemStore s;
  s.SetString("k", text);
  const tqa::SRect r = s.GetRect("k", tqa::SRect{1, 2, 3, 4});
  s.SetRect("r", r);
  if (!(s.GetRect("r", tqa::SRect{}) == r)) std::abort();
  const uint32_t c = s.GetClr("k", 0);
  if (c != 0xFFFFFFFFu && c > 0xFFFFFFu) std::abort();
  s.SetClr("c", c);
  if (c != 0xFFFFFFFFu && s.GetClr("c", 0) != c) std::abort();
  try {
    const int32_t v = s.GetInt32("k", 0);
    s.SetInt32("i", v);
    if (s.GetInt32("i", 1) != v) std::abort();
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  const double d = s.GetDouble("k", 0);
  s.SetDouble("d", d);
  const double back = s.GetDouble("d", 1);
  if (d == d && back != d) std::abort();
  s.GetFloat("k", 0);
  s.GetUInt64("k", 0);
  s.GetUInt16("k", 0);
  s.GetBool("k", false);
  // The text as a path: navigation and look-ups stay within the tree.
  s.cd(text);
  s.GetString(text, "x");
  std::vector<std::string> names;
  if (!s.list(names, text)) std::abort();
  return 0;
}
