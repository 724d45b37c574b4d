#pragma once
// The process-wide registry of record-object classes, by name and by GUID type
// identifier, in registration order.
//
// Names are unique (exact, case-sensitive comparison); type identifiers are not checked.
// Libraries register from their static initialisers: extension libraries first (they are
// loaded by the library's first registration), then the library's own classes, so an
// extension that takes a built-in name keeps it and the built-in registration is refused.
// Written only while libraries load, read from any thread afterwards; no lock.

#include <memory>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

struct TQAREDUCE_API SReduceObjectFactoryExtraStuff {
  constexpr SReduceObjectFactoryExtraStuff() noexcept = default;
  constexpr SReduceObjectFactoryExtraStuff(SGuid id) noexcept : typeID(id) {}

  SGuid typeID{};
};

class TQAREDUCE_API CReduceObjectFactory {
 public:
  using CreateFunction = IReduceObject* (*)();
  using DestroyFunction = void (*)(IReduceObject*);

  struct SEntry {
    std::string name;
    CreateFunction create = nullptr;
    DestroyFunction destroy = nullptr;
    SReduceObjectFactoryExtraStuff extra;
  };

  // Starts empty; the process-wide factory is a function-local static, usable from the
  // first static initialiser of any library.
  constexpr CReduceObjectFactory() noexcept = default;
  CReduceObjectFactory(const CReduceObjectFactory&);
  CReduceObjectFactory(CReduceObjectFactory&&) noexcept;
  CReduceObjectFactory& operator=(const CReduceObjectFactory&);
  CReduceObjectFactory& operator=(CReduceObjectFactory&&) noexcept;
  ~CReduceObjectFactory();

  // Appends the class; false, with a log line, when the name is registered already.
  bool Register(const std::string& name, SGuid typeID, CreateFunction create, DestroyFunction destroy);
  // A new object of the first entry of that name, destroyed through that entry's destroy
  // function; empty when no entry has the name.
  std::shared_ptr<IReduceObject> CreateByName(const std::string& name) const;
  std::shared_ptr<IReduceObject> CreateByTypeID(SGuid typeID) const;
  // The first entry's name; empty when none has the identifier.
  std::string GetNameFromTypeID(SGuid typeID) const;
  // The identifier of the entry of that name; all zero when there is none.
  SGuid GetTypeIDFromName(const std::string& name) const;
  // Every name in registration order.
  void GetNames(std::vector<std::string>& names) const;
  bool IsRegistered(const std::string& name) const;

  // A new object of T's identifier when the factory makes a T for it, else empty.
  template <class T>
  std::shared_ptr<T> Create() const {
    return std::dynamic_pointer_cast<T>(CreateByTypeID(T::classTypeID()));
  }
  template <class T>
  bool Register(const std::string& name) {
    return Register<T>(name, T::classTypeID());
  }
  template <class T>
  bool Register(const std::string& name, SGuid typeID) {
    return Register(name, typeID, &CreateInstance<T>, &DestroyInstance<T>);
  }

  // Instantiated in the library that registers T, so that its objects are made and
  // destroyed there. Destroy leaves an object of another class alone.
  template <class T>
  static IReduceObject* CreateInstance() {
    return new T();
  }
  template <class T>
  static void DestroyInstance(IReduceObject* object) {
    delete dynamic_cast<T*>(object);
  }

 private:
  // The first entry of that name, or the empty default entry.
  const SEntry& Find(const std::string& name) const noexcept;
  // The first entry of that type identifier, or the default entry.
  const SEntry& FindType(SGuid typeID) const noexcept;

  SEntry default_;
  std::vector<SEntry> entries_;
};

// The process-wide factory. Every call first makes sure that the extension libraries
// beside libtqareduce.so have been loaded.
TQAREDUCE_API CReduceObjectFactory* reduceObjectFactory();

}  // namespace tqa::reduce
