/* Export macro of libtqa.so, and the linkage macros of every library's flat functions;
 * usable from C11 and C++. Built with -fvisibility=hidden, the library exports what
 * TQA_API marks; on ELF the same attribute serves the library and its users. */
#ifndef TQA_EXPORT_H
#define TQA_EXPORT_H

#define TQA_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define TQA_EXTERN_C extern "C"
#define TQA_EXTERN_C_BEGIN extern "C" {
#define TQA_EXTERN_C_END }
#else
#define TQA_EXTERN_C
#define TQA_EXTERN_C_BEGIN
#define TQA_EXTERN_C_END
#endif

#endif
