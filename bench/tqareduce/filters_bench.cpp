// Frame filters at 640 x 512 and 4096 x 4096, each beside its limit in one run: the Basic
// filter's raw uint16 copy beside memcpy of the same bytes; its 16-bit JPEG-LS decode
// beside CharLS's C interface decoding the same stream into the same buffer; the Generic
// filter's grey frame with a shift and a mask beside memcpy; the QX7 filter's infrared
// frame (pixels and trailer) byte-swapped and turned beside memcpy, and its JPEG-LS frame
// beside CharLS decoding the same stream.
#include <benchmark/benchmark.h>
#include <charls/charls_jpegls_decoder.h>
#include <charls/charls_jpegls_encoder.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/genericfilter.h"
#include "tqareduce/qx7filter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

// 12 significant bits with some noise, as a camera delivers them.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h) {
  // Two bytes a pixel in the host's byte order, rows packed without padding.
  std::vector<uint8_t> bytes(size_t{w} * h * 2);
  uint32_t x = 12345;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    // A linear congruential step that relies on unsigned wrap-around. The fixed seed gives the
    // same frame in every run.
    x = x * 1664525u + 1013904223u;
    // A diagonal ramp plus noise of 0 to 15 from the generator's top four bits. At 640 x 512 the
    // largest possible sum is 2000 + 639 + 511 + 15 = 3165, so the mask changes nothing. At 4096 x
    // 4096 sums reach 10205 and the ramp wraps at 4096, which adds sharp edges for JPEG-LS to
    // code.
    const uint16_t v = static_cast<uint16_t>((2000 + (i % w) + (i / w) + (x >> 28)) & 0xFFF);
    std::memcpy(&bytes[2 * i], &v, 2);
  }
  return bytes;
}

// Builds the frame for a size on first use and keeps it. References into a std::map survive later
// insertions, so callers may hold one while other sizes are added.
const std::vector<uint8_t>& Raw(uint32_t w, uint32_t h) {
  static std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> frames;
  auto& f = frames[{w, h}];
  if (f.empty()) f = Frame(w, h);
  return f;
}

// Encodes Raw's frame once for each size, outside the timed loops. An empty entry counts as not
// built, so a failed encoding is tried again at the next call.
const std::vector<uint8_t>& JpegLs(uint32_t w, uint32_t h) {
  static std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> streams;
  auto& s = streams[{w, h}];
  if (!s.empty()) return s;
  const auto& raw = Raw(w, h);
  charls_jpegls_encoder* enc = charls_jpegls_encoder_create();
  // The stream is declared as 16 bits and one component, although the samples use only the low 12
  // bits.
  const charls_frame_info info{w, h, 16, 1};
  size_t capacity = 0;
  size_t written = 0;
  if (static_cast<int>(charls_jpegls_encoder_set_frame_info(enc, &info)) == 0 &&
      static_cast<int>(charls_jpegls_encoder_get_estimated_destination_size(enc, &capacity)) == 0) {
    // The buffer starts at the encoder's estimate and is cut to the bytes really written after the
    // encoder, which writes into it, is gone.
    s.resize(capacity);
    if (static_cast<int>(charls_jpegls_encoder_set_destination_buffer(enc, s.data(), s.size())) != 0 ||
        static_cast<int>(charls_jpegls_encoder_encode_from_buffer(enc, raw.data(), raw.size(), 0)) != 0 ||
        static_cast<int>(charls_jpegls_encoder_get_bytes_written(enc, &written)) != 0) {
      // A failure in any step drops the partial output: the resize below then leaves an empty
      // stream.
      written = 0;
    }
  }
  charls_jpegls_encoder_destroy(enc);
  s.resize(written);
  return s;
}

uint32_t W(const benchmark::State& state) { return static_cast<uint32_t>(state.range(0)); }
uint32_t H(const benchmark::State& state) { return static_cast<uint32_t>(state.range(1)); }

// Counts decoded pixel bytes for the JPEG-LS runs too, not compressed ones, so all rates in this
// file compare directly. The cast comes first to keep the product in 64 bits: one 4096 x 4096
// frame is already 33,554,432 bytes.
void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W(state) * H(state) * 2);
}

void BM_Memcpy(benchmark::State& state) {
  const auto& raw = Raw(W(state), H(state));
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), raw.data(), raw.size());
    // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

// Parses the frame into a uint16 view of the benchmark's size once an iteration.
void ParseFrames(benchmark::State& state, tqa::reduce::IFilter& f, const std::vector<uint8_t>& frame, tqa::SGuid type,
                 tqa::reduce::CReduceObjectArray& objects) {
  // Allocated once, so the loop times parsing and not allocation. The caller supplies objects
  // because some filters take settings from it.
  std::vector<uint8_t> out(size_t{W(state)} * H(state) * 2);
  const tqa::TypedImageView view(out.data(), tqa::EDataType::UInt16, W(state), H(state));
  uint8_t preset = 0;
  for (auto _ : state) {
    if (!f.ParseFrame(frame, type, W(state), H(state), 0, view, objects, preset)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_BasicRawUInt16(benchmark::State& state) {
  tqa::reduce::CBasicFilter f;
  tqa::reduce::CReduceObjectArray objects;
  ParseFrames(state, f, Raw(W(state), H(state)), tqa::kPixelTypeGrayscaleUInt16, objects);
}

// The limit for BM_BasicJpegLs16: the same cached stream, with decoder creation and destruction
// inside the timing.
void BM_CharLSDecode16(benchmark::State& state) {
  const auto& stream = JpegLs(W(state), H(state));
  std::vector<uint8_t> out(size_t{W(state)} * H(state) * 2);
  for (auto _ : state) {
    charls_jpegls_decoder* d = charls_jpegls_decoder_create();
    charls_spiff_header spiff{};
    int32_t found = 0;
    // The calls have to come in this order, since CharLS accepts the SPIFF header read only before
    // the JPEG-LS header read. The first failure stops the chain. The last argument, a stride of
    // 0, means packed rows.
    const bool ok = static_cast<int>(charls_jpegls_decoder_set_source_buffer(d, stream.data(), stream.size())) == 0 &&
                    static_cast<int>(charls_jpegls_decoder_read_spiff_header(d, &spiff, &found)) == 0 &&
                    static_cast<int>(charls_jpegls_decoder_read_header(d)) == 0 &&
                    static_cast<int>(charls_jpegls_decoder_decode_to_buffer(d, out.data(), out.size(), 0)) == 0;
    // Runs before the result is looked at, so a refused stream doesn't leak its decoder.
    charls_jpegls_decoder_destroy(d);
    if (!ok) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  Bytes(state);
}

void BM_BasicJpegLs16(benchmark::State& state) {
  tqa::reduce::CBasicFilter f;
  tqa::reduce::CReduceObjectArray objects;
  ParseFrames(state, f, JpegLs(W(state), H(state)), tqa::reduce::kPixelTypeMono16MJLS, objects);
}

void BM_GenericShiftMask(benchmark::State& state) {
  tqa::reduce::CGenericFilter f;
  tqa::reduce::CReduceObjectArray objects;
  const auto source = objects.GetSourceInfoForStream(0, true);
  // The shift and bit count travel to the filter in the objects array, so they are set before the
  // parsing loop starts.
  source->adBitShift = 2;
  source->adBits = 14;
  ParseFrames(state, f, Raw(W(state), H(state)), tqa::kPixelTypeGrayscaleUInt16, objects);
}

// The trailer of the platform's infrared frames: the basic-data record in native order
// behind the index, and the pixel byte order word.
std::vector<uint8_t> Trailer(uint16_t order) {
  // A 104-byte index followed by the 2428-byte record, 2532 bytes in all. Bytes not written below
  // stay zero.
  std::vector<uint8_t> t(104 + 2428, 0);
  // Four bytes: the three letters and the literal's terminating zero.
  std::memcpy(t.data(), "QRX", 4);
  const uint16_t basicData = 32, pixels = 1, native = 2;
  const uint32_t offset = 104, size = 2428;
  // The index entry for the record: its id at 64, its offset at 76 and its size at 80. The offset
  // counts from the start of the trailer, not of the frame, so 104 is right whatever comes before
  // it.
  std::memcpy(&t[64], &basicData, 2);
  std::memcpy(&t[76], &offset, 4);
  std::memcpy(&t[80], &size, 4);
  // The second entry, whose id is at 96, carries the byte order word itself at 98 instead of an
  // offset.
  std::memcpy(&t[96], &pixels, 2);
  std::memcpy(&t[98], &order, 2);
  std::memcpy(&t[104], &native, 2);
  return t;
}

// Appends the trailer directly to head. A raw 640 x 512 frame becomes 655,360 + 2532 = 657,892
// bytes, built once before the timing.
void QX7Frames(benchmark::State& state, tqa::SGuid type, const std::vector<uint8_t>& head, uint16_t order) {
  std::vector<uint8_t> frame = head;
  const auto trailer = Trailer(order);
  frame.insert(frame.end(), trailer.begin(), trailer.end());
  tqa::reduce::CQX7Filter f;
  tqa::reduce::CReduceObjectArray objects;
  ParseFrames(state, f, frame, type, objects);
}

// Order 1 marks the pixels as swapped; the other two QX7 runs pass 0.
void BM_QX7IRByteSwap(benchmark::State& state) {
  QX7Frames(state, tqa::reduce::kPixelTypeQX7IRGigE, Raw(W(state), H(state)), 1);
}

void BM_QX7IRFlip(benchmark::State& state) {
  QX7Frames(state, tqa::reduce::kPixelTypeQX7IRGigEFlipped, Raw(W(state), H(state)), 0);
}

void BM_QX7JpegLs(benchmark::State& state) {
  const auto& stream = JpegLs(W(state), H(state));
  const auto n = static_cast<uint32_t>(stream.size());
  // The stream's length as four bytes, most significant first: 0x00012345 is stored as 00 01 23
  // 45. It tells where the stream stops and the trailer begins.
  std::vector<uint8_t> head = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  head.insert(head.end(), stream.begin(), stream.end());
  QX7Frames(state, tqa::reduce::kPixelTypeW5DMJLS, head, 0);
}

// Width first, then height, the order in which W and H read the arguments.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096})->Unit(benchmark::kMicrosecond); }

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_BasicRawUInt16)->Apply(Sizes);
BENCHMARK(BM_GenericShiftMask)->Apply(Sizes);
BENCHMARK(BM_CharLSDecode16)->Apply(Sizes);
BENCHMARK(BM_BasicJpegLs16)->Apply(Sizes);
BENCHMARK(BM_QX7IRByteSwap)->Apply(Sizes);
BENCHMARK(BM_QX7IRFlip)->Apply(Sizes);
BENCHMARK(BM_QX7JpegLs)->Apply(Sizes);
