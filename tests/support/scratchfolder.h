#pragma once
// A folder of its own on disk for one fuzz input, for the readers and updaters that work
// through the native file system (updates in place, side files they name, extraction
// targets): made in TMPDIR, named after the target and the process, and removed with all
// it holds when the input is done.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sidefiles.h"
#include "tqa/strings.h"

namespace tqatest {

class ScratchFolder {
 public:
  explicit ScratchFolder(const char* target) {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / (std::string(target) + "_" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    std::filesystem::create_directories(folder_, ec);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::wstring folder() const { return tqa::towide(folder_.string()); }
  std::wstring path(const wchar_t* name) const { return tqa::towide((folder_ / tqa::toutf8(name)).string()); }

  void Put(const wchar_t* name, std::string_view bytes) const {
    std::ofstream(folder_ / tqa::toutf8(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The input cut at every "--next--\n" into the named files, in order.
  void PutCutInput(std::string_view input, std::initializer_list<const wchar_t*> names) const {
    ForEachCutPiece(input, names, [&](const wchar_t* name, std::string_view piece) { Put(name, piece); });
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tqatest
