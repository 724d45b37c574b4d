/* A host written in C11 using the flat functions of record-object arrays, frame info
 * records and unit lists. Exits non-zero (with a message) at the first unexpected result. */
#include <stdio.h>
#include <string.h>

#include "c_checks.h"
#include "tqa_basics.h"
#include "tqareduce_frameinfo.h"
#include "tqareduce_objects.h"
#include "tqareduce_unitarray.h"

int main(void) {
  tqareduceReduceObjects array = tqareduceReduceObjects_Alloc();
  CHECK(array != NULL);
  CHECK(tqareduceReduceObjects_GetFrameInfo(array, 255, false) == NULL);

  tqareduceFrameInfo all = tqareduceReduceObjects_GetFrameInfo(array, 255, true);
  tqareduceFrameInfo third = tqareduceReduceObjects_GetFrameInfo(array, 3, true);
  CHECK(all != NULL && third != NULL);
  CHECK(tqareduceFrameInfo_preset(all) == 255);
  CHECK(tqareduceFrameInfo_preset(third) == 3);
  /* Preset 4 has no record of its own: without create, the one for all presets. */
  tqareduceFrameInfo fallBack = tqareduceReduceObjects_GetFrameInfo(array, 4, false);
  CHECK(fallBack != NULL && tqareduceFrameInfo_preset(fallBack) == 255);
  tqareduceFrameInfo_Free(fallBack);

  /* The handles outlive the array. */
  tqareduceReduceObjects_Free(array);
  CHECK(tqareduceFrameInfo_numEntries(third) == 4);
  CHECK(tqareduceFrameInfo_frame(third) == 0);
  CHECK(tqareduceFrameInfo_timeSource(third) == 0);
  CHECK(tqareduceFrameInfo_GetIndex(third, "timesource") == 3);
  CHECK(tqareduceFrameInfo_GetIndex(third, "Lens") == 0xFFFFFFFFu);
  CHECK(Is(tqareduceFrameInfo_GetNameAt(third, 0), "Time"));
  CHECK(Is(tqareduceFrameInfo_GetNameAt(third, 3), "TimeSource"));
  CHECK(Is(tqareduceFrameInfo_GetNameAt(third, -1), ""));
  CHECK(Is(tqareduceFrameInfo_GetNameAt(third, 4), ""));
  CHECK(Is(tqareduceFrameInfo_GetValueAt(third, 2), "3"));
  CHECK(Is(tqareduceFrameInfo_GetValue(all, "PRESET"), "-1"));
  CHECK(Is(tqareduceFrameInfo_GetValue(third, "TimeSource"), "Unknown"));
  CHECK(Is(tqareduceFrameInfo_GetUnitAt(third, 0), "IRIG"));
  CHECK(Is(tqareduceFrameInfo_GetTypeAt(third, 1), "int"));
  CHECK(Is(tqareduceFrameInfo_GetUnit(third, "Preset"), ""));
  CHECK(Is(tqareduceFrameInfo_GetType(third, "time"), "ascii"));
  {
    const tqaSDateTime t = tqareduceFrameInfo_time(third);
    CHECK(t.year == 0 && t.dayInYear == 0 && t.microsecond == 0);
  }
  tqareduceFrameInfo_Free(third);
  tqareduceFrameInfo_Free(all);

  tqareduceFrameInfo own = tqareduceFrameInfo_Alloc();
  CHECK(own != NULL);
  CHECK(tqareduceFrameInfo_preset(own) == 0);
  CHECK(Is(tqareduceFrameInfo_GetValue(own, "Nothing"), ""));
  tqareduceFrameInfo_Free(own);

  /* Null handles. */
  tqareduceFrameInfo_Free(NULL);
  tqareduceReduceObjects_Free(NULL);
  CHECK(tqareduceReduceObjects_GetFrameInfo(NULL, 0, true) == NULL);
  CHECK(tqareduceFrameInfo_numEntries(NULL) == 0);
  CHECK(Is(tqareduceFrameInfo_GetNameAt(NULL, 0), ""));

  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  /* No flat function makes a unit list; a null one reads as empty. */
  CHECK(tqareduceUnitArray_size(NULL) == 0);
  CHECK(tqareduceUnitArray_at(NULL, 0) == 12);
  tqareduceUnitArray_Free(NULL);

  return failures == 0 ? 0 : 1;
}
