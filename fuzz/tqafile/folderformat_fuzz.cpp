// Arbitrary bytes as a folder for the format "Folder": the input is cut into the folder's
// "folder.settings" and frame files of several names and kinds, which the folder's Open
// probes one by one through every format of the registry. The folder is opened in a
// scratch folder on disk, its records (with the settings file) and every frame read, and a
// workspace written back. Views are made only for frames within the decode limit's floor.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "scratchfolder.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/folderfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  const tqatest::ScratchFolder scratch("folderformat");
  scratch.PutCutInput(std::string_view(reinterpret_cast<const char*>(data), size),
                      {L"folder.settings", L"frame10.png", L"frame2.fts", L"frame1.jls", L"a.tif", L"b.zrk", L"c.seq"});
  tqa::IFileSystem* fs = tqa::fileSystem();
  const std::wstring folder = scratch.folder();
  tqa::file::CFolderImagerFile::CanOpen(fs, folder, 0);
  tqa::file::CFolderImagerFile images;
  if (!images.Open(fs, folder, 0)) return 0;
  tqa::file::IImagerFileStream* s = images.stream(0);
  if (s == nullptr) std::abort();
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)images.GetReduceObjects(records);
  const auto element = static_cast<uint64_t>(std::max(tqa::DataTypeWidth(s->dataType()), 0));
  const uint64_t bytes = uint64_t{s->width()} * s->height() * element;
  std::vector<uint8_t> frame(bytes <= (uint64_t{64} << 20) ? bytes : 0);
  for (uint32_t i = 0; i <= s->numFrames() && i < 8; ++i) {
    uint8_t preset = 0;
    if (!frame.empty()) (void)s->GetFrame(tqa::TypedImageView(frame.data(), s->dataType(), s->width(), s->height()), i, preset, records);
    (void)s->GetReduceObjectsForFrame(i, preset, records);
  }
  auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  workspace->workspaceText = "<settings/>";
  if (images.CanUpdateReduceObject(workspace->GetTypeID())) images.UpdateReduceObject(workspace);
  (void)images.GetReduceObjects(records);
  return 0;
}
