#pragma once
// Writes that fall short on the native file system, as on a disk that fills up.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace tqatest {

// While it lives, no file of the process grows beyond `bytes`: a write past the limit
// falls short and then fails (SIGXFSZ ignored), as the native file system does on a full
// disk, for every thread of the process, and for the test's own output when that goes to
// a file: check results once the limit is gone.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*previous_)(int);
  rlimit saved_{};
};

}  // namespace tqatest
