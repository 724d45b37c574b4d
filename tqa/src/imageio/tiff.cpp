// TIFF reading and writing on libtiff over IFile.
//
// Every handle is opened with TIFFClientOpenExt: our client procedures, our error and
// warning handlers (nothing reaches the standard streams; the latest error is kept in the
// client record as the reason a call gives in its log line) and a cap on any single
// allocation libtiff makes for a file.

#include "tqa/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "imageio/decodelimits.h"
#include "imageio/refusal.h"
#include "imageio/tiffpages.h"
#include "tqa/strings.h"
#include "updates/undorecovery.h"
#include "updates/wholefile.h"

namespace tqa {

struct CMultiPageTIFFFile::SClient {
  IFile* file = nullptr;
  bool writing = false;
  bool writeFailed = false;
  char message[256] = {};
  // Reading pixels: libtiff's first warning about the data it decodes.
  bool decoding = false;
  char warning[256] = {};
  // Reading: the file's header, the offsets of its pages' directories, the page whose
  // directory the handle holds and how many directories the handle has read.
  detail::STiffHeader header;
  detail::CTiffPages pages;
  uint32_t current = 0;
  uint32_t directoriesRead = 0;
  // The first directory libtiff is shown in place of the header's (0: the header's own),
  // so that a handle opens straight at any page.
  uint64_t firstDirectory = 0;
  // Reading: libtiff's small reads (a directory's count, entries and link, its values, a
  // small strip) served from one window of the stream, read anew where a read falls
  // outside it, so that a page of small frames costs a call or two on the stream rather
  // than half a dozen. Emptied whenever a handle opens and a page is read, so that each
  // read sees the file as it is then.
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  uint32_t windowFilled = 0;
  // Reading: the stream's size as the handle first asked for it in the call (-1: not
  // yet), which libtiff asks for at every directory and strip.
  int64_t streamSize = -1;
  // Writing pages: libtiff's small writes (a directory, its values, the link of the
  // directory before, small pixels) are held until the page is finished, and its reads of
  // what it wrote (the directory before) are answered from them, so that a page costs a
  // call or two on the stream rather than twenty. Large writes (the pixels) go straight to
  // the stream. position and size are libtiff's view of the stream, pending holds writes
  // not yet made, recent the writes of the last page finished, as the stream now holds
  // those bytes.
  struct SHeld {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };
  bool holding = false;
  uint64_t position = 0;
  uint64_t size = 0;
  std::vector<SHeld> pending;
  std::vector<SHeld> recent;
  // Pages by arithmetic. Every page of a file has the same tags, so that once a page is
  // one write from the link to its directory to its end, the next is the same bytes with
  // every offset in them moved by one stride and other pixels. When a page libtiff wrote
  // is just that of the page before it, each later page is made from the last that way,
  // in one call, without libtiff (which then writes no more). page is the last page
  // written in one write, its offsets found in its directory.
  struct SPage {
    uint64_t at = 0;  // the link to the page's directory, where its write began
    std::vector<uint8_t> bytes;
    uint64_t pixels = 0, pixelBytes = 0;  // its one strip, from at
    std::vector<uint64_t> offsets;        // its 32-bit offset fields, from at
  };
  SPage page;
  bool pageKnown = false;
  bool byArithmetic = false;
  uint64_t stride = 0;
  uint32_t pagesTried = 0;
  // The field that is to link the next page's directory (the header's first-directory
  // field, then the last directory's link to the next one), which holds 0 until then, and
  // its width; a width of 0 where it is not known. It is the last write of a page, made
  // once every other byte of the page is in the stream, so that a page cut off by a full
  // disk or a failed write is never linked: the file ends with whole pages, which every
  // reader follows.
  uint64_t linkAt = 0;
  uint32_t linkBytes = 0;
  // The last page's link was refused, yet the field holds it whole: the page is in the
  // file, linked, and the disk takes nothing more.
  bool linkedThenRefused = false;
};

namespace {

using SClient = CMultiPageTIFFFile::SClient;

constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;
// Reads of up to kWindowRead bytes go through the client's window of kWindow bytes.
constexpr uint64_t kWindowRead = 2048;
constexpr uint32_t kWindow = 8192;
constexpr uint32_t kTiffMaxTransfer = 0xFFFFFFFFu;

// Puts the offset libtiff is to take for the first directory over the header's own field
// in bytes read from the stream at `at`.
void ShowFirstDirectory(const SClient& c, uint64_t at, uint8_t* data, uint64_t n) {
  const uint64_t field = c.header.big ? 8 : 4, length = c.header.big ? 8 : 4;
  for (uint64_t i = std::max(at, field); i < std::min(at + n, field + length); ++i) {
    const uint64_t k = i - field;  // byte k of the field in the file's order
    data[i - at] = static_cast<uint8_t>(c.firstDirectory >> (8 * (c.header.bigEndian ? length - 1 - k : k)));
  }
}

// Writes at most this large are held while a page is written.
constexpr uint64_t kHeldWrite = 64 << 10;

// The bytes of [at, at + n) when one held write holds them all.
const SClient::SHeld* HeldRange(const std::vector<SClient::SHeld>& held, uint64_t at, uint64_t n) {
  for (const SClient::SHeld& h : held)
    if (at >= h.at && at + n <= h.at + h.bytes.size()) return &h;
  return nullptr;
}

bool Overlaps(const std::vector<SClient::SHeld>& held, uint64_t at, uint64_t n) {
  for (const SClient::SHeld& h : held)
    if (at < h.at + h.bytes.size() && h.at < at + n) return true;
  return false;
}

// The bytes the stream holds at [at, at + n) when one of the recent writes holds them all.
const uint8_t* Known(const std::vector<SClient::SHeld>& recent, uint64_t at, uint64_t n) {
  const SClient::SHeld* h = HeldRange(recent, at, n);
  return h != nullptr ? h->bytes.data() + (at - h->at) : nullptr;
}

// The system's reason for a write that failed, " (No space left on device)", from the
// errno zeroed before it: the native file system sets it, a caller's stream may not.
std::string WriteReason(int error) {
  return error != 0 ? " (" + detail::ErrorText(error) + ")" : std::string();
}

// Writes the link to a page all of whose other bytes are in the stream. Where the write
// fails (the client failed), what the field holds decides: the whole link (the page is in
// the file, linked: linkedThenRefused), or a part of it, which is put back to the 0 it
// held so that no link leads past the pages written whole. False when the page is not
// linked.
bool LinkPage(SClient& c, uint64_t at, const uint8_t* link, uint32_t n) {
  const auto seek = [&] { return c.file->Seek(static_cast<int64_t>(at), IFile::kBegin) == static_cast<int64_t>(at); };
  errno = 0;
  if (seek() && c.file->WriteBytes(link, n)) return true;
  const std::string reason = WriteReason(errno);
  c.writeFailed = true;
  uint8_t now[8] = {};
  const bool read = n <= sizeof now && seek() && c.file->ReadBytes(now, n);
  if (read && std::memcmp(now, link, n) == 0) {
    c.linkedThenRefused = true;
    std::snprintf(c.message, sizeof c.message,
                  "the page is in the file, but the disk refused a write of its link at offset %llu%s: no later "
                  "page is taken",
                  static_cast<unsigned long long>(at), reason.c_str());
    return true;
  }
  static constexpr uint8_t kZero[8] = {};
  const bool zero = read && std::memcmp(now, kZero, n) == 0;
  const bool putBack = zero || (n <= sizeof kZero && seek() && c.file->WriteBytes(kZero, n));
  std::snprintf(c.message, sizeof c.message,
                putBack ? "the link at offset %llu to the page cannot be written%s"
                        : "the link at offset %llu to the page cannot be written%s, nor put back to 0",
                static_cast<unsigned long long>(at), reason.c_str());
  return false;
}

// The link field of the directory at `directory` in the bytes the stream now holds, from
// the recent writes; false where they do not hold its entry count.
bool NextLinkField(SClient& c, uint64_t directory) {
  const bool big = c.linkBytes == 8;
  const uint64_t countBytes = big ? 8 : 2;
  const uint8_t* count = Known(c.recent, directory, countBytes);
  if (count == nullptr) return false;
  uint64_t entries = 0;
  if (big) {
    std::memcpy(&entries, count, 8);
  } else {
    uint16_t n16 = 0;
    std::memcpy(&n16, count, 2);
    entries = n16;
  }
  if (entries > 0xFFFF) return false;
  c.linkAt = directory + countBytes + entries * (big ? 20 : 12);
  return true;
}

// Writes the bytes of h from `from` to `to`: false (and the client failed) when they fall
// short.
bool WriteRange(SClient& c, const SClient::SHeld& h, uint64_t from, uint64_t to) {
  if (from >= to || c.writeFailed) return !c.writeFailed;
  errno = 0;
  if (c.file->Seek(static_cast<int64_t>(from), IFile::kBegin) != static_cast<int64_t>(from) ||
      !c.file->WriteBytes(h.bytes.data() + (from - h.at), static_cast<uint32_t>(to - from))) {
    c.writeFailed = true;
    std::snprintf(c.message, sizeof c.message, "%llu bytes at offset %llu cannot be written%s",
                  static_cast<unsigned long long>(to - from), static_cast<unsigned long long>(from),
                  WriteReason(errno).c_str());
  }
  return !c.writeFailed;
}

// Makes the held writes, in the order of their offsets, joined where they touch or where
// the bytes between them are known from the page before (the link to a page's directory
// lies in the directory before, a few values short of the new page); where libtiff linked
// a page in them, the link goes last, on its own: false (and the client failed) when one
// falls short.
bool WriteHeld(SClient& c) {
  const uint64_t linkAt = c.linkAt, linkBytes = c.linkBytes;
  const bool linking = linkBytes != 0 && Overlaps(c.pending, linkAt, linkBytes);
  std::sort(c.pending.begin(), c.pending.end(), [](const SClient::SHeld& a, const SClient::SHeld& b) {
    return a.at < b.at;
  });
  std::vector<SClient::SHeld> joined;
  for (SClient::SHeld& h : c.pending) {
    const uint64_t end = joined.empty() ? 0 : joined.back().at + joined.back().bytes.size();
    const uint8_t* between = !joined.empty() && end < h.at && h.at - end <= kHeldWrite
                                 ? Known(c.recent, end, h.at - end)
                                 : nullptr;
    if (between != nullptr) joined.back().bytes.insert(joined.back().bytes.end(), between, between + (h.at - end));
    if (!joined.empty() && (end == h.at || between != nullptr))
      joined.back().bytes.insert(joined.back().bytes.end(), h.bytes.begin(), h.bytes.end());
    else
      joined.push_back(std::move(h));
  }
  c.pending.clear();
  std::vector<uint8_t> link;
  for (const SClient::SHeld& h : joined) {
    const uint64_t end = h.at + h.bytes.size();
    if (linking && link.empty() && h.at <= linkAt && linkAt + linkBytes <= end) {
      const auto from = h.bytes.begin() + static_cast<std::ptrdiff_t>(linkAt - h.at);
      link.assign(from, from + static_cast<std::ptrdiff_t>(linkBytes));
      if (!WriteRange(c, h, h.at, linkAt) || !WriteRange(c, h, linkAt + linkBytes, end)) break;
    } else if (!WriteRange(c, h, h.at, end)) {
      break;
    }
  }
  c.recent = std::move(joined);
  if (c.writeFailed || link.empty()) return !c.writeFailed;
  if (!LinkPage(c, linkAt, link.data(), static_cast<uint32_t>(link.size()))) return false;
  if (c.linkedThenRefused) return false;
  // Libtiff writes in the host's order: the link is the offset of the page's directory,
  // whose own link field is the next page's.
  uint64_t directory = 0;
  if (link.size() == 8) {
    std::memcpy(&directory, link.data(), 8);
  } else {
    uint32_t d32 = 0;
    std::memcpy(&d32, link.data(), 4);
    directory = d32;
  }
  if (!NextLinkField(c, directory)) c.linkBytes = 0;
  return true;
}

// Pages by arithmetic (SClient::SPage). libtiff writes in the host's order, which the
// fields are read and written in.
uint32_t Load32(const std::vector<uint8_t>& b, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

uint16_t Load16(const std::vector<uint8_t>& b, uint64_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Bytes of one value of a field type; 0 for a type libtiff does not write in a classic
// file.
uint64_t TypeBytes(uint16_t type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: return 8;
    default: return 0;
  }
}

// In a page written from the link to its directory (its first four bytes) to its end:
// its one strip, and the places of its offsets (the link, the strip's, those of values
// kept outside the directory). False for a page of another shape (several strips, tiles,
// sub-directories, values outside the write), which is not made by arithmetic.
bool FindOffsets(SClient::SPage& p) {
  const uint64_t size = p.bytes.size();
  if (size < 4) return false;
  const uint64_t directory = Load32(p.bytes, 0);
  if (directory < p.at + 4 || directory - p.at > size - 2) return false;
  const uint64_t d = directory - p.at;
  const uint64_t end = d + 2 + 12 * uint64_t{Load16(p.bytes, d)};
  if (end > size - 4 || Load32(p.bytes, end) != 0) return false;
  p.offsets = {0};
  bool strip = false, counted = false;
  for (uint64_t e = d + 2; e < end; e += 12) {
    const uint16_t tag = Load16(p.bytes, e), type = Load16(p.bytes, e + 2);
    const uint64_t count = Load32(p.bytes, e + 4), unit = TypeBytes(type), value = Load32(p.bytes, e + 8);
    if (unit == 0 || tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_SUBIFD || tag == TIFFTAG_EXIFIFD ||
        tag == TIFFTAG_GPSIFD || tag == TIFFTAG_FREEOFFSETS)
      return false;
    if (count * unit > 4) {
      if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || value < p.at || value - p.at > size ||
          count * unit > size - (value - p.at))
        return false;
      p.offsets.push_back(e + 8);
    } else if (tag == TIFFTAG_STRIPOFFSETS) {
      if (type != TIFF_LONG || count != 1 || value < p.at) return false;
      p.pixels = value - p.at;
      p.offsets.push_back(e + 8);
      strip = true;
    } else if (tag == TIFFTAG_STRIPBYTECOUNTS) {
      if (count != 1) return false;
      p.pixelBytes = type == TIFF_SHORT ? Load16(p.bytes, e + 8) : value;
      counted = true;
    }
  }
  // The strip lies before the directory, apart from every field.
  return strip && counted && p.pixels <= d && p.pixelBytes <= d - p.pixels;
}

// The page stride bytes further on: every offset in it that much larger; false (the page
// as it was) when one would pass 32 bits.
bool MovePage(SClient::SPage& p, uint64_t stride) {
  for (const uint64_t at : p.offsets)
    if (Load32(p.bytes, at) + stride > 0xFFFFFFFFu) return false;
  for (const uint64_t at : p.offsets) {
    const auto v = static_cast<uint32_t>(Load32(p.bytes, at) + stride);
    std::memcpy(p.bytes.data() + at, &v, 4);
  }
  p.at += stride;
  return true;
}

// Whether next is before moved to next's place with next's pixels.
bool Follows(const SClient::SPage& before, const SClient::SPage& next) {
  if (next.at <= before.at || next.bytes.size() != before.bytes.size() || next.pixels != before.pixels ||
      next.pixelBytes != before.pixelBytes || next.offsets != before.offsets)
    return false;
  SClient::SPage moved = before;
  if (!MovePage(moved, next.at - before.at)) return false;
  std::memcpy(moved.bytes.data() + moved.pixels, next.bytes.data() + next.pixels, next.pixelBytes);
  return moved.bytes == next.bytes;
}

// After a page libtiff wrote in a classic file in the host's order: where it was one
// write from its link to its end, and follows the one before, the later pages are made by
// arithmetic. A file whose first pages do not give that is not asked again.
void NotePage(SClient& c, bool swapped) {
  if (c.byArithmetic || swapped || !c.holding || c.pagesTried >= 4) return;
  ++c.pagesTried;
  SClient::SPage page;
  if (c.recent.size() == 1 && c.recent[0].at + c.recent[0].bytes.size() == c.size) {
    page.at = c.recent[0].at;
    page.bytes = c.recent[0].bytes;
  }
  if (page.bytes.empty() || !FindOffsets(page)) {
    c.pageKnown = false;
    return;
  }
  if (c.pageKnown && Follows(c.page, page)) {
    c.byArithmetic = true;
    c.stride = page.at - c.page.at;
    c.recent.clear();  // libtiff writes no more: nothing is joined to what it wrote
  }
  c.page = std::move(page);
  c.pageKnown = true;
}

tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  auto* c = static_cast<SClient*>(h);
  if (c->holding) {
    const uint64_t n = static_cast<uint64_t>(size);
    const SClient::SHeld* held = HeldRange(c->pending, c->position, n);
    if (held == nullptr) {
      // A read that spans held bytes and others sees them in the stream.
      if (Overlaps(c->pending, c->position, n) && !WriteHeld(*c)) return 0;
      held = HeldRange(c->recent, c->position, n);
    }
    if (held == nullptr) {
      c->file->Seek(static_cast<int64_t>(c->position), IFile::kBegin);
    } else {
      std::memcpy(data, held->bytes.data() + (c->position - held->at), n);
      c->position += n;
      return size;
    }
  }
  const bool small = !c->writing && size > 0 && static_cast<uint64_t>(size) <= kWindowRead;
  const int64_t at = c->firstDirectory != 0 || small ? c->file->GetPosition() : -1;
  tmsize_t done = 0;
  // What the window does not hold (a short read of the stream) is read on from there.
  if (small && at >= 0) {
    const uint64_t from = static_cast<uint64_t>(at), n = static_cast<uint64_t>(size);
    if (from < c->windowAt || from + n > c->windowAt + c->windowFilled) {
      // Half the window before the read: libtiff writes a page's strips before its
      // directory, and reads the directory first.
      const uint64_t back = std::min<uint64_t>(from, kWindow / 2);
      c->window.resize(kWindow);
      c->windowAt = from - back;
      c->windowFilled = 0;
      if (c->file->Seek(static_cast<int64_t>(c->windowAt), IFile::kBegin) == static_cast<int64_t>(c->windowAt))
        c->windowFilled = c->file->Read(c->window.data(), kWindow);
    }
    const uint64_t end = c->windowAt + c->windowFilled;
    const uint64_t held = from >= c->windowAt && from < end ? end - from : 0;
    done = static_cast<tmsize_t>(std::min(n, held));
    if (done > 0) std::memcpy(data, c->window.data() + (from - c->windowAt), static_cast<size_t>(done));
    c->file->Seek(at + done, IFile::kBegin);
  }
  while (done < size) {
    const uint32_t n = static_cast<uint32_t>(std::min<tmsize_t>(size - done, kTiffMaxTransfer));
    const uint32_t got = c->file->Read(static_cast<uint8_t*>(data) + done, n);
    if (got == 0) break;
    done += got;
  }
  if (c->firstDirectory != 0 && at >= 0 && at < 16)
    ShowFirstDirectory(*c, static_cast<uint64_t>(at), static_cast<uint8_t*>(data), static_cast<uint64_t>(done));
  if (c->holding) c->position += static_cast<uint64_t>(done);
  return done;
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  auto* c = static_cast<SClient*>(h);
  // After a failed write nothing more reaches the stream: a directory written later would
  // point at pixels that are not there, and its link would make them a page.
  if (c->writeFailed) return 0;
  if (c->holding) {
    const uint64_t n = static_cast<uint64_t>(size);
    // Held writes never overlap, so that making them in the order of their offsets makes
    // them as libtiff wrote them; what the stream now holds replaces what was kept of it.
    if (Overlaps(c->pending, c->position, n) && !WriteHeld(*c)) return 0;
    // What the stream will hold there replaces what was kept of it.
    for (SClient::SHeld& r : c->recent) {
      const uint64_t from = std::max(c->position, r.at), to = std::min(c->position + n, r.at + r.bytes.size());
      if (from < to)
        std::memcpy(r.bytes.data() + (from - r.at), static_cast<const uint8_t*>(data) + (from - c->position), to - from);
    }
    if (n <= kHeldWrite) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      c->pending.push_back({c->position, std::vector<uint8_t>(bytes, bytes + n)});
      c->position += n;
      c->size = std::max(c->size, c->position);
      return size;
    }
    if (c->file->Seek(static_cast<int64_t>(c->position), IFile::kBegin) != static_cast<int64_t>(c->position)) {
      c->writeFailed = true;
      return 0;
    }
  }
  tmsize_t done = 0;
  while (done < size) {
    const uint32_t n = static_cast<uint32_t>(std::min<tmsize_t>(size - done, kTiffMaxTransfer));
    const uint32_t put = c->file->Write(static_cast<const uint8_t*>(data) + done, n);
    if (put == 0) break;
    done += put;
  }
  if (done < size) c->writeFailed = true;
  if (c->holding) {
    c->position += static_cast<uint64_t>(done);
    c->size = std::max(c->size, c->position);
  }
  return done;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<SClient*>(h);
  if (c->holding) {
    const uint64_t base = whence == SEEK_CUR ? c->position : whence == SEEK_END ? c->size : 0;
    c->position = base + static_cast<uint64_t>(offset);
    return static_cast<toff_t>(c->position);
  }
  const uint32_t origin = whence == SEEK_CUR ? IFile::kCurrent
                          : whence == SEEK_END ? IFile::kEnd
                                               : IFile::kBegin;
  const int64_t at = c->file->Seek(static_cast<int64_t>(offset), origin);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t) { return 0; }

// The size of the stream a reading handle reads.
int64_t StreamSize(SClient& c) {
  if (c.streamSize < 0) c.streamSize = std::max<int64_t>(c.file->GetSize(), 0);
  return c.streamSize;
}

toff_t SizeProc(thandle_t h) {
  auto* c = static_cast<SClient*>(h);
  if (c->holding) return static_cast<toff_t>(c->size);
  const int64_t size = c->writing ? c->file->GetSize() : StreamSize(*c);
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the latest error with the client; returning 1 keeps libtiff's global handlers,
// which print to the standard error stream, out of it.
int ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* c = static_cast<SClient*>(user);
  if (c == nullptr) return 1;
  const int n = std::snprintf(c->message, sizeof(c->message), "%s: ", module ? module : "TIFF");
  if (n >= 0 && static_cast<size_t>(n) < sizeof(c->message))
    std::vsnprintf(c->message + n, sizeof(c->message) - static_cast<size_t>(n), format, args);
  return 1;
}

// Warnings while a directory is read (unknown tags, odd but readable values) come with
// ordinary files and leave the call going: they are dropped. Warnings while pixels are
// decoded are damage libtiff reads on (a PackBits run past its row, a fax line cut short,
// a JPEG stream that ends early), so the first is kept and fails the read; the notice
// that a strip holds the old form of LZW codes, which libtiff reads as such, is no damage.
int WarningHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* c = static_cast<SClient*>(user);
  if (c == nullptr || !c->decoding || c->warning[0] != 0) return 1;
  if (std::strncmp(format, "Old-style LZW codes", 19) == 0) return 1;
  const int n = std::snprintf(c->warning, sizeof(c->warning), "%s: ", module ? module : "TIFF");
  if (n >= 0 && static_cast<size_t>(n) < sizeof(c->warning))
    std::vsnprintf(c->warning + n, sizeof(c->warning) - static_cast<size_t>(n), format, args);
  if (c->warning[0] == 0) std::snprintf(c->warning, sizeof(c->warning), "a warning");
  return 1;
}

// The log line of a refused call: libtiff's latest error when it raised one since the
// call began, otherwise the call's own reason.
bool Refused(std::string_view function, const SClient& c, std::string_view reason) {
  return detail::Refused(function, c.message[0] ? std::string_view(c.message) : reason);
}

// The log line of a refused read of a page of a multi-page file: the reason, which names
// the page and the file, followed by libtiff's latest error where it raised one. A file's
// only page (`page` empty) keeps the line of Refused.
bool RefusedRead(std::string_view function, const SClient& c, std::string_view reason, const std::string& page) {
  if (page.empty() || c.message[0] == 0) return Refused(function, c, reason);
  return detail::Refused(function, fmt::format("{}: {}", reason, c.message));
}

// A reason, with the file it concerns when the writer knows its name.
std::string InFile(std::string_view reason, const std::string& name) {
  if (name.empty()) return std::string(reason);
  return fmt::format("{} (\"{}\")", reason, name);
}

bool Refused(std::string_view function, const SClient& c, std::string_view reason, const std::string& name) {
  return detail::Refused(function, InFile(c.message[0] ? std::string_view(c.message) : reason, name));
}

// A page whose link the disk refused though the file holds it whole: the page is written
// and reported so, with its line, and no later page is taken (Close reports the failure).
bool Taken(std::string_view function, const SClient& c, const std::string& name) {
  (void)Refused(function, c, "the page is in the file, but no later page is taken", name);
  return true;
}

TIFF* OpenTiff(SClient* c, const char* mode) {
  // libtiff cuts a page stored as one uncompressed strip into strips of about 8 KiB, each
  // then read by a call of its own on the stream (86 for a page of 640 x 512 16-bit
  // samples); the strips are read whole into the rows, so a reading handle takes them as
  // the file stores them.
  char reading[8] = {};
  if (mode[0] == 'r' && std::strlen(mode) + 2 <= sizeof reading) {
    std::memcpy(reading, mode, std::strlen(mode));
    reading[std::strlen(mode)] = 'c';
    mode = reading;
  }
  c->windowFilled = 0;
  c->streamSize = -1;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, c);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, c);
  TIFF* t = TIFFClientOpenExt("IFile", mode, static_cast<thandle_t>(c), ReadProc, WriteProc,
                              SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return t;
}

// A handle on a caller's stream for the length of one call.
class CTiffHandle {
 public:
  CTiffHandle(IFile* file, const char* mode) {
    client_.file = file;
    client_.writing = mode[0] == 'w';
    tiff_ = OpenTiff(&client_, mode);
  }
  ~CTiffHandle() { Close(); }
  CTiffHandle(const CTiffHandle&) = delete;
  CTiffHandle& operator=(const CTiffHandle&) = delete;
  TIFF* get() const { return tiff_; }
  const SClient& client() const { return client_; }
  SClient& client() { return client_; }
  // Writes what is pending; false when a write failed at any time.
  bool Close() {
    if (tiff_ == nullptr) return !client_.writeFailed;
    const bool flushed = !client_.writing || TIFFFlush(tiff_) == 1;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return flushed && !client_.writeFailed;
  }

 private:
  SClient client_;
  TIFF* tiff_ = nullptr;
};

// The byte-order mark and version of a classic TIFF or a BigTIFF.
bool HeaderTest(const uint8_t (&h)[4]) {
  const uint16_t mark = static_cast<uint16_t>(h[0] | h[1] << 8);
  bool big = false;
  if (mark == 0x4D4D || mark == 0x4550) big = true;
  else if (mark != 0x4949 && mark != 0x5045) return false;
  const uint16_t version = big ? static_cast<uint16_t>(h[2] << 8 | h[3]) : static_cast<uint16_t>(h[2] | h[3] << 8);
  return version == 42 || version == 43;
}

struct STags {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 1;
  uint16_t photometric = 0xFFFF;
  uint16_t format = 1;
};

// Why pages of 16-bit floating-point samples are declined, or "" for other pages.
std::string HalfFloats(const STags& s) {
  if (s.format != SAMPLEFORMAT_IEEEFP || s.bits != 16) return {};
  return "16-bit floating-point samples are not read: no element type holds them (32- and 64-bit ones are read)";
}

STags ReadTags(TIFF* t) {
  STags s;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &s.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &s.height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &s.bits);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s.photometric);
  TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &s.format);
  return s;
}

EDataType TypeOf(const STags& s) {
  if (s.photometric != PHOTOMETRIC_MINISBLACK || s.samples != 1) return EDataType::RGB24;
  static constexpr EDataType kTable[4][3] = {
      {EDataType::UInt8, EDataType::Int8, EDataType::RGB24},
      {EDataType::UInt16, EDataType::Int16, EDataType::RGB24},
      {EDataType::UInt32, EDataType::Int32, EDataType::Flt32},
      {EDataType::UInt64, EDataType::Int64, EDataType::Flt64}};
  int row = -1;
  switch (s.bits) {
    case 8: row = 0; break;
    case 16: row = 1; break;
    case 32: row = 2; break;
    case 64: row = 3; break;
    default: return EDataType::RGB24;
  }
  if (s.format < 1 || s.format > 3) return EDataType::RGB24;
  return kTable[row][s.format - 1];
}

struct SPageTags {
  EDataType type;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t format;  // 0xFFFF: no SampleFormat tag
  bool multiPage;
};

constexpr SPageTags kPageTags[] = {
    {EDataType::Int8, 8, 1, 1, 2, false},     {EDataType::UInt8, 8, 1, 1, 1, true},
    {EDataType::Int16, 16, 1, 1, 2, false},   {EDataType::UInt16, 16, 1, 1, 1, true},
    {EDataType::Int32, 32, 1, 1, 2, false},   {EDataType::UInt32, 32, 1, 1, 1, true},
    {EDataType::Int64, 64, 1, 1, 2, false},   {EDataType::UInt64, 64, 1, 1, 1, false},
    {EDataType::Flt32, 32, 1, 1, 3, true},    {EDataType::Flt64, 64, 1, 1, 3, true},
    {EDataType::RGB24, 8, 3, 2, 0xFFFF, true}, {EDataType::RGBA32, 8, 4, 2, 0xFFFF, false},
};

const SPageTags* PageTagsFor(EDataType type) {
  for (const SPageTags& p : kPageTags)
    if (p.type == type) return &p;
  return nullptr;
}

// Sets the tags of a page and writes its rows; false when libtiff refuses a row.
bool WritePage(TIFF* t, const SPageTags& p, uint32_t width, uint32_t height, const uint8_t* data,
               uint64_t stride, const char* software) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  if (p.format != 0xFFFF) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.format);
  if (p.samples == 4) {
    // The fourth sample of RGBA32 is alpha; without saying so the page is malformed.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_SOFTWARE, software);
  // The page is one strip (libtiff's default for uncompressed rows): packed rows are that
  // strip as it stands and go to the file in one write, without a copy; rows with gaps
  // between them go row by row.
  const uint64_t rowBytes = uint64_t{width} * p.bits / 8 * p.samples;
  const uint64_t bytes = rowBytes * height;
  if (stride == rowBytes && bytes > 0 && bytes <= static_cast<uint64_t>(INT64_MAX))
    return TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data), static_cast<tmsize_t>(bytes)) ==
           static_cast<tmsize_t>(bytes);
  for (uint32_t r = 0; r < height; ++r)
    if (TIFFWriteScanline(t, const_cast<uint8_t*>(data + r * stride), r, 0) != 1) return false;
  return true;
}

bool RowsFit(const TypedImageView& v, EDataType type, uint64_t width, uint64_t height) {
  const uint64_t rowBytes = width * static_cast<uint64_t>(DataTypeWidth(type));
  return v.type == type && v.data != nullptr && v.width == width && v.height == height &&
         v.rowStride >= rowBytes;
}

// Copies red, green and blue of each raster word into rows stride bytes apart.
void CopyRaster(const uint32_t* raster, uint32_t width, uint32_t height, uint8_t* out, uint64_t stride) {
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t* in = raster + uint64_t{r} * width;
    uint8_t* row = out + r * stride;
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(TIFFGetR(in[x]));
      row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
      row[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
    }
  }
}

// Bytes of an RGBA raster for the page, or 0 (with the reason) when the page is empty or
// larger than the stream may decode to.
uint64_t RasterBytes(uint32_t width, uint32_t height, IFile* file, std::string& reason) {
  const uint64_t bytes = uint64_t{width} * height * 4;
  const int64_t size = file->GetSize();
  if (bytes == 0) {
    reason = fmt::format("a page of {} x {} pixels", width, height);
    return 0;
  }
  if (bytes > detail::DecodedSizeLimit(size) || bytes > SIZE_MAX) {
    reason = fmt::format("{} x {} pixels, more than {} bytes of input may decode to", width, height, size);
    return 0;
  }
  return bytes;
}

bool ReadHeader(IFile* file, uint8_t (&header)[4]) { return file->ReadBytes(header, 4); }

struct SFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Whether every strip or tile the current page needs is listed in its directory and lies
// inside the file; false with a line that names them. libtiff gives one that the
// directory does not list (it lists fewer than the page needs, or one strip that libtiff
// cuts into rows it does not fill) the offset and byte count 0, and reads such an
// uncompressed one from there, so that the pixels would be the file's first bytes. An
// old-style JPEG page reads its own stream rather than its strips. `page` names the page
// in a log line ("" for a file's only page).
bool ChunksListed(TIFF* t, const char* function, SClient& c, const std::string& page) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_OJPEG) return true;
  const bool tiled = TIFFIsTiled(t) != 0;
  const char* kind = tiled ? "tile" : "strip";
  const uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const int64_t size = StreamSize(c);
  uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1));
  const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const uint64_t bytes = error != 0 ? 0 : TIFFGetStrileByteCountWithErr(t, i, &error);
    if (error != 0 || offset == 0 || bytes == 0)
      return detail::Refused(function, fmt::format("{} {}{} is not listed (the page needs {})", kind, i, page, count));
    if (offset > static_cast<uint64_t>(size) || bytes > static_cast<uint64_t>(size) - offset)
      return detail::Refused(function, fmt::format("{} {}{} ({} bytes at offset {}) passes the end of the file of {} "
                                                   "bytes",
                                                   kind, i, page, bytes, offset, size));
    if (compression != COMPRESSION_NONE) continue;
    // libtiff reads an uncompressed tile (and a strip, on some paths) whole from its
    // offset whatever its byte count says, so that one that holds less would take its
    // end from the bytes behind it.
    const uint32_t first = stripsPerPlane == 0 ? 0 : (i % stripsPerPlane) * rowsPerStrip;
    const uint64_t needs = tiled ? static_cast<uint64_t>(TIFFTileSize64(t))
                                 : static_cast<uint64_t>(TIFFVStripSize64(t, std::min(rowsPerStrip, height - first)));
    if (bytes < needs)
      return detail::Refused(function, fmt::format("{} {}{} holds {} bytes where its pixels take {}", kind, i, page,
                                                   bytes, needs));
  }
  return true;
}

// Runs read, which reads the current page's pixels and logs its own line when it fails.
// A read that libtiff warned about (see WarningHandler) fails with the warning as reason.
template <typename F>
bool ReadPixels(SClient& c, const char* function, const std::string& page, F&& read) {
  c.warning[0] = 0;
  c.decoding = true;
  const bool ok = read();
  c.decoding = false;
  if (!ok || c.warning[0] == 0) return ok;
  return detail::Refused(function, fmt::format("the pixels{} are damaged: {}", page, c.warning));
}

// Reads the current page's strips of one plane whole, each decoded in one call (one read
// of its bytes, one inflate of a compressed one) straight into the rows when they lie one
// after the other and are aligned for the samples, else through a buffer of one strip.
// The first strip that fails stops the read. False with nothing read (and no line) when
// the strips do not hold whole rows of the page as they lie in the rows (subsampled
// pages), which are then read row by row.
bool ReadStrips(TIFF* t, const SClient& c, const char* function, uint32_t height, uintptr_t element, uint64_t rowBytes,
                uint8_t* out, uint64_t stride, const std::string& page, uint16_t plane, bool& handled) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1));
  const uint64_t stripBytes = rowBytes * rowsPerStrip;
  handled = stripBytes <= static_cast<uint64_t>(kMaxSingleAlloc) &&
            static_cast<uint64_t>(TIFFVStripSize64(t, rowsPerStrip)) == stripBytes;
  if (!handled) return false;
  std::unique_ptr<uint8_t, SFreeDeleter> buffer;
  for (uint32_t y = 0; y < height; y += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, height - y);
    const uint64_t bytes = rowBytes * rows;
    uint8_t* first = out + y * stride;
    const bool direct = (rows == 1 || stride == rowBytes) && reinterpret_cast<uintptr_t>(first) % element == 0;
    if (!direct && buffer == nullptr) {
      buffer.reset(static_cast<uint8_t*>(std::malloc(stripBytes)));
      if (buffer == nullptr) return detail::Refused(function, "out of memory");
    }
    const tstrip_t strip = TIFFComputeStrip(t, y, plane);
    if (TIFFReadEncodedStrip(t, strip, direct ? first : buffer.get(), static_cast<tmsize_t>(bytes)) !=
        static_cast<tmsize_t>(bytes))
      return RefusedRead(function, c,
                         fmt::format("strip {} (rows {} to {}){} cannot be read", strip, y, y + rows - 1, page), page);
    if (!direct)
      for (uint32_t r = 0; r < rows; ++r) std::memcpy(first + r * stride, buffer.get() + r * rowBytes, rowBytes);
  }
  return true;
}

// Reads the current page's samples, rows of width elements, into rows stride bytes apart:
// strip by strip, or tile by tile with the tiles at the right and bottom edges cropped to
// the page. libtiff turns the samples of the other byte order around through pointers of
// their type, so it writes only into buffers aligned for them; a row off that alignment
// (a view may start anywhere and have any row stride) goes through an aligned one. `page`
// names the page in a log line ("" for a file's only page); `plane` is the sample whose
// plane is read when the samples are stored in separate planes.
bool ReadSamples(TIFF* t, const SClient& c, const char* function, uint32_t width, uint32_t height, uintptr_t element,
                 uint8_t* out, uint64_t stride, IFile* file, const std::string& page, uint16_t plane = 0) {
  const uint64_t rowBytes = uint64_t{width} * element;
  if (TIFFIsTiled(t) == 0) {
    bool handled = false;
    const bool read = ReadStrips(t, c, function, height, element, rowBytes, out, stride, page, plane, handled);
    if (handled) return read;
    std::vector<uint64_t> aligned;
    for (uint32_t r = 0; r < height; ++r) {
      uint8_t* row = out + r * stride;
      const bool offAlignment = reinterpret_cast<uintptr_t>(row) % element != 0;
      if (offAlignment && aligned.empty()) aligned.resize((rowBytes + 7) / 8);
      if (TIFFReadScanline(t, offAlignment ? static_cast<void*>(aligned.data()) : row, r, plane) != 1)
        return RefusedRead(function, c, fmt::format("row {}{} cannot be read", r, page), page);
      if (offAlignment) std::memcpy(row, aligned.data(), rowBytes);
    }
    return true;
  }
  uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength);
  const uint64_t tileRow = uint64_t{tileWidth} * element;
  const uint64_t tileBytes = tileRow * tileLength;
  if (tileBytes == 0 || static_cast<uint64_t>(TIFFTileRowSize64(t)) != tileRow ||
      static_cast<uint64_t>(TIFFTileSize64(t)) != tileBytes)
    return detail::Refused(function, fmt::format("tiles of {} x {} elements of {} bytes{} do not match the tags",
                                                 tileWidth, tileLength, element, page));
  const int64_t size = file->GetSize();
  if (tileBytes > detail::DecodedSizeLimit(size) || tileBytes > static_cast<uint64_t>(kMaxSingleAlloc))
    return detail::Refused(function, fmt::format("tiles of {} x {} elements{}, more than {} bytes of input may "
                                                 "decode to",
                                                 tileWidth, tileLength, page, size));
  const std::unique_ptr<uint8_t, SFreeDeleter> tile(static_cast<uint8_t*>(std::malloc(tileBytes)));
  if (tile == nullptr) return detail::Refused(function, "out of memory");
  for (uint64_t y = 0; y < height; y += tileLength) {
    const uint64_t rows = std::min<uint64_t>(tileLength, height - y);
    for (uint64_t x = 0; x < width; x += tileWidth) {
      const ttile_t index = TIFFComputeTile(t, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, plane);
      if (TIFFReadEncodedTile(t, index, tile.get(), static_cast<tmsize_t>(tileBytes)) != static_cast<tmsize_t>(tileBytes))
        return RefusedRead(function, c, fmt::format("the tile at {}, {}{} cannot be read", x, y, page), page);
      const uint64_t bytes = std::min<uint64_t>(tileWidth, width - x) * element;
      for (uint64_t r = 0; r < rows; ++r)
        std::memcpy(out + (y + r) * stride + x * element, tile.get() + r * tileRow, bytes);
    }
  }
  return true;
}

// Tiled RGB and grey pages are not read through libtiff's RGBA interface: on a file that
// is not memory-mapped (a stream never is) it reads a tile into a buffer rounded up to
// 1 KiB and then refuses every uncompressed tile whose size is not that buffer's, so that
// small tiles (16 x 16 of 8 or 16 bits, in one plane or three) would not read at all.
// Such pages are read here tile by tile, plane by plane, into what that interface makes
// of them: 16-bit RGB samples reduced to 8 bits (rounded), 16-bit grey to its high byte, RGB
// under an unassociated alpha premultiplied, any other alpha dropped, and the page turned
// to its top left corner. Grey with alpha is read as it is stored, whatever its layout:
// that interface premultiplies it in separate planes only, and shifts the rows of the
// tiles at the right edge of it, and of 16-bit grey, in one plane.
struct SRgbTiles {
  uint16_t bits = 8;
  uint16_t samples = 3;
  uint16_t colours = 3;  // 1: grey
  bool separate = false;
  bool premultiply = false;
  bool flipRows = false;
  bool flipColumns = false;
};

// Whether the page is one of those, and its layout.
bool RgbTiles(TIFF* t, const STags& s, SRgbTiles& l) {
  const uint16_t colours = s.photometric == PHOTOMETRIC_RGB ? 3 : s.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
  if (TIFFIsTiled(t) == 0 || colours == 0 || s.format != SAMPLEFORMAT_UINT || (s.bits != 8 && s.bits != 16))
    return false;
  uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT, extras = 0;
  uint16_t* kinds = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
  if (!(s.samples == colours && extras == 0) && !(s.samples == colours + 1 && extras == 1 && kinds != nullptr))
    return false;
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) return false;
  l.bits = s.bits;
  l.samples = s.samples;
  l.colours = colours;
  l.separate = planar == PLANARCONFIG_SEPARATE;
  l.premultiply = colours == 3 && extras == 1 && kinds[0] == EXTRASAMPLE_UNASSALPHA;
  // As the RGBA interface turns a page to the top left: the transposed orientations are
  // taken as their untransposed ones.
  switch (orientation) {
    case ORIENTATION_TOPRIGHT: case ORIENTATION_RIGHTTOP: l.flipColumns = true; break;
    case ORIENTATION_BOTRIGHT: case ORIENTATION_RIGHTBOT: l.flipColumns = l.flipRows = true; break;
    case ORIENTATION_BOTLEFT: case ORIENTATION_LEFTBOT: l.flipRows = true; break;
    default: break;
  }
  return true;
}

// Reads such a page into RGB24 rows stride bytes apart.
bool ReadRgbTiles(TIFF* t, const SClient& c, const char* function, const SRgbTiles& l, uint32_t width,
                  uint32_t height, uint8_t* out, uint64_t stride, IFile* file, const std::string& page) {
  const uint64_t sampleBytes = l.bits / 8;
  const uint16_t planes = l.separate ? l.samples : 1;
  const uint64_t element = sampleBytes * (l.separate ? 1 : l.samples);
  const uint64_t planeBytes = uint64_t{width} * height * element;
  const uint64_t bytes = planeBytes * planes;
  if (bytes > detail::DecodedSizeLimit(file->GetSize()) || bytes > SIZE_MAX)
    return detail::Refused(function, fmt::format("{} x {} pixels{}, more than {} bytes of input may decode to", width,
                                                 height, page, file->GetSize()));
  const std::unique_ptr<uint8_t, SFreeDeleter> samples(static_cast<uint8_t*>(std::malloc(bytes)));
  if (samples == nullptr) return detail::Refused(function, "out of memory");
  for (uint16_t p = 0; p < planes; ++p)
    if (!ReadSamples(t, c, function, width, height, static_cast<uintptr_t>(element), samples.get() + p * planeBytes,
                     uint64_t{width} * element, file, page, p))
      return false;
  // Sample k of pixel i, in 8 bits.
  const uint64_t pixelStep = l.separate ? sampleBytes : element, sampleStep = l.separate ? planeBytes : sampleBytes;
  auto sample = [&](uint64_t i, uint64_t k) -> uint32_t {
    const uint8_t* at = samples.get() + i * pixelStep + k * sampleStep;
    if (l.bits == 8) return *at;
    uint16_t v;
    std::memcpy(&v, at, 2);
    return l.colours == 3 ? (uint32_t{v} + 128) / 257 : uint32_t{v} >> 8;
  };
  for (uint64_t r = 0; r < height; ++r) {
    uint8_t* row = out + (l.flipRows ? height - 1 - r : r) * stride;
    for (uint64_t x = 0; x < width; ++x) {
      const uint64_t i = r * width + x;
      uint8_t* px = row + 3 * (l.flipColumns ? width - 1 - x : x);
      const uint32_t alpha = l.premultiply ? sample(i, l.colours) : 255;
      for (uint64_t k = 0; k < 3; ++k) {
        const uint32_t v = sample(i, l.colours == 3 ? k : 0);
        px[k] = static_cast<uint8_t>(l.premultiply ? (v * alpha + 127) / 255 : v);
      }
    }
  }
  return true;
}

}  // namespace

bool IsTIFF(IFile* file) {
  if (file == nullptr) return false;
  file->SeekToBegin();
  uint8_t header[4];
  const bool read = ReadHeader(file, header);
  file->SeekToBegin();
  if (!read || !HeaderTest(header)) return false;
  bool ok;
  {
    CTiffHandle t(file, "rh");
    ok = t.get() != nullptr;
  }
  file->SeekToBegin();
  return ok;
}

namespace {

// The pages of the chain of directories, walked without parsing them.
uint32_t CountPages(IFile* file) {
  detail::STiffHeader header;
  detail::CTiffPages pages;
  if (!detail::ReadTiffHeader(file, header) || !detail::WalkTiffPages(file, header, pages)) return 0;
  return pages.size();
}

bool Info(IFile* file, uint32_t& width, uint32_t& height, EDataType& type, uint32_t* pages) {
  if (file == nullptr) return false;
  uint8_t header[4];
  const bool read = ReadHeader(file, header);
  file->SeekToBegin();
  if (!read || !HeaderTest(header)) return false;
  bool ok;
  {
    CTiffHandle t(file, "r");
    ok = t.get() != nullptr || Refused("GetTIFFInfo", t.client(), "not readable");
    if (ok) {
      const STags s = ReadTags(t.get());
      width = s.width;
      height = s.height;
      type = TypeOf(s);
      if (pages != nullptr) *pages = std::max<uint32_t>(CountPages(file), 1);
    }
  }
  file->SeekToBegin();
  return ok;
}

}  // namespace

bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type, uint32_t& pages) {
  return Info(file, width, height, type, &pages);
}

bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type) {
  return Info(file, width, height, type, nullptr);
}

namespace {

bool ReadPicture(IFile* file, TypedImage& image) {
  constexpr const char* kFunction = "LoadTIFF";
  CTiffHandle t(file, "r");
  if (t.get() == nullptr) return Refused(kFunction, t.client(), "not readable");
  const STags s = ReadTags(t.get());
  std::string reason = HalfFloats(s);
  if (!reason.empty()) return detail::Refused(kFunction, reason);
  const uint64_t bytes = RasterBytes(s.width, s.height, file, reason);
  if (bytes == 0) return detail::Refused(kFunction, reason);
  if (!ChunksListed(t.get(), kFunction, t.client(), "")) return false;
  TypedImage decoded(EDataType::RGB24, s.width, s.height);
  if (decoded.data == nullptr) return detail::Refused(kFunction, "out of memory");
  image = std::move(decoded);
  SRgbTiles tiles;
  if (RgbTiles(t.get(), s, tiles))
    return ReadPixels(t.client(), kFunction, "", [&] {
      return ReadRgbTiles(t.get(), t.client(), kFunction, tiles, s.width, s.height, static_cast<uint8_t*>(image.data),
                          image.rowStride, file, "");
    });
  auto* raster = static_cast<uint32_t*>(std::malloc(bytes));
  if (raster == nullptr) return detail::Refused(kFunction, "out of memory");
  // Stopping at the first strip or tile that fails: libtiff otherwise goes on and fills
  // the raster of that one with what its buffer held before.
  const bool read = ReadPixels(t.client(), kFunction, "", [&] {
    return TIFFReadRGBAImageOriented(t.get(), s.width, s.height, raster, ORIENTATION_TOPLEFT, 1) == 1 ||
           Refused(kFunction, t.client(), "the pixels cannot be read");
  });
  if (read) CopyRaster(raster, s.width, s.height, static_cast<uint8_t*>(image.data), image.rowStride);
  std::free(raster);
  return read;
}

bool ReadRaw(IFile* file, void* buffer, uint32_t size) {
  constexpr const char* kFunction = "LoadTIFFRaw";
  CTiffHandle t(file, "r");
  if (t.get() == nullptr) return Refused(kFunction, t.client(), "not readable");
  const STags s = ReadTags(t.get());
  const uint64_t element = static_cast<uint64_t>(DataTypeWidth(TypeOf(s)));
  const uint64_t rowBytes = element * s.width;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t.get(), TIFFTAG_PLANARCONFIG, &planar);
  // Each row must hold exactly width elements of the type, in one plane.
  if (rowBytes == 0 || size != rowBytes * s.height)
    return detail::Refused(kFunction, fmt::format("a buffer of {} bytes for {} rows of {} bytes", size, s.height,
                                                  rowBytes));
  if (planar != PLANARCONFIG_CONTIG && s.samples != 1)
    return detail::Refused(kFunction, "samples stored in separate planes");
  const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(t.get()));
  if (scanline != rowBytes)
    return detail::Refused(kFunction, fmt::format("rows of {} bytes where {} elements of {} bytes were expected",
                                                  scanline, s.width, element));
  if (!ChunksListed(t.get(), kFunction, t.client(), "")) return false;
  return ReadPixels(t.client(), kFunction, "", [&] {
    return ReadSamples(t.get(), t.client(), kFunction, s.width, s.height, static_cast<uintptr_t>(element),
                       static_cast<uint8_t*>(buffer), rowBytes, file, "");
  });
}

}  // namespace

bool LoadTIFF(IFile* file, TypedImage& image) {
  if (file == nullptr) return false;
  const bool ok = ReadPicture(file, image);
  file->SeekToBegin();
  return ok;
}

bool LoadTIFFRaw(IFile* file, void* buffer, uint32_t size) {
  if (file == nullptr || buffer == nullptr) return false;
  const bool ok = ReadRaw(file, buffer, size);
  file->SeekToBegin();
  return ok;
}

namespace {

// Writes one page on a handle of its own; the log line names the function.
bool WriteSinglePage(const char* function, IFile* file, const SPageTags& p, uint32_t width, uint32_t height,
                     const void* data, uint64_t stride, const char* software) {
  CTiffHandle t(file, "w");
  if (t.get() == nullptr) return Refused(function, t.client(), "cannot start a TIFF on the stream");
  const bool rows = WritePage(t.get(), p, width, height, static_cast<const uint8_t*>(data), stride, software);
  if (!rows) return Refused(function, t.client(), "a row cannot be written");
  return t.Close() || Refused(function, t.client(), "write error");
}

// The type's name in a log line.
std::string TypeText(EDataType type) { return std::to_string(static_cast<int32_t>(type)); }

}  // namespace

bool SaveTIFF(const TypedImageView& image, IFile* file, CPropertyArray) {
  constexpr const char* kFunction = "SaveTIFF";
  if (file == nullptr) return false;
  // Three bytes a pixel are read from each row: only RGB24 views hold them.
  if (image.width > 0xFFFFFFFFu || image.height > 0xFFFFFFFFu)
    return detail::Refused(kFunction, "image too large");
  if (!RowsFit(image, EDataType::RGB24, image.width, image.height))
    return detail::Refused(kFunction, "not an RGB24 view with rows of 3 x width bytes");
  return WriteSinglePage(kFunction, file, *PageTagsFor(EDataType::RGB24), static_cast<uint32_t>(image.width),
                         static_cast<uint32_t>(image.height), image.data, image.rowStride, "Pellom");
}

bool SaveTIFFRaw(IFile* file, void* data, uint32_t width, uint32_t height, EDataType type) {
  constexpr const char* kFunction = "SaveTIFFRaw";
  if (file == nullptr || data == nullptr) return false;
  const SPageTags* p = PageTagsFor(type);
  if (p == nullptr) return detail::Refused(kFunction, "element type " + TypeText(type) + " is not written");
  const uint64_t stride = uint64_t{width} * static_cast<uint64_t>(DataTypeWidth(type));
  return WriteSinglePage(kFunction, file, *p, width, height, data, stride, "Tarvisk");
}

bool SaveTIFFRaw(IFileSystem* fs, const std::wstring& path, void* data, uint32_t width, uint32_t height,
                 EDataType type) {
  // The whole image or the file as it was.
  return detail::SaveWholeFileOwnLines(fs, path, "SaveTIFFRaw",
                                       [&](IFile& file) { return SaveTIFFRaw(&file, data, width, height, type); });
}

bool SaveTIFFRaw(const std::wstring& path, void* data, uint32_t width, uint32_t height, EDataType type) {
  return SaveTIFFRaw(fileSystem(), path, data, width, height, type);
}

// ---- CMultiPageTIFFFile ----

namespace {

std::atomic<uint64_t> classicLimit{CMultiPageTIFFFile::kClassicLimit};

// The classic header: byte order, version and the first directory's offset.
constexpr uint64_t kClassicHeader = 8;

// The most bytes a written page takes: its pixels and its directory, which holds 13
// entries of 12 bytes, the values that do not fit an entry (bits per sample of RGB, the
// software text, each on an even offset) and an offset and a byte count for each strip.
// The strips are libtiff's default: as many rows as fill 8 KiB, one row at least. In 128
// bits: the product of hostile sizes must not wrap.
unsigned __int128 PageBound(uint64_t width, uint64_t height, EDataType type) {
  const uint64_t rowBytes = width * static_cast<uint64_t>(DataTypeWidth(type));
  const uint64_t rowsPerStrip = rowBytes == 0 || rowBytes >= 8192 ? 1 : 8192 / rowBytes;
  const uint64_t strips = height / rowsPerStrip + 1;
  return static_cast<unsigned __int128>(rowBytes) * height + 200 + static_cast<unsigned __int128>(strips) * 8;
}

}  // namespace

bool CMultiPageTIFFFile::ClassicHolds(uint64_t width, uint64_t height, EDataType type, uint64_t pages) {
  if (DataTypeWidth(type) <= 0) return true;
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return false;
  return kClassicHeader + PageBound(width, height, type) * pages <= classicLimit.load(std::memory_order_relaxed);
}

uint64_t CMultiPageTIFFFile::SetClassicLimit(uint64_t bytes) {
  return classicLimit.exchange(bytes == 0 ? kClassicLimit : bytes, std::memory_order_relaxed);
}

CMultiPageTIFFFile::CMultiPageTIFFFile() = default;

CMultiPageTIFFFile::~CMultiPageTIFFFile() { Close(); }

bool CMultiPageTIFFFile::Close() {
  bool ok = true;
  bool reported = false;
  if (m_tiff != nullptr) {
    const bool writing = m_client->writing;
    // A page that failed was logged then; the file is short of it all the same.
    reported = m_client->writeFailed;
    m_client->message[0] = 0;
    // After a failed page the library may still write what it holds of it: the file is
    // cut back to the pages written whole once it is closed.
    const bool cut = writing && m_client->writeFailed;
    // A TIFF holds one page at least: a file without one would open in no reader.
    const bool empty = writing && !cut && m_numImages == 0;
    if (writing && !cut && !empty) ok = TIFFFlush(m_tiff) == 1;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    if (writing && !cut && !WriteHeld(*m_client)) ok = false;
    m_client->holding = false;
    if (cut) m_file->SetSize(m_goodSize);
    if (empty) {
      m_client->writeFailed = true;
      std::snprintf(m_client->message, sizeof m_client->message, "%s",
                    "a TIFF holds one page at least: a recording without frames is not written");
    }
    if (m_client->writeFailed) ok = false;
    if (ok && writing && !m_file->Sync()) {
      ok = false;
      m_client->writeFailed = true;
    }
  }
  if (m_client != nullptr && m_client->writeFailed) ok = false;
  if (!ok && !reported) Refused("CMultiPageTIFFFile::Close", *m_client, "write error", m_name);
  m_client.reset();
  m_file.reset();
  // What a failure left of a file made at a path that holds no page is removed.
  if (!ok && m_fs != nullptr && m_numImages == 0 && !m_name.empty()) m_fs->RemoveFile(towide(m_name));
  m_fs = nullptr;
  m_name.clear();
  std::free(m_raster);
  m_raster = nullptr;
  m_rasterSize = 0;
  return ok;
}

bool CMultiPageTIFFFile::Create(std::unique_ptr<IFile>&& file, uint32_t width, uint32_t height,
                                EDataType type, bool big) {
  constexpr const char* kFunction = "CMultiPageTIFFFile::Create";
  Close();
  if (file == nullptr) return false;
  const SPageTags* p = PageTagsFor(type);
  if (p == nullptr || !p->multiPage)
    return detail::Refused(kFunction, "element type " + TypeText(type) + " is not written");
  auto client = std::make_unique<SClient>();
  client->file = file.get();
  client->writing = true;
  m_tiff = OpenTiff(client.get(), big ? "w8" : "w");
  if (m_tiff == nullptr) return Refused(kFunction, *client, "cannot start a TIFF on the stream");
  // The header is in the stream; from here on libtiff's small writes are held per page.
  const int64_t header = file->GetSize();
  client->holding = header > 0;
  client->position = client->size = header > 0 ? static_cast<uint64_t>(header) : 0;
  // The first page is linked from the header's field, behind the byte order and version.
  client->linkAt = big ? 8 : 4;
  client->linkBytes = client->holding ? (big ? 8 : 4) : 0;
  m_client = std::move(client);
  m_file = std::move(file);
  m_big = big;
  m_limitSaid = false;
  m_width = width;
  m_height = height;
  m_dataType = type;
  m_numImages = 0;
  m_goodSize = 0;
  m_bitsPerSample = p->bits;
  m_samplesPerPixel = p->samples;
  m_photometric = p->photometric;
  m_sampleFormat = p->format;
  return true;
}

bool CMultiPageTIFFFile::Create(IFileSystem* fs, std::wstring path, uint32_t width, uint32_t height,
                                EDataType type, bool big) {
  Close();
  if (fs == nullptr) return false;
  errno = 0;
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateAlways | Read | Write);
  if (file == nullptr) {
    // The native file system leaves errno saying why; others may leave it as it was.
    const int error = errno;
    return detail::Refused("CMultiPageTIFFFile::Create", "cannot create " + toutf8(path) +
                                                             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }
  if (!Create(std::move(file), width, height, type, big)) {
    // A header that could not be written is no file: the file made for it goes.
    fs->RemoveFile(path);
    return false;
  }
  m_name = toutf8(path);
  m_fs = fs;
  return true;
}

bool CMultiPageTIFFFile::Create(std::wstring path, uint32_t width, uint32_t height, EDataType type, bool big) {
  return Create(fileSystem(), std::move(path), width, height, type, big);
}

bool CMultiPageTIFFFile::Open(IFileSystem* fs, std::wstring path) {
  Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  if (file == nullptr) return detail::Refused("CMultiPageTIFFFile::Open", "cannot open " + toutf8(path));
  if (!Open(std::move(file))) return false;
  m_name = toutf8(path);
  return true;
}

void CMultiPageTIFFFile::SetName(std::string name) {
  if (m_file != nullptr && !m_client->writing) m_name = std::move(name);
}

bool CMultiPageTIFFFile::Open(std::wstring path) { return Open(fileSystem(), std::move(path)); }

bool CMultiPageTIFFFile::Open(std::unique_ptr<IFile>&& file) {
  constexpr const char* kFunction = "CMultiPageTIFFFile::Open";
  Close();
  if (file == nullptr) return false;
  auto client = std::make_unique<SClient>();
  client->file = file.get();
  m_tiff = OpenTiff(client.get(), "r");
  if (m_tiff == nullptr) return Refused(kFunction, *client, "not readable");
  const STags s = ReadTags(m_tiff);
  // The pages' element type is the one-page reader's for the first page, so that what one
  // page reads as, a file of such pages reads as: grey samples as stored, any other page
  // (palette, MinIsWhite, RGB with alpha, YCbCr, CMYK, bilevel) as the RGB24 picture
  // libtiff's RGBA interface makes of it.
  const EDataType type = TypeOf(s);
  std::string reason = HalfFloats(s);
  SRgbTiles tiles;
  char message[1024] = {};
  if (reason.empty() && type == EDataType::RGB24 && !RgbTiles(m_tiff, s, tiles) &&
      TIFFRGBAImageOK(m_tiff, message) != 1)
    reason = fmt::format("pages of {} bits, {} samples, photometric {}, sample format {} are not read: {}", s.bits,
                         s.samples, s.photometric, s.format, message);
  if (!reason.empty()) {
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    return detail::Refused(kFunction, reason);
  }
  m_width = s.width;
  m_height = s.height;
  m_dataType = type;
  m_bitsPerSample = s.bits;
  m_samplesPerPixel = s.samples;
  m_photometric = s.photometric;
  m_sampleFormat = s.format;
  // The pages are counted by walking their directories' links, not by reading each
  // directory: reading them all would take seconds at 100,000 pages and leave libtiff
  // with a table of every one. Each page is read by its offset when it is asked for.
  const uint64_t first = TIFFCurrentDirOffset(m_tiff);
  if (!detail::ReadTiffHeader(file.get(), client->header) ||
      !detail::WalkTiffPages(file.get(), client->header, client->pages) || client->pages.size() == 0 ||
      client->pages.Offset(0) != first) {
    client->pages = detail::CTiffPages();
    client->pages.Add(first);
  }
  m_numImages = client->pages.size();
  client->current = 0;
  client->directoriesRead = 1;
  m_client = std::move(client);
  m_file = std::move(file);
  return true;
}

// The next page follows from the handle's current one, while the handle has read few
// directories (libtiff keeps a table of those it has read, to find loops); any other
// page gets a handle of its own that is shown the page's directory as the first: the cost
// of a page is the same at page 1 and page 100,000, forwards or backwards, and the
// memory stays that of a few directories.
bool CMultiPageTIFFFile::GoToPage(uint32_t index) {
  constexpr uint32_t kDirectoriesPerHandle = 256;
  SClient& c = *m_client;
  const uint64_t offset = c.pages.Offset(index);
  if (m_tiff != nullptr && index == c.current + 1 && c.directoriesRead < kDirectoriesPerHandle &&
      TIFFReadDirectory(m_tiff) == 1 && TIFFCurrentDirOffset(m_tiff) == offset) {
    c.current = index;
    ++c.directoriesRead;
    return true;
  }
  if (m_tiff != nullptr) TIFFClose(m_tiff);
  c.firstDirectory = offset == c.header.firstDirectory ? 0 : offset;
  m_file->SeekToBegin();
  m_tiff = OpenTiff(&c, "r");
  c.current = index;
  c.directoriesRead = 1;
  return m_tiff != nullptr;
}

// " of page <index>" and the file's name, when it has one, for the lines of a page's refusal.
std::string CMultiPageTIFFFile::PageText(uint32_t index) const {
  return m_name.empty() ? fmt::format(" of page {}", index) : fmt::format(" of page {} of \"{}\"", index, m_name);
}

bool CMultiPageTIFFFile::ReadImage(uint32_t index, TypedImageView image) {
  constexpr const char* kFunction = "CMultiPageTIFFFile::ReadImage";
  if (m_file == nullptr || m_client == nullptr) return detail::Refused(kFunction, "no file open");
  if (m_client->writing) return detail::Refused(kFunction, "a file being written is not read");
  if (!RowsFit(image, m_dataType, m_width, m_height))
    return detail::Refused(kFunction, "the view differs from the file's pages in size or type");
  if (index >= m_numImages)
    return detail::Refused(kFunction, fmt::format("page {} of a file of {} pages", index, m_numImages));
  m_client->message[0] = 0;
  // Each read sees the file as it is now (cut since the open, say), not as an earlier
  // read's window and size found it.
  m_client->windowFilled = 0;
  m_client->streamSize = -1;
  if ((m_tiff == nullptr || index != m_client->current) && !GoToPage(index))
    return RefusedRead(kFunction, *m_client, fmt::format("the directory{} cannot be read", PageText(index)),
                       PageText(index));
  // A page of other tags reads when it reads as the first does: a palette page behind an
  // RGB one, say.
  const STags s = ReadTags(m_tiff);
  if (s.width != m_width || s.height != m_height || TypeOf(s) != m_dataType || !HalfFloats(s).empty())
    return detail::Refused(kFunction, InFile(fmt::format("page {} ({} x {} pixels of {} bits, {} samples, "
                                                         "photometric {}, sample format {}) differs from the first "
                                                         "({} x {} pixels of {} bits, {} samples, photometric {}, "
                                                         "sample format {})",
                                                         index, s.width, s.height, s.bits, s.samples, s.photometric,
                                                         s.format, m_width, m_height, m_bitsPerSample,
                                                         m_samplesPerPixel, m_photometric, m_sampleFormat),
                                             m_name));
  auto* out = static_cast<uint8_t*>(image.data);
  if (m_dataType == EDataType::RGB24) {
    std::string reason;
    const uint64_t bytes = RasterBytes(m_width, m_height, m_file.get(), reason);
    if (bytes == 0) return detail::Refused(kFunction, reason);
    if (!ChunksListed(m_tiff, kFunction, *m_client, PageText(index))) return false;
    SRgbTiles tiles;
    if (RgbTiles(m_tiff, s, tiles))
      return ReadPixels(*m_client, kFunction, PageText(index), [&] {
        return ReadRgbTiles(m_tiff, *m_client, kFunction, tiles, m_width, m_height, out, image.rowStride, m_file.get(),
                            PageText(index));
      });
    if (bytes > 0xFFFFFFFFu) return detail::Refused(kFunction, "a page of 4 GiB or more");
    if (m_raster == nullptr || m_rasterSize != bytes) {
      std::free(m_raster);
      m_rasterSize = 0;
      m_raster = static_cast<uint32_t*>(std::malloc(bytes));
      if (m_raster == nullptr) return detail::Refused(kFunction, "out of memory");
      m_rasterSize = static_cast<uint32_t>(bytes);
    }
    // Stopping at the first strip or tile that fails, as the one-page reader does.
    if (!ReadPixels(*m_client, kFunction, PageText(index), [&] {
          return TIFFReadRGBAImageOriented(m_tiff, m_width, m_height, m_raster, ORIENTATION_TOPLEFT, 1) == 1 ||
                 RefusedRead(kFunction, *m_client, fmt::format("the pixels{} cannot be read", PageText(index)),
                             PageText(index));
        }))
      return false;
    CopyRaster(m_raster, m_width, m_height, out, image.rowStride);
    return true;
  }
  const uint64_t rowBytes = uint64_t{m_width} * static_cast<uint64_t>(DataTypeWidth(m_dataType));
  const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(m_tiff));
  if (scanline != rowBytes)
    return detail::Refused(kFunction, fmt::format("rows of {} bytes in page {} where {} were expected", scanline,
                                                  index, rowBytes));
  if (!ChunksListed(m_tiff, kFunction, *m_client, PageText(index))) return false;
  return ReadPixels(*m_client, kFunction, PageText(index), [&] {
    return ReadSamples(m_tiff, *m_client, kFunction, m_width, m_height,
                       static_cast<uintptr_t>(DataTypeWidth(m_dataType)), out, image.rowStride, m_file.get(),
                       PageText(index));
  });
}

// Each page is finished, its directory written and linked, in its own call: a page that
// reports success is in the file whatever happens to the next one or to Close. After a
// failed page no page is taken, so that the file holds the pages reported written.
bool CMultiPageTIFFFile::WriteImage(TypedImageView image) {
  constexpr const char* kFunction = "CMultiPageTIFFFile::WriteImage";
  if (m_tiff == nullptr || m_file == nullptr || !m_client->writing)
    return detail::Refused(kFunction, "no file created");
  if (m_client->writeFailed) return detail::Refused(kFunction, InFile("an earlier page could not be written", m_name));
  if (!RowsFit(image, m_dataType, m_width, m_height))
    return detail::Refused(kFunction, "the view differs from the file's pages in size or type");
  // A page past what the format can address is refused before a byte of it is written:
  // the file stays whole with the pages before it.
  if (m_numImages == 0xFFFFFFFFu)
    return detail::Refused(kFunction, InFile("a TIFF is written with at most 4294967295 pages; the file keeps them",
                                             m_name));
  if (!m_big) {
    const uint64_t used = m_numImages == 0 ? kClassicHeader : static_cast<uint64_t>(m_goodSize);
    const uint64_t limit = classicLimit.load(std::memory_order_relaxed);
    const unsigned __int128 page = PageBound(m_width, m_height, m_dataType);
    if (used + page > limit && m_limitSaid) return false;
    if (used + page > limit) {
      m_limitSaid = true;
      return detail::Refused(kFunction, InFile(fmt::format("a classic TIFF holds at most {} bytes (its offsets are 32 "
                                                           "bits): page {} does not fit behind the {} bytes of the "
                                                           "pages before it, which the file keeps",
                                                           limit, m_numImages, used),
                                               m_name));
    }
  }
  m_client->message[0] = 0;
  if (m_client->byArithmetic) return WritePageByArithmetic(image);
  const SPageTags* p = PageTagsFor(m_dataType);
  if (!WritePage(m_tiff, *p, m_width, m_height, static_cast<const uint8_t*>(image.data),
                 image.rowStride, "VOLQ Skelvane")) {
    m_client->writeFailed = true;
    m_client->pending.clear();
    m_file->SetSize(m_goodSize);
    return Refused(kFunction, *m_client, "a row cannot be written", m_name);
  }
  const bool finished = TIFFWriteDirectory(m_tiff) == 1 && !m_client->writeFailed &&
                        (!m_client->holding || WriteHeld(*m_client));
  if (!finished && !m_client->linkedThenRefused) {
    // The link to the page is its last write: a page cut off is not linked, and the file
    // cut back to the pages before it ends with the last of them.
    m_client->writeFailed = true;
    m_client->pending.clear();
    m_file->SetSize(m_goodSize);
    return Refused(kFunction, *m_client, "the page cannot be finished", m_name);
  }
  m_goodSize = m_client->holding ? static_cast<int64_t>(m_client->size) : m_file->GetSize();
  ++m_numImages;
  if (!finished) return Taken(kFunction, *m_client, m_name);
  if (!m_big) NotePage(*m_client, TIFFIsByteSwapped(m_tiff) != 0);
  return true;
}

// The last page moved on by its stride, with this page's rows for its pixels, in one
// write: the bytes libtiff would write for it, in one call instead of its twenty.
bool CMultiPageTIFFFile::WritePageByArithmetic(TypedImageView image) {
  constexpr const char* kFunction = "CMultiPageTIFFFile::WriteImage";
  SClient& c = *m_client;
  SClient::SPage& page = c.page;
  const uint64_t rowBytes = uint64_t{m_width} * static_cast<uint64_t>(DataTypeWidth(m_dataType));
  bool ok = rowBytes * m_height == page.pixelBytes && MovePage(page, c.stride);
  if (ok) {
    for (uint32_t r = 0; r < m_height; ++r)
      std::memcpy(page.bytes.data() + page.pixels + r * rowBytes,
                  static_cast<const uint8_t*>(image.data) + r * image.rowStride, rowBytes);
    // The page behind its link, then the link: a page cut off is never linked.
    const uint64_t rest = page.at + 4;
    errno = 0;
    ok = m_file->Seek(static_cast<int64_t>(rest), IFile::kBegin) == static_cast<int64_t>(rest) &&
         m_file->WriteBytes(page.bytes.data() + 4, static_cast<uint32_t>(page.bytes.size() - 4));
    if (!ok) {
      const std::string reason = WriteReason(errno);
      c.writeFailed = true;
      std::snprintf(c.message, sizeof c.message, "%zu bytes at offset %llu cannot be written%s", page.bytes.size() - 4,
                    static_cast<unsigned long long>(rest), reason.c_str());
    } else {
      ok = LinkPage(c, page.at, page.bytes.data(), 4);
    }
  }
  if (!ok) {
    // As a page libtiff could not finish: unlinked and cut off, so that the file ends
    // with the pages before it.
    c.writeFailed = true;
    m_file->SetSize(m_goodSize);
    return Refused(kFunction, c, "the page cannot be finished", m_name);
  }
  c.position = c.size = page.at + page.bytes.size();
  m_goodSize = static_cast<int64_t>(c.size);
  ++m_numImages;
  return c.linkedThenRefused ? Taken(kFunction, c, m_name) : true;
}

}  // namespace tqa
