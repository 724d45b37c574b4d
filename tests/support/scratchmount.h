#pragma once
// File systems of their own for tests, as recordings meet them: an ext4 that keeps whole
// seconds (128-byte inodes, as on older disks and ext2), exFAT and FAT32 (camera cards and
// USB disks, through FUSE as a desktop mounts them). Each is an image file in a folder under
// the program's scratch folder, mounted there and unmounted, detached and removed when the
// object goes, also when the test fails. Mounting needs root, loop devices and, for the FUSE
// kinds, /dev/fuse; where any is missing the object says so on stdout and stays unmounted,
// and the test skips what needs it:
//
//   tqatest::ScratchMount mount(tqatest::MountKind::Exfat);
//   TQA_SKIP_UNLESS_MOUNTED(mount);
//   ... mount.file("a.qrx") ...
//
// A mount for tests that act as other users (MountReach::OtherUsers) lies where they can
// reach it: the scratch folder does only when every folder above it lets others pass, and a
// checkout in a folder of mode 0700 (mktemp -d, root's home) does not. Its mount point is
// then a folder of its own in the first of /tmp, /var/tmp and /dev/shm that they can pass
// through; the image stays in the scratch folder, so that a killed run's mount is still
// found by it (ReleaseMountsUnder).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqatest {

enum class MountReach {
  Root,        // only the test's own process reaches the mount point
  OtherUsers,  // every user can pass through to the mount point
};

enum class MountKind {
  Ext4WholeSeconds,  // ext4 made with 128-byte inodes: times in whole seconds
  Exfat,             // exfat-fuse over a loop device: no hard links, no owners or modes
  Fat32,             // fusefat over the image: no hard links, fchmod refused, 2-second times
  // FAT32 as a camera card is formatted, with 32 KiB clusters (of 512 bytes above), which
  // it takes only from some 2 GiB up: the image is of 2100 MiB at least, sparse.
  Fat32Card,
};

class ScratchMount {
 public:
  // `options` are added to the mount's -o options (e.g. "uid=1234,gid=1234" for exFAT).
  explicit ScratchMount(MountKind kind, unsigned megabytes = 64, const std::string& options = "",
                        MountReach reach = MountReach::Root);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted (empty while it is).
  const std::string& reason() const { return reason_; }
  MountKind kind() const { return kind_; }
  // The mount point. A fresh ext4 holds lost+found there.
  const std::string& path() const { return point_; }
  std::string file(const std::string& name) const { return point_ + "/" + name; }

  // Unmounts and mounts the same image again, as after a reboot or in another reader: the
  // device and inode numbers its files show may change. False (with a reason) when the
  // second mount fails.
  bool Remount();
  // As Remount, with the file system's own checker run over the image between (read-only,
  // repairing nothing): what it found wrong, empty where the image is sound and mounted
  // again.
  std::string Check();

  static const char* Name(MountKind kind);
  static std::vector<MountKind> All() { return {MountKind::Ext4WholeSeconds, MountKind::Exfat, MountKind::Fat32}; }
  // All, and FAT32 as a card is formatted: for what depends on the size of the clusters.
  static std::vector<MountKind> AllAndCard() {
    std::vector<MountKind> kinds = All();
    kinds.push_back(MountKind::Fat32Card);
    return kinds;
  }

 private:
  void Make(unsigned megabytes, MountReach reach);
  bool Mount();
  void Unmount();
  void Refuse(const std::string& why);

  MountKind kind_;
  std::string options_;
  std::string folder_;  // holds the image, and the mount point unless `outside_` does
  std::string outside_;  // the mount point's own folder where other users reach it, if not folder_
  std::string image_;
  std::string point_;
  std::string loop_;  // exFAT's loop device, while attached
  std::string reason_;
  bool mounted_ = false;
  int owner_ = 0;  // the process that made it: a forked child leaves the mount alone
};

// A tmpfs of its own, of `kilobytes` KiB, in a folder under the program's scratch folder,
// unmounted and removed when the object goes: a disk that fills up for real, in memory,
// whose free bytes a test sets by a filler file. Mounting needs root; where it cannot be
// made the object says so on stdout and stays unmounted.
class ScratchTmpfs {
 public:
  explicit ScratchTmpfs(unsigned kilobytes);
  ~ScratchTmpfs();
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return point_; }
  std::string file(const std::string& name) const { return point_ + "/" + name; }
  // The bytes free on it.
  uint64_t FreeBytes() const;
  // Writes a filler file that leaves `bytes` free (whole pages of the host's size): false
  // where more than that are in use already.
  bool LeaveFree(uint64_t bytes);

 private:
  std::string folder_;
  std::string point_;
  std::string reason_;
  bool mounted_ = false;
  int owner_ = 0;
};

// The type of the file system mounted last at `point` ("ext4", "fuseblk", ...), empty where
// none is.
std::string MountedType(const std::string& point);

// Unmounts whatever is mounted under `folder` or from an image there (wherever its mount
// point lies), and detaches loop devices backed by files there: what a test program killed
// in mid-run left, before its scratch folder is emptied. How many it released.
size_t ReleaseMountsUnder(const std::string& folder);

}  // namespace tqatest

// Skips the current test, with the reason, where the mount could not be made.
#define TQA_SKIP_UNLESS_MOUNTED(m) \
  if ((m).mounted()) {                \
  } else                              \
    GTEST_SKIP() << ::tqatest::ScratchMount::Name((m).kind()) << ": " << (m).reason()
