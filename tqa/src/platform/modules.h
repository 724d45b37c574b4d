#pragma once
// Module handles on Linux: a module is known by its load base (dladdr); the executable's
// is found through its program headers.

#include <string>

namespace tqa::platform {

void* ExecutableModule();
// The module holding address, or null.
void* ModuleOf(const void* address);
// The loaded module of that file name, or null when it is not loaded.
void* LoadedModule(const std::string& name);

}  // namespace tqa::platform
