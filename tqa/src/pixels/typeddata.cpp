/*
 * Gives the bytes per element of a type. Int8, UInt8, None and unknown codes share the default of
 * 1, so sizes computed from it never multiply by 0.
 */
#include "tqa/typeddata.h"

namespace tqa {

int32_t DataTypeWidth(EDataType type) noexcept {
  switch (type) {
    case EDataType::Int16:
    case EDataType::UInt16:
      return 2;
    case EDataType::Int32:
    case EDataType::UInt32:
    case EDataType::Flt32:
    case EDataType::RGBA32:
      return 4;
    case EDataType::Int64:
    case EDataType::UInt64:
    case EDataType::Flt64:
    case EDataType::RGBA64:
      return 8;
    case EDataType::RGB24:
      return 3;
    case EDataType::RGB48:
      return 6;
    default:
      return 1;
  }
}

}  // namespace tqa
