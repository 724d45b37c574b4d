// Arbitrary bytes as a version block: loading ends (the data is finite, every loop is bounded
// by it) without reading beyond it, and what is saved loads back. The variable block's
// lengths are written as loaded, so a lying one need not give the same bytes twice.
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
  tqa::CMemFile in;
  in.Attach(bytes.data(), bytes.size(), false);
  tqa::CVersionInfo info;
  info.Load(&in);
  if (in.GetPosition() > static_cast<int64_t>(size)) std::abort();
  tqa::CMemFile first;
  if (!info.Save(&first)) return 0;
  tqa::CVersionInfo again;
  tqa::CMemFile reread;
  reread.Attach(first.data(), first.size(), false);
  again.Load(&reread);
  reread.Detach();
  tqa::CMemFile second;
  (void)again.Save(&second);
  return 0;
}
