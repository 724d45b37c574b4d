#pragma once
// A container's window of the sequence file whose head (header, index and, in the
// containers of later frames, the basic data and pixel header) is read once, in one
// transfer: opening a container reads its header field by field, and each of those reads
// would otherwise be a seek and a read of the file. And the file as the walk of its
// containers reads it: forwards, in long runs.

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

// A read-only view of a file that a walk reads forwards, served from runs of it read in
// one transfer each: a run goes on from where the last one ended while what is read next
// lies within kGap of it (the bytes between read through, never a jump), and starts
// where it is asked otherwise, with kGap bytes. A walk of small containers then reads
// the file in a few transfers with no jump, which is what a FUSE daemon serves fastest
// (fusefat reopens the file at every jump), and one of large containers, whose heads lie
// far apart, reads little more than the heads. Reads of kRun bytes or more go to the file.
class CForwardRuns : public CBoundedFile {
 public:
  static constexpr uint32_t kRun = 1u << 20;
  static constexpr uint32_t kGap = 64u << 10;

  explicit CForwardRuns(IFile& file);

  uint32_t Write(const void*, uint32_t) override { return 0; }
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  bool canWrite() override { return false; }

 private:
  // The run that holds at (false when the file holds nothing there).
  bool Fetch(int64_t at, uint32_t count);

  IFile& file_;
  std::vector<uint8_t> run_;
  int64_t runFrom_ = 0;
};

}  // namespace tqa::file::detail
