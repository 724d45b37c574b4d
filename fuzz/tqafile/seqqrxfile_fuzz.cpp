// Arbitrary bytes as a SEQ-QRX recording: probe, open it from a stream, then read every
// frame's pixels and records. The probe takes what the open takes; the frame table is
// bounded by the bytes; a frame too large for the input cannot be read whole, so its view
// is not allocated.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/reduceobjectarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto f = tqa::CMemFile::Create();
  if (size > 0) f->Write(data, static_cast<uint32_t>(size));
  f->SeekToBegin();
  const bool probe = tqa::file::CSEQQRXImagerFile::CanOpenFile(f.get(), 0);
  if (f->GetPosition() != 0) std::abort();
  tqa::file::CSEQQRXImagerFile seq;
  // The probe and the open walk alike: they take the same files.
  const bool opened = seq.Open(std::move(f), 0);
  if (opened != probe) std::abort();
  if (!opened) return 0;
  if (seq.numFrames() == 0 || seq.width() > 2048 || seq.height() > 1536) std::abort();
  // Every frame is held to the bytes.
  for (const auto& m : seq.frames()) {
    if (m.offset < 0 || m.size <= 0 || m.offset + m.size > static_cast<int64_t>(size)) std::abort();
  }
  const uint64_t pixels = uint64_t{seq.width()} * seq.height();
  // A half-size frame stores a quarter of its pixels; PNG and JPEG-LS compress.
  std::vector<uint16_t> frame(pixels <= 64 * size + 4096 ? pixels : 0);
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t i = 0; i <= seq.numFrames(); ++i) {
    uint8_t preset = 0xEE;
    bool got = false;
    if (!frame.empty()) {
      got = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, seq.width(), seq.height()), i,
                         preset, records);
    }
    if (got && (preset != 0 || i == seq.numFrames())) std::abort();
    if (seq.GetReduceObjectsForFrame(i, preset, records) && i == seq.numFrames()) std::abort();
  }
  seq.Close();
  return 0;
}
