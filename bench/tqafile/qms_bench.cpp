// QMS GetFrame of a page-cached recording of 640x512 16-bit frames, stepping through the
// frames in order: the raw copy and the decoding form (no filter: the stored frame copied
// into the caller's view, with its record objects), each beside pread of the same bytes
// from the same file. The counter vs_pread is pread's time over GetFrame's (1: as fast).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "qmsbench.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 64;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

struct SSample {
  std::string path;
  uint64_t firstFrame = 0;  // position of frame 0's pixels
};

// A fixed-layout recording started and finished by the info file's own QMS helpers.
const SSample& Sample() {
  static const SSample sample = [] {
    SSample s;
    const char* tmp = std::getenv("TMPDIR");
    s.path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_qms_bench.qms";
    tqa::reduce::CReduceObjectArray records;
    qmsbench::Grey16Recording(records, kWidth, kHeight);
    auto file = tqa::fileSystem()->OpenFile(tqa::towide(s.path), tqa::CreateAlways | tqa::Read | tqa::Write);
    if (!file || !tqa::reduce::StartQMSFile(file.get(), records, true)) return s;
    std::vector<uint16_t> frame(kFrameBytes / 2);
    for (uint32_t i = 0; i < kFrames; ++i) {
      for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 + i);
      file->WriteBytes(frame.data(), static_cast<uint32_t>(kFrameBytes));
    }
    uint32_t counts[8] = {kFrames};
    tqa::reduce::FinishQMSFile(file.get(), counts, true);
    file.reset();
    std::vector<tqa::reduce::SInfoFileBlock> blocks;
    if (tqa::reduce::ScanInfoFile(tqa::towide(s.path), blocks, 0))
      for (const auto& b : blocks)
        if (b.type == tqa::reduce::kPixelsBlockType) s.firstFrame = b.payloadPosition + 512;
    return s;
  }();
  return sample;
}

template <class Read>
void Measure(benchmark::State& state, Read&& read) {
  tqa::file::CQMSImagerFile qms;
  if (Sample().firstFrame == 0 || !qms.Open(tqa::fileSystem(), tqa::towide(Sample().path), 0) ||
      qms.stream(0)->numFrames() != kFrames) {
    state.SkipWithError("no sample");
    return;
  }
  auto* stream = static_cast<tqa::file::CQMSImagerFileStream*>(qms.stream(0));
  const int fd = open(Sample().path.c_str(), O_RDONLY);
  std::vector<uint16_t> frame(kFrameBytes / 2), peer(kFrameBytes / 2);
  const tqa::TypedImageView view(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight);
  uint32_t i = 0, j = 0;
  tqabench::Beside(
      state, "vs_pread", tqabench::kRate,
      [&] {
        benchmark::DoNotOptimize(read(stream, view, i));
        i = (i + 1) % kFrames;
      },
      [&] {
        benchmark::DoNotOptimize(pread(fd, peer.data(), kFrameBytes, static_cast<off_t>(Sample().firstFrame + j * kFrameBytes)));
        j = (j + 1) % kFrames;
      });
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

void BM_QmsRawCopy(benchmark::State& state) {
  Measure(state, [](tqa::file::CQMSImagerFileStream* s, const tqa::TypedImageView& v, uint32_t n) {
    return s->GetFrame(v, n);
  });
}

void BM_QmsDecode(benchmark::State& state) {
  tqa::reduce::CReduceObjectArray records;
  Measure(state, [&](tqa::file::CQMSImagerFileStream* s, const tqa::TypedImageView& v, uint32_t n) {
    uint8_t preset = 0;
    return s->GetFrame(v, n, preset, records);
  });
}

BENCHMARK(BM_QmsRawCopy);
BENCHMARK(BM_QmsDecode);

}  // namespace
