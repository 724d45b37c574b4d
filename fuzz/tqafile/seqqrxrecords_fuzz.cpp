// Arbitrary bytes as a SEQ-QRX recording whose records are read: the first container's
// fusion, field-of-view and correction entries, the last one's measurement block or saved
// workspace, then every frame's records. A recording that gives its records always has
// its workspace settings.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  f->SeekToBegin();
  tqa::file::CSEQQRXImagerFile seq;
  if (!seq.Open(std::move(f), 0)) return 0;
  tqa::reduce::CReduceObjectArray records;
  if (seq.GetReduceObjects(records) &&
      records.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, false) == nullptr) {
    std::abort();
  }
  for (uint32_t i = 0; i < seq.numFrames() && i < 64; ++i) {
    uint8_t preset = 0;
    // A read refused is the input's affair: only crashes and the sanitizers' findings count.
    (void)seq.GetReduceObjectsForFrame(i, preset, records);
  }
  return 0;
}
