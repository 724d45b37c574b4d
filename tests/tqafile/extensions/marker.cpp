// A test extension that registers one format under its own file name, so that a host can
// tell which copies of it were loaded, and in which order.

#include <string>

#include "format.h"
#include "ownfilename.h"
#include "tqafile/imagerfilefactory.h"

namespace {

const char anchor = 0;

using tqa::file::CImagerFileFactory;

[[maybe_unused]] const bool registered = tqa::file::imagerFileFactory()->Register(
    "Loaded:" + tqatest::OwnFileName(&anchor), &CImagerFileFactory::CreateInstance<CExtensionFormat>,
    &CImagerFileFactory::DestroyInstance<CExtensionFormat>, nullptr, nullptr, nullptr, nullptr, nullptr);

}  // namespace
