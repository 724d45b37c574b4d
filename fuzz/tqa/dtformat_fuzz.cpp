// Arbitrary patterns (and field values taken from the input) through both Format operations.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tqa/datetime.h"

// Splits the input into raw field values and a pattern, then formats a date, with and without a
// bias, and a duration; results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::SDateTime s{};
  int64_t n = 0;
  int32_t bias = 0;
  const size_t head = sizeof s + sizeof n + sizeof bias;
  // Shorter inputs keep the zeroed values and serve wholly as pattern.
  if (size >= head) {
    // Copied bytewise because data may be unaligned; fields can hold out-of-range values.
    std::memcpy(&s, data, sizeof s);
    std::memcpy(&n, data + sizeof s, sizeof n);
    std::memcpy(&bias, data + sizeof s + sizeof n, sizeof bias);
    data += head;
    size -= head;
  }
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  tqa::CDateTime t(s);
  (void)t.Format(pattern);
  t.setTimeZoneBias(bias);
  (void)t.Format(pattern);
  (void)tqa::CDuration(std::chrono::microseconds(n)).Format(pattern);
  (void)tqa::CDuration(std::chrono::microseconds(n)).ToIrigString(true);
  (void)t.ToIrigString(true, true);
  return 0;
}
