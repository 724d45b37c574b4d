// The bytes kept for a change's check, and the check itself.

#include "platform/keptbytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/descriptor.h"
#include "platform/transfers.h"

namespace tqa::platform {
namespace {

// The CRC-32 of n bytes and the zeros after them up to a block's length.
uint32_t BlockCrc(const unsigned char* data, size_t n) {
  static const std::string zeros(static_cast<size_t>(KeptBytes::kBlock), '\0');
  uLong crc = ::crc32(0, data, static_cast<uInt>(n));
  return static_cast<uint32_t>(
      ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(KeptBytes::kBlock - static_cast<int64_t>(n))));
}

std::atomic<int64_t> heldAtMost{NativeFile::kKeptInMemory};

}  // namespace

int64_t KeptBytes::SetHeldAtMost(int64_t bytes) { return heldAtMost.exchange(std::max<int64_t>(bytes, 0)); }

void KeptBytes::Start() {
  Stop();
  keeping_ = true;
}

void KeptBytes::Stop() {
  keeping_ = false;
  blocks_.clear();
  heldBytes_ = checked_ = size_ = lowestHeld_ = 0;
}

void KeptBytes::Lose() { Stop(); }

bool KeptBytes::Fetch(int64_t b, const SBlock& block, std::string& out) {
  const int64_t start = b * kBlock;
  const auto n = static_cast<size_t>(std::min(kBlock, size_ - start));
  out.assign(static_cast<size_t>(kBlock), '\0');
  // What the file system holds back until a close goes in first; then a descriptor of its
  // own, which has moved nothing, reads the block as asked.
  if (!owner_.guard_.Close()) return false;
  const int fd = owner_.OpenSelf(O_RDONLY);
  const bool got = fd >= 0 && ReadAllAt(fd, out.data(), n, start);
  if (fd >= 0) ::close(fd);
  return got && BlockCrc(reinterpret_cast<const unsigned char*>(out.data()), n) == block.crc;
}

KeptBytes::SBlock* KeptBytes::Hold(int64_t b) {
  auto it = blocks_.find(b);
  if (it == blocks_.end()) {
    it = blocks_.emplace(b, SBlock{std::string(static_cast<size_t>(kBlock), '\0'), 0}).first;
    heldBytes_ += kBlock;
    lowestHeld_ = std::min(lowestHeld_, b);
  } else if (it->second.bytes.empty()) {
    std::string bytes;
    if (!Fetch(b, it->second, bytes)) return nullptr;
    it->second.bytes = std::move(bytes);
    heldBytes_ += kBlock;
    --checked_;
    lowestHeld_ = std::min(lowestHeld_, b);
  }
  return &it->second;
}

void KeptBytes::Check() {
  const int64_t most = heldAtMost.load(std::memory_order_relaxed);
  // From the lowest block that may be held: a long copy written in order walks past its
  // checked blocks once, not at every block it adds.
  auto it = blocks_.lower_bound(lowestHeld_);
  for (; heldBytes_ > most && it != blocks_.end(); ++it) {
    lowestHeld_ = it->first;
    SBlock& block = it->second;
    if (block.bytes.empty()) continue;
    const int64_t start = it->first * kBlock;
    block.crc = BlockCrc(reinterpret_cast<const unsigned char*>(block.bytes.data()),
                         static_cast<size_t>(std::clamp<int64_t>(size_ - start, 0, kBlock)));
    std::string().swap(block.bytes);
    heldBytes_ -= kBlock;
    ++checked_;
  }
}

void KeptBytes::Keep(int64_t at, const unsigned char* data, size_t n) {
  if (!keeping_ || n == 0) return;
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - at)) return Lose();
  const int64_t end = at + static_cast<int64_t>(n);
  // A block checked while shorter holds zeros past the former length in its CRC, as the
  // longer file does there until this write.
  for (int64_t done = at; done < end;) {
    const int64_t b = done / kBlock, offset = done - b * kBlock;
    const int64_t part = std::min(kBlock - offset, end - done);
    SBlock* block = Hold(b);
    if (block == nullptr) return Lose();
    std::memcpy(block->bytes.data() + offset, data + (done - at), static_cast<size_t>(part));
    done += part;
  }
  size_ = std::max(size_, end);
  Check();
}

void KeptBytes::KeepSize(int64_t size) {
  if (!keeping_ || size < 0) return;
  if (size < size_) {
    const int64_t b = size / kBlock, offset = size - b * kBlock;
    // The bytes cut off read back as zeros where the file grows again.
    // A block kept by its CRC alone cannot be proved once the file system has cut it.
    if (const auto cut = blocks_.find(b); offset > 0 && cut != blocks_.end()) {
      if (cut->second.bytes.empty()) return Lose();
      std::memset(cut->second.bytes.data() + offset, 0, static_cast<size_t>(kBlock - offset));
    }
    for (auto it = blocks_.lower_bound(offset > 0 ? b + 1 : b); it != blocks_.end(); it = blocks_.erase(it)) {
      if (it->second.bytes.empty())
        --checked_;
      else
        heldBytes_ -= kBlock;
    }
  }
  size_ = size;
  Check();
}

bool KeptBytes::Read(int64_t at, void* out, size_t n) {
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::max<int64_t>(size_ - at, 0))) return false;
  auto* to = static_cast<unsigned char*>(out);
  std::string fetched;
  for (int64_t done = at; done < at + static_cast<int64_t>(n);) {
    const int64_t b = done / kBlock, offset = done - b * kBlock;
    const auto part = static_cast<size_t>(std::min(kBlock - offset, at + static_cast<int64_t>(n) - done));
    const auto it = blocks_.find(b);
    if (it == blocks_.end()) {
      std::memset(to, 0, part);
    } else if (!it->second.bytes.empty()) {
      std::memcpy(to, it->second.bytes.data() + offset, part);
    } else {
      if (!Fetch(b, it->second, fetched)) return false;
      std::memcpy(to, fetched.data() + offset, part);
    }
    to += part;
    done += static_cast<int64_t>(part);
  }
  return true;
}

bool KeptBytes::Matches(int64_t b, const unsigned char* data, size_t n) const {
  const auto it = blocks_.find(b);
  if (it == blocks_.end()) return std::all_of(data, data + n, [](unsigned char c) { return c == 0; });
  if (!it->second.bytes.empty()) return std::memcmp(it->second.bytes.data(), data, n) == 0;
  return BlockCrc(data, n) == it->second.crc;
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
  // Read back and compared in whole blocks of what was kept.
  constexpr int64_t kRun = 16 * KeptBytes::kBlock;
  std::vector<unsigned char> meant(static_cast<size_t>(std::min<int64_t>(size, kRun)));
  std::vector<unsigned char> back(meant.size());
  // Where the first read back differs, written once more from its start on a descriptor
  // opened anew, where every byte is still held; a second difference is the answer.
  for (int round = 0; round < (kept_.held() ? 2 : 1); ++round) {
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
      if (!ReadAllAt(fd_, back.data(), part, done)) return false;
      for (size_t in = 0; same && in < part; in += static_cast<size_t>(KeptBytes::kBlock)) {
        const size_t n = std::min(part - in, static_cast<size_t>(KeptBytes::kBlock));
        same = kept_.Matches(KeptBytes::BlockOf(done + static_cast<int64_t>(in)), back.data() + in, n);
      }
      done += static_cast<int64_t>(part);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace tqa::platform
