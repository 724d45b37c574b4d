// The QX7 filter over arbitrary bytes: every operation, every one of its stream types
// (infrared with trailer and prefix, JPEG-LS, YUV, BGR and JPEG) and every view element
// type; one recording's records may carry an override value.
#include "filter_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/basicfilter.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/qx7filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  using namespace tqa::reduce;
  static const std::vector<SGuid> types{
      kPixelTypeQX7IRF7M0, kPixelTypeQX7IRFNM0,     kPixelTypeQX7IRGigE, kPixelTypeQX7IRGigEFlipped,
      kPixelTypeQX7UYVY,   kPixelTypeQX7YUY2,       kPixelTypeQX7BGR,    kPixelTypeW5DMJLS,
      kPixelTypeW5DMJLSNoTime, kPixelTypeMJPG,      kPixelTypeBaseUYVY,  kPixelTypeGrayscaleUInt16};
  return filterfuzz::Run([] { return std::make_shared<CQX7Filter>(); }, types, data, size,
                         [](CReduceObjectArray& objects, filterfuzz::Bytes frame) {
                           if (frame.size() > 0 && (frame.data()[0] & 1)) {
                             objects.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(0, -1, true)
                                 ->overrideValue = 1e300;  // beyond float: the conversion gives infinity
                           }
                         });
}
