#pragma once
// Element types of pixel data and the plain records that carry typed memory.

#include <cstdint>

#include "tqa/export.h"

namespace tqa {

// Files and hosts hold values outside the list; the enumeration is 32 bits wide.
enum class EDataType : int32_t {
  Int8 = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Int64 = 6,
  UInt64 = 7,
  Flt32 = 8,
  Flt64 = 9,
  RGB24 = 10,
  RGB48 = 11,
  RGBA32 = 12,
  RGBA64 = 13,
  None = 14,
};

// Element width in bytes; 1 for None and for any value outside the enumeration.
TQA_API int32_t DataTypeWidth(EDataType type) noexcept;

#pragma pack(push, 1)
struct SRGB {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  SRGB() = default;
  SRGB(const SRGB&) = default;
  SRGB(SRGB&&) = default;
  SRGB& operator=(const SRGB&) = default;
  SRGB& operator=(SRGB&&) = default;
  SRGB& operator=(uint32_t v) noexcept {
    red = static_cast<uint8_t>(v);
    green = static_cast<uint8_t>(v >> 8);
    blue = static_cast<uint8_t>(v >> 16);
    return *this;
  }
  operator uint32_t() const noexcept {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
  }
};

struct SRGBA {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;

  operator uint32_t() const noexcept {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24;
  }
};
#pragma pack(pop)
static_assert(sizeof(SRGB) == 3 && sizeof(SRGBA) == 4);

class TypedDataSpan {
 public:
  EDataType type = EDataType::None;
  void* data = nullptr;
  uint64_t count = 0;

  TypedDataSpan() = default;
  TypedDataSpan(void* data_, EDataType type_, uint64_t count_) noexcept
      : type(type_), data(data_), count(count_) {}
};

// A second span form; only its first two fields are read by the kit.
struct TypedDataSpanIsh {
  EDataType type = EDataType::None;
  void* data = nullptr;
  uint64_t count = 0;
};

struct STypedData {
  // Element proxy; the kit reads and writes nothing through it.
  struct VALUE {
    STypedData* owner;
    int32_t index;
  };

  void* data = nullptr;
  EDataType type = EDataType::None;

  STypedData() = default;
  STypedData(void* data_, EDataType type_) noexcept : data(data_), type(type_) {}
  STypedData(TypedDataSpan span) noexcept : data(span.data), type(span.type) {}
  STypedData(TypedDataSpanIsh span) noexcept : data(span.data), type(span.type) {}

  VALUE operator[](int index) noexcept { return VALUE{this, index}; }
};

}  // namespace tqa
