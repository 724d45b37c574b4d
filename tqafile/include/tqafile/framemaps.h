#pragma once
// The per-frame maps of the sequence formats: persisted arrays whose elements say where a
// frame of the recording lives, so that a recording of any length is mapped in 512 KiB of
// memory. The formats' own classes name these elements after themselves.

#include <cstdint>

#include "tqa/persistedarray.h"

namespace tqa::file {

// A ZRK frame: its preset, and its index within the member file that holds it.
struct SZRKPresetInfo {
  uint8_t preset;
  uint32_t frame;
};

// A KVMOV superframe entry: the preset whose data file holds the frame, and the frame's
// position in that file (also its row in the preset's point table).
struct SKVMOVSuperframeInfo {
  uint8_t preset;
  uint32_t index;
};

using TZRKPresetMap = TPersistedArray<SZRKPresetInfo>;
// The raw reader's preset byte per frame, kept in its ".psmap" side file.
using TRawPresetMap = TPersistedArray<unsigned char>;
using TKVMOVSuperframeMap = TPersistedArray<SKVMOVSuperframeInfo>;

// The maps' element sizes are those their window constants are written for.
static_assert(sizeof(SZRKPresetInfo) == 8 && TZRKPresetMap::kWindowCount == 65536);
static_assert(sizeof(unsigned char) == 1 && TRawPresetMap::kWindowCount == 524288);
static_assert(sizeof(SKVMOVSuperframeInfo) == 8 && TKVMOVSuperframeMap::kWindowCount == 65536);

}  // namespace tqa::file
