// The converter registry and its choice of a converter by unit.
#include "tqareduce/converterfactory.h"

#include <algorithm>

#include "objects/extensions.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

// Keeps the list of registered converter classes and answers which of them, if any, can deliver a
// recording in a given unit. Classes enter through Register. Unit queries run the supportedUnits
// functions in registration order, and the choice by unit takes the id of the first class that
// lists the unit, then creates the converter by way of the id and name lookups. The overloads
// without a base unit take it from the recording's source info and come back with false, a zero id
// or a null pointer when there is none. The shared instance comes from converterFactory().
CConverterFactory::~CConverterFactory() = default;

CConverterFactoryImpl::CConverterFactoryImpl(const CConverterFactoryImpl&) = default;
CConverterFactoryImpl& CConverterFactoryImpl::operator=(const CConverterFactoryImpl&) = default;
CConverterFactoryImpl::~CConverterFactoryImpl() = default;

const CConverterFactoryImpl::SEntry* CConverterFactoryImpl::Find(const std::string& name) const noexcept {
  for (const SEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Register does not compare ids, so when two classes share one, the class registered first is the
// one found.
const CConverterFactoryImpl::SEntry* CConverterFactoryImpl::FindID(SGuid id) const noexcept {
  for (const SEntry& entry : entries_) {
    if (entry.extra.id == id) return &entry;
  }
  return nullptr;
}

// The name is the unique key: a second registration under a taken name returns false and leaves
// the first entry as it was. The function pointers are stored as given, and null ones are dealt
// with where they are used: without create nothing can be made, and without supportedUnits the
// class is left out of unit queries.
bool CConverterFactoryImpl::Register(const std::string& name, SGuid id, SupportedUnitsFunction supportedUnits,
                                     CreateFunction create, DestroyFunction destroy) {
  if (IsRegistered(name)) return false;
  entries_.push_back(SEntry{name, create, destroy, SConverterFactoryExtraStuff{id, supportedUnits}});
  return true;
}

bool CConverterFactoryImpl::IsRegistered(const std::string& name) const { return Find(name) != nullptr; }

void CConverterFactoryImpl::GetNames(std::vector<std::string>& names) const {
  names.clear();
  names.reserve(entries_.size());
  for (const SEntry& entry : entries_) names.push_back(entry.name);
}

// An unknown name gives the zero id, which ConverterForUnit reads as no converter.
SGuid CConverterFactoryImpl::GetGUIDFromName(const std::string& name) const {
  const SEntry* entry = Find(name);
  return entry ? entry->extra.id : SGuid{};
}

std::string CConverterFactoryImpl::GetNameFromGUID(SGuid id) const {
  const SEntry* entry = FindID(id);
  return entry ? entry->name : std::string();
}

std::shared_ptr<IConverter> CConverterFactoryImpl::CreateByName(const std::string& name) const {
  const SEntry* entry = Find(name);
  if (entry == nullptr || entry->create == nullptr) return {};
  IConverter* converter = entry->create();
  // Without a destroy function the converter's own virtual destructor, which lives in the
  // library that made it, still frees it.
  if (entry->destroy == nullptr) return std::shared_ptr<IConverter>(converter);
  // The deleter travels with the pointer, so whichever holder lets go last, the object is freed by
  // the destroy function registered beside its create function.
  return std::shared_ptr<IConverter>(converter, entry->destroy);
}

std::shared_ptr<IConverter> CConverterFactoryImpl::CreateByGUID(SGuid id) const {
  // An id nobody registered makes nothing, even when some class took the empty name.
  const SEntry* entry = FindID(id);
  // Names are unique, so this second lookup lands on the entry that FindID found.
  return entry ? CreateByName(entry->name) : nullptr;
}

// Appends to answers without clearing it, and the result says only whether the vector ends up
// non-empty. Pass an empty vector to learn whether a class answered.
bool CConverterFactoryImpl::GetConverterUnits(std::vector<SConverterUnits>& answers, EUnit baseUnit,
                                              CReduceObjectArray& objects) const {
  for (const SEntry& entry : entries_) {
    if (entry.extra.supportedUnits == nullptr) continue;
    SConverterUnits answer;
    // Both conditions are needed: a class that returns true but lists no unit is dropped, and so
    // are units filled in by a class that then returns false.
    if (entry.extra.supportedUnits(answer.units, baseUnit, objects) && !answer.units.empty()) {
      answer.id = entry.extra.id;
      answers.push_back(std::move(answer));
    }
  }
  return !answers.empty();
}

bool CConverterFactoryImpl::GetConverterUnits(std::vector<SConverterUnits>& answers,
                                              CReduceObjectArray& objects) const {
  const auto info = objects.GetSourceInfo(false);
  return info && GetConverterUnits(answers, info->baseUnit, objects);
}

bool CConverterFactoryImpl::GetSupportedUnits(std::vector<EUnit>& units, EUnit baseUnit,
                                              CReduceObjectArray& objects) const {
  std::vector<SConverterUnits> answers;
  GetConverterUnits(answers, baseUnit, objects);
  units.clear();
  for (const SConverterUnits& answer : answers) {
    for (const EUnit unit : answer.units) {
      // A unit offered by several classes is listed once, at its first position: answers of A, B
      // and then B, C give A, B, C.
      if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
    }
  }
  // The fallback takes the unit from the source info, not from the baseUnit argument. It also
  // means that IsUnitSupported can be true for a unit for which ConverterForUnit returns null.
  if (units.empty()) {
    // Frames are still delivered in the recording's own unit, converted by no class.
    if (const auto info = objects.GetSourceInfo(false)) units.push_back(info->baseUnit);
  }
  return !units.empty();
}

bool CConverterFactoryImpl::GetSupportedUnits(std::vector<EUnit>& units, CReduceObjectArray& objects) const {
  const auto info = objects.GetSourceInfo(false);
  return info && GetSupportedUnits(units, info->baseUnit, objects);
}

bool CConverterFactoryImpl::IsUnitSupported(EUnit unit, EUnit baseUnit, CReduceObjectArray& objects) const {
  std::vector<EUnit> units;
  // The result can be ignored because a failed query leaves the local vector empty, and the search
  // then finds nothing.
  GetSupportedUnits(units, baseUnit, objects);
  return std::find(units.begin(), units.end(), unit) != units.end();
}

bool CConverterFactoryImpl::IsUnitSupported(EUnit unit, CReduceObjectArray& objects) const {
  std::vector<EUnit> units;
  GetSupportedUnits(units, objects);
  return std::find(units.begin(), units.end(), unit) != units.end();
}

SGuid CConverterFactoryImpl::ConverterGUIDForUnit(EUnit baseUnit, CReduceObjectArray& objects, EUnit unit) const {
  std::vector<SConverterUnits> answers;
  GetConverterUnits(answers, baseUnit, objects);
  for (const SConverterUnits& answer : answers) {
    if (std::find(answer.units.begin(), answer.units.end(), unit) != answer.units.end()) return answer.id;
  }
  return {};
}

SGuid CConverterFactoryImpl::ConverterGUIDForUnit(CReduceObjectArray& objects, EUnit unit) const {
  const auto info = objects.GetSourceInfo(false);
  return info ? ConverterGUIDForUnit(info->baseUnit, objects, unit) : SGuid{};
}

std::shared_ptr<IConverter> CConverterFactoryImpl::ConverterForUnit(EUnit baseUnit, CReduceObjectArray& objects,
                                                                    EUnit unit) const {
  // The zero id means no class lists the unit, even if some class registered that id.
  const SGuid id = ConverterGUIDForUnit(baseUnit, objects, unit);
  return id.isNull() ? nullptr : CreateByGUID(id);
}

std::shared_ptr<IConverter> CConverterFactoryImpl::ConverterForUnit(CReduceObjectArray& objects, EUnit unit) const {
  const SGuid id = ConverterGUIDForUnit(objects, unit);
  return id.isNull() ? nullptr : CreateByGUID(id);
}

CConverterFactory* converterFactory() {
  // Constructed on the first call, from whichever library's initialiser makes it, and
  // before the scan: the extensions' initialisers register into it.
  static CConverterFactoryImpl factory;
  EnsureExtensionLibrariesLoaded();
  // The static object keeps ownership, so callers must not delete what they get.
  return &factory;
}

}  // namespace tqa::reduce
