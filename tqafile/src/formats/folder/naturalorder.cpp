// The natural order of file names, with no locale and no collation tables: the same on
// every machine and for every host locale.

#include <cstddef>

#include "tqafile/folderfile.h"

namespace tqa::file {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

// Code units compared as unsigned 16-bit values, whatever wchar_t's signedness.
int CompareUnits(wchar_t a, wchar_t b) {
  const auto x = static_cast<uint32_t>(a) & 0xFFFFu, y = static_cast<uint32_t>(b) & 0xFFFFu;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The text runs at a[i..] and b[j..] (up to the next digit or the end), ignoring ASCII
// case; a run that is a prefix of the other comes first. Advances both indexes.
int CompareText(const std::wstring& a, size_t& i, const std::wstring& b, size_t& j) {
  for (;; ++i, ++j) {
    const bool endA = i == a.size() || IsDigit(a[i]);
    const bool endB = j == b.size() || IsDigit(b[j]);
    if (endA || endB) {
      if (endA && endB) return 0;
      return endA ? -1 : 1;
    }
    if (const int c = CompareUnits(Lower(a[i]), Lower(b[j]))) return c;
  }
}

// The digit runs at a[i..] and b[j..] by value: leading zeros skipped, then the longer
// run is the larger, then the first differing digit decides. No run is ever converted
// to a number, so no length overflows.
int CompareNumber(const std::wstring& a, size_t& i, const std::wstring& b, size_t& j) {
  while (i < a.size() && a[i] == L'0') ++i;
  while (j < b.size() && b[j] == L'0') ++j;
  size_t ea = i, eb = j;
  while (ea < a.size() && IsDigit(a[ea])) ++ea;
  while (eb < b.size() && IsDigit(b[eb])) ++eb;
  int result = 0;
  if (ea - i != eb - j) {
    result = ea - i < eb - j ? -1 : 1;
  } else {
    for (size_t k = 0; k < ea - i && result == 0; ++k) result = CompareUnits(a[i + k], b[j + k]);
  }
  i = ea;
  j = eb;
  return result;
}

// The names as alternating text and number runs, a text run first (empty before a
// leading number), compared run by run; the name whose runs end first comes first.
int CompareRuns(const std::wstring& a, const std::wstring& b) {
  size_t i = 0, j = 0;
  for (;;) {
    if (const int c = CompareText(a, i, b, j)) return c;
    const bool endA = i == a.size(), endB = j == b.size();
    if (endA || endB) return endA && endB ? 0 : endA ? -1 : 1;
    if (const int c = CompareNumber(a, i, b, j)) return c;
    // Both runs ended together: at the end of both names, or at the next text run.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size() ? 0 : i == a.size() ? -1 : 1;
  }
}

}  // namespace

int CompareNatural(const std::wstring& a, const std::wstring& b) noexcept {
  if (const int c = CompareRuns(a, b)) return c;
  // Equal runs ("a01", "A1"): the code units break the tie, so that only identical names
  // are equivalent.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; ++k) {
    if (const int c = CompareUnits(a[k], b[k])) return c;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace tqa::file
