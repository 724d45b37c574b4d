// The format "FITS" over CFITSFile: one stream, preset 0, frames as the file holds them.

#include <fmt/format.h>

#include <atomic>

#include "framework/simpleformat.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

// Adapts a CFITSFile, held in fits_, to the imager file interface and registers that adapter with
// the factory. Probes read the header through a short-lived CFITSFile of their own, while both
// Open overloads load fits_ and end in Opened, which copies its size, type and frame count into
// the members that later calls use. Writing runs from CanCreate through Create and PutFrame to
// Finish, whose result tells whether the close succeeded. The process-wide switch below gates
// probing and opening.
std::atomic<bool> fitsEnabled{true};

bool IsUInt16Based(SGuid pixelType) {
  return pixelType == kPixelTypeGrayscaleUInt16 || IsPixelBaseType(pixelType, kPixelTypeGrayscaleUInt16);
}

// A FITS file the reader declines says why; bytes that are not FITS at all pass quietly
// to the next format.
bool Declined(const CFITSFile& fits, const char* method, const std::wstring& path) {
  // An empty refusal marks bytes that are not FITS. The result is false either way, so callers can
  // return it directly as their own failure.
  if (fits.refusal().empty()) return false;
  const std::string where = path.empty() ? std::string() : "(" + toutf8(path) + ")";
  logger()->WriteLine(fmt::format("CFITSImagerFile::{}{}: {}", method, where, fits.refusal()));
  return false;
}

}  // namespace

// The result of closing is lost here; a writer that needs it calls Finish first.
CFITSImagerFile::~CFITSImagerFile() { Close(); }

bool CFITSImagerFile::Register() {
  return imagerFileFactory()->Register("FITS", &CImagerFileFactory::CreateInstance<CFITSImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CFITSImagerFile>, &CanOpen, &CanOpenFile,
                                       &CanCreate, &GetDefaultExtension, nullptr);
}

// Relaxed order is enough because no other data is published through the flag. A change affects
// later probes and opens, not a file already open.
bool CFITSImagerFile::enabled() { return fitsEnabled.load(std::memory_order_relaxed); }
void CFITSImagerFile::setEnabled(bool enabled) { fitsEnabled.store(enabled, std::memory_order_relaxed); }

bool CFITSImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  if (!enabled() || fs == nullptr) return false;
  // The header alone: a probe allocates no frame.
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr) return false;
  CFITSFile probe;
  // A refusal stays in the probe, so the file can be closed before Declined reads it.
  const bool ok = probe.ReadHeader(file.get());
  file->Close();
  return ok || Declined(probe, "CanOpen", path);
}

// The stream belongs to the caller and is not closed here. With no path to name, the log line
// leaves out the parenthesised part.
bool CFITSImagerFile::CanOpenFile(IFile* file, uint32_t) {
  if (!enabled()) return false;
  CFITSFile probe;
  return probe.ReadHeader(file) || Declined(probe, "CanOpenFile", {});
}

IImagerFile::ECanCreateResult CFITSImagerFile::CanCreate(reduce::CReduceObjectArray& records, uint32_t flags) {
  const auto info = records.GetSourceInfo(false);
  if (info == nullptr || (flags & kFlagQVMOV) != 0 || !IsUInt16Based(info->pixelType)) return ECanCreateResult::None;
  // The writer makes its file at a path only: chosen for a caller's stream, it would refuse
  // the copy where another format writes one.
  if ((flags & kFlagCallerStream) != 0) return ECanCreateResult::None;
  switch (info->dataType) {
    case EDataType::UInt8:
    case EDataType::UInt16:
    case EDataType::Int32:
    case EDataType::Flt32:
    case EDataType::Flt64:
      break;
    default:
      return ECanCreateResult::None;
  }
  // One plain stream is all that fits: a count of 0 or 1 passes, 2 is turned down.
  if (info->presetSequencing || info->superframing || records.numStreams() >= 2) return ECanCreateResult::None;
  return ECanCreateResult::Partial;
}

std::wstring CFITSImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t) { return L".fts"; }

std::wstring CFITSImagerFile::GetFilename(int) { return name_; }

bool CFITSImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  // Closing comes before any check, so even a failed open ends the previous file.
  Close();
  if (!enabled()) return false;
  if (!fits_.Open(fs, path)) return Declined(fits_, "Open", path);
  return Opened(path);
}

bool CFITSImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t) {
  Close();
  if (!enabled() || file == nullptr) return false;
  if (!fits_.Open(std::move(file))) return Declined(fits_, "Open", {});
  return Opened({});
}

bool CFITSImagerFile::Opened(const std::wstring& path) {
  // A shortfall, unlike a refusal, does not stop the open: it is logged and the file is used as it
  // is.
  if (!fits_.shortfall().empty()) {
    const std::string where = path.empty() ? std::string() : "(" + toutf8(path) + ")";
    logger()->WriteLine(fmt::format("CFITSImagerFile::Open{}: {}", where, fits_.shortfall()));
  }
  width_ = fits_.width();
  height_ = fits_.height();
  frames_ = fits_.numFrames();
  type_ = fits_.GetDaType();
  name_ = path.empty() ? L"No File" : path;
  return true;
}

void CFITSImagerFile::Close() { fits_.Close(); }

bool CFITSImagerFile::Finish() { return fits_.Close(); }

bool CFITSImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfoForStream(streamOffset_, true);
  // Called for its effect on the records at preset 0, even when there is no source info to fill.
  records.GetFrameInfoForStream(streamOffset_, 0, true);
  if (info == nullptr) return true;
  // Defaults go in first, or they would overwrite the fields set below.
  info->Default();
  switch (type_) {
    case EDataType::UInt8:
      info->adBits = 8;
      break;
    case EDataType::UInt16:
      info->adBits = 16;
      break;
    case EDataType::Int32:
      // The sign takes one of the 32 bits, leaving counts up to 2147483647.
      info->adBits = 31;
      break;
    case EDataType::Flt32:
      info->adBits = 32;
      break;
    case EDataType::Flt64:
      info->adBits = 64;
      break;
    default:
      break;
  }
  info->camera = "Unknown Camera";
  detail::DescribePlainStream(*info, type_, width_, height_, EUnit::Counts);
  return true;
}

bool CFITSImagerFile::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                             uint32_t) {
  const auto info = records.GetSourceInfo(false);
  Close();
  if (info == nullptr || !IsUInt16Based(info->pixelType)) return false;
  // The members below change only once the file exists, so a failed create leaves them as they
  // were.
  if (!fits_.Create(fs, path, info->imageWidth, info->imageHeight, info->dataType)) return false;
  width_ = info->imageWidth;
  height_ = info->imageHeight;
  type_ = info->dataType;
  frames_ = 0;
  name_ = path;
  // The kit's FITS files have no place for the object parameters.
  detail::SayObjectParametersLost(records, nullptr, "CFITSImagerFile::Create", fmt::format("\"{}\"", toutf8(path)));
  return true;
}

void CFITSImagerFile::UpdateFrameInfo(uint8_t& preset, reduce::CReduceObjectArray& records) {
  // The time given is that of the call; none is taken from the file.
  detail::MarkFrameInfo(records, streamOffset_, CDateTime::Now(), preset);
}

// The frame number is not checked, so true does not prove that the frame exists; GetFrame's result
// covers the actual read.
bool CFITSImagerFile::GetReduceObjectsForFrame(uint32_t, uint8_t& preset, reduce::CReduceObjectArray& records) {
  UpdateFrameInfo(preset, records);
  return true;
}

bool CFITSImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                               reduce::CReduceObjectArray& records) {
  // Marked before the read, so the records change even if the pixels then fail to load.
  UpdateFrameInfo(preset, records);
  return fits_.GetFrame(image, frame);
}

// Only the pixels are passed on; the preset and the records are ignored.
bool CFITSImagerFile::PutFrame(TypedImageView image, uint8_t, reduce::CReduceObjectArray&) {
  return fits_.PutFrame(image);
}

}  // namespace tqa::file
