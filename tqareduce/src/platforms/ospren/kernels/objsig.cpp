// The exported object-signal members of the Ospren measurement class: both type codes
// tested once, then the instance of the pair called with the arguments unchanged.
#include "ospkernels.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce {

void COspMeasConv::imgToObjectSignal(STypedData dst, STypedData src, unsigned char* status,
                                     unsigned int count) const {
  if (!osp::IsKernelTypePair(dst, src)) return;
  const auto& kernels = CpuHas(kCpuAvx2) ? osp::ObjSigKernelsAvx2 : osp::ObjSigKernels;
  kernels[osp::PairEntry(dst, src)](*this, dst.data, src.data, status, count);
}

void COspMeasConv::imgToObjectSignal(const COspMeasConv* objects, STypedData dst, STypedData src,
                                     const unsigned char* presets, unsigned char* status, unsigned int count) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::ObjSigPresetKernels[osp::PairEntry(dst, src)](objects, dst.data, src.data, presets, status, count);
}

void COspMeasConv::imgToObjectSignal(const COspMeasConv* objects, STypedData dst, STypedData src,
                                     const unsigned int* indices, const unsigned char* presets,
                                     unsigned char* status, unsigned int count) {
  if (!osp::IsKernelTypePair(dst, src)) return;
  osp::ObjSigListedKernels[osp::PairEntry(dst, src)](objects, dst.data, src.data, indices, presets, status, count);
}

}  // namespace tqa::reduce
