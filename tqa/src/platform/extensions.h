#pragma once
// Extension libraries: shared libraries beside a module, picked by name, loaded with
// dlopen and never unloaded. What they register, they register from their own static
// initialisers while dlopen runs.

#include <string>
#include <string_view>
#include <vector>

namespace tqa::platform {

// The folder of the file that holds the module containing address: the shared library
// that was loaded, or the executable's real path when the address lies in the program
// itself. Empty when no module holds the address.
std::string ModuleFolder(const void* address);

// Whether name matches a pattern of at most one '*' (any run of characters, none
// included), every other character compared ignoring ASCII case.
bool MatchesIgnoringCase(std::string_view pattern, std::string_view name) noexcept;

struct ExtensionLoad {
  std::string path;
  std::string error;  // dlerror's text; empty when the library was loaded
};

// Every file of the anchor module's folder whose name matches pattern, in name order
// ignoring ASCII case, is loaded with RTLD_NOW | RTLD_LOCAL, except directories, names
// that match one of the skip patterns, and the module's own file (the same device and
// inode, whatever it is called there). One result per library tried, in that order.
std::vector<ExtensionLoad> LoadExtensionLibraries(const void* anchor, std::string_view pattern,
                                                  const std::vector<std::string_view>& skip);

}  // namespace tqa::platform
