#pragma once
// Tag dictionaries: the definitions of the tags a text header may carry (name or name
// template, type, bounds, text values, category, unit, edit and placement rules), kept
// sorted by name and stored in a binary form ("TAGF", versions 0 to 3, version 3
// written) or an XML form (root element "TagFile"). One process-wide dictionary exists,
// GetTagFile(). CTagArray is a small ordered list of name and value pairs.
//
// Name templates: a Name may hold fields in percent signs. A field whose text starts with
// a decimal number stands for exactly that many digits (Lamp%2Slot% matches Lamp07, not
// Lamp7 nor Lamp007); any other field for one or more digits (Zone%Zone Number%_%Row%).
// Literal text is compared ignoring ASCII case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

class CXMLFile;
class IFileSystem;

class TQA_API CTagEntry {
 public:
  enum DATA_TYPE : int32_t { TypeText = 0, TypeInt16 = 1, TypeInt32 = 2, TypeFlt32 = 3, TypeFlt64 = 4 };
  enum TEXT_VALUES_MODE : int32_t { TextValuesDisabled = 0, TextValuesAsBounds = 1, TextValuesAsSuggestions = 2 };
  enum CATEGORY : int32_t {
    CategoryMisc = 0,
    CategoryFileInfo = 1,
    CategoryClassificationInfo = 2,
    CategoryMissionInfo = 3,
    CategoryTimeInfo = 4,
    CategoryEUDInfo = 5,
    CategorySensorInfo = 6,
    CategoryTargetInfo = 7,
    CategoryInstrumentInfo = 8,
    CategoryReferencedFiles = 9,
    CategoryImpactLaunchInfo = 10,
    CategoryUncertaintyInfo = 11,
    CategoryImager = 12,
    CategoryData = 13,
    CategoryActiveSource = 14,
    CategoryAtmospheric = 15,
    CategoryQLT = 16,
    CategoryComment = 17,
  };
  static constexpr int32_t kCategoryCount = 18;
  enum WRITE_MODE : int32_t {
    WritePromptForUpdate = 0,
    WriteChangeCurrentOnly = 1,
    WriteChangeAll = 2,
    WriteReadOnly = 3,
  };
  enum UNITS : int32_t {
    UnitsNone = 0,
    UnitsYears = 1,
    UnitsDays = 2,
    UnitsHours = 3,
    UnitsMinutes = 4,
    UnitsSeconds = 5,
    UnitsDegrees = 6,
    UnitsMeters = 7,
    UnitsMetersPerSecond = 8,
    UnitsMicrons = 9,
    UnitsMicroradians = 10,
    UnitsKlbf = 11,
    UnitsPercent = 12,
    UnitsMillimeters = 13,
    UnitsHertz = 14,
    UnitsKelvin = 15,
    UnitsGramPerCubicMeter = 16,
    UnitsMillibar = 17,
    UnitsPartsPerMillion = 18,
    UnitsKilometers = 19,
  };
  enum LOCATION : int32_t { LocationHeader = 0, LocationInclude = 1, LocationDefault = 2 };

  std::string GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string GetDescription() const { return description_; }
  void SetDescription(const std::string& description) { description_ = description; }
  DATA_TYPE GetDataType() const { return dataType_; }
  void SetDataType(DATA_TYPE type) { dataType_ = type; }
  TEXT_VALUES_MODE GetTextValuesMode() const { return textValuesMode_; }
  void SetTextValuesMode(TEXT_VALUES_MODE mode) { textValuesMode_ = mode; }
  CATEGORY GetCategory() const { return category_; }
  void SetCategory(CATEGORY category) { category_ = category; }
  WRITE_MODE GetWriteMode() const { return writeMode_; }
  void SetWriteMode(WRITE_MODE mode) { writeMode_ = mode; }
  UNITS GetUnits() const { return units_; }
  void SetUnits(UNITS units) { units_ = units; }
  LOCATION GetLocation() const { return location_; }
  void SetLocation(LOCATION location) { location_ = location; }
  void GetNumericBounds(bool& use, double& low, double& high) const;
  void SetNumericBounds(bool use, double low, double high);

  unsigned nTextValues() const { return static_cast<unsigned>(textValues_.size()); }
  // Empty for an index out of range.
  std::string GetTextValue(unsigned index) const;
  void AddTextValue(const std::string& value) { textValues_.push_back(value); }
  // An index out of range changes nothing.
  void RemoveTextValue(unsigned index);
  void RemoveAllTextValues() { textValues_.clear(); }

  // One binary entry of the given form version (0 to 3); written always as version 3.
  // A load that fails leaves the entry as it was.
  bool Load(IFile& file, unsigned char version);
  bool Save(IFile& file) const;
  // The cursor's element, which must be a "TagEntry" (ASCII case ignored); its content
  // replaces the entry's.
  bool Load(CXMLFile& xml);
  // A new "TagEntry" element after the cursor (or in the child slot it waits at), with
  // one "TextValue" child per text value; the cursor stays on the new element.
  bool Save(CXMLFile& xml) const;

  // Texts of the enumerations; a value outside the list gives the text of value 0 (the
  // location "Include").
  static std::string DataTypeToStr(DATA_TYPE value);
  static std::string TextValuesModeToStr(TEXT_VALUES_MODE value);
  static std::string CategoryToStr(CATEGORY value);
  static std::string WriteModeToStr(WRITE_MODE value);
  static std::string UnitsToStr(UNITS value);
  static std::string LocationToStr(LOCATION value);
  // Texts matched ignoring ASCII case; an unknown text gives 0 (and false).
  static DATA_TYPE StrToDataType(const std::string& text);
  static bool StrToDataType(const std::string& text, DATA_TYPE& value);
  static TEXT_VALUES_MODE StrToTextValuesMode(const std::string& text);
  static bool StrToTextValuesMode(const std::string& text, TEXT_VALUES_MODE& value);
  static CATEGORY StrToCategory(const std::string& text);
  static bool StrToCategory(const std::string& text, CATEGORY& value);
  static WRITE_MODE StrToWriteMode(const std::string& text);
  static bool StrToWriteMode(const std::string& text, WRITE_MODE& value);
  static UNITS StrToUnits(const std::string& text);
  static bool StrToUnits(const std::string& text, UNITS& value);
  static LOCATION StrToLocation(const std::string& text);
  static bool StrToLocation(const std::string& text, LOCATION& value);

 private:
  friend class CTagFile;  // its look-ups read names without copying them

  std::string name_;
  std::string description_;
  DATA_TYPE dataType_ = TypeText;
  bool useNumericBounds_ = false;
  double lowBound_ = 0;
  double highBound_ = 0;
  TEXT_VALUES_MODE textValuesMode_ = TextValuesDisabled;
  std::vector<std::string> textValues_;
  CATEGORY category_ = CategoryMisc;
  WRITE_MODE writeMode_ = WritePromptForUpdate;
  UNITS units_ = UnitsNone;
  LOCATION location_ = LocationHeader;
};

class TQA_API CTagFile {
 public:
  // Either form, told apart by the first four bytes ("TAGF" or anything else: XML). The
  // stream forms empty the dictionary first; a path that cannot be opened leaves it as
  // it was. After a failure the dictionary holds the entries read before it, unsorted.
  bool Load(const std::wstring& path);
  bool Load(IFileSystem* fs, const std::wstring& path);
  bool Load(IFile* file);
  bool LoadBinary(const std::wstring& path);
  bool LoadBinary(IFileSystem* fs, const std::wstring& path);
  bool LoadBinary(IFile* file);
  bool LoadXML(const std::wstring& path);
  bool LoadXML(IFileSystem* fs, const std::wstring& path);
  bool LoadXML(IFile* file);
  // Sort, then write; Save writes the binary form. Paths are created (emptied when they
  // exist). False when the path cannot be opened or a write fails.
  bool Save(const std::wstring& path);
  bool Save(IFileSystem* fs, const std::wstring& path);
  bool Save(IFile* file);
  bool SaveBinary(const std::wstring& path);
  bool SaveBinary(IFileSystem* fs, const std::wstring& path);
  bool SaveBinary(IFile* file);
  bool SaveXML(const std::wstring& path);
  bool SaveXML(IFileSystem* fs, const std::wstring& path);
  bool SaveXML(IFile* file);

  unsigned nTagEntries() const { return static_cast<unsigned>(entries_.size()); }
  // At or beyond the count: one shared default entry that belongs to no dictionary.
  CTagEntry& GetTagEntry(unsigned index);
  CTagEntry& operator[](unsigned index) { return GetTagEntry(index); }
  // False when an entry of that Name (ASCII case ignored) exists; appends without sorting.
  bool AddTagEntry(CTagEntry& entry);
  void RemoveTagEntry(unsigned index);
  // By Name, ASCII case folded; entries differing only in case end in either order.
  void Sort();

  // Bisection over the sorted entries: an entry whose Name the name matches as a
  // template counts as equal, otherwise the names are compared ignoring ASCII case. The
  // midpoint of n entries from lo is lo + (n - 1) / 2, so a name that matches a template
  // is found only when the bisection meets that entry.
  bool FindTag(const std::string& name, unsigned& index) const;
  // Appends the field values of a name that matches the template of the entry at index
  // (each saturated at the largest int); false, appending nothing, when the index is out
  // of range, a field is not closed or the name does not match.
  bool GetVars(const std::string& name, unsigned index, std::vector<int>& values) const;
  // Names defined by the same entry compare by their field values, last field first;
  // all others ignoring ASCII case.
  int CompareTags(const std::string& a, const std::string& b) const;
  // FindTag finds the name, and its entry is of the comment category.
  bool IsComment(const std::string& name) const;

 private:
  std::vector<CTagEntry> entries_;
};

// The process-wide dictionary, created empty on first use.
TQA_API CTagFile& GetTagFile();

class TQA_API CTagArray {
 public:
  struct TQA_API TAG {
    std::string name;
    std::string value;

    TAG() = default;
    TAG(std::string name_, std::string value_) : name(std::move(name_)), value(std::move(value_)) {}
    TAG& operator=(const std::string& text);
    TAG& operator=(int number);
    // The shortest text that reads back to the same double.
    TAG& operator=(double number);
    operator std::string() const { return value; }
  };

  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t nItems() const { return tags_.size(); }
  // The first tag of that name (ASCII case ignored), or npos.
  size_t FindTag(const std::string& name) const;
  bool Exists(const std::string& name) const { return FindTag(name) != npos; }
  std::string GetTagValue(const std::string& name) const;
  std::string Get(const std::string& name) const { return GetTagValue(name); }
  // Appends a tag when none has the name.
  void SetTagValue(const std::string& name, const std::string& value);
  void Set(const std::string& name, const std::string& value) { SetTagValue(name, value); }
  void RemoveTag(const std::string& name);
  void Remove(const std::string& name) { RemoveTag(name); }
  void Empty() { tags_.clear(); }
  // The first tag of that name, appended with an empty value when missing.
  TAG& operator[](const std::string& name);
  // Out of range: one shared empty tag.
  TAG& operator[](int index);

 private:
  std::vector<TAG> tags_;
};

}  // namespace tqa
