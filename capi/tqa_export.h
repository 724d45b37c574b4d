/* Export macros of the kit's flat functions; usable from C11 and C++. */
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
