/*
 * Implements the frame info record, which offers four built-in entries and a free list of named
 * extra entries through one interface by name or index. The built-in entries are views of record
 * members and are turned into text on reading and parsed on writing, while the extras are stored
 * as text in CFrameInfoExtra. Names are compared without regard to letter case, and the extra list
 * refuses the built-in names, so a name leads to one place. CEntry is a light proxy that holds the
 * list and a name and looks the entry up again at each access. The time source conversions and two
 * typed getters of the object array are here as well.
 */
#include "tqareduce/frameinfo.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "tqa/ascii.h"
#include "tqa/propertyarray.h"
#include "tqa/values.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"

namespace tqa::reduce {

namespace {

constexpr const char* kFrameInfoName = "FrameInfo";

// In the order of their indices.
constexpr std::array<std::string_view, CFrameInfoReduceObject::BuiltIns> kBuiltInNames = {"Time", "FrameNumber",
                                                                                        "Preset", "TimeSource"};
// GetAt writes the time with this pattern and SetValue reads it back through ParseIrig, so the two
// must agree on the form.
constexpr const char* kIrigPattern = "%j:%(irig)";

// Index of a built-in name in any letter case, or BuiltIns.
uint32_t BuiltInIndex(const std::string& name) noexcept {
  // The position found doubles as the entry index: "FRAMENUMBER" gives 1, and a name that matches
  // nothing leaves i at 4, which is BuiltIns.
  uint32_t i = 0;
  while (i < kBuiltInNames.size() && !ascii_case_equals(name, kBuiltInNames[i])) ++i;
  return i;
}

// The property array's entries read numbers by exactly the rules these entries promise
// (the C library's, without its locale, with the same exception texts), so the value is
// read through one of them.
CPropertyArray::CEntry NumberReader(CPropertyArray& holder, const std::string& text) {
  // The text is stored under an empty name and read back as the first entry. The caller supplies
  // the holder so that it outlives the returned entry.
  holder.SetValue(std::string(), text);
  return holder[0];
}

}  // namespace

// ---- CFrameInfoExtra::CEntry ----

CFrameInfoExtra::CEntry::CEntry(CFrameInfoExtra* owner, std::string name) : owner_(owner), name_(std::move(name)) {}

// Assignment writes through to the list under the entry's name; it does not rebind the proxy.
CFrameInfoExtra::CEntry& CFrameInfoExtra::CEntry::operator=(const std::string& value) {
  setValue(value);
  return *this;
}
// Numbers are stored as text, so 42 becomes "42"; the unit, type and class of an existing entry
// stay as they are.
CFrameInfoExtra::CEntry& CFrameInfoExtra::CEntry::operator=(int value) { return *this = fmt::format("{}", value); }
CFrameInfoExtra::CEntry& CFrameInfoExtra::CEntry::operator=(long long value) {
  return *this = fmt::format("{}", value);
}
CFrameInfoExtra::CEntry& CFrameInfoExtra::CEntry::operator=(double value) { return *this = fmt::format("{}", value); }

CFrameInfoExtra::CEntry::operator std::string() const { return getValue(); }
// An entry without an owner reads as empty text. With one, the name is looked up on each call, so
// removing other entries does not upset it, but the list must outlive the entry.
std::string CFrameInfoExtra::CEntry::getValue() const { return owner_ ? owner_->GetValue(name_) : std::string(); }

// Parses the stored text on each conversion. A missing entry hands empty text to the reader, so
// what happens then follows the property array's rules.
CFrameInfoExtra::CEntry::operator int() const {
  CPropertyArray holder;
  return static_cast<int>(NumberReader(holder, getValue()));
}
CFrameInfoExtra::CEntry::operator long long() const {
  CPropertyArray holder;
  return static_cast<long long>(NumberReader(holder, getValue()));
}
CFrameInfoExtra::CEntry::operator double() const {
  CPropertyArray holder;
  return static_cast<double>(NumberReader(holder, getValue()));
}

// Tells a missing entry from one whose value is empty, which getValue cannot do.
bool CFrameInfoExtra::CEntry::Exists() const { return owner_ && owner_->FindValue(name_) >= 0; }
std::string CFrameInfoExtra::CEntry::getUnit() const { return owner_ ? owner_->GetUnit(name_) : std::string(); }
std::string CFrameInfoExtra::CEntry::getType() const { return owner_ ? owner_->GetType(name_) : std::string(); }
std::string CFrameInfoExtra::CEntry::getClass() const { return owner_ ? owner_->GetClass(name_) : std::string(); }

// The member pointer picks the field to write, so the four setters share one path. The text is
// returned even when nothing was stored, as with no owner or a reserved name.
std::string CFrameInfoExtra::CEntry::Set(std::string SEntry::*field, std::string text) {
  if (owner_) owner_->SetField(name_, field, text);
  return text;
}
std::string CFrameInfoExtra::CEntry::setValue(std::string value) { return Set(&SEntry::value, std::move(value)); }
std::string CFrameInfoExtra::CEntry::setUnit(std::string unit) { return Set(&SEntry::unit, std::move(unit)); }
std::string CFrameInfoExtra::CEntry::setType(std::string type) { return Set(&SEntry::type, std::move(type)); }
std::string CFrameInfoExtra::CEntry::setClass(std::string cls) { return Set(&SEntry::cls, std::move(cls)); }

// ---- CFrameInfoExtra ----

CFrameInfoExtra::CFrameInfoExtra() = default;
CFrameInfoExtra::CFrameInfoExtra(const CFrameInfoExtra&) = default;
CFrameInfoExtra& CFrameInfoExtra::operator=(const CFrameInfoExtra&) = default;
CFrameInfoExtra::~CFrameInfoExtra() = default;

// Built-in names belong to the record's own members; an extra entry of the same name would be
// hidden by them in CFrameInfoReduceObject::Get.
bool CFrameInfoExtra::IsReserved(const std::string& name) noexcept {
  return BuiltInIndex(name) < CFrameInfoReduceObject::BuiltIns;
}

// Returns null for a reserved name, which callers treat as nothing to do. Otherwise the entry is
// found or added at the end, so a name occurs once. Use the pointer at once, because a later
// append or removal may move the entries.
CFrameInfoExtra::SEntry* CFrameInfoExtra::FindOrAppend(const std::string& name) {
  if (IsReserved(name)) return nullptr;
  const int at = FindValue(name);
  if (at >= 0) return &entries_[static_cast<size_t>(at)];
  SEntry& added = entries_.emplace_back();
  added.name = name;
  return &added;
}

// An existing entry is overwritten in place and keeps its index, its original spelling and its
// class.
void CFrameInfoExtra::Add(const std::string& name, const std::string& value, const std::string& unit,
                          const std::string& type) {
  if (SEntry* e = FindOrAppend(name)) {
    e->value = value;
    e->unit = unit;
    e->type = type;
  }
}

void CFrameInfoExtra::SetValue(const std::string& name, const std::string& value, const std::string& unit,
                               const std::string& type) {
  Add(name, value, unit, type);
}

// Leaves the value alone: a new entry gets an empty one, and an entry that already has a value
// keeps it.
void CFrameInfoExtra::AddPlaceholder(const std::string& name, const std::string& unit, const std::string& type) {
  if (SEntry* e = FindOrAppend(name)) {
    e->unit = unit;
    e->type = type;
  }
}

// FindValue's -1 becomes null in EntryAt, so an unknown name reads as empty text.
std::string CFrameInfoExtra::Field(const std::string& name, std::string SEntry::*field) const {
  const SEntry* e = EntryAt(FindValue(name));
  return e ? e->*field : std::string();
}

// Setting one field of an unknown name creates the entry: SetUnit("Gate", "V") on an empty list
// leaves one entry with an empty value.
void CFrameInfoExtra::SetField(const std::string& name, std::string SEntry::*field, const std::string& text) {
  if (SEntry* e = FindOrAppend(name)) e->*field = text;
}

void CFrameInfoExtra::SetValue(const std::string& name, const std::string& value) {
  SetField(name, &SEntry::value, value);
}
void CFrameInfoExtra::SetUnit(const std::string& name, const std::string& unit) { SetField(name, &SEntry::unit, unit); }
void CFrameInfoExtra::SetType(const std::string& name, const std::string& type) { SetField(name, &SEntry::type, type); }
void CFrameInfoExtra::SetClass(const std::string& name, const std::string& cls) { SetField(name, &SEntry::cls, cls); }

std::string CFrameInfoExtra::GetValue(const std::string& name) const { return Field(name, &SEntry::value); }
std::string CFrameInfoExtra::GetUnit(const std::string& name) const { return Field(name, &SEntry::unit); }
std::string CFrameInfoExtra::GetType(const std::string& name) const { return Field(name, &SEntry::type); }
std::string CFrameInfoExtra::GetClass(const std::string& name) const { return Field(name, &SEntry::cls); }

// A linear search that gives the index within the extra list, without the offset for the built-in
// entries that the record's GetIndex adds.
int CFrameInfoExtra::FindValue(const std::string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Names of other lengths differ in any letter case; most are passed over so.
    if (entries_[i].name.size() == name.size() && ascii_case_equals(entries_[i].name, name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Accepts the -1 of a failed search, so callers can pass FindValue's result straight in.
const CFrameInfoExtra::SEntry* CFrameInfoExtra::EntryAt(int index) const {
  return index >= 0 && index < nValues() ? &entries_[static_cast<size_t>(index)] : nullptr;
}

// Later entries move down by one, so indices obtained before a removal no longer fit. An unknown
// name is ignored.
void CFrameInfoExtra::Remove(const std::string& name) {
  const int at = FindValue(name);
  if (at >= 0) entries_.erase(entries_.begin() + at);
}

void CFrameInfoExtra::Clear() { entries_.clear(); }

int CFrameInfoExtra::nValues() const { return static_cast<int>(entries_.size()); }

CFrameInfoExtra::CEntry CFrameInfoExtra::operator[](const std::string& name) { return CEntry(this, name); }

// The index is resolved to a name here; the proxy then follows that name even if the entry's
// position changes.
CFrameInfoExtra::CEntry CFrameInfoExtra::operator[](int index) {
  const SEntry* e = EntryAt(index);
  return CEntry(this, e ? e->name : std::string());
}

// ---- time sources ----

const char* TimeSourceToString(ETimeSource source) noexcept {
  switch (source) {
    case ETimeSource::PC:
      return "PC";
    case ETimeSource::Camera:
      return "Camera";
    case ETimeSource::IRIG:
      return "IRIG";
    case ETimeSource::TL:
      return "TL";
    default:
      return "Unknown";
  }
}

// Compares with the texts of TimeSourceToString, so both directions use the same spelling. A new
// source must be added to this list and to that switch, or its text reads back as Unknown.
ETimeSource ParseTimeSource(const std::string& text) noexcept {
  for (ETimeSource s : {ETimeSource::Camera, ETimeSource::IRIG, ETimeSource::PC, ETimeSource::TL}) {
    if (ascii_case_equals(text, TimeSourceToString(s))) return s;
  }
  return ETimeSource::Unknown;
}

// ---- CFrameInfoReduceObject ----

const SGuid CFrameInfoReduceObject::typeID{0x881933BF, 0x2488, 0x4D97, {0xA1, 0xFE, 0x8D, 0x98, 0xDA, 0x68, 0x8A, 0x3A}};

bool CFrameInfoReduceObject::Register() { return reduceObjectFactory()->Register<CFrameInfoReduceObject>(kFrameInfoName); }

// Binds the record to frame 0 and preset 0, where the frame header record's Default uses its
// "none" values.
CFrameInfoReduceObject::CFrameInfoReduceObject() {
  valid = true;
  frame = 0;
  preset = 0;
  persist = false;
}

CFrameInfoReduceObject::CFrameInfoReduceObject(const CFrameInfoReduceObject&) = default;
CFrameInfoReduceObject& CFrameInfoReduceObject::operator=(const CFrameInfoReduceObject&) = default;
CFrameInfoReduceObject::~CFrameInfoReduceObject() = default;

SGuid CFrameInfoReduceObject::GetTypeID() const { return typeID; }

const char* CFrameInfoReduceObject::GetName() const { return kFrameInfoName; }

std::shared_ptr<IReduceObject> CFrameInfoReduceObject::Duplicate() const {
  // The version that the factory gave the new record is put back after the assignment, so a copy
  // does not take over the version of its source.
  auto copy = reduceObjectFactory()->Create<CFrameInfoReduceObject>();
  if (!copy) return {};
  const uint32_t ownVersion = copy->version;
  *copy = *this;
  copy->version = ownVersion;
  return copy;
}

// Resets the content but leaves frame, preset and persist as they are, so a record keeps its place
// in the data.
void CFrameInfoReduceObject::Default() {
  valid = true;
  frameFlag = true;
  frameTime = CDateTime::Now();
  timeSource = ETimeSource::Unknown;
  frameExtra.Clear();
}

// The built-in entries are counted too: three extras give 7.
uint32_t CFrameInfoReduceObject::NumEntries() const { return static_cast<uint32_t>(frameExtra.nValues()) + BuiltIns; }

// Indices 0 to 3 are the built-in entries, and the extras follow in list order, so index 5 is the
// extra at position 1. An index past the end gives an empty entry.
CFrameInfoReduceObject::SEntry CFrameInfoReduceObject::GetAt(uint32_t index) const {
  const std::string name = index < BuiltIns ? std::string(kBuiltInNames[index]) : std::string();
  switch (index) {
    case TimeEntry:
      return {name, frameTime.Format(kIrigPattern), "IRIG", "ascii", true};
    case FrameNumberEntry:
      return {name, CUInt64::ToString(frame), "", "int", true};
    case PresetEntry:
      // Read as a signed byte, so that "no preset" reads -1.
      return {name, CInt32::ToString(static_cast<int8_t>(preset)), "", "int", true};
    case TimeSourceEntry:
      return {name, TimeSourceToString(timeSource), "", "ascii", true};
    default:
      break;
  }
  // Beyond the int range of the list's indices there is no entry either.
  const uint32_t listIndex = index - BuiltIns;
  // The comparison is made unsigned, before the cast to int, so a huge index cannot turn negative.
  const CFrameInfoExtra::SEntry* e =
      listIndex < static_cast<uint32_t>(frameExtra.nValues()) ? frameExtra.EntryAt(static_cast<int>(listIndex)) : nullptr;
  if (e == nullptr) return {};
  return {e->name, e->value, e->unit, e->type, true};
}

// A built-in entry comes back under its own spelling, an extra under the caller's. For an unknown
// name the last member is false and the texts are empty, which separates it from an existing but
// empty entry.
CFrameInfoReduceObject::SEntry CFrameInfoReduceObject::Get(const std::string& name) const {
  const uint32_t builtIn = BuiltInIndex(name);
  if (builtIn < BuiltIns) return GetAt(builtIn);
  const CFrameInfoExtra::SEntry* e = frameExtra.EntryAt(frameExtra.FindValue(name));
  if (e == nullptr) return {name, "", "", "", false};
  return {name, e->value, e->unit, e->type, true};
}

// Gives the index that GetAt accepts: an extra at list position 2 has index 6. Removing an earlier
// extra changes it.
uint32_t CFrameInfoReduceObject::GetIndex(const std::string& name) const {
  const uint32_t builtIn = BuiltInIndex(name);
  if (builtIn < BuiltIns) return builtIn;
  const int at = frameExtra.FindValue(name);
  return at >= 0 ? static_cast<uint32_t>(at) + BuiltIns : kNoIndex;
}

std::string CFrameInfoReduceObject::GetNameAt(uint32_t index) const { return GetAt(index).name; }
std::string CFrameInfoReduceObject::GetValueAt(uint32_t index) const { return GetAt(index).value; }
std::string CFrameInfoReduceObject::GetUnitAt(uint32_t index) const { return GetAt(index).unit; }
std::string CFrameInfoReduceObject::GetTypeAt(uint32_t index) const { return GetAt(index).type; }
std::string CFrameInfoReduceObject::GetValue(const std::string& name) const { return Get(name).value; }
std::string CFrameInfoReduceObject::GetUnit(const std::string& name) const { return Get(name).unit; }
std::string CFrameInfoReduceObject::GetType(const std::string& name) const { return Get(name).type; }

// Built-in names are parsed into the record's members, and the rest goes to the extra list. A time
// source text that is not recognised sets Unknown and so replaces the earlier source. For extras
// the unit and type stay unchanged.
void CFrameInfoReduceObject::SetValue(const std::string& name, const std::string& value) {
  switch (BuiltInIndex(name)) {
    case TimeEntry:
      frameTime = CDateTime::ParseIrig(value);
      break;
    case FrameNumberEntry:
      frame = uint64_from_ascii(value, 10);
      break;
    case PresetEntry:
      preset = uint8_from_ascii(value, 10);
      break;
    case TimeSourceEntry:
      timeSource = ParseTimeSource(value);
      break;
    default:
      frameExtra.SetValue(name, value);
      break;
  }
}

// ---- the array's typed getters ----

std::shared_ptr<CFrameInfoReduceObject> CReduceObjectArray::GetFrameInfo(uint8_t preset, bool create) {
  return GetObjectOfType<CFrameInfoReduceObject>(preset, create);
}

std::shared_ptr<CFrameInfoReduceObject> CReduceObjectArray::GetFrameInfoForStream(uint16_t stream, uint8_t preset,
                                                                                  bool create) {
  return GetObjectOfTypeForStream<CFrameInfoReduceObject>(stream, preset, create);
}

}  // namespace tqa::reduce
