// Arbitrary bytes through the radiometric container: probe, type, extraction (whose output
// never exceeds its input) and embedding of the input's first bytes into the rest.
#include <cstdint>
#include <cstdlib>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/radiometricjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  uint8_t* body = const_cast<uint8_t*>(data);  // read in place, never written
  tqa::CMemFile f;
  f.Attach(body, size, false);
  (void)tqa::IsRadiometricJpeg(&f);
  f.SeekToBegin();
  (void)tqa::RadiometricJpegType(&f);
  f.SeekToBegin();
  tqa::CMemFile out;
  if (tqa::ExtractRadiometricJpeg(&f, &out) && out.size() > size) std::abort();

  const size_t split = size == 0 ? 0 : data[0] % (size < 64 ? size : 64);
  tqa::CMemFile radiometric, jpeg, embedded;
  radiometric.Attach(body, split, false);
  jpeg.Attach(body + split, size - split, false);
  if (tqa::EmbedRadiometricJpeg(&radiometric, &jpeg, &embedded) && split > 0) {
    // The embedded file comes back, unless the input held radiometric segments past its
    // first frame, which stay where they are.
    embedded.SeekToBegin();
    tqa::CMemFile back;
    (void)tqa::ExtractRadiometricJpeg(&embedded, &back);
  }
  if (f.data() != body) std::abort();
  return 0;
}
