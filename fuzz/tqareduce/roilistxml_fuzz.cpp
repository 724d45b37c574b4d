// Arbitrary text as an XML document whose "roiList" element (the root, or a child of it)
// is read into a region list: no fault, no more regions appended than the text holds, and a list
// that loads writes an element that loads again to the same names, types and points.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "roilist_checks.h"
#include "tqa/xmlfile.h"
#include "tqareduce/roilist.h"

using namespace tqa::reduce;
using roilistfuzz::Check;
using roilistfuzz::Printable;

namespace {

bool SamePoints(const SRoi& a, const SRoi& b) {
  if (a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    // Written as the shortest text that reads back, so the bits return (NaN as NaN).
    const bool x = a.points[i].x == b.points[i].x || (a.points[i].x != a.points[i].x && b.points[i].x != b.points[i].x);
    const bool y = a.points[i].y == b.points[i].y || (a.points[i].y != a.points[i].y && b.points[i].y != b.points[i].y);
    if (!x || !y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqa::CXMLFile doc;
  if (!doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size)) || !doc.Root()) return 0;
  CRoiList list;
  list.SetImageSize(9, 5);
  bool loaded = list.LoadXml(doc);
  if (!loaded && doc.FindFirstChild("roiList")) loaded = list.LoadXml(doc);
  if (!loaded) {
    Check(list.size() == 1);
    return 0;
  }
  // Each region stands for an element of at least the six bytes of "<roi/>".
  Check(list.size() - 1 <= size / 6);
  tqa::CXMLFile out;
  Check(list.SaveXml(out, CRoiList::kAll));
  CRoiList back;
  back.SetImageSize(9, 5);
  Check(back.LoadXml(out));
  Check(back.size() == list.size());
  Check(back.activeRoiIndex == list.activeRoiIndex);
  for (uint32_t i = 1; i < list.size(); ++i) {
    Check(!Printable(list[i]->name) || back[i]->name == list[i]->name);
    Check(back[i]->type == list[i]->type);
    Check(SamePoints(*back[i], *list[i]));
  }
  return 0;
}
