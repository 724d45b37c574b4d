// The SEQ-QRX measurement block as regions of interest, and the workspace-settings
// document made of them and of the fusion record.

#include "tqafile/seqqrxmeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tqa/values.h"
#include "tqa/xmlfile.h"
#include "tqafile/seqqrxrecords.h"
#include "tqareduce/fusion.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"

namespace tqa::file {

namespace fusion {

const char* ImageModeText(const Data& d) noexcept {
  switch (imageMode(d)) {
    case 1:
      if (subMode(d) == kSubModeFusion) return "Fusion";
      if (subMode(d) == 0) {
        if (blending(d) == 1) return "Blending";
        if (blending(d) == 0) return "Visible";
      }
      return "Thermal";
    case 2:
      return "PIP";
    case 3:
      return "QLT";
    default:
      return "Thermal";
  }
}

}  // namespace fusion

namespace measure {

namespace {

using reduce::CRoiList;
using reduce::EIsothermUnit;
using reduce::ERoiType;
using reduce::SPointF;
using reduce::SRoi;

// A window of the block: reads within [0, length) of it that lie in the block give its
// bytes, in the block's order when swap is set; everything else reads as zero.
class CWindow {
 public:
  CWindow(std::span<const uint8_t> block, uint64_t start, uint64_t length, bool swap)
      : block_(block), start_(start), length_(length), swap_(swap) {}

  template <class T>
  T Get(uint32_t at, bool swappable = true) const noexcept {
    uint8_t b[sizeof(T)] = {};
    for (uint32_t k = 0; k < sizeof(T); ++k) {
      const uint64_t in = uint64_t{at} + k;
      if (in < length_ && start_ + in < block_.size()) b[k] = block_[static_cast<size_t>(start_ + in)];
    }
    if (swap_ && swappable) std::reverse(b, b + sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  // The bytes of the window that lie in the block.
  uint64_t present() const noexcept {
    if (start_ >= block_.size()) return 0;
    return std::min<uint64_t>(length_, block_.size() - start_);
  }

 private:
  std::span<const uint8_t> block_;
  uint64_t start_;
  uint64_t length_;
  bool swap_;
};

// The header bytes read of each record.
struct SRecord {
  uint16_t nextDelta = 0;
  uint16_t dataLength = 0;
  uint16_t type = 0;
  uint16_t number = 0;
  uint16_t flags = 0;
  float emissivity = 0;
  float distance = 0;
};

// Data bytes read by type.
uint32_t DataBytes(uint16_t type) noexcept {
  switch (type) {
    case kSpot:
      return 4;
    case kBox:
    case kLine:
    case kPolyline:
    case kPolygon:
      return 8;
    case kEllipse:
      return 12;
    case kIsotherm:
      return 32;
    default:
      return 0;
  }
}

std::string Name(const char* prefix, uint16_t number) { return prefix + std::to_string(number); }

// Kelvin as f32 into the four temperature units, each computed in double and kept as
// the f32 it rounds to.
void SetKelvinLimits(SRoi& roi, float lowerK, float upperK) {
  const auto set = [&](EIsothermUnit unit, double lower, double upper) {
    const auto u = static_cast<size_t>(unit);
    roi.isothermMin[u] = static_cast<double>(static_cast<float>(lower));
    roi.isothermMax[u] = static_cast<double>(static_cast<float>(upper));
    roi.isothermDirty[u] = false;
  };
  const double lo = lowerK, hi = upperK;
  set(EIsothermUnit::TemperatureK, lo, hi);
  set(EIsothermUnit::TemperatureC, lo - 273.15, hi - 273.15);
  set(EIsothermUnit::TemperatureR, lo * 1.8, hi * 1.8);
  set(EIsothermUnit::TemperatureF, lo * 1.8 - 459.67, hi * 1.8 - 459.67);
}

std::shared_ptr<SRoi> MakeIsotherm(const CWindow& data, uint16_t number) {
  const uint16_t kind = data.Get<uint16_t>(0);
  if (kind > 2) return nullptr;
  auto roi = reduce::CreateRoi(Name("Is", number), ERoiType::Isotherm, {});
  roi->useMin = kind != 0;
  roi->useMax = kind != 1;
  if (data.Get<uint16_t>(6) == 0) {
    const auto u = static_cast<size_t>(EIsothermUnit::Counts);
    roi->isothermMin[u] = static_cast<double>(data.Get<uint32_t>(12));
    roi->isothermMax[u] = static_cast<double>(data.Get<uint32_t>(8));
    roi->isothermDirty[u] = false;
  } else {
    SetKelvinLimits(*roi, data.Get<float>(12), data.Get<float>(8));
  }
  return roi;
}

std::shared_ptr<SRoi> MakePolyline(std::span<const uint8_t> block, uint64_t dataAt, const CWindow& data,
                                   uint16_t type, uint16_t number) {
  const uint16_t count = data.Get<uint16_t>(0);
  const uint16_t offset = data.Get<uint16_t>(2);
  if (data.Get<uint16_t>(4) != 8) return nullptr;
  // Point k is the pair at 4k of the 8 × count bytes, as stored whatever the block's
  // order. Only points that reach into the block are made: a count the block does not
  // hold must not allocate for it.
  const CWindow pts(block, dataAt + offset, uint64_t{count} * 8, false);
  const uint64_t made = std::min<uint64_t>(count, (pts.present() + 3) / 4);
  std::vector<SPointF> points;
  points.reserve(static_cast<size_t>(made));
  for (uint32_t k = 0; k < made; ++k)
    points.emplace_back(pts.Get<int16_t>(4 * k), pts.Get<int16_t>(4 * k + 2));
  return reduce::CreateRoi(Name(type == kPolyline ? "Pl" : "Pg", number),
                           type == kPolyline ? ERoiType::MultiLine : ERoiType::Polygon, points);
}

std::shared_ptr<SRoi> MakeEllipse(const CWindow& data, uint16_t number) {
  const int cx = data.Get<int16_t>(0), cy = data.Get<int16_t>(2);
  const int ax = data.Get<int16_t>(4), ay = data.Get<int16_t>(6);
  const int bx = data.Get<int16_t>(8), by = data.Get<int16_t>(10);
  const int rx = std::abs(ax - cx), ry = std::abs(cy - by);
  auto roi = reduce::CreateEllipseRoi(Name("El", number), reduce::SRectF(SPointF(cx - rx, cy - ry), reduce::SSizeF(2 * rx, 2 * ry)));
  // The corners follow the axis points, so that a turned ellipse keeps its turn.
  const SPointF c(cx, cy), p1(cx - ax, cy - ay), p2(cx - bx, cy - by);
  roi->points = {{c.x + p1.x - p2.x, c.y + p1.y - p2.y},
                 {c.x - p1.x - p2.x, c.y - p1.y - p2.y},
                 {c.x - p1.x + p2.x, c.y - p1.y + p2.y},
                 {c.x + p1.x + p2.x, c.y + p1.y + p2.y}};
  roi->scaledPoints = roi->points;
  return roi;
}

std::shared_ptr<SRoi> MakeRoi(std::span<const uint8_t> block, uint64_t dataAt, const SRecord& r, bool swap) {
  const CWindow data(block, dataAt, std::min<uint32_t>(r.dataLength, DataBytes(r.type)), swap);
  const auto at = [&](uint32_t k) { return data.Get<int16_t>(k); };
  switch (r.type) {
    case kSpot:
      return reduce::CreateCursorRoi(Name("Sp", r.number), SPointF(at(0), at(2)));
    case kBox:
      return reduce::CreateRectRoi(Name("Bx", r.number),
                                   reduce::SRectF(SPointF(at(0), at(2)), reduce::SSizeF(at(4), at(6))));
    case kEllipse:
      return MakeEllipse(data, r.number);
    case kLine:
      return reduce::CreateLineRoi(Name("Li", r.number), SPointF(at(0), at(2)), SPointF(at(4), at(6)));
    case kIsotherm:
      return MakeIsotherm(data, r.number);
    case kPolyline:
    case kPolygon:
      return MakePolyline(block, dataAt, data, r.type, r.number);
    default:
      return nullptr;
  }
}

}  // namespace

uint32_t AddMeasurementRois(std::span<const uint8_t> block, uint32_t width, uint32_t height, CRoiList& list) {
  const bool swap = CWindow(block, 0, kBlockHeaderSize, false).Get<uint16_t>(0) == kBigEndianOrderWord;
  const CWindow header(block, 0, kBlockHeaderSize, swap);
  const uint16_t recordHeaderSize = header.Get<uint16_t>(4);
  uint32_t made = 0;
  // Records follow each other forward inside the block: a link that does not move on,
  // or leaves the block, ends the chain.
  for (uint32_t p = header.Get<uint16_t>(2); p != 0 && p < block.size() && made < kMaxMeasurementRois;) {
    const CWindow h(block, p, std::min<uint32_t>(recordHeaderSize, kRecordHeaderRead), swap);
    SRecord r;
    r.nextDelta = h.Get<uint16_t>(0);
    r.dataLength = h.Get<uint16_t>(4);
    r.type = h.Get<uint16_t>(10);
    r.number = h.Get<uint16_t>(12);
    r.flags = h.Get<uint16_t>(22);
    r.emissivity = h.Get<float>(24);
    r.distance = h.Get<float>(28);
    if (auto roi = MakeRoi(block, uint64_t{p} + recordHeaderSize, r, swap)) {
      roi->imageWidth = roi->scaledWidth = width;
      roi->imageHeight = roi->scaledHeight = height;
      roi->paletteIndex = static_cast<int32_t>((list.size() - 1) & 15);
      roi->emissivity = r.emissivity;
      roi->distance = r.distance;
      roi->useEmissivity = (r.flags & 1) != 0;
      roi->useDistance = false;
      list.add(std::move(roi));
      ++made;
    }
    const uint32_t next = (p + r.nextDelta) & 0xFFFF;
    if (r.nextDelta == 0 || next <= p) break;
    p = next;
  }
  return made;
}

std::string WorkspaceSettingsText(const CRoiList& list, const reduce::CFusionReduceObject* fusionRecord) {
  using CNode = CXMLFile::CNode;
  CXMLFile xml;
  xml.Insert(new CNode("workspaceFileSettings"), true);
  if (list.size() != 0) {
    xml.Child(true);
    list.SaveXml(xml, CRoiList::kAll);
    xml.Parent();
  }
  if (fusionRecord != nullptr) {
    const fusion::Data& d = fusionRecord->fusionData;
    xml.Child(true);
    xml.Insert(new CNode("qltFusionOptions", {{"mode", fusion::ImageModeText(d)},
                                              {"blend", CFlt64::ToString(fusion::blend(d))},
                                              {"hcfAlpha", CFlt64::ToString(fusion::hcfAlpha(d))}}),
               true);
    xml.InsertChild(new CNode("pip", {{"top", CInt32::ToString(fusion::pipTop(d))},
                                      {"left", CInt32::ToString(fusion::pipLeft(d))},
                                      {"bottom", CInt32::ToString(fusion::pipBottom(d) + 1)},
                                      {"right", CInt32::ToString(fusion::pipRight(d) + 1)}}),
                    false);
    xml.Parent();
    if (fusion::subMode(d) == fusion::kSubModeFusion) {
      // In 64 bits, the lower end clamped at 0: half a span above the level must not
      // wrap round to some four thousand million counts.
      const int64_t level = fusion::level(d), half = fusion::span(d) >> 1;
      xml.InsertChild(new CNode("levelAndSpanValues", {{"scaledMin", CFlt64::ToString(0.0)},
                                                       {"scaledMax", CFlt64::ToString(1.0)}}),
                      false);
      xml.InsertChild(new CNode("levelAndSpanValue",
                                {{"unit", "Counts"},
                                 {"min", CFlt64::ToString(static_cast<double>(std::max<int64_t>(level - half, 0)))},
                                 {"max", CFlt64::ToString(static_cast<double>(level + half))}}),
                      false);
      xml.Parent();
      xml.Parent();
    }
    xml.Parent();
  }
  return xml.SaveToString();
}

}  // namespace measure

}  // namespace tqa::file
