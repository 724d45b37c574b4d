// The family's vocabularies and naming rules, shared by the reader and the writer.

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqafile/kvmovfamily.h"

namespace tqa::file::kvmov {

namespace {

struct STypeName {
  const char* name;
  EDataType type;
  uint32_t bytes;
};

// Each name and each type stands here once, so a type written by name reads back as the same type.
// Note that "Int8" is the unsigned byte and "SInt8" the signed one. The size counts the whole
// pixel, so RGB48 takes 6 bytes.
constexpr STypeName kTypeNames[] = {
    {"Int8", EDataType::UInt8, 1},     {"SInt8", EDataType::Int8, 1},     {"Int16", EDataType::Int16, 2},
    {"UInt16", EDataType::UInt16, 2},  {"Int32", EDataType::Int32, 4},    {"UInt32", EDataType::UInt32, 4},
    {"Int64", EDataType::Int64, 8},    {"Flt32", EDataType::Flt32, 4},    {"Flt64", EDataType::Flt64, 8},
    {"RGB24", EDataType::RGB24, 3},    {"RGB48", EDataType::RGB48, 6},
};

// Strips spaces and tabs only: a carriage return or line feed stays and makes the number readers
// below refuse the text. The result points into the caller's text.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::wstring DefaultExtension(uint32_t flags) {
  const bool abated = (flags & kFlagAbated) != 0;
  const bool single = (flags & kFlagSingleImage) != 0;
  if (abated) return single ? L".qvimg" : L".qvmov";
  return single ? L".kvimg" : L".kvmov";
}

EDataType DataTypeFromName(std::string_view name) {
  for (const STypeName& entry : kTypeNames) {
    if (ascii_case_equals(name, entry.name)) return entry.type;
  }
  return EDataType::None;
}

// An empty name means the type cannot be stored; CanCreate refuses a recording on that answer.
std::string DataTypeName(EDataType type) {
  for (const STypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return {};
}

uint32_t BytesPerPixel(EDataType type) {
  for (const STypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.bytes;
  }
  return 0;
}

// User and factory units share a code when written, so a factory temperature or radiance reads
// back as the user one. Code 1, written for counts, has no case and gets the default result, as an
// unknown code does.
SUnitCode UnitFromCode(int code) {
  switch (code) {
    case 5: return {EUnit::TemperatureUser, ETempType::Fahrenheit};
    case 6: return {EUnit::TemperatureUser, ETempType::Celsius};
    case 7: return {EUnit::TemperatureUser, ETempType::Rankine};
    case 8: return {EUnit::TemperatureUser, ETempType::Kelvin};
    case 17: return {EUnit::RadianceUser, ETempType::Celsius};
    case 100: return {EUnit::ObjectSignal, ETempType::Celsius};
    default: return {};
  }
}

EBackground BackgroundFromName(std::string_view name) {
  if (ascii_case_equals(name, "File")) return EBackground::file;
  if (ascii_case_equals(name, "Fix")) return EBackground::value;
  if (ascii_case_equals(name, "None")) return EBackground::none;
  return EBackground::notSet;
}

// The whole text must be one number: "12 ms" stops at the blank and gives none, as do empty text
// and a value beyond 64 bits. The plus sign is removed by hand because from_chars does not accept
// one.
std::optional<int64_t> ReadInteger(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ReadDecimal(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", which the finite check turns away.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Gives the reciprocal as text only if reading it back restores the very same float: 0.5 becomes a
// factor of 2, and 1 / 2 is 0.5 again. Zero has no reciprocal, and a value the text cannot carry
// exactly gives none.
std::optional<std::string> TransmissionFactorText(float transmission) {
  if (transmission == 0.0f || !std::isfinite(transmission)) return std::nullopt;
  std::string text = CFlt64::ToString(1.0 / static_cast<double>(transmission));
  const std::optional<double> factor = ReadDecimal(text);
  if (!factor || static_cast<float>(1.0 / *factor) != transmission) return std::nullopt;
  return text;
}

// CopyHeaderKeys and WriteIncludeFile divide the keys by this one answer, so a key goes to one of
// the two places and not both. A name the dictionary lacks belongs in the include file.
bool BelongsInDataHeader(const std::string& name) {
  CTagFile& dictionary = GetTagFile();
  unsigned index = 0;
  return dictionary.FindTag(name, index) && dictionary.GetTagEntry(index).GetLocation() == CTagEntry::LocationHeader;
}

bool IsSetMember(const std::wstring& path) {
  return path::WildcardMatch(towide(kSetPattern), path::GetFilename(path));
}

std::wstring SetMemberName(const std::wstring& member, uint32_t preset) {
  if (preset >= kPresets || !IsSetMember(member)) return {};
  const std::wstring extension = path::GetExtension(member);
  std::wstring name = path::RemoveExtension(member);
  // Only the last character of the stem changes: rec-PS0.kvmov with preset 2 becomes
  // rec-PS2.kvmov. This holds while preset numbers have a single digit.
  name.back() = static_cast<wchar_t>(L'0' + preset);
  return name + extension;
}

std::vector<std::wstring> WorkspaceNames(const std::wstring& setName, const std::wstring& member) {
  std::vector<std::wstring> names{path::ChangeExtension(setName, L".skvset")};
  std::wstring written = path::ChangeExtension(member, L".skvset");
  if (IsSetMember(member)) {
    const std::wstring stem = path::RemoveExtension(member);
    // Four characters are the length of "-PS0": rec-PS1.kvmov leads to rec.skvset, the name Create
    // gives the settings file.
    written = stem.substr(0, stem.size() - 4) + L".skvset";
  }
  if (!path::IsSamePath(names.front(), written)) names.push_back(written);
  return names;
}

// A key with the preset's suffix wins wherever it stands, so the plain key is only remembered
// until the scan ends. Among several plain keys the first counts.
std::optional<std::string> LookupKey(const CTagArray& keys, const std::string& key, int preset) {
  const std::string suffixed = preset >= 0 ? key + "_" + std::to_string(preset) : std::string();
  std::optional<std::string> fallback;
  for (size_t i = 0; i < keys.nItems(); ++i) {
    const CTagArray::TAG& tag = const_cast<CTagArray&>(keys)[static_cast<int>(i)];
    if (preset >= 0 && ascii_case_equals(tag.name, suffixed)) {
      // An empty suffixed key is an answer in itself: it hides the plain key instead of falling
      // back to it.
      if (tag.value.empty()) return std::nullopt;
      return tag.value;
    }
    if (!fallback && ascii_case_equals(tag.name, key)) {
      if (preset < 0) return tag.value.empty() ? std::nullopt : std::optional<std::string>(tag.value);
      fallback = tag.value;
    }
  }
  if (fallback && fallback->empty()) return std::nullopt;
  return fallback;
}

// The first value of a name stays, except that a preset has the last word on its own keys: merging
// preset 1 replaces ITime_1, but adds ITime or ITime_0 only when absent.
void MergeKey(CTagArray& keys, const std::string& name, const std::string& value, int preset) {
  const std::string suffix = "_" + std::to_string(preset);
  const bool ownSuffix = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (!keys.Exists(name) || ownSuffix) keys.SetTagValue(name, value);
}

// A polynomial of order 3 has 4 coefficients. Orders -1 and -2 take two, and 0 or an order out of
// range gives 0.
uint32_t CoefficientCount(int64_t order) {
  if (order == -1 || order == -2) return 2;
  if (order >= 1 && order < static_cast<int64_t>(kMaxCoefficients)) return static_cast<uint32_t>(order + 1);
  return 0;
}

int32_t WidenMaskBase(int32_t k, int32_t subframe) {
  if (subframe <= k) return k;
  // The base grows through 3, 7, 15, 31 until it covers the subframe: k 3 with subframe 9 gives
  // 15. The steps are 64-bit, and the largest possible result, 2147483647, still fits the return
  // type.
  int64_t widened = 3;
  while (widened < subframe) widened = widened * 2 + 1;
  return static_cast<int32_t>(widened);
}

}  // namespace tqa::file::kvmov
