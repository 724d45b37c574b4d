/*
 * Finds the trailer behind a frame's pixels or compressed data and copies the basic-data record
 * out of it. FindPixelsTrailer and FindCompressedTrailer yield a position in STrailerSpot; the
 * record readers take such a position and share Locate, which tests the magic again before it
 * reads a field. Nothing is kept between calls.
 */
#include "qx7trailer.h"

#include <algorithm>
#include <cstring>

#include "tqa/numcast.h"

namespace tqa::reduce::qx7 {

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'R', 'X', 0};
enum : uint64_t {
  kFirstEntryType = 64,
  kRecordOffset = 76,
  kRecordSize = 80,
  kSecondEntryType = 96,
  kPixelOrder = 98,
};
constexpr uint16_t kBasicDataEntry = 32, kPixelsEntry = 1;

// The magic at `at` with the trailer's read fields inside the frame.
bool TrailerAt(const uint8_t* frame, uint64_t length, uint64_t at) {
  // at <= length comes first so that length - at cannot wrap, and memcmp last so that it reads
  // inside the frame.
  return at <= length && length - at >= kTrailerReadSize && std::memcmp(frame + at, kMagic, 4) == 0;
}

}  // namespace

bool FindPixelsTrailer(const uint8_t* frame, uint64_t length, uint64_t width, uint64_t height, STrailerSpot& spot) {
  // Both come from 32-bit fields: the product and sums stay within 64 bits.
  if (width > UINT32_MAX || height > UINT32_MAX) return false;
  const uint64_t p = width * height * 2;
  if (TrailerAt(frame, length, p)) {
    spot = {p, false, 0};
    return true;
  }
  // Tried second, so a magic directly behind the pixels wins. For 640 × 480 the pixels end at
  // 614400 and the prefixed trailer is looked for at 614432.
  if (TrailerAt(frame, length, p + kPrefixSize)) {
    spot = {p + kPrefixSize, true, p};
    return true;
  }
  return false;
}

bool CompressedData(const uint8_t* frame, uint64_t length, uint64_t& at, uint64_t& size) {
  if (length < 4) return false;
  const uint64_t n = uint64_t{frame[0]} << 24 | uint64_t{frame[1]} << 16 | uint64_t{frame[2]} << 8 | frame[3];
  // The 8 is the length word plus four more bytes: n = 1000 needs a length of 1008 here, and
  // FindCompressedTrailer then asks for 1104 through TrailerAt.
  if (n + 8 > length) return false;
  at = 4;
  size = n;
  return true;
}

bool FindCompressedTrailer(const uint8_t* frame, uint64_t length, STrailerSpot& spot) {
  uint64_t at = 0, n = 0;
  if (!CompressedData(frame, length, at, n) || !TrailerAt(frame, length, at + n)) return false;
  spot = {at + n, false, 0};
  return true;
}

namespace {

bool Locate(const uint8_t* frame, uint64_t length, uint64_t trailer, bool checkTypes, uint64_t& at, uint32_t& size) {
  if (!TrailerAt(frame, length, trailer)) return false;
  const uint8_t* t = frame + trailer;
  if (checkTypes && (num::load<uint16_t>(t + kFirstEntryType) != kBasicDataEntry ||
                     num::load<uint16_t>(t + kSecondEntryType) != kPixelsEntry))
    return false;
  const uint64_t offset = num::load<uint32_t>(t + kRecordOffset);
  const uint64_t stored = num::load<uint32_t>(t + kRecordSize);
  // Within the frame whole, in 64 bits: a record that reaches past its end is missing.
  if (trailer + offset + stored > length) return false;
  // The stored offset counts from the trailer, the result from the frame; both outputs are written
  // on success only.
  at = trailer + offset;
  size = static_cast<uint32_t>(stored);
  return true;
}

void CopyOut(const uint8_t* frame, uint64_t at, uint32_t size, SBasicData& record) {
  // Zeroed first, so a record shorter than kSize ends in zeros; a longer one is cut.
  record = SBasicData{};
  std::memcpy(record.bytes, frame + at, std::min<size_t>(size, SBasicData::kSize));
}

}  // namespace

bool FindRecord(const uint8_t* frame, uint64_t length, uint64_t trailer, uint64_t& at, uint32_t& size) {
  return Locate(frame, length, trailer, true, at, size);
}

bool RecordAsStored(const uint8_t* frame, uint64_t length, uint64_t trailer, SBasicData& record) {
  uint64_t at = 0;
  uint32_t size = 0;
  if (!Locate(frame, length, trailer, false, at, size)) return false;
  CopyOut(frame, at, size, record);
  return true;
}

bool ExtractRecord(const uint8_t* frame, uint64_t length, uint64_t trailer, SBasicData& record) {
  uint64_t at = 0;
  uint32_t size = 0;
  if (!FindRecord(frame, length, trailer, at, size)) return false;
  CopyOut(frame, at, size, record);
  if (!record.IsNativeOrder()) record.ByteSwap();
  return true;
}

uint16_t PixelByteOrder(const uint8_t* frame, uint64_t trailer) {
  // There is no length to check against: the word ends at trailer + 100, which is
  // kTrailerReadSize, so a position accepted by TrailerAt covers it.
  return num::load<uint16_t>(frame + trailer + kPixelOrder);
}

}  // namespace tqa::reduce::qx7
