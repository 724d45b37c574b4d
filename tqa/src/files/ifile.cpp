// The typed helpers of IFile, written only against its virtual operations.

#include "tqa/ifile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "files/byteswap.h"
#include "files/splicing.h"

namespace tqa {

namespace {

// Builds typed values, strings, lines, arrays and gap editing on a stream's own Read, Write, Seek
// and size calls. Values pass through GetRaw and PutRaw, which reverse bytes when swapBytes is
// set; strings of a stored length are first checked against KnownRemaining and then read by
// ReadInto. The helpers work at the current position and report a short transfer as false. Some
// then seek back to where they began and others stay where the transfer stopped, so check which
// before retrying. Insert and Remove seek to absolute offsets and do not restore the position.
constexpr uint32_t kMaxTransfer = 0x40000000;  // one Read/Write call at most
constexpr size_t kReadStep = 0x100000;         // growth step of reads of unknown size

// A null pointer counts as an empty string, so PutString(nullptr) stores a length of 0 and
// succeeds.
size_t CStrLen(const char* text) { return text ? std::strlen(text) : 0; }

// Transfer buffer of Insert/Remove, chosen by the stream's size.
size_t ShiftBufferSize(int64_t size) {
  // The limits are 50, 25 and 10 MiB, each exclusive: a 30 MiB stream gets a 2 MiB buffer, one of
  // exactly 10 MiB gets 512 KiB.
  if (size > 0x3200000) return 0x500000;
  if (size > 0x1900000) return 0x200000;
  if (size > 0xA00000) return 0x100000;
  return 0x80000;
}

}  // namespace

IFile::~IFile() = default;

bool IFile::Reopen(uint32_t) { return false; }

// Flush returns nothing, so true here says only that it was called. A stream that can tell more
// overrides this, as CWriteBuffer does.
bool IFile::Sync() {
  Flush();
  return true;
}

// After a short read the value may be partly overwritten and is not reversed, so callers must not
// use it on false.
bool IFile::GetRaw(void* value, uint32_t width) {
  if (Read(value, width) != width) return false;
  if (swapBytes) files::ReverseBytes(static_cast<uint8_t*>(value), width);
  return true;
}

bool IFile::PutRaw(const void* value, uint32_t width) {
  // Reversal happens in this copy, which leaves the caller's value in native order. It also limits
  // width to 16 bytes.
  uint8_t bytes[16];
  std::memcpy(bytes, value, width);
  if (swapBytes) files::ReverseBytes(bytes, width);
  return Write(bytes, width) == width;
}

// True means that Seek ended at a position above zero; whether width bytes were really there is
// not checked.
bool IFile::SkipRaw(uint32_t width) { return Seek(width, kCurrent) > 0; }

bool IFile::GetBool(bool& value) {
  uint8_t byte = 0;
  if (Read(&byte, 1) != 1) return false;
  // Only a stored 1 is true. A byte of 2 or 0xFF gives false, yet the read itself still succeeds.
  value = byte == 1;
  return true;
}

bool IFile::GetBool() {
  bool value = false;
  return GetBool(value) && value;
}

bool IFile::PutBool(bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Write(&byte, 1) == 1;
}

bool IFile::GetGUID(SGuid& value) {
  // The three integers are reversed one by one, while the last eight bytes are a plain sequence
  // and keep their stored order.
  return GetRaw(&value.Data1, 4) && GetRaw(&value.Data2, 2) && GetRaw(&value.Data3, 2) &&
         Read(value.Data4, 8) == 8;
}

SGuid IFile::GetGUID() {
  SGuid value;
  // A read that fails midway has already filled the first fields, so the whole value is reset.
  if (!GetGUID(value)) value = SGuid{};
  return value;
}

bool IFile::PutGUID(const SGuid& value) {
  return PutRaw(&value.Data1, 4) && PutRaw(&value.Data2, 2) && PutRaw(&value.Data3, 2) &&
         Write(value.Data4, 8) == 8;
}

// Returns -1 when the stream cannot tell its size or position; callers then skip their length
// check. At or past the end the answer is 0.
int64_t IFile::KnownRemaining() {
  const int64_t size = GetSize();
  const int64_t position = GetPosition();
  if (size < 0 || position < 0) return -1;
  return size > position ? size - position : 0;
}

bool IFile::ReadInto(std::string& s, size_t n) {
  // The size a stream tells is a claim (a window's stated size, what a compressed stream's
  // header says it inflates to): it bounds the read, but memory follows the bytes that
  // actually arrive. The first block is at most a read step; later ones each at most what
  // has arrived so far, so that a hostile n or a false size costs about twice the bytes
  // the source really holds, and the result is made once at its exact size.
  s.clear();
  const int64_t known = KnownRemaining();
  // When fewer than n bytes are known to remain, limit falls below n and the final comparison with
  // n reports false, with s holding what there was.
  const size_t limit = known >= 0 ? static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(known))) : n;
  auto fill = [this](char* to, size_t want) {
    size_t done = 0;
    while (done < want) {
      // A read may deliver less than asked without being at the end, so only a read of 0 stops the
      // loop.
      const uint32_t got = Read(to + done, static_cast<uint32_t>(std::min<size_t>(want - done, kMaxTransfer)));
      if (got == 0) break;
      done += got;
    }
    return done;
  };
  const size_t first = std::min(limit, kReadStep);
  s.resize(first);
  size_t total = fill(s.data(), first);
  if (total < first || total == limit) {
    s.resize(total);
    return total == n;
  }
  std::vector<std::string> blocks;
  while (total < limit) {
    // For 5 MiB the blocks after the first are 1, 2 and 1 MiB, bringing the total from 1 to 2, 4
    // and 5 MiB.
    const size_t want = std::min(limit - total, std::max(kReadStep, total));
    std::string& block = blocks.emplace_back(want, '\0');
    const size_t got = fill(block.data(), want);
    block.resize(got);
    total += got;
    if (got < want) break;
  }
  std::string whole;
  whole.reserve(total);
  whole += s;
  for (std::string& block : blocks) {
    whole += block;
    // Swapping with an empty string frees each block as soon as it is copied, which clear() need
    // not do.
    std::string().swap(block);
  }
  s = std::move(whole);
  return total == n;
}

// ---- length-prefixed string ----

bool IFile::GetString(std::string& s) {
  uint32_t length = 0;
  if (!GetUInt32(length)) return false;
  const int64_t remaining = KnownRemaining();
  // A length beyond the end is refused before any text is read, and only the 4 length bytes have
  // to be stepped back over.
  if (remaining >= 0 && length > static_cast<uint64_t>(remaining)) {
    s.clear();
    Seek(-4, kCurrent);
    return false;
  }
  const bool all = ReadInto(s, length);
  if (all) return true;
  // s holds what arrived; padding it to the stored length would allocate what a
  // hostile length claims.
  Seek(-4 - static_cast<int64_t>(s.size()), kCurrent);
  return false;
}

std::string IFile::GetString() {
  std::string s;
  // The result cannot tell a failed read from a stored empty string; use the bool form where that
  // matters.
  if (!GetString(s)) s.clear();
  return s;
}

bool IFile::GetString(char* buffer, int size) {
  uint32_t length = 0;
  if (!GetUInt32(length)) return false;
  // One byte is kept for the NUL, so a size of 8 takes at most 7 characters. Comparing as signed
  // 64-bit makes a zero or negative size refuse every length.
  if (static_cast<int64_t>(length) >= static_cast<int64_t>(size)) {
    Seek(-4, kCurrent);
    return false;
  }
  const uint32_t got = length ? Read(buffer, length) : 0;
  if (got != length) {
    Seek(-4 - static_cast<int64_t>(got), kCurrent);
    return false;
  }
  buffer[length] = '\0';
  return true;
}

// Going through c_str() stores the text only up to its first NUL, whereas WriteString(const
// std::string&) writes all size() bytes.
bool IFile::PutString(const std::string& s) { return PutString(s.c_str()); }

bool IFile::PutString(const char* text) {
  const size_t n = CStrLen(text);
  if (n > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t length = static_cast<uint32_t>(n);
  if (!PutUInt32(length)) return false;
  const uint32_t written = length ? Write(text, length) : 0;
  if (written == length) return true;
  // Only the position is taken back; the bytes already written stay in the stream until something
  // overwrites them.
  Seek(-4 - static_cast<int64_t>(written), kCurrent);
  return false;
}

bool IFile::SkipString() {
  uint32_t length = 0;
  if (!GetUInt32(length)) return false;
  // An empty string passes too, because reading its length has already moved the position above
  // zero.
  return Seek(length, kCurrent) > 0;
}

// ---- archive string ----

namespace {

// Decodes the 1-, 3- or 7-byte length; false on a short read.
bool ReadArchiveLength(IFile& file, uint32_t& n) {
  uint8_t first = 0;
  if (!file.GetUInt8(first)) return false;
  // 0xFF is no length but a mark that a 16-bit one follows, and 0xFFFF there marks a 32-bit one.
  if (first != 0xFF) {
    n = first;
    return true;
  }
  uint16_t second = 0;
  if (!file.GetUInt16(second)) return false;
  if (second != 0xFFFF) {
    n = second;
    return true;
  }
  return file.GetUInt32(n);
}

}  // namespace

bool IFile::GetArchiveString(std::string& s) {
  uint32_t n = 0;
  if (!ReadArchiveLength(*this, n)) return false;
  const int64_t remaining = KnownRemaining();
  // Unlike GetString, a failure here does not seek back: the stream stays behind the length, and s
  // keeps its old content.
  if (remaining >= 0 && n > static_cast<uint64_t>(remaining)) return false;
  if (!ReadInto(s, n)) {
    s.clear();
    return false;
  }
  // All n bytes have been consumed by now, so the cut shortens the result without shifting the
  // next read.
  s.resize(std::strlen(s.c_str()));  // up to the first NUL
  return true;
}

std::string IFile::GetArchiveString() {
  std::string s;
  if (!GetArchiveString(s)) s.clear();
  return s;
}

bool IFile::PutArchiveString(const char* text) {
  const size_t n = CStrLen(text);
  if (n > std::numeric_limits<uint32_t>::max()) return false;
  bool ok = true;
  // Lengths equal to a mark must take the next wider form: 254 fits one byte, 255 needs three,
  // 65534 still three and 65535 seven.
  if (n < 0xFF) {
    ok = PutUInt8(static_cast<uint8_t>(n));
  } else if (n < 0xFFFF) {
    ok = PutUInt8(0xFF) && PutUInt16(static_cast<uint16_t>(n));
  } else {
    ok = PutUInt8(0xFF) && PutUInt16(0xFFFF) && PutUInt32(static_cast<uint32_t>(n));
  }
  return ok && (n == 0 || Write(text, static_cast<uint32_t>(n)) == n);
}

bool IFile::SkipArchiveString() {
  uint32_t n = 0;
  if (!ReadArchiveLength(*this, n)) return false;
  return Seek(n, kCurrent) > 0;
}

// ---- fixed-length and plain strings ----

bool IFile::GetFixedLengthString(std::string& s, uint32_t length) {
  const int64_t remaining = KnownRemaining();
  if (remaining >= 0 && length > static_cast<uint64_t>(remaining)) {
    s.clear();
    return false;
  }
  // On success s has exactly length bytes, including any NUL padding from the stream.
  if (ReadInto(s, length)) return true;
  if (!s.empty()) s[0] = '\0';  // holds what arrived, never more than that
  return false;
}

bool IFile::GetFixedLengthString(char* buffer, uint32_t length) { return ReadString(buffer, length); }

bool IFile::PutFixedLengthString(const char* text, uint32_t length) {
  const size_t n = CStrLen(text);
  if (n > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t part = static_cast<uint32_t>(std::min<size_t>(n, length));
  if (part && Write(text, part) != part) return false;
  // Pads the field with zeros: "abc" in a field of 8 gets five. Text that fills or exceeds the
  // field is stored without a terminator.
  if (n < length) return WriteZeros(length - n);
  return true;
}

bool IFile::ReadString(char* buffer, uint32_t length) {
  const uint32_t got = length ? Read(buffer, length) : 0;
  // The buffer must hold length + 1 bytes, since the second NUL goes behind the full length even
  // when less arrived.
  buffer[got] = '\0';  // keeps what arrived terminated
  buffer[length] = '\0';
  return got == length;
}

bool IFile::WriteString(const std::string& s) {
  if (s.size() > std::numeric_limits<uint32_t>::max()) return false;
  return WriteBytes(s.data(), static_cast<uint32_t>(s.size()));
}

bool IFile::WriteString(const char* text) {
  const size_t n = CStrLen(text);
  if (n > std::numeric_limits<uint32_t>::max()) return false;
  return WriteBytes(text, static_cast<uint32_t>(n));
}

// ---- lines ----

bool IFile::GetLine(char* buffer, int size) {
  if (size <= 0) return false;
  // Reads ahead by a full buffer and gives back what lies behind the line end. For "ab\r\ncd" and
  // size 16, n is 6 and the newline is at 3, so the step is -2 and the next read starts at 'c'.
  const uint32_t n = Read(buffer, static_cast<uint32_t>(size));
  if (n == 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (buffer[i] == '\r') {
      buffer[i] = '\0';
    } else if (buffer[i] == '\n') {
      buffer[i] = '\0';
      Seek(static_cast<int64_t>(i) - n + 1, kCurrent);
      return true;
    }
  }
  // A read shorter than the buffer is taken as the end of the stream, so a last line needs no
  // newline.
  if (n < static_cast<uint32_t>(size)) {
    buffer[n] = '\0';
    return true;
  }
  // No newline in a full buffer leaves no room for a NUL either; the position goes back so that
  // the caller can retry with a larger buffer.
  Seek(-static_cast<int64_t>(n), kCurrent);
  return false;
}

// ---- UTF-8 characters ----

bool IFile::GetUTF8Character(char32_t& c) {
  uint8_t lead = 0;
  if (Read(&lead, 1) != 1) return false;
  if (lead < 0x80) {
    c = lead;
    return true;
  }
  int follow = 0;
  char32_t value = 0;
  // The lead byte gives the number of following bytes and the top bits. E2 82 AC starts with 2,
  // becomes 0x82 and ends as 0x20AC.
  if ((lead & 0xE0) == 0xC0) {
    follow = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    follow = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    follow = 3, value = lead & 0x07;
  } else if ((lead & 0xFC) == 0xF8) {
    follow = 4, value = lead & 0x03;
  } else if ((lead & 0xFE) == 0xFC) {
    follow = 5, value = lead & 0x01;
  } else {
    // Bytes 0x80 to 0xBF, 0xFE and 0xFF cannot lead. The byte stays consumed and c is untouched.
    return false;
  }
  for (int k = 0; k < follow; ++k) {
    uint8_t byte = 0;
    if (Read(&byte, 1) != 1) return false;
    value = (value << 6) | (byte & 0x3F);
  }
  c = value;
  return true;
}

char32_t IFile::GetUTF8Character() {
  char32_t c = 0;
  // 0 stands for failure as well as for a stored NUL character.
  return GetUTF8Character(c) ? c : 0;
}

bool IFile::PutUTF8Character(char32_t c) {
  const uint32_t v = c;
  int follow;
  uint8_t lead;
  if (v < 0x80) {
    follow = 0, lead = static_cast<uint8_t>(v);
  } else if (v < 0x800) {
    follow = 1, lead = static_cast<uint8_t>(0xC0 | (v >> 6));
  } else if (v < 0x10000) {
    follow = 2, lead = static_cast<uint8_t>(0xE0 | (v >> 12));
  } else if (v < 0x200000) {
    follow = 3, lead = static_cast<uint8_t>(0xF0 | (v >> 18));
  } else if (v <= 0x3FFFFFF) {
    follow = 4, lead = static_cast<uint8_t>(0xF8 | (v >> 24));
  } else {
    follow = 5, lead = static_cast<uint8_t>(0xFC | ((v >> 30) & 0x01));
  }
  Write(&lead, 1);
  // Sends the remaining bits six at a time, highest first: 0x20AC has lead E2, followed by 82 and
  // AC.
  for (int k = follow - 1; k >= 0; --k) {
    const uint8_t byte = static_cast<uint8_t>(0x80 | ((v >> (6 * k)) & 0x3F));
    Write(&byte, 1);
  }
  return true;
}

// ---- bytes and arrays ----

bool IFile::ReadBytes(void* data, uint32_t count) { return count == 0 || Read(data, count) == count; }

bool IFile::WriteBytes(const void* data, uint32_t count) { return count == 0 || Write(data, count) == count; }

bool IFile::ReadArray(void* data, uint32_t count, uint32_t elementSize) {
  // The product needs 64 bits: 0x20000000 elements of 8 bytes would come out as 0 in 32.
  const uint64_t total = uint64_t{count} * elementSize;
  if (total == 0) return true;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  for (uint64_t done = 0; done < total;) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(total - done, kMaxTransfer));
    if (Read(bytes + done, step) != step) return false;
    done += step;
  }
  // Reversal waits for the whole array, since a transfer step may end inside an element. After a
  // failed read the bytes are still in stream order.
  if (swapBytes) files::ReverseElements(bytes, count, elementSize);
  return true;
}

bool IFile::WriteArray(const void* data, uint32_t count, uint32_t elementSize) {
  const uint64_t total = uint64_t{count} * elementSize;
  if (total == 0) return true;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!swapBytes || elementSize == 1) {
    for (uint64_t done = 0; done < total;) {
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(total - done, kMaxTransfer));
      if (Write(bytes + done, step) != step) return false;
      done += step;
    }
    return true;
  }
  // Reverse a copy, a bounded block of whole elements at a time.
  const uint64_t perBlock = std::max<uint64_t>(1, 0x10000 / elementSize);
  // Elements of 12 bytes go 5461 to a block, 65532 bytes; an element above 64 KiB forms a block
  // alone.
  const uint64_t blockBytes = perBlock * elementSize;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[std::min(blockBytes, total)]);
  if (!copy) return false;
  for (uint64_t first = 0; first < count; first += perBlock) {
    const uint64_t n = std::min<uint64_t>(perBlock, count - first);
    std::memcpy(copy.get(), bytes + first * elementSize, n * elementSize);
    files::ReverseElements(copy.get(), n, elementSize);
    const uint32_t step = static_cast<uint32_t>(n * elementSize);  // at most max(64 KiB, elementSize)
    if (Write(copy.get(), step) != step) return false;
  }
  return true;
}

bool IFile::WriteZeros(uint64_t count) {
  static const uint8_t zeros[512] = {};
  while (count > 0) {
    const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof zeros));
    if (Write(zeros, step) != step) return false;
    count -= step;
  }
  return true;
}

bool IFile::Insert(int64_t position, uint64_t count) {
  if (position < 0) return false;
  const int64_t size = GetSize();
  if (position >= size || count == 0) return true;
  // Keeps size + count, and with it every shifted offset below, within int64_t.
  if (count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - size)) return false;
  if (auto* spliced = dynamic_cast<detail::ISplicing*>(this)) return spliced->InsertGap(position, count);
  const size_t bufferSize = ShiftBufferSize(size);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (!buffer) return false;
  // The gap is not cleared here: its bytes are whatever the stream holds there, and the caller is
  // expected to fill it.
  const int64_t shift = static_cast<int64_t>(count);
  int64_t tail = size - position;
  // From the end backwards, so that the moving block never overwrites bytes not yet moved.
  int64_t chunk = std::min<int64_t>(bufferSize, tail);
  int64_t source = size - chunk;
  while (tail > 0) {
    const uint32_t n = static_cast<uint32_t>(chunk);
    if (Seek(source, kBegin) != source || Read(buffer.get(), n) != n) return false;
    if (Seek(source + shift, kBegin) != source + shift || Write(buffer.get(), n) != n) return false;
    tail -= chunk;
    chunk = std::min<int64_t>(bufferSize, tail);
    // Stepping back by the next chunk rather than the last makes the final block start exactly at
    // position. A 1200 KiB tail from offset 0 moves from 688, 176 and 0 KiB.
    source -= chunk;
  }
  return true;
}

bool IFile::Remove(int64_t position, uint64_t count) {
  if (position < 0) return false;
  const int64_t size = GetSize();
  if (position >= size || count == 0) return true;  // nothing there to remove
  if (auto* spliced = dynamic_cast<detail::ISplicing*>(this)) return spliced->RemoveRange(position, count);
  const size_t bufferSize = ShiftBufferSize(size);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (!buffer) return false;
  int64_t destination = position;
  // When the range reaches the end nothing has to move and cutting the stream is enough. The test
  // also keeps position + count from overflowing.
  if (count < static_cast<uint64_t>(size - position)) {
    int64_t source = position + static_cast<int64_t>(count);
    for (;;) {
      if (Seek(source, kBegin) != source) return false;
      const uint32_t n = Read(buffer.get(), static_cast<uint32_t>(bufferSize));
      if (n == 0) break;
      // Going forwards is right here because the destination lies below the source, so a write
      // covers only bytes already read.
      if (Seek(destination, kBegin) != destination || Write(buffer.get(), n) != n) return false;
      source += n;
      destination += n;
    }
    if (source != size) return false;  // the tail did not read to its end
  }
  // Cut only after the whole tail has moved. Removing 30 bytes at 20 from a stream of 100 moves 50
  // bytes and leaves destination at 70.
  return SetSize(destination);
}

}  // namespace tqa
