// The workspace settings stored with a recording: XML text under "workspaceFileSettings"
// in the Workspace record object, whose children are found by name.

#include <fmt/format.h>

#include "state.h"
#include "tqa/beingwritten.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqa/xmlfile.h"
#include "tqareduce/units.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

using namespace tqa::reduce;
using CNode = CXMLFile::CNode;

namespace {

// Reads the workspace XML into the state and writes the state back into it. ApplyWorkspace takes
// the settings it finds, SaveWorkspaceToReduceObject edits the stored text or starts a new record,
// and SaveWorkspace surrounds that with the checks, the file update and the restoring of the
// former record. The XML object has one current node from which the LoadXml and SaveXml calls
// work, so the SetCurr calls before them matter.
constexpr const char* kRoot = "workspaceFileSettings";

// The eight object-parameter attributes in their written order.
struct SParameterField {
  const char* name;
  float CObjectParametersReduceObject::*field;
};
// Loading and saving both walk this table, so an entry added here is parsed and written alike.
constexpr SParameterField kParameterFields[] = {
    {"emissivity", &CObjectParametersReduceObject::emissivity},
    {"distance", &CObjectParametersReduceObject::distance},
    {"reflectedTemp", &CObjectParametersReduceObject::reflectedTemp},
    {"atmosphereTemp", &CObjectParametersReduceObject::atmosphereTemp},
    {"extOpticsTemp", &CObjectParametersReduceObject::extOpticsTemp},
    {"extOpticsTransmission", &CObjectParametersReduceObject::extOpticsTransmission},
    {"estAtmosphericTransmission", &CObjectParametersReduceObject::estAtmosphericTransmission},
    {"relativeHumidity", &CObjectParametersReduceObject::relativeHumidity},
};

// Repeated children of the same name go too. The cursor ends on root even when nothing was
// removed, and the save of the region list calls Child right afterwards from there.
void RemoveChildren(CXMLFile& xml, CNode* root, const char* name) {
  while (CNode* old = root->FindChild(name)) {
    xml.SetCurr(old);
    xml.Remove();
  }
  xml.SetCurr(root);
}

}  // namespace

// Text that does not parse or lacks the root element changes nothing. The unit read from the
// source element is just stored here, not switched to.
void CImagerFile::SState::ApplyWorkspace(const std::string& text) {
  CXMLFile xml;
  if (!xml.LoadFromString(text) || !xml.FindFirst(kRoot)) return;
  CNode* root = xml.GetCurr();
  if (CNode* source = root->FindChild("source")) {
    workspaceUnit = ParseUnit(source->GetAttribute("unit", "Error").c_str());
    workspaceTempType = ParseTempType(source->GetAttribute("temperatureType", "Error").c_str());
  }
  xml.SetCurr(root);
  scaler.LoadXml(xml);
  xml.SetCurr(root);
  if (CNode* list = root->FindChild("roiList")) {
    xml.SetCurr(list);
    // A list that does not read adds no region, and the lines say why; the other
    // settings still apply.
    (void)rois.LoadXml(xml);
    xml.SetCurr(root);
  }
  if (CNode* op = root->FindChild("objectParameters"); op != nullptr && CBool::Parse(op->GetAttribute("override").c_str())) {
    auto p = std::make_shared<CObjectParametersReduceObject>();
    for (const SParameterField& f : kParameterFields) (*p).*f.field = CFlt32::Parse(op->GetAttribute(f.name).c_str());
    self.setObjectParameters(std::move(p));
  }
  if (CNode* node = root->FindChild("palette")) {
    const std::string name = node->GetAttribute("name", "Grayscale");
    CNode* stored = node->FindChild("skvPalette");
    bool loaded = false;
    if (stored != nullptr) {
      xml.SetCurr(stored);
      loaded = palette.LoadXml(xml);
    }
    // A stored palette wins over the name, and the built-in one is loaded when there is none or it
    // does not read. An untitled stored palette takes the name, since saving passes over a palette
    // without a title.
    if (!loaded)
      LoadBuiltinPalette(palette, name.c_str());
    else if (palette.title().empty())
      palette.setTitle(name);
  }
}

bool CImagerFile::SaveWorkspaceToReduceObject() {
  SState& s = *s_;
  auto record = s.reduceObjects.GetObjectOfType<CWorkspaceReduceObject>(-1, false);
  CXMLFile xml;
  if (record) {
    // Existing text is edited rather than rebuilt, so elements not touched below are kept. Text
    // that does not parse ends the save instead of being replaced.
    if (!xml.LoadFromString(record->workspaceText) || !xml.FindFirst(kRoot)) return false;
  } else {
    record = s.reduceObjects.GetObjectOfType<CWorkspaceReduceObject>(-1, true);
    if (!record) return false;
    xml.Insert(new CNode(kRoot), true);
  }
  CNode* root = xml.GetCurr();
  const std::string unitText = UnitToString(unit());
  const std::string typeText = TempTypeToString(tempType());
  if (CNode* source = root->FindChild("source")) {
    source->attribs["unit"] = unitText;
    source->attribs["temperatureType"] = typeText;
  } else {
    root->InsertChild(new CNode("source", std::vector<SNameValuePair>{{"unit", unitText}, {"temperatureType", typeText}}),
                      false);
  }
  // The old element is removed even when no new one follows, so that an override no longer in
  // force does not return at the next load.
  RemoveChildren(xml, root, "objectParameters");
  if (s.objectParametersOverridden && s.hostObjectParameters) {
    std::vector<SNameValuePair> attributes{{"override", CBool::ToString(true)}};
    for (const SParameterField& f : kParameterFields)
      attributes.push_back({f.name, CFlt32::ToString((*s.hostObjectParameters).*f.field)});
    root->InsertChild(new CNode("objectParameters", attributes), false);
  }
  xml.SetCurr(root);
  s.scaler.SaveXml(xml);
  RemoveChildren(xml, root, "roiList");
  xml.Child(true);
  s.rois.SaveXml(xml, CRoiList::kAll);
  xml.SetCurr(root);
  // Without a title, a palette element already in the text stays as it is, because the removal is
  // inside this branch.
  if (!s.palette.title().empty()) {
    RemoveChildren(xml, root, "palette");
    CNode* node = new CNode("palette", std::vector<SNameValuePair>{{"name", s.palette.title()}});
    root->InsertChild(node, false);
    xml.SetCurr(node);
    xml.Child(true);
    s.palette.SaveXml(xml);
  }
  record->workspaceText = xml.SaveToString();
  return true;
}

bool CImagerFile::SaveWorkspace() {
  SState& s = *s_;
  const auto refuse = [&](const char* why) {
    const std::wstring name = s.file ? s.file->GetFilename(0) : std::wstring();
    logger()->WriteLine(fmt::format("CImagerFile::SaveWorkspace: Error: {}; \"{}\" is as it was.", why,
                                    name.empty() ? std::string("no file") : toutf8(name)));
    return false;
  };
  if (!s.file) return refuse("no recording is open");
  if (!s.file->CanUpdateReduceObject(CWorkspaceReduceObject::classTypeID()))
    return refuse(IsBeingWritten(nullptr, s.file->GetFilename(0), nullptr)
                      ? "the recording is being written by another writer, and takes no workspace before it is done"
                      : "the recording's format keeps no workspace there, or the file may not be written");
  // The record is the one the format handed out at open, which it may still hold as its
  // own: a save that does not go in puts it back as the file has it.
  const auto former = s.reduceObjects.GetObjectOfType<CWorkspaceReduceObject>(-1, false);
  // The text is copied because the save writes into the same record object that former points to.
  const std::string formerText = former ? former->workspaceText : std::string();
  // Where there was no former record, the one the save may have created is removed again, so the
  // object list does not keep settings the file does not have.
  const auto putBack = [&] {
    if (former)
      former->workspaceText = formerText;
    else
      s.reduceObjects.RemoveObjectOfType(CWorkspaceReduceObject::classTypeID(), -1);
  };
  if (!SaveWorkspaceToReduceObject()) {
    putBack();
    return refuse("the workspace settings cannot be made");
  }
  auto record = s.reduceObjects.GetObjectOfType<CWorkspaceReduceObject>(-1, false);
  if (!record) return refuse("the workspace settings cannot be made");
  // Settings that give the same text as workspaceText count as saved, and the file is not written.
  if (record->workspaceText == s.workspaceText) return true;
  if (!s.file->UpdateReduceObject(record)) {
    putBack();
    return false;
  }
  // Set after the file has taken the record, so that the comparison above does not mistake a
  // failed save for a finished one.
  s.workspaceText = record->workspaceText;
  return true;
}

}  // namespace tqa::file
