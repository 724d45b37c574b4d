// The self-describing value: conversions, text, store and binary forms.

#include "tqa/variant.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "tqa/ascii.h"
#include "tqa/basics.h"
#include "tqa/configstore.h"
#include "tqa/ifile.h"
#include "tqa/numcast.h"
#include "tqa/values.h"

namespace tqa {

// Holds one value whose type is chosen at run time, and converts it between numbers, text, a
// config store and a binary stream. Numbers, booleans and enum values live as raw bytes in the
// 64-bit value_, strings in text_, byte blocks in blob_, and enumValues_ lists an enum's names;
// type_ decides which of them counts. Constructors and plain assignments replace type and contents
// together, while FromString and setValue convert what comes in to the type already set. The store
// form rests on the text form, so its Load must know the type and the enum names before it can
// read the value.
CVariant::SEnumValue::SEnumValue() = default;
CVariant::SEnumValue::SEnumValue(std::string n, int64_t v) : name(std::move(n)), value(v) {}
CVariant::SEnumValue::SEnumValue(const SEnumValue& other) = default;
CVariant::SEnumValue::SEnumValue(SEnumValue&& other) noexcept = default;
CVariant::SEnumValue& CVariant::SEnumValue::operator=(const SEnumValue& other) = default;
CVariant::SEnumValue& CVariant::SEnumValue::operator=(SEnumValue&& other) noexcept = default;
CVariant::SEnumValue::~SEnumValue() = default;

namespace {
// The position of a name is the number of its EType: TypeToString indexes the table and ParseType
// casts the index back, so both must keep the same order. The names are also written to stores as
// "Type", so changing one makes values saved under it load as Undefined.
constexpr const char* kTypeNames[] = {"Undefined", "Bool",  "Int8",  "UInt8",  "Int16",  "UInt16", "Int32", "UInt32",
                                      "Int64",     "UInt64", "Flt32", "Flt64", "String", "Blob",   "Enum"};
// Taken from the table itself, 15 entries now, so that an added name moves the bounds of
// TypeToString and ParseType with it.
constexpr uint32_t kTypeCount = sizeof kTypeNames / sizeof kTypeNames[0];
}  // namespace

// Copies the first bytes of value_ out as T without converting, so T must have the width and kind
// that type_ says. A Flt32 of 1.0 read as uint32_t gives its bit pattern 1065353216, not 1.
template <class T>
T CVariant::Raw() const {
  T v;
  std::memcpy(&v, &value_, sizeof v);
  return v;
}

// Takes on a new type and scalar at once, dropping text, blob and enum names. The value is zeroed
// first, as a narrow T covers only part of the 8 bytes: an Int8 of -1 leaves one byte 0xFF and
// seven zero bytes, with no sign extension.
template <class T>
void CVariant::SetScalar(EType t, T v) {
  Destroy();
  type_ = t;
  value_ = 0;
  std::memcpy(&value_, &v, sizeof v);
}

// Replaces the blob's bytes and leaves its position at the start. The old bytes go before the new
// ones are written, so data must not point into this blob; a null data or a zero size leaves it
// empty.
void CVariant::SetBlob(const void* data, uint64_t size) {
  blob_.SetSize(0);
  blob_.SeekToBegin();
  if (size > 0 && data) blob_.WriteBytes(data, static_cast<uint32_t>(size));
  blob_.SeekToBegin();
}

CVariant::CVariant() = default;
CVariant::CVariant(EType t) : type_(t) {}
// A Bool is kept as one byte that is 0 or 1, which is the width ToBool, ToString and the binary
// Save read back.
CVariant::CVariant(bool v) { SetScalar<uint8_t>(Bool, v ? 1 : 0); }
CVariant::CVariant(int8_t v) { SetScalar(Int8, v); }
CVariant::CVariant(uint8_t v) { SetScalar(UInt8, v); }
CVariant::CVariant(int16_t v) { SetScalar(Int16, v); }
CVariant::CVariant(uint16_t v) { SetScalar(UInt16, v); }
CVariant::CVariant(int32_t v) { SetScalar(Int32, v); }
CVariant::CVariant(uint32_t v) { SetScalar(UInt32, v); }
CVariant::CVariant(int64_t v) { SetScalar(Int64, v); }
CVariant::CVariant(uint64_t v) { SetScalar(UInt64, v); }
CVariant::CVariant(float v) { SetScalar(Flt32, v); }
CVariant::CVariant(double v) { SetScalar(Flt64, v); }
// A null pointer becomes the empty string, as constructing a std::string from null is not allowed.
CVariant::CVariant(const char* text) : type_(String), text_(text ? text : "") {}
CVariant::CVariant(std::string text) : type_(String), text_(std::move(text)) {}
CVariant::CVariant(const void* data, uint32_t size) : type_(Blob) { SetBlob(data, size); }
CVariant::CVariant(int64_t value, std::vector<SEnumValue> names)
    : type_(Enum), value_(static_cast<uint64_t>(value)), enumValues_(std::move(names)) {}
CVariant::CVariant(const CVariant& other) = default;
CVariant::~CVariant() = default;

CVariant& CVariant::operator=(const CVariant& other) {
  // Destroy below would empty the source too if both were the same object.
  if (this == &other) return *this;
  Destroy();
  type_ = other.type_;
  value_ = other.value_;
  if (type_ == String) text_ = other.text_;
  // Going through SetBlob copies the bytes and rewinds, so the copy starts at its beginning
  // wherever the source's position stands.
  if (type_ == Blob) SetBlob(other.blob_.data(), other.blob_.size());
  if (type_ == Enum) enumValues_ = other.enumValues_;
  return *this;
}

CVariant& CVariant::operator=(bool v) { SetScalar<uint8_t>(Bool, v ? 1 : 0); return *this; }
CVariant& CVariant::operator=(int8_t v) { SetScalar(Int8, v); return *this; }
CVariant& CVariant::operator=(uint8_t v) { SetScalar(UInt8, v); return *this; }
CVariant& CVariant::operator=(int16_t v) { SetScalar(Int16, v); return *this; }
CVariant& CVariant::operator=(uint16_t v) { SetScalar(UInt16, v); return *this; }
CVariant& CVariant::operator=(int32_t v) { SetScalar(Int32, v); return *this; }
CVariant& CVariant::operator=(uint32_t v) { SetScalar(UInt32, v); return *this; }
CVariant& CVariant::operator=(int64_t v) { SetScalar(Int64, v); return *this; }
CVariant& CVariant::operator=(uint64_t v) { SetScalar(UInt64, v); return *this; }
CVariant& CVariant::operator=(float v) { SetScalar(Flt32, v); return *this; }
CVariant& CVariant::operator=(double v) { SetScalar(Flt64, v); return *this; }
CVariant& CVariant::operator=(const std::string& v) {
  // Assigning the variant's own text only sets the type, because Destroy would clear the string
  // before it could be copied.
  if (&v == &text_) {
    type_ = String;
    return *this;
  }
  Destroy();
  type_ = String;
  text_ = v;
  return *this;
}
// The temporary string is complete before the string assignment calls Destroy, so v may point into
// this variant's own text.
CVariant& CVariant::operator=(const char* v) { return *this = std::string(v ? v : ""); }

void CVariant::setType(EType t) {
  Destroy();
  type_ = t;
}

int64_t CVariant::getEnumValue() const { return static_cast<int64_t>(value_); }

// Destroy is not called here, so names added earlier stay and the new number can still be turned
// into its name.
void CVariant::setEnumValue(int64_t v) {
  type_ = Enum;
  value_ = static_cast<uint64_t>(v);
}

// Empties the text, blob and enum names and makes the type Undefined. The bits of value_ are left
// alone, which is why SetScalar and the store Load zero them on their own.
void CVariant::Destroy() {
  text_.clear();
  blob_.Destroy();
  type_ = Undefined;
  enumValues_.clear();
}

// ---- names ----

void CVariant::AddEnum(const std::string& name, int64_t value) { enumValues_.emplace_back(name, value); }
void CVariant::ClearEnum() { enumValues_.clear(); }
int CVariant::GetEnumCount() const { return static_cast<int>(enumValues_.size()); }

// A negative index throws, while one past the end gives an empty name. The pointer leads into the
// name list and holds only until that list changes.
const char* CVariant::GetEnumName(int index) const {
  if (index < 0) ThrowOutOfRangeException("invalid vector subscript");
  return static_cast<size_t>(index) < enumValues_.size() ? enumValues_[static_cast<size_t>(index)].name.c_str() : "";
}

int64_t CVariant::GetEnumValue(int index) const {
  if (index < 0) ThrowOutOfRangeException("invalid vector subscript");
  return static_cast<size_t>(index) < enumValues_.size() ? enumValues_[static_cast<size_t>(index)].value : 0;
}

// The first entry with the value wins, so of two names sharing a value the one added earlier is
// shown.
const char* CVariant::GetEnumNameFromValue(int64_t v) const {
  for (const SEnumValue& e : enumValues_) {
    if (e.value == v) return e.name.c_str();
  }
  return "";
}

// Names match exactly, including case, and the first match wins. Text that is no known name is
// read as a decimal number, so "7" gives 7 unless an entry has that name.
int64_t CVariant::GetEnumValueFromName(const std::string& name) const {
  for (const SEnumValue& e : enumValues_) {
    if (e.name == name) return e.value;
  }
  return int64_from_ascii(name, 10);
}

void CVariant::GetEnumNames(std::vector<std::string>& out) const {
  out.clear();
  for (const SEnumValue& e : enumValues_) out.push_back(e.name);
}

bool CVariant::IsEnumNameValid(const std::string& name) const {
  return std::any_of(enumValues_.begin(), enumValues_.end(), [&](const SEnumValue& e) { return e.name == name; });
}

bool CVariant::IsEnumValueValid(int64_t v) const {
  return std::any_of(enumValues_.begin(), enumValues_.end(), [&](const SEnumValue& e) { return e.value == v; });
}

// ---- conversions ----

template <class T>
T CVariant::ToNumber() const {
  // Integers keep their low bits (C++20 conversions are modular) or round to the
  // nearest floating value; floating values going to an integer saturate at the limits
  // of the width the conversion goes through, and NaN gives 0.
  auto fromFloat = [](auto f) -> T {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(f);
    } else {
      using I = std::conditional_t<(sizeof(T) < 4 || std::is_same_v<T, int32_t>), int32_t,
                                   std::conditional_t<std::is_same_v<T, uint64_t>, uint64_t, int64_t>>;
      // Saturating comes first because casting a floating value outside the integer's range is
      // undefined behaviour in C++.
      return static_cast<T>(num::saturate_to<I>(f));
    }
  };
  switch (type_) {
    case Bool: return static_cast<T>(Raw<uint8_t>() != 0 ? 1 : 0);
    case Int8: return static_cast<T>(Raw<int8_t>());
    case UInt8: return static_cast<T>(Raw<uint8_t>());
    case Int16: return static_cast<T>(Raw<int16_t>());
    case UInt16: return static_cast<T>(Raw<uint16_t>());
    case Int32: return static_cast<T>(Raw<int32_t>());
    case UInt32: return static_cast<T>(Raw<uint32_t>());
    case Int64:
    // An enum converts by its number; its names play no part.
    case Enum: return static_cast<T>(Raw<int64_t>());
    case UInt64: return static_cast<T>(Raw<uint64_t>());
    case Flt32: return fromFloat(Raw<float>());
    case Flt64: return fromFloat(Raw<double>());
    case String: return from_ascii<T>(text_, 0);
    // Undefined and Blob have no numeric reading and give 0.
    default: return T{0};
  }
}

bool CVariant::ToBool() const {
  switch (type_) {
    case Bool:
    case Int8:
    // Signed and unsigned types of one width share a case, since testing for zero does not depend
    // on the sign.
    case UInt8: return Raw<uint8_t>() != 0;
    case Int16:
    case UInt16: return Raw<uint16_t>() != 0;
    case Int32:
    case UInt32: return Raw<uint32_t>() != 0;
    case Int64:
    case UInt64:
    case Enum: return Raw<uint64_t>() != 0;
    // A NaN counts as true.
    case Flt32: return !(Raw<float>() == 0.0f);
    case Flt64: return !(Raw<double>() == 0.0);
    // Only these two words count, in any letter case; "1" as a String is false, although the
    // number 1 is true.
    case String: return ascii_case_equals(text_, "true") || ascii_case_equals(text_, "yes");
    default: return false;
  }
}

int8_t CVariant::ToInt8() const { return ToNumber<int8_t>(); }
uint8_t CVariant::ToUInt8() const { return ToNumber<uint8_t>(); }
int16_t CVariant::ToInt16() const { return ToNumber<int16_t>(); }
uint16_t CVariant::ToUInt16() const { return ToNumber<uint16_t>(); }
int32_t CVariant::ToInt32() const { return ToNumber<int32_t>(); }
uint32_t CVariant::ToUInt32() const { return ToNumber<uint32_t>(); }
int64_t CVariant::ToInt64() const { return ToNumber<int64_t>(); }
uint64_t CVariant::ToUInt64() const { return ToNumber<uint64_t>(); }
float CVariant::ToFlt32() const { return ToNumber<float>(); }
double CVariant::ToFlt64() const { return ToNumber<double>(); }

std::string CVariant::ToString() const {
  switch (type_) {
    case Bool: return Raw<uint8_t>() != 0 ? "true" : "false";
    case Int8: return CInt8::ToString(Raw<int8_t>());
    case UInt8: return CUInt8::ToString(Raw<uint8_t>());
    case Int16: return CInt16::ToString(Raw<int16_t>());
    case UInt16: return CUInt16::ToString(Raw<uint16_t>());
    case Int32: return CInt32::ToString(Raw<int32_t>());
    case UInt32: return CUInt32::ToString(Raw<uint32_t>());
    case Int64: return CInt64::ToString(Raw<int64_t>());
    case UInt64: return CUInt64::ToString(Raw<uint64_t>());
    case Flt32: return CFlt32::ToString(Raw<float>());
    case Flt64: return CFlt64::ToString(Raw<double>());
    case String: return text_;
    case Enum: return GetEnumNameFromValue(Raw<int64_t>());
    // A blob becomes two upper-case hexadecimal digits per byte, the form FromString reads back:
    // bytes 0x0A and 0xFF give "0AFF".
    default: {
      std::string out;
      out.reserve(blob_.size() * 2);
      for (uint64_t i = 0; i < blob_.size(); ++i) fmt::format_to(std::back_inserter(out), "{:02X}", blob_.data()[i]);
      return out;
    }
  }
}

namespace {
// Hexadecimal digit of the blob text; anything else counts 0.
uint8_t HexDigit(char c) {
  // '0' is not in this range because the final return already gives 0 for it.
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}
}  // namespace

// Reads the text as the type the variant already has; the type never changes here.
CVariant& CVariant::FromString(const std::string& text) {
  // Overwrites the scalar only. SetScalar would not do, as its Destroy drops the enum names that
  // the Enum case still needs for its look-up.
  auto keep = [this](auto v) {
    value_ = 0;
    std::memcpy(&value_, &v, sizeof v);
  };
  switch (type_) {
    case Bool: keep(static_cast<uint8_t>(bool_from_ascii(text) ? 1 : 0)); break;
    case Int8: keep(int8_from_ascii(text, 10)); break;
    case UInt8: keep(uint8_from_ascii(text, 10)); break;
    case Int16: keep(int16_from_ascii(text, 10)); break;
    case UInt16: keep(uint16_from_ascii(text, 10)); break;
    case Int32: keep(int32_from_ascii(text, 10)); break;
    case UInt32: keep(uint32_from_ascii(text, 10)); break;
    case Int64: keep(int64_from_ascii(text, 10)); break;
    case UInt64: keep(uint64_from_ascii(text, 10)); break;
    case Flt32: keep(float_from_ascii(text)); break;
    case Flt64: keep(double_from_ascii(text)); break;
    case String:
      if (&text != &text_) text_ = text;
      break;
    case Enum: keep(GetEnumValueFromName(text)); break;
    default: {
      // Two digits make a byte, and the division drops a last odd one: "0aFFC" gives 0x0A and
      // 0xFF. This also keeps the index 2 * i + 1 inside the text.
      std::string bytes(text.size() / 2, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]));
      }
      SetBlob(bytes.data(), bytes.size());
      break;
    }
  }
  return *this;
}

// Converts the other value to this variant's own type, unlike operator=, which takes over the
// other's type. An Int8 given an Int32 of 300 keeps the low byte, 44.
void CVariant::setValue(const CVariant& other) {
  // Without this a Blob set from itself would be emptied by SetBlob before its bytes were read.
  if (this == &other) return;
  auto keep = [this](auto v) {
    value_ = 0;
    std::memcpy(&value_, &v, sizeof v);
  };
  switch (type_) {
    case Bool: keep(static_cast<uint8_t>(other.ToBool() ? 1 : 0)); break;
    case Int8: keep(other.ToInt8()); break;
    case UInt8: keep(other.ToUInt8()); break;
    case Int16: keep(other.ToInt16()); break;
    case UInt16: keep(other.ToUInt16()); break;
    case Int32: keep(other.ToInt32()); break;
    case UInt32: keep(other.ToUInt32()); break;
    case Int64: keep(other.ToInt64()); break;
    case UInt64: keep(other.ToUInt64()); break;
    case Flt32: keep(other.ToFlt32()); break;
    case Flt64: keep(other.ToFlt64()); break;
    case String: text_ = other.ToString(); break;
    case Blob:
      if (other.type_ == Blob) {
        SetBlob(other.blob_.data(), other.blob_.size());
      } else {
        // Other types are not turned into bytes: the blob becomes empty.
        SetBlob(nullptr, 0);
      }
      break;
    case Enum:
      // Text is looked up among this variant's names first, which ToInt64 on the other value could
      // not do. Any other type gives its number, and an Enum source does not pass on its names.
      keep(other.type_ == String ? GetEnumValueFromName(other.ToString()) : other.ToInt64());
      break;
    default: break;
  }
}

// A type number past the table gives "Undefined" instead of reading beyond its end.
const char* CVariant::TypeToString(EType t) {
  return static_cast<uint32_t>(t) < kTypeCount ? kTypeNames[static_cast<uint32_t>(t)] : kTypeNames[0];
}

CVariant::EType CVariant::ParseType(const char* text) {
  if (!text) return Undefined;
  // Starting at 1 is enough, since "Undefined" and unknown names both end at the return below.
  for (uint32_t i = 1; i < kTypeCount; ++i) {
    if (ascii_case_equals(text, kTypeNames[i])) return static_cast<EType>(i);
  }
  return Undefined;
}

// ---- store form ----

bool CVariant::Save(IConfigStore& store) const {
  store.SetString("Type", TypeToString(type_));
  store.SetString("Value", ToString());
  if (type_ == Enum) {
    store.cdin("EnumValues");
    store.SetUInt32("Count", static_cast<uint32_t>(enumValues_.size()));
    for (size_t i = 0; i < enumValues_.size(); ++i) {
      // Entries are numbered with at least three digits, such as "[007]" and "[1000]". Load builds
      // the same names to find them, so both formats must change together.
      store.cdin("[%03d]", static_cast<int>(i));
      store.SetString("Name", enumValues_[i].name);
      store.SetString("Value", CInt64::ToString(enumValues_[i].value));
      store.cdout();
    }
    // Each cdin needs its cdout, so that the caller gets the store back at the place where it was.
    store.cdout();
  }
  return true;
}

// Replaces type, names and value from the store. False means that fewer enum entries were there
// than "Count" says; the entries before the gap and the value are loaded even then.
bool CVariant::Load(IConfigStore& store) {
  Destroy();
  type_ = ParseType(store.GetString("Type", "Undefined").c_str());
  value_ = 0;
  bool complete = true;
  if (type_ == Enum) {
    store.cdin("EnumValues");
    const uint32_t count = store.GetUInt32("Count", 0);
    // The count is the file's word: only entries that are there are read, so that a
    // large count creates nothing.
    std::vector<std::string> names;
    store.list(names, "");
    const std::unordered_set<std::string> present(names.begin(), names.end());
    // An entry without a "Value" takes the number of the entry before it, or 0 if it is the first.
    int64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const std::string entry = fmt::format("[{:03d}]", i);
      // The first missing entry ends the list: with a count of 5 and entries 000, 001 and 003, two
      // are read. The check comes before cdin, so leaving the loop here keeps the cdin and cdout
      // calls paired.
      if (present.count(entry) == 0) {
        complete = false;
        break;
      }
      store.cdin("%s", entry.c_str());
      std::string name = store.GetString("Name", "");
      previous = CInt64::Parse(store.GetString("Value", CInt64::ToString(previous)).c_str());
      store.cdout();
      enumValues_.emplace_back(std::move(name), previous);
    }
    store.cdout();
  }
  // This must follow the enum names, because an enum's value is stored as its name. The default is
  // the text of the value just zeroed, so a number whose "Value" is absent stays 0.
  FromString(store.GetString("Value", ToString()));
  return complete;
}

// ---- binary form ----

bool CVariant::Save(IFile* file) const {
  if (!file) return false;
  // The type number leads, since Load needs it to know what follows. In the lines below the write
  // stands left of "&& ok", so later fields are still written after a failure, but the result
  // stays false.
  bool ok = file->PutUInt32(static_cast<uint32_t>(type_));
  switch (type_) {
    case Bool: ok = file->PutUInt8(Raw<uint8_t>() != 0 ? 1 : 0) && ok; break;
    case Int8:
    case UInt8: ok = file->PutUInt8(Raw<uint8_t>()) && ok; break;
    case Int16:
    case UInt16: ok = file->PutUInt16(Raw<uint16_t>()) && ok; break;
    case Int32:
    case UInt32: ok = file->PutUInt32(Raw<uint32_t>()) && ok; break;
    case Flt32: ok = file->PutFlt32(Raw<float>()) && ok; break;
    case Int64:
    case UInt64: ok = file->PutUInt64(Raw<uint64_t>()) && ok; break;
    case Flt64: ok = file->PutFlt64(Raw<double>()) && ok; break;
    case String: ok = file->PutString(text_.c_str()) && ok; break;
    case Blob:
      ok = file->PutUInt32(static_cast<uint32_t>(blob_.size())) && ok;
      ok = file->WriteBytes(blob_.data(), static_cast<uint32_t>(blob_.size())) && ok;
      break;
    case Enum:
      // The order is value, count, then a name and a number for each entry, and the binary Load
      // reads it in just that order.
      ok = file->PutInt64(Raw<int64_t>()) && ok;
      ok = file->PutUInt32(static_cast<uint32_t>(enumValues_.size())) && ok;
      for (const SEnumValue& e : enumValues_) {
        ok = file->PutString(e.name.c_str()) && ok;
        ok = file->PutInt64(e.value) && ok;
      }
      break;
    default: break;
  }
  return ok;
}

namespace {

// One scalar of the stream into the low bytes of the value; false on a short read.
template <class T>
bool ReadScalar(IFile& file, uint64_t& value, bool (IFile::*get)(T&)) {
  T v{};
  // The value is touched only after the read succeeds, so a short stream leaves the former bits in
  // place.
  if (!(file.*get)(v)) return false;
  value = 0;
  std::memcpy(&value, &v, sizeof v);
  return true;
}

}  // namespace

bool CVariant::Load(IFile* file) {
  if (!file) return false;
  uint32_t type = 0;
  if (!file->GetUInt32(type)) return false;
  type_ = static_cast<EType>(type);
  switch (type_) {
    case Bool: {
      uint8_t flag = 0;
      if (!file->GetUInt8(flag)) return false;
      // Any nonzero byte becomes 1, so that a loaded Bool holds the same 0 or 1 as an assigned
      // one.
      value_ = flag != 0 ? 1 : 0;
      return true;
    }
    case Int8:
    // The signed type can share the unsigned read because only the bits are stored; Raw gives them
    // their sign later.
    case UInt8: return ReadScalar<uint8_t>(*file, value_, &IFile::GetUInt8);
    case Int16:
    case UInt16: return ReadScalar<uint16_t>(*file, value_, &IFile::GetUInt16);
    case Int32:
    case UInt32: return ReadScalar<uint32_t>(*file, value_, &IFile::GetUInt32);
    case Flt32: return ReadScalar<float>(*file, value_, &IFile::GetFlt32);
    case Int64:
    case UInt64: return ReadScalar<uint64_t>(*file, value_, &IFile::GetUInt64);
    case Flt64: return ReadScalar<double>(*file, value_, &IFile::GetFlt64);
    case String:
      // The stream refuses a length beyond the bytes it still holds.
      return file->GetString(text_);
    case Blob: {
      uint32_t size = 0;
      if (!file->GetUInt32(size)) return false;
      const int64_t left = file->GetRemaining();
      // A negative remainder means the stream cannot tell its size, so the claimed size is
      // compared only when the remainder is known.
      if (left >= 0 && size > static_cast<uint64_t>(left)) return false;
      // Read in pieces, so that a stream that cannot tell its size still makes the
      // blob no larger than what arrives.
      blob_.SetSize(0);
      blob_.SeekToBegin();
      uint8_t piece[65536];
      // A size of 100000 takes two rounds, 65536 bytes and then 34464.
      for (uint32_t done = 0; done < size;) {
        const uint32_t want = std::min<uint32_t>(size - done, sizeof piece);
        const uint32_t got = file->Read(piece, want);
        if (got > 0 && blob_.Write(piece, got) != got) return false;
        done += got;
        // A short read ends the load with false; the bytes that did arrive stay in the blob,
        // rewound to the start.
        if (got < want) {
          blob_.SeekToBegin();
          return false;
        }
      }
      blob_.SeekToBegin();
      return true;
    }
    case Enum: {
      uint32_t count = 0;
      if (!ReadScalar<uint64_t>(*file, value_, &IFile::GetUInt64) || !file->GetUInt32(count)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        SEnumValue entry;
        // An entry joins the list only when both its name and its number were read, so a stream
        // cut inside an entry adds no half-filled one.
        if (!file->GetString(entry.name) || !file->GetInt64(entry.value)) return false;
        enumValues_.push_back(std::move(entry));
      }
      return true;
    }
    default: return true;
  }
}

}  // namespace tqa
