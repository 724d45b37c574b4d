// The bytes kept for a change's check, and the check itself.

#include "platform/keptbytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/descriptor.h"
#include "platform/dirs.h"
#include "platform/transfers.h"

namespace tqa::platform {

KeptBytes::KeptBytes() = default;
KeptBytes::~KeptBytes() = default;

void KeptBytes::Start() {
  Stop();
  keeping_ = true;
}

void KeptBytes::Keep(int64_t at, const unsigned char* data, size_t n) {
  if (!keeping_ || n == 0) return;
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - at)) return Lose();
  const int64_t end = at + static_cast<int64_t>(n);
  if (spill_ == nullptr && end > NativeFile::kKeptInMemory && !Spill()) return Lose();
  if (spill_ != nullptr) {
    if (!WriteAllAt(spill_->descriptor(), data, n, at)) return Lose();
  } else {
    if (bytes_.size() < static_cast<size_t>(end)) bytes_.resize(static_cast<size_t>(end));  // a gap reads back as zeros
    std::memcpy(bytes_.data() + at, data, n);
  }
  size_ = std::max(size_, end);
}

void KeptBytes::KeepSize(int64_t size) {
  if (!keeping_ || size < 0) return;
  if (spill_ == nullptr && size > NativeFile::kKeptInMemory && !Spill()) return Lose();
  if (spill_ != nullptr) {
    if (::ftruncate(spill_->descriptor(), static_cast<off_t>(size)) != 0) return Lose();
  } else {
    bytes_.resize(static_cast<size_t>(size));
  }
  size_ = size;
}

bool KeptBytes::Read(int64_t at, void* out, size_t n) const {
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::max<int64_t>(size_ - at, 0))) return false;
  if (spill_ != nullptr) return ReadAllAt(spill_->descriptor(), out, n, at);
  if (n > 0) std::memcpy(out, bytes_.data() + at, n);
  return true;
}

// The bytes kept so far to a scratch file that holds them from then on.
bool KeptBytes::Spill() {
  auto spill = std::make_unique<NativeFile>();
  if (!spill->OpenAnonymousBeside(TempFolder() + "/tqa.tmp", 0600)) return false;
  spill->kept_.Stop();  // a scratch file is not checked itself
  if (!WriteAllAt(spill->descriptor(), bytes_.data(), bytes_.size(), 0)) return false;
  spill_ = std::move(spill);
  std::string().swap(bytes_);
  return true;
}

void KeptBytes::Lose() {
  Stop();
  lost_ = true;
}

void KeptBytes::Stop() {
  keeping_ = lost_ = false;
  std::string().swap(bytes_);
  spill_.reset();
  size_ = 0;
}

bool NativeFile::KeptWhole() {
  if (fd_ < 0) return false;
  if (tempName_.empty()) return true;
  // What this handle says of the length may be what the file system held before a
  // truncation it dropped: the length checked is the one written.
  if (!kept_.keeping() || !guard_.Close()) return false;
  const int64_t size = kept_.size();
  // Closed, for the file system to take what it holds back until the close, and opened
  // again by its name, which is ours until the rename and must lead to the same file: a
  // descriptor that has moved nothing, whose transfers go where they are asked to.
  const auto openAgain = [&]() {
    const int closed = ::close(fd_);
    fd_ = OpenRetry(tempName_.c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
                     static_cast<uint64_t>(st.st_ino) != inode_ || !S_ISREG(st.st_mode))) {
      // Another file has the name: it is left alone.
      ::close(fd_);
      fd_ = -1;
      tempName_.clear();
    }
    if (fd_ < 0) {
      // Nothing open is left: the copy goes as Close would take it.
      if (!tempName_.empty()) ::unlink(tempName_.c_str());
      tempName_.clear();
      deleteOnClose_.clear();
      read_ = write_ = positional_ = anonymous_ = stamped_ = false;
      position_ = 0;
      kept_.Stop();
      return false;
    }
    return closed == 0;
  };
  std::vector<unsigned char> meant(static_cast<size_t>(std::min<int64_t>(size, int64_t{1} << 20)));
  std::vector<unsigned char> back(meant.size());
  // Where the first read back differs, written once more from its start on a descriptor
  // opened anew; a second difference is the answer.
  for (int round = 0; round < 2; ++round) {
    if (round > 0) {
      if (!openAgain()) return false;
      for (int64_t done = 0; done < size;) {
        const auto part = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(meant.size())));
        if (!kept_.Read(done, meant.data(), part) || !WriteAllAt(fd_, meant.data(), part, done)) return false;
        done += static_cast<int64_t>(part);
      }
      // Cut only where it is longer: some file systems refuse a truncation they need not make.
      struct stat st {};
      if (::fstat(fd_, &st) != 0 || (st.st_size > size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0)) return false;
    }
    if (!Sync() || !openAgain()) return false;
    struct stat st {};
    if (!DropCached(0, size) || ::fstat(fd_, &st) != 0) return false;
    if (static_cast<int64_t>(st.st_size) != size) continue;
    bool same = true;
    for (int64_t done = 0; same && done < size;) {
      const auto part = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(meant.size())));
      if (!kept_.Read(done, meant.data(), part) || !ReadAllAt(fd_, back.data(), part, done)) return false;
      same = std::memcmp(back.data(), meant.data(), part) == 0;
      done += static_cast<int64_t>(part);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace tqa::platform
