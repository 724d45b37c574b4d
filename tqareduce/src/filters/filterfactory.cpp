/*
 * Keeps the process-wide list of filters and makes filter objects from it, by name or by pixel
 * type. A pixel type is first turned into the name of the entry that lists it, and creation then
 * goes by that name. Registration refuses a name already taken, so a name leads to one entry at
 * most. Callers reach the list through filterFactory(), which also has the extension libraries
 * loaded.
 */
#include "tqareduce/filterfactory.h"

#include <utility>

#include "filters/filterfactoryimpl.h"
#include "objects/extensions.h"

namespace tqa::reduce {

SFilterFactoryExtraStuff::SFilterFactoryExtraStuff() = default;
SFilterFactoryExtraStuff::SFilterFactoryExtraStuff(std::vector<SGuid> types) : pixelTypes(std::move(types)) {}
SFilterFactoryExtraStuff::SFilterFactoryExtraStuff(const SFilterFactoryExtraStuff& other) = default;
SFilterFactoryExtraStuff& SFilterFactoryExtraStuff::operator=(const SFilterFactoryExtraStuff& other) = default;
SFilterFactoryExtraStuff::~SFilterFactoryExtraStuff() = default;

CFilterFactory::~CFilterFactory() = default;

CFilterFactoryImpl::~CFilterFactoryImpl() = default;

// The pointer leads into the vector, so a later Register may leave it dangling; use it before
// anything is registered.
const SFilterFactoryEntry* CFilterFactoryImpl::Find(const std::string& name) const noexcept {
  for (const SFilterFactoryEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Register does not compare pixel types, so when two entries list the same one, the entry
// registered first wins.
const SFilterFactoryEntry* CFilterFactoryImpl::FindType(SGuid pixelType) const noexcept {
  for (const SFilterFactoryEntry& entry : entries_) {
    for (const SGuid& type : entry.extra.pixelTypes) {
      if (type == pixelType) return &entry;
    }
  }
  return nullptr;
}

bool CFilterFactoryImpl::Register(const std::string& name, SFilterFactoryExtraStuff extra, CreateFunction create,
                                  DestroyFunction destroy) {
  if (Find(name) != nullptr) return false;
  entries_.push_back(SFilterFactoryEntry{name, create, destroy, std::move(extra)});
  return true;
}

std::shared_ptr<IFilter> CFilterFactoryImpl::CreateByName(const std::string& name) {
  const SFilterFactoryEntry* entry = Find(name);
  // An entry may be registered without a create function; its name then counts as registered but
  // yields an empty pointer.
  if (entry == nullptr || entry->create == nullptr) return {};
  IFilter* filter = entry->create();
  if (filter == nullptr) return {};
  // Without a destroy function the object's virtual destructor, which lives in the
  // library that made it, still frees it.
  if (entry->destroy == nullptr) return std::shared_ptr<IFilter>(filter);
  // The destroy function becomes the deleter and runs when the last shared owner lets go.
  return std::shared_ptr<IFilter>(filter, entry->destroy);
}

std::shared_ptr<IFilter> CFilterFactoryImpl::CreateByPixelType(SGuid pixelType) {
  // A type no entry lists makes nothing, even when some class took the empty name.
  if (!IsPixelTypeSupported(pixelType)) return {};
  return CreateByName(GetNameFromPixelType(pixelType));
}

void CFilterFactoryImpl::GetFilters(std::vector<std::string>& names) {
  names.clear();
  names.reserve(entries_.size());
  for (const SFilterFactoryEntry& entry : entries_) names.push_back(entry.name);
}

bool CFilterFactoryImpl::IsRegistered(const std::string& name) { return Find(name) != nullptr; }

bool CFilterFactoryImpl::IsPixelTypeSupported(SGuid pixelType) { return FindType(pixelType) != nullptr; }

std::string CFilterFactoryImpl::GetNameFromPixelType(SGuid pixelType) {
  const SFilterFactoryEntry* entry = FindType(pixelType);
  // An empty string stands for an unlisted type.
  return entry == nullptr ? std::string() : entry->name;
}

CFilterFactory* filterFactory() {
  // Constructed before the scan, whichever registry reaches it first: the extensions'
  // initialisers register into it.
  static constinit CFilterFactoryImpl factory;
  EnsureExtensionLibrariesLoaded();
  return &factory;
}

}  // namespace tqa::reduce
