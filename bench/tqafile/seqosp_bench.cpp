// SEQ-OSP, 640x480 frames of two preset files. GetFrame in global order (the preset map,
// the frame's header and record objects, the header row, the pixels) beside pread of the
// same pixel bytes from where the files keep them; PutFrame (header, header row, pixels)
// beside write(2) of the pixel bytes to a plain file in the same folder. The record
// changes (preset 1's gain table, the field of view of both presets), each made on working
// copies that replace the files, beside copies of the same files written through to the
// disk. The counters are the peer's time over ours (1: as fast). The files are removed
// afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "beside.h"
#include "filecopy.h"
#include "framepread.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kFramesPerPreset = 8;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// An Ospren source of presets 0 and 1 in preset files.
void Source(tqa::reduce::CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->imageWidth = kWidth;
  source->imageHeight = kHeight;
  source->presetSequencing = true;
  for (int p = 0; p < 4; ++p) source->presets[p].available = p < 2;
  for (int p = 0; p < 2; ++p) {
    records.GetObjectOfType<tqa::reduce::COsprenFactoryCalReduceObject>(p, true)->valid = true;
    records.GetFrameInfo(static_cast<uint8_t>(p), true)->frameTime = tqa::CDateTime::Now();
    records.GetObjectOfType<tqa::reduce::CTiberneFrameInfoReduceObject>(p, true)->headerWords = 96;
  }
}

void BM_SeqOspPutFrame(benchmark::State& state) {
  const std::string base = Folder() + "/tqa_seqosp_put_bench", rawPath = base + ".raw";
  tqa::reduce::CReduceObjectArray records;
  Source(records);
  {
    tqa::file::CSEQImagerFile seq;
    const int fd = open(rawPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || !seq.Create(tqa::fileSystem(), tqa::towide(base + ".seq"), records, 0)) {
      state.SkipWithError("cannot create the files");
      if (fd >= 0) close(fd);
      return;
    }
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint16_t>(j * 7 & 0x3FFF);
    const size_t bytes = frame.size() * 2;
    bool ok = true;
    uint8_t preset = 0;
    tqabench::Beside(
        state, "vs_write", tqabench::kRate,
        [&] {
          ok = seq.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), preset,
                            records) &&
               ok;
          preset ^= 1;
        },
        [&] { ok = write(fd, frame.data(), bytes) == static_cast<ssize_t>(bytes) && ok; });
    if (!ok) state.SkipWithError("a write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    close(fd);
  }
  std::remove((base + "-PS0.seq").c_str());
  std::remove((base + "-PS1.seq").c_str());
  std::remove(rawPath.c_str());
}

void BM_SeqOspGetFrame(benchmark::State& state) {
  const std::string base = Folder() + "/tqa_seqosp_get_bench";
  tqa::reduce::CReduceObjectArray records;
  Source(records);
  {
    tqa::file::CSEQImagerFile writer;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight, 100);
    if (!writer.Create(tqa::fileSystem(), tqa::towide(base + ".seq"), records, 0)) {
      state.SkipWithError("cannot create the files");
      return;
    }
    for (uint32_t f = 0; f < 2 * kFramesPerPreset; ++f) {
      writer.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight),
                      static_cast<uint8_t>(f % 2), records);
    }
  }
  const std::string ps[2] = {base + "-PS0.seq", base + "-PS1.seq"};
  {
    tqa::file::CSEQImagerFile seq;
    const int fds[2] = {open(ps[0].c_str(), O_RDONLY), open(ps[1].c_str(), O_RDONLY)};
    if (fds[0] < 0 || fds[1] < 0 || !seq.Open(tqa::fileSystem(), tqa::towide(ps[0]), 0x2) ||
        seq.numFrames() != 2 * kFramesPerPreset) {
      state.SkipWithError("no sample");
    } else {
      // Frame f of the set is frame f / 2 of preset f % 2; the frames start behind the
      // 64-byte settings record at 320, the pixels after the header and the header row.
      const uint64_t frameBytes = tqa::file::CSEQImagerFile::FrameBytes(kWidth, kHeight);
      tqabench::GetFrameBesidePreadOf(state, seq, [&](uint32_t j) {
        return std::pair<int, uint64_t>(fds[j % 2], 384 + uint64_t{j / 2} * frameBytes + 1100 + kWidth * 2);
      });
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  std::remove(ps[0].c_str());
  std::remove(ps[1].c_str());
}

void BM_SeqOspChange(benchmark::State& state) {
  const std::string base = Folder() + "/tqa_seqosp_change_bench";
  const std::string ps[2] = {base + "-PS0.seq", base + "-PS1.seq"};
  tqa::reduce::CReduceObjectArray records;
  Source(records);
  {
    tqa::file::CSEQImagerFile writer;
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight, 100);
    bool ok = writer.Create(tqa::fileSystem(), tqa::towide(base + ".seq"), records, 0);
    for (uint32_t f = 0; ok && f < 2 * 16; ++f) {
      ok = writer.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight),
                           static_cast<uint8_t>(f % 2), records);
    }
    if (!ok || !writer.Finish()) {
      state.SkipWithError("cannot write the recording");
      return;
    }
  }
  {
    tqa::file::CSEQImagerFile seq;
    if (!seq.Open(tqa::fileSystem(), tqa::towide(ps[0]), 0x2)) {
      state.SkipWithError("cannot open the recording");
      return;
    }
    auto gain = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    gain->Create(kWidth, kHeight, 1, tqa::reduce::CCorrectionReduceObject::kGains);
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = true;
    const bool both = state.range(0) == 1;
    const std::shared_ptr<tqa::reduce::IReduceObject> which = both ? std::shared_ptr<tqa::reduce::IReduceObject>(fov)
                                                                    : gain;
    bool ok = true;
    tqabench::Beside(
        state, "vs_copy", tqabench::kRate, [&] { ok = seq.UpdateReduceObject(which) && ok; },
        [&] {
          ok = tqabench::CopyThrough(ps[1], base + ".copy") && ok;
          if (both) ok = tqabench::CopyThrough(ps[0], base + ".copy") && ok;
        });
    if (!ok) state.SkipWithError("a change failed");
  }
  for (const std::string& name : {ps[0], ps[1], base + ".copy"}) std::remove(name.c_str());
}

}  // namespace

// 0: preset 1's gain table, 1: the field of view of both presets.
BENCHMARK(BM_SeqOspChange)->DenseRange(0, 1)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqOspGetFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeqOspPutFrame)->Iterations(128)->Unit(benchmark::kMicrosecond);
