#pragma once
// A registry of classes by name: an entry holds the name, a create and a destroy function
// and a record of extra data of the registry that uses it, in registration order. Names
// are unique, compared exactly (case-sensitively); look-up is a linear search, since a
// registry holds a few dozen entries. Entries are never removed.
//
// Header-only, so that each library instantiates it for its own base class; the create
// policy fixes the function types (TNamedClassFactoryRawPtrCreatePolicy: a new raw object,
// and a function that deletes one).

#include <string>
#include <utility>
#include <vector>

namespace tqa {

template <class Base>
struct TNamedClassFactoryRawPtrCreatePolicy {
  using CreateFunction = Base* (*)();
  using DestroyFunction = void (*)(Base*);

  static Base* Create(CreateFunction create) { return create == nullptr ? nullptr : create(); }
};

template <class Base, class CreatePolicy, class Extra>
class TNamedClassFactory {
 public:
  using CreateFunction = typename CreatePolicy::CreateFunction;
  using DestroyFunction = typename CreatePolicy::DestroyFunction;

  struct SEntry {
    std::string name;
    CreateFunction create = nullptr;
    DestroyFunction destroy = nullptr;
    Extra extra{};
  };

  // False, changing nothing, when an entry of exactly this name exists.
  bool AddEntry(const std::string& name, CreateFunction create, DestroyFunction destroy, const Extra& extra) {
    if (FindEntry(name) != nullptr) return false;
    entries_.push_back(SEntry{name, create, destroy, extra});
    return true;
  }
  // The entry of exactly this name, or null.
  const SEntry* FindEntry(const std::string& name) const noexcept {
    for (const SEntry& entry : entries_) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  // A new object of the entry of that name; null when there is none or it makes none.
  Base* CreateObject(const std::string& name) const {
    const SEntry* entry = FindEntry(name);
    return entry == nullptr ? nullptr : CreatePolicy::Create(entry->create);
  }
  const std::vector<SEntry>& entries() const noexcept { return entries_; }

 protected:
  std::vector<SEntry> entries_;
};

}  // namespace tqa
