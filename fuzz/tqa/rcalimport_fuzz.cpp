// Arbitrary bytes as a legacy include file and the files it names: the input is cut at
// every "--next--\n" into d/calib.inc, d/calib.cal and d/calib-PS1.bgimg. No file outside
// d/ may be opened; an imported document that exports imports again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sidefiles.h"
#include "tqa/log.h"
#include "tqa/rcalfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data), size),
                       {L"d/calib.inc", L"d/calib.cal", L"d/calib-PS1.bgimg"});
  tqa::CRCalFile doc;
  const bool imported = doc.Import(&fs, L"d/calib.inc");
  for (const std::wstring& path : fs.opened)
    if (!tqatest::InsideTheFolder(path, L"d/")) std::abort();
  if (!imported) return 0;
  // A document whose tags the include file cannot hold (CR, LF, long lines) does not
  // export; one that exports imports again.
  if (!doc.Export(&fs, L"d/again", false)) return 0;
  tqa::CRCalFile back;
  if (!back.Import(&fs, L"d/again.inc") || back.pageCount() != doc.pageCount()) std::abort();
  return 0;
}
