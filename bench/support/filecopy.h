#pragma once
// The peer of an update that rewrites a whole file: a copy of the file's bytes to a new
// file beside it, written through to the disk (copy_file_range, then fsync), the least a
// change that keeps the old file until the new one is complete has to do.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tqabench {

inline bool CopyThrough(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  bool ok = in >= 0 && out >= 0;
  struct stat st {};
  ok = ok && fstat(in, &st) == 0;
  for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    ok = n > 0;
    left -= n;
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

}  // namespace tqabench
