// Whether other users reach a folder: a process of another user gets to a folder only
// through folders that each let others pass (search permission), as a mkdtemp folder
// (mode 0700) above a checkout or a TMPDIR does not. Header-only, for the benchmarks too.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace tqatest {

// Whether every user may pass through each folder down to `path`, and into it.
inline bool OthersPass(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec);
  if (ec) return false;
  fs::path at;
  for (const auto& part : whole) {
    at /= part;
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// The first of `bases` that other users pass through to, empty where none is.
inline std::string FirstOthersPass(std::initializer_list<std::string> bases) {
  for (const std::string& base : bases)
    if (OthersPass(base)) return base;
  return {};
}

}  // namespace tqatest
