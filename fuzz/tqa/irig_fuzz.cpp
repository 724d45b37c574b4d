// Arbitrary text through the IRIG reader; what it reads writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tqa/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const tqa::CDateTime t = tqa::CDateTime::ParseIrig(in);
  if (!t.ok()) return 0;
  if (t.millisecond() > 999 || t.microsecond() > 999) std::abort();
  // The writer signs a negative year, which the reader does not take.
  const tqa::CDateTime back = tqa::CDateTime::ParseIrig(t.ToIrigString(true, t.year() >= 0));
  if (back.asTimestampNoYear() != t.asTimestampNoYear()) std::abort();
  if (t.year() >= 0 && back.year() != t.year()) std::abort();
  (void)t.asTimestampFiletime();
  (void)t.ToUtc();
  return 0;
}
