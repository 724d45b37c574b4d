// SEQ-QRX GetFrame of a 640x512 recording (container, basic data, the frame's record
// objects, pixels) beside pread of the frame's pixel bytes from the same file, and of a
// JPEG-LS recording beside bare CharLS decoding the same stream into the same buffer.
// vs_pread is pread's time / ours; vs_charls is our time / CharLS's. GetReduceObjectsForFrame
// (container, basic data, FrameInfo, camera info, factory calibration and object
// parameters) beside pread of the frame's 2,428-byte record.
#include <benchmark/benchmark.h>
#include <charls/charls_jpegls_decoder.h>
#include <charls/charls_jpegls_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "beside.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace {

// Builds small recordings frame by frame in memory, writes them to the temporary folder and times
// the reader on them against the barest way to get the same bytes. Pixels makes the image, Encode
// optionally compresses it, Container wraps it and Write lays eight containers end to end. The raw
// benchmarks open the result twice through OpenRawSample, once with the reader and once as a
// descriptor for pread. The JPEG-LS benchmark keeps the first frame's stream and decodes it
// directly with CharLS. The offsets used by pread rest on the layout Container writes, so the two
// must change together.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 512;
constexpr uint32_t kFrames = 8;
// The pixel data's place in a container: 192 + 2428 + 32 = 2652. Container also spells out 192,
// 2428 and their sum 2620 as literals, which have to follow a change here.
constexpr uint32_t kPixelsAt = 192 + 2428 + 32;

std::vector<uint16_t> Pixels(uint32_t frame) {
  std::vector<uint16_t> p(size_t{kWidth} * kHeight);
  // A smooth ramp that rises by 3 per column, 5 per row and 1 per frame: column 10, row 4 of frame
  // 2 gives 30 + 20 + 2 = 52. The largest value here is 4479, so the mask changes nothing at this
  // size.
  for (size_t j = 0; j < p.size(); ++j) p[j] = static_cast<uint16_t>(((j % kWidth) * 3 + (j / kWidth) * 5 + frame) & 0x3FFF);
  return p;
}

// Compresses one frame and returns the stream, or an empty vector if any CharLS call fails. The
// frame info has to be set before the size estimate, which depends on it; the buffer is allocated
// to that estimate and cut to the bytes really written at the end.
std::vector<uint8_t> Encode(const std::vector<uint16_t>& pixels) {
  std::vector<uint8_t> s;
  charls_jpegls_encoder* enc = charls_jpegls_encoder_create();
  const charls_frame_info info{kWidth, kHeight, 16, 1};
  size_t capacity = 0, written = 0;
  if (static_cast<int>(charls_jpegls_encoder_set_frame_info(enc, &info)) == 0 &&
      static_cast<int>(charls_jpegls_encoder_get_estimated_destination_size(enc, &capacity)) == 0) {
    s.resize(capacity);
    // The last argument of the encoding call is the stride; 0 lets CharLS work it out from the
    // width.
    if (static_cast<int>(charls_jpegls_encoder_set_destination_buffer(enc, s.data(), s.size())) != 0 ||
        static_cast<int>(charls_jpegls_encoder_encode_from_buffer(enc, pixels.data(), pixels.size() * 2, 0)) != 0 ||
        static_cast<int>(charls_jpegls_encoder_get_bytes_written(enc, &written)) != 0) {
      written = 0;
    }
  }
  charls_jpegls_encoder_destroy(enc);
  s.resize(written);
  return s;
}

// Stores in the host's byte order; memcpy allows any alignment, but nothing checks the range, so
// at + 4 must lie within the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// One container as the format writes later frames: header, two slots, basic data, the
// 32-byte pixel header and the pixel data.
std::vector<uint8_t> Container(uint16_t subtype, const void* data, size_t bytes) {
  // Zero-filled, so fields not set below, the 32-byte pixel header among them, stay 0. A raw frame
  // makes 2652 + 655,360 = 658,012 bytes.
  std::vector<uint8_t> c(kPixelsAt + bytes, 0);
  std::memcpy(c.data(), "QRX\0", 4);
  Put32(c, 20, 100);
  Put32(c, 24, 64);
  Put32(c, 28, 2);
  Put32(c, 32, 3);
  Put16(c, 36, 1);
  // The last two values are the record's offset and length, the same ones kPixelsAt is built from.
  const uint32_t slot0[] = {32, 105, 1, 192, 2428};
  Put32(c, 64, slot0[0]);
  for (int k = 1; k < 5; ++k) Put32(c, 64 + 4 * static_cast<size_t>(k), slot0[k]);
  Put16(c, 96, 1);
  Put16(c, 98, subtype);
  Put32(c, 100, 100);
  Put32(c, 104, 2);
  // The second slot points right behind the record, 192 + 2428, and its length includes the
  // 32-byte pixel header: 655,392 for a raw frame.
  Put32(c, 108, 2620);
  Put32(c, 112, static_cast<uint32_t>(32 + bytes));
  Put16(c, 192, 2);                                          // native byte order
  // Last column and row are inclusive, hence 639 and 511.
  Put16(c, 192 + 12, kWidth - 1);                            // lastX
  Put16(c, 192 + 16, kHeight - 1);                           // lastY
  std::memcpy(c.data() + kPixelsAt, data, bytes);
  return c;
}

// Returns the path even if the file could not be created; callers notice when opening it fails.
// firstStream, if given, receives the compressed data of frame 0 and is left alone for raw
// recordings.
std::string Write(const char* name, bool jpegls, std::vector<uint8_t>* firstStream) {
  const char* tmp = std::getenv("TMPDIR");
  std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    for (uint32_t i = 0; i < kFrames; ++i) {
      const auto pixels = Pixels(i);
      std::vector<uint8_t> c;
      if (jpegls) {
        const auto s = Encode(pixels);
        if (i == 0 && firstStream != nullptr) *firstStream = s;
        c = Container(4, s.data(), s.size());
      } else {
        c = Container(2, pixels.data(), pixels.size() * 2);
      }
      std::fwrite(c.data(), 1, c.size(), f);
    }
    std::fclose(f);
  }
  return p;
}

// The raw recording, opened by path and by descriptor; false, the error set, without it.
struct SRawSample {
  std::string path;
  tqa::file::CSEQQRXImagerFile seq;
  int fd = -1;
  int64_t frameBytes = 0;
  // Runs before the members are destroyed, so the name is removed while seq may still have the
  // file open, which POSIX permits. The defaults, -1 and an empty path, let it work on a sample
  // that was only partly set up.
  ~SRawSample() {
    if (fd >= 0) close(fd);
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Fills the caller's sample in place, since its destructor owns the descriptor and the file; after
// a false return that destructor still cleans up.
bool OpenRawSample(benchmark::State& state, const char* name, SRawSample& s) {
  s.path = Write(name, false, nullptr);
  s.fd = open(s.path.c_str(), O_RDONLY);
  if (!s.seq.Open(tqa::fileSystem(), tqa::towide(s.path), 0) || s.fd < 0 || s.seq.numFrames() != kFrames) {
    state.SkipWithError("no sample");
    return false;
  }
  // Taken from frame 0 and valid for the others only because raw containers are equally long;
  // compressed ones can differ in length. The frame count was checked above, so element 0 exists.
  s.frameBytes = s.seq.frames()[0].size;
  return true;
}

void BM_SeqQrxGetFrameRaw(benchmark::State& state) {
  SRawSample sample;
  if (!OpenRawSample(state, "tqa_seqqrx_bench.seq", sample)) return;
  auto& seq = sample.seq;
  const int fd = sample.fd;
  const int64_t frameBytes = sample.frameBytes;
  tqa::reduce::CReduceObjectArray records;
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  const size_t bytes = frame.size() * 2;
  // Separate counters let both sides walk through all eight frames on their own, whatever the
  // order they are called in.
  uint32_t i = 0, j = 0;
  tqabench::Beside(
      state, "vs_pread", tqabench::kRate,
      [&] {
        uint8_t preset = 0;
        const bool ok = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), i,
                                     preset, records);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(frame.data());
        i = (i + 1) % kFrames;
      },
      [&] {
        // Frame 1, for example, is read from 658,012 + 2652 = 660,664.
        const ssize_t n = pread(fd, frame.data(), bytes, static_cast<off_t>(j * frameBytes + kPixelsAt));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame.data());
        j = (j + 1) % kFrames;
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_SeqQrxGetFrameJpegLs(benchmark::State& state) {
  std::vector<uint8_t> stream;
  const std::string path = Write("tqa_seqqrx_bench_jls.seq", true, &stream);
  tqa::file::CSEQQRXImagerFile seq;
  if (!seq.Open(tqa::fileSystem(), tqa::towide(path), 0) || seq.numFrames() != kFrames || stream.empty()) {
    state.SkipWithError("no sample");
    return;
  }
  tqa::reduce::CReduceObjectArray records;
  std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
  bool ok = true;
  tqabench::Beside(
      state, "vs_charls", tqabench::kTime,
      [&] {
        uint8_t preset = 0;
        // Frame 0 every time, because stream holds only that frame and both sides must decode the
        // same data.
        ok = seq.GetFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0, preset,
                          records) && ok;
        benchmark::DoNotOptimize(frame.data());
      },
      [&] {
        // A new decoder for each round, so its creation and destruction are part of the time. The
        // header must be read before decoding, as it supplies the image's size and depth.
        charls_jpegls_decoder* d = charls_jpegls_decoder_create();
        const bool done =
            static_cast<int>(charls_jpegls_decoder_set_source_buffer(d, stream.data(), stream.size())) == 0 &&
            static_cast<int>(charls_jpegls_decoder_read_header(d)) == 0 &&
            static_cast<int>(charls_jpegls_decoder_decode_to_buffer(d, frame.data(), frame.size() * 2, 0)) == 0;
        charls_jpegls_decoder_destroy(d);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(frame.data());
      });
  if (!ok) state.SkipWithError("refused");
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size() * 2));
}

void BM_SeqQrxGetReduceObjectsForFrame(benchmark::State& state) {
  SRawSample sample;
  if (!OpenRawSample(state, "tqa_seqqrx_bench_records.seq", sample)) return;
  auto& seq = sample.seq;
  const int fd = sample.fd;
  const int64_t frameBytes = sample.frameBytes;
  tqa::reduce::CReduceObjectArray records;
  // As long as the record in Container's first slot; the read below starts at 192 within a frame,
  // so frame 3 is read from 3 * 658,012 + 192 = 1,974,228.
  std::vector<uint8_t> record(2428);
  uint32_t i = 0, j = 0;
  bool ok = true;
  tqabench::Beside(
      state, "vs_pread", tqabench::kRate,
      [&] {
        uint8_t preset = 0;
        ok = seq.GetReduceObjectsForFrame(i, preset, records) && ok;
        i = (i + 1) % kFrames;
      },
      [&] {
        const ssize_t n = pread(fd, record.data(), record.size(), static_cast<off_t>(j * frameBytes + 192));
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(record.data());
        j = (j + 1) % kFrames;
      });
  if (!ok) state.SkipWithError("refused");
}

}  // namespace

// No fixed iteration count here: the library repeats until the timing is long enough. The three
// benchmarks use different file names, so none reads another's sample.
BENCHMARK(BM_SeqQrxGetReduceObjectsForFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeqQrxGetFrameRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeqQrxGetFrameJpegLs)->Unit(benchmark::kMicrosecond);
