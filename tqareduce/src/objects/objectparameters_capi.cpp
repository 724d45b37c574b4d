// Flat functions over object parameters records.

#include <memory>

#include "flathandle.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce_objectparameters.h"

namespace {

using tqa::reduce::CObjectParametersReduceObject;
using Parameters = tqareduceObjectParameters;

// T is deduced from the member pointer, so one template serves the float members and the uint8_t
// source. T{}, which is 0 for both, goes to ReadHeld beside the lambda that reads the member.
template <class T>
T Get(Parameters handle, T CObjectParametersReduceObject::*member) {
  return tqa::reduce::flat::ReadHeld<CObjectParametersReduceObject>(
      handle, T{}, [&](const CObjectParametersReduceObject& r) { return r.*member; });
}

// Writes through the pointer that Held returns. When that is null the value is dropped, and the
// void return gives the caller no sign of it.
void Set(Parameters handle, float CObjectParametersReduceObject::*member, float value) {
  if (auto* record = tqa::reduce::flat::Held<CObjectParametersReduceObject>(handle)) record->*member = value;
}

}  // namespace

extern "C" {

// The create flag goes unchanged to the array getter that takes no stream number.
tqareduceObjectParameters tqareduceReduceObjects_GetObjectParameters(tqareduceReduceObjects array, bool create) {
  return tqa::reduce::flat::FromArray<Parameters>(
      array, [&](tqa::reduce::CReduceObjectArray& records) { return records.GetObjectParameters(create); });
}

tqareduceObjectParameters tqareduceObjectParameters_Alloc(void) {
  return tqa::reduce::flat::AllocHandle<CObjectParametersReduceObject, Parameters>();
}

// Names the same record type as Alloc; the two must stay in step, because the handle type alone
// doesn't tell which class it stands for.
void tqareduceObjectParameters_Free(tqareduceObjectParameters parameters) {
  tqa::reduce::flat::FreeHandle<CObjectParametersReduceObject>(parameters);
}

// The getters only choose a member pointer; the handling of the handle lies in Get, so a new float
// needs one such line here and one for its setter.
float tqareduceObjectParameters_emissivity(Parameters p) { return Get(p, &CObjectParametersReduceObject::emissivity); }
float tqareduceObjectParameters_distance(Parameters p) { return Get(p, &CObjectParametersReduceObject::distance); }
float tqareduceObjectParameters_reflectedTemp(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::reflectedTemp);
}
float tqareduceObjectParameters_atmosphereTemp(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::atmosphereTemp);
}
float tqareduceObjectParameters_extOpticsTemp(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::extOpticsTemp);
}
float tqareduceObjectParameters_extOpticsTransmission(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::extOpticsTransmission);
}
float tqareduceObjectParameters_estAtmosphericTransmission(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::estAtmosphericTransmission);
}
// This value has no setter among these functions, and Equals leaves it out of the comparison.
float tqareduceObjectParameters_atmosphericTransmission(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::atmosphericTransmission);
}
float tqareduceObjectParameters_relativeHumidity(Parameters p) {
  return Get(p, &CObjectParametersReduceObject::relativeHumidity);
}
// Not limited to 0 and 1: Load takes the byte of a packed record as it is, and only the old layout
// narrows it to a bool.
uint8_t tqareduceObjectParameters_source(Parameters p) { return Get(p, &CObjectParametersReduceObject::source); }

// The setters store the value as given, with no range check or rounding, and Save later writes the
// same float into the record.
void tqareduceObjectParameters_setEmissivity(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::emissivity, v);
}
void tqareduceObjectParameters_setDistance(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::distance, v);
}
void tqareduceObjectParameters_setReflectedTemp(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::reflectedTemp, v);
}
void tqareduceObjectParameters_setAtmosphereTemp(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::atmosphereTemp, v);
}
void tqareduceObjectParameters_setExtOpticsTemp(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::extOpticsTemp, v);
}
void tqareduceObjectParameters_setExtOpticsTransmission(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::extOpticsTransmission, v);
}
// Sets the estimated value only; atmosphericTransmission is a separate member and isn't
// recalculated.
void tqareduceObjectParameters_setEstAtmosphericTransmission(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::estAtmosphericTransmission, v);
}
void tqareduceObjectParameters_setRelativeHumidity(Parameters p, float v) {
  Set(p, &CObjectParametersReduceObject::relativeHumidity, v);
}

}  // extern "C"
