// The FUSE guard: own descriptors for writes and reads, the last byte given again, reads
// behind and asked ahead.

#include "platform/fuseguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
  writerAt_ = readerAt_ = end_ = lastReadAt_ = -1;
  fetchedFrom_ = fetchedTo_ = 0;
  lastKnown_ = false;
}

bool FuseGuard::Close() {
  CloseChecked(reader_);
  return CloseChecked(writer_) == 0;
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
    const int64_t stop = at + r;
    // One that ends short of the end leaves the last byte as it was.
    if (end_ >= 0 && stop >= end_) end_ = stop, lastByte_ = p[r - 1], lastKnown_ = true;
    at = writerAt_ = stop;
    return r;
  });
}

// A FUSE daemon is handed each read the page cache misses, a round trip each (and
// fusefat walks the file's clusters from its start for each one that does not go on from
// the last). The kernel reads ahead of reads that go on from the last, but a read that
// goes back is given its own pages alone: a recording walked backwards (a user scrubbing
// back through it) cost a round trip every few small frames, ten times and more the walk
// forwards. A read that goes back, to before the bytes read so last, is made as one read
// of the kFetchBehind bytes that end where it ends (one request to the daemon), whose
// pages the reads behind it then find; where the file is guarded, on a descriptor opened
// anew, which has moved nothing before. Asking the kernel for those pages alone
// (POSIX_FADV_WILLNEED) came to more requests, and waiting for them. False where the read
// is not such a read or could not be made so (the caller then reads as it would have).
bool FuseGuard::ReadBehind(NativeFile& file, int64_t at, unsigned char* data, uint32_t count) {
  const int64_t last = lastReadAt_;
  lastReadAt_ = at;
  const int64_t to = at + count;
  if (last < 0 || at >= last || count == 0 || count >= kFetchBehind) return false;
  if (at >= fetchedFrom_ && to <= fetchedTo_) {
    // Once the reads reach the last bytes asked for, the ones before those are asked for.
    if (at < fetchedFrom_ + kFetchBehind) AskBehind(file.fd_);
    return false;
  }
  const int64_t from = std::max<int64_t>(0, to - kFetchBehind);
  int fd = file.fd_;
  if (byDescriptor_) {
    CloseChecked(reader_);
    reader_ = file.OpenSelf(O_RDONLY);
    readerAt_ = -1;
    if (reader_ < 0) return false;
    fd = reader_;
  }
  thread_local std::vector<unsigned char> fetched;
  fetched.resize(static_cast<size_t>(to - from));
  // Short (the read reaches past the end): read as asked.
  if (!ReadAllAt(fd, fetched.data(), fetched.size(), from)) return false;
  std::memcpy(data, fetched.data() + (at - from), count);
  fetchedFrom_ = from;
  fetchedTo_ = to;
  if (byDescriptor_) readerAt_ = to;
  AskBehind(file.fd_);
  return true;
}

// The kFetchBehind bytes before those read or asked for so, asked for without waiting
// (POSIX_FADV_WILLNEED: the kernel sends the request and the daemon answers while the
// reads take what is in), as the kernel reads ahead of reads that go on; only where the
// file is not guarded, whose daemon places every read at its offset.
void FuseGuard::AskBehind(int fd) {
  if (byDescriptor_ || fetchedFrom_ <= 0) return;
  const int64_t below = std::max<int64_t>(0, fetchedFrom_ - kFetchBehind);
  (void)::posix_fadvise(fd, static_cast<off_t>(below), static_cast<off_t>(fetchedFrom_ - below), POSIX_FADV_WILLNEED);
  fetchedFrom_ = below;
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
