// Arbitrary text as a command line, and as separate items, against a few declarations.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tqa/cmdline.h"

// Sends one input down two parse paths, the whole string and the items ArgParse splits from it; no
// result is compared, so only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  std::wstring text;
  // A zero byte would end the text early at c_str(), so it becomes a dash.
  for (size_t i = 0; i < size; ++i) text += static_cast<wchar_t>(data[i] == 0 ? L'-' : data[i]);
  auto declare = [](tqa::CCmdLine& line) {
    line.AddArg(L"in", nullptr);
    line.AddOpt(L"o", L"output", L"def");
    line.AddFlag(L"v", L"verbose", nullptr);
  };
  tqa::CCmdLine line;
  declare(line);
  line.Parse(text.c_str());
  std::wstring copy = text;
  std::vector<std::wstring> items = tqa::ArgParse(copy.data());
  tqa::CCmdLine strict;
  strict.allowExtraArgs = false;
  declare(strict);
  strict.Parse(items);
  // Indexes run one past either end: three items give -1 to 3.
  for (int i = -1; i <= static_cast<int>(items.size()); ++i) (void)strict[i];
  (void)strict[L"output"];
  return 0;
}
