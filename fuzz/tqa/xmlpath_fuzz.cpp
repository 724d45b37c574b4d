// Path look-up: the first line of the input is the path, the rest the document (a
// fixed one when the rest does not load).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/xmlfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string path = input.substr(0, cut);
  tqa::CXMLFile doc;
  if (cut == std::string::npos || !doc.LoadFromString(input.substr(cut + 1)) || doc.root == nullptr)
    if (!doc.LoadFromString("<top v=\"t\">T<a><b x=\"bx\">B</b><b/></a><c y=\"\">C</c><@>at</@></top>")) std::abort();
  for (tqa::CXMLFile::CNode* n = doc.root; n != nullptr; n = n->next) {
    const std::string got = tqa::GetValue(n, path, "default");
    if (got.size() > input.size() + 64) std::abort();  // values come from the document
    if (n->firstChild != nullptr) tqa::GetValue(n->lastChild, path, "");
  }
  if (tqa::GetValue(nullptr, path, "d") != "d") std::abort();
  return 0;
}
