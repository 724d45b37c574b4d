#include "tqa/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "imageio/decodelimits.h"
#include "imageio/refusal.h"
#include "tqa/ascii.h"
#include "tqa/numcast.h"
#include "tqa_log.h"

// libpng reports errors by longjmp. Every libpng call below runs inside a "phase": a
// function that sets the jump buffer first and owns no C++ object with a destructor, so
// that the jump skips nothing that needs cleaning up. Whatever must outlive an error
// (the libpng structures, row tables, copies) lives in the PngJob, which the calling
// C++ function releases once the phase has returned.

namespace tqa {

namespace {

// libpng allocates a chunk's whole length before reading it, and inflates compressed
// text into buffers of its own. Nothing uncompressed can be longer than the stream; the
// slack lets compressed text of a small file expand a little. A stream that cannot tell
// its size keeps libpng's configured limit.
constexpr uint64_t kChunkSlack = 64 << 10;
constexpr uint64_t kUnknownSizeChunkLimit = 8000000;

struct PngJob {
  IFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  std::jmp_buf jump;
  char error[160] = {};
  // Reading: the first warning libpng gave about what the pixels are made from.
  char warning[160] = {};

  // Read side.
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, channels = 0;
  size_t rowBytes = 0;
  bool hasBackgroundOption = false;
  uint32_t backgroundOption = 0;
  png_bytep* rows = nullptr;

  // Write side.
  const uint8_t* pixels = nullptr;
  uint64_t stride = 0;
  int writeDepth = 8, writeColorType = PNG_COLOR_TYPE_RGB;

  PngJob() = default;
  PngJob(const PngJob&) = delete;
  PngJob& operator=(const PngJob&) = delete;
  ~PngJob() {
    if (png) {
      if (writing)
        png_destroy_write_struct(&png, info ? &info : nullptr);
      else
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    std::free(rows);
  }
};

void SetError(PngJob* job, const char* text) {
  std::strncpy(job->error, text ? text : "", sizeof job->error - 1);
  job->error[sizeof job->error - 1] = 0;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  SetError(job, message);
  std::longjmp(job->jump, 1);
}

// Warnings go to the log, never to standard error (libpng's default for a writer).
void OnWarning(png_structp, png_const_charp message) { tqaLogWriteLine(message ? message : ""); }

// The chunks the pixels are made from: the header, palette and image data, and those the
// readers apply (transparency, background, gamma and the sRGB chunk, which sets gamma).
constexpr png_uint_32 ChunkType(const char (&name)[5]) {
  return png_uint_32{static_cast<uint8_t>(name[0])} << 24 | png_uint_32{static_cast<uint8_t>(name[1])} << 16 |
         png_uint_32{static_cast<uint8_t>(name[2])} << 8 | png_uint_32{static_cast<uint8_t>(name[3])};
}

bool BearsOnPixels(png_uint_32 chunk) {
  for (const png_uint_32 type : {ChunkType("IHDR"), ChunkType("PLTE"), ChunkType("IDAT"), ChunkType("IEND"),
                                 ChunkType("tRNS"), ChunkType("bKGD"), ChunkType("gAMA"), ChunkType("sRGB")})
    if (chunk == type) return true;
  return false;
}

// A reader's warning is a damaged file that libpng reads on: image data that do not end
// where the image does, a chunk the pixels depend on dropped for a bad checksum or value,
// a transformation it cannot apply. The first of those is kept and fails the read when
// the phase ends. A warning about a chunk the readers do not use (text, a profile, a time
// stamp with a bad checksum) leaves the pixels as the file gives them: it goes to the log
// as a writer's warnings do, and the read goes on.
void OnReadWarning(png_structp png, png_const_charp message) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (!BearsOnPixels(png_get_io_chunk_type(png))) return OnWarning(png, message);
  if (job->warning[0] == 0)
    std::strncpy(job->warning, message != nullptr && message[0] != 0 ? message : "libpng warning",
                 sizeof job->warning - 1);
}

// After a read phase: a warning kept fails it, as its reason.
bool Unwarned(PngJob* job) {
  if (job->warning[0] == 0) return true;
  SetError(job, job->warning);
  return false;
}

bool Failed(const char* function, const char* reason) { return detail::Refused(function, reason); }

// One log line for a failed call that has a reason to give.
bool Failed(const char* function, const PngJob& job) {
  return job.error[0] ? detail::Refused(function, job.error) : false;
}

// Moves length bytes between libpng and the stream in pieces IFile can take; a short
// transfer raises the libpng error text.
template <bool kWrite>
void Transfer(png_structp png, png_bytep data, size_t length) {
  IFile* file = static_cast<PngJob*>(png_get_io_ptr(png))->file;
  while (length) {
    const uint32_t chunk = length > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(length);
    if ((kWrite ? file->Write(data, chunk) : file->Read(data, chunk)) != chunk)
      png_error(png, kWrite ? "Write Error." : "Read Error");
    data += chunk;
    length -= chunk;
  }
}

void OnRead(png_structp png, png_bytep data, size_t length) { Transfer<false>(png, data, length); }
void OnWrite(png_structp png, png_bytep data, size_t length) { Transfer<true>(png, data, length); }

void OnFlush(png_structp png) { static_cast<PngJob*>(png_get_io_ptr(png))->file->Flush(); }

bool HasSignature(IFile* file) {
  png_byte sig[8] = {};
  file->SeekToBegin();
  const bool full = file->Read(sig, 8) == 8;
  file->SeekToBegin();
  return full && png_sig_cmp(sig, 0, 8) == 0;
}

// Creates the read or write structure (as job->writing says) and the info structure, with
// our error and warning handlers and the stream glue; false with the error text set.
// Called only from inside a phase.
bool Create(PngJob* job) {
  job->png = job->writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnWarning)
                          : png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnReadWarning);
  if (!job->png) {
    SetError(job, job->writing ? "Can't create png write struct." : "Can't create png read struct.");
    return false;
  }
  job->info = png_create_info_struct(job->png);
  if (!job->info) {
    SetError(job, "Can't create png info struct.");
    return false;
  }
  if (job->writing)
    png_set_write_fn(job->png, job, OnWrite, OnFlush);
  else
    png_set_read_fn(job->png, job, OnRead);
  return true;
}

// Bounds what libpng allocates for ancillary chunks by what the stream can hold. libpng
// only warns about a chunk longer than its limit and then allocates the whole length
// anyway, so the chunks whose handlers allocate by length, none of which the readers
// use, are skipped unread (in small pieces, through libpng's own buffer).
void LimitChunks(PngJob* job) {
  const int64_t size = job->file->GetSize();
  const uint64_t limit = size < 0 ? kUnknownSizeChunkLimit : static_cast<uint64_t>(size) + kChunkSlack;
  png_set_chunk_malloc_max(job->png, static_cast<png_alloc_size_t>(limit));
  static const png_byte kSkipped[] = "iCCP\0eXIf\0iTXt\0pCAL\0sCAL\0sPLT\0tEXt\0zTXt";
  png_set_keep_unknown_chunks(job->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, (sizeof kSkipped) / 5);
}

// Creates the read structures and reads the header. Called only from inside a phase.
bool StartRead(PngJob* job) {
  if (!Create(job)) return false;
  LimitChunks(job);
  png_read_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colorType,
               nullptr, nullptr, nullptr);
  return true;
}

// The image as it is delivered, bytesPerPixel a pixel, must be no more than the stream
// may decode to; checked before anything of its size is allocated.
bool FitsInStream(PngJob* job, uint64_t bytesPerPixel) {
  // Width and height are below 2^31 (libpng refuses more), so this cannot wrap.
  const uint64_t bytes = uint64_t{job->width} * job->height * bytesPerPixel;
  return bytes <= detail::DecodedSizeLimit(job->file->GetSize());
}

void ApplyGamma(PngJob* job) {
  double gamma = 0;
  if (png_get_gAMA(job->png, job->info, &gamma)) png_set_gamma(job->png, 2.2, gamma);
}

// Composites alpha over the colour, given in the file's own depth.
void ApplyBackground(PngJob* job, png_color_16 color) {
  png_set_background(job->png, &color, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
}

void ReadLayout(PngJob* job) {
  // An interlaced file is read whole: libpng runs its passes into the rows.
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->bitDepth, &job->colorType,
               nullptr, nullptr, nullptr);
  job->channels = png_get_channels(job->png, job->info);
  job->rowBytes = png_get_rowbytes(job->png, job->info);
}

// ---- phases: setjmp first, no C++ objects ----

// The caller sizes its buffer by the answer, so a size the stream cannot hold is refused.
bool PhaseInfo(PngJob* job) {
  if (setjmp(job->jump)) return false;
  if (!StartRead(job)) return false;
  if (job->bitDepth == 16 && !FitsInStream(job, 2)) png_error(job->png, "Image larger than the file");
  return true;
}

bool PhaseOpen16(PngJob* job, uint32_t count) {
  if (setjmp(job->jump)) return false;
  if (!StartRead(job)) return false;
  const uint64_t pixels = uint64_t{job->width} * job->height;
  if (count < pixels) png_error(job->png, "Buffer too small");
  if (job->bitDepth != 16) png_error(job->png, "Not a 16-bit file");
  if (count != pixels && count != 4 * pixels) png_error(job->png, "Not what you're expecting");
  // One sample a pixel is all the buffer holds.
  if (job->colorType & PNG_COLOR_MASK_COLOR) png_error(job->png, "Not a grey file");
  if (!FitsInStream(job, 2)) png_error(job->png, "Image larger than the file");
  const bool tRNS = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  if (tRNS) png_set_expand(job->png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(job->png, job->info, &background))
    ApplyBackground(job, *background);
  else if ((job->colorType & PNG_COLOR_MASK_ALPHA) || tRNS)
    png_set_strip_alpha(job->png);
  ApplyGamma(job);
  ReadLayout(job);
  if (job->channels != 1 || job->bitDepth != 16 || job->rowBytes != 2 * size_t{job->width})
    png_error(job->png, "Unexpected sample layout");
  return Unwarned(job);
}

bool PhaseOpen(PngJob* job) {
  if (setjmp(job->jump)) return false;
  if (!StartRead(job)) return false;
  // Whatever the file's depth, each pixel becomes three bytes.
  if (!FitsInStream(job, 3)) png_error(job->png, "Image larger than the file");
  png_structp png = job->png;
  const int type = job->colorType;
  const bool sixteen = job->bitDepth == 16;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  const bool tRNS = png_get_valid(png, job->info, PNG_INFO_tRNS) != 0;
  if (sixteen) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (alpha && job->hasBackgroundOption) {
    // The option's colour is 8-bit; the background is given in the file's depth.
    const uint16_t scale = sixteen ? 257 : 1;
    png_color_16 color{};
    color.red = static_cast<png_uint_16>((job->backgroundOption & 0xFF) * scale);
    color.green = static_cast<png_uint_16>(((job->backgroundOption >> 8) & 0xFF) * scale);
    color.blue = static_cast<png_uint_16>(((job->backgroundOption >> 16) & 0xFF) * scale);
    ApplyBackground(job, color);
  }
  if (job->bitDepth < 8) png_set_expand(png);
  if (tRNS) png_set_expand(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // The expansion turns a tRNS chunk into an alpha channel that three-byte rows cannot hold.
  if (alpha || tRNS) png_set_strip_alpha(png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, job->info, &background)) ApplyBackground(job, *background);
  ApplyGamma(job);
  ReadLayout(job);
  if (job->channels != 3 || job->bitDepth != 8 || job->rowBytes != 3 * size_t{job->width})
    png_error(png, "Unexpected pixel layout");
  return Unwarned(job);
}

bool PhaseDecode(PngJob* job) {
  if (setjmp(job->jump)) return false;
  png_read_image(job->png, job->rows);
  png_read_end(job->png, nullptr);
  return Unwarned(job);
}

bool PhaseWrite(PngJob* job) {
  if (setjmp(job->jump)) return false;
  if (!Create(job)) return false;
  png_set_IHDR(job->png, job->info, job->width, job->height, job->writeDepth, job->writeColorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(job->png, job->info);
  for (png_uint_32 r = 0; r < job->height; ++r)
    png_write_row(job->png, const_cast<png_bytep>(job->pixels + r * job->stride));
  png_write_end(job->png, job->info);
  return true;
}

}  // namespace

bool IsPNG(IFile* file) { return file && HasSignature(file); }

bool GetPNG16Info(IFile* file, uint32_t& width, uint32_t& height) {
  if (!file || !HasSignature(file)) return false;
  PngJob job;
  job.file = file;
  const bool ok = PhaseInfo(&job) && job.bitDepth == 16;
  file->SeekToBegin();
  if (!ok) return Failed("GetPNG16Info", job);  // an 8-bit file is no error worth a line
  width = job.width;
  height = job.height;
  return true;
}

bool LoadPNG16(IFile* file, uint16_t* buffer, uint32_t count) {
  if (!file || !buffer || !HasSignature(file)) return false;
  PngJob job;
  job.file = file;
  if (!PhaseOpen16(&job, count)) return Failed("LoadPNG16", job);
  const uint64_t width = job.width, height = job.height;
  job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height ? height : 1)));
  if (!job.rows) return Failed("LoadPNG16", "out of memory");
  // The buffer may be a caller's view at any address: its samples are handled as bytes.
  auto* bytes = reinterpret_cast<png_bytep>(buffer);
  for (uint64_t r = 0; r < height; ++r) job.rows[r] = bytes + r * width * 2;
  if (!PhaseDecode(&job)) return Failed("LoadPNG16", job);
  if (count == width * height) return true;
  // Doubled in place from the far end, so that no sample is overwritten before it is read.
  const uint64_t outWidth = 2 * width;
  for (uint64_t y = 2 * height; y-- > 0;)
    for (uint64_t x = outWidth; x-- > 0;)
      std::memmove(bytes + (y * outWidth + x) * 2, bytes + ((y / 2) * width + x / 2) * 2, 2);
  return true;
}

bool LoadPNG(IFile* file, CPropertyArray options, TypedImage& image) {
  if (!file || !HasSignature(file)) return false;
  PngJob job;
  job.file = file;
  if (options.FindValue("BackgroundColor") >= 0) {
    job.hasBackgroundOption = true;
    job.backgroundOption = static_cast<uint32_t>(int32_from_ascii(options.GetValue("BackgroundColor")));
  }
  if (!PhaseOpen(&job)) return Failed("LoadPNG", job);
  image = TypedImage(EDataType::RGB24, job.width, job.height);
  if (!image.data && image.blockSize()) return Failed("LoadPNG", "out of memory");
  job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (job.height ? job.height : 1)));
  if (!job.rows) return Failed("LoadPNG", "out of memory");
  for (uint64_t r = 0; r < job.height; ++r)
    job.rows[r] = static_cast<png_bytep>(image.data) + r * image.rowStride;
  return PhaseDecode(&job) || Failed("LoadPNG", job);
}

bool SavePNG16(uint16_t* samples, uint32_t width, uint32_t height, IFile* file) {
  if (!file || (!samples && width && height)) return false;
  const uint64_t count = uint64_t{width} * height;
  uint16_t* copy = static_cast<uint16_t*>(std::malloc(count ? count * 2 : 1));
  if (!copy) return Failed("SavePNG16", "out of memory");
  // The samples may be a caller's view at any address: read as bytes.
  const auto* in = reinterpret_cast<const uint8_t*>(samples);
  for (uint64_t i = 0; i < count; ++i) {
    const uint16_t v = num::load<uint16_t>(in + i * 2);
    copy[i] = static_cast<uint16_t>((v >> 8) | (v << 8));
  }
  PngJob job;
  job.writing = true;
  job.file = file;
  job.width = width;
  job.height = height;
  job.pixels = reinterpret_cast<const uint8_t*>(copy);
  job.stride = uint64_t{width} * 2;
  job.writeDepth = 16;
  job.writeColorType = PNG_COLOR_TYPE_GRAY;
  const bool ok = PhaseWrite(&job) || Failed("SavePNG16", job);
  std::free(copy);
  return ok;
}

bool SavePNG(const TypedImageView& image, IFile* file, CPropertyArray /*options*/) {
  if (!file) return false;
  const bool grey = image.type == EDataType::UInt8;
  if (!grey && DataTypeWidth(image.type) < 3) return Failed("SavePNG", "element type narrower than RGB");
  if (image.width > UINT32_MAX || image.height > UINT32_MAX) return Failed("SavePNG", "image too large");
  const uint64_t rowBytes = image.width * (grey ? 1 : 3);
  if ((image.height > 1 && image.rowStride < rowBytes) || (!image.data && rowBytes && image.height))
    return Failed("SavePNG", "invalid view");
  PngJob job;
  job.writing = true;
  job.file = file;
  job.width = static_cast<png_uint_32>(image.width);
  job.height = static_cast<png_uint_32>(image.height);
  job.pixels = static_cast<const uint8_t*>(image.data);
  job.stride = image.rowStride;
  job.writeColorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  return PhaseWrite(&job) || Failed("SavePNG", job);
}

}  // namespace tqa
