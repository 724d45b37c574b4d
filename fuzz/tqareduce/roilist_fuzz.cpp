// Arbitrary bytes as a region-list stream (the "SROI" binary form or an XML document),
// into a list that already holds a region and one sized by a leading byte, through a
// stream that tells its size and one that does not: no fault, every region a load appends
// has a mask of the list's size and as many scaled points as points, a refused load
// appends nothing, and a loaded list saved as XML reads back to the same regions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "roilist_checks.h"
#include "shortfile.h"
#include "tqa/memfile.h"
#include "tqa/xmlfile.h"
#include "tqareduce/roilist.h"

using namespace tqa::reduce;
using roilistfuzz::Check;
using roilistfuzz::Printable;

namespace {

void CheckRegions(const CRoiList& list) {
  for (uint32_t i = 1; i < list.size(); ++i) {
    const SRoi& roi = *list[i];
    Check(roi.points.size() == roi.scaledPoints.size());
    if (list.imageWidth != 0 && list.imageHeight != 0 && roi.type != ERoiType::Image) {
      Check(roi.bitmask != nullptr && roi.bitmaskWidth == list.imageWidth && roi.bitmaskHeight == list.imageHeight);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // Small images keep each of the up to 256 masks cheap.
  const uint16_t side = data[0] % 24;
  ++data;
  --size;
  for (const bool hideSize : {false, true}) {
    tqatest::ShortFile file;
    file.Write(data, static_cast<uint32_t>(size));
    file.SeekToBegin();
    file.hideSize = hideSize;
    CRoiList list;
    list.SetImageSize(side, static_cast<uint16_t>(side / 2 + 1));
    list.add(CreateCursorRoi("A", {1, 1}));
    const bool loaded = list.Load(&file);
    if (!loaded) {
      Check(list.size() == 2);
      continue;
    }
    CheckRegions(list);
    // No more regions than the bytes hold: the least binary record is the 165 bytes of a
    // 0.0 rectangle, the least XML one "<roi/>".
    const bool binary = size >= 4 && std::memcmp(data, "SROI", 4) == 0;
    Check(list.size() - 2 <= size / (binary ? 165 : 6));

    tqa::CMemFile saved;
    Check(list.Save(&saved, CRoiList::kAll));
    saved.SeekToBegin();
    CRoiList back;
    back.SetImageSize(static_cast<uint16_t>(list.imageWidth), static_cast<uint16_t>(list.imageHeight));
    Check(back.Load(&saved));
    Check(back.size() == list.size());
    for (uint32_t i = 1; i < list.size(); ++i) {
      const SRoi& a = *list[i];
      const SRoi& b = *back[i];
      Check(!Printable(a.name) || a.name == b.name);
      // A type outside the list has no text; the reader gives it its default.
      Check(std::string(RoiTypeToString(a.type)) == "Error" || a.type == b.type);
      Check(a.points.size() == b.points.size() && a.imageWidth == b.imageWidth && a.imageHeight == b.imageHeight);
      Check((a.color & 0xFFFFFF) == b.color);
    }
  }
  return 0;
}
