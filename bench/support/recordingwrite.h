#pragma once
// A recording written through the registry as a host writes it (Create, a PutFrame a
// frame, Finish, Close), and its peer: write(2) of as many bytes to a plain file, one call
// a frame, and fsync. Both timed whole and in their frame loops alone.
//
//   tqabench::SWriteTimes kit, peer;
//   tqabench::WriteRecording(format, folder + "/rec", 640, 512, 1500, kit);
//   tqabench::PlainWrite(folder + "_plain", tqabench::BytesIn(folder), 1500, peer);

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recordingsources.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfilefactory.h"

namespace tqabench {

struct SWriteTimes {
  double whole = 0;   // from the first call to the last, fsync or Finish included
  double frames = 0;  // the loop of a write (PutFrame) a frame alone
};

inline double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A path in the folder for temporary files (TMPDIR, or /tmp).
inline std::string TempPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
}

// The files in a folder, the largest (a recording's frames) first.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  return files;
}

inline uint64_t BytesIn(const std::string& folder) {
  uint64_t bytes = 0;
  for (const std::string& f : FilesIn(folder)) bytes += std::filesystem::file_size(f);
  return bytes;
}

// frames numbered frames of width x height in the format at path (its extension added);
// false when a call fails or another format would write them.
inline bool WriteRecording(const SRecordingFormat& format, const std::string& path, uint32_t width, uint32_t height,
                           uint32_t frames, SWriteTimes& times) {
  CReduceObjectArray records;
  format.source(records, width, height);
  std::vector<uint16_t> pixels(size_t{width} * height);
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint16_t>(k * 7 & 0x3FFF);
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<tqa::file::IImagerFile> file;
  if (format.make != nullptr) {
    file = format.make();
    if (!file->Create(tqa::fileSystem(), tqa::towide(path) + format.extension, records, format.createFlags))
      file.reset();
  } else {
    file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(path), records, format.createFlags,
                                                  format.name);
  }
  // The registry chooses among the formats that score best: the recording is the format's.
  bool ok = file != nullptr && std::string(file->GetName()) == format.name;
  const auto loop = std::chrono::steady_clock::now();
  for (uint32_t f = 0; ok && f < frames; ++f) {
    Number(pixels, f);
    ok = file->stream(0)->PutFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, width, height),
                                   static_cast<uint8_t>(f % format.presets), records);
  }
  times.frames = SecondsSince(loop);
  ok = ok && file->Finish();
  if (file != nullptr) file->Close();
  file.reset();
  times.whole = SecondsSince(start);
  return ok;
}

// bytes to a new file at path, frames calls of write(2) of a frame's share each, then
// fsync; false when a call fails. The file is removed again.
inline bool PlainWrite(const std::string& path, uint64_t bytes, uint32_t frames, SWriteTimes& times) {
  std::vector<uint8_t> chunk(static_cast<size_t>((bytes + frames - 1) / frames), 1);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  bool ok = fd >= 0;
  const auto loop = std::chrono::steady_clock::now();
  for (uint64_t done = 0; ok && done < bytes;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - done));
    ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    done += n;
  }
  times.frames = SecondsSince(loop);
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  times.whole = SecondsSince(start);
  std::filesystem::remove(path);
  return ok;
}

}  // namespace tqabench
