#pragma once
// The registry's way to the raw format, which sits above it and is never registered: the
// library's start-up installs the two openers, and OpenRaw gives an empty pointer until then.

#include <memory>
#include <string>

#include "tqa/ifile.h"
#include "tqafile/imagerfile.h"

namespace tqa::file {

struct SRawOpeners {
  std::shared_ptr<IImagerFile> (*openFiles)(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info) = nullptr;
  std::shared_ptr<IImagerFile> (*openPaths)(IFileSystem* fs, const std::wstring& dataPath,
                                            const std::wstring& infoPath) = nullptr;
};

// Called once, at load, before any OpenRaw can run.
bool InstallRawOpeners(SRawOpeners openers);
const SRawOpeners& rawOpeners();

}  // namespace tqa::file
