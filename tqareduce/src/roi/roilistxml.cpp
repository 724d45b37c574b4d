// The region list as the XML element "roiList": the whole-image region's colour, then one
// "roi" per region with its object parameters, isotherm settings (isotherms only) and
// points. Reading takes what is there and defaults the rest; only the element's name and
// version can refuse it.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"
#include "tqareduce/roilist.h"

namespace tqa::reduce {

namespace {

using CNode = CXMLFile::CNode;

// Turns the region list into a tree of XML nodes and back. On saving, the tree is built
// completely, linked into a document and then written to the stream. On loading, the stream is
// parsed, the document is moved to the root element, and each region element becomes a separate
// object before AppendLoaded() puts them all in the list. The stream versions of LoadXml() and
// SaveXml() only wrap those that work on a document, which can also be used on a larger document
// positioned at the right element.
constexpr const char* kRoot = "roiList";
constexpr const char* kRoiXmlWhere = "CRoiList::LoadXml";

// Returns the child so that a node can be created, linked and filled in one go. Callers pass a
// fresh raw pointer and do not free it afterwards; the tree has it from here on.
CNode* Append(CNode* parent, CNode* child) {
  parent->InsertChild(child, false);
  return child;
}

std::string ColorText(uint32_t color) {
  // Red is the lowest byte of the number but comes first in the text: 0x112233 is written
  // "#332211". The top byte is dropped.
  return fmt::format("#{:02X}{:02X}{:02X}", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Exactly "#RRGGBB" (the first character unexamined, digits of either case); any other
// length is pure red.
uint32_t ParseColor(const std::string& text) {
  if (text.size() != 7) return 255;
  const auto pair = [&](size_t at) { return uint32_t{CUInt8::ParseHex(text.substr(at, 2).c_str())}; };
  // The reverse of ColorText(): "#332211" gives 0x33 | 0x22 << 8 | 0x11 << 16 = 0x112233.
  return pair(1) | pair(3) << 8 | pair(5) << 16;
}

// A missing attribute is replaced by fallback text that goes through the same parser as a written
// value, so defaults are given as "True" or "-1" and not as typed values.
std::string Attr(CNode& node, const char* name, const char* fallback = "") { return node.GetAttribute(name, fallback); }
bool BoolAttr(CNode& node, const char* name, const char* fallback = "") { return CBool::Parse(Attr(node, name, fallback).c_str()); }
double DoubleAttr(CNode& node, const char* name) { return CFlt64::Parse(Attr(node, name).c_str()); }
uint32_t UInt32Attr(CNode& node, const char* name, const char* fallback = "") {
  return CUInt32::Parse(Attr(node, name, fallback).c_str());
}
int32_t Int32Attr(CNode& node, const char* name, const char* fallback = "") {
  return CInt32::Parse(Attr(node, name, fallback).c_str());
}

// The node returned belongs to no tree yet; the caller has to link it in. It carries the region's
// own image size, not the list's, since the points below are in that size.
CNode* RoiElement(const SRoi& roi) {
  auto* node = new CNode("roi", std::vector<SNameValuePair>{
                                    {"name", roi.name},
                                    {"type", RoiTypeToString(roi.type)},
                                    {"drawName", CBool::ToString(roi.drawName)},
                                    {"drawMinMaxMarkers", CBool::ToString(roi.drawMinMaxMarkers)},
                                    {"namePos", RoiNamePosToString(roi.namePos)},
                                    {"onImageStat", RoiOnImageStatisticToString(roi.onImageStat)},
                                    {"color", ColorText(roi.color)},
                                    {"paletteIndex", CInt32::ToString(roi.paletteIndex)},
                                    {"imageWidth", CUInt32::ToString(roi.imageWidth)},
                                    {"imageHeight", CUInt32::ToString(roi.imageHeight)},
                                });
  Append(node, new CNode("objectParameters", std::vector<SNameValuePair>{
                                                 {"emissivity", CFlt64::ToString(roi.emissivity)},
                                                 {"useEmissivity", CBool::ToString(roi.useEmissivity)},
                                                 {"distance", CFlt64::ToString(roi.distance)},
                                                 {"useDistance", CBool::ToString(roi.useDistance)},
                                             }));
  if (roi.type == ERoiType::Isotherm) {
    CNode* settings = Append(node, new CNode("isothermSettings", std::vector<SNameValuePair>{
                                                                     {"trackMode", IsothermTrackModeToString(roi.trackMode)},
                                                                     {"useMin", CBool::ToString(roi.useMin)},
                                                                     {"useMax", CBool::ToString(roi.useMax)},
                                                                     {"minColor", CUInt8::ToString(roi.minColor)},
                                                                     {"maxColor", CUInt8::ToString(roi.maxColor)},
                                                                     {"minValueScaled", CFlt64::ToString(roi.minValueScaled)},
                                                                     {"maxValueScaled", CFlt64::ToString(roi.maxValueScaled)},
                                                                     {"invert", CBool::ToString(roi.invert)},
                                                                 }));
    CNode* values = Append(settings, new CNode("isothermValues"));
    for (size_t u = 0; u < kIsothermUnitCount; ++u) {
      // A dirty unit has no valid limits to store, so it is left out. ReadRoi() clears the flag
      // just for the units it finds, and the others keep the state a new SRoi starts with.
      if (roi.isothermDirty[u]) continue;
      Append(values, new CNode("isothermValue", std::vector<SNameValuePair>{
                                                    {"unit", IsothermUnitToString(static_cast<EIsothermUnit>(u))},
                                                    {"min", CFlt64::ToString(roi.isothermMin[u])},
                                                    {"max", CFlt64::ToString(roi.isothermMax[u])},
                                                }));
    }
  }
  CNode* points = Append(node, new CNode("points"));
  // The unscaled points are written, not scaledPoints, so a save and load under another image size
  // loses nothing and Rescale() can derive the rest again.
  for (const SPointF& p : roi.points) {
    Append(points, new CNode("point", std::vector<SNameValuePair>{{"x", CFlt64::ToString(p.x)}, {"y", CFlt64::ToString(p.y)}}));
  }
  return node;
}

// Cannot fail. A missing child element leaves the fields as a new SRoi has them, whereas a child
// that is there but lacks an attribute sets the field from the fallback text.
std::shared_ptr<SRoi> ReadRoi(CNode& node) {
  auto roi = std::make_shared<SRoi>();
  roi->name = Attr(node, "name");
  roi->type = ParseRoiType(Attr(node, "type").c_str());
  roi->drawName = BoolAttr(node, "drawName");
  roi->drawMinMaxMarkers = BoolAttr(node, "drawMinMaxMarkers", "True");
  roi->namePos = ParseRoiNamePos(Attr(node, "namePos").c_str());
  roi->onImageStat = ParseRoiOnImageStatistic(Attr(node, "onImageStat", "None").c_str());
  roi->color = ParseColor(Attr(node, "color"));
  // Without an index the region counts as having its own colour, which ApplyRoiPalette() leaves
  // alone.
  roi->paletteIndex = Int32Attr(node, "paletteIndex", "-1");
  roi->imageWidth = UInt32Attr(node, "imageWidth");
  roi->imageHeight = UInt32Attr(node, "imageHeight");
  if (CNode* op = node.FindChild("objectParameters")) {
    roi->emissivity = DoubleAttr(*op, "emissivity");
    roi->useEmissivity = BoolAttr(*op, "useEmissivity");
    roi->distance = DoubleAttr(*op, "distance");
    roi->useDistance = BoolAttr(*op, "useDistance");
  }
  // Read whatever the region's type, although RoiElement() writes it for isotherms only.
  if (CNode* iso = node.FindChild("isothermSettings")) {
    roi->trackMode = ParseIsothermTrackMode(Attr(*iso, "trackMode").c_str());
    roi->useMin = BoolAttr(*iso, "useMin");
    roi->useMax = BoolAttr(*iso, "useMax");
    roi->minColor = CUInt8::Parse(Attr(*iso, "minColor").c_str());
    roi->maxColor = CUInt8::Parse(Attr(*iso, "maxColor").c_str());
    roi->minValueScaled = DoubleAttr(*iso, "minValueScaled");
    roi->maxValueScaled = DoubleAttr(*iso, "maxValueScaled");
    roi->invert = BoolAttr(*iso, "invert", "False");
    if (CNode* values = iso->FindChild("isothermValues")) {
      for (CNode* v = values->FindChild("isothermValue"); v != nullptr; v = v->FindNext("isothermValue")) {
        // The modulo keeps the index inside the arrays whatever number the unit's text parses to.
        // When a unit occurs twice, the later element wins.
        const size_t u = static_cast<size_t>(ParseIsothermUnit(Attr(*v, "unit").c_str())) % kIsothermUnitCount;
        roi->isothermMin[u] = DoubleAttr(*v, "min");
        roi->isothermMax[u] = DoubleAttr(*v, "max");
        roi->isothermDirty[u] = false;
      }
    }
  }
  if (CNode* points = node.FindChild("points")) {
    for (CNode* p = points->FindChild("point"); p != nullptr; p = p->FindNext("point")) {
      // Taken as written, without the shift by one pixel that the binary reader applies to its
      // points.
      roi->points.push_back({DoubleAttr(*p, "x"), DoubleAttr(*p, "y")});
    }
  }
  return roi;
}

}  // namespace

// Passing kAll writes every region after the image; any other value is an index into the list and
// writes that region alone. Index 0 or one past the end gives an empty "rois" element, because the
// image is stored separately as "imageRoi".
bool CRoiList::SaveXml(CXMLFile& xml, uint32_t which) const {
  if (rois_.empty()) return false;
  const SRoi& image = *rois_[0];
  // A file with a single region gets active index 0, as the list's own index would not fit it:
  // region 3 saved alone is entry 1 when loaded into a fresh list. The unique_ptr holds the tree
  // until the document accepts it.
  auto root = std::make_unique<CNode>(kRoot, std::vector<SNameValuePair>{
                                                 {"version", "1.6"},
                                                 {"imageWidth", CUInt32::ToString(imageWidth)},
                                                 {"imageHeight", CUInt32::ToString(imageHeight)},
                                                 {"activeRoiIndex", CUInt32::ToString(which == kAll ? activeRoiIndex : 0)},
                                             });
  Append(root.get(), new CNode("imageRoi", std::vector<SNameValuePair>{{"color", ColorText(image.color)},
                                                                        {"paletteIndex", CInt32::ToString(image.paletteIndex)}}));
  CNode* rois = Append(root.get(), new CNode("rois"));
  for (size_t i = 1; i < rois_.size(); ++i) {
    if (which == kAll || which == i) Append(rois, RoiElement(*rois_[i]));
  }
  // The document owns the element once it is linked in; a refused one is ours to free.
  if (!xml.Insert(root.get(), true)) return false;
  // Must follow the successful insert, or the element would be freed twice.
  root.release();
  return true;
}

// The document's current node must already be the "roiList" element; the stream version gets there
// with FindFirst(). A list without its image region is refused because element 0 is written to
// below.
bool CRoiList::LoadXml(CXMLFile& xml) {
  CNode* root = xml.GetCurr();
  if (root == nullptr || root->name != kRoot || rois_.empty() || !root->attribs.Exists("version")) return false;
  const std::vector<std::string> version = Split(root->GetAttribute("version", ""), ".");
  // Needs exactly two parts with a major number of 0 or 1, and does not look at the minor one:
  // "1.9" is read, while "1" and "1.6.1" are refused.
  if (version.size() != 2 || CUInt8::Parse(version[0].c_str()) > 1) {
    logger()->WriteLine(fmt::format("{}: version \"{}\" is not read", kRoiXmlWhere, root->GetAttribute("version", "")));
    return false;
  }
  // Every region read stands for an element the parsed document already holds, so the
  // document's own bytes bound their number.
  CNode* list = root->FindChild("rois");
  // The stored index counts places in the file's own list, so it holds only if the regions land
  // right behind the image. In a list of three entries the file's region 1 would land at index 3,
  // and the present active region is kept.
  if (rois_.size() == 1) activeRoiIndex = UInt32Attr(*root, "activeRoiIndex");
  // The image's colour is replaced even when the regions are added to others already there.
  if (CNode* image = root->FindChild("imageRoi")) {
    rois_[0]->paletteIndex = Int32Attr(*image, "paletteIndex", "-1");
    rois_[0]->color = ParseColor(Attr(*image, "color"));
  }
  // Taken before anything is appended, so that loaded names are checked against the earlier
  // regions alone.
  const uint32_t before = size();
  std::vector<Roi> loaded;
  // A root without a "rois" element loads no regions and still succeeds.
  for (CNode* node = list ? list->FindChild("roi") : nullptr; node != nullptr; node = node->FindNext("roi")) {
    loaded.push_back(ReadRoi(*node));
  }
  AppendLoaded(loaded, before);
  return true;
}

bool CRoiList::LoadXml(IFile* file) {
  // The document lives only for this call, which is enough because ReadRoi() copies all it needs
  // out of the nodes.
  CXMLFile doc;
  if (!doc.Load(file)) {
    logger()->WriteLine(fmt::format("{}: the stream holds no XML document", kRoiXmlWhere));
    return false;
  }
  if (!doc.FindFirst(kRoot)) {
    logger()->WriteLine(fmt::format("{}: the document has no \"{}\" element", kRoiXmlWhere, kRoot));
    return false;
  }
  return LoadXml(doc);
}

bool CRoiList::SaveXml(IFile* file, uint32_t which) const {
  CXMLFile doc;
  // Nothing is written to the stream unless the tree was built and linked in.
  return SaveXml(doc, which) && doc.Save(file);
}

}  // namespace tqa::reduce
