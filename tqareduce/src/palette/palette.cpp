/*
 * Keeps a 256-entry colour table, the stops it can be rasterized from, and named lists of special
 * colours, special palettes and tags. Rasterize interpolates between neighbouring stops into
 * colors_, and AddAlpha derives the opaque rgba_ from that. A changed stop reaches the table only
 * when Rasterize runs, which DistributeStops and Invert do last. Lookups by name share FindNamed,
 * and the title is itself a tag, so clearing the lists drops it. Expand reads, and Flatten writes,
 * a flat table with special colours behind the ordinary ones.
 */
#include "tqareduce/palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tqa/ascii.h"
#include "tqa/numcast.h"

namespace tqa::reduce {

namespace {

constexpr const char* kTitle = "title";

// The special colours of the flattened table (entries 256 on) and what stands in for
// each one a palette lacks.
struct SFlatSpecial {
  const char* name;
  uint32_t fallback;
};
// Entry k belongs to flat index 256 + k, so the order is part of the table's layout. Colours hold
// red in the low byte, which is why 0xFF0000 is blue.
constexpr SFlatSpecial kFlatSpecials[kFlatPaletteSize - CPalette::kColors] = {
    {"segmentationBelow", 0xFF0000},  // blue
    {"segmentationAbove", 0x0000FF},  // red
    {"clipUnderflow", 0x800000},      // dark blue
    {"clipOverflow", 0x000080},       // dark red
    {"clipWarning", 0x800080},        // purple
};

// The first entry whose name matches, ASCII case ignored, or end.
template <class List>
auto FindNamed(List& list, std::string_view name) {
  return std::find_if(list.begin(), list.end(),
                      [&](const auto& entry) { return ascii_case_equals(entry.name, name); });
}

// Removes the first match only. ReadBinary appends records without looking for duplicates, so a
// later entry of the same name can surface after an erase.
template <class List>
bool EraseNamed(List& list, std::string_view name) {
  const auto it = FindNamed(list, name);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

uint8_t Channel(const SRGB& c, int channel) { return channel == 0 ? c.red : channel == 1 ? c.green : c.blue; }
uint8_t& Channel(SRGB& c, int channel) { return channel == 0 ? c.red : channel == 1 ? c.green : c.blue; }

// Takes 64 bits so that a stop position can be tested without narrowing.
bool InTable(int64_t index) { return index >= 0 && index < CPalette::kColors; }

}  // namespace

CPalette::CPalette() { Default(); }

CPalette::CPalette(const CPalette& other)
    : stops_(other.stops_),
      specialColors_(other.specialColors_),
      specialPalettes_(other.specialPalettes_),
      tags_(other.tags_) {
  std::copy_n(other.colors_, kColors, colors_);
  AddAlpha();
}

CPalette::CPalette(CPalette&& other) noexcept
    : stops_(std::move(other.stops_)),
      specialColors_(std::move(other.specialColors_)),
      specialPalettes_(std::move(other.specialPalettes_)),
      tags_(std::move(other.tags_)) {
  // The table is copied even on a move, so other keeps its colours while its lists are moved from.
  std::copy_n(other.colors_, kColors, colors_);
  AddAlpha();
}

CPalette& CPalette::operator=(const CPalette& other) {
  if (this == &other) return *this;
  stops_ = other.stops_;
  std::copy_n(other.colors_, kColors, colors_);
  specialColors_ = other.specialColors_;
  specialPalettes_ = other.specialPalettes_;
  tags_ = other.tags_;
  return *this;
}

CPalette& CPalette::operator=(CPalette&& other) noexcept {
  if (this == &other) return *this;
  stops_ = std::move(other.stops_);
  std::copy_n(other.colors_, kColors, colors_);
  specialColors_ = std::move(other.specialColors_);
  specialPalettes_ = std::move(other.specialPalettes_);
  tags_ = std::move(other.tags_);
  return *this;
}

CPalette::~CPalette() = default;

void CPalette::ClearLists() {
  tags_.clear();
  stops_.clear();
  specialColors_.clear();
  specialPalettes_.clear();
}

void CPalette::GreyRamp() {
  // The multiplication repeats i in all three channels: 128 gives 0x808080.
  for (int i = 0; i < kColors; ++i) colors_[i] = static_cast<uint32_t>(i) * 0x010101u;
}

void CPalette::Default() {
  ClearLists();
  stops_.resize(2);
  stops_[0].position = 0;
  stops_[0].color = 0x000000u;
  stops_[1].position = 255;
  stops_[1].color = 0xFFFFFFu;
  GreyRamp();
  Rasterize();
  // Must follow ClearLists, which empties the tags the title lives in.
  setTitle("Grayscale");
}

// Leaves a grey table with no stops and no title. Rasterize would refuse to run without stops, so
// AddAlpha is called directly.
void CPalette::New() {
  ClearLists();
  GreyRamp();
  AddAlpha();
}

// Needs at least two stops; otherwise it returns false and changes nothing. Pairs are handled in
// list order, later ones overwriting earlier ones, and entries no pair covers keep their colours.
bool CPalette::Rasterize() {
  if (stops_.size() < 2) return false;
  for (size_t i = 0; i + 1 < stops_.size(); ++i) {
    const SStop& from = stops_[i];
    const SStop& to = stops_[i + 1];
    // Positions span the whole int32 range: distances and offsets are taken in 64 bits,
    // and only the entries of the table are visited, however far apart the stops lie.
    const int64_t p0 = from.position;
    const int64_t p1 = to.position;
    // Only an ascending pair is interpolated. Stops at equal or descending positions just set
    // their own entries, and at equal positions the later stop wins.
    if (p0 < p1) {
      const float distance = static_cast<float>(p1 - p0);
      // Clipping moves the start but not the slope's origin: from -10 to 10 with a channel going 0
      // to 100, entry 0 gets 50.
      const int64_t first = std::max<int64_t>(p0, 0);
      const int64_t last = std::min<int64_t>(p1 - 1, kColors - 1);
      for (int channel = 0; channel < 3; ++channel) {
        const int c0 = Channel(from.color, channel);
        const int c1 = Channel(to.color, channel);
        const float slope = static_cast<float>(c1 - c0) / distance;
        for (int64_t j = first; j <= last; ++j) {
          // Fractions are cut off: a channel going from 0 at position 0 to 10 at position 4 has
          // slope 2.5 and yields 0, 2, 5, 7.
          const float value = slope * static_cast<float>(j - p0) + static_cast<float>(c0);
          Channel(colors_[j], channel) = static_cast<uint8_t>(num::trunc_i32(value));
        }
      }
    }
    // The stops' own entries get the exact colours, free of float rounding; the loop above ends
    // before p1 for that reason.
    if (InTable(p0)) colors_[p0] = from.color;
    if (InTable(p1)) colors_[p1] = to.color;
  }
  AddAlpha();
  return true;
}

// Spaces the inner stops evenly over 0 to 255 and leaves the first and last where they are. Five
// stops give a step of 63.75, so the inner ones land on 64, 128 and 191.
bool CPalette::DistributeStops() {
  if (stops_.size() < 2) return false;
  const float step = 255.0f / static_cast<float>(stops_.size() - 1);
  float position = 0.0f;
  for (size_t i = 1; i + 1 < stops_.size(); ++i) {
    position += step;
    stops_[i].position = num::trunc_i32(std::round(static_cast<double>(position)));
  }
  return Rasterize();
}

void CPalette::Invert() {
  // With fewer than two stops Rasterize does nothing, and this reversal alone supplies the
  // inverted colours.
  std::reverse(colors_, colors_ + kColors);
  // 255 - p in 32-bit two's complement: defined for every position, and its own inverse,
  // so that inverting twice restores even stops far outside the table.
  for (SStop& stop : stops_) stop.position = static_cast<int32_t>(255u - static_cast<uint32_t>(stop.position));
  // Mirroring turns ascending positions into descending ones, which Rasterize would not
  // interpolate: 0, 100, 255 become 255, 155, 0 and are put back as 0, 155, 255.
  std::reverse(stops_.begin(), stops_.end());
  Rasterize();
}

void CPalette::AddAlpha() {
  for (int i = 0; i < kColors; ++i) rgba_[i] = static_cast<uint32_t>(colors_[i]) | 0xFF000000u;
}

bool CPalette::Expand(const FlatPalette& table) {
  std::copy_n(table, kColors, colors_);
  // Sets each special colour of the flat layout, so a later Flatten finds them all and uses no
  // fallback.
  for (int k = 0; k < kFlatPaletteSize - kColors; ++k)
    SetSpecialColor(kFlatSpecials[k].name, static_cast<uint32_t>(table[kColors + k]));
  return true;
}

bool CPalette::Flatten(FlatPalette& table) const {
  std::copy_n(colors_, kColors, table);
  for (int k = 0; k < kFlatPaletteSize - kColors; ++k) {
    uint32_t color = 0;
    table[kColors + k] = GetSpecialColor(kFlatSpecials[k].name, color) ? color : kFlatSpecials[k].fallback;
  }
  return true;
}

bool CPalette::GetSpecialColor(std::string name, uint32_t& color) const {
  const auto it = FindNamed(specialColors_, name);
  if (it == specialColors_.end()) {
    color = 0;
    return false;
  }
  color = static_cast<uint32_t>(it->color);
  return true;
}

bool CPalette::HasSpecialColor(std::string name) const {
  return FindNamed(specialColors_, name) != specialColors_.end();
}

bool CPalette::SetSpecialColor(std::string name, uint32_t color) {
  const auto it = FindNamed(specialColors_, name);
  if (it != specialColors_.end()) {
    // An existing entry keeps its own spelling of the name, since matching ignores case.
    it->color = color;
  } else {
    SSpecialColor entry;
    entry.name = std::move(name);
    entry.color = color;
    specialColors_.push_back(std::move(entry));
  }
  return true;
}

bool CPalette::UnsetSpecialColor(std::string name) { return EraseNamed(specialColors_, name); }

// count is the room in colors on entry and the number copied on return. With 10 stored colours,
// room for 16 returns 10 and room for 4 returns 4, both true. A null colors copies nothing and
// returns 0; GetSpecialPaletteSize gives the full size.
bool CPalette::GetSpecialPalette(std::string name, SRGB* colors, uint32_t& count) const {
  const auto it = FindNamed(specialPalettes_, name);
  if (it == specialPalettes_.end()) {
    count = 0;
    return false;
  }
  const uint64_t room = colors == nullptr ? 0 : count;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, it->colors.size()));
  if (n > 0) std::copy_n(it->colors.begin(), n, colors);
  count = n;
  return true;
}

bool CPalette::GetSpecialPaletteSize(std::string name, uint32_t& count) const {
  const auto it = FindNamed(specialPalettes_, name);
  if (it == specialPalettes_.end()) {
    count = 0;
    return false;
  }
  count = static_cast<uint32_t>(std::min<size_t>(it->colors.size(), UINT32_MAX));
  return true;
}

bool CPalette::GetSpecialPaletteColor(std::string name, uint32_t index, SRGB& color) const {
  const auto it = FindNamed(specialPalettes_, name);
  // On an unknown name or an index past the end, color is left untouched.
  if (it == specialPalettes_.end() || index >= it->colors.size()) return false;
  color = it->colors[index];
  return true;
}

bool CPalette::HasSpecialPalette(std::string name) const {
  return FindNamed(specialPalettes_, name) != specialPalettes_.end();
}

bool CPalette::SetSpecialPalette(std::string name, const SRGB* colors, uint32_t count) {
  // Copied before the list is changed, so colors may point into this palette's own entries. A null
  // colors stores an empty palette whatever count says.
  std::vector<SRGB> copy;
  if (colors != nullptr) copy.assign(colors, colors + count);
  const auto it = FindNamed(specialPalettes_, name);
  if (it != specialPalettes_.end()) {
    it->colors = std::move(copy);
  } else {
    SSpecialPalette entry;
    entry.name = std::move(name);
    entry.colors = std::move(copy);
    specialPalettes_.push_back(std::move(entry));
  }
  return true;
}

bool CPalette::UnsetSpecialPalette(std::string name) { return EraseNamed(specialPalettes_, name); }

bool CPalette::GetTag(std::string name, std::string& value) const {
  const auto it = FindNamed(tags_, name);
  if (it == tags_.end()) {
    // Clearing value on a miss is what makes title() return an empty string for an untitled
    // palette.
    value.clear();
    return false;
  }
  value = it->value;
  return true;
}

bool CPalette::HasTag(std::string name) const { return FindNamed(tags_, name) != tags_.end(); }

bool CPalette::SetTag(std::string name, std::string value) {
  const auto it = FindNamed(tags_, name);
  if (it != tags_.end()) {
    it->value = std::move(value);
  } else {
    tags_.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool CPalette::UnsetTag(std::string name) { return EraseNamed(tags_, name); }

std::string CPalette::title() const {
  std::string value;
  GetTag(kTitle, value);
  return value;
}

void CPalette::setTitle(std::string value) { SetTag(kTitle, std::move(value)); }

}  // namespace tqa::reduce
