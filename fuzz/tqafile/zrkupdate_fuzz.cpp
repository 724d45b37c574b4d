// Arbitrary bytes as a ZRK recording on disk whose records are updated on a scratch copy:
// the input is cut into a set's first two members and the ".inc" and ".skvset" side files;
// the recording is opened (as a set or its first member alone), its field of view and
// workspace written, some removed again, then it is opened again and its records and
// frames read. An update either lands or leaves every file of the folder as it was; what
// it leaves opens or is refused, and a recording whose update reported success opens
// again with the frames it had.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "scratchfolder.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

// The result of one change against the folder it left.
template <class Change>
void Checked(const tqatest::ScratchFolder& scratch, const std::wstring& path, uint32_t flags, uint32_t frames,
             Change change) {
  const auto before = scratch.Contents();
  if (!change()) {
    if (scratch.Contents() != before) std::abort();  // refused, yet a file changed
    return;
  }
  tqa::file::CZRKImagerFile again;
  if (!again.Open(tqa::fileSystem(), path, flags) || again.numFrames() != frames) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  const uint8_t choice = data[0];
  const tqatest::ScratchFolder scratch("zrkupdate");
  scratch.PutCutInput(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                      {L"r_1.zrk", L"r_2.zrk", L"r.inc", L"r.skvset"});
  tqa::IFileSystem* fs = tqa::fileSystem();
  const std::wstring path = scratch.path(L"r_1.zrk");
  const uint32_t flags = (choice & 1) != 0 ? tqa::file::kFlagWholeFileSet : 0;
  {
    tqa::file::CZRKImagerFile zrk;
    if (!zrk.Open(fs, path, flags)) return 0;
    const uint32_t frames = zrk.numFrames();
    auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
    fov->valid = (choice & 2) == 0;
    fov->iHFov = 0.5;
    fov->iVFov = 0.25;
    Checked(scratch, path, flags, frames, [&] { return zrk.UpdateReduceObject(fov); });
    auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
    workspace->workspaceText = std::string(choice & 0x70u, 'w');
    Checked(scratch, path, flags, frames, [&] { return zrk.UpdateReduceObject(workspace); });
    if ((choice & 0x80) != 0) {
      Checked(scratch, path, flags, frames,
              [&] { return zrk.RemoveReduceObject(0, tqa::reduce::CFOVReduceObject::typeID, -1); });
    }
    if ((choice & 0x08) != 0) {
      Checked(scratch, path, flags, frames,
              [&] { return zrk.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1); });
    }
    zrk.Close();
  }
  tqa::file::CZRKImagerFile zrk;
  if (!zrk.Open(fs, path, flags)) return 0;
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)zrk.GetReduceObjects(records);
  const uint64_t pixels = uint64_t{zrk.width()} * zrk.height();
  std::vector<uint16_t> frame(pixels * 2 <= size ? pixels : 0);
  for (uint32_t i = 0; i < zrk.numFrames() && i < 4 && !frame.empty(); ++i) {
    uint8_t preset = 0;
    (void)zrk.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, zrk.width(), zrk.height()), i, preset,
                       records);
  }
  return 0;
}
