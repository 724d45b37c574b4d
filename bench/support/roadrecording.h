#pragma once
// The recording of the frame-road benchmarks: the example's calibrated QMS recording at
// 640 x 512 x 500 (samplerecording.h), written once per program into a scratch folder of
// its own, removed at exit, with where each frame's pixels lie for pread.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "samplerecording.h"

namespace roadbench {

inline constexpr sample::SSize kSize{640, 512, 500};
inline constexpr uint32_t kW = 640, kH = 512, kPixels = kW * kH;
inline constexpr size_t kFrameBytes = size_t{kPixels} * 2;
// The recording in a scratch folder of its own, removed at exit; frames located by their
// pixels (the writer puts every frame record at one stride).
struct SRecording {
  std::string folder;
  std::string path;
  uint64_t first = 0;
  uint64_t stride = 0;
  bool ok = false;

  ~SRecording() {
    if (folder.empty()) return;
    if (DIR* d = opendir(folder.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          unlink((folder + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(folder.c_str());
  }
};

inline std::vector<uint16_t> Stored(int f) {
  std::vector<uint16_t> frame = sample::Picture(kSize, f);
  for (uint16_t& v : frame) v = static_cast<uint16_t>(8000 + 2 * (v - 1000));
  return frame;
}

// Where frame f's pixels start: the rows around its spot are found in the file's head.
inline int64_t Locate(int fd, int f) {
  const std::vector<uint16_t> frame = Stored(f);
  const size_t from = 4 * kW, rows = 16 * kW;  // rows 4 to 19 hold the spot of the first frames
  std::vector<uint8_t> head(8u << 20);
  const ssize_t n = pread(fd, head.data(), head.size(), 0);
  if (n <= 0) return -1;
  const void* at = memmem(head.data(), size_t(n), frame.data() + from, rows * 2);
  return at == nullptr ? -1 : static_cast<const uint8_t*>(at) - head.data() - int64_t(from * 2);
}

inline const SRecording& Recording() {
  static const SRecording r = [] {
    SRecording s;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_frameroad_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return s;
    s.folder = folder;
    if (!sample::WriteQms(folder + "/road", kSize)) return s;
    s.path = folder + "/road.qms";
    const int fd = open(s.path.c_str(), O_RDONLY);
    if (fd < 0) return s;
    const int64_t a = Locate(fd, 0), b = Locate(fd, 1);
    if (a >= 0 && b > a) {
      s.first = uint64_t(a);
      s.stride = uint64_t(b - a);
      const std::vector<uint16_t> last = Stored(kSize.frames - 1);
      std::vector<uint16_t> read(kPixels);
      s.ok = pread(fd, read.data(), kFrameBytes, off_t(s.first + s.stride * (kSize.frames - 1))) ==
                 ssize_t(kFrameBytes) &&
             read == last;
    }
    close(fd);
    return s;
  }();
  return r;
}

}  // namespace roadbench
