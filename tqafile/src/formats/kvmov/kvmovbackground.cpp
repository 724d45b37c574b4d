// The KVMOV backgrounds: a preset's background from its header keys, and the reader of
// background image files.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tqa/path.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "tqafile/kvmovbackground.h"
#include "tqareduce/correction.h"
#include "tqareduce/nuc.h"

namespace tqa::file {

bool CKVMOVImagerFile::intGetBackground(double* values, int preset) {
  if (values == nullptr) return false;
  if (preset == -2) preset = initialPreset_;
  const uint64_t n = uint64_t{width_} * height_;
  const auto zeros = [&](bool result) {
    std::fill(values, values + n, 0.0);
    return result;
  };
  switch (kvmov::BackgroundFromName(Key("BGType", preset).value_or(""))) {
    case kvmov::EBackground::value: {
      const std::optional<std::string> text = Key("BGValu", preset);
      const double value = text ? kvmov::ReadDecimal(*text).value_or(0.0) : 0.0;
      std::fill(values, values + n, value);
      return true;
    }
    case kvmov::EBackground::file: {
      const std::optional<std::string> name = Key("BGFile", preset);
      if (!name || fs_ == nullptr) return zeros(false);
      // A name that leaves the recording's folder names no background of it.
      const std::optional<std::wstring> path = path::ResolveSideFile(path::SideFileFolder(path_), towide(*name), '/');
      if (!path) return zeros(false);
      auto known = std::find_if(backgrounds_.begin(), backgrounds_.end(),
                                [&](const SBackground& b) { return b.path == *path; });
      if (known == backgrounds_.end()) {
        // Opening a background file is the cost of a recording's open (its own maps and
        // temporary files): it is paid once, not at every lookup.
        SBackground read;
        read.path = *path;
        read.values.resize(n);
        CBGFile background;
        read.ok = background.Open(fs_, *path) && background.GetBackground(read.values.data(), width_, height_);
        background.Close();
        if (!read.ok) read.values.clear();
        backgrounds_.push_back(std::move(read));
        known = backgrounds_.end() - 1;
      }
      if (!known->ok) return zeros(false);
      std::copy(known->values.begin(), known->values.end(), values);
      return true;
    }
    default:
      return zeros(true);
  }
}

CBGFile::CBGFile() = default;

CBGFile::~CBGFile() { Close(); }

bool CBGFile::Open(IFileSystem* fs, const std::wstring& path) {
  Close();
  return CKVMOVImagerFile::Open(fs, path, 0);
}

void CBGFile::Close() {
  CKVMOVImagerFile::Close();
  records_.Reset();
}

bool CBGFile::GetBackground(double* values, uint32_t width, uint32_t height) {
  if (values == nullptr || width != this->width() || height != this->height() || numFrames() != 1) return false;
  const uint32_t element = static_cast<uint32_t>(DataTypeWidth(dataType()));
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > UINT32_MAX) return false;
  // The one frame is in the file, so its size is bounded by the file's.
  std::vector<uint8_t> frame(pixels * element);
  uint8_t preset = 0;
  if (!GetFrame(TypedImageView(frame.data(), dataType(), width, height), 0, preset, records_)) return false;

  double limit = 0.0;
  bool clamp = false;
  const std::string bits = GetTagValue("ADBits", -2);
  if (const std::optional<int64_t> n = kvmov::ReadInteger(bits); n && *n >= 0 && *n <= 64) {
    limit = std::ldexp(1.0, static_cast<int>(*n)) - 1.0;
    clamp = true;
  }
  // The background file's own correction tables, when its header names them; without
  // them the frame's values themselves, limited the same way.
  const std::shared_ptr<reduce::CCorrectionReduceObject> correction = LoadCorrection(preset, records_);
  const float* gains = correction != nullptr ? correction->gains : nullptr;
  const int16_t* offsets = correction != nullptr ? correction->offsets : nullptr;
  const uint32_t* map = correction != nullptr ? correction->badPixelMap : nullptr;
  if (map != nullptr) {
    reduce::SNUCSet set;
    set.gains = gains;
    set.gainCount = gains != nullptr ? pixels : 0;
    set.offsets = offsets;
    set.offsetCount = offsets != nullptr ? pixels : 0;
    set.badPixelMap = map;
    set.mapCount = pixels;
    if (!reduce::IsNUCSetValid(set, static_cast<uint32_t>(pixels), pixels)) map = nullptr;
  }
  reduce::ApplyNUC(STypedData(values, EDataType::Flt64), STypedData(frame.data(), dataType()),
                   static_cast<uint32_t>(pixels), gains, offsets, map, clamp, 0.0, limit);
  return true;
}

}  // namespace tqa::file
