// Arbitrary bytes as a SEQ-ULKA recording: opened, then every frame and the record
// objects of the file read. Frames that say their parts lie outside the frame are refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memfilesystem.h"
#include "tqafile/sequlkafile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqatest::MemFileSystem fs;
  fs.Put(L"/r.seq", std::string(reinterpret_cast<const char*>(data), size));
  const bool probe = tqa::file::CSEQULKAImagerFile::CanOpen(&fs, L"/r.seq", 0);
  tqa::file::CSEQULKAImagerFile seq;
  if (!seq.Open(&fs, L"/r.seq", 0)) return 0;
  if (!probe) std::abort();
  // The file holds whole frames, so a frame's pixels fit in the input.
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  if (pixels * 2 > size) std::abort();
  std::vector<uint16_t> frame(pixels);
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i <= seq.numFrames(); ++i) {
    uint8_t preset = 1;
    const bool read = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(),
                                                       seq.height()),
                                   i, preset, records);
    if (read && (preset != 0 || i == seq.numFrames())) std::abort();
    if (seq.GetFrame(frame.data(), i) != read) std::abort();
  }
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)seq.GetReduceObjects(records);
  return 0;
}
