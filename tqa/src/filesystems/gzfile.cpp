/*
 * Shows the uncompressed content of an inner file as a stream of its own, using zlib. The
 * constructor picks the form: a new file gets a TGZF header, while an existing one is read as
 * TGZF, as gzip, or passed through unchanged. One buffer holds the compressed bytes in either
 * direction. Written data are complete only after Finish, which Close and the destructor call, has
 * ended the stream and stored the size in the header. A null inner_ marks a file that is closed or
 * was never opened, and failed_ once set is not cleared.
 */
#include "tqa/gzfile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tqa {

namespace {
constexpr uint32_t kRead = 0x10;
constexpr uint32_t kWrite = 0x20;
constexpr uint8_t kGzipMagic[4] = {0x1F, 0x8B, 0x08, 0x00};
}  // namespace

struct CGZFile::Stream {
  z_stream z{};
  bool ready = false;  // init succeeded; End must run
};

// Needs exactly one of the read and write bits, an empty file for writing and a non-empty one for
// reading. The early returns leave the caller's pointer untouched; ownership moves only when the
// file is accepted.
CGZFile::CGZFile(std::unique_ptr<IFile>&& inner, uint32_t mode) {
  if (!inner) return;
  const bool reading = (mode & kRead) != 0;
  const bool writing = (mode & kWrite) != 0;
  if (reading == writing) return;
  const int64_t innerSize = inner->GetSize();
  if (writing && innerSize != 0) return;
  if (reading && innerSize <= 0) return;

  inner->Seek(0, kBegin);
  int windowBits = 15;
  if (writing) {
    static const char kMagic[4] = {'T', 'G', 'Z', 'F'};
    // The header takes 14 bytes: four of magic, two zero bytes and an eight-byte size at offset 6.
    // The size is not known yet, so zero holds its place until Finish.
    failed_ = !inner->WriteBytes(kMagic, 4) || !inner->PutBYTE(0) || !inner->PutBYTE(0) || !inner->PutInt64(0);
  } else {
    uint8_t magic[4] = {};
    const bool got = inner->ReadBytes(magic, 4);
    if (got && std::memcmp(magic, "TGZF", 4) == 0) {
      inner->Seek(2, kCurrent);
      // Skipping two bytes after the magic leads to the size at offset 6. A negative size is taken
      // as zero, so such a file reads as empty.
      size_ = std::max<int64_t>(inner->GetInt64(), 0);
      dataStart_ = 14;
    } else if (got && std::memcmp(magic, kGzipMagic, 4) == 0) {
      // A gzip file ends with its uncompressed length in four bytes, modulo 2^32. The data start
      // at 0 because zlib reads the gzip header itself.
      inner->Seek(-4, kEnd);
      size_ = inner->GetDWORD();
      dataStart_ = 0;
      inner->Seek(0, kBegin);
      // 15 is the largest window, and the 16 added to it makes zlib expect a gzip header and
      // trailer instead of its own.
      windowBits = 31;
    } else {
      // Pass-through content is read from its first byte, not after the probe.
      inner->Seek(0, kBegin);
      size_ = innerSize;
      inner_ = std::move(inner);
      return;
    }
  }

  mode_ = mode;
  inner_ = std::move(inner);
  bufferSize_ = kBufferSize;
  buffer_ = std::make_unique<uint8_t[]>(bufferSize_);
  stream_ = std::make_unique<Stream>();
  passThrough_ = false;
  z_stream& z = stream_->z;
  if (writing) {
    stream_->ready = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    z.next_out = buffer_.get();
    z.avail_out = bufferSize_;
  } else {
    z.next_in = buffer_.get();
    z.avail_in = 0;
    stream_->ready = inflateInit2(&z, windowBits) == Z_OK;
  }
}

CGZFile::~CGZFile() {
  // Close comes first because ending a written stream still needs the deflate state freed below.
  Close();
  if (stream_ && stream_->ready) {
    if (mode_ & kRead) inflateEnd(&stream_->z);
    if (mode_ & kWrite) deflateEnd(&stream_->z);
  }
}

uint32_t CGZFile::Write(const void* data, uint32_t count) {
  if (!inner_) return 0;
  if (passThrough_) return inner_->Write(data, count);
  if (!(mode_ & kWrite) || !stream_->ready || count == 0 || failed_) return 0;
  z_stream& z = stream_->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = count;
  for (;;) {
    if (z.avail_in == 0) break;
    // Compressed bytes that did not reach the inner file cannot be made again: the data
    // taken so far are lost with them, and the stream takes nothing more.
    if (z.avail_out == 0 && !FlushBuffer(bufferSize_)) {
      z.avail_in = 0;
      z.next_in = nullptr;
      return 0;
    }
    if (deflate(&z, Z_NO_FLUSH) != Z_OK) break;
  }
  // Input that deflate did not take is not counted, so the caller can see a short write. The
  // pointer is then dropped, since the caller's data need not outlive this call.
  const uint32_t consumed = count - z.avail_in;
  z.avail_in = 0;
  z.next_in = nullptr;
  position_ += consumed;
  size_ += consumed;
  return consumed;
}

// Writes the first bytes of the buffer to the inner file and makes the buffer empty.
bool CGZFile::FlushBuffer(uint32_t bytes) {
  // A short write is a failure too. The buffer is emptied even then, and failed_ keeps Write and
  // Finish from adding to a stream with a hole in it.
  const bool ok = bytes == 0 || inner_->Write(buffer_.get(), bytes) == bytes;
  if (!ok) failed_ = true;
  stream_->z.next_out = buffer_.get();
  stream_->z.avail_out = bufferSize_;
  return ok;
}

uint32_t CGZFile::Read(void* data, uint32_t count) {
  if (!inner_) return 0;
  if (passThrough_) return inner_->Read(data, count);
  if (!(mode_ & kRead) || !stream_->ready) return 0;
  const int64_t left = size_ - position_;
  if (left <= 0) return 0;
  // Never asks for more than the recorded size leaves: at position 8 of 10, a request for 5 bytes
  // becomes 2.
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, left));
  if (n == 0) return 0;
  z_stream& z = stream_->z;
  z.next_out = static_cast<Bytef*>(data);
  z.avail_out = n;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      z.next_in = buffer_.get();
      z.avail_in = inner_->Read(buffer_.get(), bufferSize_);
    }
    // The end of the stream, damaged data and an inner file with no more bytes all give something
    // other than Z_OK, so the loop ends and the caller gets what was produced so far.
    if (inflate(&z, Z_NO_FLUSH) != Z_OK) break;
  }
  const uint32_t produced = n - z.avail_out;
  z.next_out = nullptr;
  z.avail_out = 0;
  position_ += produced;
  return produced;
}

int64_t CGZFile::GetSize() { return inner_ ? size_ : 0; }

int64_t CGZFile::GetPosition() {
  if (!inner_) return 0;
  return passThrough_ ? inner_->GetPosition() : position_;
}

// Moves only when reading; a stream being written returns its position unchanged.
int64_t CGZFile::Seek(int64_t offset, uint32_t origin) {
  if (!inner_) return 0;
  if (passThrough_) return inner_->Seek(offset, origin);
  if ((mode_ & kWrite) || !stream_->ready) return position_;
  if (offset == 0 && origin == kCurrent) return position_;
  int64_t target;
  switch (origin) {
    case kBegin: target = offset; break;
    // Offsets beyond the int64 range saturate before the clamp below.
    case kCurrent: if (__builtin_add_overflow(position_, offset, &target)) target = offset < 0 ? 0 : size_; break;
    case kEnd: if (__builtin_add_overflow(size_, offset, &target)) target = offset < 0 ? 0 : size_; break;
    default: return position_;
  }
  target = std::clamp<int64_t>(target, 0, size_);
  // Inflate cannot run backwards. Going from 1000 to 200 restarts at dataStart_ with position 0
  // and then decompresses 200 bytes to throw away. Input left in the buffer belongs to the old
  // place and is dropped by zeroing avail_in.
  if (target < position_) {
    z_stream& z = stream_->z;
    z.next_in = buffer_.get();
    z.avail_in = 0;
    inflateReset(&z);
    inner_->Seek(dataStart_, kBegin);
    position_ = 0;
  }
  if (target > position_ && !skipBuffer_) skipBuffer_ = std::make_unique<uint8_t[]>(bufferSize_);
  while (target > position_) {
    const uint32_t step = static_cast<uint32_t>(std::min<int64_t>(target - position_, bufferSize_));
    // Data that end early stop the skip where they end.
    if (Read(skipBuffer_.get(), step) == 0) break;
  }
  return position_;
}

// Reaches only the inner file: bytes still in buffer_ or inside zlib stay there until the buffer
// fills or Finish runs.
void CGZFile::Flush() {
  if (inner_) inner_->Flush();
}

bool CGZFile::Sync() {
  if (!inner_) return false;
  return inner_->Sync() && !failed_;
}

void CGZFile::Close() { Finish(); }

// Can be called again: once the inner file is gone it repeats the first result. A passed-through
// file is left open here.
bool CGZFile::Finish() {
  if (!inner_) return !failed_;
  if (passThrough_) return true;
  skipBuffer_.reset();
  if ((mode_ & kWrite) && stream_->ready && !failed_) {
    z_stream& z = stream_->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    bool ended = false;
    for (;;) {
      // Emptying the buffer first gives deflate room, and also writes out what earlier Write calls
      // left in it.
      if (!FlushBuffer(bufferSize_ - z.avail_out)) break;
      const int result = deflate(&z, Z_FINISH);
      if (result == Z_STREAM_END) {
        ended = FlushBuffer(bufferSize_ - z.avail_out);
        break;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) break;
      // Z_OK with a full buffer means more output is waiting, so the loop goes on. Room left over
      // without the end of the stream means no progress, and ended stays false.
      if (z.avail_out != 0) break;
    }
    const int64_t end = inner_->GetPosition();
    // Puts the final size over the zero the constructor wrote, then returns to the end of the
    // data.
    const bool sized = inner_->Seek(6, kBegin) == 6 && inner_->PutInt64(size_) && inner_->Seek(end, kBegin) == end;
    // Synced too, so that a Finish that reports success has its bytes on the disk.
    if (!ended || !sized || !inner_->Sync()) failed_ = true;
  }
  inner_->Close();
  inner_.reset();
  return !failed_;
}

bool CGZFile::canRead() {
  if (!inner_) return false;
  return passThrough_ ? inner_->canRead() : (mode_ & kRead) != 0;
}

bool CGZFile::canWrite() {
  if (!inner_) return false;
  return passThrough_ ? inner_->canWrite() : (mode_ & kWrite) != 0;
}

}  // namespace tqa
