/* A host written in C11 reading every default of the source info and object parameters
 * records through the flat functions, and what they give on null handles. Exits non-zero
 * (with a message) at the first unexpected result. */
#include <stdio.h>
#include <string.h>

#include "c_checks.h"
#include "tqa_basics.h"
#include "tqareduce_objectparameters.h"
#include "tqareduce_objects.h"
#include "tqareduce_sourceinfo.h"

/* Reads each default through the flat C functions in two helpers, one per record type, that take
   nothing but a handle. main runs both on a record made by Alloc and again on one made by a
   tqareduceReduceObjects array, so the two ways of creating a record must agree. It then changes
   one record to see that the other keeps its values, frees the handles and repeats a sample of the
   calls on NULL. The shared failure count decides the exit code. */
typedef char* (*TextGetter)(tqareduceSourceInfo);

/* The twelve texts of the parts and the classification: empty in a new record. */
static const TextGetter kEmptyTexts[] = {
    tqareduceSourceInfo_cameraModel,    tqareduceSourceInfo_cameraPartNumber,     tqareduceSourceInfo_cameraSerial,
    tqareduceSourceInfo_lens,           tqareduceSourceInfo_lensPartNumber,       tqareduceSourceInfo_lensSerial,
    tqareduceSourceInfo_filter,         tqareduceSourceInfo_filterPartNumber,     tqareduceSourceInfo_filterSerial,
    tqareduceSourceInfo_lensFilter,     tqareduceSourceInfo_lensFilterPartNumber, tqareduceSourceInfo_lensFilterSerial,
    tqareduceSourceInfo_classifacation,
};

static void SourceInfoDefaults(tqareduceSourceInfo s) {
  size_t i;
  uint32_t p;
  tqaSRect offset;
  tqaGuid type;
  tqaSDateTime t;
  /* The expected pixel type as it lies in memory, byte by byte. The comparison below is a memcmp
     because C has no == for structs, so the field layout and byte order of tqaGuid count as well
     as its value. */
  static const uint8_t grayscale16[16] = {0x67, 0x7D, 0x4A, 0x6D, 0xFB, 0xC5, 0xE1, 0x4D,
                                          0x99, 0x04, 0xE5, 0x6F, 0x06, 0x7A, 0xB1, 0x26};
  /* The camera name stands apart from kEmptyTexts because a new record gives it a placeholder text
     rather than an empty one. */
  CHECK(Is(tqareduceSourceInfo_camera(s), "Unknown Camera"));
  /* The bound comes from the array itself, so a getter added to kEmptyTexts is checked without a
     change here. */
  for (i = 0; i < sizeof kEmptyTexts / sizeof kEmptyTexts[0]; ++i) CHECK(Is(kEmptyTexts[i](s), ""));
  CHECK(tqareduceSourceInfo_adBits(s) == 16);
  CHECK(tqareduceSourceInfo_adBitShift(s) == 0);
  CHECK(!tqareduceSourceInfo_abated(s));
  CHECK(!tqareduceSourceInfo_presetSequencing(s));
  CHECK(!tqareduceSourceInfo_superframing(s));
  CHECK(!tqareduceSourceInfo_interlaced(s));
  CHECK(tqareduceSourceInfo_dataType(s) == 3);
  CHECK(tqareduceSourceInfo_baseUnit(s) == 0);
  CHECK(tqareduceSourceInfo_baseTempType(s) == 0);
  CHECK(tqareduceSourceInfo_imageWidth(s) == 0 && tqareduceSourceInfo_imageHeight(s) == 0);
  CHECK(tqareduceSourceInfo_frameWidth(s) == 0 && tqareduceSourceInfo_frameHeight(s) == 0);
  CHECK(tqareduceSourceInfo_packetWidth(s) == 0 && tqareduceSourceInfo_packetHeight(s) == 0);
  CHECK(tqareduceSourceInfo_numFramesPerPacket(s) == 0);
  /* The zeros alone don't say that a value is missing. The matching valid flag, false here, does,
     and the same pairing holds for the field of view and the time below. */
  CHECK(tqareduceSourceInfo_bandpassStart(s) == 0.0 && tqareduceSourceInfo_bandpassEnd(s) == 0.0);
  CHECK(!tqareduceSourceInfo_bandpassValid(s));
  CHECK(tqareduceSourceInfo_iHFov(s) == 0.0 && tqareduceSourceInfo_iVFov(s) == 0.0);
  CHECK(!tqareduceSourceInfo_fovValid(s));
  CHECK(!tqareduceSourceInfo_timeValid(s));
  CHECK(tqareduceSourceInfo_numPresets(s) == 4);
  offset = tqareduceSourceInfo_offset(s);
  CHECK(offset.left == 0 && offset.top == 0 && offset.right == 0 && offset.bottom == 0);
  type = tqareduceSourceInfo_pixelType(s);
  CHECK(memcmp(&type, grayscale16, 16) == 0);
  t = tqareduceSourceInfo_time(s);
  /* Month 0 and day 0 are no calendar date, so a host has to look at timeValid before it uses this
     value. */
  CHECK(t.year == 0 && t.month == 0 && t.day == 0 && t.microsecond == 0);
  /* An invalidated block: not valid, the degrees -1 with no reference letter. */
  CHECK(!tqareduceSourceInfo_gpsValid(s));
  /* A new record gives -1.0 here, whereas a null handle gives 0.0 for the longitude, as main
     checks further down. */
  CHECK(tqareduceSourceInfo_gpsLatitude(s) == -1.0);
  CHECK(tqareduceSourceInfo_gpsLongitude(s) == -1.0);
  /* Presets 0 to 7, then ones beyond the eight: the same reset values but preset 0's
   * availability. */
  for (p = 0; p < 300; p += p < 9 ? 1 : 37) {
    /* The loop visits 0 to 9 one by one, then 46, 83 and so on up to 268. The expectation looks at
       the low byte only: 268 & 0xFF is 12, so false is expected there, and of the visited values
       only 0 gives true. */
    CHECK(tqareduceSourceInfo_presetAvailable(s, p) == ((p & 0xFF) == 0));
    CHECK(tqareduceSourceInfo_presetIntTime(s, p) == 0.0);
    CHECK(!tqareduceSourceInfo_presetIntTimeValid(s, p));
    /* The reset frame rate is 1 and not 0, though its valid flag is false. */
    CHECK(tqareduceSourceInfo_presetFrameRate(s, p) == 1.0f);
    CHECK(!tqareduceSourceInfo_presetFrameRateValid(s, p));
    CHECK(tqareduceSourceInfo_presetNumFrames(s, p) == 0);
    CHECK(!tqareduceSourceInfo_presetCalibrated(s, p));
    CHECK(tqareduceSourceInfo_presetMinTemp(s, p) == 0.0 && tqareduceSourceInfo_presetMaxTemp(s, p) == 0.0);
  }
}

/* The comparisons are exact, so the f suffix matters: 293.15f is stored as about 293.149994, and
   comparing it with the double 293.15 would fail. The same goes for 0.3f. */
static void ObjectParametersDefaults(tqareduceObjectParameters o) {
  CHECK(tqareduceObjectParameters_emissivity(o) == 1.0f);
  CHECK(tqareduceObjectParameters_distance(o) == 2.0f);
  CHECK(tqareduceObjectParameters_reflectedTemp(o) == 293.15f);
  CHECK(tqareduceObjectParameters_atmosphereTemp(o) == 293.15f);
  CHECK(tqareduceObjectParameters_extOpticsTemp(o) == 293.15f);
  CHECK(tqareduceObjectParameters_extOpticsTransmission(o) == 1.0f);
  CHECK(tqareduceObjectParameters_estAtmosphericTransmission(o) == 0.0f);
  /* Not the estimated transmission checked just above: that one starts at 0, this one at 1. */
  CHECK(tqareduceObjectParameters_atmosphericTransmission(o) == 1.0f);
  CHECK(tqareduceObjectParameters_relativeHumidity(o) == 0.3f);
  CHECK(tqareduceObjectParameters_source(o) == 0);
}

int main(void) {
  tqareduceSourceInfo own = tqareduceSourceInfo_Alloc();
  tqareduceObjectParameters parameters = tqareduceObjectParameters_Alloc();
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  tqareduceSourceInfo fromArray;
  tqareduceObjectParameters parametersFromArray;
  CHECK(own != NULL && parameters != NULL && array != NULL);
  SourceInfoDefaults(own);
  ObjectParametersDefaults(parameters);

  /* With false the getter only looks up, and the array is still empty. These two checks must come
     before the calls with true, which add the records. */
  CHECK(tqareduceReduceObjects_GetSourceInfo(array, false) == NULL);
  CHECK(tqareduceReduceObjects_GetObjectParameters(array, false) == NULL);
  fromArray = tqareduceReduceObjects_GetSourceInfo(array, true);
  parametersFromArray = tqareduceReduceObjects_GetObjectParameters(array, true);
  /* Freed before the records are read, so the checks below would fail or touch freed memory if a
     handle merely pointed into the array. */
  tqareduceReduceObjects_Free(array); /* the handles keep their records */
  CHECK(fromArray != NULL && parametersFromArray != NULL);
  SourceInfoDefaults(fromArray);
  ObjectParametersDefaults(parametersFromArray);

  tqareduceObjectParameters_setEmissivity(parameters, 0.5f);
  CHECK(tqareduceObjectParameters_emissivity(parameters) == 0.5f);
  /* The record from the array still has its default, so the two handles share no storage. Both 0.5
     and 1 are exact as floats. */
  CHECK(tqareduceObjectParameters_emissivity(parametersFromArray) == 1.0f);

  tqareduceSourceInfo_Free(own);
  /* A handle obtained from the array needs its own Free, just like one from Alloc, even though the
     array is already gone. */
  tqareduceSourceInfo_Free(fromArray);
  tqareduceObjectParameters_Free(parameters);
  tqareduceObjectParameters_Free(parametersFromArray);

  /* Null handles: zero, false and empty texts; setters and Free do nothing. */
  CHECK(tqareduceReduceObjects_GetSourceInfo(NULL, true) == NULL);
  CHECK(tqareduceReduceObjects_GetObjectParameters(NULL, true) == NULL);
  /* An empty text, not the "Unknown Camera" of a new record; likewise adBits gives 0 below rather
     than 16. */
  CHECK(Is(tqareduceSourceInfo_camera(NULL), ""));
  CHECK(Is(tqareduceSourceInfo_classifacation(NULL), ""));
  CHECK(tqareduceSourceInfo_adBits(NULL) == 0);
  CHECK(tqareduceSourceInfo_numPresets(NULL) == 0);
  CHECK(!tqareduceSourceInfo_presetAvailable(NULL, 0));
  CHECK(tqareduceSourceInfo_presetFrameRate(NULL, 0) == 0.0f);
  CHECK(tqareduceSourceInfo_gpsLongitude(NULL) == 0.0);
  {
    /* These two return structs by value and can't signal a null handle with NULL, so a zeroed
       struct is expected. */
    const tqaSRect r = tqareduceSourceInfo_offset(NULL);
    const tqaSDateTime t = tqareduceSourceInfo_time(NULL);
    CHECK(r.left == 0 && r.bottom == 0 && t.year == 0 && t.microsecond == 0);
  }
  tqareduceObjectParameters_setDistance(NULL, 3.0f);
  /* The value 3 passed to the setter went nowhere, and the result isn't the default of 2 either. */
  CHECK(tqareduceObjectParameters_distance(NULL) == 0.0f);
  CHECK(tqareduceObjectParameters_source(NULL) == 0);
  tqareduceSourceInfo_Free(NULL);
  tqareduceObjectParameters_Free(NULL);

  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  /* Any failed check turns into exit code 1, which is how a test runner learns of it. */
  return failures == 0 ? 0 : 1;
}
