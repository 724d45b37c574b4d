/*
 * Serves 16-bit frames that carry nothing but pixels, so the frame-info record is filled from
 * elsewhere: a counter kept by the filter, the computer's clock and the camera-info record.
 * ParseFrame completes that record under preset 0 before it looks at the destination view, then
 * copies the pixels if a view is in use. A view that does not fit is therefore refused after the
 * frame has been numbered.
 */
#include "filters/zorvath/zorvathfilter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"

namespace tqa::reduce {

namespace {

// Reads six values, so the caller must hold the record's lock throughout to get a consistent set.
// Values are texts with two decimals, 76.5 becoming "76.50"; the FPA alone is in kelvin.
void AddTemperatures(CFrameInfoExtra& e, const SZorvathCameraTemperatures& t) {
  const auto add = [&e](const char* name, float v, const char* unit) {
    e.Add(name, fmt::format("{:0.2f}", v), unit, "float");
  };
  add("CalibrationTemp", t.calibrationTemperature, "deg C");
  add("LensTemp", t.lensTemperature, "deg C");
  add("FPATemp", t.fpaTemperature, "K");
  add("CoreTemp", t.coreTemperature, "deg C");
  add("CarrierTemp", t.carrierTemperature, "deg C");
  add("CPUTemp", t.cpuTemperature, "deg C");
}

}  // namespace

CZorvathFilter::~CZorvathFilter() = default;

bool CZorvathFilter::Register() {
  RegisterPixelType(kPixelTypeZorvath, "Zorvath", 2, EDataType::UInt16, kPixelTypeGrayscaleUInt16);
  filterFactory()->Register<CZorvathFilter>("Zorvath", SFilterFactoryExtraStuff({kPixelTypeZorvath}));
  return true;
}

bool RegisterZorvathFilter() { return CZorvathFilter::Register(); }

const char* CZorvathFilter::GetName() { return "Zorvath"; }

bool CZorvathFilter::HasPixels(SGuid) { return true; }

// The view is set before the size is tested, so it may be used only when the result is true. It
// points into the frame, which has to outlive it.
bool CZorvathFilter::GetPixels(Span<const uint8_t> frame, SGuid, uint16_t width, uint16_t height,
                               TypedImageView& view) {
  view = TypedImageView(const_cast<uint8_t*>(frame.data()), EDataType::UInt16, width, height);
  uint64_t bytes = 0;
  return filters::FrameBytes(width, height, 2, bytes) && filters::Holds(frame, bytes);
}

bool CZorvathFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                                uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  if (pixelType != kPixelTypeZorvath) return false;
  const auto source = objects.GetObjectOfTypeForStream<CSourceInfoReduceObject>(stream, -1, false);
  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  const auto camera = objects.GetObjectOfTypeForStream<CZorvathCameraInfoReduceObject>(stream, -1, false);
  const bool inUse = filters::InUse(view);
  // Comes before the counter moves, so a frame refused here uses up no number.
  if ((inUse && source == nullptr) || info == nullptr) return false;

  info->valid = true;
  info->preset = 0;
  info->frame = frameCounter++;
  info->frameTime = CDateTime::Now();
  info->timeSource = ETimeSource::PC;
  // Without a camera record no temperatures are added, and those of the previous frame must not
  // remain.
  info->frameExtra.Clear();
  if (camera != nullptr) {
    // Whoever updates the camera's temperatures holds this lock while writing them.
    std::lock_guard hold(camera->lock);
    AddTemperatures(info->frameExtra, *camera);
  }
  if (!inUse) {
    preset = 0;
    return true;
  }
  uint64_t viewBytes = 0;
  if (view.width != width || view.height != height || view.type != EDataType::UInt16 ||
      !filters::ViewBytes(view, viewBytes))
    return false;
  // A null frame counts as empty. For a 640 x 480 view of 614400 bytes, a frame of 600000 fills
  // that many and leaves the last 14400 untouched.
  const uint64_t count = std::min<uint64_t>(frame.data() == nullptr ? 0 : frame.size(), viewBytes);
  if (count > 0) std::memcpy(view.data, frame.data(), count);
  preset = 0;
  return true;
}

}  // namespace tqa::reduce
