// The palette as the element "skvPalette" of an XML document: the colour table, then the
// stops, special colours, special palettes and tags, each list in a container of its own
// that is written only when the list has entries.

#include <memory>

#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"
#include "tqareduce/palette.h"

namespace tqa::reduce {

namespace {

using CNode = CXMLFile::CNode;

constexpr const char* kRoot = "skvPalette";

// A child appended as the last one, so that document order is list order.
CNode* Append(CNode* parent, CNode* child) {
  parent->InsertChild(child, false);
  return child;
}

std::vector<SNameValuePair> ColorAttributes(const SRGB& c) {
  return {{"r", CUInt8::ToString(c.red)}, {"g", CUInt8::ToString(c.green)}, {"b", CUInt8::ToString(c.blue)}};
}

std::vector<SNameValuePair> NamedColorAttributes(const std::string& name, const SRGB& c) {
  std::vector<SNameValuePair> attributes{{"name", name}};
  for (SNameValuePair& a : ColorAttributes(c)) attributes.push_back(std::move(a));
  return attributes;
}

// The colour table's components saturate at 255; those of stops and named entries keep
// their low eight bits, as they always have.
SRGB SaturatedColor(CNode& node) {
  SRGB c;
  c.red = CUInt8::Parse(node.GetAttribute("r", "0").c_str());
  c.green = CUInt8::Parse(node.GetAttribute("g", "0").c_str());
  c.blue = CUInt8::Parse(node.GetAttribute("b", "0").c_str());
  return c;
}

uint8_t LowByte(CNode& node, const char* name) {
  return static_cast<uint8_t>(static_cast<uint32_t>(CInt32::Parse(node.GetAttribute(name, "0").c_str())));
}

SRGB WrappedColor(CNode& node) {
  SRGB c;
  c.red = LowByte(node, "r");
  c.green = LowByte(node, "g");
  c.blue = LowByte(node, "b");
  return c;
}

// Calls visit for every child of the first container of that name under parent that is
// named child, in document order.
template <class Visit>
void ForEachChild(CNode& parent, const char* container, const char* child, Visit visit) {
  CNode* list = parent.FindChild(container);
  if (list == nullptr) return;
  for (CNode* node = list->FindChild(child); node != nullptr; node = node->FindNext(child)) visit(*node);
}

}  // namespace

bool CPalette::SaveXml(CXMLFile& xml) const {
  auto root = std::make_unique<CNode>(kRoot, std::vector<SNameValuePair>{{"version", "1.0"}});
  CNode* table = Append(root.get(), new CNode("palette"));
  for (const SRGB& c : colors_) Append(table, new CNode("color", ColorAttributes(c)));
  if (!stops_.empty()) {
    CNode* list = Append(root.get(), new CNode("stops"));
    for (const SStop& stop : stops_) {
      std::vector<SNameValuePair> attributes{{"position", CInt32::ToString(stop.position)}};
      for (SNameValuePair& a : ColorAttributes(stop.color)) attributes.push_back(std::move(a));
      Append(list, new CNode("stop", attributes));
    }
  }
  if (!specialColors_.empty()) {
    CNode* list = Append(root.get(), new CNode("specialColors"));
    for (const SSpecialColor& entry : specialColors_)
      Append(list, new CNode("specialColor", NamedColorAttributes(entry.name, entry.color)));
  }
  if (!specialPalettes_.empty()) {
    CNode* list = Append(root.get(), new CNode("specialPalettes"));
    for (const SSpecialPalette& entry : specialPalettes_) {
      CNode* palette = Append(list, new CNode("specialPalette", std::vector<SNameValuePair>{{"name", entry.name}}));
      for (const SRGB& c : entry.colors) Append(palette, new CNode("color", ColorAttributes(c)));
    }
  }
  if (!tags_.empty()) {
    CNode* list = Append(root.get(), new CNode("tags"));
    for (const SNameValuePair& tag : tags_)
      Append(list, new CNode("tag", std::vector<SNameValuePair>{{"name", tag.name}, {"value", tag.value}}));
  }
  // The document owns the element once it is linked in; a refused one is ours to free.
  if (!xml.Insert(root.get(), true)) return false;
  root.release();
  return true;
}

bool CPalette::LoadXml(CXMLFile& xml) {
  ClearLists();
  CNode* root = xml.GetCurr();
  if (root == nullptr || root->name != kRoot || !root->attribs.Exists("version")) return false;
  const std::vector<std::string> version = Split(root->GetAttribute("version", ""), ".");
  if (version.size() != 2 || CUInt8::Parse(version[0].c_str()) > 1) return false;

  CNode* table = root->FindChild("palette");
  if (table == nullptr || table->FindChild("color") == nullptr) return false;
  uint64_t count = 0;
  ForEachChild(*root, "palette", "color", [&](CNode& node) {
    if (count < kColors) colors_[count] = SaturatedColor(node);
    ++count;
  });
  if (count != kColors) return false;

  ForEachChild(*root, "stops", "stop", [&](CNode& node) {
    SStop stop;
    stop.position = CInt32::Parse(node.GetAttribute("position", "0").c_str());
    stop.color = WrappedColor(node);
    stops_.push_back(stop);
  });
  ForEachChild(*root, "specialColors", "specialColor", [&](CNode& node) {
    SSpecialColor entry;
    entry.name = node.GetAttribute("name", "none");
    entry.color = WrappedColor(node);
    specialColors_.push_back(std::move(entry));
  });
  ForEachChild(*root, "specialPalettes", "specialPalette", [&](CNode& node) {
    SSpecialPalette entry;
    entry.name = node.GetAttribute("name", "none");
    for (CNode* c = node.FindChild("color"); c != nullptr; c = c->FindNext("color")) entry.colors.push_back(WrappedColor(*c));
    specialPalettes_.push_back(std::move(entry));
  });
  ForEachChild(*root, "tags", "tag", [&](CNode& node) {
    tags_.emplace_back(node.GetAttribute("name", "none"), node.GetAttribute("value", ""));
  });
  AddAlpha();
  return true;
}

}  // namespace tqa::reduce
