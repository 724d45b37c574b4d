// A record change of a long QMS recording of two streams (100,000 small frames each,
// 2 x 2 16-bit pixels: the cost of a recording's length without its bytes), with the index
// its writer stores at the end and without it (what a writer killed before its end
// leaves, whose open walks every frame). A Workspace record is rewritten at its size, in
// place, on an open recording; each change is measured beside the same change of a
// recording of 100 frames (counter vs_100_frames: the long one's time over the short
// one's, 1 = as fast), and the one without an index beside the one with it
// (vs_stored_index, 1 = as fast).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "beside.h"
#include "qmsbench.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

constexpr uint16_t kSide = 2;
constexpr uint32_t kLong = 100000, kShort = 100;

std::shared_ptr<tqa::reduce::CWorkspaceReduceObject> Workspace(char c) {
  auto ws = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  ws->workspaceText.assign(1000, c);
  ws->valid = true;
  return ws;
}

bool Copy(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error) && !error;
}

// The recording at path: finished, with its index, or as its writer left it when it was
// killed after its last frame.
bool WriteRecording(const std::string& path, uint32_t frames, bool finished) {
  tqa::reduce::CReduceObjectArray records;
  for (uint16_t s = 0; s < 2; ++s) {
    auto info = records.GetSourceInfoForStream(s, true);
    info->imageWidth = info->frameWidth = info->packetWidth = kSide;
    info->imageHeight = info->frameHeight = info->packetHeight = kSide;
    info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
    info->dataType = tqa::EDataType::UInt16;
  }
  records.push_back(Workspace('w'));
  const std::string writing = path + ".writing.qms";
  tqa::file::CQMSImagerFile qms;
  if (!qms.Create(tqa::fileSystem(), tqa::towide(writing), records, 0) || qms.numStreams() != 2) return false;
  std::vector<uint8_t> frame(size_t{kSide} * kSide * 2);
  const tqa::CDateTime time = tqa::CDateTime::Now();
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t s = 0; s < 2; ++s) {
      frame[0] = static_cast<uint8_t>(i), frame[1] = static_cast<uint8_t>(s);
      if (!qms.stream(s)->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size()), 0, time)) return false;
    }
  bool ok = true;
  if (finished) {
    qms.Close();
  } else {
    ok = Copy(writing, path);
    qms.Close();
  }
  if (finished) ok = Copy(writing, path);
  std::remove(writing.c_str());
  return ok;
}

struct SOpen {
  std::string path;
  tqa::file::CQMSImagerFile qms;
  int64_t round = 0;
  bool ok = true;
  bool Open(uint32_t frames, bool finished, const char* name) {
    path = qmsbench::Folder() + "/tqa_qms_recordcheck_" + name + ".qms";
    return WriteRecording(path, frames, finished) && qms.Open(tqa::fileSystem(), tqa::towide(path), 0) &&
           qms.stream(1) != nullptr && qms.stream(1)->numFrames() == frames;
  }
  void Change() { ok = qms.UpdateReduceObject(Workspace(static_cast<char>('a' + round++ % 26))) && ok; }
  ~SOpen() {
    qms.Close();
    std::remove(path.c_str());
  }
};

void Measure(benchmark::State& state, bool longFinished, uint32_t peerFrames, bool peerFinished, const char* counter) {
  SOpen subject, peer;
  if (!subject.Open(kLong, longFinished, "subject") || !peer.Open(peerFrames, peerFinished, "peer")) {
    state.SkipWithError("no recording");
    return;
  }
  tqabench::Beside(state, counter, tqabench::kTime, [&] { subject.Change(); }, [&] { peer.Change(); });
  if (!subject.ok || !peer.ok) state.SkipWithError("a change failed");
}

void BM_QmsRecordChangeNoIndexLongVsShort(benchmark::State& state) { Measure(state, false, kShort, false, "vs_100_frames"); }
void BM_QmsRecordChangeIndexLongVsShort(benchmark::State& state) { Measure(state, true, kShort, true, "vs_100_frames"); }
void BM_QmsRecordChangeNoIndexVsIndex(benchmark::State& state) { Measure(state, false, kLong, true, "vs_stored_index"); }

}  // namespace

BENCHMARK(BM_QmsRecordChangeNoIndexLongVsShort)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsRecordChangeIndexLongVsShort)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsRecordChangeNoIndexVsIndex)->Iterations(20)->Unit(benchmark::kMillisecond);
