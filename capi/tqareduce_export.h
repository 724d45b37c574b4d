/* Export macro of libtqareduce.so; usable from C11 and C++. */
#ifndef TQAREDUCE_EXPORT_H
#define TQAREDUCE_EXPORT_H

#include "tqa_export.h"

#define TQAREDUCE_API __attribute__((visibility("default")))

#endif
