#include "objects/extensions.h"

#include "tqa/extensions.h"

namespace tqa::reduce {

namespace {

// The library itself under any letter case, and the wrapper libraries of other
// languages' hosts, which link against it.
constexpr const char* kNotExtensions[] = {"libtqareduce.so", "libtqa.reduce.NET.so", "libtqa.reduce.*.NET.so",
                                          nullptr};

constinit CExtensionLibraries extensions("libtqareduce*.so", kNotExtensions);

}  // namespace

void EnsureExtensionLibrariesLoaded() noexcept { extensions.Ensure(); }

}  // namespace tqa::reduce
