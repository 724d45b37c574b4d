// Arbitrary bytes as a SEQ-KQE-OST recording: opened, then every frame, each frame's
// record objects and those of the file read. Windows that would reach past their frame's
// element are refused, so a frame never reads more than the input holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memfilesystem.h"
#include "tqafile/seqkqeostfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqatest::MemFileSystem fs;
  fs.Put(L"/r.kqe", std::string(reinterpret_cast<const char*>(data), size));
  const bool probe = tqa::file::CSEQKQEOSTImagerFile::CanOpen(&fs, L"/r.kqe", 0);
  tqa::file::CSEQKQEOSTImagerFile seq;
  if (!seq.Open(&fs, L"/r.kqe", 0)) return 0;
  if (!probe) std::abort();
  // Every counted frame lies in the input.
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  if (pixels * 2 > size || uint64_t{seq.numFrames()} * tqa::file::CSEQKQEOSTImagerFile::kHeaderSize > size) {
    std::abort();
  }
  std::vector<uint16_t> frame(pixels);
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i <= seq.numFrames(); ++i) {
    uint8_t preset = 1;
    const bool read = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(),
                                                       seq.height()),
                                   i, preset, records);
    if (read && (preset != 0 || i == seq.numFrames())) std::abort();
    uint8_t other = 1;
    if (seq.GetReduceObjectsForFrame(i, other, records) != read) std::abort();
  }
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)seq.GetReduceObjects(records);
  return 0;
}
