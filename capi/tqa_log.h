/* Flat functions of the process-wide log: the verbose flag and the two writes, from any
 * thread. Texts are UTF-8 ending in NUL; a null text writes nothing and gives false.
 * The log's file and flags are set only through tqa::logger() in C++: no flat function
 * names the file or reads the text, which stays in memory (at most 1 GiB) until a file
 * is named. docs/read-frames.md ("For hosts in other languages") shows the two-function
 * library a host in another language builds to name it. Usable from C11 and C++. */
#ifndef TQA_LOG_H
#define TQA_LOG_H

#include <stdbool.h>

#include "tqa_export.h"

TQA_EXTERN_C_BEGIN

/* The log's verbose flag: callers that want to be quiet test it before they write. */
TQA_API bool tqaLogIsVerbose(void);
/* The text as it stands, every line end written as CR LF. */
TQA_API bool tqaLogWrite(const char* text);
/* The current UTC time stamp, the text and a line end. */
TQA_API bool tqaLogWriteLine(const char* text);

TQA_EXTERN_C_END

#endif
