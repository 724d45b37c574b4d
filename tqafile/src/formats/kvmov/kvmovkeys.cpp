// The KVMOV class's header keys, point tables and superframe map.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/presetmerge.h"
#include "tqa/ascii.h"
#include "tqafile/kvmovfile.h"

namespace tqa::file {

// Answers lookups of header keys and point table cells, and maps a frame of the whole set to a
// preset and a frame within it. Keys live in one list, where a preset's own value carries a
// numeric suffix. Columns are numbered once for the set, and TableColumn turns such a number into
// the column of one preset's table. With preset -1 a row means a set frame, found through sfMap_,
// which grows only as far as asked. The map, its counters and the merge kept ahead of it must
// change together, so ClearMap resets them all.
uint32_t CKVMOVImagerFile::nTags() const { return static_cast<uint32_t>(keys_.nItems()); }

std::string CKVMOVImagerFile::GetTagName(uint32_t index) const {
  if (index >= nTags()) return {};
  return const_cast<CTagArray&>(keys_)[static_cast<int>(index)].name;
}

std::string CKVMOVImagerFile::GetTagValue(uint32_t index) const {
  if (index >= nTags()) return {};
  return const_cast<CTagArray&>(keys_)[static_cast<int>(index)].value;
}

// Preset -2 stands for the preset the set was opened by, and -1 asks for the plain name only.
// Otherwise the suffixed key wins wherever it stands in the list: "BGType" for preset 2 gives
// "BGType_2" if present, else the first plain "BGType", else an empty string.
std::string CKVMOVImagerFile::GetTagValue(const std::string& name, int32_t preset) const {
  if (preset == -2) preset = initialPreset_;
  const std::string suffixed = preset != -1 ? name + "_" + std::to_string(preset) : std::string();
  const std::string* fallback = nullptr;
  for (uint32_t i = 0; i < nTags(); ++i) {
    const CTagArray::TAG& tag = const_cast<CTagArray&>(keys_)[static_cast<int>(i)];
    if (preset != -1 && ascii_case_equals(tag.name, suffixed)) return tag.value;
    if (fallback == nullptr && ascii_case_equals(tag.name, name)) {
      if (preset == -1) return tag.value;
      fallback = &tag.value;
    }
  }
  return fallback != nullptr ? *fallback : std::string();
}

// No suffix is added here: to set one preset's own value the caller passes the name with its "_N".
void CKVMOVImagerFile::SetTagValue(const std::string& name, const std::string& value) {
  keys_.SetTagValue(name, value);
}

uint32_t CKVMOVImagerFile::nPODCols(int32_t) const { return static_cast<uint32_t>(columns_.size()); }

uint32_t CKVMOVImagerFile::GetPODColumn(uint32_t index, int32_t) const { return index; }

uint32_t CKVMOVImagerFile::GetPODColumn(const char* name, int32_t) const {
  if (name == nullptr) return kNoColumn;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (ascii_case_equals(columns_[i].name, name)) return static_cast<uint32_t>(i);
  }
  return kNoColumn;
}

// Gives kNoColumn for a column or preset out of range, so the result must not be taken for a valid
// table column unchecked.
uint32_t CKVMOVImagerFile::TableColumn(uint32_t column, uint32_t preset) const {
  return column < columns_.size() && preset < kPresets ? columns_[column].index[preset] : kNoColumn;
}

bool CKVMOVImagerFile::GetPODColumnInfo(uint32_t column, char** name, char** classification, char** unit,
                                        char** type, int32_t) {
  if (column >= columns_.size()) return false;
  // The first open table answers for the whole set, since BuildColumnList and AddPODColumn both
  // add a column to each open table.
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (!pointTables_[p].IsOpen()) continue;
    return pointTables_[p].GetColumnInfo(TableColumn(column, p), name, classification, unit, type);
  }
  return false;
}

char* CKVMOVImagerFile::GetPODValue(uint32_t column, uint32_t row, int32_t preset) {
  if (column >= columns_.size()) return nullptr;
  // Here row is a frame of the set and is translated first; with a preset given, row goes to that
  // preset's table as it is.
  if (preset == -1) {
    SF_INFO entry{};
    if (!MappedFrame(row, entry) || entry.preset >= kPresets) return nullptr;
    return pointTables_[entry.preset].GetValue(TableColumn(column, entry.preset), entry.index);
  }
  if (preset < 0 || preset >= static_cast<int32_t>(kPresets)) return nullptr;
  return pointTables_[preset].GetValue(TableColumn(column, static_cast<uint32_t>(preset)), row);
}

void CKVMOVImagerFile::SetPODValue(uint32_t column, uint32_t row, const char* value, int32_t preset) {
  if (column >= columns_.size() || value == nullptr) return;
  if (preset == -1) {
    UpdateSFMap(row);
    // The count decides, not the result of UpdateSFMap, which can be true for a frame past the end
    // of the set.
    if (sfMap_.GetCount() <= row) return;
    const SF_INFO entry = sfMap_[row];
    if (entry.preset >= kPresets) return;
    pointTables_[entry.preset].PutValue(TableColumn(column, entry.preset), entry.index, value);
    return;
  }
  if (preset < 0 || preset >= static_cast<int32_t>(kPresets)) return;
  pointTables_[preset].PutValue(TableColumn(column, static_cast<uint32_t>(preset)), row, value);
}

uint32_t CKVMOVImagerFile::AddPODColumn(const char* name, const char* classification, const char* unit,
                                        const char* type, int32_t) {
  if (name == nullptr || std::strlen(name) > kMaxColumnName) return kNoColumn;
  SPODColumn entry;
  std::snprintf(entry.name, sizeof entry.name, "%s", name);
  // The new column's number is the size before the push. One table that refuses the column turns
  // the result into kNoColumn, though the entry is still kept.
  uint32_t result = static_cast<uint32_t>(columns_.size());
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (!pointTables_[p].IsOpen()) continue;
    entry.index[p] = pointTables_[p].AddColumn(name, classification != nullptr ? classification : "",
                                               unit != nullptr ? unit : "", type != nullptr ? type : "");
    if (entry.index[p] == kNoColumn) result = kNoColumn;
  }
  columns_.push_back(entry);
  return result;
}

uint32_t CKVMOVImagerFile::AddPODRow(int32_t preset) {
  // The cast makes a negative preset a huge number, so this one comparison refuses -1 as well.
  if (static_cast<uint32_t>(preset) >= kPresets) return kNoColumn;
  return pointTables_[preset].AddRow();
}

void CKVMOVImagerFile::ClearMap() {
  sfMap_.Clear();
  mapCounters_.fill(0);
  mapPosition_ = 0;
  sfAhead_.reset();
  mapEnded_ = false;
}

bool CKVMOVImagerFile::MappedFrame(uint32_t frame, SF_INFO& entry) {
  // Ends as -1 when no preset has frames, -2 when several have, else as the one preset that has
  // them. In that last case set frame and preset frame are the same number and no map is needed.
  int sole = -1;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (frameCounts_[p] == 0) continue;
    if (sole >= 0) {
      sole = -2;
      break;
    }
    sole = static_cast<int>(p);
  }
  if (sole >= 0) {
    const auto p = static_cast<uint32_t>(sole);
    if (dataFiles_[p] == nullptr || frame >= frameCounts_[p]) return false;
    // A keyed preset's frames are those its point table has rows for.
    if (keyColumns_[p] >= 0 && (!pointTables_[p].IsOpen() || frame >= pointTables_[p].nRows())) return false;
    entry = SF_INFO{static_cast<uint8_t>(p), frame};
    return true;
  }
  // Both checks are needed: the map may have been extended without reaching this frame.
  if (!UpdateSFMap(frame) || frame >= sfMap_.GetCount()) return false;
  entry = sfMap_[frame];
  return true;
}

bool CKVMOVImagerFile::UpdateSFMap(uint32_t frame) {
  // One preset with frames but no key column is enough to have the whole set mapped in turns, as a
  // merge needs a key from each.
  bool turns = false;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (frameCounts_[p] > 0 && keyColumns_[p] < 0) turns = true;
  }
  // The map holds at most the 32-bit count of entries.
  const uint64_t wanted = std::min<uint64_t>(uint64_t{frame} + 1, UINT32_MAX);
  if (sfMap_.GetCount() >= wanted) return true;
  // A map whose file could not grow ends where it is.
  if (mapEnded_) return false;
  detail::TMapAppender<SF_INFO> map(sfMap_);
  // Both ways of mapping leave through here: a failed flush sets mapEnded_, and the map is not
  // extended again until ClearMap.
  const auto end = [&](bool result) {
    mapEnded_ = !map.Flush();
    return result && !mapEnded_;
  };
  if (turns) {
    uint32_t active[kPresets];
    uint32_t count = 0;
    // Rebuilt in ascending order from the counters on each call, so mapPosition_ from the last
    // call still points at the preset whose turn is next while the frame counts stay the same.
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (dataFiles_[p] != nullptr && mapCounters_[p] < frameCounts_[p]) active[count++] = p;
    }
    // With 3 frames in preset 0 and 1 in preset 2, the entries are (0,0), (2,0), (0,1), (0,2):
    // preset 2 drops out after its only frame and preset 0 takes the remaining turns.
    while (count > 0 && map.count() < wanted) {
      if (mapPosition_ >= count) mapPosition_ = 0;
      const uint32_t q = active[mapPosition_];
      if (!map.Add(SF_INFO{static_cast<uint8_t>(q), mapCounters_[q]})) break;
      if (++mapCounters_[q] < frameCounts_[q]) {
        ++mapPosition_;
      } else {
        // The position stays put, because the next preset slides into the place of the finished
        // one.
        for (uint32_t i = mapPosition_; i + 1 < count; ++i) active[i] = active[i + 1];
        --count;
      }
      if (mapPosition_ >= count) mapPosition_ = 0;
    }
    // True even when the frames ran out before the wanted count, so callers compare the count
    // themselves.
    return end(true);
  }
  // The merge is made whole once and handed out as far as asked: each entry is the one
  // the merge of the point tables as they are now gives.
  if (!AheadCurrent()) timeKeyed_ ? MergeAhead<CDateTime>() : MergeAhead<int64_t>();
  detail::CPresetSequence& ahead = *sfAhead_;
  // Entries of the merge are counted from aheadFirst_. If it starts at 100 with 50 entries, and
  // the map holds 110 of 121 wanted, k runs from 110 to 120 and reads entries 10 to 20.
  const uint64_t last = std::min<uint64_t>(wanted, uint64_t{aheadFirst_} + ahead.count());
  for (uint64_t k = map.count(); k < last; ++k) {
    const uint8_t p = ahead[static_cast<uint32_t>(k - aheadFirst_)];
    if (p >= kPresets || !map.Add(SF_INFO{p, mapCounters_[p]++})) break;
  }
  return end(map.count() >= wanted);
}

// The merge still serves if the map's end lies within the stretch it covers and no point table or
// frame count has changed since. Otherwise it is remade from the map's end; entries already in the
// map stay.
bool CKVMOVImagerFile::AheadCurrent() const {
  if (sfAhead_ == nullptr) return false;
  const uint64_t count = sfMap_.GetCount();
  if (count < aheadFirst_ || count > uint64_t{aheadFirst_} + sfAhead_->count()) return false;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (aheadTables_[p] != pointTables_[p].changeCount() || aheadCounts_[p] != frameCounts_[p]) return false;
  }
  return true;
}

// The point tables merged by their key cells from where the map ends to where they end:
// the presets of the frames in order (each frame the next of its preset), kept beside
// the map with what they were made from. The cells are read a block of rows of each
// preset at a time, straight from the tables' files.
template <typename Key>
void CKVMOVImagerFile::MergeAhead() {
  if (sfAhead_ == nullptr) sfAhead_ = std::make_unique<detail::CPresetSequence>();
  detail::CPresetSequence& ahead = *sfAhead_;
  ahead.Clear();
  aheadFirst_ = sfMap_.GetCount();
  for (uint32_t p = 0; p < kPresets; ++p) {
    // These are the values AheadCurrent compares, so a later change of a table or count causes a
    // new merge.
    aheadTables_[p] = pointTables_[p].changeCount();
    aheadCounts_[p] = frameCounts_[p];
  }
  std::array<detail::TKeysAhead<Key>, kPresets> keys;
  // Each preset resumes at its first frame not yet in the map.
  for (uint32_t p = 0; p < kPresets; ++p) keys[p] = detail::TKeysAhead<Key>(mapCounters_[p]);
  const auto head = [&](uint32_t p, Key& key) {
    // A preset ends at its frame count even when its point table runs on; the merge ends
    // where its file could not grow.
    CPODFile& table = pointTables_[p];
    if (ahead.failed() || !table.IsOpen() || keyColumns_[p] < 0 || keys[p].next() >= frameCounts_[p]) return false;
    return keys[p].Head(key, [&](uint32_t first, std::vector<Key>& block) {
      // The last block is cut to the frames left, so that a full read can be told from a table
      // that ends early.
      const uint32_t rows = std::min(detail::kMergeBlock, frameCounts_[p] - first);
      // A row without the cell (the table ends) ends the preset's frames.
      const uint32_t got =
          table.ScanColumn(static_cast<uint32_t>(keyColumns_[p]), first, rows, [&](uint32_t, std::string_view cell) {
            if constexpr (std::is_same_v<Key, CDateTime>) {
              block.push_back(CDateTime::ParseIrig(cell));
            } else {
              block.push_back(int32_from_ascii(cell, 0));
            }
          });
      return got == rows;
    });
  };
  // Only the preset is stored; UpdateSFMap gives the frame its number from mapCounters_ when it
  // hands the entry out.
  const auto place = [&](uint32_t p) {
    ahead.Add(static_cast<uint8_t>(p));
    keys[p].Take();
  };
  // The limit keeps the map's present entries and the merged ones together within a 32-bit count.
  detail::MergeByKey<Key>(kPresets, UINT32_MAX - uint64_t{aheadFirst_}, head, place);
  ahead.Flush();
}

}  // namespace tqa::file
