/* Calendar helpers for hosts: Gregorian leap years, day of the year and its month/day. */
#ifndef TQA_DATETIME_CAPI_H
#define TQA_DATETIME_CAPI_H

#include <stdbool.h>

#include "tqa_export.h"

TQA_EXTERN_C_BEGIN

/* Month (1 to 12) and day of the month of day `dayInYear` (1 = 1 January) of `year`.
   Beyond day 366 month is 0 and day the whole count. Null pointers are skipped. */
TQA_API void tqaDateTime_GetDayInMonth(int* month, int* day, int year, int dayInYear);
/* Day of the year (1 January = 1) of a date. */
TQA_API int tqaDateTime_GetDayInYear(int year, int month, int day);
TQA_API bool tqaDateTime_IsLeapYear(int year);

TQA_EXTERN_C_END

#endif
