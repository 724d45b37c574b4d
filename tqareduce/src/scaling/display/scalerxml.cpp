// The display scaler's settings as the elements "scaleOptions" and "levelAndSpan" of a
// larger document (the workspace settings of a recording).
#include <memory>
#include <string>
#include <vector>

#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"
#include "tqareduce/scaler.h"

namespace tqa::reduce {

namespace {

using CNode = CXMLFile::CNode;

// Puts the element in the place of the cursor element's child of that name (or after
// its first child when there is none) and leaves the cursor on it.
void Replace(CXMLFile& xml, std::unique_ptr<CNode> element) {
  if (xml.FindFirstChild(element->name.c_str()))
    xml.Remove();
  else
    xml.Child(true);
  // The document owns the element once it is linked in; a refused one is ours to free.
  if (xml.Insert(element.get(), true)) element.release();
}

// A child element put in as the cursor's first child; the cursor moves onto it.
void InsertFirstChild(CXMLFile& xml, std::unique_ptr<CNode> element) {
  if (xml.InsertChild(element.get(), true)) element.release();
}

// The attribute's text, or the current setting's when the element does not name it, so
// that a partial element changes only what it names.
template <class Parse, class T>
T Read(CNode& node, const char* name, T current, const Parse& parse) {
  return node.attribs.Exists(name) ? parse(node.GetAttribute(name, std::string())) : current;
}

}  // namespace

bool CScaler::SaveXml(CXMLFile& xml) {
  const ScaleMode mode = scaleMode_;
  const uint32_t plateau = contrastLimit();
  const uint8_t sharp = sharpness();
  const uint32_t ignore = ignorePixels();
  const bool lock = lockScale_;

  // The tail count is written as the signed number of its 32 bits.
  Replace(xml, std::make_unique<CNode>("scaleOptions",
                                       std::vector<SNameValuePair>{
                                           {"mode", std::string(ScaleModeToString(mode))},
                                           {"plateauP", CUInt32::ToString(plateau)},
                                           {"ddeSharpness", CUInt8::ToString(sharp)},
                                           {"linearIgnore", CInt32::ToString(static_cast<int32_t>(ignore))},
                                           {"useLog", CBool::ToString(false)},
                                           {"lockScale", CBool::ToString(lock)},
                                       }));
  if (lock) {
    std::string text;
    for (int i = 0; i < kScaleSize; ++i) {
      if (i != 0) text += ' ';
      text += CFlt64::ToString(double{scale_[i]});
    }
    InsertFirstChild(xml, std::make_unique<CNode>("customScale", std::move(text)));
    xml.Parent();
  }
  xml.Parent();

  Replace(xml, std::make_unique<CNode>("levelAndSpan",
                                       std::vector<SNameValuePair>{
                                           {"mode", std::string(LevelAndSpanModeToString(levelAndSpanMode_))},
                                           {"scaledMin", CFlt64::ToString(levelAndSpan.scaledMin)},
                                           {"scaledMax", CFlt64::ToString(levelAndSpan.scaledMax)},
                                       }));
  InsertFirstChild(xml, std::make_unique<CNode>("levelAndSpanValues"));
  xml.Child(true);
  for (int u = 0; u < kIsothermUnitCount; ++u) {
    double min = 0.0, max = 0.0;
    const auto unit = static_cast<EIsothermUnit>(u);
    if (!GetLevelAndSpanForUnit(unit, min, max)) continue;
    auto value = std::make_unique<CNode>("levelAndSpanValue", std::vector<SNameValuePair>{
                                                                  {"unit", IsothermUnitToString(unit)},
                                                                  {"min", CFlt64::ToString(min)},
                                                                  {"max", CFlt64::ToString(max)},
                                                              });
    if (xml.Insert(value.get(), true)) value.release();
  }
  xml.Parent();
  xml.Parent();
  xml.Parent();
  return true;
}

bool CScaler::LoadXml(CXMLFile& xml) {
  if (xml.FindFirstChild("scaleOptions")) {
    CNode& node = xml.Curr();
    const ScaleMode mode = Read(node, "mode", scaleMode_, [](const std::string& t) { return ParseScaleMode(t); });
    const uint32_t plateau =
        Read(node, "plateauP", contrastLimit(), [](const std::string& t) { return CUInt32::Parse(t.c_str()); });
    const uint8_t sharp =
        Read(node, "ddeSharpness", sharpness(), [](const std::string& t) { return CUInt8::Parse(t.c_str()); });
    const uint32_t ignore = Read(node, "linearIgnore", ignorePixels(), [](const std::string& t) {
      return static_cast<uint32_t>(CInt32::Parse(t.c_str()));
    });
    // "useLog" is read and has no setting to go to.
    (void)CBool::Parse(node.GetAttribute("useLog", "false").c_str());
    const bool lock = Read(node, "lockScale", lockScale_, [](const std::string& t) { return CBool::Parse(t.c_str()); });
    scaleMode_ = mode;
    setContrastLimit(plateau);
    setSharpness(sharp);
    setIgnorePixels(ignore);
    setLockScale(lock);
    if (lock && xml.FindFirstChild("customScale")) {
      const std::vector<std::string> pieces = Split(xml.Curr().value, " \t\r\n");
      if (pieces.size() == kScaleSize)
        for (int i = 0; i < kScaleSize; ++i) scale_[i] = CFlt32::Parse(pieces[i].c_str());
      xml.Parent();
    }
    xml.Parent();
  }
  if (!xml.FindFirstChild("levelAndSpan")) return true;
  CNode& node = xml.Curr();
  levelAndSpanMode_ = Read(node, "mode", levelAndSpanMode_, [](const std::string& t) { return ParseLevelAndSpanMode(t); });
  const auto parse = [](const std::string& t) { return CFlt64::Parse(t.c_str()); };
  SetScaledLevelAndSpan(Read(node, "scaledMin", levelAndSpan.scaledMin, parse),
                        Read(node, "scaledMax", levelAndSpan.scaledMax, parse));
  if (CNode* values = node.FindChild("levelAndSpanValues")) {
    for (CNode* v = values->FindChild("levelAndSpanValue"); v != nullptr; v = v->FindNext("levelAndSpanValue")) {
      const EIsothermUnit unit = ParseIsothermUnit(v->GetAttribute("unit", std::string()).c_str());
      SetLevelAndSpanForUnit(unit, parse(v->GetAttribute("min", std::string())),
                             parse(v->GetAttribute("max", std::string())), false);
    }
  }
  xml.Parent();
  return true;
}

}  // namespace tqa::reduce
