// One tag definition: its enumeration texts and its binary and XML forms.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/basics.h"
#include "tqa/numcast.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"

namespace tqa {
namespace {

// Converts one tag definition between memory, a binary record and an XML element, and its
// enumerations to and from text. In the binary form a 16-bit flags word carries the data type, the
// text values mode and the bounds switch, and BoundsIn and TextValuesIn derive from it which
// variable fields follow. The XML form stores enumerations as texts from the tables, through
// ToText and FromText. Both Load overloads fill a local entry and move it over the object last, so
// a failed load leaves the object as it was.
constexpr std::array<const char*, 5> kDataTypes = {"Text", "Int16", "Int32", "Flt32", "Flt64"};
constexpr std::array<const char*, 3> kTextValuesModes = {"Disabled", "Use As Bounds", "Use As Suggestions"};
// The position of a text is its enumeration value, which the binary form stores as a byte, so
// reordering would change the meaning of saved dictionaries. SortByGroups also writes these texts
// as the values of group lines and NamedCategory matches them again, so a changed text would no
// longer name its category in existing headers.
constexpr std::array<const char*, CTagEntry::kCategoryCount> kCategories = {
    "Misc Tags",         "File Info",          "Classification Info", "Mission Info",     "Time Info",
    "EUD Info",          "Sensor Info",        "Target Info",         "Instrument Info",  "Referenced Files",
    "Impact/Launch Info", "Uncertainty Info",  "Imager Tags",         "Data Tags",        "Active Source Tags",
    "Atmospheric Tags",  "QLT Tags",           "Comment Tags"};
constexpr std::array<const char*, 4> kWriteModes = {"Prompt For Update", "Change Current Only", "Change All",
                                                    "Read Only"};
// The XML form stores these exact spellings. A file holding a text that is not in the table loads
// as entry 0, None.
constexpr std::array<const char*, 20> kUnits = {
    "None",    "Years",        "Days",   "Hours",        "Minutes", "Seconds",  "Degrees",
    "Meters",  "Meters/Second", "Microns", "Microradians", "Klbf",    "Percent",  "Milimeters",
    "Hertz",   "Kelvin",       "Gram/Cubic Meter", "Milibar", "Parts/Million", "Kilometers"};
constexpr std::array<const char*, 3> kLocations = {"Header", "Include", "Default"};

template <class E, size_t N>
std::string ToText(const std::array<const char*, N>& texts, E value, size_t fallback = 0) {
  // A value outside the table takes the fallback: unit 20, with 20 texts, gives index 0 and so
  // None.
  const auto v = static_cast<int64_t>(value);
  return texts[v >= 0 && static_cast<uint64_t>(v) < N ? static_cast<size_t>(v) : fallback];
}

template <class E, size_t N>
bool FromText(const std::array<const char*, N>& texts, const std::string& text, E& value) {
  for (size_t i = 0; i < N; ++i) {
    if (ascii_case_equals(text, texts[i])) {
      value = static_cast<E>(i);
      return true;
    }
  }
  // The value is set on failure too, because the one-argument StrTo functions return it without
  // looking at the result.
  value = static_cast<E>(0);
  return false;
}

// Flag bits of the binary form.
constexpr uint16_t kFlagText = 0x0001;  // Text, and every entry that carries text values
constexpr uint16_t kFlagInt16 = 0x0002;
constexpr uint16_t kFlagInt32 = 0x0004;
constexpr uint16_t kFlagFlt32 = 0x0008;
constexpr uint16_t kFlagFlt64 = 0x0010;
constexpr uint16_t kFlagBounds = 0x2000;
constexpr uint16_t kFlagSuggestions = 0x4000;
constexpr uint16_t kFlagAsBounds = 0x8000;

enum class BoundsForm { kNone, kInteger, kFloat };

// Which fields follow the fixed part of an entry is decided by its flags alone, for the
// reader and the writer alike, so that whatever an entry holds in memory the two never
// disagree on the layout.
BoundsForm BoundsIn(uint16_t flags) {
  // The integer bits are tested first, so flags with both an integer bit and Flt64 mean integer
  // bounds. Flt32 and Text have no bounds fields even with the bounds bit set: 0x2008 gives kNone,
  // while 0x2010 gives kFloat.
  if (!(flags & kFlagBounds)) return BoundsForm::kNone;
  if (flags & (kFlagInt16 | kFlagInt32)) return BoundsForm::kInteger;
  return (flags & kFlagFlt64) ? BoundsForm::kFloat : BoundsForm::kNone;
}
// Both parts are needed: 0x0001 is plain text without a list, 0x4001 is text followed by one.
bool TextValuesIn(uint16_t flags) { return (flags & kFlagText) && (flags & (kFlagSuggestions | kFlagAsBounds)); }

}  // namespace

void CTagEntry::GetNumericBounds(bool& use, double& low, double& high) const {
  use = useNumericBounds_;
  low = lowBound_;
  high = highBound_;
}

// The pair is stored as given, without a check that low is below high. The binary form keeps the
// numbers just for Int16, Int32 and Flt64 entries.
void CTagEntry::SetNumericBounds(bool use, double low, double high) {
  useNumericBounds_ = use;
  lowBound_ = low;
  highBound_ = high;
}

std::string CTagEntry::GetTextValue(unsigned index) const {
  return index < textValues_.size() ? textValues_[index] : std::string();
}

// Later values move down by one, so removing several by index has to go from the highest to the
// lowest.
void CTagEntry::RemoveTextValue(unsigned index) {
  if (index < textValues_.size()) textValues_.erase(textValues_.begin() + index);
}

// ---- binary form -------------------------------------------------------------------

bool CTagEntry::Load(IFile& file, unsigned char version) {
  CTagEntry e;
  uint16_t flags = 0;
  if (!file.GetString(e.name_) || !file.GetUInt16(flags) || !file.GetString(e.description_)) return false;
  uint8_t category = 0, units = 0, writeMode = 0;
  // Version 0 stores none of these four bytes, version 1 has category and write mode, version 2
  // puts units between them and version 3 appends the location. The reads below follow that byte
  // order and must not be regrouped by version. An entry without a stored location counts as
  // Include in version 0 and as Header in versions 1 and 2.
  uint8_t location = version == 0 ? LocationInclude : LocationHeader;
  if (version >= 1 && !file.GetUInt8(category)) return false;
  if (version >= 2 && !file.GetUInt8(units)) return false;
  if (version >= 1 && !file.GetUInt8(writeMode)) return false;
  if (version >= 3 && !file.GetUInt8(location)) return false;
  // The sort of a header keeps state per category: a byte beyond the list is no category.
  e.category_ = category < kCategoryCount ? static_cast<CATEGORY>(category) : CategoryMisc;
  e.units_ = static_cast<UNITS>(units);
  e.writeMode_ = static_cast<WRITE_MODE>(writeMode);
  e.location_ = static_cast<LOCATION>(location);

  // The numeric bits are tested before falling back to Text because a numeric entry with text
  // values carries the Text bit as well: 0x4005 is an Int32 with suggestions.
  e.dataType_ = (flags & kFlagFlt64)   ? TypeFlt64
                : (flags & kFlagFlt32) ? TypeFlt32
                : (flags & kFlagInt32) ? TypeInt32
                : (flags & kFlagInt16) ? TypeInt16
                                       : TypeText;
  e.textValuesMode_ = (flags & kFlagAsBounds)      ? TextValuesAsBounds
                      : (flags & kFlagSuggestions) ? TextValuesAsSuggestions
                                                   : TextValuesDisabled;
  e.useNumericBounds_ = (flags & kFlagBounds) != 0;
  switch (BoundsIn(flags)) {
    case BoundsForm::kInteger: {
      int64_t low = 0, high = 0;
      if (!file.GetInt64(low) || !file.GetInt64(high)) return false;
      e.lowBound_ = static_cast<double>(low);
      e.highBound_ = static_cast<double>(high);
      break;
    }
    case BoundsForm::kFloat:
      if (!file.GetFlt64(e.lowBound_) || !file.GetFlt64(e.highBound_)) return false;
      break;
    case BoundsForm::kNone: break;
  }
  // Flt32 keeps no bounds in this form. Flags such as 0x200A (bounds, Flt32 and Int16) still make
  // BoundsIn report integer fields; those 16 bytes are read to keep the stream in step and their
  // values dropped here.
  if (e.dataType_ == TypeFlt32) e.lowBound_ = e.highBound_ = 0;
  if (TextValuesIn(flags)) {
    uint32_t count = 0;
    if (!file.GetUInt32(count)) return false;
    // Each value is read before it is kept: a count the stream cannot back ends at the
    // first short read, having reserved nothing for it.
    for (uint32_t i = 0; i < count; ++i) {
      std::string value;
      if (!file.GetString(value)) return false;
      e.textValues_.push_back(std::move(value));
    }
  }
  *this = std::move(e);
  return true;
}

bool CTagEntry::Save(IFile& file) const {
  // The layout written is that of version 3, so a change here needs a matching version branch in
  // Load and a higher kWrittenVersion in the dictionary.
  uint16_t flags = 0;
  switch (dataType_) {
    case TypeText: flags = kFlagText; break;
    case TypeInt16: flags = kFlagInt16; break;
    case TypeInt32: flags = kFlagInt32; break;
    case TypeFlt32: flags = kFlagFlt32; break;
    case TypeFlt64: flags = kFlagFlt64; break;
  }
  if (useNumericBounds_) flags |= kFlagBounds;
  if (textValuesMode_ == TextValuesAsSuggestions) flags |= kFlagSuggestions;
  if (textValuesMode_ == TextValuesAsBounds) flags |= kFlagAsBounds;
  // Without the Text bit TextValuesIn would leave out the list of a numeric entry. An Int32 with
  // bounds and suggestions becomes 0x0004 + 0x2000 + 0x4000 + 0x0001 = 0x6005, which Load takes as
  // Int32, two 64-bit integer bounds and a counted list.
  if (textValuesMode_ != TextValuesDisabled) flags |= kFlagText;
  bool ok = file.PutString(name_.c_str()) && file.PutUInt16(flags) && file.PutString(description_.c_str()) &&
            file.PutUInt8(static_cast<uint8_t>(category_)) && file.PutUInt8(static_cast<uint8_t>(units_)) &&
            file.PutUInt8(static_cast<uint8_t>(writeMode_)) && file.PutUInt8(static_cast<uint8_t>(location_));
  switch (BoundsIn(flags)) {
    case BoundsForm::kInteger:
      ok = ok && file.PutInt64(num::trunc_i64(lowBound_)) && file.PutInt64(num::trunc_i64(highBound_));
      break;
    case BoundsForm::kFloat: ok = ok && file.PutFlt64(lowBound_) && file.PutFlt64(highBound_); break;
    case BoundsForm::kNone: break;
  }
  // With the mode disabled the list is not written, whereas the XML form writes the values in
  // every mode.
  if (ok && TextValuesIn(flags)) {
    ok = textValues_.size() <= UINT32_MAX && file.PutUInt32(static_cast<uint32_t>(textValues_.size()));
    for (size_t i = 0; ok && i < textValues_.size(); ++i) ok = file.PutString(textValues_[i].c_str());
  }
  return ok;
}

// ---- XML form ----------------------------------------------------------------------

bool CTagEntry::Load(CXMLFile& xml) {
  // The entry is read from the document's current node, so the caller has to make the TagEntry
  // element current first.
  CXMLFile::CNode* node = xml.GetCurr();
  if (node == nullptr || node->type != CXMLFile::CNode::Element || !ascii_case_equals(node->name, "TagEntry"))
    return false;
  CTagEntry e;
  e.name_ = node->GetAttribute("Name");
  e.description_ = node->GetAttribute("Description");
  e.dataType_ = StrToDataType(node->GetAttribute("DataType"));
  e.useNumericBounds_ = CBool::Parse(node->GetAttribute("UseNumericBounds").c_str());
  e.lowBound_ = CFlt64::Parse(node->GetAttribute("LowBound").c_str());
  e.highBound_ = CFlt64::Parse(node->GetAttribute("HighBound").c_str());
  e.textValuesMode_ = StrToTextValuesMode(node->GetAttribute("TextValuesMode"));
  e.category_ = StrToCategory(node->GetAttribute("Category"));
  e.writeMode_ = StrToWriteMode(node->GetAttribute("WriteMode"));
  e.units_ = StrToUnits(node->GetAttribute("Units"));
  e.location_ = StrToLocation(node->GetAttribute("Location"));
  for (CXMLFile::CNode* c = node->FindChild("TextValue"); c != nullptr; c = c->FindNext("TextValue"))
    e.textValues_.push_back(c->GetValue());
  *this = std::move(e);
  return true;
}

bool CTagEntry::Save(CXMLFile& xml) const {
  const std::vector<SNameValuePair> attributes = {
      {"Name", name_},
      {"Description", description_},
      {"DataType", DataTypeToStr(dataType_)},
      {"UseNumericBounds", CBool::ToString(useNumericBounds_)},
      {"LowBound", CFlt64::ToString(lowBound_)},
      {"HighBound", CFlt64::ToString(highBound_)},
      {"TextValuesMode", TextValuesModeToStr(textValuesMode_)},
      {"Category", CategoryToStr(category_)},
      {"WriteMode", WriteModeToStr(writeMode_)},
      {"Units", UnitsToStr(units_)},
      {"Location", LocationToStr(location_)},
  };
  auto node = std::make_unique<CXMLFile::CNode>("TagEntry", attributes);
  for (const std::string& value : textValues_)
    node->InsertChild(new CXMLFile::CNode("TextValue", value), false);
  // Until Insert succeeds the unique_ptr owns the node, so a refused insert frees it.
  if (!xml.Insert(node.get(), true)) return false;
  node.release();  // the document owns it now
  return true;
}

// ---- enumeration texts -------------------------------------------------------------

std::string CTagEntry::DataTypeToStr(DATA_TYPE value) { return ToText(kDataTypes, value); }
std::string CTagEntry::TextValuesModeToStr(TEXT_VALUES_MODE value) { return ToText(kTextValuesModes, value); }
std::string CTagEntry::CategoryToStr(CATEGORY value) { return ToText(kCategories, value); }
std::string CTagEntry::WriteModeToStr(WRITE_MODE value) { return ToText(kWriteModes, value); }
std::string CTagEntry::UnitsToStr(UNITS value) { return ToText(kUnits, value); }
// Unlike the other enumerations, an out-of-range location falls back to LocationInclude instead of
// the first text. In the other direction an unknown text still gives entry 0, Header.
std::string CTagEntry::LocationToStr(LOCATION value) { return ToText(kLocations, value, LocationInclude); }

// Defines both overloads of each StrTo function. The first drops the match result, so an unknown
// text silently becomes entry 0; the second also reports whether the text matched, which
// NamedCategory relies on. FromText assigns on both paths, so the uninitialised local is not read
// before it is set.
#define TQA_TAGENTRY_FROM_TEXT(Name, Type, Table)                                        \
  CTagEntry::Type CTagEntry::StrTo##Name(const std::string& text) {                      \
    Type value;                                                                          \
    FromText(Table, text, value);                                                        \
    return value;                                                                        \
  }                                                                                      \
  bool CTagEntry::StrTo##Name(const std::string& text, Type& value) { return FromText(Table, text, value); }

TQA_TAGENTRY_FROM_TEXT(DataType, DATA_TYPE, kDataTypes)
TQA_TAGENTRY_FROM_TEXT(TextValuesMode, TEXT_VALUES_MODE, kTextValuesModes)
TQA_TAGENTRY_FROM_TEXT(Category, CATEGORY, kCategories)
TQA_TAGENTRY_FROM_TEXT(WriteMode, WRITE_MODE, kWriteModes)
TQA_TAGENTRY_FROM_TEXT(Units, UNITS, kUnits)
TQA_TAGENTRY_FROM_TEXT(Location, LOCATION, kLocations)
#undef TQA_TAGENTRY_FROM_TEXT

}  // namespace tqa
