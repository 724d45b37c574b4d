// Arbitrary text through the Base64 decoder: the size it promises is what it writes,
// and a clean re-encoding decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tqa/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned n = tqa::Base64DecodedSize(text);
  if (n > size) std::abort();
  std::vector<uint8_t> out(n + 4, 0x5A);
  tqa::Base64Decode(text, out.data(), n);
  for (size_t i = n; i < out.size(); ++i)
    if (out[i] != 0x5A) std::abort();
  // A short capacity stops at a whole group, never beyond.
  if (n > 0) {
    std::vector<uint8_t> small(n, 0x5A);
    tqa::Base64Decode(text, small.data(), n - 1);
    if (small[n - 1] != 0x5A) std::abort();
  }
  const std::string again = tqa::Base64Encode(out.data(), n, false);
  std::vector<uint8_t> back(n);
  tqa::Base64Decode(again, back.data(), n);
  if (tqa::Base64DecodedSize(again) != n || (n > 0 && std::memcmp(back.data(), out.data(), n) != 0)) std::abort();
  return 0;
}
