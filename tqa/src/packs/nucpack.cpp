// The correction pack and the calibration pack.

#include "tqa/fileupdate.h"
#include "tqa/nucpack.h"

#include <memory>

#include "packs/presetentries.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "updates/wholefile.h"

namespace tqa {

namespace {

constexpr const char* kCalEntry = "cal.cal";

std::unique_ptr<IFile> OpenForReading(IFileSystem* fs, const std::wstring& path, const char* who) {
  return detail::OpenSavedFile(fs, path, OpenExisting | Read | ShareRead, who);
}

using detail::SaveToPath;

}  // namespace

// ---- correction pack -------------------------------------------------------------------

bool CNucPack::IsNucPack(IFileSystem* fs, const std::wstring& path) {
  // One preset entry is enough, found by name without unpacking it, so a calibration pack that
  // holds presets passes as well.
  packs::ZipReader reader(fs, path, "CNucPack::IsNucPack");
  return reader.isOpen() && packs::HasPresetEntry(reader);
}

bool CNucPack::Load(IFile* file) {
  if (file == nullptr) return false;
  for (bool& p : present_) p = false;
  // 8 presets of 3 tables make 24 memory files, kept on the heap rather than the stack.
  auto tables = std::make_unique<packs::PresetTables>();
  {
    packs::ZipReader reader(file, false, "CNucPack::Load");
    if (!reader.isOpen() || !packs::ExtractPresets(reader, *tables)) return false;
  }
  return packs::LoadPresets(*tables, present_, nucs_, "CNucPack::Load");
}

bool CNucPack::Load(IFileSystem* fs, const std::wstring& path) {
  // The temporary owner lives until Load returns, and a file that did not open arrives there as
  // null and gives false.
  return Load(OpenForReading(fs, path, "CNucPack::Load").get());
}

bool CNucPack::Save(IFile* file) {
  if (file == nullptr) return false;
  auto tables = std::make_unique<packs::PresetTables>();
  // The tables are rendered before the writer exists, and the writer sends nothing to file until
  // Close, so a failing preset leaves file unwritten.
  if (!packs::SavePresets(present_, nucs_, *tables)) return false;
  packs::ZipWriter writer(file, "CNucPack::Save");
  return writer.isOpen() && packs::AddPresets(writer, *tables) && writer.Close();
}

bool CNucPack::Save(IFileSystem* fs, const std::wstring& path) {
  return SaveToPath(fs, path, "CNucPack::Save", [this](IFile* file) { return Save(file); });
}

// The set stays owned by the pack; a preset of 8 or more gives null even with create.
CNucFile* CNucPack::nuc(uint8_t preset, bool create) { return packs::PresetSet(present_, nucs_, preset, create); }

// ---- calibration pack ------------------------------------------------------------------

bool CCalPack::IsCalPack(IFileSystem* fs, const std::wstring& path) {
  packs::ZipReader reader(fs, path, "CCalPack::IsCalPack");
  return reader.isOpen() && (reader.Exists(kCalEntry) || packs::HasPresetEntry(reader));
}

bool CCalPack::Load(IFile* file) {
  if (file == nullptr) return false;
  calPresent_ = false;
  for (bool& p : present_) p = false;
  // Clearing the flags would only hide the old tables, and nuc with create would bring them back.
  for (CNucFile& n : nucs_) n.Destroy();
  // A bare calibration file is taken as well as an archive: it fills cal_ alone and leaves the
  // presets absent.
  if (CRCalFile::IsRCalFile(file)) {
    calPresent_ = cal_.Load(file, 0);
    return calPresent_;
  }
  CMemFile calibration;
  auto tables = std::make_unique<packs::PresetTables>();
  {
    packs::ZipReader reader(file, false, "CCalPack::Load");
    // Only a damaged calibration entry fails here. A missing one leaves the memory file empty, so
    // calPresent_ stays false and the presets still load.
    if (!reader.isOpen() || reader.Extract(kCalEntry, calibration) == packs::Extracted::kFailed ||
        !packs::ExtractPresets(reader, *tables))
      return false;
  }
  if (calibration.size() != 0) {
    if (!cal_.Load(&calibration, 0)) return false;
    calPresent_ = true;
  }
  return packs::LoadPresets(*tables, present_, nucs_, "CCalPack::Load");
}

bool CCalPack::Load(IFileSystem* fs, const std::wstring& path) {
  return Load(OpenForReading(fs, path, "CCalPack::Load").get());
}

bool CCalPack::Save(IFile* file) {
  if (file == nullptr) return false;
  CMemFile calibration;
  // Without a calibration the memory file stays empty, and its size of 0 keeps the entry out of
  // the archive below.
  if (calPresent_ && !cal_.Save(&calibration, 0)) return false;
  auto tables = std::make_unique<packs::PresetTables>();
  if (!packs::SavePresets(present_, nucs_, *tables)) return false;
  packs::ZipWriter writer(file, "CCalPack::Save");
  if (!writer.isOpen()) return false;
  if (calibration.size() != 0 && !writer.Add(kCalEntry, calibration)) return false;
  return packs::AddPresets(writer, *tables) && writer.Close();
}

bool CCalPack::Save(IFileSystem* fs, const std::wstring& path) {
  return SaveToPath(fs, path, "CCalPack::Save", [this](IFile* file) { return Save(file); });
}

CNucFile* CCalPack::nuc(uint8_t preset, bool create) { return packs::PresetSet(present_, nucs_, preset, create); }

CRCalFile* CCalPack::cal(bool create) {
  // Marks the calibration present without loading anything, so from then on Save writes cal_ as
  // the caller leaves it.
  if (create) calPresent_ = true;
  return calPresent_ ? &cal_ : nullptr;
}

}  // namespace tqa
