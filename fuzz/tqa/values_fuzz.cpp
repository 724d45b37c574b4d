// Arbitrary text through the GUID and value parsers: no fault, and every GUID read
// writes a text that reads back to it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
  const tqa::SGuid g = tqa::CGUID::Parse(text.c_str());
  const std::string back = tqa::CGUID::ToString(g);
  if (back.size() != 38 || tqa::CGUID::Parse(back.c_str()) != g) std::abort();
  if (size >= 16 && tqa::CGUID::FromBytes(data) != tqa::CGUID::FromBytes(data)) std::abort();
  (void)tqa::CBool::Parse(text.c_str());
  (void)tqa::CInt64::ParseHex(text.c_str());
  (void)tqa::CUInt8::Parse(text.c_str());
  const float f = tqa::CFlt32::Parse(text.c_str());
  if (f == f && tqa::CFlt32::Parse(tqa::CFlt32::ToString(f).c_str()) != f) std::abort();
  return 0;
}
