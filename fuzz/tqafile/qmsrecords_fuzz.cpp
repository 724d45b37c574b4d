// Arbitrary bytes as a QMS file that is changed and extracted: its records handed out,
// a Workspace record rewritten (its size from the input) and removed on a writable memory
// copy, then the file extracted into a memory file with a range, preset and decimation
// taken from the input, and the output opened again. A change that fails leaves the bytes
// as they were; one that reports success leaves a file that opens with the frames it had.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

std::vector<uint8_t> Bytes(tqa::file::CQMSImagerFile& qms) {
  const auto* f = static_cast<const tqa::CMemFile*>(qms.file());
  return std::vector<uint8_t>(f->data(), f->data() + f->size());
}

uint32_t Frames(tqa::file::CQMSImagerFile& qms) { return qms.numStreams() > 0 ? qms.stream(0)->numFrames() : 0; }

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
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  const uint8_t knob = data[size - 1], knob2 = data[size - 2];
  {
    tqa::file::CQMSImagerFile qms;
    if (!OpenCopy(qms, data, size)) return 0;
    tqa::reduce::CReduceObjectArray records;
    // A read refused is the input's affair: only crashes and the sanitizers' findings count.
    (void)qms.GetReduceObjects(records);
    auto workspace = std::make_shared<tqa::reduce::CWorkspaceReduceObject>();
    workspace->workspaceText.assign(size_t{knob} * 3, 'w');
    workspace->preset = knob2 & 1 ? 0xFF : knob2 & 7;
    const uint32_t frames = Frames(qms);
    const auto checked = [&](bool changed, const std::vector<uint8_t>& before) {
      const std::vector<uint8_t> after = Bytes(qms);
      if (!changed) {
        if (after != before) std::abort();  // refused, yet the bytes changed
        return;
      }
      tqa::file::CQMSImagerFile again;
      if (!OpenCopy(again, after.data(), after.size()) || Frames(again) != frames) std::abort();
    };
    std::vector<uint8_t> before = Bytes(qms);
    checked(qms.UpdateReduceObject(workspace), before);
    if (knob & 1) {
      before = Bytes(qms);
      checked(qms.RemoveReduceObject(0, tqa::reduce::CWorkspaceReduceObject::typeID, -1), before);
    }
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
