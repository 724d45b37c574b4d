/* Opens a recording, asks for its frames in degrees Celsius, and prints the temperature
 * and status byte of the centre pixel of every frame, once with the object parameters
 * stored in the recording and once with a host's emissivity.
 *
 *   read_celsius <recording> */
#include <errno.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#include "tqa_typedbuffer.h"
#include "tqafile_imagerfile.h"
#include "tqareduce_objectparameters.h"

enum { kCounts = 0, kTemperatureUser = 2, kTemperatureFactory = 5 }; /* tqa::EUnit */
enum { kCelsius = 0 };                                                /* tqa::ETempType */
enum { kEveryFrame = -1 };

/* The log's file, from the small library of host_log.cpp (below): the flat functions only
 * write to the log, and this names where its lines go. */
bool hostlog_SetFile(const char* path);

static void PrintFrames(tqafileImagerFile file, const char* label) {
  const uint32_t centre = tqafileImagerFile_numPixels(file) / 2 + tqafileImagerFile_width(file) / 2;
  uint32_t frame = 0;
  bool atEnd = false;
  for (bool more = tqafileImagerFile_FirstFrame(file, kEveryFrame, &frame, &atEnd, 0); more;
       more = tqafileImagerFile_NextFrame(file, frame, kEveryFrame, &frame, &atEnd, 0)) {
    if (!tqafileImagerFile_GetFrame(file, frame)) {
      printf("%s frame %u: cannot be read\n", label, (unsigned)frame);
      return;
    }
    /* final: the frame in the output unit (Flt32 for temperatures); status: one byte per
     * pixel, bit 0 clipped, 1 below range, 2 above range, 5 invalid. Each getter gives a
     * new handle. */
    tqaTypedBufferHandle values = tqafileImagerFile_final(file);
    tqaTypedBufferHandle status = tqafileImagerFile_status(file);
    printf("%s frame %u: %.2f C status %u\n", label, (unsigned)frame, tqaTypedBuffer_getAt(values, centre),
           (unsigned)tqaTypedBuffer_getAt(status, centre));
    tqaTypedBuffer_Free(values);
    tqaTypedBuffer_Free(status);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <recording>\n", argv[0]);
    return 2;
  }
  /* The kit says why a call fails in its log: named as standard error, each reason stands
   * beside the program's own line about the failure. */
  if (!hostlog_SetFile("/dev/stderr")) fprintf(stderr, "%s: the kit's log: %s\n", argv[0], strerror(errno));
  tqafileImagerFile file = tqafileImagerFile_Alloc();
  /* Open flags 0: a single file, packets split into frames (the table of flag bits is in
   * docs/flags.md). */
  if (file == NULL || !tqafileImagerFile_Open(file, argv[1], 0)) {
    fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    tqafileImagerFile_Free(file);
    return 1;
  }
  /* A factory calibration if the recording has one, else a user calibration. */
  const int32_t unit = tqafileImagerFile_HasUnit(file, kTemperatureFactory) ? kTemperatureFactory : kTemperatureUser;
  if (!tqafileImagerFile_SetUnit(file, unit, kCelsius)) {
    fprintf(stderr, "%s: %s holds no temperatures\n", argv[0], argv[1]);
    tqafileImagerFile_Free(file);
    return 1;
  }
  tqareduceObjectParameters stored = tqafileImagerFile_objectParameters(file);
  printf("emissivity %.2f, reflected %.2f K\n", tqareduceObjectParameters_emissivity(stored),
         tqareduceObjectParameters_reflectedTemp(stored));
  PrintFrames(file, "stored");

  /* The override is a copy of the handle's record; it holds until the next override or
   * tqafileImagerFile_ResetObjectParameters. */
  if (stored != NULL && tqafileImagerFile_canChangeObjectParameters(file)) {
    tqareduceObjectParameters_setEmissivity(stored, 0.80f);
    tqafileImagerFile_setObjectParameters(file, stored);
    PrintFrames(file, "e=0.80");
  }
  tqareduceObjectParameters_Free(stored);
  tqafileImagerFile_Free(file);
  return 0;
}
