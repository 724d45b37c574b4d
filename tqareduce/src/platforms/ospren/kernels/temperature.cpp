// The exported bulk temperature members of the Ospren measurement class: both type codes
// tested once, then the instance of the pair called with the arguments unchanged.
#include "osptemperature.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce {

void COspMeasConv::imgToTemp(STypedData dst, STypedData src, unsigned char* status, unsigned int count,
                             ETempType scale) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  const auto& kernels = CpuHas(kCpuAvx2) ? osp::TempKernelsAvx2 : osp::TempKernels;
  kernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count, scale);
}

void COspMeasConv::imgToTemp(const COspMeasConv* objects, STypedData dst, STypedData src,
                             const unsigned char* presets, unsigned char* status, unsigned int count,
                             ETempType scale) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::TempPresetKernels[osp::PairEntry(dst, src)](objects, dst.data, src.data, presets, status, count, scale);
}

void COspMeasConv::imgToTemp(const COspMeasConv* objects, STypedData dst, STypedData src,
                             const unsigned int* indices, const unsigned char* presets, unsigned char* status,
                             unsigned int count, ETempType scale) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::TempListedKernels[osp::PairEntry(dst, src)](objects, dst.data, src.data, indices, presets, status, count,
                                                   scale);
}

}  // namespace tqa::reduce
