// The table fill and the exported lookup members of the Ospren measurement class.
#include <cstring>

#include "osplookup.h"
#include "platforms/ospren/ospchain.h"

namespace tqa::reduce {

namespace osp {

namespace {

template <bool kStatus>
void Fill(const OspChain::Steps& steps, const SKelvinConstants& kelvin, float* signals, float* celsius,
          const uint16_t* counts, uint8_t* status, uint32_t n) noexcept {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t flags = 0;
    const double s = OspChain::ObjectSignal(steps, imgToLUTIndex(counts[i]), flags);
    signals[i] = static_cast<float>(s);
    celsius[i] = static_cast<float>(Kelvin(kelvin, s) - 273.15);
    if constexpr (kStatus) status[i] = static_cast<uint8_t>(flags);
  }
}

}  // namespace

void FillTables(const COspMeasConv& object, float* signals, float* celsius, const uint16_t* counts, uint8_t* status,
                uint32_t n) noexcept {
  if (n == 0) return;
  const OspChain::Steps steps = OspChain::Of(object);
  const SKelvinConstants kelvin = OspTables::Kelvin(object);
  if (status != nullptr) {
    Fill<true>(steps, kelvin, signals, celsius, counts, status, n);
  } else {
    Fill<false>(steps, kelvin, signals, celsius, counts, status, n);
  }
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
