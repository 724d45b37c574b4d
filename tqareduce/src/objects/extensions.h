#pragma once
// The one scan of the extension libraries beside libtqareduce.so, shared by the
// library's registries (record objects, converters, filters): each accessor calls this
// first, so whichever registry is reached first loads them.

namespace tqa::reduce {

void EnsureExtensionLibrariesLoaded() noexcept;

}  // namespace tqa::reduce
