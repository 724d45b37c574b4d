// Flat functions over directory entries and listings.

#include "tqa_filesystem.h"

#include "tqa/basics.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa_basics.h"

struct tqaFileSystemDirectoryEntry_t {
  tqa::IFileSystem::CDirectoryEntry entry;
};
struct tqaFileSystemDirectoryListing_t {
  tqa::IFileSystem::CDirectoryListing listing;
};

namespace {

char* Copy(const std::wstring& text) { return tqaStrDup(tqa::toutf8(text).c_str()); }
char* Copy(const std::string& text) { return tqaStrDup(text.c_str()); }

}  // namespace

extern "C" {

void tqaFileSystemDirectoryEntry_Free(tqaFileSystemDirectoryEntry entry) { delete entry; }

char* tqaFileSystemDirectoryEntry_name(tqaFileSystemDirectoryEntry entry) { return Copy(entry->entry.name); }

char* tqaFileSystemDirectoryEntry_path(tqaFileSystemDirectoryEntry entry) { return Copy(entry->entry.path); }

uint32_t tqaFileSystemDirectoryEntry_attributes(tqaFileSystemDirectoryEntry entry) {
  return entry->entry.attributes;
}

int64_t tqaFileSystemDirectoryEntry_size(tqaFileSystemDirectoryEntry entry) { return entry->entry.size; }

tqaSDateTime tqaFileSystemDirectoryEntry_modifiedTime(tqaFileSystemDirectoryEntry entry) {
  (void)entry;
  return tqaSDateTime{};
}

int tqaFileSystemDirectoryEntry_propertyCount(tqaFileSystemDirectoryEntry entry) {
  return entry->entry.properties.nValues();
}

char* tqaFileSystemDirectoryEntry_propertyName(tqaFileSystemDirectoryEntry entry, int index) {
  if (index < 0) return nullptr;
  return Copy(entry->entry.properties[index].name());
}

char* tqaFileSystemDirectoryEntry_propertyValue(tqaFileSystemDirectoryEntry entry, int index) {
  if (index < 0) return nullptr;
  return Copy(entry->entry.properties[index].value());
}

void tqaFileSystemDirectoryListing_Free(tqaFileSystemDirectoryListing listing) { delete listing; }

char* tqaFileSystemDirectoryListing_directory(tqaFileSystemDirectoryListing listing) {
  return Copy(listing->listing.directory);
}

int64_t tqaFileSystemDirectoryListing_entryCount(tqaFileSystemDirectoryListing listing) {
  return static_cast<int64_t>(listing->listing.entries.size());
}

tqaFileSystemDirectoryEntry tqaFileSystemDirectoryListing_entry(tqaFileSystemDirectoryListing listing,
                                                                uint32_t index) {
  if (index >= listing->listing.entries.size()) return nullptr;
  return new tqaFileSystemDirectoryEntry_t{listing->listing.entries[index]};
}

}  // extern "C"
