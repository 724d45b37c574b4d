#include "imageio/tiffpages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace tqa::detail {

namespace {

// libtiff reads no directory of more entries than this.
constexpr uint64_t kMaxEntries = 4096;

// Up to n bytes from the position, read on over short reads (a stream may hand out fewer
// than asked before its end); the number read.
uint32_t ReadUpTo(IFile* file, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    const uint32_t got = file->Read(out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Reads of a few bytes at a time at scattered offsets, served from one window of the file
// whose length follows the distance between directories: the small pages of a long
// recording lie many to a window, and a large page costs one short read for its directory
// (its entry count and, for directories of up to 40 entries, its link).
class CWindow {
 public:
  CWindow(IFile* file, uint64_t size) : file_(file), size_(size) {}
  // The distance from one directory to the next: a window that would not reach the next
  // directory reads no more than a directory's first bytes.
  void Step(uint64_t step) {
    length_ = step == 0 || step * 16 > sizeof buffer_ ? kShort
                                                       : static_cast<uint32_t>(std::max<uint64_t>(step * 16, 4096));
  }
  // n bytes (at most 8) at offset, which the caller has checked lie inside the file.
  bool Read(uint64_t offset, uint32_t n, uint8_t* out) {
    if (offset < start_ || offset + n > start_ + filled_) {
      const uint64_t want = std::min<uint64_t>(length_, size_ - offset);
      if (file_->Seek(static_cast<int64_t>(offset), IFile::kBegin) != static_cast<int64_t>(offset)) return false;
      filled_ = ReadUpTo(file_, buffer_, static_cast<uint32_t>(want));
      start_ = offset;
      if (filled_ < n) return false;
    }
    std::memcpy(out, buffer_ + (offset - start_), n);
    return true;
  }

 private:
  IFile* file_;
  uint64_t size_;
  uint64_t start_ = 0;
  uint32_t filled_ = 0;
  static constexpr uint32_t kShort = 512;
  uint32_t length_ = 4096;
  uint8_t buffer_[65536];
};

uint64_t Decode(const uint8_t* b, uint32_t n, bool bigEndian) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t{b[bigEndian ? n - 1 - i : i]} << (8 * i);
  return v;
}

}  // namespace

bool ReadTiffHeader(IFile* file, STiffHeader& header) {
  uint8_t h[16] = {};
  if (file->Seek(0, IFile::kBegin) != 0 || ReadUpTo(file, h, 8) != 8) return false;
  const uint16_t mark = static_cast<uint16_t>(h[0] | h[1] << 8);
  if (mark == 0x4D4D || mark == 0x4550) header.bigEndian = true;
  else if (mark == 0x4949 || mark == 0x5045) header.bigEndian = false;
  else return false;
  const uint64_t version = Decode(h + 2, 2, header.bigEndian);
  if (version == 42) {
    header.big = false;
    header.firstDirectory = Decode(h + 4, 4, header.bigEndian);
    return true;
  }
  // BigTIFF: the size of an offset (8), a reserved word (0) and the first offset.
  if (version != 43 || Decode(h + 4, 2, header.bigEndian) != 8 || Decode(h + 6, 2, header.bigEndian) != 0 ||
      ReadUpTo(file, h + 8, 8) != 8)
    return false;
  header.big = true;
  header.firstDirectory = Decode(h + 8, 8, header.bigEndian);
  return true;
}

void CTiffPages::Add(uint64_t offset) {
  if (!runs_.empty()) {
    SRun& last = runs_.back();
    if (last.count == 1) {
      last.step = offset - last.first;
      ++last.count;
      ++count_;
      return;
    }
    if (offset == last.first + last.step * last.count) {
      ++last.count;
      ++count_;
      return;
    }
  }
  runs_.push_back({offset, 0, count_, 1});
  ++count_;
}

uint64_t CTiffPages::Offset(uint32_t page) const {
  // The last run that starts at or before the page.
  const auto run = std::upper_bound(runs_.begin(), runs_.end(), page,
                                    [](uint32_t p, const SRun& r) { return p < r.page; }) - 1;
  return run->first + run->step * (page - run->page);
}

bool WalkTiffPages(IFile* file, const STiffHeader& header, CTiffPages& pages) {
  const int64_t length = file->GetSize();
  if (length <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(length);
  const uint32_t countBytes = header.big ? 8 : 2;
  const uint32_t entryBytes = header.big ? 20 : 12;
  const uint32_t linkBytes = header.big ? 8 : 4;
  const uint64_t headerBytes = header.big ? 16 : 8;
  // The window lives on the heap: the walk may run on a small stack.
  const auto window = std::make_unique<CWindow>(file, size);
  // While the directories come in rising order, a link can only lead back to one of them
  // when it does not rise; past the first that falls, every offset is remembered.
  uint64_t highest = 0;
  bool rising = true;
  std::unordered_set<uint64_t> seen;
  uint8_t b[8];
  for (uint64_t at = header.firstDirectory; at != 0 && pages.size() < 0xFFFFFFFFu;) {
    if (at < headerBytes || at > size || size - at < countBytes + linkBytes) break;
    if (!window->Read(at, countBytes, b)) break;
    const uint64_t entries = Decode(b, countBytes, header.bigEndian);
    if (entries == 0 || entries > kMaxEntries) break;
    const uint64_t link = at + countBytes + entries * entryBytes;
    if (link > size - linkBytes || !window->Read(link, linkBytes, b)) break;
    if (at <= highest && pages.size() > 0) {
      if (rising) {
        for (uint32_t p = 0; p < pages.size(); ++p) seen.insert(pages.Offset(p));
        rising = false;
      }
      if (!seen.insert(at).second) break;
    } else if (!rising) {
      seen.insert(at);
    }
    highest = std::max(highest, at);
    pages.Add(at);
    const uint64_t next = Decode(b, linkBytes, header.bigEndian);
    window->Step(next > at ? next - at : 0);
    at = next;
  }
  return true;
}

}  // namespace tqa::detail
