// Arbitrary bytes as a QMS file: the probe, then open and read every stream's frames (the
// first ones), times, presets, the nearest frame to a time and abated frames, into views
// of the stream's shape.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto memory = std::make_unique<tqa::CMemFile>();
  if (size > 0) memory->Write(data, static_cast<uint32_t>(size));
  memory->SeekToBegin();
  const bool probe = tqa::file::CQMSImagerFile::CanOpenFile(memory.get(), 0);
  memory->SeekToBegin();
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  tqa::file::CQMSImagerFile qms;
  if (!qms.Open(std::move(file), (size & 1) ? 0x1000 : 0)) {
    if (!file) std::abort();  // a refused file goes back to the caller
    return 0;
  }
  if (!probe) std::abort();  // what opens is identified
  for (uint16_t i = 0; i < std::min<uint16_t>(qms.numStreams(), 4); ++i) {
    auto* s = static_cast<tqa::file::CQMSImagerFileStream*>(qms.stream(i));
    const uint64_t width = s->width(), height = s->height();
    const uint64_t bytes = width * height * 8;
    if (bytes > (uint64_t{16} << 20)) continue;
    std::vector<uint8_t> frame(bytes), map(width * height);
    tqa::reduce::CReduceObjectArray records;
    const uint32_t frames = std::min<uint32_t>(s->numFrames(), 16);
    for (uint32_t n = 0; n <= frames; ++n) {
      uint8_t preset = 0;
      (void)s->GetFrame(tqa::TypedImageView(frame.data(), s->dataType(), width, height), n, preset, records);
      // A read refused is the input's affair: only crashes and the sanitizers' findings count.
      (void)s->GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt8, bytes, 1), n);
      (void)s->GetAbatedFrame(tqa::TypedImageView(frame.data(), s->dataType(), width, height), n,
                              tqa::TypedImageView(map.data(), tqa::EDataType::UInt8, width, height), records);
      s->GetPreset(n);
      s->GetTime(n);
    }
    if (s->numFrames() > 0) s->GetNearestFrameToTime(s->GetTime(s->numFrames() / 2));
    bool presets[8];
    s->GetAvailablePresets(tqa::Span<bool>(presets, 8));
    s->GetAbatedPresets(tqa::Span<bool>(presets, 8));
  }
  return 0;
}
