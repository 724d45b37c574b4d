// Arbitrary bytes through the two-column table reader.
#include "spectraltables_fuzz.h"

using spectralfuzz::Column;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spectralfuzz::Drive(data, size, 2, [](Column& x, Column& y, Column&, tqa::IFile* f) { (void)tqa::ReadXYFile(x, y, f); });
  return 0;
}
