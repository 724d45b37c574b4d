// The host of the extension-loader test, run from a folder that holds copies of the
// libraries and the test extensions. It prints the record names registered at load, then
// scans its own folder (the case of a loader whose code lies in the program itself), and
// names the log file as its first argument so that the lines logged at load land there.

#include <cstdio>
#include <string>
#include <vector>

#include "tqa/extensions.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/workspace.h"

namespace {

constexpr const char* kHostSkips[] = {"libtqahost_skipped.so", nullptr};
constinit tqa::CExtensionLibraries hostExtensions("libtqahost*.so", kHostSkips);

void PrintNames(const char* label) {
  std::vector<std::string> names;
  tqa::reduce::reduceObjectFactory()->GetNames(names);
  std::printf("%s", label);
  for (const std::string& name : names) std::printf(" %s", name.c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  PrintNames("load:");
  hostExtensions.Ensure();
  hostExtensions.Ensure();  // once only
  PrintNames("host:");

  const auto workspace = tqa::reduce::reduceObjectFactory()->CreateByName("Workspace");
  std::printf("workspace: %s\n", workspace == nullptr                                          ? "none"
                                 : dynamic_cast<tqa::reduce::CWorkspaceReduceObject*>(workspace.get()) ? "builtin"
                                 : workspace->IsCalObj()                                        ? "extension"
                                                                                                : "other");
  // The built-in class no longer owns its name, so it cannot make its copy.
  tqa::reduce::CWorkspaceReduceObject record;
  std::printf("duplicate: %s\n", record.Duplicate() == nullptr ? "empty" : "made");
  tqa::reduce::CBrevixFactoryCalReduceObject calibration;
  calibration.valid = true;
  std::printf("name-only duplicate: %s\n", calibration.Duplicate() == nullptr ? "empty" : "made");

  // Filters: the extension's first; it wins the grey type it shares with built-in ones.
  std::vector<std::string> filters{"stale"};
  tqa::reduce::filterFactory()->GetFilters(filters);
  std::printf("filters:");
  for (const std::string& name : filters) std::printf(" %s", name.c_str());
  std::printf("\n");
  const auto grey = tqa::reduce::filterFactory()->CreateByPixelType(tqa::kPixelTypeGrayscaleUInt16);
  std::printf("grey: %s\n", grey == nullptr ? "none" : grey->GetName());
  std::fflush(stdout);

  if (!tqa::logger()->SetFile(tqa::towide(argv[1]))) return 3;
  tqa::logger()->Flush();
  return 0;
}
