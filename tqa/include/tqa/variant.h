#pragma once
// A self-describing value: one of fourteen types with its tag, converting to any other
// type and to and from text, saved into and loaded from a settings store or a binary
// stream. An enumeration value keeps its table of names.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/memfile.h"

namespace tqa {

class IConfigStore;
class IFile;

class TQA_API CVariant {
 public:
  enum EType : uint32_t {
    Undefined = 0,
    Bool = 1,
    Int8 = 2,
    UInt8 = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Flt32 = 10,
    Flt64 = 11,
    String = 12,
    Blob = 13,
    Enum = 14,
  };

  struct TQA_API SEnumValue {
    SEnumValue();
    SEnumValue(std::string name, int64_t value);
    SEnumValue(const SEnumValue& other);
    SEnumValue(SEnumValue&& other) noexcept;
    SEnumValue& operator=(const SEnumValue& other);
    SEnumValue& operator=(SEnumValue&& other) noexcept;
    ~SEnumValue();

    std::string name;
    int64_t value = 0;
  };

  CVariant();
  explicit CVariant(EType t);
  CVariant(bool v);
  CVariant(int8_t v);
  CVariant(uint8_t v);
  CVariant(int16_t v);
  CVariant(uint16_t v);
  CVariant(int32_t v);
  CVariant(uint32_t v);
  CVariant(int64_t v);
  CVariant(uint64_t v);
  CVariant(float v);
  CVariant(double v);
  CVariant(const char* text);
  CVariant(std::string text);
  CVariant(const void* data, uint32_t size);
  CVariant(int64_t value, std::vector<SEnumValue> names);
  CVariant(const CVariant& other);
  ~CVariant();

  // Assigning a variant to itself changes nothing.
  CVariant& operator=(const CVariant& other);
  CVariant& operator=(bool v);
  CVariant& operator=(int8_t v);
  CVariant& operator=(uint8_t v);
  CVariant& operator=(int16_t v);
  CVariant& operator=(uint16_t v);
  CVariant& operator=(int32_t v);
  CVariant& operator=(uint32_t v);
  CVariant& operator=(int64_t v);
  CVariant& operator=(uint64_t v);
  CVariant& operator=(float v);
  CVariant& operator=(double v);
  CVariant& operator=(const std::string& v);
  // A text, not a flag (a pointer would otherwise convert to bool).
  CVariant& operator=(const char* v);

  EType getType() const { return type_; }
  // Destroy(), then type t; the value bits stay.
  void setType(EType t);
  int64_t getEnumValue() const;
  // Type Enum with value v; the name table is kept.
  void setEnumValue(int64_t v);
  void Destroy();
  // Converts other's value into this variant's type; type and name table are kept.
  void setValue(const CVariant& other);

  void AddEnum(const std::string& name, int64_t value);
  void ClearEnum();
  int GetEnumCount() const;
  // Empty text (0) at or beyond the count; a negative index throws std::out_of_range.
  const char* GetEnumName(int index) const;
  int64_t GetEnumValue(int index) const;
  const char* GetEnumNameFromValue(int64_t v) const;
  // The first exact name match, else the name read as a decimal number.
  int64_t GetEnumValueFromName(const std::string& name) const;
  void GetEnumNames(std::vector<std::string>& out) const;
  bool IsEnumNameValid(const std::string& name) const;
  bool IsEnumValueValid(int64_t v) const;

  // Floating values out of an integer's range saturate; NaN gives 0.
  bool ToBool() const;
  int8_t ToInt8() const;
  uint8_t ToUInt8() const;
  int16_t ToInt16() const;
  uint16_t ToUInt16() const;
  int32_t ToInt32() const;
  uint32_t ToUInt32() const;
  int64_t ToInt64() const;
  uint64_t ToUInt64() const;
  float ToFlt32() const;
  double ToFlt64() const;
  std::string ToString() const;

  operator bool() const { return ToBool(); }
  operator int8_t() const { return ToInt8(); }
  operator uint8_t() const { return ToUInt8(); }
  operator int16_t() const { return ToInt16(); }
  operator uint16_t() const { return ToUInt16(); }
  operator int32_t() const { return ToInt32(); }
  operator uint32_t() const { return ToUInt32(); }
  operator int64_t() const { return ToInt64(); }
  operator uint64_t() const { return ToUInt64(); }
  operator float() const { return ToFlt32(); }
  operator double() const { return ToFlt64(); }
  operator std::string() const { return ToString(); }

  // Parses text into the current type.
  CVariant& FromString(const std::string& text);
  static const char* TypeToString(EType t);
  static EType ParseType(const char* text);

  // Keys "Type", "Value" and, for an Enum, "EnumValues" at the store's current node.
  // Load stops at the first missing table entry (creating nothing for it) and then
  // returns false.
  bool Save(IConfigStore& store) const;
  bool Load(IConfigStore& store);
  // The binary form in the file's byte order. Load returns false at a short read or a
  // length beyond the bytes left, keeping what was read until then; Save returns false
  // when a write falls short.
  bool Save(IFile* file) const;
  bool Load(IFile* file);

  // The bytes of a Blob.
  const CMemFile& blob() const { return blob_; }

 private:
  template <class T>
  T Raw() const;
  template <class T>
  void SetScalar(EType t, T v);
  template <class T>
  T ToNumber() const;
  void SetBlob(const void* data, uint64_t size);

  EType type_ = Undefined;
  uint64_t value_ = 0;
  std::string text_;
  std::vector<SEnumValue> enumValues_;
  CMemFile blob_;
};

}  // namespace tqa
