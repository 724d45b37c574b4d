#pragma once
// The pages of a TIFF file found without parsing them: the chain of directories from the
// header on, walked by reading only each directory's entry count and its link to the next,
// and their offsets kept as runs of equal steps, so that a file whose pages are laid out
// alike (as every writer lays out pages of one size) keeps a few words however many pages
// it has, and any page is found by arithmetic.

#include <cstdint>
#include <vector>

#include "tqa/ifile.h"

namespace tqa::detail {

struct STiffHeader {
  bool bigEndian = false;
  bool big = false;  // BigTIFF: 64-bit offsets and counts
  uint64_t firstDirectory = 0;
};

// The header at byte 0 of a classic TIFF or a BigTIFF; false when it is neither.
bool ReadTiffHeader(IFile* file, STiffHeader& header);

class CTiffPages {
 public:
  // Appends the next page's directory offset.
  void Add(uint64_t offset);
  uint32_t size() const { return count_; }
  // The directory offset of a page below size().
  uint64_t Offset(uint32_t page) const;

 private:
  // Pages page, page + 1, ... count - 1 pages on, at first, first + step, ... (the step
  // taken modulo 2^64, so that it also runs backwards).
  struct SRun {
    uint64_t first;
    uint64_t step;
    uint32_t page;
    uint32_t count;
  };
  std::vector<SRun> runs_;
  uint32_t count_ = 0;
};

// Walks the directories from the header's first one on. A directory counts when its
// entry count (1 to 4,096, as libtiff reads them) and its link to the next lie inside the
// file; the walk ends at a link of 0, at one that leads outside the file or back to a
// directory already counted (a loop), at a directory that does not count, or at
// 4,294,967,295 pages. False when the header cannot be read.
bool WalkTiffPages(IFile* file, const STiffHeader& header, CTiffPages& pages);

}  // namespace tqa::detail
