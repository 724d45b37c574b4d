// Record updates of a large recording opened by path, a QMS and a SEQ-QRX of 640x512
// 16-bit frames (1 GiB each; TQA_BENCH_RECORDING_MB sets the size, the smoke run takes
// 8 MiB): the workspace and the field of view rewritten, each written in place under its
// undo journal. Each is measured beside writing the record's own bytes into a file in the
// same folder and syncing it (write(2) and fsync(2)), the two taken in turns, round by
// round (which goes first alternating), so that a disk shared with other work weighs on
// both alike; the counter vs_record is the update's time over that, summed over the
// rounds (1: as fast; the goal is at most 3), vs_record_median the median of the
// rounds' ratios, peer_ms the peer's mean time, and file_MiB the size of the recording.
// The time shown is the update's.
// BM_DiskFloor measures, beside the same peer, what the disk takes for the steps any such
// update needs whatever its code: a new file of the journal's size beside the recording
// written and synced with its name, the record's bytes written over the recording and
// synced, the new file removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qmsbench.h"
#include "smoke.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;

uint32_t Frames() {
  uint64_t mib = tqabench::Smoke() ? 8 : 1024;
  if (const char* size = std::getenv("TQA_BENCH_RECORDING_MB"); size != nullptr && !tqabench::Smoke())
    mib = std::strtoull(size, nullptr, 10);
  return static_cast<uint32_t>(std::max<uint64_t>(2, (mib << 20) / kFrameBytes));
}

std::shared_ptr<tqa::reduce::CWorkspaceReduceObject> Workspace(char c) {
  auto ws = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  // A few regions of interest: some hundred bytes.
  ws->workspaceText = "<workspaceFileSettings><roi shape=\"rect\" x=\"10\" y=\"20\" w=\"64\" h=\"48\" name=\"" +
                      std::string(1, c) + "\"/><roi shape=\"spot\" x=\"320\" y=\"256\"/></workspaceFileSettings>";
  ws->valid = true;
  return ws;
}

std::shared_ptr<tqa::reduce::CFOVReduceObject> FieldOfView(double horizontal) {
  auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = horizontal;
  fov->iVFov = 18.0;
  return fov;
}

size_t SavedSize(tqa::reduce::IReduceObject& record) {
  tqa::CMemFile saved;
  return record.Save(&saved, 0) ? static_cast<size_t>(saved.size()) : 0;
}

bool WriteQms(const std::string& path) {
  tqa::reduce::CReduceObjectArray records;
  qmsbench::Grey16Recording(records, kWidth, kHeight);
  records.push_back(Workspace('a'));
  records.push_back(FieldOfView(24.0));
  return qmsbench::WriteRecording(path, records, kFrameBytes, Frames());
}

bool WriteSeqQrx(const std::string& path) {
  tqa::reduce::CReduceObjectArray records;
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kWidth;
  source->imageHeight = kHeight;
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true);
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
  records.push_back(Workspace('a'));
  records.push_back(FieldOfView(24.0));
  tqa::file::CSEQQRXImagerFile seq;
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight, 100);
  bool ok = seq.Create(tqa::fileSystem(), tqa::towide(path), records, 0);
  for (uint32_t k = 0; ok && k < Frames(); ++k)
    ok = seq.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, records);
  return ok && seq.Finish();
}

// The peer: the record's bytes written over a file of their own and synced.
bool WriteAndSync(int fd, const std::vector<char>& bytes) {
  return pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
}

// Times ours and the peer in turns, round by round (which goes first alternating), both
// once outside the clocks first so that neither pays first-touch costs; sets the ratios.
void Rounds(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer) {
  using Clock = std::chrono::steady_clock;
  const auto timed = [](const std::function<void()>& run) {
    const auto t0 = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  ours();
  peer();
  double sumOurs = 0, sumPeer = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double u, p;
    if (ratios.size() % 2 == 0) {
      u = timed(ours);
      p = timed(peer);
    } else {
      p = timed(peer);
      u = timed(ours);
    }
    state.SetIterationTime(u);
    sumOurs += u;
    sumPeer += p;
    ratios.push_back(p > 0 ? u / p : 0);
  }
  if (sumPeer > 0 && !ratios.empty()) {
    state.counters["vs_record"] = sumOurs / sumPeer;
    state.counters["peer_ms"] = sumPeer * 1e3 / static_cast<double>(ratios.size());
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["vs_record_median"] = ratios[ratios.size() / 2];
  }
}

using Change = std::function<std::shared_ptr<tqa::reduce::IReduceObject>(int64_t round)>;

void Measure(benchmark::State& state, const char* name, const std::function<bool(const std::string&)>& write,
             const Change& change) {
  const std::string path = qmsbench::Folder() + "/tqa_recordupdate_bench." + name;
  const std::string peerPath = path + ".record";
  if (!write(path)) {
    state.SkipWithError("cannot write the recording");
    std::remove(path.c_str());
    return;
  }
  std::unique_ptr<tqa::file::IImagerFile> file;
  if (std::string(name) == "qms") {
    auto qms = std::make_unique<tqa::file::CQMSImagerFile>();
    if (qms->Open(tqa::fileSystem(), tqa::towide(path), 0)) file = std::move(qms);
  } else {
    auto seq = std::make_unique<tqa::file::CSEQQRXImagerFile>();
    if (seq->Open(tqa::fileSystem(), tqa::towide(path), 0)) file = std::move(seq);
  }
  const int fd = open(peerPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (file == nullptr || fd < 0) {
    state.SkipWithError("cannot open the recording");
  } else {
    const std::vector<char> record(SavedSize(*change(0)), 'r');
    bool ok = !record.empty();
    int64_t round = 0;
    Rounds(
        state, [&] { ok = file->UpdateReduceObject(change(round++)) && ok; },
        [&] { ok = WriteAndSync(fd, record) && ok; });
    if (!ok) state.SkipWithError("an update or a write failed");
    state.counters["file_MiB"] = static_cast<double>(Frames()) * kFrameBytes / (1 << 20);
    state.counters["record_bytes"] = static_cast<double>(record.size());
  }
  if (fd >= 0) close(fd);
  file.reset();
  std::remove(path.c_str());
  std::remove(peerPath.c_str());
}

// The steps alone, in plain calls: a file of bytes created beside recording, synced (its
// name with it, as the sync of a new file does on ext3, ext4 and XFS) and removed, around
// the record's bytes written over the recording and synced. The recording is looked at
// first, as an update must (what it is, how long): where the kernel then gives its next
// change a finer time, its sync writes its times too, which the peer's file, never looked
// at, is spared.
bool FloorSteps(const std::string& journal, int recording, const std::vector<char>& journalBytes,
                const std::vector<char>& record) {
  struct stat st {};
  if (fstat(recording, &st) != 0) return false;
  const int fd = open(journal.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, journalBytes.data(), journalBytes.size()) == static_cast<ssize_t>(journalBytes.size()) &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && pwrite(recording, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
       fdatasync(recording) == 0;
  return unlink(journal.c_str()) == 0 && ok;
}

void BM_DiskFloor(benchmark::State& state) {
  const std::string path = qmsbench::Folder() + "/tqa_recordupdate_bench.floor";
  const std::string journal = qmsbench::Folder() + "/.tqa_recordupdate_bench.floor.journal";
  const std::string peerPath = path + ".record";
  // A workspace record and its journal: the header, one kept range and its check.
  const std::vector<char> record(SavedSize(*Workspace('a')), 'r');
  const std::vector<char> journalBytes(40 + 12 + record.size() + 4, 'j');
  const int recording = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
  const int fd = open(peerPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  bool ok = recording >= 0 && fd >= 0 && WriteAndSync(recording, std::vector<char>(1 << 20, 'f'));
  if (ok) {
    Rounds(
        state, [&] { ok = FloorSteps(journal, recording, journalBytes, record) && ok; },
        [&] { ok = WriteAndSync(fd, record) && ok; });
  }
  if (!ok) state.SkipWithError("a step failed");
  if (recording >= 0) close(recording);
  if (fd >= 0) close(fd);
  std::remove(path.c_str());
  std::remove(peerPath.c_str());
}

void BM_QmsWorkspace(benchmark::State& state) {
  Measure(state, "qms", WriteQms, [](int64_t round) { return Workspace(static_cast<char>('a' + round % 26)); });
}

void BM_QmsFieldOfView(benchmark::State& state) {
  Measure(state, "qms", WriteQms, [](int64_t round) { return FieldOfView(20.0 + static_cast<double>(round % 7)); });
}

void BM_SeqQrxWorkspace(benchmark::State& state) {
  Measure(state, "seq", WriteSeqQrx, [](int64_t round) { return Workspace(static_cast<char>('a' + round % 26)); });
}

void BM_SeqQrxFieldOfView(benchmark::State& state) {
  Measure(state, "seq", WriteSeqQrx, [](int64_t round) { return FieldOfView(20.0 + static_cast<double>(round % 7)); });
}

}  // namespace

BENCHMARK(BM_QmsWorkspace)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsFieldOfView)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqQrxWorkspace)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqQrxFieldOfView)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskFloor)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
