#pragma once
// The one implementation of the filter registry: entries in registration order, every
// lookup a linear scan (a few dozen filters and pixel types; nothing is indexed).

#include <string>
#include <vector>

#include "tqareduce/filterfactory.h"

namespace tqa::reduce {

struct SFilterFactoryEntry {
  std::string name;
  CFilterFactory::CreateFunction create = nullptr;
  CFilterFactory::DestroyFunction destroy = nullptr;
  SFilterFactoryExtraStuff extra;
};

class CFilterFactoryImpl final : public CFilterFactory {
 public:
  // Constant-initialised: the process-wide registry is usable from the first static
  // initialiser of any library, before any constructor of this library has run.
  constexpr CFilterFactoryImpl() noexcept = default;
  ~CFilterFactoryImpl() override;

  std::shared_ptr<IFilter> CreateByName(const std::string& name) override;
  std::shared_ptr<IFilter> CreateByPixelType(SGuid pixelType) override;
  void GetFilters(std::vector<std::string>& names) override;
  bool IsRegistered(const std::string& name) override;
  bool IsPixelTypeSupported(SGuid pixelType) override;
  std::string GetNameFromPixelType(SGuid pixelType) override;
  bool Register(const std::string& name, SFilterFactoryExtraStuff extra, CreateFunction create,
                DestroyFunction destroy) override;
  using CFilterFactory::Register;

 private:
  const SFilterFactoryEntry* Find(const std::string& name) const noexcept;
  const SFilterFactoryEntry* FindType(SGuid pixelType) const noexcept;

  std::vector<SFilterFactoryEntry> entries_;
};

}  // namespace tqa::reduce
