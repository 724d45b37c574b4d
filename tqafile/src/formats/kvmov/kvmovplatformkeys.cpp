// The platform factory-calibration keys and their text forms.

#include "formats/kvmov/kvmovplatformkeys.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tqa/values.h"
#include "tqafile/kvmovfamily.h"

namespace tqa::file::kvmov {

namespace {

// Takes the address through a lambda without captures, which converts to the plain function
// pointer in at. The void* drops the member's type, so kind must match it: the conversion
// functions copy as many bytes as kind implies, and a wrong kind would read or write past the
// member or fill only part of it. Record is the alias of the namespace where the macro is used,
// and member may be an array element such as coeff[0].
#define TQA_KEY(name, kind, member) \
  { name, EPlatformField::kind, [](Record& r) -> void* { return &r.member; } }
// The trailing true sets optional, which TQA_KEY leaves at its default of false. The conversion
// functions below don't look at it, so it matters only to code that looks the keys up.
#define TQA_OPTIONAL_KEY(name, kind, member) \
  { name, EPlatformField::kind, [](Record& r) -> void* { return &r.member; }, true }

namespace fennik {
using Record = reduce::SFennikFactoryCal;
// Each platform has its own namespace so that the same macros and the name kKeys serve every table
// through a different Record. The strings are the names stored in files, so changing one stops
// existing files from matching. The wfcAtm entries are the only optional ones in the three tables.
const SPlatformKey<Record> kKeys[] = {
    TQA_KEY("wfcR", Double, R),
    TQA_KEY("wfcB", Double, B),
    TQA_KEY("wfcF", Double, F),
    TQA_KEY("wfcPolyOrder", Int32, polyOrder),
    TQA_KEY("wfcC0", Double, coeff[0]),
    TQA_KEY("wfcC1", Double, coeff[1]),
    TQA_KEY("wfcC2", Double, coeff[2]),
    TQA_KEY("wfcC3", Double, coeff[3]),
    TQA_KEY("wfcC4", Double, coeff[4]),
    TQA_KEY("wfcC5", Double, coeff[5]),
    TQA_KEY("wfcC6", Double, coeff[6]),
    TQA_KEY("wfcBGValue", Double, bgValue),
    TQA_KEY("wfcBandpassLow", Double, bandpassLow),
    TQA_KEY("wfcBandpassHigh", Double, bandpassHigh),
    TQA_KEY("wfcTempPolyOrder", Int32, tempPolyOrder),
    TQA_KEY("wfcTempC0", Double, tempCoeff[0]),
    TQA_KEY("wfcTempC1", Double, tempCoeff[1]),
    TQA_KEY("wfcTempC2", Double, tempCoeff[2]),
    TQA_KEY("wfcTempC3", Double, tempCoeff[3]),
    TQA_KEY("wfcTempC4", Double, tempCoeff[4]),
    TQA_KEY("wfcTempC5", Double, tempCoeff[5]),
    TQA_KEY("wfcTempC6", Double, tempCoeff[6]),
    TQA_KEY("wfcMinTemp", Widened, minTemp),
    TQA_KEY("wfcMaxTemp", Widened, maxTemp),
    TQA_KEY("wfcMinRad", Widened, minRad),
    TQA_KEY("wfcMaxRad", Widened, maxRad),
    TQA_KEY("wfcMinCounts", UInt16, minCounts),
    TQA_KEY("wfcMaxCounts", UInt16, maxCounts),
    TQA_OPTIONAL_KEY("wfcAtmX", Double, atmX),
    TQA_OPTIONAL_KEY("wfcAtmA1", Double, atmA1),
    TQA_OPTIONAL_KEY("wfcAtmA2", Double, atmA2),
    TQA_OPTIONAL_KEY("wfcAtmB1", Double, atmB1),
    TQA_OPTIONAL_KEY("wfcAtmB2", Double, atmB2),
};
}  // namespace fennik

namespace tolvane {
using Record = reduce::CTolvaneFactoryCalReduceObject;
// Switching an entry between Widened and Float changes the text that is written, but both kinds
// read back into a float by the same path.
const SPlatformKey<Record> kKeys[] = {
    TQA_KEY("uvTypeID", UInt32, TypeID),
    TQA_KEY("uvA", Widened, A),
    TQA_KEY("uvB", Widened, B),
    TQA_KEY("uvC", Widened, C),
    TQA_KEY("uvD", Widened, D),
    TQA_KEY("uvE", Widened, E),
    TQA_KEY("uvF", Widened, F),
    TQA_KEY("uvUnderflow", UInt32, Underflow),
    TQA_KEY("uvOverflow", UInt32, Overflow),
    TQA_KEY("uvTMin", Widened, TMin),
    TQA_KEY("uvTMax", Widened, TMax),
    TQA_KEY("uvCameraTemp", Float, CameraTemp),
    TQA_KEY("uvIntTime", Float, IntTime),
    TQA_KEY("uvStreamP2", Float, StreamP2),
};
}  // namespace tolvane

namespace ospren {
using Record = reduce::SOsprenFactoryCal;
// The drift block's eleven named constants are the first of its twelve; the sensor
// temperatures are the three the camera measures and the four that follow them.
const SPlatformKey<Record> kKeys[] = {
    TQA_KEY("ofcAtmA1", Widened, atmAlpha1),
    TQA_KEY("ofcAtmA2", Widened, atmAlpha2),
    TQA_KEY("ofcAtmB1", Widened, atmBeta1),
    TQA_KEY("ofcAtmB2", Widened, atmBeta2),
    TQA_KEY("ofcAtmX", Widened, atmX),
    TQA_KEY("ofcTCPModel", UInt32, driftMode),
    TQA_KEY("ofcTCPGain", Widened, driftConst[0]),
    TQA_KEY("ofcTCPR", Widened, driftConst[1]),
    TQA_KEY("ofcTCPB", Widened, driftConst[2]),
    TQA_KEY("ofcTCPF", Widened, driftConst[3]),
    TQA_KEY("ofcTCP0", Widened, driftConst[4]),
    TQA_KEY("ofcTCP1", Widened, driftConst[5]),
    TQA_KEY("ofcTCP2", Widened, driftConst[6]),
    TQA_KEY("ofcTCP3", Widened, driftConst[7]),
    TQA_KEY("ofcTCP4", Widened, driftConst[8]),
    TQA_KEY("ofcTCP5", Widened, driftConst[9]),
    TQA_KEY("ofcTCP6", Widened, driftConst[10]),
    TQA_KEY("ofcTypeOfLCorr", UInt16, adjustMode),
    TQA_KEY("ofcRBFGain", Widened, adjustGain),
    TQA_KEY("ofcRBFOffset", Widened, adjustOffset),
    TQA_KEY("ofcR", Widened, R),
    TQA_KEY("ofcB", Widened, B),
    TQA_KEY("ofcF", Widened, F),
    TQA_KEY("ofcGLens", Widened, driftGain0),
    TQA_KEY("ofcGeThick", Widened, driftGain1),
    TQA_KEY("ofcGeAbs", Widened, driftGainRate),
    TQA_KEY("ofcGeK", Widened, driftGainRef),
    TQA_KEY("ofcTMaxClip", Widened, clipTempHigh),
    TQA_KEY("ofcTMaxWarn", Widened, rangeTempHigh),
    TQA_KEY("ofcTMinClip", Widened, clipTempLow),
    TQA_KEY("ofcTMinWarn", Widened, rangeTempLow),
    TQA_KEY("ofcTMax", Widened, calTempMax),
    TQA_KEY("ofcTMin", Widened, calTempMin),
    TQA_KEY("ofcTSTemp0", Widened, frontPanelTemp),
    TQA_KEY("ofcTSTemp1", Widened, airGapTemp),
    TQA_KEY("ofcTSTemp2", Widened, dewarTemp),
    TQA_KEY("ofcTSTemp3", Widened, aux[0]),
    TQA_KEY("ofcTSTemp4", Widened, aux[1]),
    TQA_KEY("ofcTSTemp5", Widened, aux[2]),
    TQA_KEY("ofcTSTemp6", Widened, aux[3]),
};
}  // namespace ospren

#undef TQA_KEY
#undef TQA_OPTIONAL_KEY

// Copies the bytes because the pointer is untyped; T must be the type of the field it points to.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Range checks in int64_t, which holds every value of the three types used here, up to 4294967295
// for uint32_t. A uint64_t would not fit this scheme.
template <class T>
bool StoreInteger(std::string_view text, void* p) {
  const std::optional<int64_t> v = ReadInteger(text);
  // The test for an empty result comes first, so *v is read only when there is a number. For
  // uint16_t, 65535 passes, while 65536 and -1 return false before p is touched.
  if (!v || *v < int64_t{std::numeric_limits<T>::min()} || *v > int64_t{std::numeric_limits<T>::max()}) return false;
  const T value = static_cast<T>(*v);
  std::memcpy(p, &value, sizeof value);
  return true;
}

}  // namespace

// The span takes its length from the array, so a new entry needs no count changed, and it stays
// valid because the table has static storage.
std::span<const SPlatformKey<reduce::SFennikFactoryCal>> FennikKeys() { return fennik::kKeys; }
std::span<const SPlatformKey<reduce::CTolvaneFactoryCalReduceObject>> TolvaneKeys() { return tolvane::kKeys; }
std::span<const SPlatformKey<reduce::SOsprenFactoryCal>> OsprenKeys() { return ospren::kKeys; }

// value must point to a field of the type that field names; nothing here can check it.
std::string PlatformFieldText(EPlatformField field, const void* value) {
  switch (field) {
    case EPlatformField::Double: return CFlt64::ToString(Load<double>(value));
    // The float nearest 0.1 comes out as 0.10000000149011612 here, but as 0.1 under Float.
    case EPlatformField::Widened: return CFlt64::ToString(static_cast<double>(Load<float>(value)));
    case EPlatformField::Float: return CFlt32::ToString(Load<float>(value));
    case EPlatformField::Int32: return CInt32::ToString(Load<int32_t>(value));
    case EPlatformField::UInt32: return CUInt32::ToString(Load<uint32_t>(value));
    case EPlatformField::UInt16: return CUInt16::ToString(Load<uint16_t>(value));
  }
  return {};
}

// Each case parses into a local and copies it to value only after its checks pass, which is what
// keeps the field unchanged on failure.
bool ReadPlatformField(EPlatformField field, std::string_view text, void* value) {
  switch (field) {
    case EPlatformField::Double: {
      const std::optional<double> v = ReadDecimal(text);
      if (!v) return false;
      std::memcpy(value, &*v, sizeof(double));
      return true;
    }
    // Both kinds store a float, so they share one path: 0.1 and 0.10000000149011612 give the same
    // bits.
    case EPlatformField::Widened:
    case EPlatformField::Float: {
      // Read as a float itself, so that the shortest text of a float gives its bits
      // without a rounding through double; a value beyond the float range is none.
      if (!ReadDecimal(text)) return false;
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '+')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      float f = 0.0f;
      // from_chars skips no leading blanks and takes no plus sign, hence the trimming above.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), f);
      // Stopping before the end means trailing characters, and 1e39 gives a range error because a
      // float ends near 3.4e38. The isfinite test is still needed, as from_chars accepts inf and
      // nan as text.
      if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(f)) return false;
      std::memcpy(value, &f, sizeof f);
      return true;
    }
    case EPlatformField::Int32: return StoreInteger<int32_t>(text, value);
    case EPlatformField::UInt32: return StoreInteger<uint32_t>(text, value);
    case EPlatformField::UInt16: return StoreInteger<uint16_t>(text, value);
  }
  // Reached only for a value outside the enumerators; nothing is stored.
  return false;
}

}  // namespace tqa::file::kvmov
