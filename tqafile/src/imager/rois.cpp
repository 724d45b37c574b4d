// ROI statistics on the final buffer, isotherm limits and masks, and the display image.

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "state.h"
#include "tqa/log.h"
#include "tqareduce/fov.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/roi.h"
#include "tqareduce/stats.h"

namespace tqa::file {

using namespace tqa::reduce;

namespace {

// The view does not own the mask and is good only while the region keeps its bitmask. A region
// without one gives a view with null data, which DropWithoutValues reads as the whole frame.
TypedImageView MaskOf(const SRoi& roi) {
  return TypedImageView(roi.bitmask.get(), EDataType::UInt8, roi.bitmaskWidth, roi.bitmaskHeight,
                        roi.bitmaskStride != 0 ? roi.bitmaskStride : kDefaultStride);
}

// The extent of one step between points, in pixels counted inclusively; a step within
// one pixel has no length.
float StepExtent(float from, float to) {
  // Both end pixels count: from 10 to 14 gives 5. Equal coordinates give exactly 1, which the test
  // turns into 0, so a level step adds nothing for its height.
  const float d = std::fabs(to - from) + 1.0f;
  return d > 1.0001f ? d : 0.0f;
}

double Length(const SRoi& roi, double fh, double fv) {
  // The horizontal extent is scaled by the vertical footprint and the vertical one by the
  // horizontal footprint.
  if (roi.type == ERoiType::Line) {
    // Uses the box in the region's statistics, so these must be measured first. A side of one
    // pixel counts as no extent: a box of 4 x 1 with fv = 2 has the length 8.
    const double w = roi.stats.boxWidth == 1 ? 0.0 : double(roi.stats.boxWidth);
    const double h = roi.stats.boxHeight == 1 ? 0.0 : double(roi.stats.boxHeight);
    return std::sqrt((w * fv) * (w * fv) + (h * fh) * (h * fh));
  }
  if (roi.type == ERoiType::MultiLine) {
    double length = 0.0;
    // Adds up the steps between neighbouring points; fewer than two points give 0.
    for (size_t k = 1; k < roi.points.size(); ++k) {
      const double dx = StepExtent(roi.points[k - 1].x, roi.points[k].x);
      const double dy = StepExtent(roi.points[k - 1].y, roi.points[k].y);
      length += std::sqrt((dx * fv) * (dx * fv) + (dy * fh) * (dy * fh));
    }
    return length;
  }
  return 0.0;
}

// Without a valid footprint the areas become 0, and areaValid tells that from a real zero. With fh
// = 0.2 and fv = 0.3 a pixel has the area 0.06, and 50 pixels make 3. The length is cleared too,
// so none is left over from an earlier frame.
void SetAreas(CStats& stats, bool valid, double fh, double fv) {
  stats.areaValid = valid;
  stats.pixelArea = valid ? fh * fv : 0.0;
  stats.area = double(stats.numPixels) * stats.pixelArea;
  stats.areaWeightedSum = stats.sum * stats.pixelArea;
  stats.length = 0.0;
}

}  // namespace

bool IsValueIsotherm(const SRoi& roi) {
  return roi.type == ERoiType::Isotherm && roi.trackMode == EIsothermTrackMode::ByValue;
}

void CImagerFile::UpdateRois() {
  SState& s = *s_;
  if (s.rois.size() == 0) return;
  // The regions measured on the frame itself go through it together with the image
  // region, in one pass; an isotherm's mask follows the image region's extremes, so
  // isotherms come after it, and regions with values of their own take those.
  for (uint32_t i = 1; i < s.rois.size(); ++i)
    if (s.rois[i]->type != ERoiType::Isotherm) s.UpdateRoiData(i);
  // Has to follow the loop above: UpdateRoiData decides useOwnValues, by which OnFrame picks the
  // regions for this pass.
  s.UpdateFrameRoiStats();
  for (uint32_t i = 1; i < s.rois.size(); ++i)
    if (s.rois[i]->type == ERoiType::Isotherm) s.UpdateRoiData(i);
  for (uint32_t i = 1; i < s.rois.size(); ++i)
    if (!s.OnFrame(*s.rois[i])) s.UpdateRoiStats(i);
}

// The answer is current only after UpdateRoiData has run for the region, since that sets
// useOwnValues.
bool CImagerFile::SState::OnFrame(const SRoi& roi) const {
  return roi.type != ERoiType::Isotherm && !roi.useOwnValues;
}

void CImagerFile::SState::UpdateFrameRoiStats() {
  if (!finalBuffer || !statusBuffer) return;
  const uint16_t w = self.width(), h = self.height();
  // These lists are members so that their memory is reused from frame to frame. Entry k of one
  // belongs to entry k of the other, so both must be filled together.
  std::vector<CStats*>& records = frameRoiRecords;
  std::vector<TypedImageView>& masks = frameRoiMasks;
  records.clear();
  masks.clear();
  for (uint32_t i = 0; i < rois.size(); ++i) {
    if (!OnFrame(*rois[i])) continue;
    records.push_back(&rois[i]->stats);
    masks.push_back(MaskOf(*rois[i]));
  }
  GetStats(Span<CStats* const>(records.data(), records.size()), finalBuffer->typedImage(w, h),
           Span<const TypedImageView>(masks.data(), masks.size()), statusBuffer->typedImage(w, h));
  // A second loop, because GetStats fills the records of all these regions in one call and nothing
  // can be checked before it returns.
  for (uint32_t i = 0; i < rois.size(); ++i)
    if (OnFrame(*rois[i])) {
      DropWithoutValues(*rois[i]);
      TakeAreas(*rois[i]);
    }
}

// Clears the statistics of a region whose pixels are all flagged invalid, so that numbers from
// unusable values are not shown. The quick test on the merged flags spares most regions the count
// below.
void CImagerFile::SState::DropWithoutValues(SRoi& roi) {
  constexpr uint8_t kInvalid = 0x20;
  CStats& st = roi.stats;
  // Where a pixel that is not invalid took part, or no pixel is flagged, the region has values.
  if ((st.statusFlags & kInvalid) == 0 && st.numPixels > 0) return;
  uint64_t pixels = 0, invalid = 0;
  if (roi.useOwnValues) {
    for (uint8_t b : roi.status) invalid += (b & kInvalid) != 0;
    pixels = roi.status.size();
  } else {
    if (!statusBuffer) return;
    const uint16_t w = self.width(), h = self.height();
    const TypedImageView mask = MaskOf(roi);
    const TypedImageView statusView = statusBuffer->typedImage(w, h);
    const auto* status = static_cast<const uint8_t*>(statusView.data);
    const auto* bits = static_cast<const uint8_t*>(mask.data);
    // The mask is indexed with frame coordinates, so one of another size cannot be read; the
    // statistics then stay as they are.
    if (status == nullptr || (bits != nullptr && (mask.width != w || mask.height != h))) return;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // A zero byte in the mask means the pixel lies outside the region.
        if (bits != nullptr && bits[size_t{y} * mask.rowStride + x] == 0) continue;
        ++pixels;
        invalid += (status[y * statusView.rowStride + x] & kInvalid) != 0;
      }
  }
  // One usable pixel is enough to keep the statistics: 99 invalid of 100 keeps them, 100 of 100
  // clears them. A region without pixels is left alone and not logged.
  if (pixels == 0 || invalid < pixels) return;
  logger()->WriteLine(fmt::format("CImagerFile::UpdateRoi: region \"{}\" has no statistics in {}: the conversion "
                                  "flags each of its {} pixels invalid",
                                  roi.name, ConversionName(), pixels));
  st = CStats();
}

// Runs after DropWithoutValues, which replaces the whole record and would wipe the areas. The
// length is set last because SetAreas clears it.
void CImagerFile::SState::TakeAreas(SRoi& roi) {
  double fh = 0, fv = 0;
  const bool valid = Footprint(roi, fh, fv);
  SetAreas(roi.stats, valid, fh, fv);
  if (valid) roi.stats.length = Length(roi, fh, fv);
}

// Updates one region alone. An isotherm takes its limits from the image region's statistics as
// they stand, so after a new frame region 0 has to be measured before it.
void CImagerFile::UpdateRoi(uint32_t index) {
  if (index >= s_->rois.size()) return;
  if (index != 0) s_->UpdateRoiData(index);
  s_->UpdateRoiStats(index);
}

// Gives the footprint of one pixel. A distance of 2 and an iHFov of 1500 give d = 200 and fh = 200
// x 0.0015 = 0.3. On false fh and fv are not written, so callers set them to 0 beforehand. A
// region's own distance replaces the recording's, but the recording's object parameters must still
// be valid.
bool CImagerFile::SState::Footprint(const SRoi& roi, double& fh, double& fv) {
  auto fov = reduceObjects.GetFOVForStream(0, false);
  auto op = reduceObjects.GetObjectParametersForStream(0, false);
  if (!fov || !fov->valid || !op || !op->valid) return false;
  const double d = (roi.useDistance ? roi.distance : double(op->distance)) * 100.0;
  fh = d * (fov->iHFov / 1000000.0);
  fv = d * (fov->iVFov / 1000000.0);
  return true;
}

void CImagerFile::SState::UpdateRoiData(uint32_t i) {
  SRoi& roi = *rois[i];
  if (roi.type == ERoiType::Isotherm) {
    UpdateIsothermData(i);
    return;
  }
  // Cleared before the tests, so that each early return below leaves the region to be measured on
  // the frame.
  roi.useOwnValues = false;
  // Without a converted frame there are no values to measure by other parameters.
  if (roi.type == ERoiType::Image || !(roi.useEmissivity || roi.useDistance) ||
      !convertContext.canChangeObjectParameters() || !adjustedBuffer || !finalBuffer)
    return;
  const uint16_t w = self.width(), h = self.height();
  // Convert below writes one entry per index into roi.values and roi.status, so both must have the
  // length of roi.indices by then.
  roi.GetIndicies(w, h);
  // Without pixels there is nothing to convert and no centre to read.
  if (roi.indices.empty()) return;
  roi.useOwnValues = true;
  roi.GetCenterIndicies(w, h);
  CObjectParametersReduceObject own;
  // Starts from the parameters of the image, so the region differs only in the emissivity or
  // distance set for it.
  if (imageObjectParameters) {
    own.emissivity = imageObjectParameters->emissivity;
    own.distance = imageObjectParameters->distance;
    own.reflectedTemp = imageObjectParameters->reflectedTemp;
    own.atmosphereTemp = imageObjectParameters->atmosphereTemp;
    own.extOpticsTemp = imageObjectParameters->extOpticsTemp;
    own.extOpticsTransmission = imageObjectParameters->extOpticsTransmission;
    own.estAtmosphericTransmission = imageObjectParameters->estAtmosphericTransmission;
    own.relativeHumidity = imageObjectParameters->relativeHumidity;
  }
  if (roi.useEmissivity) own.emissivity = float(roi.emissivity);
  if (roi.useDistance) own.distance = float(roi.distance);
  bool converted = false;
  // The region's parameters apply only between push and pop; left in place, they would go into
  // later conversions by the same context.
  if (convertContext.PushObjectParameters(&own)) {
    const STypedData in(adjustedBuffer->data(), adjustedBuffer->type());
    const STypedData out(roi.values.data(), EDataType::Flt32);
    const uint32_t count = uint32_t(roi.indices.size());
    // The frame of a superframe is put together from several subframes, so its conversion also
    // needs the map beside the indices.
    converted =
        isSuperframe && subframeMapBuffer
            ? convertContext.Convert(in, subframeMapBuffer->uint8(), roi.indices.data(), count, out, roi.status.data())
            : convertContext.Convert(in, roi.indices.data(), count, out, roi.status.data());
    // The pop undoes the push; values from a context that cannot are not trusted either.
    if (!convertContext.PopObjectParameters()) converted = false;
  }
  if (!converted) {
    // Values the conversion did not write are not measured: the region has none.
    logger()->WriteLine(
        fmt::format("CImagerFile::UpdateRoi: region \"{}\" has no values of its own in {}: the "
                    "conversion refuses its emissivity or distance",
                    roi.name, ConversionName()));
    // useOwnValues stays true, so the later statistics run over these empty lists and the region
    // does not fall back to the frame's values, which were made with other parameters.
    roi.indices.clear();
    roi.values.clear();
    roi.status.clear();
    roi.centerValue = 0;
    roi.centerStatus = 0;
    roi.stats = CStats();
    return;
  }
  roi.GetCenter();
}

void CImagerFile::SState::UpdateRoiStats(uint32_t i) {
  SRoi& roi = *rois[i];
  if (roi.type == ERoiType::Isotherm) {
    UpdateIsothermStats(i);
    return;
  }
  if (!finalBuffer || !statusBuffer) return;
  const uint16_t w = self.width(), h = self.height();
  const TypedImageView statusView = statusBuffer->typedImage(w, h);
  CStats& st = roi.stats;
  if (roi.useOwnValues) {
    GetStats(st, TypedDataSpan(roi.values.data(), EDataType::Flt32, roi.values.size()),
             Span<const uint8_t>(roi.status.data(), roi.status.size()),
             Span<const uint32_t>(roi.indices.data(), roi.indices.size()), statusView, w, h);
    // Set after GetStats, so the centre of the region's own values is the one that stays in the
    // record.
    st.centerValue = roi.centerValue;
    st.centerStatus = roi.centerStatus;
    st.centerPosition = SFloatPoint{float(roi.centerPosition.x), float(roi.centerPosition.y)};
  } else {
    GetStats(st, finalBuffer->typedImage(w, h), MaskOf(roi), statusView);
  }
  DropWithoutValues(roi);
  TakeAreas(roi);
}

void CImagerFile::SState::UpdateIsothermData(uint32_t i) {
  SRoi& roi = *rois[i];
  if (!finalBuffer || rois.size() == 0) return;
  // The limits are kept separately for each isotherm unit, and the current output unit picks the
  // entry. A unit outside the table leaves limits and mask unchanged.
  const int u = int(DataUnitToIsothermUnit(outputUnit, outputTempType));
  if (u < 0 || u >= kIsothermUnitCount) return;
  const CStats& image = rois[0]->stats;
  const double min0 = image.allMinValue, max0 = image.allMaxValue;
  const double range = float(max0 - min0);
  double lower = roi.isothermMin[u], upper = roi.isothermMax[u];
  // A dirty entry is worked out anew from the relative limits: with an image from 20 to 120,
  // limits of 0.25 and 0.75 become 45 and 95. Otherwise the absolute limits hold and the relative
  // ones follow them below.
  if (roi.isothermDirty[u]) {
    lower = range * roi.minValueScaled + min0;
    upper = range * roi.maxValueScaled + min0;
    roi.isothermDirty[u] = false;
  }
  // A limit that is switched off opens to the extreme of the image, and that value is stored as
  // the limit for this unit.
  if (!roi.useMin) lower = min0;
  if (!roi.useMax) upper = max0;
  roi.isothermMin[u] = lower;
  roi.isothermMax[u] = upper;
  UpdateIsothermBitmask(finalBuffer->typedImage(self.width(), self.height()), MaskOf(roi), lower, upper, roi.invert);
  // A flat image has no place within its range: the relative limits stay as they were
  // rather than turning NaN (which the saved workspace would keep).
  if (range != 0.0) {
    // The reverse of the step above: a lower limit of 45 in an image from 20 to 120 is stored as
    // 0.25.
    roi.minValueScaled = (lower - min0) / range;
    roi.maxValueScaled = (upper - min0) / range;
  }
}

// Needs the mask from UpdateIsothermData. An isotherm gets areas but no length, so SetAreas is
// called directly.
void CImagerFile::SState::UpdateIsothermStats(uint32_t i) {
  SRoi& roi = *rois[i];
  if (!finalBuffer || !statusBuffer) return;
  const uint16_t w = self.width(), h = self.height();
  GetStats(roi.stats, finalBuffer->typedImage(w, h), MaskOf(roi), statusBuffer->typedImage(w, h));
  DropWithoutValues(roi);
  double fh = 0, fv = 0;
  const bool valid = Footprint(roi, fh, fv);
  SetAreas(roi.stats, valid, fh, fv);
}

// ---- display image

void CImagerFile::setScaledFormat(EDataType type) {
  if (type != EDataType::UInt8 && type != EDataType::RGB24 && type != EDataType::RGBA32 && type != EDataType::None)
    return;
  // A picture in the old format is dropped at once, so scaled() returns null until the next
  // UpdateScaled.
  if (type != s_->scaledFormat) s_->scaledBuffer.reset();
  s_->scaledFormat = type;
}

EDataType CImagerFile::scaledFormat() const { return s_->scaledFormat; }
std::shared_ptr<ITypedBuffer> CImagerFile::scaled() const { return s_->scaledBuffer; }

void CImagerFile::UpdateScaled() {
  SState& s = *s_;
  if (s.scaledFormat == EDataType::None || !s.file) return;
  // Reallocated on a change of type or frame size, and checked like every frame buffer.
  if (!s.Alloc(s.scaledBuffer, s.scaledFormat, numPixels())) return;
  UpdateScaled(s.scaledBuffer->typedImage(width(), height()));
}

void CImagerFile::UpdateScaled(TypedImageView view) {
  SState& s = *s_;
  if (!s.file || !s.adjustedBuffer || !s.finalBuffer) return;
  const uint16_t w = width(), h = height();
  const EDataType type = view.type;
  // UInt32 is accepted only for a view the caller supplies; it is filled as RGBA32, and the type
  // is changed in the local copy of the view.
  if (type != EDataType::UInt8 && type != EDataType::RGB24 && type != EDataType::UInt32 && type != EDataType::RGBA32)
    return;
  // A view larger than the frame is accepted; a smaller one is refused, as the frame would not
  // fit.
  if (view.data == nullptr || view.width < w || view.height < h) return;
  // Has to come before the three outputs, which all draw from the image it returns. The palette
  // enters only there, and indexed output does without it.
  const TypedImageView source =
      s.scaler.Update(s.adjustedBuffer->typedImage(w, h), s.finalBuffer->typedImage(w, h), s.rois);
  if (type == EDataType::UInt8) {
    s.scaler.ToIndexed(source, view);
  } else if (type == EDataType::RGB24) {
    s.scaler.ToRGB(source, view, s.palette.colors());
  } else {
    view.type = EDataType::RGBA32;
    s.scaler.ToRGBA(source, view, s.palette.rgba());
  }
}

}  // namespace tqa::file
