#pragma once
// The process-wide registry of frame filters: each class registers once, while the
// libraries load, under a unique name (exact, case-sensitive) with the stream pixel types
// it decodes and a pair of functions that make and destroy its objects. Lookups by pixel
// type take the first entry, in registration order, that lists the type; extension
// libraries register first, so they win a type they share with a built-in filter.
//
// Written only while libraries load, read from any thread afterwards; no lock.

#include <memory>
#include <string>
#include <vector>

#include "tqa/guid.h"
#include "tqareduce/export.h"
#include "tqareduce/filter.h"

namespace tqa::reduce {

// What a filter registers beside its name: its stream pixel types, in its own order.
struct TQAREDUCE_API SFilterFactoryExtraStuff {
  SFilterFactoryExtraStuff();
  explicit SFilterFactoryExtraStuff(std::vector<SGuid> types);
  SFilterFactoryExtraStuff(const SFilterFactoryExtraStuff& other);
  SFilterFactoryExtraStuff& operator=(const SFilterFactoryExtraStuff& other);
  ~SFilterFactoryExtraStuff();

  std::vector<SGuid> pixelTypes;
};

class TQAREDUCE_API CFilterFactory {
 public:
  using CreateFunction = IFilter* (*)();
  using DestroyFunction = void (*)(IFilter*);

  constexpr CFilterFactory() noexcept = default;
  CFilterFactory(const CFilterFactory&) = default;
  CFilterFactory& operator=(const CFilterFactory&) = default;
  virtual ~CFilterFactory();

  // A new filter of the class registered under name, destroyed through that class's
  // destroy function; empty when no class has the name.
  virtual std::shared_ptr<IFilter> CreateByName(const std::string& name) = 0;
  // The filter of the first class that lists the type; empty when none does.
  virtual std::shared_ptr<IFilter> CreateByPixelType(SGuid pixelType) = 0;
  // Every registered name in registration order; the vector is emptied first.
  virtual void GetFilters(std::vector<std::string>& names) = 0;
  virtual bool IsRegistered(const std::string& name) = 0;
  virtual bool IsPixelTypeSupported(SGuid pixelType) = 0;
  // The name of the first class that lists the type; empty when none does.
  virtual std::string GetNameFromPixelType(SGuid pixelType) = 0;
  // Appends the class; false, and nothing changes or is logged, when the name is taken.
  virtual bool Register(const std::string& name, SFilterFactoryExtraStuff extra, CreateFunction create,
                        DestroyFunction destroy) = 0;

  // The registration of a filter class T with its own create and destroy functions.
  template <class T>
  bool Register(const std::string& name, SFilterFactoryExtraStuff extra) {
    return Register(name, std::move(extra), &CreateInstance<T>, &DestroyInstance<T>);
  }

  // Instantiated in the library that registers T, so that its objects are made and
  // destroyed there. Destroy leaves an object of another class alone.
  template <class T>
  static IFilter* CreateInstance() {
    return new T();
  }
  template <class T>
  static void DestroyInstance(IFilter* filter) {
    delete dynamic_cast<T*>(filter);
  }
};

// The process-wide registry. Every call first makes sure that the extension libraries
// beside libtqareduce.so have been loaded.
TQAREDUCE_API CFilterFactory* filterFactory();

}  // namespace tqa::reduce
