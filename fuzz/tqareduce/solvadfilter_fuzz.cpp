// The Solvad filter over arbitrary bytes: every operation, its stream type and the grey
// type, every view element type, widths from 0 up; the camera-info record's IRIG flag
// from the frame's first byte.
#include "tolvane_fuzz.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/tolvanefilters.h"
#include "tqareduce/tolvanerecords.h"

namespace {

void AddCamera(tqa::reduce::CReduceObjectArray& objects, filterfuzz::Bytes frame) {
  if (frame.size() == 0) return;
  for (uint16_t stream : {0, 1})
    objects.GetObjectOfTypeForStream<tqa::reduce::CTolvaneCameraInfoReduceObject>(stream, -1, true)->hasIrigTime =
        (frame[0] & 1) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tqa;
  static const std::vector<SGuid> types{reduce::kPixelTypeSolvad, kPixelTypeGrayscaleUInt16, kPixelTypeRGB24};
  tolvanefuzz::StoreWhole<reduce::CSolvadFilter>(data, size, reduce::kPixelTypeSolvad);
  return filterfuzz::Run([] { return std::make_shared<reduce::CSolvadFilter>(); }, types, data, size, AddCamera);
}
