#pragma once
// The file name (without folder) of the module that holds a symbol: test extension
// libraries name themselves after the file they were loaded from.

#include <dlfcn.h>

#include <string>

namespace tqatest {

inline std::string OwnFileName(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "?";
  const std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace tqatest
