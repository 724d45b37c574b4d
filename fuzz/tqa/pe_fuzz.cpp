// Arbitrary bytes as a module file: the PE reader finds the version resource or nothing,
// without reading beyond the bytes, and an update stays inside them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/versioninfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  std::vector<uint8_t> bytes(data, data + size);
  tqa::CMemFile module;
  module.Attach(bytes.data(), bytes.size(), false);
  (void)tqa::CVersionInfo::GetVersionInfo(&module);
  tqa::CVersionInfo info;
  if (!info.Extract(&module)) return 0;
  tqa::CMemFile copy;
  copy.Write(data, static_cast<uint32_t>(size));
  info.SetVersion(1, 2, 3, 4);
  info.Update(&copy);
  if (copy.size() != size) std::abort();
  return 0;
}
