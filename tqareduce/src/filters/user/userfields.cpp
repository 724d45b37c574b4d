/*
 * Moves user header fields between a binary file and text. A codec gives a field's kind and width;
 * Decode checks that enough bytes are left before turning them into text, and Encode parses text
 * and writes the same form. A field that cannot be read whole gives an empty text. The other
 * functions pick a storage choice from a type and a unit, size text fields and find a stream's
 * record.
 */
#include "filters/user/userfields.h"

#include <optional>
#include <type_traits>

#include "tqa/ascii.h"
#include "tqa/datetime.h"
#include "tqa/values.h"

namespace tqa::reduce::userheader {

namespace {

bool Is(const std::string& text, const char* word) { return ascii_case_equals(text, word); }

// The bytes left after the position; 0 when the file cannot tell.
uint64_t Remaining(IFile& file) {
  const int64_t r = file.GetRemaining();
  return r > 0 ? static_cast<uint64_t>(r) : 0;
}

// Seeking to the end leaves nothing remaining, so later fields fail Decode's length check instead
// of being read out of step from the middle of this one.
std::string Missing(IFile& file) {
  file.SeekToEnd();
  return std::string();
}

// The typed read of T, so that the file's byte order is honoured; false when it falls
// short.
template <class T>
bool Get(IFile& file, T& v) {
  // T must be one of these ten types; another would leave the function without a return.
  if constexpr (std::is_same_v<T, int8_t>) return file.GetInt8(v);
  if constexpr (std::is_same_v<T, uint8_t>) return file.GetUInt8(v);
  if constexpr (std::is_same_v<T, int16_t>) return file.GetInt16(v);
  if constexpr (std::is_same_v<T, uint16_t>) return file.GetUInt16(v);
  if constexpr (std::is_same_v<T, int32_t>) return file.GetInt32(v);
  if constexpr (std::is_same_v<T, uint32_t>) return file.GetUInt32(v);
  if constexpr (std::is_same_v<T, int64_t>) return file.GetInt64(v);
  if constexpr (std::is_same_v<T, uint64_t>) return file.GetUInt64(v);
  if constexpr (std::is_same_v<T, float>) return file.GetFlt32(v);
  if constexpr (std::is_same_v<T, double>) return file.GetFlt64(v);
}

// A value that does not arrive whole reads as a missing one, as a field past the end does.
template <class T>
std::string ReadNumber(IFile& file) {
  T v{};
  if (!Get(file, v)) return Missing(file);
  if constexpr (std::is_floating_point_v<T>) {
    return CFloat<T>::ToString(v);
  } else {
    return CInteger<T>::ToString(v);
  }
}

// A width other than 1, 2 or 4 is read as 8 bytes.
std::string ReadInteger(IFile& file, bool isSigned, uint32_t width) {
  switch (width) {
    case 1: return isSigned ? ReadNumber<int8_t>(file) : ReadNumber<uint8_t>(file);
    case 2: return isSigned ? ReadNumber<int16_t>(file) : ReadNumber<uint16_t>(file);
    case 4: return isSigned ? ReadNumber<int32_t>(file) : ReadNumber<uint32_t>(file);
    default: return isSigned ? ReadNumber<int64_t>(file) : ReadNumber<uint64_t>(file);
  }
}

bool WriteInteger(IFile& file, bool isSigned, uint32_t width, const std::string& text) {
  switch (width) {
    case 1: return isSigned ? file.PutInt8(int8_from_ascii(text, 10)) : file.PutUInt8(uint8_from_ascii(text, 10));
    case 2: return isSigned ? file.PutInt16(int16_from_ascii(text, 10)) : file.PutUInt16(uint16_from_ascii(text, 10));
    case 4: return isSigned ? file.PutInt32(int32_from_ascii(text, 10)) : file.PutUInt32(uint32_from_ascii(text, 10));
    default: return isSigned ? file.PutInt64(int64_from_ascii(text, 10)) : file.PutUInt64(uint64_from_ascii(text, 10));
  }
}

}  // namespace

uint64_t EncodedWidth(SCodec codec) {
  switch (codec.kind) {
    case EKind::Bool: return 1;
    case EKind::Signed:
    case EKind::Unsigned:
    case EKind::Float:
    case EKind::FixedText: return codec.width;
    // Covers only the count in front of the text, so this is the least the field takes.
    case EKind::VarText: return 4;
    case EKind::Irig: return 8;
    case EKind::None: break;
  }
  return 0;
}

std::string Decode(IFile& file, SCodec codec) {
  if (codec.kind == EKind::None) return std::string();
  // This also catches a file that cannot tell what is left: Remaining gives 0, so a field of
  // nonzero width reads as missing.
  if (Remaining(file) < EncodedWidth(codec)) return Missing(file);
  switch (codec.kind) {
    // Only a byte of 1 is true; 2 reads as false.
    case EKind::Bool: return CBool::ToString(file.GetUInt8() == 1);
    case EKind::Signed:
    case EKind::Unsigned: return ReadInteger(file, codec.kind == EKind::Signed, codec.width);
    case EKind::Float: return codec.width == 4 ? ReadNumber<float>(file) : ReadNumber<double>(file);
    case EKind::FixedText: {
      std::string text;
      return file.GetFixedLengthString(text, codec.width) ? text : Missing(file);
    }
    case EKind::VarText: {
      // The count is checked against what is left before anything is allocated.
      std::string text;
      return file.GetString(text) ? text : Missing(file);
    }
    case EKind::Irig: {
      // Read unsigned and then cast, so the all-ones value Encode writes for a refused text comes
      // back as -1.
      const uint64_t ticks = file.GetUInt64();
      return CDateTime::FromTimestampFiletime(static_cast<int64_t>(ticks), CDateTime::Unknown, std::nullopt)
          .Format("%j:%(irig)");
    }
    case EKind::None: break;
  }
  return std::string();
}

bool Encode(IFile& file, SCodec codec, const std::string& text) {
  switch (codec.kind) {
    case EKind::Bool: return file.PutUInt8(bool_from_ascii(text) ? 1 : 0);
    case EKind::Signed:
    case EKind::Unsigned: return WriteInteger(file, codec.kind == EKind::Signed, codec.width, text);
    case EKind::Float: return codec.width == 4 ? file.PutFlt32(float_from_ascii(text)) : file.PutFlt64(double_from_ascii(text));
    case EKind::FixedText: return file.PutFixedLengthString(text.c_str(), codec.width);
    case EKind::VarText: return file.PutString(text.c_str());
    case EKind::Irig:
      // A text the calendar refuses gives -1: every bit set.
      return file.PutUInt64(static_cast<uint64_t>(CDateTime::ParseIrig(text).asTimestampFiletime()));
    case EKind::None: break;
  }
  // Kind None writes nothing and still succeeds, just as Decode reads nothing for it.
  return true;
}

// A recognised type text wins over the unit: float with unit IRIG stays Float. The two paths
// differ: Counter gives Int64 under type int but UInt64 with no type, and the unit seconds counts
// only when the type text is empty.
EChoice Choose(const std::string& typeText, const std::string& unit) {
  if (!typeText.empty()) {
    if (Is(typeText, "int") || Is(typeText, "integer")) return Is(unit, "Counter") ? EChoice::Int64 : EChoice::Int32;
    if (Is(typeText, "float")) return EChoice::Float;
    if (Is(typeText, "bool")) return EChoice::Bool;
    if (Is(unit, "IRIG")) return EChoice::Irig;
    if (Is(unit, "Flag")) return EChoice::Bool;
    return EChoice::Text;
  }
  if (Is(unit, "IRIG")) return EChoice::Irig;
  if (Is(unit, "Flag")) return EChoice::Bool;
  if (Is(unit, "Counter")) return EChoice::UInt64;
  if (Is(unit, "int") || Is(unit, "integer")) return EChoice::Int32;
  if (Is(unit, "float") || Is(unit, "seconds")) return EChoice::Float;
  return EChoice::Text;
}

// Finds the smallest power of two that is at least 2n, and no less than 32: n = 10 gives 32 and n
// = 17 gives 64. A length of 2^30 still fits with 2^31; one more reaches 2^32 and returns false
// with width left alone.
bool TextWidth(uint64_t n, uint32_t& width) {
  // In 64 bits, so that values of a gigabyte and more end with a width too large to
  // store rather than a doubling that wraps to 0.
  uint64_t p = 2;
  while (p < 2 * n && p <= UINT32_MAX) p *= 2;
  if (p > UINT32_MAX) return false;
  width = static_cast<uint32_t>(std::max<uint64_t>(p, 32));
  return true;
}

// The lowest preset that has a record decides. If that record has no entries the answer is null,
// even when a higher preset's record has some.
std::shared_ptr<CFrameInfoReduceObject> ConfigRecord(CReduceObjectArray& objects, uint16_t stream) {
  for (uint8_t preset = 0; preset < 8; ++preset) {
    const auto info = objects.GetFrameInfoForStream(stream, preset, false);
    if (info != nullptr) return info->frameExtra.nValues() > 0 ? info : nullptr;
  }
  return nullptr;
}

}  // namespace tqa::reduce::userheader
