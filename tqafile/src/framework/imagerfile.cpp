// The default bodies of the imager-file interfaces: a refusal or a neutral value for
// everything a format does not support, and the preset and superframe walks that any
// format with presets shares.

#include "tqafile/imagerfile.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>

#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqareduce/reduceobject.h"

namespace tqa::file {

namespace {

constexpr size_t kPresets = 8;

// A format that changes no record says so for the file it holds.
void RefusedChange(IImagerFile& file, const char* operation, const char* what) {
  const std::wstring name = file.GetFilename(0);
  logger()->WriteLine(fmt::format("IImagerFile::{}: Error: {} files take no record {}; \"{}\" is as it was.",
                                  operation, file.GetName(), what, name.empty() ? std::string("a stream without a name")
                                                                          : toutf8(name)));
}

}  // namespace

IImagerFile::~IImagerFile() = default;
uint32_t IImagerFile::GetFlags() { return 0; }
bool IImagerFile::Open(std::unique_ptr<IFile>&&, uint32_t) { return false; }
IFile* IImagerFile::file() { return nullptr; }
bool IImagerFile::Finish() { return true; }
std::unique_ptr<IFile> IImagerFile::ReleaseFile() { return {}; }
uint16_t IImagerFile::numStreams() { return 1; }
bool IImagerFile::GetReduceObjects(reduce::CReduceObjectArray&) { return false; }
bool IImagerFile::Create(std::unique_ptr<IFile>&&, reduce::CReduceObjectArray&, uint32_t) { return false; }
bool IImagerFile::Create(IFileSystem*, const std::wstring&, reduce::CReduceObjectArray&, uint32_t) { return false; }
bool IImagerFile::ChangeName(const std::wstring&, bool) { return false; }
bool IImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  record.reset();
  RefusedChange(*this, "UpdateReduceObject", "updates");
  return false;
}
bool IImagerFile::CanUpdateReduceObject(SGuid) { return false; }
bool IImagerFile::RemoveReduceObject(uint16_t, SGuid, int) {
  RefusedChange(*this, "RemoveReduceObject", "removals");
  return false;
}

IImagerFileStream::~IImagerFileStream() = default;
int IImagerFileStream::GetInitialPreset() { return 0; }

int IImagerFileStream::GetFirstAvailablePreset() {
  std::array<bool, kPresets> presets{};
  if (!GetAvailablePresets(Span<bool>(presets.data(), presets.size()))) return -1;
  for (size_t p = 0; p < kPresets; ++p) {
    if (presets[p]) return static_cast<int>(p);
  }
  return -1;
}

int IImagerFileStream::GetPreset(uint32_t) { return 0; }
CDateTime IImagerFileStream::GetTime(uint32_t) { return CDateTime(); }
EUnit IImagerFileStream::baseUnit() { return EUnit::Counts; }
ETempType IImagerFileStream::baseTempType() { return ETempType::Celsius; }
bool IImagerFileStream::IsSuperframing() { return false; }
bool IImagerFileStream::IsPresetSequencing() { return false; }
bool IImagerFileStream::IsAbated() { return false; }

bool IImagerFileStream::GetAvailablePresets(Span<bool> presets) {
  if (presets.size() < 4) return false;
  for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = p == 0;
  return true;
}

int IImagerFileStream::GetNumAvailablePresets() {
  std::array<bool, kPresets> presets{};
  if (!GetAvailablePresets(Span<bool>(presets.data(), presets.size()))) return 0;
  int n = 0;
  for (bool available : presets) n += available ? 1 : 0;
  return n;
}

bool IImagerFileStream::GetAbatedPresets(Span<bool> presets) {
  for (bool& p : presets) p = false;
  return false;
}

bool IImagerFileStream::GetReduceObjectsForFrame(uint32_t, uint8_t&, reduce::CReduceObjectArray&) { return false; }
bool IImagerFileStream::GetFrame(TypedImageView, uint32_t, uint8_t&, reduce::CReduceObjectArray&) { return false; }
bool IImagerFileStream::GetAbatedFrame(TypedImageView, uint32_t, TypedImageView, reduce::CReduceObjectArray&) {
  return false;
}

bool IImagerFileStream::GetSubframeNumbers(uint32_t frame, Span<uint32_t> frames, uint8_t& count, bool backwards) {
  // Eight entries are written at most, one per preset; a shorter list could not hold them.
  if (frames.size() < kPresets) return false;
  std::array<bool, kPresets> available{};
  if (!GetAvailablePresets(Span<bool>(available.data(), available.size()))) return false;
  std::array<int, kPresets> list{};
  size_t listed = 0;
  for (size_t p = 0; p < kPresets; ++p) {
    if (available[p]) list[listed++] = static_cast<int>(p);
  }
  if (listed == 0) return false;

  const int preset = GetPreset(frame);
  if (preset > 7) return false;
  size_t k = 0;
  for (size_t j = 0; j < listed; ++j) {
    if (list[j] == preset) {
      k = j;
      break;
    }
  }

  frames[0] = frame;
  count = 1;
  // A frame number that would step past 0 or 0xFFFFFFFF ends the list: it wraps to a
  // frame of the other end of the recording, which is no part of this superframe.
  if (!backwards) {
    for (size_t j = k + 1; j < listed; ++j) {
      if (frame > UINT32_MAX - count) break;
      const uint32_t next = frame + count;
      if (GetPreset(next) == list[j]) frames[count++] = next;
    }
  } else {
    for (size_t j = k; j-- > 0;) {
      if (frame < count) break;
      const uint32_t next = frame - count;
      if (GetPreset(next) == list[j]) frames[count++] = next;
    }
  }
  return true;
}

bool IImagerFileStream::GetSuperframe(Span<TypedImageView> images, uint32_t frame, Span<bool> filled,
                                      reduce::CReduceObjectArray& records) {
  // One view and one mark per preset: shorter tables cannot take every preset a file may
  // report, and a damaged file may report any number.
  if (images.size() < kPresets || filled.size() < kPresets) return false;
  for (size_t p = 0; p < kPresets; ++p) filled[p] = false;
  std::array<uint32_t, kPresets> frames{};
  uint8_t count = 0;
  if (!GetSubframeNumbers(frame, Span<uint32_t>(frames.data(), frames.size()), count, false)) return false;
  for (uint8_t i = 0; i < count; ++i) {
    const int p = GetPreset(frames[i]);
    if (p < 0 || p > 7) return false;
    uint8_t preset = 0;
    if (!GetFrame(images[static_cast<uint64_t>(p)], frames[i], preset, records)) return false;
    filled[static_cast<uint64_t>(p)] = true;
  }
  return true;
}

bool IImagerFileStream::PutFrame(Span<const uint8_t>, uint8_t, CDateTime) { return false; }
bool IImagerFileStream::PutFrame(TypedImageView, TypedImageView, reduce::CReduceObjectArray&) { return false; }
bool IImagerFileStream::PutFrame(TypedImageView, uint8_t, reduce::CReduceObjectArray&) { return false; }

}  // namespace tqa::file
