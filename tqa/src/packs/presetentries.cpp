// The per-preset entries of the correction and calibration packs.

#include "packs/presetentries.h"

#include <fmt/format.h>

#include "tqa/log.h"

namespace tqa::packs {

std::string PresetEntryName(unsigned preset, unsigned table) {
  static constexpr const char* kPatterns[3] = {"ps{}.kqg", "ps{}.kqo", "ps{}.kbp"};
  return fmt::format(fmt::runtime(kPatterns[table]), preset);
}

bool HasPresetEntry(ZipReader& reader) {
  for (unsigned p = 0; p < kPresets; ++p)
    for (unsigned k = 0; k < 3; ++k)
      if (reader.Exists(PresetEntryName(p, k).c_str())) return true;
  return false;
}

bool ExtractPresets(ZipReader& reader, PresetTables& tables) {
  for (unsigned p = 0; p < kPresets; ++p)
    for (unsigned k = 0; k < 3; ++k)
      if (reader.Extract(PresetEntryName(p, k).c_str(), tables[p][k]) == Extracted::kFailed) return false;
  return true;
}

bool LoadPresets(PresetTables& tables, bool* present, CNucFile* nucs, const char* who) {
  for (unsigned p = 0; p < kPresets; ++p) {
    auto& t = tables[p];
    if (t[0].size() == 0 && t[1].size() == 0 && t[2].size() == 0) continue;
    if (!nucs[p].LoadTables(&t[0], &t[1], &t[2])) {
      logger()->WriteLine(fmt::format("{}: the tables of preset {} do not load", who, p));
      return false;
    }
    // Entries that hold no table of their name's type are skipped; a preset none of whose
    // entries gave a table would be present with nothing to save, and a saved pack would
    // read back without it: it stays absent.
    const CNucFile& set = nucs[p];
    if (set.gains() == nullptr && set.offsets() == nullptr && set.badPixelFlags() == nullptr) {
      logger()->WriteLine(fmt::format("{}: no entry of preset {} holds a table of its type", who, p));
      continue;
    }
    nucs[p].setPreset(static_cast<uint8_t>(p));
    present[p] = true;
  }
  return true;
}

bool SavePresets(const bool* present, CNucFile* nucs, PresetTables& tables) {
  for (unsigned p = 0; p < kPresets; ++p) {
    if (!present[p]) continue;
    nucs[p].setPreset(static_cast<uint8_t>(p));
    if (!nucs[p].SaveTables(&tables[p][0], &tables[p][1], &tables[p][2])) return false;
  }
  return true;
}

bool AddPresets(ZipWriter& writer, const PresetTables& tables) {
  for (unsigned p = 0; p < kPresets; ++p)
    for (unsigned k = 0; k < 3; ++k)
      if (tables[p][k].size() != 0 && !writer.Add(PresetEntryName(p, k).c_str(), tables[p][k])) return false;
  return true;
}

CNucFile* PresetSet(bool* present, CNucFile* nucs, uint8_t preset, bool create) {
  if (preset >= kPresets) return nullptr;
  if (create) present[preset] = true;
  return present[preset] ? &nucs[preset] : nullptr;
}

}  // namespace tqa::packs
