#include "tqareduce/reduceobjectfactory.h"

#include <fmt/format.h>

#include "objects/extensions.h"
#include "tqa/log.h"
#include "tqa/values.h"

namespace tqa::reduce {

CReduceObjectFactory::CReduceObjectFactory(const CReduceObjectFactory&) = default;
CReduceObjectFactory::CReduceObjectFactory(CReduceObjectFactory&&) noexcept = default;
CReduceObjectFactory& CReduceObjectFactory::operator=(const CReduceObjectFactory&) = default;
CReduceObjectFactory& CReduceObjectFactory::operator=(CReduceObjectFactory&&) noexcept = default;
CReduceObjectFactory::~CReduceObjectFactory() = default;

const CReduceObjectFactory::SEntry& CReduceObjectFactory::Find(const std::string& name) const noexcept {
  for (const SEntry& entry : entries_) {
    if (entry.name == name) return entry;
  }
  return default_;
}

const CReduceObjectFactory::SEntry& CReduceObjectFactory::FindType(SGuid typeID) const noexcept {
  for (const SEntry& entry : entries_) {
    if (entry.extra.typeID == typeID) return entry;
  }
  return default_;
}

bool CReduceObjectFactory::Register(const std::string& name, SGuid typeID, CreateFunction create,
                                    DestroyFunction destroy) {
  if (IsRegistered(name)) {
    logger()->Write(
        fmt::format("CReduceObjectFactory::Register: Failed to register {} as id {}\n", name, CGUID::ToString(typeID)));
    return false;
  }
  entries_.push_back(SEntry{name, create, destroy, SReduceObjectFactoryExtraStuff(typeID)});
  return true;
}

std::shared_ptr<IReduceObject> CReduceObjectFactory::CreateByName(const std::string& name) const {
  const SEntry entry = Find(name);
  if (entry.create == nullptr) return {};
  IReduceObject* object = entry.create();
  if (object == nullptr) return {};
  // Without a destroy function the object's own virtual destructor, which lives in the
  // library that made it, still frees it.
  if (entry.destroy == nullptr) return std::shared_ptr<IReduceObject>(object);
  return std::shared_ptr<IReduceObject>(object, entry.destroy);
}

std::shared_ptr<IReduceObject> CReduceObjectFactory::CreateByTypeID(SGuid typeID) const {
  // An unknown identifier makes nothing, even when some class registered the empty name.
  const SEntry& entry = FindType(typeID);
  if (&entry == &default_) return {};
  return CreateByName(entry.name);
}

std::string CReduceObjectFactory::GetNameFromTypeID(SGuid typeID) const { return FindType(typeID).name; }

SGuid CReduceObjectFactory::GetTypeIDFromName(const std::string& name) const { return Find(name).extra.typeID; }

void CReduceObjectFactory::GetNames(std::vector<std::string>& names) const {
  names.clear();
  names.reserve(entries_.size());
  for (const SEntry& entry : entries_) names.push_back(entry.name);
}

bool CReduceObjectFactory::IsRegistered(const std::string& name) const { return &Find(name) != &default_; }

CReduceObjectFactory* reduceObjectFactory() {
  // Constructed on the first call, from whichever library's initialiser makes it, and
  // before the scan: the extensions' initialisers register into it.
  static CReduceObjectFactory factory;
  EnsureExtensionLibrariesLoaded();
  return &factory;
}

}  // namespace tqa::reduce
