#pragma once
// Zip packs of correction sets: a correction pack holds the sets of up to eight presets
// as "ps<n>.kqg", "ps<n>.kqo" and "ps<n>.kbp" (n 0 to 7), a calibration pack adds a
// calibration document in its binary form as "cal.cal", written first. Any subset may be
// present; a missing entry leaves its table or document absent, a damaged one (a CRC
// error, a cut stream, a table cut short) fails the load.

#include <cstdint>
#include <string>

#include "tqa/export.h"
#include "tqa/nucfile.h"
#include "tqa/rcalfile.h"

namespace tqa {

class IFile;
class IFileSystem;

class TQA_API CNucPack {
 public:
  static constexpr unsigned kPresets = 8;

  // A zip archive holding at least one preset entry.
  static bool IsNucPack(IFileSystem* fs, const std::wstring& path);
  // Presets marked present as they load, in order; a preset that fails stops the load
  // with the later ones absent. A preset whose entries hold no table of their types is
  // skipped (absent, its set emptied), so that what loads saves back whole. The sets of
  // presets without entries are kept as they were.
  [[nodiscard]] bool Load(IFile* file);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  // Every present set gets its preset number first.
  bool Save(IFile* file);
  bool Save(IFileSystem* fs, const std::wstring& path);

  // Null for a preset of 8 or more; with create the preset is marked present first.
  CNucFile* nuc(uint8_t preset, bool create);

 private:
  bool present_[kPresets] = {};
  CNucFile nucs_[kPresets];
};

class TQA_API CCalPack {
 public:
  static constexpr unsigned kPresets = CNucPack::kPresets;

  // A zip archive holding "cal.cal" or a preset entry; a bare calibration document is
  // not a pack for this test, though Load takes it.
  static bool IsCalPack(IFileSystem* fs, const std::wstring& path);
  // A calibration document by itself, or a pack. Everything is emptied first.
  [[nodiscard]] bool Load(IFile* file);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  bool Save(IFile* file);
  bool Save(IFileSystem* fs, const std::wstring& path);

  CNucFile* nuc(uint8_t preset, bool create);
  // With create the document is marked present; otherwise null while absent.
  CRCalFile* cal(bool create);

 private:
  bool calPresent_ = false;
  bool present_[kPresets] = {};
  CRCalFile cal_;
  CNucFile nucs_[kPresets];
};

}  // namespace tqa
