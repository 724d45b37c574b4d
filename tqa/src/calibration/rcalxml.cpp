// The XML form of the calibration document (root "rcal") and its text conversions. The
// element and attribute names are those files have always carried, misspellings
// included ("additonalResponses").

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/rcalforms.h"
#include "tqa/ascii.h"
#include "tqa/base64.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"

namespace tqa {

using SCalPage = CRCalFile::SCalPage;
using CNode = CXMLFile::CNode;
using Attributes = std::vector<SNameValuePair>;

namespace rcal {

namespace {

// The result is a view into the caller's text and must not outlive it. Text of white space alone
// gives an empty view. The casts keep characters above 127 from reaching ascii_isspace as negative
// values.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && ascii_isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && ascii_isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The copy into a string is needed because Parse takes a terminated text, while a field is a view
// into the middle of a longer one. Trimming also removes the line breaks that FormatRows puts
// between rows.
double Number(std::string_view text) { return CFlt64::Parse(std::string(Trimmed(text)).c_str()); }

// Rows separated by "|", each of exactly columns.size() fields separated by ","; the
// columns get one value per row, and a row of another width ends the reading there
// (the columns keep their full size).
void ParseRows(const std::string& text, const std::vector<std::vector<double>*>& columns) {
  // Removes the line breaks FormatRows writes around the table, so a text holding nothing else
  // counts as empty and clears the columns.
  const std::string_view body = Trimmed(text);
  if (body.empty()) {
    for (auto* c : columns) c->clear();
    return;
  }
  const auto rows = SplitView(body, "|");
  // Sized before any row is read, so all columns stay equally long even if reading stops early.
  // For two columns, "1,2|3|4,5" stops at the second row and leaves {1, 0, 0} and {2, 0, 0}.
  for (auto* c : columns) c->assign(rows.size(), 0.0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto fields = SplitView(rows[i], ",");
    if (fields.size() != columns.size()) return;
    for (size_t k = 0; k < fields.size(); ++k) (*columns[k])[i] = Number(fields[k]);
  }
}

// The inverse of ParseRows. Two columns a and b of two values give "a0,b0|" and "a1,b1" on lines
// of their own, with a line break before the first and after the last.
std::string FormatRows(const std::vector<const std::vector<double>*>& columns) {
  // The shortest column sets the number of rows, so the indexing below stays in range; surplus
  // values of longer columns are not written.
  size_t n = SIZE_MAX;
  for (const auto* c : columns) n = std::min(n, c->size());
  // One empty column makes the whole text empty, which ParseRows turns back into empty columns.
  if (n == 0) return {};
  std::string out = "\r\n";
  for (size_t i = 0; i < n; ++i) {
    // The separator goes in front of each row but the first, so none trails behind the last row to
    // be split off as another row.
    if (i != 0) out += "|\r\n";
    for (size_t k = 0; k < columns.size(); ++k) {
      if (k != 0) out += ',';
      out += CFlt64::ToString((*columns[k])[i]);
    }
  }
  out += "\r\n";
  return out;
}

// The position in the table is the enum value, so a table must list its texts in the order of the
// enum. The comparison is exact, case and spaces included, and a text not found gives the value 0,
// the first entry.
template <class E, size_t N>
E FromText(const std::string& text, const char* const (&texts)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i]) return static_cast<E>(i);
  return static_cast<E>(0);
}

}  // namespace

// One line with commas between the values, unlike the row format; an empty vector gives an empty
// text, which ParseDoubleList reads back as empty.
std::string FormatDoubleList(const std::vector<double>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i != 0) out += ',';
    out += CFlt64::ToString(v[i]);
  }
  return out;
}

std::string FormatDoublePairs(const std::vector<double>& x, const std::vector<double>& y) { return FormatRows({&x, &y}); }

std::string FormatDoubleTriples(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
  return FormatRows({&a, &b, &c});
}

void ParseDoubleList(const std::string& text, std::vector<double>& v) {
  const std::string_view body = Trimmed(text);
  // An empty text has to be caught before the split, so that it means no values rather than one
  // blank field.
  if (body.empty()) {
    v.clear();
    return;
  }
  const auto pieces = SplitView(body, ",");
  v.resize(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) v[i] = Number(pieces[i]);
}

void ParseDoublePairs(const std::string& text, std::vector<double>& x, std::vector<double>& y) { ParseRows(text, {&x, &y}); }

void ParseDoubleTriples(const std::string& text, std::vector<double>& a, std::vector<double>& b, std::vector<double>& c) {
  ParseRows(text, {&a, &b, &c});
}

// A buffer without storage becomes an empty text.
std::string EncodeBackgroundData(const ITypedBuffer& buffer) {
  if (buffer.data() == nullptr) return {};
  return Base64Encode(static_cast<const unsigned char*>(buffer.data()), buffer.sizeInBytes(), true);
}

// The buffer decides how many bytes may be written, so it must be allocated to the decoded size
// beforehand, as DecodeImage does. Without storage the call does nothing.
void DecodeBackgroundData(const std::string& text, ITypedBuffer& buffer) {
  if (buffer.data() != nullptr) Base64Decode(text, static_cast<unsigned char*>(buffer.data()), buffer.sizeInBytes());
}

// An absent or unknown text reads as the first entry, "cm(squared)".
CRCalFile::EAreaUnits AreaUnitsFromString(const std::string& text) {
  static const char* const kTexts[] = {"cm(squared)", "cm(diameter)", "cm(side)", "in(squared)", "in(diameter)", "in(side)"};
  return FromText<CRCalFile::EAreaUnits>(text, kTexts);
}

// Falls back to "cm" for an absent or unknown text.
CRCalFile::EDistanceUnits DistanceUnitsFromString(const std::string& text) {
  static const char* const kTexts[] = {"cm", "in", "ft"};
  return FromText<CRCalFile::EDistanceUnits>(text, kTexts);
}

// Falls back to "notSet", which is a different value from "none".
CRCalFile::EBackgroundType BackgroundTypeFromString(const std::string& text) {
  static const char* const kTexts[] = {"notSet", "none", "value", "file"};
  return FromText<CRCalFile::EBackgroundType>(text, kTexts);
}

CRCalFile::EReflectedRadianceType ReflectedRadianceTypeFromString(const std::string& text) {
  static const char* const kTexts[] = {"none", "constant", "calculate"};
  return FromText<CRCalFile::EReflectedRadianceType>(text, kTexts);
}

std::string ReflectedRadianceTypeToString(CRCalFile::EReflectedRadianceType type) {
  // Must keep the same order as the table in ReflectedRadianceTypeFromString, or a saved type
  // comes back as another one.
  static const char* const kTexts[] = {"none", "constant", "calculate"};
  // As an unsigned number a negative value becomes a large one, so the single comparison below
  // catches values on both sides of the table. The "error" text it then yields is read back as
  // "none".
  const auto i = static_cast<uint32_t>(type);
  return i < std::size(kTexts) ? kTexts[i] : "error";
}

}  // namespace rcal

namespace {

std::string Flt(double v) { return CFlt64::ToString(v); }
std::string Flag(bool v) { return CBool::ToString(v); }

// A new child of parent, last among its children.
CNode* Add(CNode* parent, const char* name, const Attributes& attributes, std::string text = {}) {
  // The node is handed to the tree and not deleted here; the returned pointer serves for adding
  // children to it.
  auto* node = new CNode(name, attributes, std::move(text));
  parent->InsertChild(node, false);
  return node;
}

void AddTags(CNode* parent, const std::vector<SNameValuePair>& list) {
  // No tags, no element: ReadTags takes a missing "tags" element as an empty list.
  if (list.empty()) return;
  CNode* tags = Add(parent, "tags", {});
  for (const SNameValuePair& t : list) Add(tags, "tag", {{"name", t.name}, {"value", t.value}});
}

// Attribute readers: an absent attribute reads as the empty text.
std::string Text(CNode* node, const char* name) { return node->GetAttribute(name, std::string()); }
// An element that lacks an attribute still overwrites its field, with whatever Parse makes of the
// empty text. Only a missing element leaves fields as they were. The temporary string lives until
// Parse has returned, so its c_str() stays valid.
double FltOf(CNode* node, const char* name) { return CFlt64::Parse(Text(node, name).c_str()); }
bool FlagOf(CNode* node, const char* name) { return CBool::Parse(Text(node, name).c_str()); }
uint32_t UIntOf(CNode* node, const char* name) { return CUInt32::Parse(Text(node, name).c_str()); }
int32_t IntOf(CNode* node, const char* name) { return CInt32::Parse(Text(node, name).c_str()); }

// Every child of that name, in document order.
template <class Body>
void EachChild(CNode* parent, const char* name, Body body) {
  // The next node is looked up from n after body returns, so body must not remove or delete n.
  for (CNode* n = parent->FindChild(name); n != nullptr; n = n->FindNext(name)) body(n);
}

// Appends to the list without clearing it and keeps order and duplicates, so the caller should
// start with an empty list.
void ReadTags(CNode* parent, std::vector<SNameValuePair>& list) {
  if (CNode* tags = parent->FindChild("tags"))
    EachChild(tags, "tag", [&](CNode* t) { list.emplace_back(Text(t, "name"), Text(t, "value")); });
}

// An image from its stored element type and Base64 text; none when the decoded bytes
// are no whole number of elements of a known type.
std::shared_ptr<ITypedBuffer> DecodeImage(uint32_t type, const std::string& text) {
  const uint32_t width = rcal::ElementWidth(type);
  const unsigned bytes = Base64DecodedSize(text);
  // The width is tested first because a modulo by zero is undefined. For elements of 4 bytes, 8
  // decoded bytes give 2 elements, while 10 leave a remainder of 2 and give no image.
  if (width == 0 || bytes % width != 0) return nullptr;
  auto buffer = AllocTypedBuffer(static_cast<EDataType>(type), bytes / width);
  // A failed allocation skips the decoding and returns null, which the caller cannot tell from a
  // text that did not fit its type.
  if (buffer) rcal::DecodeBackgroundData(text, *buffer);
  return buffer;
}

}  // namespace

// Builds the complete tree in memory and touches the file only in the final Save, whose result is
// returned. Names and value formats must match LoadXml, since elements are found by name. Of the
// flags, only kNoBackgrounds is looked at.
bool CRCalFile::SaveXml(IFile* file, unsigned flags) const {
  CXMLFile xml;
  // The written revision is fixed and does not follow the revision member, so a document loaded
  // with another number is saved as 8.
  auto* root = new CNode("rcal", Attributes{{"revision", "8"}});
  xml.root = xml.current = root;
  Add(root, "bandpass", {{"low", Flt(bandpassLow)}, {"high", Flt(bandpassHigh)}});
  Add(root, "bandpassOverride",
      {{"low", Flt(bandpassOverrideLow)}, {"high", Flt(bandpassOverrideHigh)}, {"valid", Flag(bandpassOverrideValid)}});
  Add(root, "range", {{"value", Flt(range)}, {"valid", Flag(rangeValid)}});
  Add(root, "fov", {{"horz", Flt(fovHorz)}, {"vert", Flt(fovVert)}, {"valid", Flag(fovValid)}});
  // The curve points are written for a top hat too, not only for a file, so loading needs neither
  // the named file nor a new calculation.
  Add(root, "spectralResponse",
      {{"file", spectralResponseFile_},
       {"type", spectralResponseFromFile ? "file" : "tophat"},
       {"start", Flt(tophatStart_)},
       {"end", Flt(tophatEnd_)},
       {"delta", Flt(tophatDelta_)}},
      rcal::FormatDoublePairs(spectralResponse.wavelength, spectralResponse.value));
  // Three columns with one shared wavelength column, taken from the total transmittance; LoadXml
  // copies it to the path thermal curve.
  Add(root, "modtran",
      {{"file", modtranFile_}, {"totTransEnabled", Flag(totTransEnabled_)}, {"pathThrmlEnabled", Flag(pathThrmlEnabled_)}},
      rcal::FormatDoubleTriples(modtranTotalTrans.wavelength, modtranTotalTrans.value, modtranPathThermal.value));
  if (!additionalResponses.empty()) {
    // The list name is misspelled but its children's name is not. LoadXml looks for exactly these
    // two spellings, so correcting one here alone would lose the responses on loading.
    CNode* list = Add(root, "additonalResponses", {});
    for (const auto& r : additionalResponses)
      Add(list, "additionalResponse", {{"file", r->fileName}, {"enabled", Flag(r->enabled)}},
          rcal::FormatDoublePairs(r->source.wavelength, r->source.value));
  }
  if (!pages.empty()) {
    CNode* list = Add(root, "calPages", {});
    for (const auto& page : pages) {
      const SCalPage& p = *page;
      CNode* node = Add(list, "calPage",
                        {{"radiance", Flag(p.radiance)},
                         {"areaUnits", AreaUnitsToString(p.areaUnits)},
                         {"distanceUnits", DistanceUnitsToString(p.distanceUnits)}});
      // Shares its name with the document's "range" element but holds the limits of the page; the
      // parent node tells them apart.
      Add(node, "range",
          {{"auto", Flag(p.autoRange_)},
           {"minCounts", Flt(p.minCounts_)},
           {"maxCounts", Flt(p.maxCounts_)},
           {"minRadiance", Flt(p.minRadiance_)},
           {"maxRadiance", Flt(p.maxRadiance_)},
           {"minTemperature", Flt(p.minTemperature_)},
           {"maxTemperature", Flt(p.maxTemperature_)}});
      // The calculated fit and its override are both written, whichever is in use, so turning the
      // override off after loading still finds the calculated coefficients.
      Add(node, "coeffs",
          {{"order", CUInt32::ToString(static_cast<uint32_t>(p.polyOrder_))}, {"r2", Flt(p.coeffsR2_)}},
          rcal::FormatDoubleList(p.coeffs_));
      Add(node, "coeffsOverride",
          {{"order", CInt32::ToString(p.overridePolyOrder)}, {"valid", Flag(p.coeffsOverrideValid)}},
          rcal::FormatDoubleList(p.overrideCoeffs));
      Add(node, "tempCoeffs",
          {{"order", CUInt32::ToString(static_cast<uint32_t>(p.tempPolyOrder_))}, {"r2", Flt(p.tempCoeffsR2_)}},
          rcal::FormatDoubleList(p.tempCoeffs_));
      Add(node, "tempCoeffsOverride",
          {{"order", CInt32::ToString(p.overrideTempPolyOrder)}, {"valid", Flag(p.tempCoeffsOverrideValid)}},
          rcal::FormatDoubleList(p.overrideTempCoeffs));
      Add(node, "tpfact", {{"value", Flt(p.tpfact)}, {"valid", Flag(p.tpfactValid)}});
      // kNoBackgrounds leaves out the images only; the background type and value are still written
      // below.
      if ((flags & kNoBackgrounds) == 0 && !p.backgroundFiles.empty()) {
        CNode* images = Add(node, "backgroundFiles", {});
        for (const SBackgroundFile& b : p.backgroundFiles) {
          // An entry without data is still written, with its offsets and size, the type None and
          // an empty text.
          const auto type = b.data ? static_cast<uint32_t>(b.data->type()) : static_cast<uint32_t>(EDataType::None);
          Add(images, "backgroundFile",
              {{"xOffset", CUInt32::ToString(b.xOffset)},
               {"yOffset", CUInt32::ToString(b.yOffset)},
               {"width", CUInt32::ToString(b.width)},
               {"height", CUInt32::ToString(b.height)},
               {"type", CUInt32::ToString(type)}},
              b.data ? rcal::EncodeBackgroundData(*b.data) : std::string());
        }
      }
      Add(node, "background", {{"type", BackgroundTypeToString(p.backgroundType)}, {"value", Flt(p.backgroundValue)}});
      Add(node, "check",
          {{"counts", Flt(p.checkCounts)},
           {"radiance", Flt(p.checkRadiance)},
           {"temperature", Flt(p.checkTemperature)},
           {"lookup", Flt(p.checkLookup)}});
      // Written even when the page has no points, unlike the optional lists around it.
      CNode* points = Add(node, "calPoints", {});
      // The calculated radiance is stored beside its inputs, so a loaded point shows the saved
      // value without a recomputation.
      for (const auto& pt : p.points)
        Add(points, "calPoint",
            {{"enabled", Flag(pt->enabled_)},
             {"temperature", Flt(pt->temperature_)},
             {"emissivity", Flt(pt->emissivity_)},
             {"area", Flt(pt->area_)},
             {"distance", Flt(pt->distance_)},
             {"radiance", Flt(pt->radiance_)},
             {"measurement", Flt(pt->measurement_)},
             {"reflectedRadianceType", rcal::ReflectedRadianceTypeToString(pt->reflectedRadianceType_)},
             {"reflectedEmissivity", Flt(pt->reflectedEmissivity_)},
             {"reflectedTemperature", Flt(pt->reflectedTemperature_)},
             {"reflectedRadiance", Flt(pt->reflectedRadiance_)}});
      // Holds the four inputs of the table as attributes and the finished table as text, radiance
      // before temperature.
      Add(node, "lookup",
          {{"start", Flt(p.lookupStart_)},
           {"end", Flt(p.lookupEnd_)},
           {"delta", Flt(p.lookupDelta_)},
           {"emissivity", Flt(p.lookupEmissivity_)}},
          rcal::FormatDoublePairs(p.lookupRadiance_, p.lookupTemperature_));
      AddTags(node, p.tags);
    }
  }
  // Document tags are written also without pages: they would be lost otherwise.
  AddTags(root, tags);
  return xml.Save(file);
}

// Meant for a fresh document: pages, responses and tags are appended to what is there, and a
// missing element leaves its fields unchanged. Values go straight into the fields instead of
// through the setters, so the stored results are taken over rather than recalculated. False is
// returned only before the first field is assigned; after that, unreadable parts are skipped or
// replaced by fallbacks.
bool CRCalFile::LoadXml(IFile* file) {
  CXMLFile xml;
  if (!xml.Load(file)) return false;
  // The first top-level node need not be the "rcal" element, as a declaration or comment may
  // precede it, so the siblings are searched.
  CNode* root = xml.root;
  while (root != nullptr && !(root->type == CNode::Element && root->name == "rcal")) root = root->next;
  if (root == nullptr) return false;

  revision = IntOf(root, "revision");
  if (CNode* e = root->FindChild("bandpass")) {
    bandpassLow = FltOf(e, "low");
    bandpassHigh = FltOf(e, "high");
  }
  if (CNode* e = root->FindChild("bandpassOverride")) {
    bandpassOverrideLow = FltOf(e, "low");
    bandpassOverrideHigh = FltOf(e, "high");
    bandpassOverrideValid = FlagOf(e, "valid");
  }
  if (CNode* e = root->FindChild("range")) {
    range = FltOf(e, "value");
    rangeValid = FlagOf(e, "valid");
  }
  if (CNode* e = root->FindChild("fov")) {
    fovHorz = FltOf(e, "horz");
    fovVert = FltOf(e, "vert");
    fovValid = FlagOf(e, "valid");
  }
  // The statuses follow the stored curves, as in the binary form, so that both forms
  // bring a document back in the same state.
  if (CNode* e = root->FindChild("spectralResponse")) {
    spectralResponseFile_ = Text(e, "file");
    // Only the exact text "file" selects a file; any other or missing type counts as a top hat,
    // and tophatActive is set to the opposite.
    spectralResponseFromFile = Text(e, "type") == "file";
    tophatActive = !spectralResponseFromFile;
    tophatStart_ = FltOf(e, "start");
    tophatEnd_ = FltOf(e, "end");
    tophatDelta_ = FltOf(e, "delta");
    // The curve has to be filled before the next line, which derives the status from it.
    rcal::ParseDoublePairs(e->value, spectralResponse.wavelength, spectralResponse.value);
    spectralResponseStatus_ = rcal::StoredCurveStatus(spectralResponse);
  }
  if (CNode* e = root->FindChild("modtran")) {
    modtranFile_ = Text(e, "file");
    totTransEnabled_ = FlagOf(e, "totTransEnabled");
    pathThrmlEnabled_ = FlagOf(e, "pathThrmlEnabled");
    rcal::ParseDoubleTriples(e->value, modtranTotalTrans.wavelength, modtranTotalTrans.value, modtranPathThermal.value);
    // The text has one wavelength column for both curves, so the path thermal curve gets its own
    // copy. Without it, its values would have no matching wavelengths.
    modtranPathThermal.wavelength = modtranTotalTrans.wavelength;
    modtranStatus_ = rcal::StoredCurveStatus(modtranTotalTrans);
  }
  if (CNode* list = root->FindChild("additonalResponses"))
    EachChild(list, "additionalResponse", [&](CNode* e) {
      auto r = std::make_shared<SResponseFile>();
      r->fileName = Text(e, "file");
      r->enabled = FlagOf(e, "enabled");
      rcal::ParseDoublePairs(e->value, r->source.wavelength, r->source.value);
      // Judged from the stored points; the named file is not opened here.
      r->status = rcal::StoredCurveStatus(r->source);
      additionalResponses.push_back(std::move(r));
    });
  if (CNode* list = root->FindChild("calPages"))
    EachChild(list, "calPage", [&](CNode* node) {
      // The reference is used after the pointer returned by AddPage is gone, so it relies on the
      // document keeping the new page in its list.
      SCalPage& p = *AddPage();
      p.radiance = FlagOf(node, "radiance");
      p.areaUnits = rcal::AreaUnitsFromString(Text(node, "areaUnits"));
      p.distanceUnits = rcal::DistanceUnitsFromString(Text(node, "distanceUnits"));
      if (CNode* e = node->FindChild("range")) {
        p.autoRange_ = FlagOf(e, "auto");
        p.minCounts_ = FltOf(e, "minCounts");
        p.maxCounts_ = FltOf(e, "maxCounts");
        p.minRadiance_ = FltOf(e, "minRadiance");
        p.maxRadiance_ = FltOf(e, "maxRadiance");
        p.minTemperature_ = FltOf(e, "minTemperature");
        p.maxTemperature_ = FltOf(e, "maxTemperature");
      }
      // The orders are limited as the binary form limits them.
      if (CNode* e = node->FindChild("coeffs")) {
        // Limited while still unsigned, so a huge stored order cannot turn negative in the cast.
        p.polyOrder_ = static_cast<int32_t>(std::min(UIntOf(e, "order"), rcal::kMaxPolyOrder));
        p.coeffsR2_ = FltOf(e, "r2");
        rcal::ParseDoubleList(e->value, p.coeffs_);
      }
      if (CNode* e = node->FindChild("coeffsOverride")) {
        // Read before the order, because LimitOverrideOrder needs the number of coefficients
        // actually present.
        rcal::ParseDoubleList(e->value, p.overrideCoeffs);
        p.overridePolyOrder = rcal::LimitOverrideOrder(IntOf(e, "order"), p.overrideCoeffs.size(), rcal::kMaxPolyOrder);
        p.coeffsOverrideValid = FlagOf(e, "valid");
      }
      if (CNode* e = node->FindChild("tempCoeffs")) {
        p.tempPolyOrder_ = static_cast<int32_t>(std::min(UIntOf(e, "order"), rcal::kMaxTempPolyOrder));
        p.tempCoeffsR2_ = FltOf(e, "r2");
        rcal::ParseDoubleList(e->value, p.tempCoeffs_);
      }
      if (CNode* e = node->FindChild("tempCoeffsOverride")) {
        // Coefficients first here as well, with the limit for temperature polynomials.
        rcal::ParseDoubleList(e->value, p.overrideTempCoeffs);
        p.overrideTempPolyOrder =
            rcal::LimitOverrideOrder(IntOf(e, "order"), p.overrideTempCoeffs.size(), rcal::kMaxTempPolyOrder);
        p.tempCoeffsOverrideValid = FlagOf(e, "valid");
      }
      if (CNode* e = node->FindChild("tpfact")) {
        p.tpfact = FltOf(e, "value");
        p.tpfactValid = FlagOf(e, "valid");
      }
      if (CNode* images = node->FindChild("backgroundFiles"))
        EachChild(images, "backgroundFile", [&](CNode* e) {
          SBackgroundFile b;
          b.xOffset = UIntOf(e, "xOffset");
          b.yOffset = UIntOf(e, "yOffset");
          b.width = UIntOf(e, "width");
          b.height = UIntOf(e, "height");
          b.data = DecodeImage(UIntOf(e, "type"), e->value);
          // An image that cannot be decoded is dropped with its offsets and size, and the rest of
          // the page is still read. The list can therefore be shorter than the one in the file.
          if (b.data) p.backgroundFiles.push_back(std::move(b));
        });
      if (CNode* e = node->FindChild("background")) {
        p.backgroundType = rcal::BackgroundTypeFromString(Text(e, "type"));
        p.backgroundValue = FltOf(e, "value");
      }
      if (CNode* e = node->FindChild("check")) {
        p.checkCounts = FltOf(e, "counts");
        p.checkRadiance = FltOf(e, "radiance");
        p.checkTemperature = FltOf(e, "temperature");
        p.checkLookup = FltOf(e, "lookup");
      }
      if (CNode* list = node->FindChild("calPoints"))
        EachChild(list, "calPoint", [&](CNode* e) {
          // Made by the page, so that the point is bound to it and its setters work after loading.
          auto pt = p.NewPoint();
          pt->enabled_ = FlagOf(e, "enabled");
          pt->temperature_ = FltOf(e, "temperature");
          pt->emissivity_ = FltOf(e, "emissivity");
          pt->area_ = FltOf(e, "area");
          pt->distance_ = FltOf(e, "distance");
          pt->radiance_ = FltOf(e, "radiance");
          pt->measurement_ = FltOf(e, "measurement");
          // A missing or unknown type, the "error" text included, becomes "none"; the reflected
          // values are still read.
          pt->reflectedRadianceType_ = rcal::ReflectedRadianceTypeFromString(Text(e, "reflectedRadianceType"));
          pt->reflectedEmissivity_ = FltOf(e, "reflectedEmissivity");
          pt->reflectedTemperature_ = FltOf(e, "reflectedTemperature");
          pt->reflectedRadiance_ = FltOf(e, "reflectedRadiance");
          // Points keep the order of the file. No sort and no fit run here, so the coefficients
          // read above stay as stored.
          p.points.push_back(std::move(pt));
        });
      if (CNode* e = node->FindChild("lookup")) {
        p.lookupStart_ = FltOf(e, "start");
        p.lookupEnd_ = FltOf(e, "end");
        p.lookupDelta_ = FltOf(e, "delta");
        p.lookupEmissivity_ = FltOf(e, "emissivity");
        // The column order must match SaveXml: radiance first, then temperature.
        rcal::ParseDoublePairs(e->value, p.lookupRadiance_, p.lookupTemperature_);
      }
      ReadTags(node, p.tags);
    });
  // Tags directly under the root belong to the document; those under a "calPage" were read into
  // that page above.
  ReadTags(root, tags);
  return true;
}

}  // namespace tqa
