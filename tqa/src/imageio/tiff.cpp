// TIFF reading and writing on libtiff over IFile.
//
// Every handle is opened with TIFFClientOpenExt: our client procedures, our error and
// warning handlers (kept in the client record, so nothing reaches the standard streams)
// and a cap on any single allocation libtiff makes for a file.

#include "tqa/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageio/decodelimits.h"

namespace tqa {

struct CMultiPageTIFFFile::SClient {
  IFile* file = nullptr;
  bool writing = false;
  bool writeFailed = false;
  char message[256] = {};
};

namespace {

using SClient = CMultiPageTIFFFile::SClient;

constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;
constexpr uint32_t kMaxTransfer = 0xFFFFFFFFu;

tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  auto* c = static_cast<SClient*>(h);
  tmsize_t done = 0;
  while (done < size) {
    const uint32_t n = static_cast<uint32_t>(std::min<tmsize_t>(size - done, kMaxTransfer));
    const uint32_t got = c->file->Read(static_cast<uint8_t*>(data) + done, n);
    if (got == 0) break;
    done += got;
  }
  return done;
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  auto* c = static_cast<SClient*>(h);
  tmsize_t done = 0;
  while (done < size) {
    const uint32_t n = static_cast<uint32_t>(std::min<tmsize_t>(size - done, kMaxTransfer));
    const uint32_t put = c->file->Write(static_cast<const uint8_t*>(data) + done, n);
    if (put == 0) break;
    done += put;
  }
  if (done < size) c->writeFailed = true;
  return done;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<SClient*>(h);
  const uint32_t origin = whence == SEEK_CUR ? IFile::kCurrent
                          : whence == SEEK_END ? IFile::kEnd
                                               : IFile::kBegin;
  const int64_t at = c->file->Seek(static_cast<int64_t>(offset), origin);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  const int64_t size = static_cast<SClient*>(h)->file->GetSize();
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the latest message with the client; returning 1 keeps libtiff's global handlers,
// which print to the standard error stream, out of it.
int MessageHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* c = static_cast<SClient*>(user);
  if (c == nullptr) return 1;
  const int n = std::snprintf(c->message, sizeof(c->message), "%s: ", module ? module : "TIFF");
  if (n >= 0 && static_cast<size_t>(n) < sizeof(c->message))
    std::vsnprintf(c->message + n, sizeof(c->message) - static_cast<size_t>(n), format, args);
  return 1;
}

TIFF* OpenTiff(SClient* c, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, MessageHandler, c);
  TIFFOpenOptionsSetWarningHandlerExtR(options, MessageHandler, c);
  TIFF* t = TIFFClientOpenExt("IFile", mode, static_cast<thandle_t>(c), ReadProc, WriteProc,
                              SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return t;
}

// A handle on a caller's stream for the length of one call.
class CTiffHandle {
 public:
  CTiffHandle(IFile* file, const char* mode) {
    client_.file = file;
    client_.writing = mode[0] == 'w';
    tiff_ = OpenTiff(&client_, mode);
  }
  ~CTiffHandle() { Close(); }
  CTiffHandle(const CTiffHandle&) = delete;
  CTiffHandle& operator=(const CTiffHandle&) = delete;
  TIFF* get() const { return tiff_; }
  // Writes what is pending; false when a write failed at any time.
  bool Close() {
    if (tiff_ == nullptr) return !client_.writeFailed;
    const bool flushed = !client_.writing || TIFFFlush(tiff_) == 1;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return flushed && !client_.writeFailed;
  }

 private:
  SClient client_;
  TIFF* tiff_ = nullptr;
};

// The byte-order mark and version of a classic TIFF or a BigTIFF.
bool HeaderTest(const uint8_t (&h)[4]) {
  const uint16_t mark = static_cast<uint16_t>(h[0] | h[1] << 8);
  bool big = false;
  if (mark == 0x4D4D || mark == 0x4550) big = true;
  else if (mark != 0x4949 && mark != 0x5045) return false;
  const uint16_t version = big ? static_cast<uint16_t>(h[2] << 8 | h[3]) : static_cast<uint16_t>(h[2] | h[3] << 8);
  return version == 42 || version == 43;
}

struct STags {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 1;
  uint16_t photometric = 0xFFFF;
  uint16_t format = 1;
};

STags ReadTags(TIFF* t) {
  STags s;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &s.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &s.height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &s.bits);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s.photometric);
  TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &s.format);
  return s;
}

EDataType TypeOf(const STags& s) {
  if (s.photometric != PHOTOMETRIC_MINISBLACK || s.samples != 1) return EDataType::RGB24;
  static constexpr EDataType kTable[4][3] = {
      {EDataType::UInt8, EDataType::Int8, EDataType::RGB24},
      {EDataType::UInt16, EDataType::Int16, EDataType::RGB24},
      {EDataType::UInt32, EDataType::Int32, EDataType::Flt32},
      {EDataType::UInt64, EDataType::Int64, EDataType::Flt64}};
  int row = -1;
  switch (s.bits) {
    case 8: row = 0; break;
    case 16: row = 1; break;
    case 32: row = 2; break;
    case 64: row = 3; break;
    default: return EDataType::RGB24;
  }
  if (s.format < 1 || s.format > 3) return EDataType::RGB24;
  return kTable[row][s.format - 1];
}

struct SPageTags {
  EDataType type;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t format;  // 0xFFFF: no SampleFormat tag
  bool multiPage;
};

constexpr SPageTags kPageTags[] = {
    {EDataType::Int8, 8, 1, 1, 2, false},     {EDataType::UInt8, 8, 1, 1, 1, false},
    {EDataType::Int16, 16, 1, 1, 2, false},   {EDataType::UInt16, 16, 1, 1, 1, true},
    {EDataType::Int32, 32, 1, 1, 2, false},   {EDataType::UInt32, 32, 1, 1, 1, true},
    {EDataType::Int64, 64, 1, 1, 2, false},   {EDataType::UInt64, 64, 1, 1, 1, false},
    {EDataType::Flt32, 32, 1, 1, 3, true},    {EDataType::Flt64, 64, 1, 1, 3, true},
    {EDataType::RGB24, 8, 3, 2, 0xFFFF, true}, {EDataType::RGBA32, 8, 4, 2, 0xFFFF, false},
};

const SPageTags* PageTagsFor(EDataType type) {
  for (const SPageTags& p : kPageTags)
    if (p.type == type) return &p;
  return nullptr;
}

// Sets the tags of a page and writes its rows; false when libtiff refuses a row.
bool WritePage(TIFF* t, const SPageTags& p, uint32_t width, uint32_t height, const uint8_t* data,
               uint64_t stride, const char* software) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  if (p.format != 0xFFFF) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.format);
  if (p.samples == 4) {
    // The fourth sample of RGBA32 is alpha; without saying so the page is malformed.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_SOFTWARE, software);
  for (uint32_t r = 0; r < height; ++r)
    if (TIFFWriteScanline(t, const_cast<uint8_t*>(data + r * stride), r, 0) != 1) return false;
  return true;
}

bool RowsFit(const TypedImageView& v, EDataType type, uint64_t width, uint64_t height) {
  const uint64_t rowBytes = width * static_cast<uint64_t>(DataTypeWidth(type));
  return v.type == type && v.data != nullptr && v.width == width && v.height == height &&
         v.rowStride >= rowBytes;
}

// Copies red, green and blue of each raster word into rows stride bytes apart.
void CopyRaster(const uint32_t* raster, uint32_t width, uint32_t height, uint8_t* out, uint64_t stride) {
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t* in = raster + uint64_t{r} * width;
    uint8_t* row = out + r * stride;
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(TIFFGetR(in[x]));
      row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
      row[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
    }
  }
}

// Bytes of an RGBA raster for the page, or 0 when the stream cannot hold such a page.
uint64_t RasterBytes(uint32_t width, uint32_t height, IFile* file) {
  const uint64_t bytes = uint64_t{width} * height * 4;
  if (bytes == 0 || bytes > detail::DecodedSizeLimit(file->GetSize()) || bytes > SIZE_MAX) return 0;
  return bytes;
}

bool ReadHeader(IFile* file, uint8_t (&header)[4]) { return file->ReadBytes(header, 4); }

}  // namespace

bool IsTIFF(IFile* file) {
  if (file == nullptr) return false;
  file->SeekToBegin();
  uint8_t header[4];
  const bool read = ReadHeader(file, header);
  file->SeekToBegin();
  if (!read || !HeaderTest(header)) return false;
  bool ok;
  {
    CTiffHandle t(file, "rh");
    ok = t.get() != nullptr;
  }
  file->SeekToBegin();
  return ok;
}

namespace {

bool Info(IFile* file, uint32_t& width, uint32_t& height, EDataType& type, uint32_t* pages) {
  if (file == nullptr) return false;
  uint8_t header[4];
  const bool read = ReadHeader(file, header);
  file->SeekToBegin();
  if (!read || !HeaderTest(header)) return false;
  bool ok;
  {
    CTiffHandle t(file, "r");
    ok = t.get() != nullptr;
    if (ok) {
      const STags s = ReadTags(t.get());
      width = s.width;
      height = s.height;
      type = TypeOf(s);
      if (pages != nullptr) {
        uint32_t n = 1;
        while (n < 0xFFFFFFFFu && TIFFReadDirectory(t.get()) == 1) ++n;
        *pages = n;
      }
    }
  }
  file->SeekToBegin();
  return ok;
}

}  // namespace

bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type, uint32_t& pages) {
  return Info(file, width, height, type, &pages);
}

bool GetTIFFInfo(IFile* file, uint32_t& width, uint32_t& height, EDataType& type) {
  return Info(file, width, height, type, nullptr);
}

bool LoadTIFF(IFile* file, TypedImage& image) {
  if (file == nullptr) return false;
  bool ok = false;
  {
    CTiffHandle t(file, "r");
    if (t.get() != nullptr) {
      const STags s = ReadTags(t.get());
      const uint64_t bytes = RasterBytes(s.width, s.height, file);
      if (bytes != 0) {
        TypedImage decoded(EDataType::RGB24, s.width, s.height);
        if (decoded.data != nullptr) {
          image = std::move(decoded);
          auto* raster = static_cast<uint32_t*>(std::malloc(bytes));
          if (raster != nullptr &&
              TIFFReadRGBAImageOriented(t.get(), s.width, s.height, raster, ORIENTATION_TOPLEFT, 0) == 1) {
            CopyRaster(raster, s.width, s.height, static_cast<uint8_t*>(image.data), image.rowStride);
            ok = true;
          }
          std::free(raster);
        }
      }
    }
  }
  file->SeekToBegin();
  return ok;
}

bool LoadTIFFRaw(IFile* file, void* buffer, uint32_t size) {
  if (file == nullptr || buffer == nullptr) return false;
  bool ok = false;
  {
    CTiffHandle t(file, "r");
    if (t.get() != nullptr) {
      const STags s = ReadTags(t.get());
      const uint64_t element = static_cast<uint64_t>(DataTypeWidth(TypeOf(s)));
      const uint64_t rowBytes = element * s.width;
      uint16_t planar = PLANARCONFIG_CONTIG;
      TIFFGetField(t.get(), TIFFTAG_PLANARCONFIG, &planar);
      // Each row must hold exactly width elements of the type, in one plane.
      ok = size == rowBytes * s.height && rowBytes != 0 &&
           (planar == PLANARCONFIG_CONTIG || s.samples == 1) &&
           static_cast<uint64_t>(TIFFScanlineSize64(t.get())) == rowBytes;
      for (uint32_t r = 0; ok && r < s.height; ++r)
        ok = TIFFReadScanline(t.get(), static_cast<uint8_t*>(buffer) + r * rowBytes, r, 0) == 1;
    }
  }
  file->SeekToBegin();
  return ok;
}

bool SaveTIFF(const TypedImageView& image, IFile* file, CPropertyArray) {
  // Three bytes a pixel are read from each row: only RGB24 views hold them.
  if (file == nullptr || image.width > 0xFFFFFFFFu || image.height > 0xFFFFFFFFu ||
      !RowsFit(image, EDataType::RGB24, image.width, image.height))
    return false;
  CTiffHandle t(file, "w");
  if (t.get() == nullptr) return false;
  const bool rows = WritePage(t.get(), *PageTagsFor(EDataType::RGB24), static_cast<uint32_t>(image.width),
                              static_cast<uint32_t>(image.height), static_cast<const uint8_t*>(image.data),
                              image.rowStride, "Pellom");
  return t.Close() && rows;
}

bool SaveTIFFRaw(IFile* file, void* data, uint32_t width, uint32_t height, EDataType type) {
  const SPageTags* p = PageTagsFor(type);
  if (p == nullptr || file == nullptr || data == nullptr) return false;
  CTiffHandle t(file, "w");
  if (t.get() == nullptr) return false;
  const uint64_t stride = uint64_t{width} * static_cast<uint64_t>(DataTypeWidth(type));
  const bool rows = WritePage(t.get(), *p, width, height, static_cast<const uint8_t*>(data), stride, "Tarvisk");
  return t.Close() && rows;
}

bool SaveTIFFRaw(IFileSystem* fs, const std::wstring& path, void* data, uint32_t width, uint32_t height,
                 EDataType type) {
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateAlways | Write);
  if (file == nullptr) return false;
  const bool ok = SaveTIFFRaw(file.get(), data, width, height, type);
  file->Close();
  return ok;
}

bool SaveTIFFRaw(const std::wstring& path, void* data, uint32_t width, uint32_t height, EDataType type) {
  return SaveTIFFRaw(fileSystem(), path, data, width, height, type);
}

// ---- CMultiPageTIFFFile ----

CMultiPageTIFFFile::CMultiPageTIFFFile() = default;

CMultiPageTIFFFile::~CMultiPageTIFFFile() { Close(); }

bool CMultiPageTIFFFile::Close() {
  bool ok = true;
  if (m_tiff != nullptr) {
    if (m_client->writing) ok = TIFFFlush(m_tiff) == 1;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
  }
  if (m_client != nullptr && m_client->writeFailed) ok = false;
  m_client.reset();
  m_file.reset();
  std::free(m_raster);
  m_raster = nullptr;
  m_rasterSize = 0;
  return ok;
}

bool CMultiPageTIFFFile::Create(std::unique_ptr<IFile>&& file, uint32_t width, uint32_t height,
                                EDataType type, bool big) {
  Close();
  const SPageTags* p = PageTagsFor(type);
  if (file == nullptr || p == nullptr || !p->multiPage) return false;
  auto client = std::make_unique<SClient>();
  client->file = file.get();
  client->writing = true;
  m_tiff = OpenTiff(client.get(), big ? "w8" : "w");
  if (m_tiff == nullptr) return false;
  m_client = std::move(client);
  m_file = std::move(file);
  m_width = width;
  m_height = height;
  m_dataType = type;
  m_numImages = 0;
  m_bitsPerSample = p->bits;
  m_samplesPerPixel = p->samples;
  m_photometric = p->photometric;
  m_sampleFormat = p->format;
  return true;
}

bool CMultiPageTIFFFile::Create(IFileSystem* fs, std::wstring path, uint32_t width, uint32_t height,
                                EDataType type, bool big) {
  Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateAlways | Read | Write);
  return file != nullptr && Create(std::move(file), width, height, type, big);
}

bool CMultiPageTIFFFile::Create(std::wstring path, uint32_t width, uint32_t height, EDataType type, bool big) {
  return Create(fileSystem(), std::move(path), width, height, type, big);
}

bool CMultiPageTIFFFile::Open(IFileSystem* fs, std::wstring path) {
  Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  return file != nullptr && Open(std::move(file));
}

bool CMultiPageTIFFFile::Open(std::wstring path) { return Open(fileSystem(), std::move(path)); }

bool CMultiPageTIFFFile::Open(std::unique_ptr<IFile>&& file) {
  Close();
  if (file == nullptr) return false;
  auto client = std::make_unique<SClient>();
  client->file = file.get();
  m_tiff = OpenTiff(client.get(), "r");
  if (m_tiff == nullptr) return false;
  const STags s = ReadTags(m_tiff);
  EDataType type = EDataType::None;
  if (s.photometric == PHOTOMETRIC_MINISBLACK && s.samples == 1) {
    if (s.bits == 8 && s.format == 1) type = EDataType::UInt8;
    else if (s.bits == 16 && s.format == 1) type = EDataType::UInt16;
    else if (s.bits == 32 && s.format == 1) type = EDataType::UInt32;
    else if (s.bits == 32 && s.format == 3) type = EDataType::Flt32;
    else if (s.bits == 64 && s.format == 3) type = EDataType::Flt64;
  } else if (s.photometric == PHOTOMETRIC_RGB && s.bits == 8 && s.samples == 3 && s.format == 1) {
    type = EDataType::RGB24;
  }
  if (type == EDataType::None) {
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    return false;
  }
  m_width = s.width;
  m_height = s.height;
  m_dataType = type;
  m_bitsPerSample = s.bits;
  m_samplesPerPixel = s.samples;
  m_photometric = s.photometric;
  m_sampleFormat = s.format;
  uint32_t n = 1;
  while (n < 0xFFFFFFFFu && TIFFReadDirectory(m_tiff) == 1) ++n;
  m_numImages = n;
  m_client = std::move(client);
  m_file = std::move(file);
  return true;
}

bool CMultiPageTIFFFile::ReadImage(uint32_t index, TypedImageView image) {
  if (m_tiff == nullptr || m_file == nullptr || !RowsFit(image, m_dataType, m_width, m_height) ||
      index >= m_numImages)
    return false;
  // The next page follows from the current one; only other pages need a search.
  const bool next = index > 0 && TIFFCurrentDirectory(m_tiff) == index - 1;
  if (index != TIFFCurrentDirectory(m_tiff) &&
      (next ? TIFFReadDirectory(m_tiff) : TIFFSetDirectory(m_tiff, static_cast<tdir_t>(index))) != 1)
    return false;
  const STags s = ReadTags(m_tiff);
  if (s.width != m_width || s.height != m_height || s.bits != m_bitsPerSample ||
      s.samples != m_samplesPerPixel || s.photometric != m_photometric || s.format != m_sampleFormat)
    return false;
  auto* out = static_cast<uint8_t*>(image.data);
  if (m_dataType == EDataType::RGB24) {
    const uint64_t bytes = RasterBytes(m_width, m_height, m_file.get());
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    if (m_raster == nullptr || m_rasterSize != bytes) {
      std::free(m_raster);
      m_rasterSize = 0;
      m_raster = static_cast<uint32_t*>(std::malloc(bytes));
      if (m_raster == nullptr) return false;
      m_rasterSize = static_cast<uint32_t>(bytes);
    }
    if (TIFFReadRGBAImageOriented(m_tiff, m_width, m_height, m_raster, ORIENTATION_TOPLEFT, 0) != 1)
      return false;
    CopyRaster(m_raster, m_width, m_height, out, image.rowStride);
    return true;
  }
  const uint64_t rowBytes = uint64_t{m_width} * static_cast<uint64_t>(DataTypeWidth(m_dataType));
  if (static_cast<uint64_t>(TIFFScanlineSize64(m_tiff)) != rowBytes) return false;
  for (uint32_t r = 0; r < m_height; ++r)
    if (TIFFReadScanline(m_tiff, out + r * image.rowStride, r, 0) != 1) return false;
  return true;
}

bool CMultiPageTIFFFile::WriteImage(TypedImageView image) {
  if (m_tiff == nullptr || m_file == nullptr || !m_client->writing ||
      !RowsFit(image, m_dataType, m_width, m_height))
    return false;
  if (m_numImages > 0 && TIFFWriteDirectory(m_tiff) != 1) return false;
  const SPageTags* p = PageTagsFor(m_dataType);
  if (!WritePage(m_tiff, *p, m_width, m_height, static_cast<const uint8_t*>(image.data),
                 image.rowStride, "VOLQ Skelvane"))
    return false;
  ++m_numImages;
  return !m_client->writeFailed;
}

}  // namespace tqa
