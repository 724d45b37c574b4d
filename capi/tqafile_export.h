/* Export macro of libtqafile.so; usable from C11 and C++. */
#ifndef TQAFILE_EXPORT_H
#define TQAFILE_EXPORT_H

#include "tqareduce_export.h"

#define TQAFILE_API __attribute__((visibility("default")))

#endif
