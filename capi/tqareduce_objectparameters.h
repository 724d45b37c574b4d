/* The object parameters of the radiometric conversion for hosts. Usable from C11 and C++.
 *
 * A handle holds a shared reference to one record (in C++ a heap-held
 * std::shared_ptr<tqa::reduce::CObjectParametersReduceObject>) and is freed with
 * tqareduceObjectParameters_Free. Temperatures are in kelvin, transmissions and the
 * relative humidity fractions from 0 to 1; setters store what they are given, unchecked.
 * On a null handle the getters give 0 and the setters do nothing. */
#ifndef TQAREDUCE_OBJECTPARAMETERS_CAPI_H
#define TQAREDUCE_OBJECTPARAMETERS_CAPI_H

#include <stdbool.h>
#include <stdint.h>

#include "tqareduce_export.h"
#include "tqareduce_objects.h"

TQA_EXTERN_C_BEGIN

typedef struct tqareduceObjectParameters_t* tqareduceObjectParameters;

/* The object parameters record of stream 0; with create a missing one is made and added.
 * A new handle, or null when none was found or made. */
TQAREDUCE_API tqareduceObjectParameters tqareduceReduceObjects_GetObjectParameters(tqareduceReduceObjects array,
                                                                                   bool create);

/* A new record made by the factory; null when the handle cannot be made. */
TQAREDUCE_API tqareduceObjectParameters tqareduceObjectParameters_Alloc(void);
/* Releases the handle's reference; null is ignored. */
TQAREDUCE_API void tqareduceObjectParameters_Free(tqareduceObjectParameters parameters);

TQAREDUCE_API float tqareduceObjectParameters_emissivity(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_distance(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_reflectedTemp(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_atmosphereTemp(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_extOpticsTemp(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_extOpticsTransmission(tqareduceObjectParameters parameters);
/* 0: none given; the conversion then estimates one. */
TQAREDUCE_API float tqareduceObjectParameters_estAtmosphericTransmission(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_atmosphericTransmission(tqareduceObjectParameters parameters);
TQAREDUCE_API float tqareduceObjectParameters_relativeHumidity(tqareduceObjectParameters parameters);
/* 1 when the values are those stored with the recording. */
TQAREDUCE_API uint8_t tqareduceObjectParameters_source(tqareduceObjectParameters parameters);

TQAREDUCE_API void tqareduceObjectParameters_setEmissivity(tqareduceObjectParameters parameters, float value);
TQAREDUCE_API void tqareduceObjectParameters_setDistance(tqareduceObjectParameters parameters, float value);
TQAREDUCE_API void tqareduceObjectParameters_setReflectedTemp(tqareduceObjectParameters parameters, float value);
TQAREDUCE_API void tqareduceObjectParameters_setAtmosphereTemp(tqareduceObjectParameters parameters, float value);
TQAREDUCE_API void tqareduceObjectParameters_setExtOpticsTemp(tqareduceObjectParameters parameters, float value);
TQAREDUCE_API void tqareduceObjectParameters_setExtOpticsTransmission(tqareduceObjectParameters parameters,
                                                                      float value);
TQAREDUCE_API void tqareduceObjectParameters_setEstAtmosphericTransmission(tqareduceObjectParameters parameters,
                                                                           float value);
TQAREDUCE_API void tqareduceObjectParameters_setRelativeHumidity(tqareduceObjectParameters parameters, float value);

TQA_EXTERN_C_END

#endif
