#pragma once
// A container's window of the sequence file whose head (header, index and, in the
// containers of later frames, the basic data and pixel header) is read once, in one
// transfer: opening a container reads its header field by field, and each of those reads
// would otherwise be a seek and a read of the file.

#include <cstdint>
#include <memory>
#include <vector>

#include "tqa/boundedfile.h"

namespace tqa::file::detail {

class CHeadCachedWindow : public CBoundedFile {
 public:
  // A later frame's header, index, basic data and pixel header end at 2,652.
  static constexpr uint32_t kHead = 2688;

  CHeadCachedWindow(std::shared_ptr<IFile> inner, int64_t start, int64_t size);

  // Reads that lie within the head are served from it; the others go to the file.
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  // Writes go to the file and forget the head.
  uint32_t Write(const void* data, uint32_t count) override;

 private:
  std::vector<uint8_t> head_;
};

}  // namespace tqa::file::detail
