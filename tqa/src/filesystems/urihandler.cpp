// The registry of path schemes.

#include "tqa/urihandler.h"

#include "tqa/strings.h"

namespace tqa {
namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

CUriHandler::CUriHandler() = default;
CUriHandler::~CUriHandler() = default;
CUriHandler::CUriHandler(const CUriHandler& other) = default;
CUriHandler& CUriHandler::operator=(const CUriHandler& other) = default;

CUriHandler* CUriHandler::instance() {
  static CUriHandler registry;
  return &registry;
}

void CUriHandler::RegisterHandler(std::wstring scheme, IFileSystem* fileSystem) {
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
  for (const auto& [scheme, fs] : handlers_) {
    if (!StartsWith(uri, scheme)) continue;
    uri.erase(0, scheme.size());
    if (StartsWith(uri, L"//")) uri.erase(0, 2);
    return fs;
  }
  return nullptr;
}

}  // namespace tqa
