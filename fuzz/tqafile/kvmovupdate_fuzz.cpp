// Arbitrary bytes as a KVMOV set on disk, updated in place on a scratch copy: the input is
// cut into two members, their include and calibration files and a gain table; the set is
// opened, its correction tables (named or new), field of view, calibration and workspace
// are written and some removed again, then the set is closed, opened again and read. An
// update either lands or leaves every file of the folder as it was; one that reports
// success leaves a set that opens again with the frames it had.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "scratchfolder.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

using tqa::file::CKVMOVImagerFile;

// One change, and its result against the folder it left.
struct SChecked {
  const tqatest::ScratchFolder& scratch;
  std::wstring path;
  uint32_t flags;
  uint32_t frames;
  template <class Change>
  void operator()(Change change) const {
    const auto before = scratch.Contents();
    if (!change()) {
      if (scratch.Contents() != before) std::abort();  // refused, yet a file changed
      return;
    }
    CKVMOVImagerFile again;
    if (!again.Open(tqa::fileSystem(), path, flags) || again.numFrames() != frames) std::abort();
  }
};

void Update(CKVMOVImagerFile& set, uint8_t choice, const SChecked& checked) {
  const uint32_t w = set.width(), h = set.height();
  for (int p = 0; p < 2; ++p) {
    auto correction = std::make_shared<tqa::reduce::CCorrectionReduceObject>();
    // Tables of the recording's size only: a header can claim any size.
    if (uint64_t{w} * h <= (1u << 16)) correction->Create(w, h, p, static_cast<uint8_t>(1 + (choice + p) % 7));
    checked([&] { return set.UpdateReduceObject(correction); });
  }
  auto fov = std::make_shared<tqa::reduce::CFOVReduceObject>();
  fov->valid = (choice & 8) == 0;
  fov->iHFov = 1.25;
  fov->iVFov = 0.75;
  checked([&] { return set.UpdateReduceObject(fov); });
  auto rcal = std::make_shared<tqa::reduce::CRCalReduceObject>();
  rcal->calFile.SetTag("Camera", "fuzz");
  checked([&] { return set.UpdateReduceObject(rcal); });
  auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
  workspace->workspaceText = "<settings/>";
  checked([&] { return set.UpdateReduceObject(workspace); });
  using tqa::reduce::CCorrectionReduceObject, tqa::reduce::CRCalReduceObject, tqa::reduce::CWorkspaceReduceObject;
  if ((choice & 16) != 0) checked([&] { return set.RemoveReduceObject(0, CCorrectionReduceObject::typeID, choice & 1); });
  if ((choice & 32) != 0) checked([&] { return set.RemoveReduceObject(0, CRCalReduceObject::typeID, -1); });
  if ((choice & 64) != 0) checked([&] { return set.RemoveReduceObject(0, CWorkspaceReduceObject::typeID, -1); });
}

void Read(CKVMOVImagerFile& set, size_t inputSize) {
  tqa::reduce::CReduceObjectArray records;
  (void)set.GetReduceObjects(records);
  const uint64_t frameSize = uint64_t{set.width()} * set.height() * tqa::file::kvmov::BytesPerPixel(set.dataType());
  if (set.numFrames() == 0 || frameSize == 0 || frameSize > inputSize) return;
  std::vector<uint8_t> pixels(frameSize);
  for (uint32_t n = 0; n < set.numFrames() && n < 4; ++n) {
    uint8_t preset = 0;
    (void)set.GetFrame(tqa::TypedImageView(pixels.data(), set.dataType(), set.width(), set.height()), n, preset, records);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  const tqatest::ScratchFolder scratch("kvmovupdate");
  scratch.PutCutInput(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                      {L"r-PS0.kvmov", L"r-PS1.kvmov", L"r.inc", L"r.cal", L"r-PS0.kqg"});
  tqa::IFileSystem* fs = tqa::fileSystem();
  const std::wstring path = scratch.path(L"r-PS0.kvmov");
  const uint32_t flags = (data[0] & 128) != 0 ? 0 : tqa::file::kFlagWholeFileSet;
  {
    CKVMOVImagerFile set;
    if (!set.Open(fs, path, flags)) return 0;
    Update(set, data[0], SChecked{scratch, path, flags, set.numFrames()});
    set.Close();
  }
  CKVMOVImagerFile set;
  if (set.Open(fs, path, flags)) Read(set, size);
  return 0;
}
