#pragma once
// What the stored fields of the writable formats can hold, in one place. A writer refuses
// the first frame that would carry a size, an offset or a count past them, with one line
// naming the limit, and keeps every frame before it, so that no writer reports success
// for a file that does not open again. Tests lower a limit to reach it without writing
// gigabytes.

#include <cstdint>
#include <string>

namespace tqa::file::detail {

struct SFormatLimits {
  // Bytes of the frames of one SEQ-OSP file: its frame entry's element size times its
  // count, which the container holds as one 32-bit size.
  uint64_t seqOspFrameBytes = 0xFFFFFFFF;
  // Frames of one recording: the 32-bit counts of FITS (NAXIS3, as the reader takes it),
  // ZRK (the main header's count) and KVMOV (the stream's count, the point table's frame
  // numbers).
  uint64_t fitsFrames = 0xFFFFFFFF;
  uint64_t zrkFrames = 0xFFFFFFFF;
  uint64_t kvmovFrames = 0xFFFFFFFF;
  // Frames of one SEQ-QRX recording: its reader counts one frame short of 32 bits.
  uint64_t seqQrxFrames = 0xFFFFFFFE;
  // QMS: frames of one stream (32-bit frame numbers, all ones meaning none) and bytes of
  // one record, a frame with its frame blocks (a 32-bit size field).
  uint64_t qmsFrames = 0xFFFFFFFF;
  uint64_t qmsRecordBytes = 0xFFFFFFFF;
};

// The limits in force; only tests change them.
SFormatLimits& FormatLimits();

// A limit of bytes as a line names it: "4 GiB" for a 32-bit size, else the bytes.
std::string LimitText(uint64_t bytes);
// A limit of frames: "4294967295 frames".
std::string FramesText(uint64_t frames);

void LogLimit(const std::string& line);

// Whether a recording that holds count frames takes one more under a limit of frames.
// The first refusal logs line() (which names the format, the limit and the file); the
// count stays where it is, so every later frame is refused too, without a line of its
// own.
template <class Line>
bool TakesAnotherFrame(uint64_t count, uint64_t limit, bool& said, Line&& line) {
  if (count < limit) return true;
  if (!said) LogLimit(line());
  said = true;
  return false;
}

}  // namespace tqa::file::detail
