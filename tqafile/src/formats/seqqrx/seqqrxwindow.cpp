// The container window with its head read in one transfer, and the file read in runs.

#include "formats/seqqrx/seqqrxwindow.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tqa::file::detail {

// Small reads are answered from memory, while the position stays the one CBoundedFile keeps: Read
// takes it from GetPosition and moves it on with Seek. The head window passes whatever its head
// does not wholly hold to the base class. The forward runs read file_ directly, and Read calls
// Fetch whenever its position falls outside the current run.
CHeadCachedWindow::CHeadCachedWindow(std::shared_ptr<IFile> inner, int64_t start, int64_t size)
    : CBoundedFile(std::move(inner), start, size) {
  head_.resize(static_cast<size_t>(std::min<int64_t>(GetSize(), kHead)));
  // A short read shrinks the head to the bytes that arrived, so Read never serves the zeros behind
  // them.
  if (!head_.empty()) head_.resize(CBoundedFile::Read(head_.data(), static_cast<uint32_t>(head_.size())));
  Seek(0, kBegin);
}

uint32_t CHeadCachedWindow::Read(void* data, uint32_t count) {
  const int64_t at = GetPosition();
  // With a full head of 2688 bytes, 8 bytes at 2680 are copied; at 2681 the whole read goes to the
  // file.
  if (count == 0 || at + int64_t{count} > static_cast<int64_t>(head_.size())) return CBoundedFile::Read(data, count);
  std::memcpy(data, head_.data() + at, count);
  Seek(count, kCurrent);
  return count;
}

uint32_t CHeadCachedWindow::Write(const void* data, uint32_t count) {
  head_.clear();
  return CBoundedFile::Write(data, count);
}

// The file is only read through file_: the window gives the size and the position.
CForwardRuns::CForwardRuns(IFile& file)
    : CBoundedFile(std::shared_ptr<IFile>(std::shared_ptr<IFile>(), &file), 0, file.GetSize()), file_(file) {}

bool CForwardRuns::Fetch(int64_t at, uint32_t count) {
  const int64_t runTo = runFrom_ + static_cast<int64_t>(run_.size());
  const bool onward = !run_.empty() && at >= runTo && at - runTo <= kGap;
  const int64_t from = onward ? runTo : at;
  // After a run ending at 65536, a read at 70000 fetches 1 MiB from 65536; a read further off or
  // backwards fetches 64 KiB from its own place, or count if larger.
  const int64_t want = std::max<int64_t>(onward ? kRun : kGap, at + count - from);
  const int64_t n = std::min<int64_t>(want, GetSize() - from);
  run_.clear();
  runFrom_ = from;
  if (n <= 0 || file_.Seek(from, kBegin) != from) return false;
  run_.resize(static_cast<size_t>(n));
  size_t got = 0;
  while (got < run_.size()) {
    const uint32_t r = file_.Read(run_.data() + got, static_cast<uint32_t>(run_.size() - got));
    if (r == 0) break;
    got += r;
  }
  run_.resize(got);
  // A short read can end inside the gap before at; false then stops Read's loop.
  return at < runFrom_ + static_cast<int64_t>(got);
}

uint32_t CForwardRuns::Read(void* data, uint32_t count) {
  const int64_t position = GetPosition();
  if (count == 0 || position >= GetSize()) return 0;
  count = static_cast<uint32_t>(std::min<int64_t>(count, GetSize() - position));
  uint32_t done = 0;
  if (count >= kRun) {
    if (file_.Seek(position, kBegin) == position) done = file_.Read(data, count);
  } else {
    auto* out = static_cast<uint8_t*>(data);
    while (done < count) {
      const int64_t at = position + done;
      const int64_t runTo = runFrom_ + static_cast<int64_t>(run_.size());
      if ((at < runFrom_ || at >= runTo) && !Fetch(at, count - done)) break;
      const auto offset = static_cast<size_t>(at - runFrom_);
      const auto n = static_cast<uint32_t>(std::min<size_t>(count - done, run_.size() - offset));
      std::memcpy(out + done, run_.data() + offset, n);
      done += n;
    }
  }
  // Only the bytes delivered move the position.
  Seek(done, kCurrent);
  return done;
}

}  // namespace tqa::file::detail
