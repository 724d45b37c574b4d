// JPEG reading and writing on libjpeg's IJG 6.2 interface.
//
// libjpeg reports a fatal error by calling error_exit, which must not return. Ours formats
// the message and longjmps back to the setjmp of the codec step that was running. Each
// step is a function of its own whose frame holds only plain data, and libjpeg calls back
// only into plain functions, so the jump skips no destructor. C++ objects (the image, the
// option text) live in the callers, outside every jump.

#include "tqa/jpeg.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fmt/format.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "imageio/decodelimits.h"
#include "imageio/radiometricjpeg_internal.h"
#include "imageio/refusal.h"
#include "tqa/memfile.h"

namespace tqa {
namespace {

constexpr uint32_t kStreamBuffer = 4096;
// A progressive file may repeat scans without end; real files have a few dozen.
constexpr int kMaxScans = 1000;

// Each scan of a multi-scan file walks every block of its components once more, whether
// or not the file holds data for them, so the work of a file is the sum over its scans
// of the blocks each covers. A whole file pays at least one bit a block in its first DC
// scan, and encoders write about a dozen scans: the flattest pictures of cjpeg and
// ImageMagick come to some 24 blocks walked a byte. 256 a byte allows 32 scans over every
// block at that one bit; the floor lets small or cut-short files decode whatever their
// ratio.
constexpr uint64_t kWorkPerByte = 256;
constexpr uint64_t kWorkFloor = uint64_t{1} << 22;

// Capped where a product with the size could wrap; no stream comes near.
uint64_t InputBytes(int64_t inputSize) {
  return inputSize > 0 ? std::min(static_cast<uint64_t>(inputSize), uint64_t{1} << 50) : 0;
}

uint64_t WorkBudget(int64_t inputSize) { return std::max(InputBytes(inputSize) * kWorkPerByte, kWorkFloor); }

// A multi-scan file (progressive, or sequential with a scan for each component) is decoded
// through a buffer of every block's coefficients, 128 bytes a block, which libjpeg
// allocates and clears before it reads the first scan. A complete Huffman-coded scan
// spends at least one bit on every block it covers, so a stream holds data for at most 8
// blocks a byte: a buffer larger than that is for blocks the stream has no data for. (An
// arithmetic-coded flat picture can do with less; beyond the floor it is refused too.) The
// floor lets small or cut-short files decode whatever their ratio.
constexpr uint64_t kCoefficientBytesPerByte = 8 * sizeof(JBLOCK);
constexpr uint64_t kCoefficientFloor = uint64_t{4} << 20;
// What libjpeg allocates before its whole-image buffers, at most some rows of each
// component at the widest image: its memory manager is capped at the buffer we allowed
// plus this, so that it fails rather than allocate more than was checked.
constexpr uint64_t kRowBuffers = uint64_t{16} << 20;

uint64_t CoefficientBudget(int64_t inputSize) {
  return std::max(InputBytes(inputSize) * kCoefficientBytesPerByte, kCoefficientFloor);
}

uint64_t RoundUp(uint64_t n, int multiple) {
  const auto m = static_cast<uint64_t>(std::max(multiple, 1));
  return (n + m - 1) / m * m;
}

// The whole-image coefficient buffer libjpeg will allocate for the header read: every
// component's blocks, its rows and columns padded to whole MCUs. 0 for a single-scan file,
// decoded an MCU row at a time.
uint64_t CoefficientBytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& k = cinfo->comp_info[c];
    blocks += RoundUp(k.width_in_blocks, k.h_samp_factor) * RoundUp(k.height_in_blocks, k.v_samp_factor);
  }
  return blocks * sizeof(JBLOCK);
}

struct SErrorRecord {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool inHeader;  // the markers before the first scan are being read
  bool probing;   // only the header is read, to tell a JPEG: warnings are the load's to refuse
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* record = reinterpret_cast<SErrorRecord*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, record->message);
  longjmp(record->jump, 1);
}

// Whether a warning leaves every pixel as the file gives it: an unknown JFIF revision (a
// field nothing here uses), and bytes that are no marker between the segments ahead of the
// first scan (padding some writers leave behind their segments), which libjpeg skips
// before it has read any pixel data. Every other warning is damage that libjpeg papers
// over: a stream that ends early or a segment that ends inside a scan (the rest is decoded
// as zeros, grey), a bad code, a lost restart marker, stray bytes after a scan's data (the
// decoder lost its place in it), an inconsistent progression, a colour transform it
// guesses.
bool Benign(const SErrorRecord& record) {
  const int code = record.pub.msg_code;
  return code == JWRN_JFIF_MAJOR || (code == JWRN_EXTRANEOUS_DATA && record.inHeader);
}

// Trace messages (level 0 and above) are dropped. A warning that is not benign ends the
// step that was running as an error does, with libjpeg's words as the reason: the picture
// it would go on to make is not the one the file holds.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* record = reinterpret_cast<SErrorRecord*>(cinfo->err);
  ++record->pub.num_warnings;
  if (!record->probing && !Benign(*record)) ErrorExit(cinfo);
}

void InstallErrorRecord(SErrorRecord* record) {
  jpeg_std_error(&record->pub);
  record->pub.error_exit = ErrorExit;
  record->pub.emit_message = EmitMessage;
  record->message[0] = '\0';
  record->inHeader = false;
  record->probing = false;
}

// Ends decoding with the text as the reason, from inside libjpeg as its errors do.
[[noreturn]] void Abort(j_common_ptr cinfo, const char* text) {
  auto* record = reinterpret_cast<SErrorRecord*>(cinfo->err);
  std::snprintf(record->message, JMSG_LENGTH_MAX, "%s", text);
  longjmp(record->jump, 1);
}

struct SProgress {
  jpeg_progress_mgr pub;
  uint64_t budget;  // blocks all scans together may walk
  uint64_t work;
  int scan;  // the last scan counted
};

// Called before each step of input: counts every new scan's blocks before it is read. The
// scan's layout is set up once its header has been read, before the first step of its data.
void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* p = reinterpret_cast<SProgress*>(cinfo->progress);
  if (d->input_scan_number == p->scan || d->blocks_in_MCU <= 0) return;
  p->scan = d->input_scan_number;
  if (p->scan > kMaxScans) {
    char text[64];
    std::snprintf(text, sizeof text, "more than %d scans", kMaxScans);
    Abort(cinfo, text);
  }
  p->work += uint64_t{d->MCUs_per_row} * d->MCU_rows_in_scan * static_cast<uint64_t>(d->blocks_in_MCU);
  if (p->work > p->budget) {
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, "scan %d takes the blocks walked to %llu, more than the %llu the stream justifies",
                  p->scan, static_cast<unsigned long long>(p->work), static_cast<unsigned long long>(p->budget));
    Abort(cinfo, text);
  }
}

// ---- source over IFile ----

struct SSource {
  jpeg_source_mgr pub;
  IFile* file;
  JOCTET buffer[kStreamBuffer];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SSource*>(cinfo->src);
  uint32_t n = src->file->Read(src->buffer, kStreamBuffer);
  if (n == 0) {
    // A stream that ends before its end-of-image marker is cut short: the warning ends
    // the decode (it is not benign). A probe reads on to the marker below, which keeps the
    // source's contract that input never runs dry, so that decoding never suspends.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = &cinfo->src[0];
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void InstallSource(j_decompress_ptr cinfo, SSource* src, IFile* file) {
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->file = file;
  cinfo->src = &src->pub;
}

// ---- destination over IFile ----

struct SDestination {
  jpeg_destination_mgr pub;
  IFile* file;
  bool failed;
  JOCTET buffer[kStreamBuffer];
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kStreamBuffer;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
  if (dest->file->Write(dest->buffer, kStreamBuffer) != kStreamBuffer) dest->failed = true;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kStreamBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<SDestination*>(cinfo->dest);
  const uint32_t used = kStreamBuffer - static_cast<uint32_t>(dest->pub.free_in_buffer);
  if (used > 0 && dest->file->Write(dest->buffer, used) != used) dest->failed = true;
  dest->file->Flush();
}

// ---- decoding steps ----

struct SDecoder {
  jpeg_decompress_struct cinfo;
  SErrorRecord error;
  SProgress progress;
  SSource source;
  bool created;
};

// Sets the reason of a refusal of our own; false.
bool Refuse(SDecoder* d, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Refuse(SDecoder* d, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(d->error.message, JMSG_LENGTH_MAX, format, args);
  va_end(args);
  return false;
}

// No destination bound: the decoder allocates its own image.
constexpr uint64_t kAnyDestination = UINT64_MAX;

// Creates the decompressor and reads the header; with start, also checks the colour
// space (grey and colour give RGB, anything else is refused), the size against what the
// input can hold and against the destination's bytes, a multi-scan file's coefficient
// buffer against what the input holds data for and, with the image, may decode to, and
// starts decompression, which reads every scan of a multi-scan file. On failure the
// reason is in the error record.
bool BeginDecode(SDecoder* d, IFile* file, const void* data, size_t size, bool keepApp1,
                 bool start, uint64_t destinationSize) {
  d->created = false;
  InstallErrorRecord(&d->error);
  d->cinfo.err = &d->error.pub;
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  int64_t inputSize = 0;
  if (file != nullptr) {
    InstallSource(&d->cinfo, &d->source, file);
    inputSize = file->GetSize() - file->GetPosition();
  } else {
    jpeg_mem_src(&d->cinfo, static_cast<const unsigned char*>(data),
                 static_cast<unsigned long>(size));
    inputSize = static_cast<int64_t>(size);
  }
  d->progress.pub.progress_monitor = LimitScans;
  d->progress.budget = WorkBudget(inputSize);
  d->progress.work = 0;
  d->progress.scan = 0;
  d->cinfo.progress = &d->progress.pub;
  if (keepApp1) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
  d->error.inHeader = true;
  d->error.probing = !start;
  const int header = jpeg_read_header(&d->cinfo, TRUE);
  d->error.inHeader = false;
  if (header != JPEG_HEADER_OK) return Refuse(d, "no image in the stream");
  if (!start) return true;
  switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      d->cinfo.out_color_space = JCS_RGB;
      break;
    default:  // CMYK, YCCK and unknown layouts do not make RGB rows
      return Refuse(d, "colour space %d does not give RGB", static_cast<int>(d->cinfo.jpeg_color_space));
  }
  const uint64_t limit = detail::DecodedSizeLimit(inputSize);
  const uint64_t bytes = uint64_t{d->cinfo.image_width} * d->cinfo.image_height * 3;
  if (bytes > limit)
    return Refuse(d, "%u x %u pixels, more than %lld bytes of input may decode to", d->cinfo.image_width,
                  d->cinfo.image_height, static_cast<long long>(inputSize));
  if (bytes > destinationSize)
    return Refuse(d, "%u x %u pixels need %llu bytes, the destination holds %llu", d->cinfo.image_width,
                  d->cinfo.image_height, static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(destinationSize));
  const uint64_t coefficients = CoefficientBytes(&d->cinfo);
  if (coefficients > CoefficientBudget(inputSize))
    return Refuse(d, "%u x %u pixels in several scans need %llu bytes of coefficients, more than %lld bytes of input "
                  "hold data for", d->cinfo.image_width, d->cinfo.image_height,
                  static_cast<unsigned long long>(coefficients), static_cast<long long>(inputSize));
  if (coefficients > limit - bytes)
    return Refuse(d, "%u x %u pixels and their %llu bytes of coefficients, more than %lld bytes of input may decode to",
                  d->cinfo.image_width, d->cinfo.image_height, static_cast<unsigned long long>(coefficients),
                  static_cast<long long>(inputSize));
  d->cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(coefficients + kRowBuffers, LONG_MAX));
  if (!jpeg_start_decompress(&d->cinfo)) return Refuse(d, "decompression suspended");
  if (d->cinfo.output_components != 3)
    return Refuse(d, "%d components a pixel where RGB has 3", d->cinfo.output_components);
  return true;
}

bool ReadRows(SDecoder* d, JSAMPROW* rows) {
  if (setjmp(d->error.jump)) return false;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    const JDIMENSION at = d->cinfo.output_scanline;
    if (jpeg_read_scanlines(&d->cinfo, rows + at, d->cinfo.output_height - at) == 0)
      return Refuse(d, "no rows after row %u", at);
  }
  return true;
}

bool FinishDecode(SDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

void EndDecode(SDecoder* d) {
  if (d->created) jpeg_destroy_decompress(&d->cinfo);
  d->created = false;
}

// Rows for a block whose rows are stride bytes apart; null when they cannot be had.
JSAMPROW* RowPointers(uint8_t* base, uint64_t stride, uint64_t height) {
  auto* rows = static_cast<JSAMPROW*>(std::malloc(std::max<uint64_t>(height, 1) * sizeof(JSAMPROW)));
  if (rows == nullptr) return nullptr;
  for (uint64_t r = 0; r < height; ++r) rows[r] = base + r * stride;
  return rows;
}

// Writes every "VOLQ" APP1 segment's data from byte 8 on, in file order. Segments too
// short to hold their header carry no part of the file.
bool Collected(jpeg_saved_marker_ptr m) {
  return m->marker == JPEG_APP0 + 1 && m->data_length >= detail::kRadiometricHeader &&
         std::memcmp(m->data, "VOLQ", 4) == 0;
}

bool CollectRadiometric(j_decompress_ptr cinfo, IFile* radiometric) {
  int64_t total = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
    if (Collected(m)) total += m->data_length - detail::kRadiometricHeader;
  if (auto* mem = dynamic_cast<CMemFile*>(radiometric); mem != nullptr && !mem->SetSize(total))
    return false;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (!Collected(m)) continue;
    const uint32_t n = m->data_length - detail::kRadiometricHeader;
    if (radiometric->Write(m->data + detail::kRadiometricHeader, n) != n) return false;
  }
  return true;
}

// ---- encoding ----

struct SEncoder {
  jpeg_compress_struct cinfo;
  SErrorRecord error;
  SDestination destination;
  JSAMPROW* rows;
  uint32_t width;
  uint32_t height;
  int quality;  // -1: libjpeg's default
  IFile* radiometric;
  uint8_t* chunk;  // kRadiometricChunk bytes when radiometric is set
  bool shortRead;
  bool created;
};

bool Encode(SEncoder* e) {
  e->created = false;
  InstallErrorRecord(&e->error);
  e->cinfo.err = &e->error.pub;
  if (setjmp(e->error.jump)) return false;
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  e->cinfo.image_width = e->width;
  e->cinfo.image_height = e->height;
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  if (e->quality >= 0) jpeg_set_quality(&e->cinfo, e->quality, TRUE);
  e->destination.pub.init_destination = InitDestination;
  e->destination.pub.empty_output_buffer = EmptyOutput;
  e->destination.pub.term_destination = TermDestination;
  e->cinfo.dest = &e->destination.pub;
  jpeg_start_compress(&e->cinfo, TRUE);
  if (e->radiometric != nullptr) {
    // The segments follow the JFIF segment, before the tables and the frame header.
    const int64_t size = e->radiometric->GetSize();
    const uint64_t count = size > 0 ? detail::RadiometricSegmentCount(static_cast<uint64_t>(size)) : 0;
    uint64_t left = size > 0 ? static_cast<uint64_t>(size) : 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kRadiometricChunk));
      left -= n;
      uint8_t* data = e->chunk;
      detail::RadiometricDataHeader(data, i, count);
      const uint32_t got = e->radiometric->Read(data + detail::kRadiometricHeader, n);
      if (got < n) {
        std::memset(data + detail::kRadiometricHeader + got, 0, n - got);
        e->shortRead = true;
      }
      jpeg_write_marker(&e->cinfo, JPEG_APP0 + 1, data, n + detail::kRadiometricHeader);
    }
  }
  while (e->cinfo.next_scanline < e->height)
    jpeg_write_scanlines(&e->cinfo, e->rows + e->cinfo.next_scanline,
                         e->height - e->cinfo.next_scanline);
  jpeg_finish_compress(&e->cinfo);
  return true;
}

// The option "quality" when it is a whole number from 0 to 100, otherwise -1.
int QualityOption(const CPropertyArray& options) {
  if (options.FindValue("quality") < 0) return -1;
  const std::string text = options.GetValue("quality");
  int q = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
  if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 100) return -1;
  return q;
}

bool Save(const TypedImageView& image, IFile* file, IFile* radiometric,
          const CPropertyArray& options) {
  constexpr const char* kFunction = "SaveJPEG";
  if (file == nullptr) return false;
  // Three bytes a pixel are read from each row: only RGB24 views hold them.
  if (image.type != EDataType::RGB24) return detail::Refused(kFunction, "not an RGB24 view");
  if (image.data == nullptr || image.rowStride < image.width * 3)
    return detail::Refused(kFunction, "invalid view");
  if (image.width == 0 || image.height == 0 || image.width > JPEG_MAX_DIMENSION ||
      image.height > JPEG_MAX_DIMENSION)
    return detail::Refused(kFunction, fmt::format("{} x {} pixels: a JPEG holds 1 to {} each way", image.width,
                                                  image.height, JPEG_MAX_DIMENSION));
  if (radiometric != nullptr &&
      static_cast<uint64_t>(std::max<int64_t>(radiometric->GetSize(), 0)) > detail::kMaxRadiometricSize)
    return detail::Refused(kFunction, "radiometric data of 4 GiB or more");
  SEncoder e{};
  e.rows = RowPointers(static_cast<uint8_t*>(image.data), image.rowStride, image.height);
  if (e.rows == nullptr) return detail::Refused(kFunction, "out of memory");
  e.width = static_cast<uint32_t>(image.width);
  e.height = static_cast<uint32_t>(image.height);
  e.quality = QualityOption(options);
  e.destination.file = file;
  e.radiometric = radiometric;
  if (radiometric != nullptr) {
    e.chunk = static_cast<uint8_t*>(std::malloc(kRadiometricChunk + detail::kRadiometricHeader));
    if (e.chunk == nullptr) {
      std::free(e.rows);
      return detail::Refused(kFunction, "out of memory");
    }
  }
  const bool encoded = Encode(&e);
  if (e.created) jpeg_destroy_compress(&e.cinfo);
  std::free(e.chunk);
  std::free(e.rows);
  if (!encoded) return detail::Refused(kFunction, e.error.message);
  if (e.destination.failed) return detail::Refused(kFunction, "write error");
  if (e.shortRead) return detail::Refused(kFunction, "the radiometric stream ended before its size");
  return true;
}

// Ends a decode; a failed one leaves its reason as a log line of the function.
bool EndDecode(SDecoder* d, bool ok, const char* function) {
  EndDecode(d);
  if (ok) return true;
  return detail::Refused(function, d->error.message[0] ? d->error.message : "decoding failed");
}

// The rows a decode writes, once the picture's size is known: their first byte and the
// distance between them; a null first byte where they cannot be had.
struct SRows {
  uint8_t* first;
  uint64_t stride;
};

// LoadJPEG for the named function, whose name its log lines carry, into the rows that
// `destination` gives for the picture's width and height.
template <typename Destination>
bool Load(IFile* file, Destination&& destination, IFile* radiometric, const char* function) {
  SDecoder d;
  bool ok = BeginDecode(&d, file, nullptr, 0, radiometric != nullptr, true, kAnyDestination);
  if (ok) {
    const SRows out = destination(d.cinfo.output_width, d.cinfo.output_height);
    ok = out.first != nullptr || Refuse(&d, "out of memory");
    if (ok) {
      JSAMPROW* rows = RowPointers(out.first, out.stride, d.cinfo.output_height);
      ok = (rows != nullptr || Refuse(&d, "out of memory")) && ReadRows(&d, rows);
      std::free(rows);
    }
  }
  if (ok && radiometric != nullptr)
    ok = CollectRadiometric(&d.cinfo, radiometric) || Refuse(&d, "the radiometric data cannot be written");
  if (ok) ok = FinishDecode(&d);
  return EndDecode(&d, ok, function);
}

}  // namespace

bool IsJPEG(IFile* file) {
  if (file == nullptr) return false;
  SDecoder d;
  const bool ok = BeginDecode(&d, file, nullptr, 0, false, false, kAnyDestination);
  EndDecode(&d);  // a probe's answer, not a refusal
  file->SeekToBegin();
  return ok;
}

bool JpegDecode(void* destination, size_t destinationSize, const void* source, size_t sourceSize) {
  if (destination == nullptr || source == nullptr) return false;
  if (sourceSize > 0xFFFFFFFFu) return detail::Refused("JpegDecode", "source of 4 GiB or more");
  SDecoder d;
  bool ok = BeginDecode(&d, nullptr, source, sourceSize, false, true, destinationSize);
  if (ok) {
    const uint64_t stride = uint64_t{d.cinfo.output_width} * 3;
    JSAMPROW* rows = RowPointers(static_cast<uint8_t*>(destination), stride, d.cinfo.output_height);
    ok = (rows != nullptr || Refuse(&d, "out of memory")) && ReadRows(&d, rows) && FinishDecode(&d);
    std::free(rows);
  }
  return EndDecode(&d, ok, "JpegDecode");
}

namespace {

// Rows of a new image, which then replaces `image`.
bool LoadImage(IFile* file, TypedImage& image, IFile* radiometric, const char* function) {
  return Load(
      file,
      [&](uint32_t width, uint32_t height) {
        TypedImage decoded(EDataType::RGB24, width, height);
        if (decoded.data == nullptr) return SRows{nullptr, 0};
        image = std::move(decoded);
        return SRows{static_cast<uint8_t*>(image.data), image.rowStride};
      },
      radiometric, function);
}

}  // namespace

bool LoadJPEG(IFile* file, TypedImage& image, IFile* radiometric) {
  return file != nullptr && LoadImage(file, image, radiometric, "LoadJPEG");
}

bool LoadJPEG(IFile* file, const std::function<uint8_t*(uint32_t width, uint32_t height)>& destination) {
  if (file == nullptr || !destination) return false;
  return Load(
      file,
      [&](uint32_t width, uint32_t height) {
        return SRows{destination(width, height), uint64_t{width} * 3};
      },
      nullptr, "LoadJPEG");
}

bool RadiometricJPEG(IFile* file, IFile* radiometric) {
  if (file == nullptr || radiometric == nullptr || !IsJPEG(file)) return false;
  radiometric->SeekToBegin();
  TypedImage scratch;
  const bool loaded = LoadImage(file, scratch, radiometric, "RadiometricJPEG");
  radiometric->SeekToBegin();
  return loaded && radiometric->GetSize() > 3864;
}

bool RadiometricJPEG(IFileSystem* fs, const std::wstring& path, IFile* radiometric) {
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  if (file == nullptr) return false;
  const bool ok = RadiometricJPEG(file.get(), radiometric);
  file->Close();
  return ok;
}

bool SaveJPEG(const TypedImageView& image, IFile* file, CPropertyArray options) {
  return Save(image, file, nullptr, options);
}

bool SaveJPEG(const TypedImageView& image, IFile* file, IFile* radiometric, CPropertyArray options) {
  return Save(image, file, radiometric, options);
}

}  // namespace tqa
