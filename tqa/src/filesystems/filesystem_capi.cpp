// Flat functions over directory entries and listings.

#include "tqa_filesystem.h"

#include <cstring>
#include <type_traits>

#include "tqa/flatguard.h"
#include "tqa/basics.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa_basics.h"

// The handles are the C++ objects themselves: a native caller hands a host
// `new CDirectoryListing(...)` cast to the handle type.
static_assert(sizeof(tqaSDateTime) == sizeof(tqa::SDateTime) && std::is_trivially_copyable_v<tqa::SDateTime>,
              "the flat date-time record mirrors tqa::SDateTime field by field");

namespace {

using Entry = tqa::IFileSystem::CDirectoryEntry;
using Listing = tqa::IFileSystem::CDirectoryListing;

// A null handle reads as an entry or a listing just constructed: empty texts, nothing
// there (0x80000000), no properties, no entries.
const Entry& E(tqaFileSystemDirectoryEntry handle) {
  static const Entry none;
  return handle != nullptr ? *reinterpret_cast<const Entry*>(handle) : none;
}
const Listing& L(tqaFileSystemDirectoryListing handle) {
  static const Listing none;
  return handle != nullptr ? *reinterpret_cast<const Listing*>(handle) : none;
}

// Conversion, property lookups and copies can throw: the texts are made under a guard
// and are null when they cannot be made.
char* Copy(const std::wstring& text) { return tqaStrDup(tqa::toutf8(text).c_str()); }
char* Copy(const std::string& text) { return tqaStrDup(text.c_str()); }

}  // namespace

extern "C" {

void tqaFileSystemDirectoryEntry_Free(tqaFileSystemDirectoryEntry entry) { delete reinterpret_cast<Entry*>(entry); }

char* tqaFileSystemDirectoryEntry_name(tqaFileSystemDirectoryEntry entry) {
  return tqa::flat::Guarded(nullptr, [&] { return Copy(E(entry).name); });
}

char* tqaFileSystemDirectoryEntry_path(tqaFileSystemDirectoryEntry entry) {
  return tqa::flat::Guarded(nullptr, [&] { return Copy(E(entry).path); });
}

uint32_t tqaFileSystemDirectoryEntry_attributes(tqaFileSystemDirectoryEntry entry) {
  return E(entry).attributes;
}

int64_t tqaFileSystemDirectoryEntry_size(tqaFileSystemDirectoryEntry entry) { return E(entry).size; }

tqaSDateTime tqaFileSystemDirectoryEntry_modifiedTime(tqaFileSystemDirectoryEntry entry) {
  const tqa::SDateTime fields = E(entry).modified.ToStruct();
  tqaSDateTime out;
  std::memcpy(&out, &fields, sizeof out);
  return out;
}

int tqaFileSystemDirectoryEntry_propertyCount(tqaFileSystemDirectoryEntry entry) {
  return E(entry).properties.nValues();
}

char* tqaFileSystemDirectoryEntry_propertyName(tqaFileSystemDirectoryEntry entry, int index) {
  if (index < 0) return nullptr;
  if (entry == nullptr) return tqaStrDup("");
  return tqa::flat::Guarded(nullptr, [&] { return Copy(reinterpret_cast<Entry*>(entry)->properties[index].name()); });
}

char* tqaFileSystemDirectoryEntry_propertyValue(tqaFileSystemDirectoryEntry entry, int index) {
  if (index < 0) return nullptr;
  if (entry == nullptr) return tqaStrDup("");
  return tqa::flat::Guarded(nullptr, [&] { return Copy(reinterpret_cast<Entry*>(entry)->properties[index].value()); });
}

void tqaFileSystemDirectoryListing_Free(tqaFileSystemDirectoryListing listing) {
  delete reinterpret_cast<Listing*>(listing);
}

char* tqaFileSystemDirectoryListing_directory(tqaFileSystemDirectoryListing listing) {
  return tqa::flat::Guarded(nullptr, [&] { return Copy(L(listing).directory); });
}

int64_t tqaFileSystemDirectoryListing_entryCount(tqaFileSystemDirectoryListing listing) {
  return static_cast<int64_t>(L(listing).entries.size());
}

tqaFileSystemDirectoryEntry tqaFileSystemDirectoryListing_entry(tqaFileSystemDirectoryListing listing,
                                                                uint32_t index) {
  if (index >= L(listing).entries.size()) return nullptr;
  return tqa::flat::Guarded(nullptr, [&] {
    return reinterpret_cast<tqaFileSystemDirectoryEntry>(new Entry(L(listing).entries[index]));
  });
}

}  // extern "C"
