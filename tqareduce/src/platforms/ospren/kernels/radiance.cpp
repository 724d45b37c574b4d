// The exported radiance members of the Ospren measurement class: both type codes tested
// once, then the instance of the pair called with the arguments unchanged.
#include "ospradiance.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce {

void COspMeasConv::imgToRad(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  const auto& kernels = CpuHas(kCpuAvx2) ? osp::RadKernelsAvx2 : osp::RadKernels;
  kernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count);
}

void COspMeasConv::imgToRad(const COspMeasConv* convs, STypedData dst, STypedData src, const unsigned char* presets,
                            unsigned char* status, unsigned int count) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::RadPresetKernels[osp::PairEntry(dst, src)](convs, dst.data, src.data, presets, status, count);
}

void COspMeasConv::imgToRad(const COspMeasConv* convs, STypedData dst, STypedData src, const unsigned int* indices,
                            const unsigned char* presets, unsigned char* status, unsigned int count) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::RadIndexKernels[osp::PairEntry(dst, src)](convs, dst.data, src.data, indices, presets, status, count);
}

}  // namespace tqa::reduce
