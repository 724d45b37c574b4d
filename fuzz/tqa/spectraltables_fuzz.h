#pragma once
// Arbitrary bytes through a spectral table reader, over a memory file and over a window
// that claims more bytes than its inner file has (a stream that fails before its end).
// The columns always match in length, and no table holds more rows than the input has
// lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/boundedfile.h"
#include "tqa/memfile.h"
#include "tqa/spectraltables.h"

namespace spectralfuzz {

using Column = std::vector<double>;

// read(a, b, c, file) reads a table of `columns` columns into the first vectors.
template <class Reader>
void Drive(const uint8_t* data, size_t size, int columns, Reader read) {
  uint8_t* body = const_cast<uint8_t*>(data);  // read in place, never written
  const size_t lines = static_cast<size_t>(std::count(data, data + size, '\n')) + 1;
  Column a, b, c;
  auto check = [&] {
    if (a.size() != b.size() || (columns == 3 && a.size() != c.size()) || a.size() > lines) std::abort();
  };
  tqa::CMemFile f;
  f.Attach(body, size, false);
  read(a, b, c, &f);
  check();
  auto inner = std::make_shared<tqa::CMemFile>();
  inner->Attach(body, size, false);
  tqa::CBoundedFile window(inner, 0, static_cast<int64_t>(size) + 1 + (size % 700));
  read(a, b, c, &window);
  check();
}

}  // namespace spectralfuzz
