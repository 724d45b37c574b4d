// Host text through the registry: a name to ParsePixelType and, read as GUID text, to
// the lookups. Whatever the text, a found type is a registered one and the answers agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/pixeltypes.h"
#include "tqa/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tqa::SGuid byName = tqa::ParsePixelType(text);
  if (!byName.isNull() && tqa::PixelWidth(byName) < 0) std::abort();

  const tqa::SGuid byText = tqa::CGUID::Parse(text.c_str());
  const int width = tqa::PixelWidth(byText);
  const std::string name = tqa::PixelTypeToString(byText);
  if ((width < 0) != (name == "I AM ERROR")) std::abort();
  if (width >= 0 && tqa::ParsePixelType(name).isNull()) std::abort();
  (void)tqa::IsPixelBaseType(byText, byName);
  return 0;
}
