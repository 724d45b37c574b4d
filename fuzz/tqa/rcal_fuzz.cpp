// Arbitrary bytes through CRCalFile::Load, binary or XML as the bytes say, over a memory
// file and over a window that claims more bytes than its inner file has (a stream that
// fails before its end). A document that loads is saved in both forms; its binary form
// must load again and save to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tqa/boundedfile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/rcalfile.h"

namespace {

void SaveAndReload(const tqa::CRCalFile& doc) {
  tqa::CMemFile xml;
  if (!doc.Save(&xml, tqa::CRCalFile::kXml)) std::abort();
  tqa::CMemFile first;
  if (!doc.Save(&first, 0)) std::abort();
  first.SeekToBegin();
  tqa::CRCalFile again;
  if (!again.Load(&first, 0)) std::abort();
  tqa::CMemFile second;
  if (!again.Save(&second, 0)) std::abort();
  if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  uint8_t* body = const_cast<uint8_t*>(data);  // read in place, never written
  const unsigned flags = size % 2;
  tqa::CRCalFile doc;
  tqa::CMemFile f;
  f.Attach(body, size, false);
  if (doc.Load(&f, flags)) SaveAndReload(doc);
  auto inner = std::make_shared<tqa::CMemFile>();
  inner->Attach(body, size, false);
  tqa::CBoundedFile window(inner, 0, static_cast<int64_t>(size) + 1 + (size % 300));
  (void)doc.Load(&window, flags);
  return 0;
}
