#pragma once
// Recordings a peer script writes once per test program into a scratch folder, with the
// pixels it expects of each frame: the script is run as `<script> write DIR` and prints
// "<file> <frame> <hex of the frame>" lines. The folder goes at the end of the program,
// before the scratch check of the common main.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/strings.h"

namespace tqatest {

class PeerFrames {
 public:
  // The fixtures of script, written at its first call. The environment that deletes
  // them is added while the tests run: GoogleTest tears down every environment of its
  // list at the end, those added late included.
  static const PeerFrames& Get(const std::string& script) {
    static std::map<std::string, PeerFrames*> written;
    PeerFrames*& files = written[script];
    if (files == nullptr) {
      files = new PeerFrames;
      std::istringstream in(Peer(script, {"write", files->dir_.path()}));
      std::string name, hex;
      for (size_t frame = 0; in >> name >> frame >> hex;) files->frames_[name].push_back(hex);
      testing::AddGlobalTestEnvironment(new SCleanup(files));
    }
    return *files;
  }

  std::wstring path(const std::string& name) const { return tqa::towide(dir_.file(name)); }
  const TempDir& dir() const { return dir_; }
  // The hex of each frame of the file, in order; empty for a file without frames listed.
  const std::vector<std::string>& frames(const std::string& name) const {
    static const std::vector<std::string> none;
    const auto it = frames_.find(name);
    return it != frames_.end() ? it->second : none;
  }

 private:
  struct SCleanup : testing::Environment {
    explicit SCleanup(PeerFrames*& files) : files_(files) {}
    void TearDown() override {
      delete files_;
      files_ = nullptr;
    }
    PeerFrames*& files_;
  };

  TempDir dir_;
  std::map<std::string, std::vector<std::string>> frames_;
};

}  // namespace tqatest
