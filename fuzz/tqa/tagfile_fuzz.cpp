// Arbitrary bytes through the tag dictionary's readers (either form by its first bytes,
// then each form on its own, also over a window that claims more bytes than its inner
// file holds); what loads is looked up, ordered, and must read back from its binary form.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tqa/boundedfile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/tagfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  uint8_t* body = const_cast<uint8_t*>(data);  // read in place, never written
  tqa::CMemFile f;
  f.Attach(body, size, false);
  tqa::CTagFile dict;
  const bool loaded = dict.Load(&f);
  for (int form = 0; form < 2; ++form) {
    f.SeekToBegin();
    tqa::CTagFile other;
    if (form == 0 ? other.LoadBinary(&f) : other.LoadXML(&f)) {
      if (other.nTagEntries() > size) std::abort();
    }
  }
  auto inner = std::make_shared<tqa::CMemFile>();
  inner->Attach(body, size, false);
  tqa::CBoundedFile window(inner, 0, static_cast<int64_t>(size) + 1 + (size % 300));
  tqa::CTagFile windowed;
  (void)windowed.Load(&window);
  if (!loaded) return 0;

  std::string previous;
  for (unsigned i = 0; i < dict.nTagEntries(); ++i) {
    const std::string name = dict[i].GetName();
    unsigned index = 0;
    if (dict.FindTag(name, index) && index >= dict.nTagEntries()) std::abort();
    std::vector<int> values;
    (void)dict.GetVars(name, i, values);
    (void)dict.CompareTags(name, previous);
    (void)dict.IsComment(name);
    (void)tqa::CTagEntry::CategoryToStr(dict[i].GetCategory());
    (void)tqa::CTagEntry::UnitsToStr(dict[i].GetUnits());
    previous = name;
  }
  tqa::CMemFile out;
  if (!dict.SaveBinary(&out)) std::abort();
  out.SeekToBegin();
  tqa::CTagFile back;
  if (!back.Load(&out) || back.nTagEntries() != dict.nTagEntries()) std::abort();
  tqa::CMemFile xml;
  if (!dict.SaveXML(&xml)) std::abort();
  return 0;
}
