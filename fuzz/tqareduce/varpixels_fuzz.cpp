// Arbitrary bytes as the variable-pixels headers, the index header and entry and a pixels
// header, in both byte orders: no fault, no allocation beyond the input, never a position
// past what a successful read may consume; a header that reads writes and reads back equal.
#include <cstdint>
#include <cstdlib>

#include "record_fuzz.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/infofile.h"

using recordfuzz::Over;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa::reduce;
  tqa::logger()->Clear();
  for (bool swap : {false, true}) {
    {
      auto f = Over(data, size, swap);
      SVariablePixelsHeader h;
      if (h.Read(&f)) {
        tqa::CMemFile out;
        out.swapBytes = swap;
        if (!h.Write(&out)) std::abort();
        out.SeekToBegin();
        SVariablePixelsHeader back;
        if (!back.Read(&out) || back.positions != h.positions) std::abort();
      }
    }
    {
      auto f = Over(data, size, swap);
      SVariablePixelsStreamHeader h;
      if (h.Read(&f)) {
        tqa::CMemFile out;
        out.swapBytes = swap;
        if (!h.Write(&out)) std::abort();
        out.SeekToBegin();
        SVariablePixelsStreamHeader back;
        if (!back.Read(&out) || back.entries.size() != h.entries.size()) std::abort();
        for (size_t i = 0; i < h.entries.size(); ++i)
          if (back.entries[i].data != h.entries[i].data) std::abort();
      }
    }
    {
      auto f = Over(data, size, swap);
      SIndexBlockHeader h;
      if (h.Read(&f)) {
        SIndexBlockEntry e;
        while (e.Read(&f, h.entrySize) && f.GetPosition() < f.GetSize()) {
        }
      }
    }
    {
      auto f = Over(data, size, swap);
      SPixelsHeader h;
      ReadPixelsHeader(&f, size > 0 ? data[0] << 16 : 0, h);
    }
  }
  return 0;
}
