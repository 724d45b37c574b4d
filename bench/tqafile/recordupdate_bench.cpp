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
// BM_SeqQrxFirstFieldOfView measures the first field of view of a long SEQ-QRX recording,
// which moves every frame, beside `cp` + `sync` of the same file (see there).
// BM_DiskFloor measures, beside the same peer, what the disk takes for the steps any such
// update needs whatever its code: a new file of the journal's size beside the recording
// written and synced with its name, the record's bytes written over the recording and
// synced, the new file removed.
// Two rows measure the QMS workspace update beside those floor steps themselves, taken in
// the same folder in turns (vs_floor, vs_floor_median): by a member of the recording's
// group who is not its owner (a lab's shared folder: it may set only the present as the
// file's time), and on an ext4 made with 128-byte inodes, which keeps whole seconds
// (loop-mounted for the run), there also with the recording's time an hour ahead of the
// clock (ahead:1). Both need root (to act as another user, to mount) and are
// skipped with the reason otherwise. Their updates come back to back, faster than the
// disk's tick: each must leave the file a time of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "otherspass.h"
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

// The records a SEQ-QRX recording of 16-bit frames of width x height is made from.
void SeqQrxRecords(tqa::reduce::CReduceObjectArray& records, uint32_t width, uint32_t height) {
  auto source = records.GetSourceInfo(true);
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = width;
  source->imageHeight = height;
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true);
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::Now();
}

bool WriteSeqQrx(const std::string& path) {
  tqa::reduce::CReduceObjectArray records;
  SeqQrxRecords(records, kWidth, kHeight);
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
// once outside the clocks first so that neither pays first-touch costs; sets the ratios
// (counter and counter_median).
void Rounds(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer,
            const std::string& counter = "vs_record") {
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
    state.counters[counter] = sumOurs / sumPeer;
    state.counters["peer_ms"] = sumPeer * 1e3 / static_cast<double>(ratios.size());
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters[counter + "_median"] = ratios[ratios.size() / 2];
  }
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

using Change = std::function<std::shared_ptr<tqa::reduce::IReduceObject>(int64_t round)>;

// Where a row runs, and as whom: the bench folder by default; a group member's rows
// change a recording of kOwner's, mode 0664, with the process's effective ids kMember's
// and kGroup's alone while it runs; a row beside the floor measures the floor steps in
// the same folder as its peer.
struct Setting {
  std::string folder = qmsbench::Folder();
  bool member = false;
  bool vsFloor = false;
  bool ahead = false;  // the recording's time an hour ahead of the clock (a camera's clock that runs fast)
};

constexpr uid_t kOwner = 2000, kMember = 2001;
constexpr gid_t kGroup = 2100;

// The effective ids of a group member while it lives (root keeps its real and saved ids,
// so it takes them back); ok() false where they cannot be taken.
class AsMember {
 public:
  explicit AsMember(bool member) : member_(member) {
    if (!member_) return;
    groups_.resize(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
    groups_.resize(static_cast<size_t>(std::max(0, getgroups(static_cast<int>(groups_.size()), groups_.data()))));
    ok_ = setgroups(1, &kGroup) == 0 && setegid(kGroup) == 0 && seteuid(kMember) == 0;
  }
  ~AsMember() {
    if (!member_) return;
    if (seteuid(0) != 0 || setegid(getgid()) != 0 || setgroups(groups_.size(), groups_.data()) != 0) std::abort();
  }
  bool ok() const { return !member_ || ok_; }

 private:
  bool member_;
  bool ok_ = false;
  std::vector<gid_t> groups_;
};

void Measure(benchmark::State& state, const char* name, const std::function<bool(const std::string&)>& write,
             const Change& change, const Setting& setting = {}) {
  const std::string path = setting.folder + "/tqa_recordupdate_bench." + name;
  const std::string peerPath = path + ".record";
  const std::string journal = setting.folder + "/.tqa_recordupdate_bench.floor.journal";
  if (!write(path)) {
    state.SkipWithError("cannot write the recording");
    std::remove(path.c_str());
    return;
  }
  if (setting.member && (chown(path.c_str(), kOwner, kGroup) != 0 || chmod(path.c_str(), 0664) != 0)) {
    state.SkipWithError("cannot give the recording to its owner");
    std::remove(path.c_str());
    return;
  }
  if (setting.ahead) {
    const struct timespec later[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), later, 0) != 0) {
      state.SkipWithError("cannot set the recording's time");
      std::remove(path.c_str());
      return;
    }
  }
  // The floor's own recording, as in BM_DiskFloor.
  const int floorRecording = setting.vsFloor ? open((path + ".floor").c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666) : -1;
  std::unique_ptr<AsMember> member = std::make_unique<AsMember>(setting.member);
  if (!member->ok()) {
    state.SkipWithError("cannot act as a member of the recording's group");
    member.reset();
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
    const std::vector<char> journalBytes(40 + 12 + record.size() + 4, 'j');
    bool ok = !record.empty() && (!setting.vsFloor || (floorRecording >= 0 && WriteAndSync(floorRecording, std::vector<char>(1 << 20, 'f'))));
    int64_t round = 0;
    if (setting.vsFloor)
      Rounds(
          state, [&] { ok = file->UpdateReduceObject(change(round++)) && ok; },
          [&] { ok = FloorSteps(journal, floorRecording, journalBytes, record) && ok; }, "vs_floor");
    else
      Rounds(
          state, [&] { ok = file->UpdateReduceObject(change(round++)) && ok; },
          [&] { ok = WriteAndSync(fd, record) && ok; });
    if (!ok) state.SkipWithError("an update or a write failed");
    state.counters["file_MiB"] = static_cast<double>(Frames()) * kFrameBytes / (1 << 20);
    state.counters["record_bytes"] = static_cast<double>(record.size());
  }
  if (fd >= 0) close(fd);
  if (floorRecording >= 0) close(floorRecording);
  file.reset();
  member.reset();
  std::remove(path.c_str());
  std::remove(peerPath.c_str());
  std::remove((path + ".floor").c_str());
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

// A lab's shared folder (mode 2775) for the member's row, made and removed around it. The
// member passes through the folders above it, so it lies in the bench folder only where
// every user may pass there (a mkdtemp folder, as TMPDIR often is, keeps them out), else
// in one of its own, of mode 0711, under the first system scratch folder they can pass.
class GroupFolder {
 public:
  GroupFolder() {
    if (getuid() != 0) {
      why_ = "needs root, to act as a member of a recording's group";
      return;
    }
    std::string base = qmsbench::Folder();
    if (!tqatest::OthersPass(base)) {
      const std::string system = tqatest::FirstOthersPass({"/tmp", "/var/tmp", "/dev/shm"});
      std::string outside = system + "/tqa-recordupdate.XXXXXX";
      if (system.empty() || !mkdtemp(outside.data())) {
        why_ = "the recording's group cannot pass through to " + base + " nor to a folder of /tmp, /var/tmp or /dev/shm";
        return;
      }
      outside_ = base = outside;
      if (chmod(outside_.c_str(), 0711) != 0) {
        why_ = "cannot open " + outside_ + " for the recording's group to pass";
        return;
      }
    }
    path_ = base + "/tqa_recordupdate_group";
    if (mkdir(path_.c_str(), 0700) != 0 || chown(path_.c_str(), kOwner, kGroup) != 0 || chmod(path_.c_str(), 02775) != 0)
      why_ = "cannot make the group's folder " + path_;
  }
  ~GroupFolder() {
    if (!path_.empty()) rmdir(path_.c_str());
    if (!outside_.empty()) rmdir(outside_.c_str());
  }
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_, outside_, why_;
};

// An ext4 that keeps whole seconds (128-byte inodes), loop-mounted in the bench folder
// for a row, with room for the recording.
class WholeSecondDisk {
 public:
  WholeSecondDisk() : image_(qmsbench::Folder() + "/tqa_recordupdate_ext4.img"), point_(qmsbench::Folder() + "/tqa_recordupdate_ext4") {
    const uint64_t mib = (uint64_t{Frames()} * kFrameBytes >> 20) + 64;
    const std::string img = "'" + image_ + "'", point = "'" + point_ + "'";
    ok_ = getuid() == 0 && mkdir(point_.c_str(), 0755) == 0 &&
          std::system(("truncate -s " + std::to_string(mib) + "M " + img + " && mkfs.ext4 -q -F -I 128 " + img +
                       " >/dev/null 2>&1 && mount -o loop " + img + " " + point).c_str()) == 0;
    mounted_ = ok_;
  }
  ~WholeSecondDisk() {
    if (mounted_ && std::system(("umount '" + point_ + "'").c_str()) != 0) return;  // left for the operator
    rmdir(point_.c_str());
    std::remove(image_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return point_; }

 private:
  std::string image_, point_;
  bool ok_ = false, mounted_ = false;
};

// The QMS workspace update beside the floor steps in a folder made for the row (skipped,
// with why, where it could not be made).
void WorkspaceVsFloor(benchmark::State& state, bool made, const std::string& why, const std::string& folder, bool member,
                      bool ahead = false) {
  if (!made) {
    state.SkipWithError(why.c_str());
    return;
  }
  Measure(
      state, "qms", WriteQms, [](int64_t round) { return Workspace(static_cast<char>('a' + round % 26)); },
      Setting{folder, member, true, ahead});
}

void BM_QmsWorkspaceGroupMember(benchmark::State& state) {
  GroupFolder folder;
  WorkspaceVsFloor(state, folder.ok(), folder.why(), folder.path(), true);
}

void BM_QmsWorkspaceWholeSeconds(benchmark::State& state) {
  WholeSecondDisk disk;
  WorkspaceVsFloor(state, disk.ok(), "needs root and mkfs.ext4, to mount an ext4 of whole-second times", disk.path(), false,
                   state.range(0) != 0);
}

// A SEQ-QRX recording of frames of 32 x 24 without a field of view, made in a moment: the
// writer's first two frames, then the second's container again and again.
bool WriteLongSeqQrx(const std::string& path, uint32_t frames) {
  constexpr uint32_t kW = 32, kH = 24;
  tqa::reduce::CReduceObjectArray records;
  SeqQrxRecords(records, kW, kH);
  {
    tqa::file::CSEQQRXImagerFile seq;
    std::vector<uint16_t> frame(size_t{kW} * kH, 100);
    bool ok = seq.Create(tqa::fileSystem(), tqa::towide(path), records, 0);
    for (uint32_t k = 0; ok && k < 2; ++k)
      ok = seq.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kW, kH), 0, records);
    if (!ok || !seq.Finish()) return false;
  }
  tqa::file::CSEQQRXImagerFile seq;
  if (!seq.Open(tqa::fileSystem(), tqa::towide(path), 0) || seq.numFrames() != 2) return false;
  const auto second = seq.frames()[1];
  seq.Close();
  std::vector<char> frame(static_cast<size_t>(second.size));
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  bool ok = fd >= 0 && pread(fd, frame.data(), frame.size(), second.offset) == static_cast<ssize_t>(frame.size());
  for (uint32_t k = 2; ok && k < frames; ++k)
    ok = pwrite(fd, frame.data(), frame.size(), second.offset + int64_t{k - 1} * second.size) == static_cast<ssize_t>(frame.size());
  ok = ok && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// The bytes this process has handed to write(2), pwrite(2) and the kernel's copies so far
// (/proc/self/io); -1 where the kernel does not count them.
int64_t BytesWritten() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  char key[32];
  long long value = 0;
  int64_t written = -1;
  while (std::fscanf(io, "%31s %lld", key, &value) == 2) {
    if (std::string(key) == "wchar:") written = value;
  }
  std::fclose(io);
  return written;
}

// The first field of view of a long SEQ-QRX recording (range(0) frames of 32 x 24, 4.2 KB
// each): an entry added to the first container, which moves every frame behind it, made
// in a working copy. Beside `cp` of the same file and `sync` of the copy, taken in turns
// (which goes first alternating), each round on a fresh copy of the recording synced
// beforehand: vs_cp_sync is the change's time over the peer's, summed over the rounds
// (the goal is about 1), vs_cp_sync_median the median of the rounds' ratios, peer_ms
// the peer's mean time, written_vs_file the bytes the change writes (/proc/self/io) over
// the file's (the goal is at most 1.5), and file_MiB the recording's size.
void BM_SeqQrxFirstFieldOfView(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto frames = static_cast<uint32_t>(state.range(0));
  const std::string base = qmsbench::Folder() + "/tqa_recordupdate_bench.long";
  const std::string model = base + ".model.seq", path = base + ".seq", peer = base + ".peer.seq";
  struct stat st {};
  if (!WriteLongSeqQrx(model, frames) || stat(model.c_str(), &st) != 0) {
    state.SkipWithError("cannot write the recording");
    std::remove(model.c_str());
    return;
  }
  const std::string cp = "cp '" + model + "' '" + peer + "' && sync '" + peer + "'";
  const auto fresh = [&] {
    std::remove(path.c_str());
    const bool copied = std::system(("cp '" + model + "' '" + path + "' && sync '" + path + "'").c_str()) == 0;
    std::remove(peer.c_str());
    return copied;
  };
  bool ok = true;
  double sumOurs = 0, sumPeer = 0;
  int64_t written = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    ok = ok && fresh();
    tqa::file::CSEQQRXImagerFile seq;
    ok = ok && seq.Open(tqa::fileSystem(), tqa::towide(path), 0) && seq.numFrames() == frames;
    const auto ours = [&] {
      const int64_t before = BytesWritten();
      const auto t0 = Clock::now();
      ok = seq.UpdateReduceObject(FieldOfView(21.5)) && ok;
      const double t = std::chrono::duration<double>(Clock::now() - t0).count();
      written += BytesWritten() - before;
      return t;
    };
    const auto theirs = [&] {
      const auto t0 = Clock::now();
      ok = std::system(cp.c_str()) == 0 && ok;
      return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double u, p;
    if (ratios.size() % 2 == 0) {
      u = ours();
      p = theirs();
    } else {
      p = theirs();
      u = ours();
    }
    state.SetIterationTime(u);
    sumOurs += u;
    sumPeer += p;
    ratios.push_back(p > 0 ? u / p : 0);
    if (!ok) break;
  }
  if (!ok) {
    state.SkipWithError("the change or the peer failed");
  } else if (sumPeer > 0 && !ratios.empty()) {
    state.counters["vs_cp_sync"] = sumOurs / sumPeer;
    state.counters["peer_ms"] = sumPeer * 1e3 / static_cast<double>(ratios.size());
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["vs_cp_sync_median"] = ratios[ratios.size() / 2];
    state.counters["written_vs_file"] =
        static_cast<double>(written) / (static_cast<double>(st.st_size) * static_cast<double>(ratios.size()));
    state.counters["file_MiB"] = static_cast<double>(st.st_size) / (1 << 20);
  }
  for (const std::string& f : {model, path, peer}) std::remove(f.c_str());
}

}  // namespace

BENCHMARK(BM_SeqQrxFirstFieldOfView)
    ->Arg(tqabench::Smoke() ? 200 : 20000)
    ->Arg(tqabench::Smoke() ? 400 : 100000)
    ->Iterations(tqabench::Iterations(6))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsWorkspace)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsFieldOfView)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqQrxWorkspace)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqQrxFieldOfView)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskFloor)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsWorkspaceGroupMember)->Iterations(tqabench::Iterations(40))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmsWorkspaceWholeSeconds)->ArgName("ahead")->Arg(0)->Arg(1)->Iterations(tqabench::Iterations(12))->UseManualTime()->Unit(benchmark::kMillisecond);
