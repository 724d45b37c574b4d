/* Directory entries and listings for hosts. Entries and listings are heap objects the
 * host holds by pointer and frees with their _Free function; texts are UTF-8 copies made
 * by tqaStrDup, which the host frees with tqaStrFree. Usable from C11 and C++.
 *
 * In C++ the handles are tqa::IFileSystem::CDirectoryEntry* and CDirectoryListing*
 * (tqa/filesystem.h) cast to the handle types. A null handle reads as an entry or a
 * listing just constructed: empty texts, attributes 0x80000000 (nothing there), size 0,
 * a zeroed time, no properties and no entries. */
#ifndef TQA_FILESYSTEM_CAPI_H
#define TQA_FILESYSTEM_CAPI_H

#include <stdint.h>

#include "tqa_export.h"

TQA_EXTERN_C_BEGIN

typedef struct tqaFileSystemDirectoryEntry_t* tqaFileSystemDirectoryEntry;
typedef struct tqaFileSystemDirectoryListing_t* tqaFileSystemDirectoryListing;

/* Calendar fields of a time (Coordinated Universal Time for file times). */
typedef struct tqaSDateTime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t dayInYear;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
  int32_t microsecond;
} tqaSDateTime;

/* Null is ignored. */
TQA_API void tqaFileSystemDirectoryEntry_Free(tqaFileSystemDirectoryEntry entry);
TQA_API char* tqaFileSystemDirectoryEntry_name(tqaFileSystemDirectoryEntry entry);
TQA_API char* tqaFileSystemDirectoryEntry_path(tqaFileSystemDirectoryEntry entry);
/* Bit 0 directory, bit 1 file, bit 2 read-only, bit 31 nothing there. */
TQA_API uint32_t tqaFileSystemDirectoryEntry_attributes(tqaFileSystemDirectoryEntry entry);
TQA_API int64_t tqaFileSystemDirectoryEntry_size(tqaFileSystemDirectoryEntry entry);
TQA_API tqaSDateTime tqaFileSystemDirectoryEntry_modifiedTime(tqaFileSystemDirectoryEntry entry);
TQA_API int tqaFileSystemDirectoryEntry_propertyCount(tqaFileSystemDirectoryEntry entry);
/* Null for a negative index; a copy of the empty text for an index not below the count. */
TQA_API char* tqaFileSystemDirectoryEntry_propertyName(tqaFileSystemDirectoryEntry entry, int index);
TQA_API char* tqaFileSystemDirectoryEntry_propertyValue(tqaFileSystemDirectoryEntry entry, int index);

/* Destroys the listing and its entries; null is ignored. */
TQA_API void tqaFileSystemDirectoryListing_Free(tqaFileSystemDirectoryListing listing);
TQA_API char* tqaFileSystemDirectoryListing_directory(tqaFileSystemDirectoryListing listing);
TQA_API int64_t tqaFileSystemDirectoryListing_entryCount(tqaFileSystemDirectoryListing listing);
/* A new copy of entry index, freed with tqaFileSystemDirectoryEntry_Free; null when the
 * index is not below the count. */
TQA_API tqaFileSystemDirectoryEntry tqaFileSystemDirectoryListing_entry(tqaFileSystemDirectoryListing listing,
                                                                         uint32_t index);

TQA_EXTERN_C_END

#endif
