#pragma once
// One preset's non-uniformity correction in memory: up to three tables of one size (gains,
// offsets, bad-pixel flags with their substitution indexes), read and written as three
// correction table files (tqa/normfile.h) or as one zip archive holding them as
// "gain.kqg", "offset.kqo" and "badPixel.kbp".
//
// Tables read from files are checked as the correction table files check them: sizes
// against what the stream holds, substitution indexes that leave the image recomputed
// from the flags. Tables of different sizes do not make one set: such a load fails.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/export.h"

namespace tqa {

class IFile;
class IFileSystem;

class TQA_API CNucFile {
 public:
  CNucFile() = default;

  // Sets size and preset; each chosen table gets width x height entries (existing values
  // kept, new ones zero), the others are emptied; flags and map go together. With init:
  // gains 1, offsets 0, flags 0 and every pixel naming itself. When memory runs out the
  // set holds no table.
  void Create(uint16_t width, uint16_t height, uint8_t preset, bool init, bool gains, bool offsets, bool badPixels);
  // No tables; width, height and preset 0.
  void Destroy();

  // From up to three correction table files at their positions (null: not given). A
  // stream whose header does not read or holds another table type is skipped; a table
  // cut short, or one whose size differs from a table loaded before, fails the load and
  // leaves no table. True when a stream was given and nothing failed; each table loaded
  // sets width, height and the preset (the low byte of its subframe).
  [[nodiscard]] bool LoadTables(IFile* gain, IFile* offset, IFile* badPixel);
  // Each present table to its stream (null streams skipped); false at the first failure.
  bool SaveTables(IFile* gain, IFile* offset, IFile* badPixel) const;

  // From a correction set archive at the stream's position: true for any archive that
  // opens and whose entries are sound, even one without tables.
  [[nodiscard]] bool Load(IFile* file);
  // A path ending in ".kqg", ".kqo" or ".kbp" (any case), or naming nothing, is the base
  // name of three table files; a path naming a file is an archive.
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  // The present tables as an archive; an empty set writes an empty archive.
  bool Save(IFile* file) const;
  bool Save(IFileSystem* fs, const std::wstring& path) const;

  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  uint8_t preset() const { return preset_; }
  void setPreset(uint8_t preset) { preset_ = preset; }
  unsigned int numPixels() const { return unsigned{width_} * height_; }

  // The table's first element, null when the table is absent.
  float* gains() { return First(gains_); }
  const float* gains() const { return First(gains_); }
  int16_t* offsets() { return First(offsets_); }
  const int16_t* offsets() const { return First(offsets_); }
  uint8_t* badPixelFlags() { return First(flags_); }
  const uint8_t* badPixelFlags() const { return First(flags_); }
  uint32_t* badPixelMap() { return First(map_); }
  const uint32_t* badPixelMap() const { return First(map_); }

 private:
  template <class T>
  static T* First(std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }
  template <class T>
  static const T* First(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }
  void ClearTables();

  std::vector<float> gains_;
  std::vector<int16_t> offsets_;
  std::vector<uint8_t> flags_;
  std::vector<uint32_t> map_;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint8_t preset_ = 0;
};

}  // namespace tqa
