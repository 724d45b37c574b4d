// Recordings on camera cards and USB disks as a desktop mounts them: exFAT through
// exfat-fuse and FAT32 through fusefat, each an image mounted for the run (beside an ext4
// on a loop device). Every row needs root, loop devices, /dev/fuse and the tools, and is
// skipped with the reason where any is missing.
//
// Every row runs on the ext4 too, its figures the local file system's own.
//
// BM_Write/<fs>/<format>/<width>: a recording written as a host writes it (Create, a
// PutFrame a frame, Finish, Close) of small frames (32 x 24, 5,000) or camera frames
// (640 x 512, 100), in turns with its peers, five rounds, the figures medians of the
// rounds' ratios:
//   vs_dd     over write(2) of as many bytes to a plain file there, one call a frame, and
//             fsync (bench_recordingwrite's peer);
//   vs_ext4   over the same writer on the ext4;
//   vs_local  over the same writer there with the file system taken for a local one (the
//             program's own fstatfs says ext4 for the FUSE mount while that run lasts):
//             what guarding the transfers costs the writer (local_failed: taken for
//             local, the writer failed there once at least, as fusefat misplaced its
//             transfers).
// BM_Walk/<fs>/<format>: the last 1,000 of 5,000 frames of 32 x 24 read backwards, over
// the same read forwards (back_vs_forward), each in a fresh mount of the card (nothing in
// the caches), the recording opened anew; forward_s, back_s the times; opens_forward,
// opens_back the open(2) calls of each walk, the recording's open included; also the
// figure with the file system taken for a local one (local_back_vs_forward: the walk
// without what the kit does for a FUSE daemon, the pages behind a read that goes back
// fetched in one request); last_vs_first, the last frame's read over the first's, each
// the first frame read after the open in a fresh mount (the open reads what it reads,
// an index at the end among it, before either).
// BM_SeqQrxFieldOfView/<fs>/<frames>: a SEQ-QRX recording of 32 x 24 frames without a
// field of view, opened in a fresh mount and given its first field of view (a record
// inserted into its first container: the file is written anew), beside cp of the file
// and sync there (vs_cp_sync: the open and the change over the copy); open_s, fov_s;
// opens_open and opens_fov, the open(2) calls each made; fov_read_vs_size, the bytes the
// change read (read(2) and pread(2), /proc/self/io) over the file's size;
// fov_written_vs_size, the bytes it wrote (write(2) and pwrite(2), scratch files included)
// over the file's size.
// BM_SeqQrxOpen/<fs>/<frames>: a SEQ-QRX recording of 32 x 24 frames, written beside the
// card and copied onto it, opened in a fresh mount (the walk of its containers), beside a
// read of the whole file there in runs of a mebibyte in a fresh mount (vs_read);
// vs_local, the open with the file system taken for a local one; open_s, opens_open.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchmount.h"
#include "recordingsources.h"
#include "recordingwrite.h"
#include "smoke.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/fov.h"

namespace {

// While set, a FUSE mount is said to be an ext4 to whoever asks fstatfs in this program:
// the kit then takes it for a local file system.
std::atomic<bool> fuseTakenForLocal{false};
// The open(2) calls made in this program while counting.
std::atomic<bool> countingOpens{false};
std::atomic<uint64_t> opensCounted{0};

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The kit's libraries ask for these two by these names alone (nm -D): the program's own
// definitions stand in for the C library's.
extern "C" {
__attribute__((visibility("default"))) int fstatfs(int fd, struct statfs* out) {
  static const auto real = Real<int (*)(int, struct statfs*)>("fstatfs");
  const int r = real(fd, out);
  if (r == 0 && fuseTakenForLocal.load() && static_cast<uint64_t>(out->f_type) == FUSE_SUPER_MAGIC)
    out->f_type = EXT4_SUPER_MAGIC;
  return r;
}
__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
  va_end(args);
  if (countingOpens.load()) opensCounted.fetch_add(1);
  return real(path, flags, mode);
}
}

namespace {

using tqabench::BenchMount;
using tqabench::EMount;
using tqabench::Median;
using tqabench::SecondsSince;

class TakenForLocal {
 public:
  explicit TakenForLocal(bool on) : on_(on) { fuseTakenForLocal = on; }
  ~TakenForLocal() {
    if (on_) fuseTakenForLocal = false;
  }

 private:
  bool on_;
};

const tqabench::SRecordingFormat& Format(const char* label) {
  for (const auto& f : tqabench::kRecordingFormats)
    if (std::string(f.label) == label) return f;
  return tqabench::kRecordingFormats[0];
}

constexpr unsigned kImageMB = 1200;

// A recording written in folder (made anew), timed; false when it could not be.
bool Write(const tqabench::SRecordingFormat& format, const std::string& folder, uint32_t width, uint32_t height,
           uint32_t frames, bool local, tqabench::SWriteTimes& times) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const TakenForLocal taken(local);
  return tqabench::WriteRecording(format, folder + "/rec", width, height, frames, times);
}

void BM_Write(benchmark::State& state, EMount kind, const char* label, uint32_t width, uint32_t height, uint32_t frames) {
  if (tqabench::Smoke()) frames = width > 100 ? 3 : 100;
  const tqabench::SRecordingFormat& format = Format(label);
  BenchMount card(kind, kImageMB);
  BenchMount disk(EMount::Ext4, kImageMB);
  if (!card.ok() || !disk.ok()) {
    state.SkipWithError((card.ok() ? disk.why() : card.why()).c_str());
    return;
  }
  const std::string folder = card.path() + "/rec", beside = disk.path() + "/rec";
  std::vector<double> kit, vsDd, vsExt4, vsLocal;
  bool localFailed = false;
  for (auto _ : state) {
    const int rounds = tqabench::Smoke() ? 1 : 5;
    for (int r = 0; r < rounds; ++r) {
      tqabench::SWriteTimes ours, dd, ext4, local;
      // The writer and itself taken for local in turns, which goes first alternating.
      const bool localFirst = r % 2 == 1;
      const char* failed = nullptr;
      // Taken for local, fusefat puts some of a writer's transfers elsewhere, and the
      // writer may fail: the row then has no vs_local, and local_failed says so.
      bool localOk = !localFirst || Write(format, folder, width, height, frames, true, local);
      if (!Write(format, folder, width, height, frames, false, ours)) failed = "there";
      const uint64_t bytes = tqabench::BytesIn(folder);
      localOk = (localFirst || Write(format, folder, width, height, frames, true, local)) && localOk;
      localFailed = localFailed || !localOk;
      if (failed == nullptr && !Write(format, beside, width, height, frames, false, ext4)) failed = "on the ext4";
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      std::filesystem::remove_all(beside, ec);
      if (failed == nullptr && !tqabench::PlainWrite(card.path() + "/plain", bytes, frames, dd)) failed = "the plain file";
      if (failed != nullptr) {
        state.SkipWithError((std::string("cannot write the recording ") + failed).c_str());
        return;
      }
      kit.push_back(ours.whole);
      vsDd.push_back(ours.whole / dd.whole);
      vsExt4.push_back(ours.whole / ext4.whole);
      if (localOk) vsLocal.push_back(ours.whole / local.whole);
    }
    state.SetIterationTime(Median(kit));
  }
  state.counters["vs_dd"] = Median(vsDd);
  state.counters["vs_ext4"] = Median(vsExt4);
  if (!vsLocal.empty()) state.counters["vs_local"] = Median(vsLocal);
  if (localFailed) state.counters["local_failed"] = 1;
  state.counters["write_s"] = Median(kit);
}

// The recording in folder (its largest file) opened for its frames.
struct SOpened {
  std::shared_ptr<tqa::file::IImagerFile> file;
  std::vector<uint16_t> pixels;
  tqa::reduce::CReduceObjectArray records;
  uint32_t width = 0, height = 0;
  bool Open(const std::string& folder) {
    file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(tqabench::FilesIn(folder)[0]), 0x2);
    if (file == nullptr || file->stream(0) == nullptr) return false;
    width = file->stream(0)->width(), height = file->stream(0)->height();
    pixels.assign(size_t{width} * height, 0);
    return true;
  }
  // Frame n read and found to be the n-th.
  bool Frame(uint32_t n) {
    uint8_t preset = 0;
    return file->stream(0)->GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, width, height), n, preset,
                                     records) &&
           tqabench::Numbered(pixels, n);
  }
};

// The frames from..to (to below from: backwards) of the recording in folder, its largest
// file opened anew in a fresh mount; seconds, or -1 where a frame could not be read.
// opens, where given, the open(2) calls made from the open of the recording on.
double Walk(BenchMount& card, const std::string& folder, uint32_t from, uint32_t to, bool local,
            uint64_t* opens = nullptr) {
  if (!card.Remount()) return -1;
  const TakenForLocal taken(local);
  opensCounted = 0;
  countingOpens = opens != nullptr;
  const auto start = std::chrono::steady_clock::now();
  SOpened r;
  if (!r.Open(folder)) return -1;
  const int step = to >= from ? 1 : -1;
  for (int64_t f = from;; f += step) {
    if (!r.Frame(static_cast<uint32_t>(f))) return -1;
    if (f == to) break;
  }
  r.file.reset();
  const double seconds = SecondsSince(start);
  countingOpens = false;
  if (opens != nullptr) *opens = opensCounted.exchange(0);
  return seconds;
}

// The read of frame alone, the first after the recording's open in a fresh mount:
// seconds, or -1 where it could not be read.
double FirstRead(BenchMount& card, const std::string& folder, uint32_t frame) {
  if (!card.Remount()) return -1;
  SOpened r;
  if (!r.Open(folder)) return -1;
  const auto start = std::chrono::steady_clock::now();
  return r.Frame(frame) ? SecondsSince(start) : -1;
}

void BM_Walk(benchmark::State& state, EMount kind, const char* label) {
  const uint32_t frames = tqabench::Smoke() ? 100 : 5000, walked = tqabench::Smoke() ? 20 : 1000;
  BenchMount card(kind, kImageMB);
  if (!card.ok()) {
    state.SkipWithError(card.why().c_str());
    return;
  }
  const std::string folder = card.path() + "/rec";
  tqabench::SWriteTimes written;
  if (!Write(Format(label), folder, 32, 24, frames, false, written)) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  std::vector<double> ratios, forwards, backwards, localRatios, lastRatios;
  uint64_t opensForward = 0, opensBack = 0;
  for (auto _ : state) {
    const double forward = Walk(card, folder, frames - walked, frames - 1, false, &opensForward);
    const double back = Walk(card, folder, frames - 1, frames - walked, false, &opensBack);
    const double localForward = Walk(card, folder, frames - walked, frames - 1, true);
    const double localBack = Walk(card, folder, frames - 1, frames - walked, true);
    const double first = FirstRead(card, folder, 0), last = FirstRead(card, folder, frames - 1);
    if (forward <= 0 || back <= 0 || localForward <= 0 || localBack <= 0 || first <= 0 || last <= 0) {
      state.SkipWithError("a frame could not be read");
      return;
    }
    state.SetIterationTime(back);
    forwards.push_back(forward);
    backwards.push_back(back);
    ratios.push_back(back / forward);
    localRatios.push_back(localBack / localForward);
    lastRatios.push_back(last / first);
  }
  state.counters["back_vs_forward"] = Median(ratios);
  state.counters["local_back_vs_forward"] = Median(localRatios);
  state.counters["forward_s"] = Median(forwards);
  state.counters["back_s"] = Median(backwards);
  state.counters["opens_forward"] = static_cast<double>(opensForward);
  state.counters["opens_back"] = static_cast<double>(opensBack);
  state.counters["last_vs_first"] = Median(lastRatios);
}

// A SEQ-QRX recording of frames 32 x 24 frames and no field of view at path.
bool WriteSeqQrx(const std::string& path, uint32_t frames) {
  tqa::reduce::CReduceObjectArray records;
  tqabench::BrevixSource(records, 32, 24);
  tqa::file::CSEQQRXImagerFile seq;
  std::vector<uint16_t> pixels(32 * 24, 100);
  bool ok = seq.Create(tqa::fileSystem(), tqa::towide(path), records, 0);
  for (uint32_t k = 0; ok && k < frames; ++k) {
    tqabench::Number(pixels, k);
    ok = seq.PutFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, 32, 24), 0, records);
  }
  ok = ok && seq.Finish();
  seq.Close();
  return ok;
}

// The bytes this process has taken from read(2) and pread(2) ("rchar") or handed to
// write(2) and pwrite(2) ("wchar") so far (/proc/self/io), 0 where the kernel does not
// count them.
int64_t BytesMoved(const std::string& which) {
  std::ifstream io("/proc/self/io");
  std::string key;
  for (int64_t value = 0; io >> key >> value;)
    if (key == which + ":") return value;
  return 0;
}
int64_t BytesRead() { return BytesMoved("rchar"); }
int64_t BytesWritten() { return BytesMoved("wchar"); }

// cp of the file beside it and sync, then the copy removed: seconds.
double CopyAndSync(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const std::string copy = path + ".copy";
  const bool ok = std::system(("cp '" + path + "' '" + copy + "' && sync '" + copy + "'").c_str()) == 0;
  const double seconds = SecondsSince(start);
  std::filesystem::remove(copy);
  return ok ? seconds : -1;
}

void BM_SeqQrxFieldOfView(benchmark::State& state, EMount kind) {
  const auto frames = static_cast<uint32_t>(tqabench::Smoke() ? 100 : state.range(0));
  BenchMount card(kind, frames > 50000 ? 2400 : kImageMB);
  if (!card.ok()) {
    state.SkipWithError(card.why().c_str());
    return;
  }
  const std::string path = card.path() + "/rec.seq";
  std::vector<double> opens, changes, copies, ratios, readRatios, writeRatios;
  uint64_t opensOpen = 0, opensChange = 0;
  for (auto _ : state) {
    if (!WriteSeqQrx(path, frames) || !card.Remount()) {
      state.SkipWithError("the recording could not be written");
      return;
    }
    opensCounted = 0;
    countingOpens = true;
    auto start = std::chrono::steady_clock::now();
    auto seq = std::make_unique<tqa::file::CSEQQRXImagerFile>();
    bool ok = seq->Open(tqa::fileSystem(), tqa::towide(path), 0);
    const double open = SecondsSince(start);
    opensOpen = opensCounted.exchange(0);
    start = std::chrono::steady_clock::now();
    const int64_t readBefore = BytesRead(), writtenBefore = BytesWritten();
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = true;
    fov->iHFov = 24.0;
    fov->iVFov = 18.0;
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    ok = ok && seq->UpdateReduceObject(fov);
    const double change = SecondsSince(start);
    readRatios.push_back(static_cast<double>(BytesRead() - readBefore) / static_cast<double>(size));
    writeRatios.push_back(static_cast<double>(BytesWritten() - writtenBefore) / static_cast<double>(size));
    countingOpens = false;
    opensChange = opensCounted.exchange(0);
    seq.reset();
    const double copy = ok && card.Remount() ? CopyAndSync(path) : -1;
    std::filesystem::remove(path);
    if (!ok || copy <= 0) {
      state.SkipWithError("the open, the change or the copy failed");
      return;
    }
    state.SetIterationTime(open + change);
    opens.push_back(open);
    changes.push_back(change);
    copies.push_back(copy);
    ratios.push_back((open + change) / copy);
  }
  state.counters["vs_cp_sync"] = Median(ratios);
  state.counters["open_s"] = Median(opens);
  state.counters["fov_s"] = Median(changes);
  state.counters["cp_sync_s"] = Median(copies);
  state.counters["opens_open"] = static_cast<double>(opensOpen);
  state.counters["opens_fov"] = static_cast<double>(opensChange);
  state.counters["fov_read_vs_size"] = Median(readRatios);
  state.counters["fov_written_vs_size"] = Median(writeRatios);
}

// The whole file read in runs of a mebibyte: seconds, -1 where it cannot be.
double ReadWhole(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> run(1 << 20);
  ssize_t got = 0;
  while ((got = ::read(fd, run.data(), run.size())) > 0) {
  }
  ::close(fd);
  return got == 0 ? SecondsSince(start) : -1;
}

void BM_SeqQrxOpen(benchmark::State& state, EMount kind) {
  const auto frames = static_cast<uint32_t>(tqabench::Smoke() ? 100 : state.range(0));
  BenchMount card(kind, kImageMB);
  if (!card.ok()) {
    state.SkipWithError(card.why().c_str());
    return;
  }
  // Written beside the card, where it takes a moment, and copied onto it.
  const char* tmp = std::getenv("TMPDIR");
  const std::string local = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_seqqrx_open_" +
                            std::to_string(::getpid()) + ".seq";
  const std::string path = card.path() + "/rec.seq";
  const bool written = WriteSeqQrx(local, frames) &&
                       std::system(("cp '" + local + "' '" + path + "' && sync").c_str()) == 0;
  std::filesystem::remove(local);
  if (!written) {
    state.SkipWithError("the recording could not be written");
    return;
  }
  const auto open = [&](bool asLocal, uint64_t& opened) {
    if (!card.Remount()) return -1.0;
    const TakenForLocal taken(asLocal);
    opensCounted = 0;
    countingOpens = true;
    const auto start = std::chrono::steady_clock::now();
    tqa::file::CSEQQRXImagerFile seq;
    const bool ok = seq.Open(tqa::fileSystem(), tqa::towide(path), 0) && seq.numFrames() == frames;
    const double seconds = SecondsSince(start);
    countingOpens = false;
    opened = opensCounted.exchange(0);
    return ok ? seconds : -1.0;
  };
  std::vector<double> times, ratios, localRatios;
  uint64_t opens = 0, localOpens = 0;
  for (auto _ : state) {
    const double t = open(false, opens);
    const double l = open(true, localOpens);
    const double whole = card.Remount() ? ReadWhole(path) : -1;
    if (t <= 0 || l <= 0 || whole <= 0) {
      state.SkipWithError("the open or the read failed");
      return;
    }
    state.SetIterationTime(t);
    times.push_back(t);
    ratios.push_back(t / whole);
    localRatios.push_back(t / l);
  }
  state.counters["open_s"] = Median(times);
  state.counters["vs_read"] = Median(ratios);
  state.counters["vs_local"] = Median(localRatios);
  state.counters["opens_open"] = static_cast<double>(opens);
}

const char* const kWritten[] = {"FITS", "QMS", "ZRK", "SEQ-QRX", "TIFF"};

void Register() {
  for (const EMount kind : {EMount::Ext4, EMount::Exfat, EMount::Fat32}) {
    const std::string fs = tqabench::MountName(kind);
    for (const char* label : kWritten) {
      benchmark::RegisterBenchmark(("BM_Write/" + fs + "/" + label + "/32").c_str(), BM_Write, kind, label, 32u, 24u, 5000u)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_Write/" + fs + "/" + label + "/640").c_str(), BM_Write, kind, label, 640u, 512u, 100u)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (const char* label : kWritten)
      benchmark::RegisterBenchmark(("BM_Walk/" + fs + "/" + label).c_str(), BM_Walk, kind, label)
          ->Iterations(tqabench::Iterations(7))->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  // Through fusefat the recording alone takes some ten minutes at 20,000 frames, and
  // grows faster than the frames (each count put back walks the clusters there): 5,000
  // there, 20,000 and 100,000 on the others.
  for (const EMount kind : {EMount::Exfat, EMount::Fat32, EMount::Ext4}) {
    auto* row = benchmark::RegisterBenchmark((std::string("BM_SeqQrxFieldOfView/") + tqabench::MountName(kind)).c_str(),
                                             BM_SeqQrxFieldOfView, kind);
    if (kind == EMount::Fat32)
      row->Arg(5000);
    else
      row->Arg(20000)->Arg(100000);
    row->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  for (const EMount kind : {EMount::Ext4, EMount::Exfat, EMount::Fat32})
    benchmark::RegisterBenchmark((std::string("BM_SeqQrxOpen/") + tqabench::MountName(kind)).c_str(), BM_SeqQrxOpen,
                                 kind)
        ->Arg(2000)
        ->Arg(5000)
        ->Iterations(tqabench::Iterations(3))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const bool registered = (Register(), true);

}  // namespace
