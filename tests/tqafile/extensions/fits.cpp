// A test extension that takes the name of a built-in format.

#include "format.h"
#include "tqafile/imagerfilefactory.h"

namespace {

class CExtensionFITS : public CExtensionFormat {
 public:
  const char* GetName() override { return "extension FITS"; }
};

using tqa::file::CImagerFileFactory;

[[maybe_unused]] const bool registered = tqa::file::imagerFileFactory()->Register(
    "FITS", &CImagerFileFactory::CreateInstance<CExtensionFITS>, &CImagerFileFactory::DestroyInstance<CExtensionFITS>,
    nullptr, nullptr, nullptr, nullptr, nullptr);

}  // namespace
