// Arbitrary bytes as a workspace payload and as a unit text: no fault, a payload that
// loads saves back to the bytes it was read from, and a unit that parses names its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/units.h"
#include "tqareduce/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  for (bool swap : {false, true}) {
    tqa::CMemFile file;
    if (size > 0) file.Write(data, static_cast<uint32_t>(size));
    file.SeekToBegin();
    file.swapBytes = swap;
    tqa::reduce::CWorkspaceReduceObject record;
    if (!record.Load(&file, 0x10000, 0)) continue;
    tqa::CMemFile saved;
    saved.swapBytes = swap;
    if (!record.Save(&saved, 0)) std::abort();
    if (saved.GetSize() != file.GetPosition() || std::memcmp(saved.data(), data, static_cast<size_t>(saved.GetSize())) != 0) std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tqa::EUnit unit = tqa::reduce::ParseUnit(text.c_str());
  if (unit != tqa::EUnit::None && tqa::reduce::ParseUnit(tqa::reduce::UnitToString(unit)) != unit) std::abort();
  return 0;
}
