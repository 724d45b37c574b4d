// Arbitrary bytes through the XML reader, with and without text nodes; a tree that
// loads is duplicated and saved, and the copy must save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tqa/memfile.h"
#include "tqa/xmlfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const bool keepText : {false, true}) {
    tqa::CXMLFile doc;
    doc.keepText = keepText;
    if (!doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size))) {
      if (doc.root != nullptr || doc.current != nullptr) std::abort();
      continue;
    }
    const std::string saved = doc.SaveToString();
    tqa::CXMLFile copy;
    for (tqa::CXMLFile::CNode* n = doc.root; n != nullptr; n = n->next) {
      copy.Last();
      copy.Insert(n->Duplicate(), true);
    }
    if (copy.SaveToString() != saved) std::abort();
    // The writer's own output of a tree read from bytes reads again unless a name or a
    // comment holds what the layout cannot carry; either way nothing may crash.
    tqa::CXMLFile again;
    (void)again.LoadFromString(saved);
  }
  return 0;
}
