#pragma once
// A stream's GetFrame of 16-bit frames, each frame in turn, measured beside pread of the
// same number of pixel bytes from where the file keeps each frame's pixels: the figure of
// the formats that read frames from a file ("vs_pread", the peer's time / ours).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "beside.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqabench {

// placeAt(frame) gives the file descriptor and the offset of the frame's pixels (a
// recording of several files: each frame from its own).
template <class PlaceAt>
void GetFrameBesidePreadOf(benchmark::State& state, tqa::file::IImagerFileStream& stream, PlaceAt&& placeAt) {
  const uint32_t width = stream.width();
  const uint32_t height = stream.height();
  const uint32_t frames = stream.numFrames();
  tqa::reduce::CReduceObjectArray records;
  std::vector<uint16_t> frame(size_t{width} * height);
  const size_t bytes = frame.size() * 2;
  uint32_t i = 0;
  uint32_t j = 0;
  Beside(
      state, "vs_pread", kRate,
      [&] {
        uint8_t preset = 0;
        const bool ok = stream.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, width, height), i,
                                        preset, records);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % frames;
      },
      [&] {
        const std::pair<int, uint64_t> place = placeAt(j);
        const ssize_t n = pread(place.first, frame.data(), bytes, static_cast<off_t>(place.second));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame.data());
        j = (j + 1) % frames;
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// pixelsAt(frame) gives the file offset of the frame's pixels.
template <class PixelsAt>
void GetFrameBesidePread(benchmark::State& state, tqa::file::IImagerFileStream& stream, int fd, PixelsAt&& pixelsAt) {
  GetFrameBesidePreadOf(state, stream, [&](uint32_t j) { return std::pair<int, uint64_t>(fd, pixelsAt(j)); });
}

}  // namespace tqabench
