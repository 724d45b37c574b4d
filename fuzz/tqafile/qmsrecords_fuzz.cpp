// Arbitrary bytes as a QMS file that is changed and extracted: its records handed out,
// a Workspace record rewritten (its size from the input) and removed on a writable memory
// copy, then the file extracted into a memory file with a range, preset and decimation
// taken from the input, and the output opened again.
#include <cstdint>
#include <memory>
#include <string>

#include "tqa/memfile.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

bool OpenCopy(tqa::file::CQMSImagerFile& qms, const uint8_t* data, size_t size) {
  auto memory = std::make_unique<tqa::CMemFile>();
  if (size > 0) memory->Write(data, static_cast<uint32_t>(size));
  memory->SeekToBegin();
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  return qms.Open(std::move(file), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || size < 4) return 0;
  const uint8_t knob = data[size - 1], knob2 = data[size - 2];
  {
    tqa::file::CQMSImagerFile qms;
    if (!OpenCopy(qms, data, size)) return 0;
    tqa::reduce::CReduceObjectArray records;
    qms.GetReduceObjects(records);
    auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
    workspace->workspaceText.assign(size_t{knob} * 3, 'w');
    workspace->preset = knob2 & 1 ? 0xFF : knob2 & 7;
    qms.UpdateReduceObject(workspace);
    if (knob & 1) qms.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1);
    // What the rewrite left must still open.
    const tqa::CMemFile* changed = static_cast<tqa::CMemFile*>(qms.file());
    tqa::file::CQMSImagerFile again;
    OpenCopy(again, changed->data(), changed->size());
  }
  tqa::file::CQMSImagerFile qms;
  if (!OpenCopy(qms, data, size)) return 0;
  tqa::file::IImagerFile::SExtractOptions options;
  options.stream = (knob2 >> 4) % 3 - 1;
  options.preset = (knob >> 4) % 3 - 1;
  options.startFrame = knob2 & 3;
  options.endFrame = knob & 2 ? 0xFFFFFFFF : knob2 & 15;
  options.decimation = (knob >> 2) & 3;
  tqa::CMemFile target;
  if (qms.Extract(&target, options)) {
    tqa::file::CQMSImagerFile out;
    if (!OpenCopy(out, target.data(), target.size())) std::abort();  // a finished extract opens
  }
  return 0;
}
