#include "tqa/pixeltypes.h"

#include <mutex>

#include "tqa/flatguard.h"
#include "tqa/ascii.h"
#include "tqa_pixeltypes.h"

namespace tqa {

namespace {

constexpr const char* kUnknownName = "I AM ERROR";

// The ordered table and its mutex. Records are only ever appended; the first record
// with a given id or name answers every lookup.
class PixelTypeRegistry {
 public:
  PixelTypeRegistry() {
    // Filled in the constructor, so that the thread-safe initialisation of the
    // function-local static below makes the filling happen exactly once and before any
    // caller sees the table.
    const SGuid root = kPixelTypeRoot;
    table_.reserve(32);
    Add(kPixelTypeGrayscaleUInt16, "Grayscale (UInt16)", 2, EDataType::UInt16, root);
    Add(kPixelTypeYUY2, "YUV (YUY2)", 2, EDataType::RGB24, root);
    Add(kPixelTypeUYVY, "YUV (UYVY)", 2, EDataType::RGB24, root);
    Add(kPixelTypeRGB24, "RGB (24-Bit)", 3, EDataType::RGB24, root);
    Add(kPixelTypeRGB48, "RGB (48-Bit)", 6, EDataType::RGB48, root);
    Add(kPixelTypeInt8, "Int8", 1, EDataType::Int8, root);
    Add(kPixelTypeUInt8, "UInt8", 1, EDataType::UInt8, root);
    Add(kPixelTypeInt16, "Int16", 2, EDataType::Int16, root);
    Add(kPixelTypeInt32, "Int32", 4, EDataType::Int32, root);
    Add(kPixelTypeUInt32, "UInt32", 4, EDataType::UInt32, root);
    Add(kPixelTypeInt64, "Int64", 8, EDataType::Int64, root);
    Add(kPixelTypeUInt64, "UInt64", 8, EDataType::UInt64, root);
    Add(kPixelTypeFlt32, "Flt32", 4, EDataType::Flt32, root);
    Add(kPixelTypeFlt64, "Flt64", 8, EDataType::Flt64, root);
    Add(kPixelTypeUInt16PS, "UInt16 PS", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
    Add(kPixelTypeYCbCr8, "YCbCr8", 3, EDataType::RGB24, root);
  }

  bool Register(SGuid id, const std::string& name, uint8_t width, EDataType dataType,
                SGuid baseType) {
    std::lock_guard lock(mutex_);
    if (Find(id) != nullptr) return false;
    Add(id, name, width, dataType, baseType);
    return true;
  }

  // Runs fn on the record of id (null when there is none) under the lock.
  template <class Fn>
  auto With(SGuid id, Fn fn) {
    std::lock_guard lock(mutex_);
    return fn(Find(id));
  }

  void Names(std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    for (const SPixelTypeInfo& info : table_) names.push_back(info.name);
  }

  SGuid IdByName(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (const SPixelTypeInfo& info : table_) {
      if (ascii_case_equals(info.name, name)) return info.id;
    }
    return SGuid{};
  }

  bool IsBasedOn(SGuid type, SGuid base) {
    std::lock_guard lock(mutex_);
    // Registration takes any base, so a chain may come back to a type already seen. A
    // chain without a loop visits each record at most once; more steps than records
    // means a loop, which ends the walk with false.
    for (size_t steps = 0; steps < table_.size(); ++steps) {
      if (type == kPixelTypeRoot) return false;
      const SPixelTypeInfo* info = Find(type);
      if (info == nullptr) return false;
      if (info->baseType == base) return true;
      type = info->baseType;
    }
    return false;
  }

 private:
  void Add(SGuid id, const std::string& name, uint8_t width, EDataType dataType,
           SGuid baseType) {
    table_.push_back(SPixelTypeInfo{id, name, width, dataType, baseType});
  }

  const SPixelTypeInfo* Find(SGuid id) const {
    for (const SPixelTypeInfo& info : table_) {
      if (info.id == id) return &info;
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<SPixelTypeInfo> table_;
};

// Never destroyed: extension libraries and exit handlers look types up while the
// process ends.
PixelTypeRegistry& registry() {
  static PixelTypeRegistry* const instance = new PixelTypeRegistry;
  return *instance;
}

}  // namespace

bool RegisterPixelType(SGuid id, const std::string& name, uint8_t width, EDataType dataType,
                       SGuid baseType) {
  return registry().Register(id, name, width, dataType, baseType);
}

int PixelWidth(SGuid type) {
  return registry().With(type, [](const SPixelTypeInfo* info) {
    return info != nullptr ? int{info->width} : -1;
  });
}

EDataType PixelTypeToDataType(SGuid type) {
  return registry().With(type, [](const SPixelTypeInfo* info) {
    return info != nullptr ? info->dataType : EDataType::None;
  });
}

std::string PixelTypeToString(SGuid type) {
  return registry().With(type, [](const SPixelTypeInfo* info) {
    return info != nullptr ? info->name : std::string(kUnknownName);
  });
}

SGuid GetPixelBaseType(SGuid type) {
  return registry().With(type, [](const SPixelTypeInfo* info) {
    return info != nullptr ? info->baseType : SGuid{};
  });
}

void GetPixelTypeNames(std::vector<std::string>& names) { registry().Names(names); }

SGuid ParsePixelType(const std::string& text) {
  if (text.empty()) return SGuid{};
  // Short names older recordings and hosts use for the three classic formats.
  if (ascii_case_equals(text, "Grayscale")) return kPixelTypeGrayscaleUInt16;
  if (ascii_case_equals(text, "YUV")) return kPixelTypeYUY2;
  if (ascii_case_equals(text, "RGB")) return kPixelTypeRGB24;
  return registry().IdByName(text);
}

bool IsPixelBaseType(SGuid type, SGuid base) {
  if (type == base) return true;
  return registry().IsBasedOn(type, base);
}

SGuid DataTypeToPixelType(EDataType type) noexcept {
  switch (type) {
    case EDataType::Int8: return kPixelTypeInt8;
    case EDataType::UInt8: return kPixelTypeUInt8;
    case EDataType::Int16: return kPixelTypeInt16;
    case EDataType::UInt16: return kPixelTypeGrayscaleUInt16;
    case EDataType::Int32: return kPixelTypeInt32;
    case EDataType::UInt32: return kPixelTypeUInt32;
    case EDataType::Int64: return kPixelTypeInt64;
    case EDataType::UInt64: return kPixelTypeUInt64;
    case EDataType::Flt32: return kPixelTypeFlt32;
    case EDataType::Flt64: return kPixelTypeFlt64;
    case EDataType::RGB24: return kPixelTypeRGB24;
    case EDataType::RGB48: return kPixelTypeRGB48;
    default: return SGuid{};
  }
}

bool IsBasicPixelType(SGuid type) noexcept {
  for (int32_t t = 0; t <= static_cast<int32_t>(EDataType::RGB48); ++t) {
    if (DataTypeToPixelType(static_cast<EDataType>(t)) == type) return true;
  }
  return false;
}

SGuid OldPixelTypeEnumToNewPixelType(uint8_t code) noexcept {
  switch (code) {
    case 0: return kPixelTypeGrayscaleUInt16;
    case 1: return kPixelTypeYUY2;
    case 2: return kPixelTypeRGB24;
    default: return SGuid{};
  }
}

SGuid OldPixelTypeUInt32ToNewPixelType(uint32_t code) noexcept {
  switch (code) {
    case 0x32595559: return kPixelTypeYUY2;              // "YUY2"
    case 0x36314955: return kPixelTypeGrayscaleUInt16;   // "UI16"
    case 0x38424752: return kPixelTypeRGB24;             // "RGB8"
    default: return SGuid{};
  }
}

}  // namespace tqa

namespace {
tqa::SGuid FromFlat(const tqaGuid& guid) noexcept {
  tqa::SGuid g;
  g.Data1 = guid.Data1;
  g.Data2 = guid.Data2;
  g.Data3 = guid.Data3;
  for (int i = 0; i < 8; ++i) g.Data4[i] = guid.Data4[i];
  return g;
}
}  // namespace

TQA_EXTERN_C int32_t tqaGetDataWidth(int32_t dataType) {
  return tqa::DataTypeWidth(static_cast<tqa::EDataType>(dataType));
}

// The registry is filled on first use, which allocates: when that fails the type is
// not registered.
TQA_EXTERN_C int32_t tqaGetPixelWidth(tqaGuid pixelType) {
  return tqa::flat::Guarded(-1, [&] { return tqa::PixelWidth(FromFlat(pixelType)); });
}

TQA_EXTERN_C int32_t tqaPixelTypeToDataType(tqaGuid pixelType) {
  return tqa::flat::Guarded(static_cast<int32_t>(tqa::EDataType::None), [&] {
    return static_cast<int32_t>(tqa::PixelTypeToDataType(FromFlat(pixelType)));
  });
}
