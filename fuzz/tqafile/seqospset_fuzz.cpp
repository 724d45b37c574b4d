// Arbitrary bytes as a SEQ-OSP preset set: the input is cut into the files of presets 0 to
// 3 ("-PS0.seq" to "-PS3.seq"), and the set is listed, probed and opened by the path of one
// of them (the first byte chooses which) as a whole set; then every frame is mapped to its
// preset and read with its records, and the set's records are read. The frames of each
// preset lie whole in its file, so a view never needs more memory than the input holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memfilesystem.h"
#include "sidefiles.h"
#include "tqa/log.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                       {L"/s/r-PS0.seq", L"/s/r-PS1.seq", L"/s/r-PS2.seq", L"/s/r-PS3.seq"});
  const std::wstring path = L"/s/r-PS" + std::to_wstring(data[0] % 4) + L".seq";
  using tqa::file::CSEQImagerFile;
  std::vector<std::wstring> names;
  CSEQImagerFile::GetFileSet(names, &fs, path, tqa::file::kFlagWholeFileSet);
  CSEQImagerFile::CanOpen(&fs, path, tqa::file::kFlagWholeFileSet);
  CSEQImagerFile seq;
  if (!seq.Open(&fs, path, tqa::file::kFlagWholeFileSet)) return 0;
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  if (pixels * 2 > size) std::abort();
  tqa::reduce::CReduceObjectArray records;
  // A read refused is the input's affair: only crashes and the sanitizers' findings count.
  (void)seq.GetReduceObjects(records);
  bool presets[8] = {};
  seq.GetAvailablePresets(tqa::Span<bool>(presets, 8));
  std::vector<uint16_t> frame(pixels);
  const uint32_t frames = seq.numFrames();
  for (uint32_t i = 0; i <= frames && i < 16; ++i) {
    uint8_t preset = 0xEE;
    const bool got =
        seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(), seq.height()), i, preset,
                     records);
    if (got && (i == frames || preset >= CSEQImagerFile::kPresets)) std::abort();
    (void)seq.GetReduceObjectsForFrame(i, preset, records);
    seq.GetPreset(i);
    seq.GetPresetFrame(i);
  }
  return 0;
}
