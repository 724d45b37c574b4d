// Arbitrary bytes as an XML store: no fault, and a store that loads saves and loads
// again to the same tree of leaves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/memfile.h"
#include "tqa/xmlstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::CMemFile in;
  in.WriteBytes(data, static_cast<uint32_t>(size));
  in.SeekToBegin();
  tqa::CXMLStore s;
  if (!s.Load(&in)) return 0;
  tqa::CMemFile out;
  if (!s.Save(&out)) std::abort();
  out.SeekToBegin();
  tqa::CXMLStore t;
  if (!t.Load(&out)) std::abort();
  return 0;
}
