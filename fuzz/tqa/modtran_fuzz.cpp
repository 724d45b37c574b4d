// Arbitrary bytes through the MODTRAN table reader.
#include "spectraltables_fuzz.h"

using spectralfuzz::Column;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spectralfuzz::Drive(data, size, 3, [](Column& x, Column& y, Column& z, tqa::IFile* f) { (void)tqa::ReadModtranFile(x, y, z, f); });
  return 0;
}
