// Frame loads of stream 0 and the buffers they derive, correction switches, presets and
// the host's object parameters.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "state.h"
#include "tqa/log.h"
#include "tqareduce/converter.h"
#include "tqareduce/correction.h"
#include "tqareduce/roi.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/units.h"

namespace tqa::file {

using namespace tqa::reduce;

namespace {

// A typed pointer without a length: the callers pass the pixel count beside it, and the buffer
// must outlive the call. The shared pointer is dereferenced, so it must not be null.
STypedData DataOf(const std::shared_ptr<ITypedBuffer>& b) { return STypedData(b->data(), b->type()); }

// A map whose bytes all name one of the eight preset slots.
bool MapValid(const std::shared_ptr<ITypedBuffer>& map, uint32_t count) {
  // Map bytes serve as indexes into the per-preset tables, so a merged frame is converted only
  // after this test. Byte 7 passes, byte 8 fails the whole map, and a count of 0 passes.
  const uint8_t* m = map->uint8();
  return std::all_of(m, m + count, [](uint8_t p) { return p < CImagerFile::kNumPresets; });
}

}  // namespace

// The C++ allocator is asked first, so the C one has a turn only while allocator is null. The two
// setters keep it that way.
std::shared_ptr<ITypedBuffer> CImagerFile::SState::AllocBuffer(EDataType type, uint32_t count) {
  if (allocator != nullptr) return allocator(type, count);
  if (allocatorC != nullptr) {
    // The C allocator returns a shared pointer that itself lives on the heap. The unique_ptr takes
    // over that outer object and deletes it once the inner pointer has been moved out. A null
    // return becomes a null buffer.
    std::unique_ptr<std::shared_ptr<ITypedBuffer>> holder(allocatorC(type, count));
    return holder ? std::move(*holder) : nullptr;
  }
  return AllocTypedBuffer(type, count);
}

// Keeps a buffer that already has the type and size wanted, so repeated loads write into the same
// memory. A host that still holds the buffer of the previous frame therefore sees the next one
// appear in it.
bool CImagerFile::SState::Alloc(std::shared_ptr<ITypedBuffer>& buffer, EDataType type, uint32_t count) {
  const auto fits = [&](const std::shared_ptr<ITypedBuffer>& b) {
    return b && b->type() == type && b->size() == count && (count == 0 || b->data() != nullptr);
  };
  // A new allocator does not replace a buffer that still fits. It comes into play when the type or
  // the size changes, or when the slot is empty.
  if (fits(buffer)) return true;
  std::shared_ptr<ITypedBuffer> fresh = AllocBuffer(type, count);
  // A buffer the loads could not fill whole is not kept: the accessors never hand one out.
  if (!fits(fresh)) {
    buffer.reset();
    return false;
  }
  buffer = std::move(fresh);
  return true;
}

bool CImagerFile::SState::AllocStatus(uint32_t count) {
  // Kept only for the address comparison below and not read through, since Alloc may release the
  // buffer.
  const ITypedBuffer* before = statusBuffer.get();
  const bool ok = Alloc(statusBuffer, EDataType::UInt8, count);
  // The old buffer lives until the new one is in place, so an equal address is the same
  // buffer.
  if (statusBuffer.get() != before) statusZeroed = false;
  return ok;
}

// Runs after the activePresets flags are set and before any conversion. The host's parameters go
// into the records first, because both the record remembered for the image and the tables built by
// Update are taken from those records.
bool CImagerFile::SState::Prepare() {
  if (objectParametersOverridden) self.OverrideObjectParameters();
  imageObjectParameters = reduceObjects.GetObjectParametersForStream(0, false);
  return convertContext.Update(activePresets, kNumPresets, 0);
}

// Text for the log only. The scale is named for the two temperature units alone, and a missing
// converter is described as the element cast.
std::string CImagerFile::SState::ConversionName() const {
  const EUnit u = self.unit();
  const bool temperature = u == EUnit::TemperatureFactory || u == EUnit::TemperatureUser;
  // Indexed with the number of the ETempType value itself, so the order here must follow that
  // enumeration. The range test in known keeps other values, such as Error, from indexing past the
  // table.
  static constexpr const char* kScales[] = {"Celsius", "Fahrenheit", "Kelvin", "Rankine"};
  const ETempType t = self.tempType();
  const bool known = t >= ETempType::Celsius && t <= ETempType::Rankine;
  const std::shared_ptr<IConverter> converter = convertContext.converter();
  return fmt::format("\"{}\"{} through {}", UnitToString(u),
                     temperature && known ? fmt::format(" in {}", kScales[int(t)]) : std::string(),
                     converter ? "the " + converter->name() : std::string("the element cast"));
}

// Puts the object back to holding no frame, so that values of an earlier conversion are not taken
// for this one. The original, adjusted and converted buffers stay allocated for the next load. The
// result is false in each case, which lets callers return the call directly.
bool CImagerFile::SState::ConversionFailed(const std::string& operation, const std::string& why) {
  logger()->WriteLine(
      fmt::format("CImagerFile::{}: the frame has no values in {}: {}", operation, ConversionName(), why));
  // With this value hasFrame() turns false, UpdateFrame refuses to run, and the next successful
  // load counts as a first one in Finish.
  frameNumber = kNoFrame;
  isSuperframe = false;
  finalBuffer.reset();
  scaledBuffer.reset();
  if (statusBuffer) ClearStatus();
  for (const auto& roi : rois) {
    roi->stats = CStats();
    roi->useOwnValues = false;
  }
  return false;
}

void CImagerFile::SState::ClearStatus() {
  // A buffer from the host's allocator, or one a host holds (or held since the zeros went
  // in), may have been written.
  const bool alone = allocator == &tqa::AllocTypedBuffer && allocatorC == nullptr && statusBuffer.use_count() == 1;
  // Skipping the memset needs both conditions: zeros written earlier, and nobody else able to have
  // written since.
  if (statusZeroed && alone) return;
  std::memset(statusBuffer->data(), 0, statusBuffer->size());
  // While a host shares the buffer this stays false. If it lets go before the next load, that load
  // still clears once more, and only then can later ones skip it.
  statusZeroed = alone;
}

// Path of a frame taken with a single preset: original, then optionally corrected, then optionally
// converted to 32-bit floats. Needs Prepare to have succeeded and the original and status buffers
// to be allocated for the current size.
bool CImagerFile::SState::CorrectAndConvert(const std::string& operation) {
  const uint32_t n = self.numPixels();
  // The stages share buffers instead of copying. With neither correction nor conversion, adjusted
  // and final are the original buffer itself, so writing to one of them changes all three.
  adjustedBuffer = originalBuffer;
  // Tables made for another frame size would be read at the wrong pixels: such a
  // preset counts as without correction.
  auto tables = reduceObjects.GetCorrection(convertContext.firstPreset(), false);
  // Having no tables counts as fitting and leaves the decision to the context. Tables of 320 x 256
  // for a 640 x 512 frame do not fit, and the frame goes on uncorrected.
  const bool fits = !tables || (tables->width == self.width() && tables->height == self.height());
  if (convertContext.needToApplyNUC() && fits) {
    if (!Alloc(nucBuffer, originalBuffer->type(), n)) return false;
    // If the context declines the correction, adjustedBuffer still points at the original, and the
    // conversion below reads that.
    if (convertContext.ApplyNUC(DataOf(originalBuffer), DataOf(nucBuffer), n)) adjustedBuffer = nucBuffer;
  }
  if (convertContext.needToConvert()) {
    if (!Alloc(convertedBuffer, EDataType::Flt32, n)) return false;
    // Dropped before Convert gets the status bytes to write, so the flag is right even when
    // Convert fails halfway and ConversionFailed clears them.
    statusZeroed = false;
    if (!convertContext.Convert(DataOf(adjustedBuffer), DataOf(convertedBuffer), statusBuffer->uint8(), n)) {
      return ConversionFailed(operation,
                              fmt::format("it refuses the values of preset {}", convertContext.firstPreset()));
    }
    finalBuffer = convertedBuffer;
  } else {
    finalBuffer = adjustedBuffer;
    ClearStatus();
  }
  return true;
}

// Counterpart of CorrectAndConvert for frames merged from several presets: the map tells Convert
// which preset each pixel came from. No correction step runs here, so adjusted is the original
// buffer.
bool CImagerFile::SState::ConvertMerged(const std::string& operation) {
  const uint32_t n = self.numPixels();
  adjustedBuffer = originalBuffer;
  if (convertContext.needToConvert()) {
    // Tested here as well as after reading, because UpdateFrame comes back with the stored map,
    // and subframeMap() hands that same buffer to hosts that may have written it.
    if (!MapValid(subframeMapBuffer, n)) return false;
    if (!Alloc(convertedBuffer, EDataType::Flt32, n)) return false;
    statusZeroed = false;
    if (!convertContext.Convert(DataOf(originalBuffer), subframeMapBuffer->uint8(), DataOf(convertedBuffer),
                                statusBuffer->uint8(), n)) {
      return ConversionFailed(operation, "it refuses the merged values of the presets");
    }
    finalBuffer = convertedBuffer;
  } else {
    finalBuffer = adjustedBuffer;
    ClearStatus();
  }
  return true;
}

void CImagerFile::SState::Finish(uint32_t previous, bool updateRois) {
  // previous is the frame number from before the load, since frameNumber is already the new one.
  // The unit check comes first, so that regions and the scaled buffer are worked out after it.
  if (previous == kNoFrame) CheckInitialUnit();
  if (updateRois) self.UpdateRois();
  self.UpdateScaled();
}

// Loads a frame into the object's own buffers and derives the rest from it. A recording that is
// already merged brings a preset map along; any other brings a single preset number. frameNumber
// is set only once the conversion has succeeded.
bool CImagerFile::GetFrame(uint32_t frame, bool updateRois) {
  SState& s = *s_;
  IImagerFileStream* stream = s.stream0();
  if (stream == nullptr) return false;
  const uint32_t previous = s.frameNumber;
  const uint32_t n = numPixels();
  const uint16_t w = width(), h = height();
  // The status buffer is sized here, ahead of both branches, because the conversion helpers write
  // to it without allocating it.
  if (!s.Alloc(s.originalBuffer, dataType(), n) || !s.AllocStatus(n)) return false;
  if (!stream->IsAbated()) {
    if (!stream->GetFrame(s.originalBuffer->typedImage(w, h), frame, s.preset, s.reduceObjects)) {
      // A reader says why a frame it holds cannot be read; one it does not hold is said here.
      if (const uint32_t count = numFrames(); frame >= count)
        logger()->WriteLine(fmt::format("CImagerFile::GetFrame({}): the recording holds {} frames{}", frame, count,
                                        count == 0 ? std::string() : fmt::format(", 0 to {}", count - 1)));
      return false;
    }
    // The preset picks one of the eight per-preset tables of the conversion.
    if (s.preset >= kNumPresets) return false;
    // Exactly one flag remains set. For preset 3 that is activePresets[3], and Prepare builds the
    // conversion from these flags.
    std::fill_n(s.activePresets, kNumPresets, false);
    s.activePresets[s.preset] = true;
    const std::string operation = fmt::format("GetFrame({})", frame);
    if (!s.Prepare()) return s.ConversionFailed(operation, fmt::format("it does not take preset {} in", s.preset));
    if (!s.CorrectAndConvert(operation)) return false;
    s.isSuperframe = false;
  } else {
    if (!s.Alloc(s.subframeMapBuffer, EDataType::UInt8, n)) return false;
    if (!stream->GetAbatedFrame(s.originalBuffer->typedImage(w, h), frame, s.subframeMapBuffer->typedImage(w, h),
                                s.reduceObjects))
      return false;
    if (!MapValid(s.subframeMapBuffer, n)) return false;
    // A merged frame has no single preset, so 0 stands in for it; the map and activePresets hold
    // the real ones.
    s.preset = 0;
    if (!stream->GetAbatedPresets(Span<bool>(s.activePresets, kNumPresets))) return false;
    const std::string operation = fmt::format("GetFrame({})", frame);
    if (!s.Prepare()) return s.ConversionFailed(operation, "it does not take the presets in");
    if (!s.ConvertMerged(operation)) return false;
    s.isSuperframe = true;
  }
  s.frameNumber = frame;
  s.Finish(previous, updateRois);
  return true;
}

// Reads the sub-frames of superframe n into separate buffers, then merges them here into
// originalBuffer and the map. From there on it is handled like a merged recording.
bool CImagerFile::GetSuperframe(uint32_t n, bool updateRois) {
  SState& s = *s_;
  IImagerFileStream* stream = s.stream0();
  if (stream == nullptr) return false;
  const uint32_t previous = s.frameNumber;
  const uint32_t count = numPixels();
  const uint16_t w = width(), h = height();
  if (!s.Alloc(s.originalBuffer, dataType(), count)) return false;
  bool all = true;
  // Alloc stands left of the && so that it runs for each buffer, even after one has failed.
  for (auto& b : s.subframeBuffers) all = s.Alloc(b, dataType(), count) && all;
  if (!all || !s.Alloc(s.subframeMapBuffer, EDataType::UInt8, count) || !s.AllocStatus(count))
    return false;
  TypedImageView views[kNumPresets];
  for (int p = 0; p < kNumPresets; ++p) views[p] = s.subframeBuffers[p]->typedImage(w, h);
  if (!stream->GetSuperframe(Span<TypedImageView>(views, kNumPresets), n, Span<bool>(s.activePresets, kNumPresets),
                             s.reduceObjects))
    return false;
  s.preset = 255;
  // 255 means none found yet. With presets 2 and 5 active the loop stops at 2; with none active
  // the load fails, as there is nothing to merge.
  for (uint8_t p = 0; p < kNumPresets && s.preset == 255; ++p)
    if (s.activePresets[p]) s.preset = p;
  if (s.preset == 255) return false;
  const std::string operation = fmt::format("GetSuperframe({})", n);
  if (!s.Prepare()) return s.ConversionFailed(operation, "it does not take the presets in");
  STypedData frames[kNumPresets];
  for (int p = 0; p < kNumPresets; ++p) frames[p] = DataOf(s.subframeBuffers[p]);
  if (!s.convertContext.Abate(frames, count, DataOf(s.originalBuffer), s.subframeMapBuffer->uint8()))
    return s.ConversionFailed(operation, "its sub-frames do not merge");
  if (!s.ConvertMerged(operation)) return false;
  s.isSuperframe = true;
  s.frameNumber = n;
  s.Finish(previous, updateRois);
  return true;
}

// Derives the buffers again from the data already held, without reading the frame from the stream,
// so that changed parameters, units or correction switches reach the current frame. Finish is not
// used, because a frame is already loaded and the first-frame check does not apply.
bool CImagerFile::UpdateFrame(bool updateRois) {
  SState& s = *s_;
  IImagerFileStream* stream = s.stream0();
  if (s.frameNumber == kNoFrame || stream == nullptr) return false;
  const std::string operation = fmt::format("UpdateFrame (frame {})", s.frameNumber);
  if (!s.Prepare()) return s.ConversionFailed(operation, "it does not take the presets in");
  // Must be tested before isSuperframe: GetFrame sets that flag for merged recordings too, but
  // does not fill the sub-frame buffers that the second branch merges again.
  if (stream->IsAbated()) {
    if (!s.ConvertMerged(operation)) return false;
  } else if (s.isSuperframe) {
    STypedData frames[kNumPresets];
    for (int p = 0; p < kNumPresets; ++p) frames[p] = DataOf(s.subframeBuffers[p]);
    if (!s.convertContext.Abate(frames, numPixels(), DataOf(s.originalBuffer), s.subframeMapBuffer->uint8()))
      return s.ConversionFailed(operation, "its sub-frames do not merge");
    if (!s.ConvertMerged(operation)) return false;
  } else if (!s.CorrectAndConvert(operation)) {
    return false;
  }
  if (updateRois) UpdateRois();
  UpdateScaled();
  return true;
}

// This overload and the next two read straight into the caller's images and leave the object's
// buffers and frameNumber alone. They do pass the object's own record array to the stream, not a
// copy.
bool CImagerFile::GetFrame(uint32_t frame, TypedImageView image, uint8_t& preset) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr && stream->GetFrame(image, frame, preset, s_->reduceObjects);
}

bool CImagerFile::GetFrame(uint32_t frame, TypedImageView image, TypedImageView presetMap) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr && stream->GetAbatedFrame(image, frame, presetMap, s_->reduceObjects);
}

bool CImagerFile::GetFrame(uint32_t frame, Span<TypedImageView> images, Span<bool> presets) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr && stream->GetSuperframe(images, frame, presets, s_->reduceObjects);
}

bool CImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr && stream->GetReduceObjectsForFrame(frame, preset, s_->reduceObjects);
}

std::shared_ptr<ITypedBuffer> CImagerFile::original() const { return s_->originalBuffer; }
std::shared_ptr<ITypedBuffer> CImagerFile::adjusted() const { return s_->adjustedBuffer; }
std::shared_ptr<ITypedBuffer> CImagerFile::final() const { return s_->finalBuffer; }
std::shared_ptr<ITypedBuffer> CImagerFile::status() const {
  // Whoever holds it may write it.
  s_->statusZeroed = false;
  return s_->statusBuffer;
}
std::shared_ptr<ITypedBuffer> CImagerFile::subframeMap() const { return s_->subframeMapBuffer; }
std::shared_ptr<ITypedBuffer> CImagerFile::subframe(uint8_t n) const {
  return n < kNumPresets ? s_->subframeBuffers[n] : nullptr;
}
// Tells whether the preset took part in the last load. After a plain GetFrame the flag can be set
// although the matching sub-frame buffer was not filled by it.
bool CImagerFile::subframeValid(uint8_t n) const { return n < kNumPresets && s_->activePresets[n]; }
uint32_t CImagerFile::frameNumber() const { return s_->frameNumber; }
bool CImagerFile::hasFrame() const { return s_->frameNumber != kNoFrame; }
uint8_t CImagerFile::preset() const { return s_->preset; }
bool CImagerFile::isSuperframe() const { return s_->isSuperframe; }

void CImagerFile::setAllocator(Allocator fn) {
  // Just one of the two allocator pointers is set after either setter; a null function brings back
  // the default one.
  s_->allocator = fn != nullptr ? fn : &AllocTypedBuffer;
  s_->allocatorC = nullptr;
}

void CImagerFile::setAllocatorC(AllocatorC fn) {
  s_->allocatorC = fn;
  s_->allocator = fn != nullptr ? nullptr : &AllocTypedBuffer;
}

// ---- correction

bool CImagerFile::EnableNUC(bool gainOffset, bool badPixels) {
  // Only stores the switches in a record, created if there is none. Frame values change with the
  // next load or UpdateFrame.
  if (auto cfg = s_->reduceObjects.GetObjectOfType<CCorrectionCfgReduceObject>(-1, true)) {
    cfg->applyGainOffset = gainOffset;
    cfg->applyBadPixels = badPixels;
  }
  return true;
}

namespace {

// One bit in common with the mask is enough, so hasNUC() is true for a preset with offsets but no
// gains. Looks at records without creating them.
bool AnyTable(CReduceObjectArray& records, uint8_t tables) {
  for (uint8_t p = 0; p < CImagerFile::kNumPresets; ++p) {
    auto c = records.GetCorrection(p, false);
    if (c && (c->tableFlags & tables) != 0) return true;
  }
  return false;
}

}  // namespace

bool CImagerFile::hasNUC() {
  return AnyTable(s_->reduceObjects, CCorrectionReduceObject::kGains | CCorrectionReduceObject::kOffsets);
}
bool CImagerFile::hasBP() { return AnyTable(s_->reduceObjects, CCorrectionReduceObject::kBadPixels); }

// ---- presets

bool CImagerFile::GetAvailablePresets(Span<bool> out) {
  // Without a source-info record the result is false and the caller's flags are left as they were.
  auto source = s_->reduceObjects.GetObjectOfType<CSourceInfoReduceObject>(-1, false);
  if (!source) return false;
  // The span's whole length: a host that sizes its table generously gets every entry
  // past the eight presets set false, not a length cut to its low byte.
  for (uint64_t p = 0; p < out.size(); ++p) out[p] = p < kNumPresets ? source->Preset(uint32_t(p)).available : false;
  return true;
}

uint8_t CImagerFile::numPresets() {
  // Eight flags are counted, so the result fits a byte: presets 0, 1 and 4 available give 3.
  bool flags[kNumPresets] = {};
  if (!GetAvailablePresets(Span<bool>(flags, kNumPresets))) return 0;
  return uint8_t(std::count(flags, flags + kNumPresets, true));
}

bool CImagerFile::GetAbatedPresets(Span<bool> out) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr && stream->GetAbatedPresets(out);
}

int CImagerFile::GetPreset(uint32_t frame) {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr ? stream->GetPreset(frame) : -1;
}

int CImagerFile::initialPreset() {
  IImagerFileStream* stream = s_->stream0();
  return stream != nullptr ? stream->GetInitialPreset() : -1;
}

// ---- object parameters

void CImagerFile::setObjectParameters(std::shared_ptr<CObjectParametersReduceObject> parameters) {
  // Keeps the pointer, not a copy, so later edits by the caller show up at the next Prepare. The
  // records themselves are not touched until then.
  s_->hostObjectParameters = std::move(parameters);
  s_->objectParametersOverridden = s_->hostObjectParameters != nullptr;
}

void CImagerFile::OverrideObjectParameters() {
  SState& s = *s_;
  if (s.objectParametersOverridden && s.hostObjectParameters)
    CConvertContext::OverrideObjectParameters(s.reduceObjects, *s.hostObjectParameters, s.savedObjectParameters);
}

// Switches the override off before restoring, or the next Prepare would put the host's values back
// into the records. Buffers already converted stay as they are until UpdateFrame or another load.
void CImagerFile::DefaultObjectParameters() {
  s_->objectParametersOverridden = false;
  CConvertContext::RestoreObjectParameters(s_->reduceObjects, s_->savedObjectParameters);
}

bool CImagerFile::objectParametersOverridden() const { return s_->objectParametersOverridden; }

// Hands out a duplicate, so editing the result changes neither the host's parameters nor the
// records. create matters only when no override is active.
std::shared_ptr<CObjectParametersReduceObject> CImagerFile::objectParameters(bool create) {
  SState& s = *s_;
  if (s.objectParametersOverridden && s.hostObjectParameters) {
    auto copy = std::dynamic_pointer_cast<CObjectParametersReduceObject>(s.hostObjectParameters->Duplicate());
    if (!copy) return nullptr;
    // An estimate of 0 counts as not given. With an estimate of 0.9 the copy reports a
    // transmission of 0.9; with 0 it takes the value of the record for stream 0, or keeps the
    // host's own if there is no such record.
    if (copy->estAtmosphericTransmission != 0.0f) {
      copy->atmosphericTransmission = copy->estAtmosphericTransmission;
    } else if (auto own = s.reduceObjects.GetObjectParametersForStream(0, false)) {
      copy->atmosphericTransmission = own->atmosphericTransmission;
    }
    return copy;
  }
  auto own = s.reduceObjects.GetObjectParametersForStream(0, create);
  return own ? std::dynamic_pointer_cast<CObjectParametersReduceObject>(own->Duplicate()) : nullptr;
}

std::shared_ptr<CObjectParametersReduceObject> CImagerFile::imageObjectParameters() const {
  // The record found by the last Prepare, handed out without duplicating it, unlike
  // objectParameters().
  return s_->imageObjectParameters;
}

bool CImagerFile::canChangeObjectParameters() const { return s_->convertContext.canChangeObjectParameters(); }

}  // namespace tqa::file
