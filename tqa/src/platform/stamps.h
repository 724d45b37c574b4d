#pragma once
// Change stamps: what every change of a file's bytes moves, as the kit compares it to
// tell whether a file changed since an object read it. NativeFile::AdvanceChangeTime
// (platform/descriptor.h), which moves a file's stamp on, lives with them (stamps.cpp).

#include <cstdint>

struct stat;

namespace tqa::platform {

// What every change of a file's bytes moves: its modification time, as finely as the
// file system keeps it, and its length. The kit's own changes in place leave a time that
// differs from the one at their lock, later where the clock and the process's rights
// allow (see AdvanceChangeTime), so that it serves as a change counter: two equal stamps
// of one file mean no change of the kit lies between them.
struct ChangeStamp {
  int64_t mtimeNs = 0;
  int64_t size = -1;
  bool operator==(const ChangeStamp&) const = default;
};

// The stamp stat(2) tells, cut to the grain a planned time fault sets.
ChangeStamp StampOf(const struct stat& st);

}  // namespace tqa::platform
