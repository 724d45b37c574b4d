// A test extension that registers a frame filter for a pixel type of its own and for the
// built-in 16-bit grey type. Its initialiser reaches the filter registry before any
// other, so the one scan of the extension libraries must already be under way.

#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"

namespace {

class CExtensionFilter : public tqa::reduce::IFilter {
 public:
  const char* GetName() override { return "ExtensionFilter"; }
  bool HasPixels(tqa::SGuid) override { return false; }
  bool GetPixels(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, tqa::TypedImageView&) override {
    return false;
  }
  bool ParseTime(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  bool ParseBasicInfo(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, uint8_t&, uint64_t&,
                      tqa::CDateTime&) override {
    return false;
  }
};

constexpr tqa::SGuid kOwnType{0x5EA1ED00, 0x00F1, 0x0002, {3, 4, 5, 6, 7, 8, 9, 11}};

[[maybe_unused]] const bool registered = tqa::reduce::filterFactory()->Register<CExtensionFilter>(
    "Extension", tqa::reduce::SFilterFactoryExtraStuff({kOwnType, tqa::kPixelTypeGrayscaleUInt16}));

}  // namespace
