#pragma once
// The KVMOV family on disk: movies (".kvmov", ".qvmov") and single images (".kvimg",
// ".qvimg"), each data file a SAF text header ("KeyWrd" "IMG") followed by headerless
// frames back to back up to the end of the file. A recording holds up to eight presets,
// one data file each; a preset set names its members with "-PS" (or "-SF") and the
// preset digit before the extension. Side files (".inc", ".cal", ".kqg", ".kqo", ".kbp",
// ".msk", ".bgimg", ".pod", ".skvset") sit in the folder of the data files.
//
// Header keys compare ignoring ASCII case; a key followed by "_" and a preset digit
// overrides the plain key for that preset. Values that do not read as numbers count as
// absent keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "tqa/tagfile.h"
#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqa/unit.h"
#include "tqafile/export.h"

namespace tqa::reduce {
class CReduceObjectArray;
}

namespace tqa::file::kvmov {

inline constexpr uint32_t kPresets = 8;
// Coefficients a preset keeps per polynomial.
inline constexpr uint32_t kMaxCoefficients = 32;
// Creation flags that choose the member.
inline constexpr uint32_t kFlagAbated = 8;
inline constexpr uint32_t kFlagSingleImage = 16;
inline constexpr char kSetPattern[] = "*-PS?.kvmov|*-SF?.kvmov|*-PS?.kvimg|*-SF?.kvimg";
inline constexpr char kNoFile[] = "No File";

// ".kvmov", ".kvimg", ".qvmov" or ".qvimg" by the creation flags.
TQAFILE_API std::wstring DefaultExtension(uint32_t flags);

// "DaType" names, ignoring case; EDataType::None for any other text.
TQAFILE_API EDataType DataTypeFromName(std::string_view name);
// Empty for a type without a name (unsigned 64-bit, RGBA, none).
TQAFILE_API std::string DataTypeName(EDataType type);
// Bytes of one pixel of a named type; 0 for the others.
TQAFILE_API uint32_t BytesPerPixel(EDataType type);

// The unit and temperature scale of a "StdUnt" code; counts for a code not listed.
struct SUnitCode {
  EUnit unit = EUnit::Counts;
  ETempType tempType = ETempType::Celsius;
};
TQAFILE_API SUnitCode UnitFromCode(int code);

// Background types of "BGType", as the reader compares them.
enum class EBackground : int32_t { notSet = 0, none = 1, value = 2, file = 3 };
TQAFILE_API EBackground BackgroundFromName(std::string_view name);

// Whole-value number readers: blanks around the number are allowed, anything else
// (an empty text, trailing characters, out of range) is no number.
TQAFILE_API std::optional<int64_t> ReadInteger(std::string_view text);
TQAFILE_API std::optional<double> ReadDecimal(std::string_view text);
// The point-table cell "tpfact" that reads back as the estimated atmospheric transmission
// given (the reader takes its reciprocal); none for a transmission no cell gives back
// (0, which stands for none given, and values that are no finite number).
TQAFILE_API std::optional<std::string> TransmissionFactorText(float transmission);

// The set member for preset from any member's path: the character before the extension
// replaced by the digit. Empty for a path that matches no set pattern.
TQAFILE_API std::wstring SetMemberName(const std::wstring& member, uint32_t preset);
TQAFILE_API bool IsSetMember(const std::wstring& path);
// The names that may hold a recording's workspace settings, the one read first first: the
// set's own name ("rec-PSX.skvset", what updates once wrote) where that differs from
// the name the writer gives it ("rec.skvset", the member suffix dropped), then that one,
// which updates write now.
TQAFILE_API std::vector<std::wstring> WorkspaceNames(const std::wstring& setName, const std::wstring& member);

// Looks key up for preset (0 to 7): key_preset first, then key; a preset of -1 takes the
// plain key only. Empty values count as absent.
TQAFILE_API std::optional<std::string> LookupKey(const CTagArray& keys, const std::string& key, int preset);
// Merges a header's keys as read from preset's file: an existing key keeps its first
// value unless the incoming name ends in "_" and the preset digit.
TQAFILE_API void MergeKey(CTagArray& keys, const std::string& name, const std::string& value, int preset);

// The number of coefficients an order calls for: k + 1 for k >= 1, 2 for -1 and -2, none
// otherwise (0 also for an order that would need more than kMaxCoefficients).
TQAFILE_API uint32_t CoefficientCount(int64_t order);

// Where the tag dictionary puts a key of a set being written: true for keys of location
// "Header", which go into every data file's header; the others, and keys the dictionary
// does not know, go into the include file.
TQAFILE_API bool BelongsInDataHeader(const std::string& name);

// The mask's base code after "SubframesUsed" named subframe: 3, 7, 15, ... until it
// reaches it; k itself when it already does.
TQAFILE_API int32_t WidenMaskBase(int32_t k, int32_t subframe);

}  // namespace tqa::file::kvmov
