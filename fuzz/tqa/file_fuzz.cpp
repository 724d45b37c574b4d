// Open-mode bit sets from hosts through the open(2) mapping: every set maps to one
// disposition and one access, and the table's precedence holds.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t mode;
  std::memcpy(&mode, data, 4);
  const tqa::platform::OpenPlan plan = tqa::platform::MapOpenMode(mode);
  if (!plan.mayOpen && !plan.mayCreate) std::abort();
  if (plan.truncate && !(plan.mayOpen && plan.mayCreate)) std::abort();
  // OpenAlways outweighs the other dispositions, then OpenExisting, CreateAlways, CreateNew.
  if ((mode & 0x1) && (!plan.mayCreate || plan.truncate || !plan.mayOpen)) std::abort();
  if (!(mode & 0x1) && (mode & 0x2) && plan.mayCreate) std::abort();
  if ((mode & 0xF) == 0x4 && plan.mayOpen) std::abort();
  if ((mode & 0xF) == 0 && (plan.mayCreate || !plan.mayOpen)) std::abort();
  const bool r = (mode & 0x10) != 0, w = (mode & 0x20) != 0;
  if (plan.read != r || plan.write != w) std::abort();
  const int expected = r && w ? O_RDWR : w ? O_WRONLY : r ? O_RDONLY : O_PATH;
  if (plan.accessFlags != expected) std::abort();
  if (plan.readOnlyAttribute && (mode & 0x1000)) std::abort();
  if (plan.deleteOnClose != ((mode & 0x100000) != 0)) std::abort();
  return 0;
}
