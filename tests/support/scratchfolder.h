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
#include <map>
#include <sstream>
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

  // The folder's files that are not hidden (an update's lock and undo journal are), by
  // name: what an update that fails must leave as it found.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name[0] == '.' || !e.is_regular_file()) continue;
      // Whole, not a character at a time: the test's own code is compiled unoptimised.
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[name] = std::move(bytes).str();
    }
    return files;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tqatest
