// Arbitrary bytes as a one-file SEQ-OSP recording: probe, open it from a stream, read
// every frame and its records, then the recording's records. A counted frame lies whole
// in the input, so its view never needs more memory than the input holds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  f->SeekToBegin();
  const bool probe = tqa::file::CSEQImagerFile::CanOpenFile(f.get(), 0);
  f->SeekToBegin();
  tqa::file::CSEQImagerFile seq;
  std::unique_ptr<tqa::IFile> stream = std::move(f);
  if (!seq.Open(std::move(stream), 0)) {
    // A refused stream stays the caller's.
    if (stream == nullptr) std::abort();
    return 0;
  }
  if (!probe) std::abort();
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  if (pixels * 2 > size) std::abort();
  std::vector<uint16_t> frame(pixels);
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i <= seq.numFrames(); ++i) {
    uint8_t preset = 0xEE;
    const bool got = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(), seq.height()),
                                  i, preset, records);
    if (got && (preset != 0 || i == seq.numFrames())) std::abort();
    if (seq.GetReduceObjectsForFrame(i, preset, records) && i == seq.numFrames()) std::abort();
  }
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)seq.GetReduceObjects(records);
  seq.Close();
  return 0;
}
