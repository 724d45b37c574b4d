// The folder format's natural order over three names cut from the input (bytes as code
// units, a zero byte between names): antisymmetry, transitivity, equality of identical
// names only, and agreement with a reference that builds each name's key first.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqafile/folderfile.h"

namespace {

// A name as its runs: text lower-cased in ASCII, numbers without leading zeros and
// prefixed by their length so that plain comparison orders them by value. Text runs sit
// at even places (empty before a leading number).
std::vector<std::pair<int, std::wstring>> Key(const std::wstring& name) {
  std::vector<std::pair<int, std::wstring>> key;
  size_t i = 0;
  bool text = true;
  while (i < name.size() || key.empty()) {
    std::wstring run;
    if (text) {
      for (; i < name.size() && !(name[i] >= L'0' && name[i] <= L'9'); ++i) {
        run += name[i] >= L'A' && name[i] <= L'Z' ? static_cast<wchar_t>(name[i] + 32) : name[i];
      }
      key.emplace_back(0, run);
    } else {
      for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) {
        if (!(run.empty() && name[i] == L'0')) run += name[i];
      }
      key.emplace_back(static_cast<int>(run.size()), run);
    }
    text = !text;
  }
  return key;
}

int Reference(const std::wstring& a, const std::wstring& b) {
  const auto ka = Key(a), kb = Key(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  return a == b ? 0 : a < b ? -1 : 1;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> names(3);
  size_t n = 0;
  for (size_t i = 0; i < size && i < 4096; ++i) {
    if (data[i] == 0) {
      if (++n == names.size()) break;
      continue;
    }
    names[n] += static_cast<wchar_t>(data[i]);
  }
  for (const auto& a : names) {
    for (const auto& b : names) {
      const int ab = Sign(tqa::file::CompareNatural(a, b));
      if (ab != -Sign(tqa::file::CompareNatural(b, a))) std::abort();
      if ((ab == 0) != (a == b)) std::abort();
      if (ab != Sign(Reference(a, b))) std::abort();
      for (const auto& c : names) {
        if (ab < 0 && tqa::file::CompareNatural(b, c) < 0 && tqa::file::CompareNatural(a, c) >= 0) std::abort();
      }
    }
  }
  return 0;
}
