// Recordings written through the registry in every writable format, as a host writes
// them (Create, a PutFrame a frame, Finish, Close), at camera frames (640 x 512 UInt16,
// 1,500 frames: about 1 GB) and at small ones (32 x 24, 100,000 frames), each beside
// write(2) of as many bytes to a plain file in the same folder, one call a frame, and
// fsync. The two take turns, five rounds; the figures are the medians of the rounds:
//   write_vs_dd      the recording, Create to Close, over the plain file, open to fsync
//                    (1: as fast as the plain write; above 1 slower);
//   frames_vs_write  the PutFrame loop alone over the write loop alone, neither with its
//                    fsync: what a frame costs the writer beyond its write call;
//   write_s, dd_s    the two medians in seconds; frame_bytes, what a frame adds to the
//                    files on average.
// The recordings and the plain file are removed after each round; the smoke run writes
// 3 camera frames and 100 small ones, once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recordingsources.h"
#include "recordingwrite.h"
#include "smoke.h"

namespace {

struct SSize {
  uint32_t width, height, frames;
};

const SSize kCamera{640, 512, 1500};
const SSize kSmall{32, 24, 100000};
constexpr int kRounds = 5;

uint32_t Frames(const SSize& size) {
  if (!tqabench::Smoke()) return size.frames;
  return size.width > 100 ? 3 : 100;
}

void BM_RecordingWrite(benchmark::State& state, size_t which, SSize size) {
  const tqabench::SRecordingFormat& format = tqabench::kRecordingFormats[which];
  size.frames = Frames(size);
  const std::string tag = std::string(format.label) + "_" + std::to_string(size.width);
  const std::string folder = tqabench::TempPath("tqa_recordingwrite_" + tag);
  const std::string plain = tqabench::TempPath("tqa_recordingwrite_" + tag + ".plain");
  std::vector<double> kitWhole, peerWhole, wholeRatios, frameRatios;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const int rounds = tqabench::Smoke() ? 1 : kRounds;
    for (int r = 0; r < rounds; ++r) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      tqabench::SWriteTimes kit, peer;
      // Turn about which goes first (the plain file takes the bytes of the round before),
      // so that neither always meets the other's writeback.
      const bool peerFirst = r % 2 == 1;
      if (peerFirst && !tqabench::PlainWrite(plain, bytes, size.frames, peer)) {
        state.SkipWithError("the plain file could not be written");
        break;
      }
      if (!tqabench::WriteRecording(format, folder + "/rec", size.width, size.height, size.frames, kit)) {
        state.SkipWithError("the recording could not be written");
        break;
      }
      bytes = tqabench::BytesIn(folder);
      std::filesystem::remove_all(folder);
      if (!peerFirst && !tqabench::PlainWrite(plain, bytes, size.frames, peer)) {
        state.SkipWithError("the plain file could not be written");
        break;
      }
      kitWhole.push_back(kit.whole);
      peerWhole.push_back(peer.whole);
      // Each round's pair is timed within seconds of each other: their ratio holds where
      // the disk's speed drifts from round to round on a shared machine.
      wholeRatios.push_back(kit.whole / peer.whole);
      frameRatios.push_back(kit.frames / peer.frames);
    }
    state.SetIterationTime(tqabench::Median(kitWhole));
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove(plain);
  if (kitWhole.empty()) return;
  state.counters["write_vs_dd"] = tqabench::Median(wholeRatios);
  state.counters["frames_vs_write"] = tqabench::Median(frameRatios);
  state.counters["write_s"] = tqabench::Median(kitWhole);
  state.counters["dd_s"] = tqabench::Median(peerWhole);
  state.counters["frame_bytes"] = static_cast<double>(bytes) / size.frames;
}

// "RecordingWrite/<format>/<width>x<height>/frames:<n>", camera frames first.
const bool registered = [] {
  for (const SSize size : {kCamera, kSmall}) {
    for (size_t f = 0; f < std::size(tqabench::kRecordingFormats); ++f) {
      const std::string name = std::string("RecordingWrite/") + tqabench::kRecordingFormats[f].label + "/" +
                               std::to_string(size.width) + "x" + std::to_string(size.height) +
                               "/frames:" + std::to_string(Frames(size));
      benchmark::RegisterBenchmark(name.c_str(), BM_RecordingWrite, f, size)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
