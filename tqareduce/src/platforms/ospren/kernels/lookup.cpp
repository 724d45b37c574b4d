// The table fill and the exported lookup members of the Ospren measurement class.
#include <cstring>

#include "osplookup.h"
#include "osptemperature.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce {

namespace osp {

namespace {

// The signal, rounded to single precision, and the temperature in Celsius from the
// unrounded signal, rounded.
template <bool kStatus>
struct FillOut {
  float* signals;
  float* celsius;
  uint8_t* status;
  void operator()(std::size_t i, double temperature, double signal, uint32_t flags) const noexcept {
    signals[i] = static_cast<float>(signal);
    celsius[i] = static_cast<float>(temperature);
    if constexpr (kStatus) status[i] = static_cast<uint8_t>(flags);
  }
};

// The temperature kernels' loop over the counts, in Celsius.
[[gnu::always_inline]] inline void Fill(const COspMeasConv& object, float* signals, float* celsius,
                                        const uint16_t* counts, uint8_t* status, uint32_t n) noexcept {
  const OneObject<TemperatureChain> one{TemperatureChain::Of(object, ScaleStep(ETempType::Celsius))};
  if (status != nullptr) {
    TemperatureLoop<uint16_t>(counts, n, one, FillOut<true>{signals, celsius, status});
  } else {
    TemperatureLoop<uint16_t>(counts, n, one, FillOut<false>{signals, celsius, status});
  }
}
[[gnu::flatten]] void FillBaseline(const COspMeasConv& object, float* signals, float* celsius,
                                   const uint16_t* counts, uint8_t* status, uint32_t n) noexcept {
  Fill(object, signals, celsius, counts, status, n);
}
// Four doubles per operation where the processor has AVX2, the same bits.
[[gnu::flatten, gnu::target("avx2")]] void FillAvx2(const COspMeasConv& object, float* signals, float* celsius,
                                                    const uint16_t* counts, uint8_t* status, uint32_t n) noexcept {
  Fill(object, signals, celsius, counts, status, n);
}

}  // namespace

void FillTables(const COspMeasConv& object, float* signals, float* celsius, const uint16_t* counts, uint8_t* status,
                uint32_t n) noexcept {
  if (n == 0) return;
  (CpuHas(kCpuAvx2) ? FillAvx2 : FillBaseline)(object, signals, celsius, counts, status, n);
}

}  // namespace osp

void COspMeasConv::updateLUT() {
  std::memset(statusTable_, 0, sizeof statusTable_);
  osp::FillTables(*this, objSigTable_, tempTable_, index_, statusTable_, kTableSize);
  // From the stored single-precision signal, every entry alike.
  for (unsigned k = 0; k < kTableSize; ++k) {
    radTable_[k] = static_cast<float>(osp::Radiance(c_, static_cast<double>(objSigTable_[k])));
  }
}

void COspMeasConv::imgToObjectSignalLUT(STypedData dst, STypedData src, unsigned char* status,
                                        unsigned int count) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::ObjSigLookupKernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count);
}

void COspMeasConv::imgToRadLUT(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::RadLookupKernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count);
}

void COspMeasConv::imgToTempLUT(STypedData dst, STypedData src, unsigned char* status, unsigned int count,
                                ETempType scale) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::TempLookupKernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count, scale);
}

}  // namespace tqa::reduce
