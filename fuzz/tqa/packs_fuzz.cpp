// Arbitrary bytes as a correction set archive, a correction pack and a calibration pack
// (or a bare calibration document). What loads saves, and the saved archive loads again
// with the same presets and table sizes.
#include <cstdint>
#include <cstdlib>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/nucfile.h"
#include "tqa/nucpack.h"

namespace {

tqa::CMemFile FileOf(const uint8_t* data, size_t size) {
  tqa::CMemFile f;
  if (size) f.Write(data, static_cast<uint32_t>(size));
  f.SeekToBegin();
  return f;
}

template <class Pack>
void CheckSame(Pack& a, Pack& b) {
  for (uint8_t p = 0; p < 8; ++p) {
    tqa::CNucFile* x = a.nuc(p, false);
    tqa::CNucFile* y = b.nuc(p, false);
    if ((x == nullptr) != (y == nullptr)) std::abort();
    if (x && (x->numPixels() != y->numPixels() || (x->gains() == nullptr) != (y->gains() == nullptr) ||
              (x->badPixelMap() == nullptr) != (y->badPixelMap() == nullptr)))
      std::abort();
    if (x && x->badPixelMap())
      for (unsigned i = 0; i < x->numPixels(); ++i)
        if (x->badPixelMap()[i] >= x->numPixels()) std::abort();
  }
}

template <class Pack>
void RoundTrip(const uint8_t* data, size_t size) {
  tqa::CMemFile in = FileOf(data, size);
  Pack pack;
  if (!pack.Load(&in)) return;
  tqa::CMemFile out;
  if (!pack.Save(&out)) std::abort();
  out.SeekToBegin();
  Pack back;
  if (!back.Load(&out)) std::abort();
  CheckSame(pack, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  {
    tqa::CMemFile in = FileOf(data, size);
    tqa::CNucFile set;
    if (set.Load(&in)) {
      tqa::CMemFile out;
      if (!set.Save(&out)) std::abort();
      out.SeekToBegin();
      tqa::CNucFile back;
      if (!back.Load(&out) || back.numPixels() != set.numPixels()) std::abort();
    }
  }
  RoundTrip<tqa::CNucPack>(data, size);
  RoundTrip<tqa::CCalPack>(data, size);
  return 0;
}
