// The Zorvath filter over arbitrary bytes: every operation, its stream type and another,
// every view element type, sizes from 0 up; the frame's first byte decides whether the
// stream has its source-info and camera-info records.
#include "filters/zorvath/zorvathfilter.h"
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"

namespace {

void AddRecords(tqa::reduce::CReduceObjectArray& objects, filterfuzz::Bytes frame) {
  const uint8_t which = frame.size() == 0 ? 3 : frame[0];
  for (uint16_t stream : {0, 1}) {
    if ((which & 1) != 0) objects.GetObjectOfTypeForStream<tqa::reduce::CSourceInfoReduceObject>(stream, -1, true);
    if ((which & 2) != 0) {
      const auto camera =
          objects.GetObjectOfTypeForStream<tqa::reduce::CZorvathCameraInfoReduceObject>(stream, -1, true);
      // Extreme temperatures format too: the largest float, infinity, NaN.
      camera->calibrationTemperature = 3.4e38f;
      camera->lensTemperature = (which & 4) != 0 ? -__builtin_inff() : __builtin_nanf("");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{reduce::kPixelTypeZorvath, kPixelTypeGrayscaleUInt16};
  return filterfuzz::Run([] { return std::make_shared<reduce::CZorvathFilter>(); }, types, data, size, AddRecords);
}
