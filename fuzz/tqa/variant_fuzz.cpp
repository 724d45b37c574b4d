// Arbitrary bytes as a variant's binary form (in both byte orders) and as INI text
// holding its store form: no fault, nothing larger than the input, and what loads
// saves again.
#include <cstdint>
#include <cstdlib>

#include "tqa/inistore.h"
#include "tqa/memfile.h"
#include "tqa/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool swap : {false, true}) {
    tqa::CMemFile in;
    in.WriteBytes(data, static_cast<uint32_t>(size));
    in.SeekToBegin();
    in.swapBytes = swap;
    tqa::CVariant v;
    v.Load(&in);
    if (v.blob().size() > size || static_cast<size_t>(v.GetEnumCount()) > size) std::abort();
    tqa::CMemFile out;
    if (!v.Save(&out)) std::abort();
    v.ToString();
    v.ToInt64();
    v.ToFlt64();
  }
  // The store form, read from the same bytes as INI text.
  tqa::CMemFile text;
  text.WriteBytes(data, static_cast<uint32_t>(size));
  text.SeekToBegin();
  tqa::CINIStore store;
  store.Load(&text);
  const size_t nodes = store.nodes.size();
  tqa::CVariant v;
  v.Load(store);
  // Loading reads existing entries only; each adds at most its missing Name and Value.
  if (store.nodes.size() > nodes * 3 + 8) std::abort();
  tqa::CINIStore again;
  v.Save(again);
  return 0;
}
