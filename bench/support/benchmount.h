#pragma once
// File systems of their own for the benchmarks that measure recordings where they live:
// an ext4 on a loop device, exFAT through exfat-fuse (over a loop device) and FAT32
// through fusefat, each an image in the folder for temporary files (sparse), mounted for
// the object's life and removed after. Mounting needs root, loop devices, /dev/fuse and
// the tools; where any is missing, ok() is false and why() says what, for the benchmark
// to skip with.
//
//   tqabench::BenchMount card(tqabench::EMount::Exfat, 1200);
//   if (!card.ok()) state.SkipWithError(card.why().c_str());

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tqabench {

enum class EMount { Ext4, Exfat, Fat32 };

inline const char* MountName(EMount kind) {
  return kind == EMount::Ext4 ? "ext4" : kind == EMount::Exfat ? "exFAT" : "FAT32";
}

class BenchMount {
 public:
  BenchMount(EMount kind, unsigned megabytes) : kind_(kind) {
    if (::geteuid() != 0) { Refuse("mounting needs root"); return; }
    if (::access("/dev/loop-control", F_OK) != 0) { Refuse("no loop devices"); return; }
    if (kind != EMount::Ext4) {
      const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
      if (fd < 0) { Refuse("no usable /dev/fuse"); return; }
      ::close(fd);
    }
    const char* tools = kind == EMount::Ext4    ? "mkfs.ext4"
                        : kind == EMount::Exfat ? "mkfs.exfat mount.exfat-fuse losetup"
                                                : "mkfs.vfat fusefat";
    if (Shell(std::string("for t in ") + tools + "; do command -v $t >/dev/null || exit 1; done") != 0)
      { Refuse(std::string("needs ") + tools + " (scripts/setup installs them)"); return; }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_benchmount.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) { Refuse("cannot make a folder for the image"); return; }
    folder_ = folder;
    image_ = folder_ + "/image";
    point_ = folder_ + "/mnt";
    std::filesystem::create_directory(point_);
    const std::string make = kind == EMount::Ext4    ? "mkfs.ext4 -q -F " + image_
                             : kind == EMount::Exfat ? "mkfs.exfat " + image_
                                                     : "mkfs.vfat -F 32 " + image_;
    if (Shell("truncate -s " + std::to_string(megabytes) + "M " + image_ + " && " + make) != 0)
      { Refuse("cannot make the file system"); return; }
    if (!Mount()) { Refuse("cannot mount the image"); return; }
    ok_ = true;
  }
  ~BenchMount() {
    Unmount();
    std::error_code ec;
    if (!folder_.empty() && !Mounted()) std::filesystem::remove_all(folder_, ec);
  }
  BenchMount(const BenchMount&) = delete;
  BenchMount& operator=(const BenchMount&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return point_; }
  EMount kind() const { return kind_; }

  // Unmounted and mounted again: nothing of the files is left in the kernel's or the
  // daemon's caches, as for a card put in again.
  bool Remount() {
    Unmount();
    ok_ = Mount();
    return ok_;
  }

 private:
  static int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  void Refuse(const std::string& why) { why_ = std::string(MountName(kind_)) + ": " + why; }

  bool Mounted() const {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line))
      if (line.find(" " + point_ + " ") != std::string::npos) return true;
    return false;
  }

  bool Mount() {
    if (kind_ == EMount::Ext4) return Shell("mount -o loop " + image_ + " " + point_) == 0 && Mounted();
    if (kind_ == EMount::Fat32) return Shell("fusefat -o rw+ " + image_ + " " + point_) == 0 && Mounted();
    FILE* out = ::popen(("losetup -f --show " + image_).c_str(), "r");
    char device[256] = {};
    const bool attached = out != nullptr && std::fgets(device, sizeof device, out) != nullptr;
    if (out != nullptr) ::pclose(out);
    if (!attached) return false;
    loop_ = device;
    while (!loop_.empty() && (loop_.back() == '\n' || loop_.back() == ' ')) loop_.pop_back();
    return Shell("mount.exfat-fuse " + loop_ + " " + point_) == 0 && Mounted();
  }

  void Unmount() {
    if (!point_.empty() && Mounted() && Shell("umount " + point_) != 0) Shell("umount -l " + point_);
    // The daemon may still write its last blocks after the unmount returns.
    if (kind_ != EMount::Ext4 && !point_.empty()) {
      for (int k = 0; k < 2000 && Shell("pgrep -f -- ' " + point_ + "$'") == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!loop_.empty()) Shell("losetup -d " + loop_);
    loop_.clear();
  }

  EMount kind_;
  bool ok_ = false;
  std::string why_, folder_, image_, point_, loop_;
};

}  // namespace tqabench
