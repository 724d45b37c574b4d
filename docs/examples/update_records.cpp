// Copies a recording into a folder, changes records of the copy through an opened imager
// file (its field of view, its saved workspace) and opens it again to show what stays.
//
//   update_records <recording> <folder>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/unit.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/workspace.h"

namespace {

void PrintState(const std::string& path) {
  tqa::file::CImagerFile file;
  if (!file.Open(tqa::fileSystem(), tqa::towide(path), 0)) {
    std::printf("cannot open %s\n", path.c_str());
    return;
  }
  const auto fov = file.reduceObjects().GetObjectOfType<tqa::reduce::CFOVReduceObject>(-1, false);
  if (fov != nullptr && fov->valid)
    std::printf("field of view %.0f x %.0f microradians per pixel\n", fov->iHFov, fov->iVFov);
  else
    std::printf("no field of view\n");
  // The workspace comes back at attach: the unit, the regions and the scaler as saved.
  std::printf("workspace unit %s, %u regions\n", file.hasWorkspaceUnit() ? "saved" : "none",
              unsigned(file.rois().size()));
  for (const auto& roi : file.rois()) std::printf("  region \"%s\"\n", roi->name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <recording> <folder>\n", argv[0]);
    return 2;
  }
  // The kit says why a call fails in its log: named as standard error, each reason
  // stands beside the program's own line about the failure.
  if (!tqa::logger()->SetFile(L"/dev/stderr")) std::perror("the kit's log");
  // A file the kit cannot open as a recording is not copied.
  if (!tqa::file::CImagerFile().Open(tqa::fileSystem(), tqa::towide(argv[1]), 0)) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string copy = std::string(argv[2]) + "/site" + std::filesystem::path(argv[1]).extension().string();
  std::error_code error;
  std::filesystem::copy_file(argv[1], copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot copy %s to %s: %s\n", argv[0], argv[1], copy.c_str(), error.message().c_str());
    return 1;
  }

  std::printf("before:\n");
  PrintState(copy);
  // A change asked for and refused makes the status 1, once the program has shown what
  // stays.
  int status = 0;
  {
    tqa::file::CImagerFile file;
    // Open flags 0: the one file named; an update of a file set would open the whole set
    // (kFlagWholeFileSet, 0x2) so that every file of it changes.
    if (!file.Open(tqa::fileSystem(), tqa::towide(copy), 0)) {
      std::fprintf(stderr, "%s: cannot open %s\n", argv[0], copy.c_str());
      return 1;
    }
    tqa::file::IImagerFile* format = file.file().get();
    // Which records this format can change in an opened file.
    std::printf("%s updates: fov %d, correction %d, calibration %d, workspace %d\n", format->GetName(),
                format->CanUpdateReduceObject(tqa::reduce::CFOVReduceObject::classTypeID()),
                format->CanUpdateReduceObject(tqa::reduce::CCorrectionReduceObject::classTypeID()),
                format->CanUpdateReduceObject(tqa::reduce::CRCalReduceObject::classTypeID()),
                format->CanUpdateReduceObject(tqa::reduce::CWorkspaceReduceObject::classTypeID()));

    // A record update goes to the file at once, whole or not at all: true means the file
    // holds the new record; false means it is as it was (and a log line says why).
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = true;
    fov->iHFov = fov->iVFov = 1300.0;
    if (!format->UpdateReduceObject(fov)) {
      std::printf("the field of view was not changed\n");
      status = 1;
    }

    // The workspace: the host's regions, unit and display settings, saved as one record.
    if (!file.SetUnit(tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius)) std::printf("no temperatures\n");
    file.rois().add(tqa::reduce::CreateRectRoi("Bearing", tqa::reduce::SRectF{16, 12, 48, 36}));
    if (!file.SaveWorkspace()) {
      std::printf("the workspace was not saved\n");
      status = 1;
    }

    // Removing what is not there is false and changes nothing.
    std::printf("remove correction: %d\n",
                format->RemoveReduceObject(0, tqa::reduce::CCorrectionReduceObject::classTypeID(), -1));
  }
  std::printf("after:\n");
  PrintState(copy);
  return status;
}
