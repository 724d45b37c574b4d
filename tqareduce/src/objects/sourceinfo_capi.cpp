// Flat functions over source info records.

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "flathandle.h"
#include "tqa_basics.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce_sourceinfo.h"

// The flat structures are filled by copying bytes from the C++ ones, so both sides must keep equal
// sizes, and the rectangle must be trivially copyable for such a copy to be defined. A change to
// one side alone stops the build here.
static_assert(sizeof(tqaSRect) == sizeof(tqa::SRect) && std::is_trivially_copyable_v<tqa::SRect>);
static_assert(sizeof(tqaGuid) == sizeof(tqa::SGuid));

namespace {

using tqa::reduce::CSourceInfoReduceObject;
using Preset = CSourceInfoReduceObject::SPresetInfo;
using Info = tqareduceSourceInfo;

// Reads one member of the record behind the handle and returns it by value, so the host gets no
// pointer into the record. The member pointer fixes the result type, and a default-made T is the
// answer when there is no record to read.
template <class T>
T Field(Info info, T CSourceInfoReduceObject::*member) {
  return tqa::reduce::flat::ReadHeld<CSourceInfoReduceObject>(
      info, T{}, [&](const CSourceInfoReduceObject& r) { return r.*member; });
}

// An enumeration as its number.
template <class E>
int32_t Number(Info info, E CSourceInfoReduceObject::*member) {
  // Without a record, Field yields the enumeration's zero value, so the result is 0, just as for
  // an enumerator that is itself 0.
  return static_cast<int32_t>(Field(info, member));
}

// A copy of the text for the host; of the empty text when there is no record.
char* Text(Info info, std::string CSourceInfoReduceObject::*member) {
  // Two different answers for the host: a handle without a record gives a copy of the empty text,
  // while null is the fallback passed to Guarded for a failure such as running out of memory.
  return tqa::flat::Guarded(nullptr, [&]() -> char* {
    const auto* record = tqa::reduce::flat::Held<CSourceInfoReduceObject>(info);
    return tqaStrDup(record ? (record->*member).c_str() : "");
  });
}

// Only the low 8 bits name the preset; one beyond the eight reads its reset values.
template <class T>
T PresetField(Info info, uint32_t preset, T Preset::*member) {
  // The mask runs before the range check in Preset: 257 becomes 1 and reads the second preset,
  // while 8 stays 8 and reads the reset values.
  return tqa::reduce::flat::ReadHeld<CSourceInfoReduceObject>(
      info, T{}, [&](const CSourceInfoReduceObject& r) { return r.Preset(preset & 0xFF).*member; });
}

// A stored degree value with the sign its reference letter gives it: a positive value is
// negated when the letter, upper-cased, is the negative one.
double Degrees(Info info, double tqa::SGPSData::*value, char tqa::SGPSData::*reference, char negative) {
  // The value and its letter are read in the same callback, so both come from one look at the
  // record.
  return tqa::reduce::flat::ReadHeld<CSourceInfoReduceObject>(info, 0.0, [&](const CSourceInfoReduceObject& r) {
    const double degrees = r.gps.*value;
    const char letter = r.gps.*reference;
    // The sign test keeps a value that is already negative from being flipped back: 33.5 with S or
    // s gives -33.5, and -33.5 with S stays -33.5. Zero stays as it is, so no negative zero
    // appears.
    const bool flip = (letter == negative || letter == negative + ('a' - 'A')) && degrees > 0;
    return flip ? -degrees : degrees;
  });
}

// Converts between two unrelated structures of the same layout. Copying the bytes avoids reading
// an object through a pointer of another type, which the language does not allow; the size check
// catches a mismatch when building.
template <class To, class From>
To Copy(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace

extern "C" {

// Looks on stream 0 for the record that serves all presets. With create true a missing one is made
// and added, so the call can change the array.
tqareduceSourceInfo tqareduceReduceObjects_GetSourceInfo(tqareduceReduceObjects array, bool create) {
  return tqa::reduce::flat::FromArray<Info>(
      array, [&](tqa::reduce::CReduceObjectArray& records) { return records.GetSourceInfo(create); });
}

tqareduceSourceInfo tqareduceSourceInfo_Alloc(void) {
  return tqa::reduce::flat::AllocHandle<CSourceInfoReduceObject, Info>();
}

// Counterpart of tqareduceSourceInfo_Alloc; the record class must be the same in both calls.
void tqareduceSourceInfo_Free(tqareduceSourceInfo info) {
  tqa::reduce::flat::FreeHandle<CSourceInfoReduceObject>(info);
}

// The getters from here on differ only in the member they name. A result of false or 0 can mean
// that value or a handle without a record, and the host cannot tell the two apart.
bool tqareduceSourceInfo_abated(Info info) { return Field(info, &CSourceInfoReduceObject::abated); }
int32_t tqareduceSourceInfo_adBitShift(Info info) { return Field(info, &CSourceInfoReduceObject::adBitShift); }
int32_t tqareduceSourceInfo_adBits(Info info) { return Field(info, &CSourceInfoReduceObject::adBits); }
// Handed out whatever bandpassValid says, so the host has to ask tqareduceSourceInfo_bandpassValid
// as well.
double tqareduceSourceInfo_bandpassEnd(Info info) { return Field(info, &CSourceInfoReduceObject::bandpassEnd); }
double tqareduceSourceInfo_bandpassStart(Info info) { return Field(info, &CSourceInfoReduceObject::bandpassStart); }
bool tqareduceSourceInfo_bandpassValid(Info info) { return Field(info, &CSourceInfoReduceObject::bandpassValid); }
int32_t tqareduceSourceInfo_baseTempType(Info info) { return Number(info, &CSourceInfoReduceObject::baseTempType); }
int32_t tqareduceSourceInfo_baseUnit(Info info) { return Number(info, &CSourceInfoReduceObject::baseUnit); }
// Every call of a text getter makes a new copy, so a host that calls it repeatedly has several to
// release.
char* tqareduceSourceInfo_camera(Info info) { return Text(info, &CSourceInfoReduceObject::camera); }
char* tqareduceSourceInfo_cameraModel(Info info) { return Text(info, &CSourceInfoReduceObject::cameraModel); }
char* tqareduceSourceInfo_cameraPartNumber(Info info) { return Text(info, &CSourceInfoReduceObject::cameraPartNumber); }
char* tqareduceSourceInfo_cameraSerial(Info info) { return Text(info, &CSourceInfoReduceObject::cameraSerial); }
// Hosts bind to this exported name by its exact spelling, so it has to stay even though the member
// is spelled differently.
char* tqareduceSourceInfo_classifacation(Info info) { return Text(info, &CSourceInfoReduceObject::classification); }
int32_t tqareduceSourceInfo_dataType(Info info) { return Number(info, &CSourceInfoReduceObject::dataType); }
char* tqareduceSourceInfo_filter(Info info) { return Text(info, &CSourceInfoReduceObject::filter); }
char* tqareduceSourceInfo_filterPartNumber(Info info) { return Text(info, &CSourceInfoReduceObject::filterPartNumber); }
char* tqareduceSourceInfo_filterSerial(Info info) { return Text(info, &CSourceInfoReduceObject::filterSerial); }
// Covers both iHFov and iVFov, whose getters return the stored numbers without looking at it.
bool tqareduceSourceInfo_fovValid(Info info) { return Field(info, &CSourceInfoReduceObject::fovValid); }
uint16_t tqareduceSourceInfo_frameHeight(Info info) { return Field(info, &CSourceInfoReduceObject::frameHeight); }
uint16_t tqareduceSourceInfo_frameWidth(Info info) { return Field(info, &CSourceInfoReduceObject::frameWidth); }

// Southern latitudes come out negative, other ones with their stored sign. gpsValid is not
// consulted here.
double tqareduceSourceInfo_gpsLatitude(Info info) {
  return Degrees(info, &tqa::SGPSData::latitude, &tqa::SGPSData::latitudeRef, 'S');
}

// Western longitudes come out negative, by the same rule as for the latitude.
double tqareduceSourceInfo_gpsLongitude(Info info) {
  return Degrees(info, &tqa::SGPSData::longitude, &tqa::SGPSData::longitudeRef, 'W');
}

// Validity is worked out by a method of the GPS data rather than stored as a member of the record,
// so Field cannot be used here.
bool tqareduceSourceInfo_gpsValid(Info info) {
  return tqa::reduce::flat::ReadHeld<CSourceInfoReduceObject>(
      info, false, [](const CSourceInfoReduceObject& r) { return r.gps.isValid(); });
}

double tqareduceSourceInfo_iHFov(Info info) { return Field(info, &CSourceInfoReduceObject::iHFov); }
double tqareduceSourceInfo_iVFov(Info info) { return Field(info, &CSourceInfoReduceObject::iVFov); }
uint16_t tqareduceSourceInfo_imageHeight(Info info) { return Field(info, &CSourceInfoReduceObject::imageHeight); }
uint16_t tqareduceSourceInfo_imageWidth(Info info) { return Field(info, &CSourceInfoReduceObject::imageWidth); }
bool tqareduceSourceInfo_interlaced(Info info) { return Field(info, &CSourceInfoReduceObject::interlaced); }
char* tqareduceSourceInfo_lens(Info info) { return Text(info, &CSourceInfoReduceObject::lens); }
char* tqareduceSourceInfo_lensFilter(Info info) { return Text(info, &CSourceInfoReduceObject::lensFilter); }
char* tqareduceSourceInfo_lensFilterPartNumber(Info info) {
  return Text(info, &CSourceInfoReduceObject::lensFilterPartNumber);
}
char* tqareduceSourceInfo_lensFilterSerial(Info info) { return Text(info, &CSourceInfoReduceObject::lensFilterSerial); }
char* tqareduceSourceInfo_lensPartNumber(Info info) { return Text(info, &CSourceInfoReduceObject::lensPartNumber); }
char* tqareduceSourceInfo_lensSerial(Info info) { return Text(info, &CSourceInfoReduceObject::lensSerial); }
uint16_t tqareduceSourceInfo_numFramesPerPacket(Info info) {
  return Field(info, &CSourceInfoReduceObject::numFramesPerPacket);
}
// The stored number only; it does not limit the preset getters, which reach all eight entries.
uint8_t tqareduceSourceInfo_numPresets(Info info) { return Field(info, &CSourceInfoReduceObject::numPresets); }
// The rectangle is copied twice, out of the record by Field and then into the flat structure, so
// the host's value does not change with the record.
tqaSRect tqareduceSourceInfo_offset(Info info) { return Copy<tqaSRect>(Field(info, &CSourceInfoReduceObject::offset)); }
uint16_t tqareduceSourceInfo_packetHeight(Info info) { return Field(info, &CSourceInfoReduceObject::packetHeight); }
uint16_t tqareduceSourceInfo_packetWidth(Info info) { return Field(info, &CSourceInfoReduceObject::packetWidth); }
tqaGuid tqareduceSourceInfo_pixelType(Info info) {
  return Copy<tqaGuid>(Field(info, &CSourceInfoReduceObject::pixelType));
}

// For the preset getters p counts from 0, and an index past the last entry is not reported as an
// error.
bool tqareduceSourceInfo_presetAvailable(Info info, uint32_t p) { return PresetField(info, p, &Preset::available); }
bool tqareduceSourceInfo_presetCalibrated(Info info, uint32_t p) { return PresetField(info, p, &Preset::calibrated); }
// Returned even when presetFrameRateValid is false; intTime and its flag work the same way.
float tqareduceSourceInfo_presetFrameRate(Info info, uint32_t p) { return PresetField(info, p, &Preset::frameRate); }
bool tqareduceSourceInfo_presetFrameRateValid(Info info, uint32_t p) {
  return PresetField(info, p, &Preset::frameRateValid);
}
double tqareduceSourceInfo_presetIntTime(Info info, uint32_t p) { return PresetField(info, p, &Preset::intTime); }
bool tqareduceSourceInfo_presetIntTimeValid(Info info, uint32_t p) {
  return PresetField(info, p, &Preset::intTimeValid);
}
double tqareduceSourceInfo_presetMaxTemp(Info info, uint32_t p) { return PresetField(info, p, &Preset::maxTemp); }
double tqareduceSourceInfo_presetMinTemp(Info info, uint32_t p) { return PresetField(info, p, &Preset::minTemp); }
uint32_t tqareduceSourceInfo_presetNumFrames(Info info, uint32_t p) { return PresetField(info, p, &Preset::numFrames); }

bool tqareduceSourceInfo_presetSequencing(Info info) { return Field(info, &CSourceInfoReduceObject::presetSequencing); }
bool tqareduceSourceInfo_superframing(Info info) { return Field(info, &CSourceInfoReduceObject::superframing); }

tqaSDateTime tqareduceSourceInfo_time(Info info) {
  // The time is converted to its structure form inside the callback, while the record is held.
  // Without a record the host gets a zeroed structure.
  return tqa::reduce::flat::ReadHeld<CSourceInfoReduceObject>(
      info, tqaSDateTime{}, [](const CSourceInfoReduceObject& r) { return Copy<tqaSDateTime>(r.time.ToStruct()); });
}

// The time getter does not check this flag. A record reset by Default carries the current time
// with the flag false, so only the flag tells whether the time counts.
bool tqareduceSourceInfo_timeValid(Info info) { return Field(info, &CSourceInfoReduceObject::timeValid); }

}  // extern "C"
