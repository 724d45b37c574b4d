// Host paths through the scheme registry: the scheme and at most "//" (or the "/" of a
// drive path) come off the front, and nothing else changes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/strings.h"
#include "tqa/urihandler.h"

namespace {

class SchemeFs : public tqa::CFileSystem {};

tqa::CUriHandler& Registry() {
  static SchemeFs mem, ab, abc;
  static tqa::CUriHandler* registry = [] {
    auto* r = new tqa::CUriHandler(*tqa::CUriHandler::instance());
    r->RegisterHandler(L"mem:", &mem);
    r->RegisterHandler(L"ab", &ab);
    r->RegisterHandler(L"abc:", &abc);
    return r;
  }();
  return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring original = tqa::towide(std::string_view(reinterpret_cast<const char*>(data), size));
  std::wstring uri = original;
  tqa::IFileSystem* fs = Registry().GetHandler(uri);
  if (fs == nullptr) {
    if (uri != original) std::abort();
    return 0;
  }
  // What is left is a tail of the original, at most 8 units shorter.
  if (uri.size() > original.size() || original.size() - uri.size() > 8) std::abort();
  if (original.compare(original.size() - uri.size(), uri.size(), uri) != 0) std::abort();
  if (fs == tqa::fileSystem() && !tqa::StartsWith(original, L"file:")) std::abort();
  return 0;
}
