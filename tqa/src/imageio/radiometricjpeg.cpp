// The radiometric JPEG container: embedding, extraction and the type probe, all on the
// marker structure of the stream, read through a buffer and handed back to the stream at
// the logical position where the scan stopped. A stream that is not a JPEG, or holds no
// radiometric data, is an answer of the probes and of the extraction, not a refusal; what
// fails beyond that is logged.

#include "tqa/radiometricjpeg.h"

#include <cstring>
#include <vector>

#include "imageio/radiometricjpeg_internal.h"
#include "imageio/refusal.h"

namespace tqa {
namespace {

constexpr uint32_t kBufferSize = 65536;

bool IsSegmentCode(uint8_t c) { return (c >= 0x01 && c <= 0xCF) || (c >= 0xDA && c <= 0xFE); }

// Reads the stream in blocks; Release gives the unread part back with a relative seek.
class CByteReader {
 public:
  explicit CByteReader(IFile* file) : file_(file), buffer_(kBufferSize) {}
  ~CByteReader() { Release(); }
  CByteReader(const CByteReader&) = delete;
  CByteReader& operator=(const CByteReader&) = delete;

  bool Byte(uint8_t& b) {
    if (pos_ == len_ && !Fill()) return false;
    b = buffer_[pos_++];
    return true;
  }
  // Up to n bytes; the number that arrived.
  uint32_t Bytes(uint8_t* out, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !Fill()) break;
      const uint32_t k = std::min(n - done, len_ - pos_);
      std::memcpy(out + done, buffer_.data() + pos_, k);
      pos_ += k;
      done += k;
    }
    return done;
  }
  void Skip(uint32_t n) {
    const uint32_t k = std::min(n, len_ - pos_);
    pos_ += k;
    if (n > k) file_->Seek(n - k, IFile::kCurrent);
  }
  void Release() {
    if (len_ > pos_) file_->Seek(-static_cast<int64_t>(len_ - pos_), IFile::kCurrent);
    pos_ = len_ = 0;
  }

 private:
  bool Fill() {
    pos_ = 0;
    len_ = file_->Read(buffer_.data(), kBufferSize);
    return len_ > 0;
  }

  IFile* file_;
  std::vector<uint8_t> buffer_;
  uint32_t pos_ = 0;
  uint32_t len_ = 0;
};

// Collects output in blocks; remembers whether any write fell short.
class CByteWriter {
 public:
  explicit CByteWriter(IFile* file) : file_(file) { buffer_.reserve(kBufferSize); }
  void Put(const uint8_t* data, size_t n) {
    if (buffer_.size() + n > kBufferSize) Flush();
    if (n >= kBufferSize) {
      ok_ = file_->WriteBytes(data, static_cast<uint32_t>(n)) && ok_;
      return;
    }
    buffer_.insert(buffer_.end(), data, data + n);
  }
  void Put(uint8_t b) { Put(&b, 1); }
  bool Flush() {
    if (!buffer_.empty()) {
      ok_ = file_->WriteBytes(buffer_.data(), static_cast<uint32_t>(buffer_.size())) && ok_;
      buffer_.clear();
    }
    return ok_;
  }

 private:
  IFile* file_;
  std::vector<uint8_t> buffer_;
  bool ok_ = true;
};

enum class EScan : uint32_t { NotJpeg, End, Stopped };

// Walks the markers from the current position. For each segment, onSegment(code, length of
// its data) must take that many bytes from the reader (fewer at the end of the stream)
// and returns false to stop. A segment length below 2 cannot be followed and ends the scan.
template <class F>
EScan ScanMarkers(CByteReader& in, F&& onSegment) {
  bool started = false;
  uint8_t b = 0;
  while (in.Byte(b)) {
    if (b != 0xFF) {
      if (!started) return EScan::NotJpeg;
      continue;
    }
    uint8_t code = 0;
    if (!in.Byte(code)) break;
    if (code == 0xD8) {
      started = true;
      continue;
    }
    if (!started) return EScan::NotJpeg;
    if (!IsSegmentCode(code)) continue;
    uint8_t len[2];
    if (in.Bytes(len, 2) != 2) break;
    const uint32_t length = uint32_t{len[0]} << 8 | len[1];
    if (length < 2) break;
    if (!onSegment(code, length - 2)) return EScan::Stopped;
  }
  return started ? EScan::End : EScan::NotJpeg;
}

// Writes the radiometric stream's contents as segments; null, or why the contents are
// incomplete: the stream delivers fewer bytes than its size, or its size does not fit the
// format.
const char* WriteSegments(IFile* radiometric, CByteWriter& out, std::vector<uint8_t>& chunk) {
  const int64_t size = radiometric->GetSize();
  if (size == 0) return nullptr;
  if (size < 0) return "the radiometric stream has no size";
  if (static_cast<uint64_t>(size) > detail::kMaxRadiometricSize) return "radiometric data of 4 GiB or more";
  const uint64_t count = detail::RadiometricSegmentCount(static_cast<uint64_t>(size));
  bool complete = true;
  uint64_t left = static_cast<uint64_t>(size);
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kRadiometricChunk));
    left -= n;
    const uint32_t length = n + 2 + detail::kRadiometricHeader;
    uint8_t head[4 + detail::kRadiometricHeader] = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                                                    static_cast<uint8_t>(length)};
    detail::RadiometricDataHeader(head + 4, i, count);
    const uint32_t got = radiometric->Read(chunk.data(), n);
    if (got < n) {
      std::memset(chunk.data() + got, 0, n - got);
      complete = false;
    }
    out.Put(head, sizeof(head));
    out.Put(chunk.data(), n);
  }
  return complete ? nullptr : "the radiometric stream ended before its size";
}

}  // namespace

bool EmbedRadiometricJpeg(IFile* radiometric, IFile* jpeg, IFile* output) {
  if (radiometric == nullptr || jpeg == nullptr || output == nullptr) return false;
  CByteReader in(jpeg);
  CByteWriter out(output);
  std::vector<uint8_t> data(kBufferSize);
  bool embedded = false;
  const char* incomplete = nullptr;
  uint8_t b = 0;
  while (in.Byte(b)) {
    if (b != 0xFF) {
      out.Put(b);
      continue;
    }
    uint8_t code = 0;
    if (!in.Byte(code)) {
      out.Put(b);
      break;
    }
    if (!embedded && code != 0xD8 && code != 0xE0 && code != 0xE1 && code != 0xFF &&
        code != 0x00) {
      incomplete = WriteSegments(radiometric, out, data);
      embedded = true;
    }
    const uint8_t marker[2] = {0xFF, code};
    if (!IsSegmentCode(code)) {
      out.Put(marker, 2);
      continue;
    }
    uint8_t len[2];
    const uint32_t gotLength = in.Bytes(len, 2);
    const uint32_t length = gotLength == 2 ? (uint32_t{len[0]} << 8 | len[1]) : 0;
    if (length < 2) {
      // Nothing to follow: the bytes go through as they stand.
      out.Put(marker, 2);
      out.Put(len, gotLength);
      continue;
    }
    const uint32_t got = in.Bytes(data.data(), length - 2);
    if (detail::IsRadiometricData(code, data.data(), got)) continue;
    out.Put(marker, 2);
    out.Put(len, 2);
    out.Put(data.data(), got);
  }
  constexpr const char* kFunction = "EmbedRadiometricJpeg";
  if (!out.Flush()) return detail::Refused(kFunction, "write error");
  if (!embedded) return detail::Refused(kFunction, "no table or frame marker to embed the data before");
  return incomplete == nullptr || detail::Refused(kFunction, incomplete);
}

bool ExtractRadiometricJpeg(IFile* jpeg, IFile* output) {
  if (jpeg == nullptr || output == nullptr) return false;
  output->SeekToBegin();
  std::vector<uint8_t> data(kBufferSize);
  uint64_t written = 0;
  bool found = false;
  bool ok = true;
  EScan result;
  {
    CByteReader in(jpeg);
    CByteWriter out(output);
    result = ScanMarkers(in, [&](uint8_t code, uint32_t length) {
      const uint32_t got = in.Bytes(data.data(), length);
      if (detail::IsRadiometricData(code, data.data(), got)) {
        found = true;
        out.Put(data.data() + detail::kRadiometricHeader, got - detail::kRadiometricHeader);
        written += got - detail::kRadiometricHeader;
      }
      return true;
    });
    ok = out.Flush();
  }
  if (result == EScan::NotJpeg) {
    output->SeekToBegin();
    return false;
  }
  // What an earlier, longer content left behind is not part of this file.
  if (found && output->GetSize() > static_cast<int64_t>(written))
    ok = output->SetSize(static_cast<int64_t>(written)) && ok;
  output->SeekToBegin();
  if (!ok) return detail::Refused("ExtractRadiometricJpeg", "write error");
  return found;
}

bool IsRadiometricJpeg(IFile* jpeg) {
  if (jpeg == nullptr) return false;
  std::vector<uint8_t> data(kBufferSize);
  CByteReader in(jpeg);
  return ScanMarkers(in, [&](uint8_t code, uint32_t length) {
           const uint32_t got = in.Bytes(data.data(), length);
           return !detail::IsRadiometricData(code, data.data(), got);
         }) == EScan::Stopped;
}

const char* RadiometricJpegType(IFile* jpeg) {
  if (jpeg == nullptr) return nullptr;
  if (jpeg->GetSize() == 0) return "unk";
  const char* type = "jpeg";
  CByteReader in(jpeg);
  const EScan result = ScanMarkers(in, [&](uint8_t code, uint32_t length) {
    if (code == 0xC0 || code == 0xC2) {
      type = "jpeg";
      return false;
    }
    uint8_t head[16];
    const uint32_t want = std::min<uint32_t>(length, sizeof(head));
    const uint32_t got = in.Bytes(head, want);
    if (got == want) in.Skip(length - want);
    if (!detail::IsRadiometricData(code, head, got)) return true;
    // Only the bytes the segment holds take part in the comparison.
    const uint8_t* file = head + detail::kRadiometricHeader;
    const uint32_t n = got - detail::kRadiometricHeader;
    auto begins = [&](const char* text, uint32_t size) {
      return n >= size && std::memcmp(file, text, size) == 0;
    };
    if (begins("QRX\0", 4)) type = "jpeg+qrx";
    else if (begins("VOLQ QMS", 8)) type = "jpeg+qms";
    else if (begins("KQE\0", 4)) type = "jpeg+kqe";
    else if (begins("ZRL\0\0", 5) || begins("ZRK\0\0", 5) || begins("QOR\0\0", 5)) type = "jpeg+zrk";
    else type = "jpeg+unk";
    return false;
  });
  return result == EScan::NotJpeg ? "unk" : type;
}

namespace {

// Runs f on the file at path, opened for reading and closed afterwards; fallback when it
// cannot be opened.
template <class R, class F>
R OnPath(IFileSystem* fs, const std::wstring& path, R fallback, F&& f) {
  if (fs == nullptr) return fallback;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  if (file == nullptr) return fallback;
  const R result = f(file.get());
  file->Close();
  return result;
}

}  // namespace

bool ExtractRadiometricJpeg(IFileSystem* fs, const std::wstring& path, IFile* output) {
  return OnPath(fs, path, false, [&](IFile* f) { return ExtractRadiometricJpeg(f, output); });
}

bool IsRadiometricJpeg(IFileSystem* fs, const std::wstring& path) {
  return OnPath(fs, path, false, [](IFile* f) { return IsRadiometricJpeg(f); });
}

const char* RadiometricJpegType(IFileSystem* fs, const std::wstring& path) {
  return OnPath<const char*>(fs, path, nullptr, [](IFile* f) { return RadiometricJpegType(f); });
}

}  // namespace tqa
