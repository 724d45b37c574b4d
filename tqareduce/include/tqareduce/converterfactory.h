#pragma once
// The process-wide registry of converter classes, in registration order: which output
// units a recording's record objects allow, and which class serves a unit (the first
// registered one that lists it, so an extension library's converter, registered while
// the library loads and before the built-in ones, wins a tie).
//
// Names are unique (exact, case-sensitive comparison; a second registration is refused
// without a log line); ids are not checked, and a look-up takes the first match. Written
// only while libraries load, read from any thread afterwards; no lock.

#include <memory>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqa/unit.h"
#include "tqareduce/converter.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class CReduceObjectArray;

// Appends the units a class can produce from the base unit for those record objects, in
// the class's own order; false when it cannot serve them. Never clears the list.
using SupportedUnitsFunction = bool (*)(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects);

struct TQAREDUCE_API SConverterFactoryExtraStuff {
  SGuid id{};
  SupportedUnitsFunction supportedUnits = nullptr;
};

// One class's answer: its id and the units it listed.
struct TQAREDUCE_API SConverterUnits {
  SGuid id{};
  std::vector<EUnit> units;
};

class TQAREDUCE_API CConverterFactory {
 public:
  using CreateFunction = IConverter* (*)();
  using DestroyFunction = void (*)(IConverter*);

  virtual ~CConverterFactory();

  // A new, uninitialised converter of the first entry of that name (of the first entry
  // with that id), destroyed through that entry's destroy function; empty when none.
  virtual std::shared_ptr<IConverter> CreateByName(const std::string& name) const = 0;
  virtual std::shared_ptr<IConverter> CreateByGUID(SGuid id) const = 0;
  // Clears names, then every name in registration order.
  virtual void GetNames(std::vector<std::string>& names) const = 0;
  virtual bool IsRegistered(const std::string& name) const = 0;
  // The zero id, the empty name when none matches.
  virtual SGuid GetGUIDFromName(const std::string& name) const = 0;
  virtual std::string GetNameFromGUID(SGuid id) const = 0;

  // Appends (never clears) one answer per class, in registration order, whose function
  // succeeded and listed a unit; true when answers is not empty afterwards. The forms
  // without a base unit take the source-info record's and fail, touching nothing, when
  // the record objects hold none.
  virtual bool GetConverterUnits(std::vector<SConverterUnits>& answers, CReduceObjectArray& objects) const = 0;
  virtual bool GetConverterUnits(std::vector<SConverterUnits>& answers, EUnit baseUnit,
                                 CReduceObjectArray& objects) const = 0;
  // The units of all answers, each once at its first appearance; when no class answers,
  // the source-info record's base unit alone (when there is a record). True when units
  // is not empty.
  virtual bool GetSupportedUnits(std::vector<EUnit>& units, CReduceObjectArray& objects) const = 0;
  virtual bool GetSupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) const = 0;
  virtual bool IsUnitSupported(EUnit unit, CReduceObjectArray& objects) const = 0;
  virtual bool IsUnitSupported(EUnit unit, EUnit baseUnit, CReduceObjectArray& objects) const = 0;
  // A new, uninitialised converter of the first class that lists the unit; empty when none.
  virtual std::shared_ptr<IConverter> ConverterForUnit(CReduceObjectArray& objects, EUnit unit) const = 0;
  virtual std::shared_ptr<IConverter> ConverterForUnit(EUnit baseUnit, CReduceObjectArray& objects,
                                                       EUnit unit) const = 0;
  // That class's id; the zero id when none lists the unit.
  virtual SGuid ConverterGUIDForUnit(CReduceObjectArray& objects, EUnit unit) const = 0;
  virtual SGuid ConverterGUIDForUnit(EUnit baseUnit, CReduceObjectArray& objects, EUnit unit) const = 0;
  // Appends the class; false, adding nothing, when the name is registered already.
  virtual bool Register(const std::string& name, SGuid id, SupportedUnitsFunction supportedUnits,
                        CreateFunction create, DestroyFunction destroy) = 0;

  // T's own id (T::ID) and supported units (T::SupportedUnits).
  template <class T>
  bool Register(const std::string& name) {
    return Register<T>(name, T::ID, &T::SupportedUnits);
  }
  template <class T>
  bool Register(const std::string& name, SGuid id, SupportedUnitsFunction supportedUnits) {
    return Register(name, id, supportedUnits, &CreateInstance<T>, &DestroyInstance<T>);
  }

  // Instantiated in the library that registers T, so that its converters are made and
  // destroyed there. Destroy leaves an object of another class alone.
  template <class T>
  static IConverter* CreateInstance() {
    return new T();
  }
  template <class T>
  static void DestroyInstance(IConverter* converter) {
    delete dynamic_cast<T*>(converter);
  }
};

class TQAREDUCE_API CConverterFactoryImpl : public CConverterFactory {
 public:
  struct SEntry {
    std::string name;
    CreateFunction create = nullptr;
    DestroyFunction destroy = nullptr;
    SConverterFactoryExtraStuff extra;
  };

  // Starts empty; the process-wide registry is a function-local static, usable from the
  // first static initialiser of any library.
  constexpr CConverterFactoryImpl() noexcept = default;
  CConverterFactoryImpl(const CConverterFactoryImpl&);
  CConverterFactoryImpl& operator=(const CConverterFactoryImpl&);
  ~CConverterFactoryImpl() override;

  using CConverterFactory::Register;

  std::shared_ptr<IConverter> CreateByName(const std::string& name) const override;
  std::shared_ptr<IConverter> CreateByGUID(SGuid id) const override;
  void GetNames(std::vector<std::string>& names) const override;
  bool IsRegistered(const std::string& name) const override;
  SGuid GetGUIDFromName(const std::string& name) const override;
  std::string GetNameFromGUID(SGuid id) const override;
  bool GetConverterUnits(std::vector<SConverterUnits>& answers, CReduceObjectArray& objects) const override;
  bool GetConverterUnits(std::vector<SConverterUnits>& answers, EUnit baseUnit,
                         CReduceObjectArray& objects) const override;
  bool GetSupportedUnits(std::vector<EUnit>& units, CReduceObjectArray& objects) const override;
  bool GetSupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) const override;
  bool IsUnitSupported(EUnit unit, CReduceObjectArray& objects) const override;
  bool IsUnitSupported(EUnit unit, EUnit baseUnit, CReduceObjectArray& objects) const override;
  std::shared_ptr<IConverter> ConverterForUnit(CReduceObjectArray& objects, EUnit unit) const override;
  std::shared_ptr<IConverter> ConverterForUnit(EUnit baseUnit, CReduceObjectArray& objects,
                                               EUnit unit) const override;
  SGuid ConverterGUIDForUnit(CReduceObjectArray& objects, EUnit unit) const override;
  SGuid ConverterGUIDForUnit(EUnit baseUnit, CReduceObjectArray& objects, EUnit unit) const override;
  bool Register(const std::string& name, SGuid id, SupportedUnitsFunction supportedUnits, CreateFunction create,
                DestroyFunction destroy) override;

 private:
  // The first entry of that name (of that id), or null.
  const SEntry* Find(const std::string& name) const noexcept;
  const SEntry* FindID(SGuid id) const noexcept;

  std::vector<SEntry> entries_;
};

// The process-wide registry. Every call first makes sure that the extension libraries
// beside libtqareduce.so have been loaded.
TQAREDUCE_API CConverterFactory* converterFactory();

}  // namespace tqa::reduce
