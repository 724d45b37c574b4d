// The container window with its head read in one transfer.

#include "formats/seqqrx/seqqrxwindow.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tqa::file::detail {

CHeadCachedWindow::CHeadCachedWindow(std::shared_ptr<IFile> inner, int64_t start, int64_t size)
    : CBoundedFile(std::move(inner), start, size) {
  head_.resize(static_cast<size_t>(std::min<int64_t>(GetSize(), kHead)));
  if (!head_.empty()) head_.resize(CBoundedFile::Read(head_.data(), static_cast<uint32_t>(head_.size())));
  Seek(0, kBegin);
}

uint32_t CHeadCachedWindow::Read(void* data, uint32_t count) {
  const int64_t at = GetPosition();
  if (count == 0 || at + int64_t{count} > static_cast<int64_t>(head_.size())) return CBoundedFile::Read(data, count);
  std::memcpy(data, head_.data() + at, count);
  Seek(count, kCurrent);
  return count;
}

uint32_t CHeadCachedWindow::Write(const void* data, uint32_t count) {
  head_.clear();
  return CBoundedFile::Write(data, count);
}

}  // namespace tqa::file::detail
