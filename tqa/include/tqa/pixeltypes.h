#pragma once
// The process-wide pixel-type registry: stream pixel formats keyed by GUID, each with a
// display name, the bytes one pixel takes in the stream, the element type of the decoded
// image and the type it specialises. Sixteen types are built in; the frame filters add
// their own while the image-reduction library loads.
//
// Every lookup and registration holds the registry's mutex for its whole walk, so any
// thread may call any of these at any time, the very first call included.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/guid.h"
#include "tqa/typeddata.h"

namespace tqa {

struct SPixelTypeInfo {
  SGuid id;
  std::string name;
  uint8_t width = 0;
  EDataType dataType = EDataType::None;
  SGuid baseType;
};

// The base of every built-in type but "UInt16 PS"; it is not itself registered.
inline constexpr SGuid kPixelTypeRoot{
    0x1B6BF263, 0x9221, 0x4B15, {0xB2, 0x47, 0xD6, 0x6E, 0x66, 0x4A, 0x61, 0x70}};

// The built-in types, in registration order.
inline constexpr SGuid kPixelTypeGrayscaleUInt16{
    0x6D4A7D67, 0xC5FB, 0x4DE1, {0x99, 0x04, 0xE5, 0x6F, 0x06, 0x7A, 0xB1, 0x26}};
inline constexpr SGuid kPixelTypeYUY2{
    0x30983C2C, 0x6406, 0x41A5, {0x83, 0xDE, 0xC5, 0x60, 0x7B, 0x7A, 0x23, 0xA5}};
inline constexpr SGuid kPixelTypeUYVY{
    0xCCE3A62A, 0x6630, 0x4A42, {0x8B, 0xBB, 0xE9, 0xB0, 0xEF, 0x44, 0x3F, 0xA6}};
inline constexpr SGuid kPixelTypeRGB24{
    0xA62531FA, 0x1FB9, 0x4384, {0xA0, 0xB5, 0xE8, 0x8F, 0xE5, 0x9B, 0xB9, 0xB3}};
inline constexpr SGuid kPixelTypeRGB48{
    0x23673107, 0x061A, 0x48C7, {0xB2, 0x47, 0xBC, 0x03, 0xBD, 0x60, 0x93, 0x8A}};
inline constexpr SGuid kPixelTypeInt8{
    0x054C873B, 0x4F19, 0x4C9D, {0xBC, 0x75, 0x36, 0xC2, 0x82, 0x26, 0x72, 0x9E}};
inline constexpr SGuid kPixelTypeUInt8{
    0x8A638E14, 0x0F4F, 0x45D1, {0xB9, 0xDC, 0xC9, 0x4E, 0x7D, 0x14, 0xF8, 0x81}};
inline constexpr SGuid kPixelTypeInt16{
    0x39825E27, 0xFB46, 0x483F, {0x9F, 0x79, 0x92, 0xC3, 0x9D, 0xB6, 0x15, 0x64}};
inline constexpr SGuid kPixelTypeInt32{
    0xE697781A, 0x9F10, 0x402F, {0x9A, 0x4A, 0xC9, 0xA0, 0xF0, 0x12, 0x03, 0x75}};
inline constexpr SGuid kPixelTypeUInt32{
    0x1784542F, 0xCF01, 0x4AFA, {0xB0, 0x1C, 0x21, 0xEA, 0x17, 0xD3, 0x59, 0x75}};
inline constexpr SGuid kPixelTypeInt64{
    0x2D60A55D, 0xF831, 0x4FD6, {0xB4, 0xC9, 0xFE, 0x94, 0x35, 0x5C, 0x3C, 0xBC}};
inline constexpr SGuid kPixelTypeUInt64{
    0xD1B6BAE7, 0x6ED6, 0x4EB7, {0x8F, 0xD1, 0xAD, 0xE2, 0x71, 0x6C, 0x18, 0xC1}};
inline constexpr SGuid kPixelTypeFlt32{
    0x2BB06B21, 0x466F, 0x4162, {0xA5, 0xD7, 0x9F, 0x78, 0xEC, 0xAD, 0xCC, 0xD3}};
inline constexpr SGuid kPixelTypeFlt64{
    0x99877130, 0x0D2A, 0x4A2A, {0xA5, 0x81, 0xD9, 0xC2, 0xB4, 0x30, 0xDD, 0x2A}};
inline constexpr SGuid kPixelTypeUInt16PS{
    0xC9A533F8, 0xE252, 0x454C, {0xA6, 0xD1, 0x6E, 0x3E, 0x18, 0x28, 0x7E, 0xEC}};
inline constexpr SGuid kPixelTypeYCbCr8{
    0x204944C6, 0xB32B, 0x4C90, {0x87, 0xC2, 0x8A, 0x5C, 0xA6, 0x3F, 0x56, 0xAB}};

// False (the table unchanged) when a type with this id is registered already. Nothing
// else is checked: names may repeat, any width, element type and base are taken.
TQA_API bool RegisterPixelType(SGuid id, const std::string& name, uint8_t width,
                               EDataType dataType, SGuid baseType);

// Lookups by GUID; the first record with that id answers. Unregistered GUIDs give -1,
// None, "I AM ERROR" and the null GUID.
TQA_API int PixelWidth(SGuid type);
TQA_API EDataType PixelTypeToDataType(SGuid type);
TQA_API std::string PixelTypeToString(SGuid type);
TQA_API SGuid GetPixelBaseType(SGuid type);

// Appends every registered name in registration order; the vector is not cleared.
TQA_API void GetPixelTypeNames(std::vector<std::string>& names);

// "Grayscale", "YUV" and "RGB" (ASCII case ignored) name types 1, 2 and 4; otherwise
// the first type whose name equals the text ignoring ASCII case. No trimming, no
// prefixes; the null GUID when nothing matches or the text is empty.
TQA_API SGuid ParsePixelType(const std::string& text);

// True when type is base or base is on type's chain of base types (the root included).
// A chain that comes back to a type already seen ends the walk with false.
TQA_API bool IsPixelBaseType(SGuid type, SGuid base);

// The twelve GUIDs DataTypeToPixelType gives; the table is not consulted.
TQA_API bool IsBasicPixelType(SGuid type) noexcept;
// Int8..Flt64, RGB24 and RGB48 to their pixel types; the null GUID for the rest.
TQA_API SGuid DataTypeToPixelType(EDataType type) noexcept;

// Pixel-format codes of older recordings: the one-byte enumeration (0 grey, 1 YUY2,
// 2 RGB24) and the little-endian four-character code ("YUY2", "UI16", "RGB8").
TQA_API SGuid OldPixelTypeEnumToNewPixelType(uint8_t code) noexcept;
TQA_API SGuid OldPixelTypeUInt32ToNewPixelType(uint32_t code) noexcept;

}  // namespace tqa
