// Arbitrary bytes as a SEQ-QRX measurement block, its regions written as workspace
// settings with the first 73 bytes as the fusion record. The chain of records ends
// whatever its links, and no more regions are made than the block's bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tqafile/seqqrxmeasure.h"
#include "tqareduce/fusion.h"
#include "tqareduce/roilist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::span<const uint8_t> block(data, size);
  tqa::reduce::CRoiList list;
  list.SetImageSize(32, 24);
  const uint32_t made = tqa::file::measure::AddMeasurementRois(block, 32, 24, list);
  if (made > tqa::file::measure::kMaxMeasurementRois || list.size() != made + 1) std::abort();
  tqa::reduce::CFusionReduceObject fusion;
  std::copy_n(data, std::min(size, fusion.fusionData.size()), fusion.fusionData.begin());
  if (tqa::file::measure::WorkspaceSettingsText(list, &fusion).empty()) std::abort();
  return 0;
}
