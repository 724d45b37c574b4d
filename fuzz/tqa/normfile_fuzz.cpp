// Arbitrary bytes through the correction table reader, from a stream that knows its size
// and from one that hides it (both must agree); a table that loads is saved and must read
// back to the same bytes, its substitutions must name pixels of the image, and the table
// functions over caller buffers must read the same table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shortfile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"

namespace {

tqa::CMemFile Over(const uint8_t* data, size_t size) {
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);  // read in place, never written
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  tqa::CMemFile f = Over(data, size);
  tqa::CNormFile t;
  const bool loaded = t.Load(&f);

  tqatest::ShortFile hidden;
  if (size > 0) hidden.Write(data, static_cast<uint32_t>(size));
  hidden.SeekToBegin();
  hidden.hideSize = true;
  tqa::CNormFile u;
  if (u.Load(&hidden) != loaded) std::abort();
  if (!loaded) return 0;

  const uint64_t count = uint64_t{t.xPixels()} * t.yPixels();
  if (t.GetType() > tqa::CNormFile::BadPixelTable) std::abort();
  tqa::CMemFile a, b;
  if (!t.Save(&a) || !u.Save(&b) || a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size()) != 0)
    std::abort();
  const uint64_t header = t.version() >= 2 ? tqa::CNormFile::kHeaderBytes : tqa::CNormFile::kHeaderBytesV1;
  if (a.size() > size || a.size() < header) std::abort();
  // Gains and offsets are written back as they were read.
  if (t.GetType() != tqa::CNormFile::BadPixelTable && std::memcmp(a.data(), data, a.size()) != 0) std::abort();

  if (t.GetType() == tqa::CNormFile::BadPixelTable) {
    const auto bp = t.GetBadPixels();
    for (uint64_t i = 0; i < count; ++i)
      if (bp.substitutions[i] >= count) std::abort();
    std::vector<uint8_t> flags(count);
    std::vector<uint32_t> subs(count);
    tqa::CMemFile g = Over(data, size);
    if (!tqa::CNormFile::LoadBadPixelTable(&g, static_cast<uint16_t>(t.xPixels()), static_cast<uint16_t>(t.yPixels()),
                                           flags.data(), subs.data()))
      std::abort();
    if (count && (std::memcmp(flags.data(), bp.flags, count) != 0 ||
                  std::memcmp(subs.data(), bp.substitutions, 4 * count) != 0))
      std::abort();
  } else if (t.GetType() == tqa::CNormFile::GainTable) {
    std::vector<float> gains(count);
    tqa::CMemFile g = Over(data, size);
    if (!tqa::CNormFile::LoadGainTable(&g, static_cast<uint16_t>(t.xPixels()), static_cast<uint16_t>(t.yPixels()),
                                       gains.data()))
      std::abort();
    if (count && std::memcmp(gains.data(), t.GetGains(), 4 * count) != 0) std::abort();
  }
  return 0;
}
