#pragma once
// Module resources on Linux: byte arrays compiled into a module by tqa_add_resources and
// registered, keyed by the module's handle (platform/modules.h), when it loads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqa::filesystems {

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

// Every resource of module: types with string names first (ASCII case ignored), then
// integer types ascending; within a type the names in the same order.
std::vector<ResourceRef> EnumerateResources(void* module);
// The resource of that type and name (texts as ParseResourceId reads them).
bool FindResource(void* module, const std::string& type, const std::string& name, ResourceRef& found);

}  // namespace tqa::filesystems
