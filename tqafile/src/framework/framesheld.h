#pragma once
// What frames a recording's bytes can hold, for the readers that count frames from a
// shape their headers state (frame and packet sizes, frames per packet) rather than from
// frames they find.

#include <cstdint>

#include "tqa/decodelimits.h"

namespace tqa::file::detail {

// Whether frames frames of frameBytes each can come out of heldBytes bytes of a file,
// stored in packets of packetBytes that hold framesPerPacket frames each (0: no packets).
// A compressed frame decodes to more than its bytes, so no filter's own layout is assumed,
// only what holds for all: every frame of a packet takes at least one of its bytes, and
// all the frames together stay within what a decoder may make of the bytes that hold them.
inline bool FramesHeld(uint64_t frames, uint64_t frameBytes, uint64_t heldBytes, uint64_t packetBytes,
                       uint64_t framesPerPacket) {
  if (framesPerPacket != 0 && packetBytes < framesPerPacket) return false;
  const int64_t held = heldBytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(heldBytes);
  return frameBytes == 0 || frames <= DecodedSizeLimit(held) / frameBytes;
}

}  // namespace tqa::file::detail
