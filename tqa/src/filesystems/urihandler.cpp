// The registry of path schemes.

#include "tqa/urihandler.h"

#include <mutex>

#include "tqa/strings.h"

namespace tqa {
namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

CUriHandler::CUriHandler() = default;
CUriHandler::~CUriHandler() = default;
CUriHandler::CUriHandler(const CUriHandler& other) : handlers_(other.Handlers()) {}

CUriHandler& CUriHandler::operator=(const CUriHandler& other) {
  if (&other == this) return *this;
  // Copied under the source's lock alone, so that two registries assigned to each other
  // from two threads cannot wait for each other.
  auto copy = other.Handlers();
  std::unique_lock lock(mutex_);
  handlers_ = std::move(copy);
  return *this;
}

CUriHandler* CUriHandler::instance() {
  // Never destroyed: paths are resolved from exit handlers and static destructors too.
  static CUriHandler* const registry = new CUriHandler;
  return registry;
}

std::vector<std::pair<std::wstring, IFileSystem*>> CUriHandler::Handlers() const {
  std::shared_lock lock(mutex_);
  return handlers_;
}

void CUriHandler::RegisterHandler(std::wstring scheme, IFileSystem* fileSystem) {
  std::unique_lock lock(mutex_);
  handlers_.emplace_back(std::move(scheme), fileSystem);
}

IFileSystem* CUriHandler::GetHandler(std::wstring& uri) {
  if (StartsWith(uri, L"file:")) {
    uri.erase(0, 5);
    if (StartsWith(uri, L"//")) uri.erase(0, 2);
    // "/C:" is a drive path written after the authority; any other "/" starts a
    // Unix path and stays.
    if (uri.size() >= 3 && uri[0] == L'/' && IsAsciiLetter(uri[1]) && uri[2] == L':') uri.erase(0, 1);
    return fileSystem();
  }
  // Registrations are only ever appended, and resolving far outnumbers them: readers
  // share the lock, and the path is edited after it is released.
  bool hit = false;
  size_t matched = 0;
  IFileSystem* found = nullptr;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [scheme, fs] : handlers_) {
      if (!StartsWith(uri, scheme)) continue;
      hit = true;
      matched = scheme.size();
      found = fs;
      break;
    }
  }
  if (!hit) return nullptr;
  uri.erase(0, matched);
  if (StartsWith(uri, L"//")) uri.erase(0, 2);
  return found;
}

}  // namespace tqa
