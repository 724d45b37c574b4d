// Run by the log test: every late writer is registered before the process log (and the
// pixel-type registry) first exists, so that each runs after the moment a registry
// destroyed at exit would be gone. argv[1] is the log file, argv[2] the module to load.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"

namespace {

struct LateWriter {
  ~LateWriter() {
    tqa::logger()->WriteLine("program static destructor, " + tqa::PixelTypeToString(tqa::kPixelTypeRGB24));
  }
};

LateWriter gLateWriter;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::atexit([] { tqa::logger()->WriteLine("atexit handler"); });
  // Its static destructor and finaliser write too; never unloaded, as extension
  // libraries are not.
  if (dlopen(argv[2], RTLD_NOW) == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  if (!tqa::logger()->SetFile(tqa::towide(argv[1]))) return 4;
  tqa::logger()->WriteLine("main, " + std::to_string(tqa::PixelWidth(tqa::kPixelTypeRGB24)));
  return 0;
}
