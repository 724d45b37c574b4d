#pragma once
// The preset entries shared by the correction and the calibration pack: the three tables
// of presets 0 to 7 extracted from a reader, loaded into sets, saved from sets and added
// to a writer, in preset order, gain, offset, bad pixel.

#include <array>
#include <cstdint>
#include <string>

#include "packs/ziparchive.h"
#include "tqa/memfile.h"
#include "tqa/nucfile.h"

namespace tqa::packs {

constexpr unsigned kPresets = 8;
using PresetTables = std::array<std::array<CMemFile, 3>, kPresets>;

// The entry name of table k (0 gain, 1 offset, 2 bad pixel) of a preset.
std::string PresetEntryName(unsigned preset, unsigned table);
// True when the reader holds any preset entry.
bool HasPresetEntry(ZipReader& reader);
// False when an entry is damaged.
bool ExtractPresets(ZipReader& reader, PresetTables& tables);
// Every preset with a non-empty entry loaded, and marked when a table of it loaded (one
// whose entries all hold other types stays absent); false at the first that fails.
bool LoadPresets(PresetTables& tables, bool* present, CNucFile* nucs, const char* who);
bool SavePresets(const bool* present, CNucFile* nucs, PresetTables& tables);
bool AddPresets(ZipWriter& writer, const PresetTables& tables);
// The set of a preset below 8 (marked present first with create) while present, else null.
CNucFile* PresetSet(bool* present, CNucFile* nucs, uint8_t preset, bool create);

}  // namespace tqa::packs
