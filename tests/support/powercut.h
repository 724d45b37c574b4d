#pragma once
// A model of a power cut during a change of the files of one folder: the change's calls
// (writes, syncs, size changes, renames) recorded as the file layer makes them, with the
// folder's files and the process's open files looked at before each, and from that every
// state a power cut at any point could leave: each file's bytes as at its last sync
// (written since: dropped; a file never synced: empty), the folder's names as at its last
// sync. The folder as it was before the change counts as on the disk.
//
// What a call's path cannot tell apart counts as both: a file written without a name is
// named by its folder, as a sync of the folder is, so that such a sync makes the folder's
// names and every nameless file lasting; a sync of a name not yet there (a copy synced
// before it is linked), every nameless file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tqa/iofaults.h"

namespace tqatest {

class CPowerCut {
 public:
  // The folder's files by name, as a power cut leaves them.
  using State = std::map<std::string, std::string>;

  // Records run, a change of the files of folder (nothing below it is looked at), and
  // gives what it returned.
  bool Record(const std::string& folder, const std::function<bool()>& run) {
    folder_ = folder;
    steps_.clear();
    start_ = Look();
    tqa::SIoFaultPlan plan;
    plan.folder = folder;
    tqa::SetIoFaultPlan(plan);
    tqa::SetIoCallObserver([this](tqa::EIoCall call, const std::string& path) { steps_.push_back({call, path, Look()}); });
    const bool result = run();
    tqa::SetIoCallObserver({});
    tqa::ClearIoFaultPlan();
    end_ = Look();
    return result;
  }

  size_t calls() const { return steps_.size(); }

  // What a power cut before each call leaves, then one after the change returned (the
  // last): the distinct states in order.
  std::vector<State> States() const {
    std::map<std::string, uint64_t> names = start_.names;
    std::map<uint64_t, std::string> kept = start_.bytes;
    std::vector<State> states;
    const auto add = [&] {
      State state;
      for (const auto& [name, inode] : names) {
        const auto it = kept.find(inode);
        state[name] = it != kept.end() ? it->second : std::string();
      }
      if (states.empty() || states.back() != state) states.push_back(std::move(state));
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
      add();
      if (steps_[i].call != tqa::kIoSync) continue;
      // What the sync made lasting is what the next look saw.
      const SLook& after = i + 1 < steps_.size() ? steps_[i + 1].before : end_;
      const std::string& path = steps_[i].path;
      const auto named = after.names.find(Name(path));
      const bool folderOrNameless = !path.empty() && path.back() == '/';
      if (folderOrNameless) names = after.names;
      if (folderOrNameless || named == after.names.end()) {
        for (const uint64_t inode : after.nameless) kept[inode] = after.bytes.at(inode);
      } else if (const auto bytes = after.bytes.find(named->second); bytes != after.bytes.end()) {
        kept[named->second] = bytes->second;
      }
    }
    add();
    return states;
  }

  // The folder made to hold a state: every entry removed, the state's files written.
  static bool Lay(const std::string& folder, const State& state) {
    if (DIR* dir = ::opendir(folder.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(dir);
      for (const std::string& name : names)
        if (::unlink((folder + "/" + name).c_str()) != 0) return false;
    }
    for (const auto& [name, bytes] : state) {
      const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      if (::close(fd) != 0 || !written) return false;
    }
    return true;
  }

 private:
  struct SLook {
    std::map<std::string, uint64_t> names;     // the folder's regular files
    std::map<uint64_t, std::string> bytes;     // of every file named or held open
    std::set<uint64_t> nameless;               // files held open that have no name
  };
  struct SStep {
    tqa::EIoCall call;
    std::string path;
    SLook before;
  };

  std::string Name(const std::string& path) const {
    const std::string prefix = folder_ + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
  }

  static bool ReadAll(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
  }

  // The folder's files, and those the process holds open on its device.
  SLook Look() const {
    SLook look;
    struct stat folder {};
    if (::stat(folder_.c_str(), &folder) != 0) return look;
    if (DIR* dir = ::opendir(folder_.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string path = folder_ + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string bytes;
        if (!ReadAll(path, bytes)) continue;
        look.names[e->d_name] = st.st_ino;
        look.bytes[st.st_ino] = std::move(bytes);
      }
      ::closedir(dir);
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
      while (const dirent* e = ::readdir(fds)) {
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        struct stat st {};
        if (e->d_name[0] == '.' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != folder.st_dev ||
            look.bytes.count(st.st_ino) != 0)
          continue;
        std::string bytes;
        if (!ReadAll(path, bytes)) continue;
        look.bytes[st.st_ino] = std::move(bytes);
        if (st.st_nlink == 0) look.nameless.insert(st.st_ino);
      }
      ::closedir(fds);
    }
    return look;
  }

  std::string folder_;
  SLook start_, end_;
  std::vector<SStep> steps_;
};

}  // namespace tqatest
