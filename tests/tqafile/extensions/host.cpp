// The host of the extension-loader test, run from a folder that holds copies of the
// libraries and the test extensions. It prints the formats registered at load, registers
// "FITS" as the built-in format does, puts one more extension into the folder and asks
// for the registry again, and names the log file (its first argument) so that the lines
// logged at load land there.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"

namespace {

void PrintFormats(const char* label) {
  std::vector<std::string> names;
  tqa::file::imagerFileFactory()->formats(names);
  std::printf("%s", label);
  for (const std::string& name : names) std::printf(" %s", name.c_str());
  std::printf("\n");
}

class CBuiltinFITS : public CExtensionFormat {
 public:
  const char* GetName() override { return "builtin FITS"; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  PrintFormats("load:");

  using tqa::file::CImagerFileFactory;
  const bool builtin = tqa::file::imagerFileFactory()->Register(
      "FITS", &CImagerFileFactory::CreateInstance<CBuiltinFITS>, &CImagerFileFactory::DestroyInstance<CBuiltinFITS>,
      nullptr, nullptr, nullptr, nullptr, nullptr);
  std::printf("builtin: %s\n", builtin ? "registered" : "refused");

  std::error_code error;
  std::filesystem::copy_file("libtqafile_marker.so", "libtqafile_late.so", error);
  if (error) return 4;
  tqa::file::EnsureImagerFilePluginsLoaded();
  tqa::file::LoadImagerFilePlugins();
  PrintFormats("again:");
  std::fflush(stdout);

  if (!tqa::logger()->SetFile(tqa::towide(argv[1]))) return 3;
  tqa::logger()->Flush();
  return 0;
}
