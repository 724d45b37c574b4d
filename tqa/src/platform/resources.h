#pragma once
// Module resources on Linux: byte arrays compiled into a module by tqa_add_resources and
// registered, keyed by the module's load base (dladdr), when it loads. A module handle
// is that base address; the executable's is found through its program headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqa::platform {

// A resource type or name: an integer identifier or a string.
struct ResourceId {
  bool isInteger = false;
  uint32_t integer = 0;
  std::string text;  // the string form; for an integer "#n"
};

struct ResourceRef {
  ResourceId type;
  ResourceId name;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// "#n" (decimal digits) is the integer n; the predefined type names (RCDATA...) stand for
// their numbers when isType.
ResourceId ParseResourceId(const std::string& text, bool isType);

void* ExecutableModule();
// The module holding address, or null.
void* ModuleOf(const void* address);
// The loaded module of that file name, or null when it is not loaded.
void* LoadedModule(const std::string& name);

// Every resource of module: types with string names first (ASCII case ignored), then
// integer types ascending; within a type the names in the same order.
std::vector<ResourceRef> EnumerateResources(void* module);
// The resource of that type and name (texts as ParseResourceId reads them).
bool FindResource(void* module, const std::string& type, const std::string& name, ResourceRef& found);

}  // namespace tqa::platform
