/*
 * Builds throwaway file systems for tests by running the system's mkfs, mount and fsck tools
 * through the shell, and checks each mount in the kernel's own table as well as by the tool's exit
 * code. A ScratchMount first checks what the host offers, then makes its folder, mount point and
 * image, and ends in Mount; Remount and Check take the same image through Unmount and Mount again.
 * A step that fails goes through Refuse, which keeps the reason and leaves the object unmounted.
 * ScratchTmpfs follows the same course without an image. ReleaseMountsUnder has no object to go
 * by, so it finds leftovers from the mount table and /sys/block.
 */
#include "scratchmount.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "otherspass.h"
#include "support.h"

namespace fs = std::filesystem;

namespace tqatest {

namespace {

// mountinfo writes space, tab, newline and backslash in a path as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash, so a cut-off escape at the end is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        // For "\040" the digits read as octal give 32, a space.
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        // Moves to the last digit; the loop's own step then passes it.
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct MountEntry {
  std::string point;
  std::string type;
  std::string source;  // the device or image mounted, as the mount was given it
};

// id parent major:minor root point options [optional...] - type source super-options
std::vector<MountEntry> Mounts() {
  // The kernel's order is kept: of two mounts on one point the later comes last, which MountedType
  // relies on.
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
      const size_t end = line.find(' ', at);
      fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (fields.size() < 5) continue;
    MountEntry entry{Unescape(fields[4]), {}, {}};
    // The optional fields vary in number, so the "-" is searched for, not counted to. In "36 35
    // 98:0 / /mnt rw shared:1 - ext4 /dev/loop0 rw" the mount point is field 4, the "-" field 7,
    // the type field 8 and the source field 9.
    for (size_t i = 5; i + 1 < fields.size(); ++i)
      if (fields[i] == "-") {
        entry.type = fields[i + 1];
        if (i + 2 < fields.size()) entry.source = Unescape(fields[i + 2]);
        break;
      }
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  for (const auto& m : Mounts()) points.push_back(m.point);
  return points;
}

// Compares whole strings, so `point` must be spelled as the kernel lists it: a trailing slash or a
// symbolic link on the way makes it miss.
bool IsMountPoint(const std::string& point) {
  const std::vector<std::string> points = MountPoints();
  return std::find(points.begin(), points.end(), point) != points.end();
}

// The file behind a loop device ("/dev/loop3"), empty for anything else.
std::string LoopBacking(const std::string& device) {
  if (device.rfind("/dev/loop", 0) != 0) return {};
  // Dropping the five characters of "/dev/" turns "/dev/loop3" into "loop3". A device with nothing
  // attached has no such file, and the result stays empty.
  std::ifstream in("/sys/block/" + device.substr(5) + "/loop/backing_file");
  std::string backing;
  std::getline(in, backing);
  return backing;
}

// Where a mount point that other users reach is made: the scratch folder where they can
// pass through to it, else the first system scratch folder they can.
std::string ReachableBase() { return FirstOthersPass({ScratchDir(), "/tmp", "/var/tmp", "/dev/shm"}); }

bool HasTool(const std::string& name) { return Run("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0; }

// The processes that name `word` as one of their arguments: a FUSE daemon names its mount
// point.
std::vector<pid_t> ProcessesNaming(const std::string& word) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // read(2), not a stream: a process that ends meanwhile fails the read (ESRCH), which
    // a stream buffer throws.
    std::string args;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) args.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    size_t at = 0;
    while (at < args.size()) {
      const size_t end = args.find('\0', at);
      // Arguments are separated by NUL and compared whole, so a daemon on ".../mnt2" is not taken
      // for one on ".../mnt".
      if (args.compare(at, (end == std::string::npos ? args.size() : end) - at, word) == 0) {
        pids.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return pids;
}

// A FUSE daemon may still be writing its last blocks after the unmount returns; the image
// is not mounted again, detached or removed before it is gone. Bounded: a daemon that hangs
// is killed.
void AwaitDaemons(const std::string& point) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::vector<pid_t> pids = ProcessesNaming(point);
    if (pids.empty()) return;
    if (std::chrono::steady_clock::now() > until) {
      for (pid_t pid : pids) kill(pid, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

const char* ScratchMount::Name(MountKind kind) {
  switch (kind) {
    case MountKind::Ext4WholeSeconds: return "ext4 (whole seconds)";
    case MountKind::Exfat: return "exFAT";
    case MountKind::Fat32: return "FAT32";
    case MountKind::Fat32Card: return "FAT32 (32 KiB clusters)";
  }
  return "?";
}

ScratchMount::ScratchMount(MountKind kind, unsigned megabytes, const std::string& options, MountReach reach)
    : kind_(kind), options_(options), owner_(static_cast<int>(getpid())) {
  Make(megabytes, reach);
}

// The checks for root, devices and tools come before anything is created, so a refusal there
// leaves folder_ and point_ empty and the destructor nothing to remove.
void ScratchMount::Make(unsigned megabytes, MountReach reach) {
  const MountKind kind = kind_;
  if (geteuid() != 0) return Refuse("mounting needs root");
  if (access("/dev/loop-control", F_OK) != 0) return Refuse("no loop devices (/dev/loop-control)");
  if (kind != MountKind::Ext4WholeSeconds) {
    // Opened, not just looked for: the node can exist where opening it is refused, as in a
    // container.
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return Refuse("no usable /dev/fuse");
    close(fd);
  }
  const std::vector<std::string> tools = [&]() -> std::vector<std::string> {
    switch (kind) {
      case MountKind::Ext4WholeSeconds: return {"mkfs.ext4", "mount", "umount"};
      case MountKind::Exfat: return {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"};
      case MountKind::Fat32:
      case MountKind::Fat32Card: return {"mkfs.vfat", "fusefat", "umount"};
    }
    return {};
  }();
  for (const auto& tool : tools)
    if (!HasTool(tool)) return Refuse(tool + " is not installed (scripts/setup installs it)");

  std::string templ = ScratchDir() + "/mount.XXXXXX";
  if (!mkdtemp(templ.data())) return Refuse("cannot make a folder under " + ScratchDir());
  // mkdtemp has replaced the X's in place. The member is set only after that succeeds, so the
  // destructor never removes a folder this object did not make.
  folder_ = templ;
  image_ = folder_ + "/image";
  std::string holder = folder_;
  if (reach == MountReach::OtherUsers) {
    const std::string base = ReachableBase();
    if (base.empty())
      return Refuse("other users can pass through neither to " + ScratchDir() + " nor to /tmp, /var/tmp or /dev/shm");
    if (base != ScratchDir()) {
      std::string outside = base + "/tqa-mount.XXXXXX";
      if (!mkdtemp(outside.data())) return Refuse("cannot make a folder under " + base);
      // Recorded before the chmod below, so that the folder is removed even if that step is
      // refused.
      outside_ = holder = outside;
    }
    // mkdtemp keeps the folder to its owner: the others pass through, and see nothing else.
    if (::chmod(holder.c_str(), 0711) != 0) return Refuse("cannot open " + holder + " for other users to pass");
  }
  const std::string point = holder + "/mnt";
  std::error_code ec;
  fs::create_directory(point, ec);
  if (ec) return Refuse("cannot make the mount point " + point);
  // Set only once the folder exists: Unmount and the destructor take an empty point_ to mean there
  // is nothing to unmount.
  point_ = point;

  const std::string img = ShellQuote(image_);
  const std::string make = [&] {
    switch (kind) {
      case MountKind::Ext4WholeSeconds: return "mkfs.ext4 -q -F -I 128 " + img;
      case MountKind::Exfat: return "mkfs.exfat " + img;
      case MountKind::Fat32: return "mkfs.vfat -F 32 " + img;
      case MountKind::Fat32Card: return "mkfs.vfat -F 32 -s 64 " + img;
    }
    return std::string();
  }();
  std::string output;
  // FAT32 needs at least 65525 clusters; at 32 KiB each that is just under 2048 MiB, and 2100
  // leaves room for the tables. A larger size asked for is kept.
  if (kind == MountKind::Fat32Card) megabytes = std::max(megabytes, 2100u);
  if (Run("truncate -s " + std::to_string(megabytes) + "M " + img + " 2>&1 && " + make + " 2>&1", &output) != 0)
    return Refuse("cannot make the file system: " + output);
  // The result needs no look here, as a failed Mount has already recorded its reason.
  Mount();
}

ScratchMount::~ScratchMount() {
  // A forked child holds a copy of this object; unmounting from there would take the file system
  // away from the parent still using it.
  if (static_cast<int>(getpid()) != owner_) return;
  Unmount();
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
  // Never through a file system still mounted there.
  if (!outside_.empty() && !IsMountPoint(point_)) fs::remove_all(outside_, ec);
}

void ScratchMount::Refuse(const std::string& why) {
  // Tools end their output with a newline, which is trimmed so that the reason fits into a
  // message.
  reason_ = why;
  while (!reason_.empty() && (reason_.back() == '\n' || reason_.back() == ' ')) reason_.pop_back();
  std::cout << "[ scratch mount ] " << Name(kind_) << " cannot be mounted here: " << reason_ << std::endl;
}

bool ScratchMount::Mount() {
  const std::string point = ShellQuote(point_);
  // The comma joins the caller's options to those already in the command: "uid=1234" after "loop"
  // gives "loop,uid=1234". exFAT has none before them and so adds its own -o.
  const std::string more = options_.empty() ? "" : "," + options_;
  std::string command;
  std::string output;
  switch (kind_) {
    case MountKind::Ext4WholeSeconds:
      command = "mount -o loop" + more + " " + ShellQuote(image_) + " " + point;
      break;
    case MountKind::Exfat: {
      // exfat-fuse opens a block device, not an image file.
      if (Run("losetup -f --show " + ShellQuote(image_) + " 2>&1", &output) != 0 || output.rfind("/dev/", 0) != 0) {
        // Errors are merged into the output, so only text that starts with "/dev/" counts as a
        // device name.
        Refuse("cannot attach a loop device: " + output);
        return false;
      }
      // Kept before the mount is tried, so that Unmount can detach the device if the mount fails.
      loop_ = output.substr(0, output.find('\n'));
      command = "mount.exfat-fuse" + (options_.empty() ? std::string() : " -o " + ShellQuote(options_)) + " " +
                ShellQuote(loop_) + " " + point;
      break;
    }
    case MountKind::Fat32:
    case MountKind::Fat32Card:
      // allow_other: tests run parts of themselves as another user.
      command = "fusefat -o " + ShellQuote("rw+,allow_other" + more) + " " + ShellQuote(image_) + " " + point;
      break;
  }
  if (Run(command + " 2>&1", &output) != 0 || !IsMountPoint(point_)) {
    // Undoes what was half done, the loop device above all, before the reason is recorded.
    Unmount();
    Refuse("`" + command + "` failed: " + output);
    return false;
  }
  mounted_ = true;
  reason_.clear();
  return true;
}

// Works from any stage, a failed Mount included: each part is undone only if the mount table or
// loop_ shows it is there.
void ScratchMount::Unmount() {
  if (!point_.empty() && IsMountPoint(point_)) {
    const std::string point = ShellQuote(point_);
    // A plain unmount fails while a file is still open there. The lazy one takes the mount out of
    // the tree at once and lets the kernel finish when the last user is gone.
    if (Run("umount " + point + " 2>&1") != 0) Run("umount -l " + point + " 2>&1");
    if (kind_ != MountKind::Ext4WholeSeconds) AwaitDaemons(point_);
  }
  // Comes after the wait for the daemon, which holds the device open until it ends. The ext4
  // mount's loop device is not in loop_, since mount attached it and umount frees it.
  if (!loop_.empty()) {
    Run("losetup -d " + ShellQuote(loop_) + " 2>&1");
    loop_.clear();
  }
  mounted_ = false;
}

bool ScratchMount::Remount() {
  if (!mounted_) return false;
  Unmount();
  return Mount();
}

std::string ScratchMount::Check() {
  if (!mounted_) return "not mounted: " + reason_;
  // The checker must see an image that nobody is writing to.
  Unmount();
  const std::string img = ShellQuote(image_);
  const std::string command = [&] {
    switch (kind_) {
      case MountKind::Ext4WholeSeconds: return "e2fsck -f -n " + img;
      case MountKind::Exfat: return "fsck.exfat -n " + img;
      case MountKind::Fat32:
      case MountKind::Fat32Card: return "fsck.vfat -n " + img;
    }
    return std::string();
  }();
  std::string output;
  const bool sound = Run(command + " 2>&1", &output) == 0;
  // Mounted again before the verdict is given, so that the test can go on with its files even when
  // the checker complains. A failed mount is reported in place of the checker's findings.
  if (!Mount()) return "not mounted again: " + reason_;
  return sound ? std::string() : "`" + command + "`: " + output;
}

ScratchTmpfs::ScratchTmpfs(unsigned kilobytes) : owner_(static_cast<int>(getpid())) {
  const auto refuse = [&](const std::string& why) {
    reason_ = why;
    std::cout << "[ scratch mount ] tmpfs cannot be mounted here: " << why << std::endl;
  };
  if (geteuid() != 0) {
    refuse("mounting needs root");
    return;
  }
  std::string templ = ScratchDir() + "/tmpfs.XXXXXX";
  if (!mkdtemp(templ.data())) {
    refuse("cannot make a folder under " + ScratchDir());
    return;
  }
  folder_ = templ;
  point_ = folder_ + "/mnt";
  std::error_code ec;
  fs::create_directory(point_, ec);
  if (ec) {
    refuse("cannot make the mount point " + point_);
    return;
  }
  const std::string command =
      "mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs " + ShellQuote(point_) + " 2>&1";
  std::string output;
  if (Run(command, &output) != 0 || !IsMountPoint(point_)) {
    refuse("`" + command + "` failed: " + output);
    return;
  }
  mounted_ = true;
}

ScratchTmpfs::~ScratchTmpfs() {
  if (static_cast<int>(getpid()) != owner_) return;
  if (!point_.empty() && IsMountPoint(point_)) {
    const std::string point = ShellQuote(point_);
    if (Run("umount " + point + " 2>&1") != 0) Run("umount -l " + point + " 2>&1");
  }
  std::error_code ec;
  // Never through a file system still mounted there.
  if (!folder_.empty() && !IsMountPoint(point_)) fs::remove_all(folder_, ec);
}

uint64_t ScratchTmpfs::FreeBytes() const {
  struct statvfs v {};
  // Blocks open to ordinary users times the fragment size: 16 blocks of 4096 bytes are 65536.
  // Unmounted, it gives 0 and does not measure the file system beneath.
  return mounted_ && ::statvfs(point_.c_str(), &v) == 0 ? uint64_t{v.f_bavail} * v.f_frsize : 0;
}

bool ScratchTmpfs::LeaveFree(uint64_t bytes) {
  std::error_code ec;
  // The old filler goes first, so that repeated calls can raise the free space as well as lower
  // it.
  fs::remove(file("filler"), ec);
  const uint64_t now = FreeBytes();
  if (!mounted_ || now < bytes) return false;
  WriteFile(file("filler"), std::string(now - bytes, 'x'));
  // Measured again because tmpfs hands out whole pages. With 4096-byte pages and 1048576 bytes
  // free, asking for 65536 writes 983040 and matches; asking for 1000 writes 1047576, which fills
  // all 256 pages, leaves 0 and returns false.
  return FreeBytes() == bytes;
}

std::string MountedType(const std::string& point) {
  std::string type;
  for (const auto& m : Mounts())
    if (m.point == point) type = m.type;
  return type;
}

size_t ReleaseMountsUnder(const std::string& folder) {
  if (folder.empty() || geteuid() != 0) return 0;
  // The closing slash keeps "/tmp/a" from matching "/tmp/ab".
  const std::string prefix = (folder.back() == '/' ? folder : folder + "/");
  const auto under = [&](const std::string& path) { return path.rfind(prefix, 0) == 0; };
  std::vector<std::string> points;
  for (const auto& m : Mounts())
    if (under(m.point) || under(m.source) || under(LoopBacking(m.source))) points.push_back(m.point);
  // Deepest first, so that a mount inside another goes before it.
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& point : points) {
    std::cerr << "unmounting " << point << ", left by a test program that did not end cleanly\n";
    Run("umount -l " + ShellQuote(point) + " 2>&1");
    // A mount point made outside for other users goes with its folder, once empty.
    const fs::path holder = fs::path(point).parent_path();
    // The name pattern limits this to folders that Make created outside, such as
    // "/tmp/tqa-mount.ab12cd" holding "mnt"; rmdir leaves a folder with anything in it alone.
    if (!under(point) && holder.filename().string().rfind("tqa-mount.", 0) == 0) {
      ::rmdir(point.c_str());
      ::rmdir(holder.c_str());
    }
  }
  size_t released = points.size();
  std::error_code ec;
  // A second pass for devices attached but not mounted, as when a run was killed between losetup
  // and the exFAT mount. It follows the unmounts, which may have kept a device busy.
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream in(entry.path() / "loop" / "backing_file");
    std::string backing;
    // A loop device with nothing attached has no backing_file, so the read fails and it is passed
    // over.
    if (!std::getline(in, backing) || backing.rfind(prefix, 0) != 0) continue;
    std::cerr << "detaching /dev/" << name << " (" << backing << "), left by a test program that did not end cleanly\n";
    Run("losetup -d " + ShellQuote("/dev/" + name) + " 2>&1");
    ++released;
  }
  return released;
}

}  // namespace tqatest
