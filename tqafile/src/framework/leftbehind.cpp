// What a copy leaves behind of its source. After an extraction into the format the
// registry chose, the copy is opened again as a host would open it and compared with what
// the source offered: every kind of record it stores, the fields of its source description
// and the units its frames convert to. One warning line names each that the copy does not
// carry; the copy itself stands (choosing the format is the registry's rule).

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/callerstream.h"
#include "framework/extracttarget.h"
#include "framework/simpleformat.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/units.h"

namespace tqa::file::detail {

namespace {

using reduce::CSourceInfoReduceObject;

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool Near(double a, double b) { return a == b || std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// The records compared by kind: each valid record of the first stream (the one a copy
// holds) whose class stores it. Records kept in memory only (frame information, frame
// headers, palettes) are each format's to rebuild from its frames; the source description
// and the object parameters are compared field by field.
std::vector<const reduce::IReduceObject*> Kinds(const reduce::CReduceObjectArray& records) {
  std::vector<const reduce::IReduceObject*> kinds;
  for (const auto& record : records) {
    if (record == nullptr || !record->valid || record->stream != 0 || !record->ShouldPersist(0)) continue;
    const SGuid type = record->GetTypeID();
    if (type == CSourceInfoReduceObject::typeID || type == reduce::CObjectParametersReduceObject::typeID) continue;
    if (std::none_of(kinds.begin(), kinds.end(), [&](const reduce::IReduceObject* k) { return k->GetTypeID() == type; }))
      kinds.push_back(record.get());
  }
  return kinds;
}

bool HasValid(const reduce::CReduceObjectArray& records, SGuid type) {
  return std::any_of(records.begin(), records.end(), [&](const auto& r) {
    return r != nullptr && r->valid && r->stream == 0 && r->GetTypeID() == type;
  });
}

// The fields of the source description that a copy keeps where the source gave them: the
// texts naming camera, lens and filters, the recording time, band pass, GPS position, and
// the frame rate and integration time of every preset both have. Geometry, pixel type and
// presets follow the frames the copy holds; they are the format's to describe.
std::vector<std::string> SourceInfoLeft(const CSourceInfoReduceObject& given, const CSourceInfoReduceObject* kept) {
  using S = CSourceInfoReduceObject;
  static const std::pair<std::string S::*, const char*> kTexts[] = {
      {&S::camera, "camera"},
      {&S::cameraModel, "camera model"},
      {&S::cameraPartNumber, "camera part number"},
      {&S::cameraSerial, "camera serial"},
      {&S::lens, "lens"},
      {&S::lensPartNumber, "lens part number"},
      {&S::lensSerial, "lens serial"},
      {&S::filter, "filter"},
      {&S::filterPartNumber, "filter part number"},
      {&S::filterSerial, "filter serial"},
      {&S::lensFilter, "lens filter"},
      {&S::lensFilterPartNumber, "lens filter part number"},
      {&S::lensFilterSerial, "lens filter serial"},
      {&S::classification, "classification"},
  };
  static const S defaults;
  std::vector<std::string> lost;
  for (const auto& [field, name] : kTexts) {
    const std::string& text = given.*field;
    if (text.empty() || text == defaults.*field) continue;
    if (kept == nullptr || kept->*field != text) lost.emplace_back(name);
  }
  if (given.timeValid && (kept == nullptr || !kept->timeValid)) lost.emplace_back("recording time");
  if (given.bandpassValid && (kept == nullptr || !kept->bandpassValid || !Near(kept->bandpassStart, given.bandpassStart) ||
                              !Near(kept->bandpassEnd, given.bandpassEnd)))
    lost.emplace_back("band pass");
  if (given.gps.isValid() && (kept == nullptr || !kept->gps.isValid())) lost.emplace_back("GPS position");
  bool rate = false, integration = false;
  for (uint32_t p = 0; p < S::kNumPresets; ++p) {
    const S::SPresetInfo& g = given.Preset(p);
    if (!g.available || (kept != nullptr && !kept->Preset(p).available)) continue;
    const S::SPresetInfo* k = kept != nullptr ? &kept->Preset(p) : nullptr;
    if (g.frameRateValid && (k == nullptr || !k->frameRateValid || !Near(k->frameRate, g.frameRate))) rate = true;
    if (g.intTimeValid && (k == nullptr || !k->intTimeValid || !Near(k->intTime, g.intTime))) integration = true;
  }
  if (rate) lost.emplace_back("frame rate");
  if (integration) lost.emplace_back("integration time");
  return lost;
}

// The units the source's frames convert to that the copy's do not.
std::vector<std::string> UnitsLeft(reduce::CReduceObjectArray& given, reduce::CReduceObjectArray& kept) {
  std::vector<EUnit> offered, offers;
  if (!reduce::converterFactory()->GetSupportedUnits(offered, given)) return {};
  // A copy that offers none has lost each.
  if (!reduce::converterFactory()->GetSupportedUnits(offers, kept)) offers.clear();
  std::vector<std::string> lost;
  for (const EUnit unit : offered)
    if (std::find(offers.begin(), offers.end(), unit) == offers.end()) lost.emplace_back(reduce::UnitToString(unit));
  return lost;
}

// What the copy, opened again, does not carry of what records offered, in one line that
// shows the copy as shown.
void SayWhatIsLeft(reduce::CReduceObjectArray& records, IImagerFile& copy, const std::string& shown,
                   const char* operation) {
  reduce::CReduceObjectArray carried;
  if (!copy.GetReduceObjects(carried)) {
    logger()->WriteLine(fmt::format("{}: Warning: the records of the copy {} cannot be read: what it carries of its "
                                    "source is not known.",
                                    operation, shown));
    return;
  }
  // Some formats keep records with each frame (object parameters, factory calibrations):
  // the copy gives them with its last frame, as the source gave them with the last read.
  // A frame that gives none leaves the recording's records to be compared.
  if (IImagerFileStream* stream = copy.stream(0); stream != nullptr && stream->numFrames() > 0) {
    uint8_t preset = 0;
    [[maybe_unused]] const bool framed = stream->GetReduceObjectsForFrame(stream->numFrames() - 1, preset, carried);
  }
  std::vector<std::string> kinds;
  for (const reduce::IReduceObject* record : Kinds(records))
    if (!HasValid(carried, record->GetTypeID())) kinds.emplace_back(record->GetName());
  // The object parameters change every temperature of the copy: each the conversion reads.
  if (const auto given = records.GetObjectParameters(false); given != nullptr && given->valid) {
    reduce::CObjectParametersReduceObject kept;
    kept.Default();
    if (const auto own = carried.GetObjectParameters(false); own != nullptr && own->valid) own->CopyTo(&kept);
    if (const std::string lost = ObjectParametersLost(kept, *given); !lost.empty())
      kinds.push_back(fmt::format("{} ({})", given->GetName(), lost));
  }
  std::vector<std::string> fields;
  if (const auto given = records.GetSourceInfo(false); given != nullptr && given->valid) {
    const auto kept = carried.GetSourceInfo(false);
    fields = SourceInfoLeft(*given, kept != nullptr && kept->valid ? kept.get() : nullptr);
  }
  const std::vector<std::string> units = UnitsLeft(records, carried);
  std::vector<std::string> parts;
  if (!kinds.empty()) parts.push_back("the records " + Joined(kinds));
  if (!fields.empty()) parts.push_back("the source info's " + Joined(fields));
  if (!units.empty()) parts.push_back((units.size() == 1 ? "the unit " : "the units ") + Joined(units));
  if (parts.empty()) return;
  std::string what;
  for (const std::string& part : parts) what += (what.empty() ? "" : "; ") + part;
  logger()->WriteLine(fmt::format("{}: Warning: the copy {} ({}) does not carry {} of its source.", operation, shown,
                                  copy.GetName(), what));
}

}  // namespace

void LogRecordsLeftBehind(reduce::CReduceObjectArray& records, IFileSystem* fs, const std::vector<std::wstring>& names,
                          const char* operation) {
  if (fs == nullptr) return;
  const auto there = std::find_if(names.begin(), names.end(), [fs](const std::wstring& n) { return fs->FileExists(n); });
  // A format that keeps no file without frames made none.
  if (there == names.end()) return;
  const std::string shown = fmt::format("\"{}\"", toutf8(*there));
  const std::shared_ptr<IImagerFile> copy = imagerFileFactory()->Open(fs, *there, kFlagWholeFileSet);
  if (copy == nullptr) {
    logger()->WriteLine(fmt::format("{}: Warning: the copy {} does not open again: what it carries of its source is "
                                    "not known.",
                                    operation, shown));
    return;
  }
  SayWhatIsLeft(records, *copy, shown, operation);
  copy->Close();
}

void LogRecordsLeftBehind(reduce::CReduceObjectArray& records, IFile* stream, const char* operation) {
  // A stream the caller only writes is not read back.
  if (stream == nullptr || !stream->canRead()) return;
  const int64_t position = stream->GetPosition();
  if (stream->Seek(0, IFile::kBegin) == 0) {
    const std::shared_ptr<IImagerFile> copy =
        imagerFileFactory()->Open(std::make_unique<CCallerStream>(stream), 0);
    if (copy == nullptr) {
      logger()->WriteLine(fmt::format("{}: Warning: the copy in the caller's stream does not open again: what it "
                                      "carries of its source is not known.",
                                      operation));
    } else {
      SayWhatIsLeft(records, *copy, "in the caller's stream", operation);
      copy->Close();
    }
  }
  // The caller finds its stream where the copy left it.
  if (position >= 0 && stream->Seek(position, IFile::kBegin) != position)
    logger()->WriteLine(fmt::format("{}: Error: the caller's stream cannot be put back at byte {} after its copy "
                                    "was read again.",
                                    operation, position));
}

}  // namespace tqa::file::detail
