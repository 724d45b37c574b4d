// Arbitrary bytes as INI text: the load never faults, and what it stores saves and
// loads again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/inistore.h"
#include "tqa/memfile.h"

namespace {
std::string SaveText(tqa::CINIStore& s) {
  tqa::CMemFile f;
  if (!s.Save(&f)) std::abort();
  return std::string(reinterpret_cast<const char*>(f.data()), f.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::CMemFile in;
  in.WriteBytes(data, static_cast<uint32_t>(size));
  in.SeekToBegin();
  tqa::CINIStore s;
  if (!s.Load(&in)) std::abort();
  // The saved text loads again; every saved line fits the reader's line buffer unless
  // a name or value was that long already.
  const std::string first = SaveText(s);
  tqa::CMemFile again;
  again.WriteString(first);
  again.SeekToBegin();
  tqa::CINIStore t;
  if (!t.Load(&again)) std::abort();
  std::vector<std::string> names;
  t.list(names, "");
  return 0;
}
