// Long recordings of 32 x 24 UInt16 frames in every writable format, at 1,000, 10,000
// and 100,000 frames, written through the registry as a host writes them and opened as a
// host opens them. Per format and length, each beside its peer in the same run:
//   write_vs_dd     the recording written and finished, over write(2) of as many bytes,
//                   one call a frame, and fsync (1: as fast as the plain write; above 1
//                   slower);
//   open_vs_pread   an open of the recording (registry, probes, the format's open, close)
//                   over open(2), pread of its first 4 KiB and close;
//   last_vs_first   the first read of the last frame after an open over the first read
//                   of frame 0 after an open (1: the last frame is as near as the first);
//   back_vs_pread   frames read backwards from the last, each, over pread of a frame's
//                   pixel bytes at the same place in the file, backwards;
//   back_vs_fwd     the same frames read backwards over read forwards (1: a frame costs
//                   the same whichever way the host walks).
// Beside them the absolute figures (open_us, first_us, last_us, back_us, fwd_us). The
// formats that merge several files by frame (SEQ-OSP and KVMOV of two presets, the
// frames alternating) are measured beside their one-file form. The recordings are
// removed after each case; the smoke run takes 100 frames. FITS, which the registry does
// not choose for 16-bit counts, is written through its class. write_vs_dd here is one run
// of each; bench_recordingwrite gives it as the median of several, also at camera frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recordingsources.h"
#include "recordingwrite.h"
#include "smoke.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

using Clock = std::chrono::steady_clock;
using tqa::reduce::CReduceObjectArray;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 24;
constexpr size_t kPixelBytes = size_t{kW} * kH * 2;
// Frames read backwards, and the opens and first reads each figure is the median of.
constexpr uint32_t kBackwards = 1000;
constexpr int kRounds = 5;

double Seconds(Clock::time_point from) { return tqabench::SecondsSince(from); }

using tqabench::kRecordingFormats;
using tqabench::Number;
using tqabench::Numbered;
using tqabench::SRecordingFormat;

using tqabench::Median;

std::string Folder(const std::string& name) { return tqabench::TempPath("tqa_longrecordings_" + name); }

std::shared_ptr<tqa::file::IImagerFile> Open(const std::string& path) {
  // A set of preset files opens whole from any of its files.
  return tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0x2);
}

bool Read(tqa::file::IImagerFile& file, uint32_t frame, std::vector<uint16_t>& pixels, CReduceObjectArray& records) {
  uint8_t preset = 0;
  return file.stream(0)->GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, kW, kH), frame, preset,
                                  records);
}

void BM_LongRecording(benchmark::State& state, size_t which) {
  const SRecordingFormat& format = kRecordingFormats[which];
  const auto frames = static_cast<uint32_t>(state.range(0));
  const std::string folder = Folder(std::string(format.label) + "_" + std::to_string(frames));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  double writeRatio = 0, openRatio = 0, lastRatio = 0, backRatio = 0, backForwardRatio = 0;
  double openSeconds = 0, firstSeconds = 0, lastSeconds = 0, backSeconds = 0, forwardSeconds = 0;
  for (auto _ : state) {
    // The recording, written and finished as the writer's host does it, and as many bytes
    // to a plain file beside it.
    tqabench::SWriteTimes kit, peer;
    if (!tqabench::WriteRecording(format, folder + "/rec", kW, kH, frames, kit)) {
      state.SkipWithError("the recording could not be written");
      break;
    }
    const std::vector<std::string> files = tqabench::FilesIn(folder);
    if (!tqabench::PlainWrite(Folder(std::string(format.label) + "_plain"), tqabench::BytesIn(folder), frames, peer)) {
      state.SkipWithError("the plain file could not be written");
      break;
    }
    const double write = kit.whole, dd = peer.whole;
    writeRatio = write / dd;

    // The file the registry opens is the recording's main one: the one of its frames.
    std::string main;
    for (const std::string& f : files) {
      if (Open(f) != nullptr) {
        main = f;
        break;
      }
    }
    if (main.empty()) {
      state.SkipWithError("the recording does not open");
      break;
    }
    std::vector<double> opens, peers, firsts, lasts;
    auto start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      start = Clock::now();
      Open(main).reset();
      opens.push_back(Seconds(start));
      start = Clock::now();
      const int fd = ::open(main.c_str(), O_RDONLY);
      std::vector<uint8_t> head(4096);
      benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
      ::close(fd);
      peers.push_back(Seconds(start));
      for (const uint32_t which : {0u, frames - 1}) {
        auto file = Open(main);
        CReduceObjectArray frameRecords;
        start = Clock::now();
        const bool ok = file != nullptr && Read(*file, which, pixels, frameRecords);
        (which == 0 ? firsts : lasts).push_back(Seconds(start));
        if (!ok || !Numbered(pixels, which)) state.SkipWithError("a frame does not read back");
      }
    }
    openSeconds = Median(opens);
    openRatio = openSeconds / Median(peers);
    firstSeconds = Median(firsts);
    lastSeconds = Median(lasts);
    lastRatio = lastSeconds / firstSeconds;

    // Backwards from the last frame, once the recording is open, beside pread of a
    // frame's pixels where the frames lie in the main file.
    const uint32_t back = std::min(frames, tqabench::Smoke() ? 10u : kBackwards);
    {
      auto file = Open(main);
      CReduceObjectArray frameRecords;
      Read(*file, frames - 1, pixels, frameRecords);
      start = Clock::now();
      for (uint32_t k = 0; k < back; ++k) Read(*file, frames - 1 - k, pixels, frameRecords);
      backSeconds = Seconds(start) / back;
      // The same frames forwards.
      start = Clock::now();
      for (uint32_t k = back; k > 0; --k) Read(*file, frames - k, pixels, frameRecords);
      forwardSeconds = Seconds(start) / back;
    }
    backForwardRatio = backSeconds / forwardSeconds;
    const int fd = ::open(main.c_str(), O_RDONLY);
    const uint64_t size = std::filesystem::file_size(main);
    start = Clock::now();
    for (uint32_t k = 0; k < back; ++k) {
      const uint64_t at = (size / frames) * (frames - 1 - k);
      benchmark::DoNotOptimize(::pread(fd, pixels.data(), kPixelBytes, static_cast<off_t>(at)));
    }
    const double preadSeconds = Seconds(start) / back;
    ::close(fd);
    backRatio = backSeconds / preadSeconds;
  }
  std::filesystem::remove_all(folder);
  state.counters["write_vs_dd"] = writeRatio;
  state.counters["open_vs_pread"] = openRatio;
  state.counters["last_vs_first"] = lastRatio;
  state.counters["back_vs_pread"] = backRatio;
  state.counters["back_vs_fwd"] = backForwardRatio;
  state.counters["open_us"] = openSeconds * 1e6;
  state.counters["first_us"] = firstSeconds * 1e6;
  state.counters["last_us"] = lastSeconds * 1e6;
  state.counters["back_us"] = backSeconds * 1e6;
  state.counters["fwd_us"] = forwardSeconds * 1e6;
}

// One benchmark a format, "LongRecording/<format>/frames:<n>".
const bool registered = [] {
  for (size_t f = 0; f < std::size(kRecordingFormats); ++f) {
    auto* b = benchmark::RegisterBenchmark((std::string("LongRecording/") + kRecordingFormats[f].label).c_str(),
                                           BM_LongRecording, f);
    if (tqabench::Smoke()) {
      b->Arg(100);
    } else {
      for (const int64_t frames : {1000, 10000, 100000}) b->Arg(frames);
    }
    b->ArgName("frames")->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
