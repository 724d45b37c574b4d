/* The flat functions of both libraries, called from C. */
#include <string.h>

#include "tqa_basics.h"
#include "tqareduce_objects.h"

int FlatFunctionsWork(void) {
  tqaStringArray names = tqaStringArray_Alloc();
  tqaStringArray_Add(names, "bolometer");
  char* name = tqaStringArray_at(names, 0);
  /* The result is taken here because strcmp must read name before tqaStrFree releases it. */
  int ok = names != NULL && tqaStringArray_size(names) == 1 && name != NULL && strcmp(name, "bolometer") == 0;
  tqaStrFree(name);
  tqaStringArray_Free(names);

  tqareduceReduceObjects records = tqareduceReduceObjects_Alloc();
  /* Joining with the earlier ok keeps a string array failure, so a valid records handle cannot
     turn it back to 1. */
  ok = ok && records != NULL;
  tqareduceReduceObjects_Free(records);
  return ok;
}
