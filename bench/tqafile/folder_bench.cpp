// Folder GetFrame over a folder of eight 640x512 16-bit TIFF files (each frame opens its
// file through the registry, probing the formats in turn) beside the Image format opening
// and reading the same files directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/folderfile.h"
#include "tqafile/imageimagerfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;

// The constructor writes the eight files and the destructor deletes them, so they exist exactly as
// long as the object; files[i] is the path of frame i.
struct SSample {
  std::string folder;
  std::vector<std::wstring> files;
  SSample() {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_folder_bench";
    std::filesystem::create_directories(folder);
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    for (uint32_t i = 0; i < kFrames; ++i) {
      // The cast keeps the low 16 bits: in frame 0, pixel 9363 gives 65541, stored as 5. The added
      // i makes each frame differ from the others at every pixel.
      for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 + i);
      files.push_back(tqa::towide(folder + "/frame" + std::to_string(i + 1) + ".tif"));
      tqa::SaveTIFFRaw(files.back(), frame.data(), kWidth, kHeight, tqa::EDataType::UInt16);
    }
  }
  // Removes the whole folder, with anything else that was put in it.
  ~SSample() { std::filesystem::remove_all(folder); }
};

// Written on the first call, shared by both benchmarks and destroyed at normal program exit.
const SSample& Sample() {
  static const SSample sample;
  return sample;
}

void BM_FolderGetFrame(benchmark::State& state) {
  tqa::file::CFolderImagerFile folder;
  // Opened once, outside the timed loop. The count check stops the run if files are missing or
  // extra ones are counted as frames.
  if (!folder.Open(tqa::fileSystem(), tqa::towide(Sample().folder), 0) || folder.numFrames() != kFrames) {
    state.SkipWithError("no sample");
    return;
  }
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  tqa::reduce::CReduceObjectArray records;
  uint32_t i = 0;
  uint8_t preset = 0;
  for (auto _ : state) {
    const bool ok =
        folder.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i, preset, records);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  // Counts pixel bytes only, 640 x 512 x 2 = 655,360 an iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void BM_ImageOpenAndGetFrame(benchmark::State& state) {
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  tqa::reduce::CReduceObjectArray records;
  uint32_t i = 0;
  uint8_t preset = 0;
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration pays for opening and closing a file.
    tqa::file::CImageImagerFile image;
    // Here i picks the file and the frame index stays 0; a failed Open skips the read.
    const bool ok = image.Open(tqa::fileSystem(), Sample().files[i], 0) &&
                    image.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0,
                                   preset, records);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(frame.data());
    i = (i + 1) % kFrames;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

}  // namespace

BENCHMARK(BM_FolderGetFrame);
BENCHMARK(BM_ImageOpenAndGetFrame);
