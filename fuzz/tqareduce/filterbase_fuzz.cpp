// The base operations of the filter interface over arbitrary bytes, through a filter that
// implements only what every filter must (its ParsePreset takes the frame's first byte).
#include "filter_fuzz.h"

namespace {

class CBaseFilter : public tqa::reduce::IFilter {
 public:
  const char* GetName() override { return "Base"; }
  bool HasPixels(tqa::SGuid) override { return false; }
  bool GetPixels(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, tqa::TypedImageView&) override {
    return false;
  }
  bool ParsePreset(tqa::Span<const uint8_t> frame, tqa::SGuid, uint16_t, uint16_t, uint8_t& preset) override {
    if (frame.empty()) return false;
    preset = frame[0];
    return true;
  }
  bool ParseTime(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, tqa::CDateTime&) override { return false; }
  bool ParseBasicInfo(tqa::Span<const uint8_t>, tqa::SGuid, uint16_t, uint16_t, uint8_t&, uint64_t&,
                      tqa::CDateTime&) override {
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<tqa::SGuid> types{tqa::SGuid{}};
  return filterfuzz::Run([] { return std::make_shared<CBaseFilter>(); }, types, data, size);
}
