#pragma once
// The lines a log (the process-wide one unless another is given) writes while an object
// of this class lives, taken from the log's console echo: the log keeps no readable
// buffer, and its file can be named only once per process. Standard output is
// redirected at the descriptor for that time, so the bytes are exactly those that
// reached the stream.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "support.h"
#include "tqa/log.h"

namespace tqatest {

class LogCapture {
 public:
  explicit LogCapture(tqa::CLog& log = *tqa::logger()) : log_(log), path_(dir_.file("log")) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    echo_ = log_.printConsole();
    log_.setPrintConsole(true);
  }
  ~LogCapture() { Restore(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written since construction; the capture ends here.
  std::string Take() {
    Restore();
    const auto bytes = ReadFile(path_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    log_.setPrintConsole(echo_);
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  tqa::CLog& log_;
  TempDir dir_;
  std::string path_;
  int saved_ = -1;
  bool echo_ = false;
};

// The lines run writes to the log, and how many there are.
inline std::string LoggedBy(const std::function<void()>& run, long& count) {
  LogCapture log;
  run();
  std::string text = log.Take();
  count = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  return text;
}

}  // namespace tqatest
