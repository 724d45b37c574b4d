#pragma once
// The trailer behind the image of the platform's infrared frames: the container whose
// first entry is the camera's basic-data record. An uncompressed frame is pixels, an
// optional 32-byte prefix, then the trailer; a compressed one is a big-endian length n,
// n bytes of JPEG-LS, then the trailer. Every position is taken from the frame, so each
// is checked against its length in 64 bits before a byte is read.

#include <cstdint>

#include "tqareduce/basicdata.h"

namespace tqa::reduce::qx7 {

inline constexpr uint64_t kPrefixSize = 32;
// The trailer's fields that are read end before this.
inline constexpr uint64_t kTrailerReadSize = 100;

struct STrailerSpot {
  uint64_t trailer = 0;
  bool hasPrefix = false;
  uint64_t prefix = 0;  // where hasPrefix
};

// Pixels of width × height 16-bit values, then the magic directly or 32 bytes on; the
// frame holds what is read of the trailer.
bool FindPixelsTrailer(const uint8_t* frame, uint64_t length, uint64_t width, uint64_t height, STrailerSpot& spot);
// The trailer behind the compressed data; n + 8 within the frame.
bool FindCompressedTrailer(const uint8_t* frame, uint64_t length, STrailerSpot& spot);
// The n of a compressed frame and where its data begins; false when the frame cannot
// hold it.
bool CompressedData(const uint8_t* frame, uint64_t length, uint64_t& at, uint64_t& size);

// Where the basic-data record lies (from the frame's start) and its stored size: the
// magic, entry types 32 and 1, and a record within the frame; false otherwise.
bool FindRecord(const uint8_t* frame, uint64_t length, uint64_t trailer, uint64_t& at, uint32_t& size);
// min(size, 2428) bytes of the record into a zeroed block, turned to native order when
// its first uint16 is not 2; false, record untouched, when there is none.
bool ExtractRecord(const uint8_t* frame, uint64_t length, uint64_t trailer, SBasicData& record);
// The record as the first entry places it, for the readers that take single fields in
// place: the entry types are not tested and the byte order is left as stored. Bounded
// like the extraction (the record within the frame, bytes beyond its size zero).
bool RecordAsStored(const uint8_t* frame, uint64_t length, uint64_t trailer, SBasicData& record);
// The pixel byte order word of the second entry (1: big-endian pixels).
uint16_t PixelByteOrder(const uint8_t* frame, uint64_t trailer);

}  // namespace tqa::reduce::qx7
