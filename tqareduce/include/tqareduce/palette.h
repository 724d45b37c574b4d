#pragma once
// The colour palette scaled frames are shown with: 256 colours indexed by the display
// scaler's 8-bit output, the same colours as packed RGBA words, the stops the colours can
// be drawn from, and named special colours, special palettes and tags (the title among
// them). Its file forms (binary, four text forms) and its XML element are read and written
// here too, and the built-in palettes are loaded by name.
//
// Colours as 32-bit numbers are packed as tqa::SRGB packs them: red in bits 0-7, green in
// 8-15, blue in 16-23; bits 24-31 are ignored on input and 0 on output. Names of special
// colours, special palettes and tags compare with ASCII case ignored; the first entry in
// list order that matches wins. Nothing here throws or logs.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/basics.h"
#include "tqa/typeddata.h"
#include "tqareduce/export.h"

namespace tqa {
class CXMLFile;
class IFile;
class IFileSystem;
}  // namespace tqa

namespace tqa::reduce {

// The colour table followed by the five special colours that callers knowing no names
// exchange: 256 "segmentationBelow", 257 "segmentationAbove", 258 "clipUnderflow",
// 259 "clipOverflow", 260 "clipWarning".
inline constexpr int kFlatPaletteSize = 261;
using FlatPalette = SRGB[kFlatPaletteSize];

class TQAREDUCE_API CPalette {
 public:
  static constexpr int kColors = 256;

  struct SStop {
    // An index into the colour table; positions outside 0 to 255 only bound the drawing.
    int32_t position = 0;
    SRGB color;
  };
  struct SSpecialColor {
    std::string name;
    SRGB color;
  };
  struct SSpecialPalette {
    std::string name;
    std::vector<SRGB> colors;
  };

  // The grey ramp with two stops and the title "Grayscale".
  CPalette();
  // Copies and moves carry stops, colours, special colours and palettes and tags. The
  // RGBA table is no part of that: construction rebuilds it from the colours, assignment
  // leaves the target's as it was until its next rebuild.
  CPalette(const CPalette& other);
  CPalette(CPalette&& other) noexcept;
  CPalette& operator=(const CPalette& other);
  CPalette& operator=(CPalette&& other) noexcept;
  ~CPalette();

  // The grey ramp, stops (0, black) and (255, white), no special entries, title "Grayscale".
  void Default();
  // The grey ramp without stops, special entries or tags (so without a title).
  void New();

  // Draws the colour table from the stops, pair by pair in list order; false (nothing
  // changed) with fewer than two stops.
  bool Rasterize();
  // Spaces the inner stops evenly between the first and the last, then Rasterize.
  bool DistributeStops();
  // Mirrors the colours and the stops.
  void Invert();
  bool IsEditable() const { return stops_.size() >= 2; }
  // Rebuilds the RGBA table from the colour table.
  void AddAlpha();

  // Takes the colour table and the five special colours from a flattened table.
  bool Expand(const FlatPalette& table);
  // Fills a flattened table; special colours the palette lacks take their defaults.
  bool Flatten(FlatPalette& table) const;

  bool GetSpecialColor(std::string name, uint32_t& color) const;
  bool HasSpecialColor(std::string name) const;
  bool SetSpecialColor(std::string name, uint32_t color);
  bool UnsetSpecialColor(std::string name);

  // On entry count is the room at colors (a null pointer has none); found: the first
  // min(room, size) colours, count set to that number, true; else count 0, false.
  bool GetSpecialPalette(std::string name, SRGB* colors, uint32_t& count) const;
  bool GetSpecialPaletteSize(std::string name, uint32_t& count) const;
  // False, and color untouched, when absent or index is not below the size.
  bool GetSpecialPaletteColor(std::string name, uint32_t index, SRGB& color) const;
  bool HasSpecialPalette(std::string name) const;
  // Copies count colours (none from a null pointer).
  bool SetSpecialPalette(std::string name, const SRGB* colors, uint32_t count);
  bool UnsetSpecialPalette(std::string name);

  bool GetTag(std::string name, std::string& value) const;
  bool HasTag(std::string name) const;
  bool SetTag(std::string name, std::string value);
  bool UnsetTag(std::string name);
  // The tag "title"; empty when there is none.
  std::string title() const;
  void setTitle(std::string value);

  // Reads any palette file form: the binary form, or one of the text forms. path only
  // gives the extension (".zpal" reads a file larger than 768 bytes as binary without
  // probing) and, when the file names none, the title; it may be empty. False only for a
  // binary file shorter than the colour table.
  [[nodiscard]] bool Load(IFile* file, const std::wstring& path);
  [[nodiscard]] bool Load(IFileSystem* fileSystem, const std::wstring& path);
  // Draws the colours from the stops (when there are two), then writes the binary form.
  // False when the file cannot be created or a write falls short.
  bool Save(IFileSystem* fileSystem, const std::wstring& path);

  // The element "skvPalette", inserted at the document's cursor (which moves onto it).
  bool SaveXml(CXMLFile& xml) const;
  // Reads the "skvPalette" element at the cursor; the cursor does not move.
  [[nodiscard]] bool LoadXml(CXMLFile& xml);

  std::vector<SStop>& stops() { return stops_; }
  const std::vector<SStop>& stops() const { return stops_; }
  SRGB* colors() { return colors_; }
  const SRGB* colors() const { return colors_; }
  // Word i is red | green << 8 | blue << 16 | 0xFF000000 of colour i as of the last rebuild.
  const uint32_t* rgba() const { return rgba_; }
  const std::vector<SSpecialColor>& specialColors() const { return specialColors_; }
  const std::vector<SSpecialPalette>& specialPalettes() const { return specialPalettes_; }
  const std::vector<SNameValuePair>& tags() const { return tags_; }

 private:
  void ClearLists();
  void GreyRamp();
  bool ReadBinary(IFile& file);

  std::vector<SStop> stops_;
  SRGB colors_[kColors];
  uint32_t rgba_[kColors];
  std::vector<SSpecialColor> specialColors_;
  std::vector<SSpecialPalette> specialPalettes_;
  std::vector<SNameValuePair> tags_;
};

// Loads a palette file into a palette with Default applied and delivers its flattened
// table; false, and the table untouched, when it does not load.
TQAREDUCE_API bool LoadPalette(FlatPalette& table, IFile* file, const std::wstring& path);
TQAREDUCE_API bool LoadPalette(FlatPalette& table, IFileSystem* fileSystem, const std::wstring& path);

// One built-in palette: its name and the bytes of a palette file in a form Load reads.
struct SBuiltinPalette {
  const char* name;
  const uint8_t* data;
  uint32_t size;
};

// The built-in table, ended by an entry whose name and data are null and size is 0.
TQAREDUCE_API const SBuiltinPalette* builtinPalettes();
// The entry of exactly that name (case-sensitive), titled with it; false, and the
// palette unchanged, when there is none.
TQAREDUCE_API bool LoadBuiltinPalette(CPalette& palette, const char* name);

}  // namespace tqa::reduce
