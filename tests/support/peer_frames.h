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

#include "bytes.h"
#include "support.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/reduceobjectarray.h"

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

// A 16-bit frame of the stream as hex in the machine's byte order, to compare with a
// peer's line, or "refused"; a refused frame leaves the view untouched and the preset
// reported is 0 for a frame delivered.
inline std::string FrameHex(tqa::file::IImagerFileStream& stream, uint32_t frame) {
  std::vector<uint16_t> pixels(size_t{stream.width()} * stream.height(), 0xDEAD);
  tqa::reduce::CReduceObjectArray records;
  uint8_t preset = 0xEE;
  if (!stream.GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, stream.width(), stream.height()),
                       frame, preset, records)) {
    EXPECT_EQ(pixels, std::vector<uint16_t>(pixels.size(), 0xDEAD));
    return "refused";
  }
  EXPECT_EQ(preset, 0);
  return Hex(pixels.data(), pixels.size() * 2);
}

}  // namespace tqatest
