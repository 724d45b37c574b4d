/*
 * Finds a module's load base by asking dladdr which loaded object holds an address; the lookups
 * differ in the address they start from.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

namespace tqa::platform {

namespace {

void* BaseOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace

void* ExecutableModule() { return BaseOf(reinterpret_cast<const void*>(getauxval(AT_PHDR))); }

void* ModuleOf(const void* address) { return BaseOf(address); }

void* LoadedModule(const std::string& name) {
  if (name.empty()) return nullptr;
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  link_map* map = nullptr;
  void* base = nullptr;
  // The dynamic section lies inside the module, so its address leads to the base.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) base = BaseOf(map->l_ld);
  dlclose(handle);
  return base;
}

}  // namespace tqa::platform
