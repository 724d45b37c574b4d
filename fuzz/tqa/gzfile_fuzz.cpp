// Arbitrary bytes read through a gzip file (container, gzip member or pass-through),
// with seeks both ways; reads must never produce more than the stated size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/gzfile.h"
#include "tqa/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto inner = tqa::CMemFile::Create();
  if (size > 0) inner->Write(data, static_cast<uint32_t>(size));
  tqa::CGZFile gz(std::move(inner), 0x10);
  const int64_t total = gz.GetSize();
  std::vector<uint8_t> buffer(20000);
  int64_t got = 0;
  // Bounded work: a huge claimed size over a tiny stream ends when inflate runs dry.
  for (int i = 0; i < 64; ++i) {
    const uint32_t n = gz.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n == 0) break;
    got += n;
  }
  if (got > total) std::abort();
  gz.Seek(size % 3000, 1);
  gz.Seek(1, 2);
  gz.Seek(-7, 3);
  // Whatever the seeks left, the read only has to stay inside the buffer.
  (void)gz.Read(buffer.data(), 100);
  return 0;
}
