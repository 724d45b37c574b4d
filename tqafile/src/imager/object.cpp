/*
 * Keeps one recording open and answers questions about it. Both Open overloads let the factory
 * find a reader and pass the result to Attach, which first closes whatever was attached and then
 * builds the shared state in order: records, correction settings, units, regions, scaler,
 * workspace and presets. A refusal on the way closes the object again, so after a failed open it
 * holds no file. The accessors read that state or ask stream 0 afresh, and answer 0, false or None
 * when there is no stream.
 */
#include <fmt/format.h>

#include <cmath>

#include "framework/extracttarget.h"
#include "state.h"
#include "tqa/decodelimits.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/correction.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/units.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

using namespace tqa::reduce;

// The convert context keeps a pointer to reduceObjects and the scaler one to the context, so these
// members must stay at their addresses. Close therefore resets the array in place instead of
// replacing it.
CImagerFile::SState::SState(CImagerFile& owner) : self(owner), scaler(&convertContext) {
  convertContext.setReduceObjs(&reduceObjects);
}

IImagerFileStream* CImagerFile::SState::stream0() const { return file ? file->stream(0) : nullptr; }

CImagerFile::CImagerFile() : s_(std::make_unique<SState>(*this)) {}

// Close works through s_, which still exists here because members are destroyed only after the
// destructor's body.
CImagerFile::~CImagerFile() { Close(); }

bool CImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t flags) {
  // The factory finishes before Attach closes the old recording, so for a moment both are open. If
  // the factory returns nothing, the old one is closed all the same.
  return Attach(imagerFileFactory()->Open(std::move(file), flags));
}

bool CImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  return Attach(imagerFileFactory()->Open(fs, path, flags));
}

namespace {

// Sizes the object can hold: the frame buffers have 16-bit sides and 32-bit counts, and
// a frame no reader would decode from the file is refused as they refuse it.
bool FrameSizeFits(IImagerFile& file, IImagerFileStream& stream) {
  // The size is worked out in 64 bits: 65535 x 65535 pixels of 2 bytes make 8589672450 bytes,
  // which 32 bits cannot hold.
  const uint64_t w = stream.width();
  const uint64_t h = stream.height();
  if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
  const int64_t inputSize = file.file() != nullptr ? file.file()->GetSize() : 0;
  return w * h * uint64_t(DataTypeWidth(stream.dataType())) <= DecodedSizeLimit(inputSize);
}

}  // namespace

bool CImagerFile::Attach(std::shared_ptr<IImagerFile> file) {
  SState& s = *s_;
  // The parameter holds its own reference, so even a recording that is already attached here
  // survives this Close and can be attached again.
  Close();
  s.file = std::move(file);
  s.palette.Default();
  if (!s.file) return false;
  // The registry opened the file, so a refusal here is this object's own: it says why,
  // or a host would see a recording that opens and yet cannot be read, with no reason.
  const auto fail = [this, &s](const std::string& why) {
    // The line is written before Close, because the name it shows is read from s.file, which Close
    // drops.
    logger()->WriteLine(
        fmt::format("CImagerFile::Attach: Error: \"{}\" opens as {}, but {}.", detail::ShownName(*s.file),
                    s.file->GetName() != nullptr ? s.file->GetName() : "a recording", why));
    Close();
    return false;
  };
  IImagerFileStream* stream = s.stream0();
  if (stream == nullptr) return fail("it has no stream of frames");
  if (!FrameSizeFits(*s.file, *stream)) {
    return fail(fmt::format("its frames of {} x {} pixels are outside what a frame buffer holds", stream->width(),
                            stream->height()));
  }
  // The three lookups below search what this call fills in, so it has to come first.
  if (!s.file->GetReduceObjects(s.reduceObjects)) return fail("its records cannot be read");
  auto correctionCfg = s.reduceObjects.GetObjectOfType<CCorrectionCfgReduceObject>(-1, true);
  auto source = s.reduceObjects.GetObjectOfType<CSourceInfoReduceObject>(-1, false);
  auto workspace = s.reduceObjects.GetObjectOfType<CWorkspaceReduceObject>(-1, false);
  if (!source) return fail("it describes no source");
  if (correctionCfg) {
    correctionCfg->applyGainOffset = true;
    correctionCfg->applyBadPixels = true;
    // Counts of a grey detector are clamped to what its converter can deliver; the
    // 16-bit grey type is the root of the camera pixel types that need it.
    if (IsPixelBaseType(source->pixelType, kPixelTypeGrayscaleUInt16) && source->baseUnit == EUnit::Counts) {
      correctionCfg->clampOutput = true;
      correctionCfg->clampMin = 0.0;
      // The largest count of the converter: 14 bits give 2^14 - 1 = 16383.
      correctionCfg->clampMax = std::pow(2.0, double(source->adBits)) - 1.0;
    } else {
      correctionCfg->clampOutput = false;
    }
  }
  s.supportedUnits.clear();
  if (!s.convertContext.GetUnits(s.supportedUnits)) return fail("its units cannot be listed");
  // The casts lose nothing, since FrameSizeFits has already held both sides to 0xFFFF.
  s.rois.SetImageSize(uint16_t(stream->width()), uint16_t(stream->height()));
  s.scaler.Reset(stream->dataType());
  if (workspace) {
    s.workspaceText = workspace->workspaceText;
    s.ApplyWorkspace(s.workspaceText);
  }
  bool flags[kNumPresets] = {};
  if (!stream->GetAvailablePresets(Span<bool>(flags, kNumPresets))) return fail("its presets cannot be read");
  s.numAvailablePresets = 0;
  // Packs the flags into a list of preset numbers in ascending order: flags true, false, true
  // become 0, 2 with a count of 2. Frame navigation takes this list as the cycle to look for, so
  // the order matters.
  for (uint32_t p = 0; p < kNumPresets; ++p)
    if (flags[p]) s.availablePresets[s.numAvailablePresets++] = p;
  if (s.numAvailablePresets == 0) return fail("it has no available preset");
  // Frames of a stream whose own unit the context cannot take still load: they pass as
  // they are stored, which the line says.
  if (!s.convertContext.SetUnit(stream->baseUnit(), stream->baseTempType())) {
    logger()->WriteLine(
        fmt::format("CImagerFile::Attach: \"{}\": its frames' own unit \"{}\" takes no converter; "
                    "they are delivered as stored",
                    detail::ShownName(*s.file), UnitToString(stream->baseUnit())));
  }
  return true;
}

// May be called on an object that holds nothing, and more than once. The palette is left alone
// here; Attach sets it back to its default.
void CImagerFile::Close() {
  SState& s = *s_;
  s.file.reset();
  s.rois.removeAll();
  s.objectParametersOverridden = false;
  s.scaler.Reset(EDataType::UInt16);
  s.supportedUnits.clear();
  s.hostObjectParameters.reset();
  s.imageObjectParameters.reset();
  // None and Error mark a unit and a temperature type as not set; workspaceUnit and
  // workspaceTempType test for them.
  s.outputUnit = EUnit::None;
  s.outputTempType = ETempType::Error;
  s.workspaceUnit = EUnit::None;
  s.workspaceTempType = ETempType::Error;
  s.reduceObjects.Reset();
  s.originalBuffer.reset();
  s.nucBuffer.reset();
  s.adjustedBuffer.reset();
  s.convertedBuffer.reset();
  s.finalBuffer.reset();
  for (auto& b : s.subframeBuffers) b.reset();
  s.subframeMapBuffer.reset();
  s.scaledBuffer.reset();
  // A host has to choose the display format again after each open, since UpdateScaled does nothing
  // while it is None.
  s.scaledFormat = EDataType::None;
  s.unitSet = false;
  s.frameNumber = kNoFrame;
  s.workspaceText.clear();
}

bool CImagerFile::isOpen() const { return s_->file != nullptr; }
std::shared_ptr<IImagerFile> CImagerFile::file() const { return s_->file; }
CReduceObjectArray& CImagerFile::reduceObjects() { return s_->reduceObjects; }
CRoiList& CImagerFile::rois() { return s_->rois; }
CScaler& CImagerFile::scaler() { return s_->scaler; }
CPalette& CImagerFile::palette() { return s_->palette; }
CConvertContext& CImagerFile::convertContext() { return s_->convertContext; }

// Falls back to the current unit, so a caller that must know whether the workspace named one asks
// hasWorkspaceUnit.
EUnit CImagerFile::workspaceUnit() const { return s_->workspaceUnit == EUnit::None ? unit() : s_->workspaceUnit; }
ETempType CImagerFile::workspaceTempType() const {
  return s_->workspaceTempType == ETempType::Error ? tempType() : s_->workspaceTempType;
}
bool CImagerFile::hasWorkspaceUnit() const { return s_->workspaceUnit != EUnit::None; }
const std::string& CImagerFile::workspaceText() const { return s_->workspaceText; }

bool CImagerFile::Extract(IFile* target, IImagerFile::SExtractOptions& options) {
  return s_->file ? s_->file->Extract(target, options) : false;
}

bool CImagerFile::Extract(IFileSystem* fs, std::wstring path, IImagerFile::SExtractOptions& options) {
  return s_->file ? s_->file->Extract(fs, std::move(path), options) : false;
}

// ---- stream 0: the sides were checked at attach to fit 16 bits.

uint16_t CImagerFile::width() const {
  IImagerFileStream* st = s_->stream0();
  return st ? uint16_t(st->width()) : 0;
}
uint16_t CImagerFile::height() const {
  IImagerFileStream* st = s_->stream0();
  return st ? uint16_t(st->height()) : 0;
}
// One side is widened before multiplying, as two 16-bit sides would multiply as int and could
// overflow. The largest product, 65535 x 65535 = 4294836225, still fits 32 bits.
uint32_t CImagerFile::numPixels() const { return uint32_t(width()) * height(); }
EDataType CImagerFile::dataType() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->dataType() : EDataType::None;
}
uint32_t CImagerFile::numFrames() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->numFrames() : 0;
}
bool CImagerFile::isSuperframing() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->IsSuperframing() : false;
}
bool CImagerFile::isAbated() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->IsAbated() : false;
}

}  // namespace tqa::file
