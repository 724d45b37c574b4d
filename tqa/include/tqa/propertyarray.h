#pragma once
// An ordered list of named text properties, names matched ignoring ASCII case: the
// options of the image loaders and savers and the properties of directory entries.

#include <string>
#include <vector>

#include "tqa/export.h"

namespace tqa {

class TQA_API CPropertyArray {
 public:
  // A proxy naming one property of one array. It caches nothing: every read looks the
  // name up again and every write goes to the array at once. It must not outlive the
  // array it is bound to.
  //
  // The numeric reads follow the C library's number reading (leading white space
  // skipped, a sign accepted, reading stops at the first character that cannot continue
  // the number) and throw std::invalid_argument ("invalid stoi argument" and siblings)
  // when nothing could be read, std::out_of_range ("stoi argument out of range" and
  // siblings) when the number does not fit; they never depend on the C locale.
  class TQA_API CEntry {
   public:
    CEntry();
    CEntry(CPropertyArray* array, std::string name);
    CEntry(const CEntry& other);
    CEntry(CEntry&& other) noexcept;
    CEntry& operator=(const CEntry& other);
    CEntry& operator=(CEntry&& other) noexcept;
    ~CEntry();

    CEntry& operator=(const std::string& v);
    CEntry& operator=(const char* v);
    CEntry& operator=(int v);
    CEntry& operator=(long v);
    CEntry& operator=(long long v);
    // The shortest text that reads back to the same value, such as 0.5 or 1e+100.
    CEntry& operator=(double v);
    // Upper-case hexadecimal digits without prefix or leading zeros.
    CEntry& operator=(void* v);

    operator std::string() const;
    std::string value() const;
    // Signed decimal, 32 bits.
    operator int() const;
    // Signed decimal, 64 bits.
    operator long() const;
    operator long long() const;
    // Decimal or C-style hexadecimal floating point, inf and nan included.
    operator double() const;
    // Unsigned hexadecimal of 64 bits with an optional 0x prefix.
    operator void*() const;

    bool exists() const;
    // The property name the entry stands for.
    const std::string& name() const { return name_; }

   private:
    CPropertyArray* array_;
    std::string name_;
  };

  CPropertyArray();
  CPropertyArray(const CPropertyArray& other);
  CPropertyArray(CPropertyArray&& other) noexcept;
  CPropertyArray& operator=(const CPropertyArray& other);
  CPropertyArray& operator=(CPropertyArray&& other) noexcept;
  ~CPropertyArray();

  // Index of the first entry whose name equals `name` ignoring ASCII case, or -1.
  int FindValue(const std::string& name) const;
  // That entry's value, or the empty text.
  std::string GetValue(const std::string& name) const;
  // Replaces the value of the entry FindValue finds (its name keeps its first spelling),
  // or appends a new entry.
  void SetValue(const std::string& name, const std::string& value);
  void Clear();
  int nValues() const;

  // An entry bound to this array and the name; nothing is looked up or created.
  CEntry operator[](const std::string& name);
  // An entry bound to the name of the entry at index; an index outside 0 to
  // nValues() - 1 (negative ones included) binds the empty name.
  CEntry operator[](int index);

 private:
  struct SProperty {
    std::string name;
    std::string value;
  };
  std::vector<SProperty> entries_;
};

}  // namespace tqa
