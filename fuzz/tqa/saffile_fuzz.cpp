// Arbitrary bytes through the SAF header reader; a header that loads is sorted into
// groups, written into a new stream (which must read back to the same tags and data
// position when the write is accepted) and rewritten in place over a copy of the input
// (which must keep the bytes after the header).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/saffile.h"

namespace {

// The last tag stands for the DATA line, whatever its name and value.
bool SameTags(tqa::CSAFFile& a, tqa::CSAFFile& b) {
  if (a.nTags() != b.nTags()) return false;
  for (unsigned i = 0; i + 1 < a.nTags(); ++i)
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);  // read in place, never written
  tqa::CSAFFile h;
  if (!h.Load(&f)) return 0;
  const unsigned dp = h.GetDataPosition();
  if (h.nTags() < 2 || dp > size) std::abort();
  (void)h["Camera"].ToDouble(0);
  (void)h[h[1].name].ToLong(0);

  // Rewritten over a copy of the input, the data behind the header stays as it was.
  tqa::CMemFile copy;
  if (size > 0) copy.Write(data, static_cast<uint32_t>(size));
  unsigned position = dp;
  if (h.Update(&copy, position, true)) {
    if (copy.size() - position != size - dp || std::memcmp(copy.data() + position, data + dp, size - dp) != 0)
      std::abort();
  }

  h.SortByGroups(true);
  h.BubbleGroups();
  tqa::CMemFile out;
  unsigned written = 0;
  if (h.SaveTo(&out, written, true)) {
    out.SeekToBegin();
    tqa::CSAFFile back;
    if (!back.Load(&out) || back.GetDataPosition() != written || back.nTags() != h.nTags()) std::abort();
    if (!SameTags(back, h)) std::abort();
  }
  return 0;
}
