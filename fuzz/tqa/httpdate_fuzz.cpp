// Arbitrary text through the HTTP date reader and the conversions of what it reads.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tqa/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const tqa::CDateTime t = tqa::CDateTime::ParseHttpDate(in);
  if (!t.ok()) return 0;
  if (t.month() < 1 || t.month() > 12 || t.millisecond() != 0) std::abort();
  const int64_t count = t.asTimestampFiletime();
  if (count >= 0 && tqa::CDateTime::FromTimestampFiletime(count, tqa::CDateTime::Utc, {}) != t) std::abort();
  (void)t.asTimestampUnix();
  (void)t.ToLocalTime();
  return 0;
}
