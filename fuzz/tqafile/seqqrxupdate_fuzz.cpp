// Arbitrary bytes as a SEQ-QRX recording in a writable memory stream, changed in place:
// each update and removal of the correction tables, the field of view and the workspace
// on its own copy. Whatever the containers claim, the change either fails or leaves a
// file whose frame table the object still walks and that opens again with the frames it
// had (a failed change leaves the bytes that opened): anything else aborts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace {

namespace red = tqa::reduce;

void Change(const uint8_t* data, size_t size, int op) {
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  f->SeekToBegin();
  tqa::file::CSEQQRXImagerFile seq;
  if (!seq.Open(std::move(f), 0)) return;
  const uint32_t frames = seq.numFrames();
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  auto correction = std::make_shared<red::CCorrectionReduceObject>();
  correction->preset = 0;
  // A correction of the recording's size only when it is small: the tables are allocated.
  if (pixels <= 65536)
    correction->Create(seq.width(), seq.height(), 0, op == 0 ? red::CCorrectionReduceObject::kGains : 7);
  auto fov = std::make_shared<red::CFOVReduceObject>();
  fov->valid = true;
  fov->cameraIFovValid = (op & 1) != 0;
  auto workspace = std::make_shared<red::CWorkspaceReduceObject>();
  workspace->valid = true;
  workspace->workspaceText.assign(static_cast<size_t>(op) * 37 + 5, 'w');
  switch (op) {
    case 0:
    case 1: seq.UpdateReduceObject(correction); break;
    case 2: seq.UpdateReduceObject(fov); break;
    case 3: seq.UpdateReduceObject(workspace); break;
    case 4: seq.RemoveReduceObject(0, red::CCorrectionReduceObject::typeID, 0); break;
    case 5: seq.RemoveReduceObject(0, red::CFOVReduceObject::typeID, -1); break;
    default: seq.RemoveReduceObject(0, red::CWorkspaceReduceObject::typeID, -1); break;
  }
  red::CReduceObjectArray records;
  for (uint32_t i = 0; i < seq.numFrames() && i < 64; ++i) {
    uint8_t preset = 0xEE;
    if (seq.GetReduceObjectsForFrame(i, preset, records) && preset != 0) std::abort();
  }
  std::unique_ptr<tqa::IFile> out = seq.ReleaseFile();
  if (out == nullptr) std::abort();
  tqa::file::CSEQQRXImagerFile again;
  if (!again.Open(std::move(out), 0) || again.numFrames() != frames) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  for (int op = 0; op < 7; ++op) Change(data, size, op);
  return 0;
}
