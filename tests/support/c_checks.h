/* The checks of the test hosts written in C11: each failed CHECK prints its place and
 * condition and counts; Is compares a returned string copy with the expected text and
 * frees it. For one translation unit each. */
#ifndef TQA_TEST_C_CHECKS_H
#define TQA_TEST_C_CHECKS_H

#include <stdio.h>
#include <string.h>

#include "tqa_basics.h"

static int failures = 0;
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

static int Is(char* copy, const char* expected) {
  const int same = copy != NULL && strcmp(copy, expected) == 0;
  if (!same) fprintf(stderr, "got \"%s\", expected \"%s\"\n", copy ? copy : "(null)", expected);
  tqaStrFree(copy);
  return same;
}

#endif
