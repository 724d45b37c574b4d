// The FUSE guard: own descriptors for writes and reads, the last byte given again, reads
// behind and asked ahead.

#include "platform/fuseguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/descriptor.h"
#include "platform/faults.h"
#include "platform/transfers.h"

namespace tqa::platform {
namespace {

// How much ReadBehind reads at once: what one read request to a FUSE daemon carries by
// default (32 pages). More comes to several requests, one after the other, and took
// longer on exFAT through FUSE.
constexpr int64_t kFetchBehind = 128 * 1024;
// How far a fetch reaches past the read it is made for: the rest of a frame whose header
// was the read (a walk backwards reads each frame forwards) comes from it too.
constexpr int64_t kFetchAfter = 8 * 1024;

}  // namespace

void FuseGuard::Start(EPlacing placing, bool dsync) {
  placing_ = placing;
  byDescriptor_ = placing == EPlacing::ByDescriptor;
  dsync_ = dsync;
}

void FuseGuard::Stop() {
  Close();
  placing_ = EPlacing::Local;
  fresh_ = byDescriptor_ = dsync_ = false;
  writerAt_ = readerAt_ = end_ = lastReadAt_ = lastReadEnd_ = -1;
  askedFrom_ = askedTo_ = 0;
  std::vector<unsigned char>().swap(fetched_);
  fetchedAt_ = 0;
  lastKnown_ = false;
}

bool FuseGuard::Close() {
  CloseChecked(reader_);
  const bool patched = CloseChecked(patcher_) == 0;
  patcherAt_ = -1;
  return CloseChecked(writer_) == 0 && patched;
}

bool FuseGuard::LastByte(NativeFile& file, int64_t end, unsigned char& out) {
  if (end_ == end && lastKnown_) {
    out = lastByte_;
    return true;
  }
  if (file.kept_.keeping() && file.kept_.Read(end - 1, &out, 1)) return true;
  // A descriptor of its own, which has moved nothing: its one read is placed as asked.
  const int fd = file.OpenSelf(O_RDONLY);
  const bool got = fd >= 0 && ReadAllAt(fd, &out, 1, end - 1);
  if (fd >= 0) ::close(fd);
  return got;
}

bool FuseGuard::WriterFor(NativeFile& file, int64_t at) {
  if (writer_ >= 0 && writerAt_ == at) return true;
  // The former writer closes first: it must not write on from a length another gives.
  if (!Close()) return false;
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0) return false;
  const int64_t end = static_cast<int64_t>(st.st_size);
  if (end != end_) end_ = end, lastKnown_ = false;
  writer_ = file.OpenSelf((file.read_ ? O_RDWR : O_WRONLY) | (dsync_ ? O_DSYNC : 0));
  if (writer_ < 0) return false;
  writerAt_ = -1;
  if (at < end || (at == 0 && end == 0)) return true;
  // At or past the end: from the last byte on, through zeros up to at.
  unsigned char last = 0;
  if (end > 0 && !LastByte(file, end, last)) return false;
  const int64_t from = end > 0 ? end - 1 : 0;
  std::vector<unsigned char> lead(static_cast<size_t>(std::min<int64_t>(at - from, int64_t{1} << 20)), 0);
  if (end > 0) lead[0] = last;
  for (int64_t done = from; done < at;) {
    const auto part = static_cast<size_t>(std::min<int64_t>(at - done, static_cast<int64_t>(lead.size())));
    if (!WriteAllAt(writer_, lead.data(), part, done)) return false;
    if (done == from && end > 0) lead[0] = 0;
    done += static_cast<int64_t>(part);
  }
  writerAt_ = end_ = at;
  lastByte_ = at > end ? 0 : last;
  lastKnown_ = true;
  return true;
}

uint32_t FuseGuard::Write(NativeFile& file, int64_t at, const unsigned char* data, uint32_t count, bool faults) {
  if (count == 0) return 0;
  if (byDescriptor_ && writer_ >= 0 && writerAt_ == end_ && at != writerAt_ && at >= 0 && end_ >= 0 &&
      count <= end_ - at)
    return Patch(file, at, data, count, faults);
  if (!WriterFor(file, at)) return 0;
  return Transfer(data, count, [this, &file, faults, at](const unsigned char* p, size_t n) mutable {
    const ssize_t r = faults && file.Fault(kFaultWrite, n) ? ssize_t{-1} : ::pwrite(writer_, p, n, static_cast<off_t>(at));
    if (r <= 0) {
      writerAt_ = -1;  // what it did is unknown: the next write opens anew
      return r;
    }
    file.kept_.Keep(at, p, static_cast<size_t>(r));
    // A reader opened before knows the former length: the next read opens anew.
    CloseChecked(reader_);
    fetched_.clear();
    const int64_t stop = at + r;
    // One that ends short of the end leaves the last byte as it was.
    if (end_ >= 0 && stop >= end_) end_ = stop, lastByte_ = p[r - 1], lastKnown_ = true;
    at = writerAt_ = stop;
    return r;
  });
}

// A write inside the file while the writer's descriptor stands at the end (a frame's
// count put back in the header between two frames appended): on a descriptor of its own,
// the patcher, opened for it where it does not go on from the patcher's last write (a
// descriptor that has moved nothing is placed where asked, and one that goes on from its
// last write too), the former closed first, so that what the daemon holds back until a
// close is in; Sync closes it too. The writer's descriptor goes on appending from the end
// it left, which no other descriptor has moved, without the open and the walk over the
// file's clusters that a descriptor opened at the end costs fusefat, the longer the file
// the slower. False (0) where a close, the open or the write fails.
uint32_t FuseGuard::Patch(NativeFile& file, int64_t at, const unsigned char* data, uint32_t count, bool faults) {
  if (patcher_ < 0 || patcherAt_ != at) {
    patcherAt_ = -1;
    if (CloseChecked(patcher_) != 0) return 0;
    patcher_ = file.OpenSelf((file.read_ ? O_RDWR : O_WRONLY) | (dsync_ ? O_DSYNC : 0));
    if (patcher_ < 0) return 0;
  }
  const uint32_t done = Transfer(data, count, [this, &file, faults, at](const unsigned char* p, size_t n) mutable {
    const ssize_t r = faults && file.Fault(kFaultWrite, n) ? ssize_t{-1} : ::pwrite(patcher_, p, n, static_cast<off_t>(at));
    if (r > 0) file.kept_.Keep(at, p, static_cast<size_t>(r)), at += r;
    return r;
  });
  CloseChecked(reader_);
  fetched_.clear();
  // Short, what it did is unknown: the next patch opens anew.
  patcherAt_ = done == count ? at + done : -1;
  if (done > 0 && at + done == end_) lastByte_ = data[done - 1];
  return done;
}

// A FUSE daemon is handed each read the page cache misses, a round trip each (and
// fusefat walks the file's clusters from its start for each descriptor opened anew, a
// guarded read that does not go on from the last). The kernel reads ahead of reads that
// go on from the last, but a read that goes back is given its own pages alone: a
// recording walked backwards (a user scrubbing back through it) cost a round trip every
// few small frames, ten times and more the walk forwards. So reads are fetched:
// - a read that goes back, to before the bytes read last, is made as one read of the
//   kFetchBehind bytes that end kFetchAfter past its end (one request to the daemon);
// - so is a read that jumps far forward into the file's last kFetchBehind bytes (an
//   index at the end, read at the open), so that the frames just before it, which a
//   reader that opens a recording at its end reads next, are in as well.
// A fetch of a guarded file is made on a descriptor opened anew, which has moved nothing
// before. The bytes fetched stay until the next fetch. Reading on through a gap on the reader's descriptor instead (a walk over the
// headers of a file's parts) was tried and gave bytes from elsewhere on fusefat once the
// pages had been dropped: the kernel's read-ahead had moved that descriptor on in the
// daemon's eyes. The reads that stay inside the bytes
// fetched last are handed them with no transfer at all; a write, a truncation or a drop
// of the cached pages through this handle lets them go (another process's writes into
// them are seen at the next fetch, as the daemon's own cache would hand them). Asking
// the kernel for the pages behind a read alone (POSIX_FADV_WILLNEED) came to more
// requests, and waiting for them. False where the read is not fetched or could not be
// (the caller then reads as it would have).
bool FuseGuard::Fetch(NativeFile& file, int64_t at, unsigned char* data, uint32_t count) {
  const int64_t last = lastReadAt_, lastEnd = lastReadEnd_;
  if (at > std::numeric_limits<int64_t>::max() - count - kFetchBehind) {
    lastReadAt_ = lastReadEnd_ = -1;
    return false;
  }
  const int64_t to = at + count;
  lastReadAt_ = at;
  lastReadEnd_ = to;
  if (count == 0 || count >= kFetchBehind) return false;
  if (!fetched_.empty() && at >= fetchedAt_ && to <= fetchedAt_ + static_cast<int64_t>(fetched_.size())) {
    std::memcpy(data, fetched_.data() + (at - fetchedAt_), count);
    return true;
  }
  if (last >= 0 && at < last) return FetchRange(file, at, data, count, true);
  const int64_t before = std::max<int64_t>(lastEnd, 0);
  if (at > before + kFetchBehind) {
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0 || to > static_cast<int64_t>(st.st_size) ||
        static_cast<int64_t>(st.st_size) - to > kFetchBehind)
      return false;
    return FetchRange(file, at, data, count, false);
  }
  return false;
}

// The kFetchBehind bytes that end kFetchAfter past the read read into fetched_ in one
// read (on a guarded file, on a descriptor opened anew), and the count at at handed out of
// them; where the file ends before the read does, the read is made as asked. Behind, on a
// file that is not guarded, the bytes before are asked for.
bool FuseGuard::FetchRange(NativeFile& file, int64_t at, unsigned char* data, uint32_t count, bool behind) {
  const int64_t end = at + count + kFetchAfter, from = std::max<int64_t>(0, end - kFetchBehind);
  int fd = file.fd_;
  if (byDescriptor_) {
    CloseChecked(reader_);
    reader_ = file.OpenSelf(O_RDONLY);
    readerAt_ = -1;
    if (reader_ < 0) return false;
    fd = reader_;
  }
  fetched_.resize(static_cast<size_t>(end - from));
  const uint32_t got = Transfer(fetched_.data(), static_cast<uint32_t>(fetched_.size()),
                                [fd, where = from](unsigned char* p, size_t n) mutable {
                                  const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(where));
                                  if (r > 0) where += r;
                                  return r;
                                });
  if (byDescriptor_) readerAt_ = from + static_cast<int64_t>(got);
  fetched_.resize(got);
  if (from + static_cast<int64_t>(got) < at + count) {
    fetched_.clear();
    return false;
  }
  fetchedAt_ = from;
  const int64_t to = from + static_cast<int64_t>(got);
  std::memcpy(data, fetched_.data() + (at - from), count);
  if (!behind) return true;
  // The window of bytes fetched or asked for grows down while the fetches go on from it;
  // a fetch apart from it begins it anew.
  if (to < askedFrom_ || from > askedTo_) {
    askedFrom_ = from;
    askedTo_ = to;
  } else {
    askedFrom_ = std::min(askedFrom_, from);
    askedTo_ = std::max(askedTo_, to);
  }
  AskBehind(file.fd_);
  return true;
}

// The kFetchBehind bytes before those fetched or asked for so, asked for without waiting
// (POSIX_FADV_WILLNEED: the kernel sends the request and the daemon answers while the
// reads take what is in), as the kernel reads ahead of reads that go on; only where the
// file is not guarded, whose daemon places every read at its offset.
void FuseGuard::AskBehind(int fd) {
  if (byDescriptor_ || askedFrom_ <= 0) return;
  const int64_t below = std::max<int64_t>(0, askedFrom_ - kFetchBehind);
  (void)::posix_fadvise(fd, static_cast<off_t>(below), static_cast<off_t>(askedFrom_ - below), POSIX_FADV_WILLNEED);
  askedFrom_ = below;
}

uint32_t FuseGuard::Read(NativeFile& file, int64_t at, unsigned char* data, uint32_t count) {
  if (count == 0) return 0;
  if (reader_ < 0 || readerAt_ != at) {
    CloseChecked(reader_);
    reader_ = file.OpenSelf(O_RDONLY);
    if (reader_ < 0) return 0;
  }
  const uint32_t done = Transfer(data, count, [this, at](unsigned char* p, size_t n) mutable {
    const ssize_t r = ::pread(reader_, p, n, static_cast<off_t>(at));
    if (r > 0) at += r;
    return r;
  });
  readerAt_ = done == count ? at + done : -1;
  return done;
}


}  // namespace tqa::platform
