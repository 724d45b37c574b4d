// Every format the kit writes, as a host uses it: a recording of five frames with distinct
// pixels and the format's calibration and records written through the registry, opened
// again and compared; extracted into every writable format (by name and with none, the
// whole range and frames 1 to 3), each copy opened again and compared (frames, base unit,
// the records both formats hold); every record update and removal the format offers made
// and read back after a fresh open, and what it does not offer refused with false. And an
// extraction whose target is its own source (the same name, another case, a hard link, a
// symbolic link) leaves the source as it was, byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "logcapture.h"
#include "samplerecording.h"
#include "support.h"
#include "twopresets.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/imagerfileobject.h"
#include "tqafile_imagerfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/units.h"
#include "tqareduce/workspace.h"

namespace red = tqa::reduce;
using tqa::EDataType;
using tqa::TypedImageView;
using tqa::file::IImagerFile;
using tqa::file::IImagerFileStream;
using tqa::reduce::CReduceObjectArray;
using Options = tqa::file::IImagerFile::SExtractOptions;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kW = 4, kH = 3, kFrames = 5;
using Frame = std::vector<uint16_t>;

Frame Pixels(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(1000 * (n + 1) + 7 * i);
  return v;
}

// The records a host edits, as far as a format offers them (the README's formats table).
enum ERecord : uint32_t { kWorkspace = 1, kFov = 2, kCorrection = 4, kCalibration = 8 };
constexpr uint32_t kAllRecords = kWorkspace | kFov | kCorrection | kCalibration;

void Plain(CReduceObjectArray& r) {
  auto info = r.GetSourceInfo(true);
  info->valid = true;
  info->dataType = EDataType::UInt16;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->baseUnit = tqa::EUnit::Counts;
  info->imageWidth = info->frameWidth = info->packetWidth = kW;
  info->imageHeight = info->frameHeight = info->packetHeight = kH;
}

std::shared_ptr<red::CWorkspaceReduceObject> Workspace(const std::string& text) {
  auto w = std::make_shared<red::CWorkspaceReduceObject>();
  w->valid = true;
  w->workspaceText = text;
  return w;
}

std::shared_ptr<red::CFOVReduceObject> FieldOfView(double horizontal) {
  auto f = std::make_shared<red::CFOVReduceObject>();
  f->valid = true;
  f->iHFov = horizontal;
  f->iVFov = 18.25;
  return f;
}

std::shared_ptr<red::CCorrectionReduceObject> Correction(float gain) {
  auto c = std::make_shared<red::CCorrectionReduceObject>();
  c->Create(kW, kH, 0, red::CCorrectionReduceObject::kGains);
  c->valid = true;
  for (uint32_t i = 0; c->gains != nullptr && i < kW * kH; ++i) c->gains[i] = gain;
  return c;
}

// A user calibration document of the kind the example recording carries: coefficients
// of one page, no points.
std::shared_ptr<red::CRCalReduceObject> Calibration(double slope) {
  auto r = std::make_shared<red::CRCalReduceObject>();
  r->valid = true;
  r->calFile.SetSpectralResponseTophat(8, 14, 0.05);
  r->calFile.SetOverrideBandpass(8, 14, true);
  r->calFile.AddPage();
  const double radiance[2] = {-7.2e-4, slope};
  r->calFile.SetOverrideCoefficients(0, 1, radiance, true);
  return r;
}

// The other forms of that document a writer takes: points only (the page fits its
// polynomial from them), and points with coefficients given beside them (those in force).
std::shared_ptr<red::CRCalReduceObject> CalibrationWithPoints(bool coefficients) {
  std::shared_ptr<red::CRCalReduceObject> r = Calibration(6.1e-7);
  if (!coefficients) {
    r = std::make_shared<red::CRCalReduceObject>();
    r->valid = true;
    r->calFile.SetSpectralResponseTophat(8, 14, 0.05);
    r->calFile.SetOverrideBandpass(8, 14, true);
    r->calFile.AddPage();
  }
  const auto page = r->calFile.page(0);
  page->AddPoint(20.0, 0.98, 9000, true);
  page->AddPoint(80.0, 0.98, 15000, true);
  return r;
}

// A SEQ-QRX recording's records: plain counts and the Brevix records it needs.
void Brevix(CReduceObjectArray& r) {
  Plain(r);
  r.GetObjectOfType<red::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  r.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, true)->valid = true;
}

// A SEQ-OSP recording's records: plain counts of preset 0 and the Ospren records it needs.
void Ospren(CReduceObjectArray& r) {
  Plain(r);
  r.GetSourceInfo(false)->presets[0].available = true;
  auto cal = r.GetObjectOfTypeForStream<red::COsprenFactoryCalReduceObject>(0, 0, true);
  cal->valid = true;
  cal->R = 400000.0f;
  cal->B = 1450.0f;
  cal->F = 1.0f;
  cal->calTempMin = 250.0f;
  cal->calTempMax = 400.0f;
  r.GetObjectOfTypeForStream<red::CTiberneFrameInfoReduceObject>(0, 0, true)->headerWords = 4;
}

// Object parameters of which each differs from its default (the emissivity and the
// estimated transmission where given).
void EveryParameter(CReduceObjectArray& r, float emissivity, float transmission) {
  const auto p = r.GetObjectParameters(true);
  p->valid = true;
  p->emissivity = emissivity;
  p->estAtmosphericTransmission = transmission;
  p->distance = 3.5f;
  p->reflectedTemp = 301.25f;
  p->atmosphereTemp = 288.5f;
  p->extOpticsTemp = 296.0f;
  p->extOpticsTransmission = 0.85f;
  p->relativeHumidity = 0.55f;
}

// The example's QMS recording with a correction, a workspace, a field of view, the
// calibration document given in place of the example's, and every object parameter.
void QmsWith(CReduceObjectArray& r, std::shared_ptr<red::CRCalReduceObject> calibration) {
  sample::Describe(r, sample::SSize{int(kW), int(kH), int(kFrames)});
  r.RemoveObjectOfType(red::CRCalReduceObject::typeID, -1);
  r.push_back(calibration);
  r.push_back(Correction(1.25f));
  r.push_back(Workspace("<qms/>"));
  r.push_back(FieldOfView(12.5));
  EveryParameter(r, 0.95f, 0.9f);
}

// A camera's description as a recording carries it: serial number, lens, the recording's
// classification and start.
void Described(CReduceObjectArray& r) {
  const auto info = r.GetSourceInfo(true);
  info->cameraSerial = "SN-4711";
  info->lens = "L25";
  info->classification = "Unclassified";
  info->time = tqa::CDateTime::FromTimestampFiletime(133500000000000000, tqa::CDateTime::Utc, std::nullopt);
  info->timeValid = true;
}

// A Tolvane factory calibration of the preset (as the camera's software files it: 2000
// counts near 280 K, 12000 near 340 K).
void TolvaneCalibration(CReduceObjectArray& r, int preset) {
  const auto cal = r.GetObjectOfType<red::CTolvaneFactoryCalReduceObject>(preset, true);
  cal->valid = true;
  cal->TypeID = 2;
  cal->A = 0.0078605f;
  cal->B = -0.00035168f;
  cal->C = 10.0f;
  cal->D = 0.01f;
  cal->E = -100.0f;
  cal->F = 1.0f;
  cal->Underflow = 1000;
  cal->Overflow = 15000;
  cal->TMin = 250.0f;
  cal->TMax = 350.0f;
  cal->IntTime = 100.0f;
  cal->CameraTemp = 31.5f;
}

struct SFormat {
  const char* name;
  // The format that opens what it writes.
  const char* reader;
  // The records the recording is written with (the format's calibration among them).
  std::function<void(CReduceObjectArray&)> describe;
  // What the format writes at creation, what its updates offer and what it removes (a
  // field of view some formats drop only by an update that makes it invalid; SEQ-OSP
  // removes nothing).
  uint32_t written;
  uint32_t updates;
  uint32_t removals;
  // Set for a format the registry would not choose for these records: the object that
  // writes them, and its extension.
  std::function<std::shared_ptr<IImagerFile>()> make;
  const wchar_t* extension = L"";
  // A format the kit reads but does not write (a folder of pictures): the pictures the
  // kit's own picture writer makes in the folder "rec".
  bool pictures = false;
  // What sets the row apart, where a test picks it.
  const char* label = "";
};

const std::vector<SFormat>& Formats() {
  static const std::vector<SFormat> formats = {
      {"QMS", "QMS",
       [](CReduceObjectArray& r) {
         sample::Describe(r, sample::SSize{int(kW), int(kH), int(kFrames)});
         r.push_back(Workspace("<qms/>"));
         r.push_back(FieldOfView(12.5));
       },
       kAllRecords, kAllRecords, kAllRecords, {}, L"", false},
      // Every record QMS takes at creation, the calibration document of coefficients
      // alone; then the document of points alone, and of both.
      {"QMS", "QMS", [](CReduceObjectArray& r) { QmsWith(r, Calibration(6.3e-7)); }, kAllRecords, kAllRecords,
       kAllRecords, {}, L"", false},
      {"QMS", "QMS", [](CReduceObjectArray& r) { QmsWith(r, CalibrationWithPoints(false)); }, kAllRecords,
       kAllRecords, kAllRecords, {}, L"", false},
      {"QMS", "QMS", [](CReduceObjectArray& r) { QmsWith(r, CalibrationWithPoints(true)); }, kAllRecords,
       kAllRecords, kAllRecords, {}, L"", false},
      // The camera's own description in the source info besides (QMS stores the record
      // whole), which formats keep only in part.
      {"QMS", "QMS",
       [](CReduceObjectArray& r) {
         QmsWith(r, Calibration(6.35e-7));
         Described(r);
       },
       kAllRecords, kAllRecords, kAllRecords, {}, L"", false, "described camera"},
      {"SEQ-QRX", "SEQ-QRX",
       [](CReduceObjectArray& r) {
         Plain(r);
         r.GetObjectOfType<red::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
         r.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, true)->valid = true;
         r.push_back(Workspace("<seq/>"));
       },
       kWorkspace, kCorrection | kFov | kWorkspace, kCorrection | kFov | kWorkspace, {}, L"", false},
      // Every record SEQ-QRX takes at creation, the calibration document of coefficients
      // alone; then the document of points alone, and of both.
      {"SEQ-QRX", "SEQ-QRX",
       [](CReduceObjectArray& r) {
         Brevix(r);
         r.push_back(Workspace("<seq every/>"));
         r.push_back(FieldOfView(13.5));
         r.push_back(Correction(1.25f));
         r.push_back(Calibration(6.2e-7));
       },
       kAllRecords, kCorrection | kFov | kWorkspace, kCorrection | kFov | kWorkspace, {}, L"", false},
      {"SEQ-QRX", "SEQ-QRX",
       [](CReduceObjectArray& r) {
         Brevix(r);
         r.push_back(Workspace("<seq points/>"));
         r.push_back(CalibrationWithPoints(false));
       },
       kWorkspace | kCalibration, kCorrection | kFov | kWorkspace, kCorrection | kFov | kWorkspace, {}, L"", false},
      {"SEQ-QRX", "SEQ-QRX",
       [](CReduceObjectArray& r) {
         Brevix(r);
         r.push_back(Workspace("<seq both/>"));
         r.push_back(CalibrationWithPoints(true));
       },
       kWorkspace | kCalibration, kCorrection | kFov | kWorkspace, kCorrection | kFov | kWorkspace, {}, L"", false},
      {"SEQ-OSP", "SEQ-OSP", Ospren, 0, kCorrection | kFov, 0, {}, L"", false},
      // Every record SEQ-OSP takes at creation, the calibration document of coefficients
      // alone; then the document of points alone, and of both.
      {"SEQ-OSP", "SEQ-OSP",
       [](CReduceObjectArray& r) {
         Ospren(r);
         r.push_back(FieldOfView(15.5));
         r.push_back(Correction(1.125f));
         r.push_back(Calibration(6.6e-7));
       },
       kFov | kCorrection | kCalibration, kCorrection | kFov, 0, {}, L"", false},
      {"SEQ-OSP", "SEQ-OSP",
       [](CReduceObjectArray& r) {
         Ospren(r);
         r.push_back(FieldOfView(15.25));
         r.push_back(CalibrationWithPoints(false));
       },
       kFov | kCalibration, kCorrection | kFov, 0, {}, L"", false},
      {"SEQ-OSP", "SEQ-OSP",
       [](CReduceObjectArray& r) {
         Ospren(r);
         r.push_back(CalibrationWithPoints(true));
       },
       kCalibration, kCorrection | kFov, 0, {}, L"", false},
      {"ZRK", "ZRK",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(FieldOfView(14.5));
       },
       kFov, kFov | kWorkspace, kFov | kWorkspace, {}, L"", false},
      // Every record ZRK takes at creation: the field of view and the workspace.
      {"ZRK", "ZRK",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(FieldOfView(14.75));
         r.push_back(Workspace("<zrk/>"));
       },
       kFov | kWorkspace, kFov | kWorkspace, kFov | kWorkspace, {}, L"", false, "side files"},
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(Calibration(6.44e-7));
         r.push_back(Workspace("<kvmov/>"));
         r.push_back(FieldOfView(16.5));
       },
       kWorkspace | kFov | kCalibration, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false},
      // Every record KVMOV takes at creation (and object parameters, of which it keeps
      // emissivity, distance and the estimated transmission); then the calibration
      // document of points alone, and of both.
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(Calibration(6.45e-7));
         r.push_back(Workspace("<kvmov every/>"));
         r.push_back(FieldOfView(16.75));
         r.push_back(Correction(1.75f));
         EveryParameter(r, 0.9f, 0.8f);
       },
       kAllRecords, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false},
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(CalibrationWithPoints(false));
       },
       kCalibration, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false},
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         tqatest::TwoPresetRecording(r, kW, kH);
         r.push_back(CalibrationWithPoints(true));
       },
       kCalibration, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false},
      // One preset of plain counts: TIFF takes them too, and the name decides. A copy by
      // any other name goes to TIFF, which holds neither workspace nor field of view.
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         Plain(r);
         r.push_back(Workspace("<plain/>"));
         r.push_back(FieldOfView(17.5));
       },
       kWorkspace | kFov, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false},
      // A Tolvane camera's set of one preset with its factory calibration (Temperature
      // (Factory)), which most formats score as low as KVMOV: the name decides.
      {"KVMOV", "KVMOV",
       [](CReduceObjectArray& r) {
         Plain(r);
         TolvaneCalibration(r, 0);
         r.push_back(Correction(1.5f));
         r.push_back(Workspace("<tolvane/>"));
         r.push_back(FieldOfView(24.5));
         EveryParameter(r, 0.93f, 0.8f);
       },
       kWorkspace | kFov | kCorrection, kAllRecords, kCorrection | kCalibration | kWorkspace, {}, L"", false,
       "factory calibration"},
      // Written by the format itself: the registry gives plain counts to TIFF.
      {"FITS", "FITS", Plain, 0, 0, 0, [] { return std::shared_ptr<IImagerFile>(new tqa::file::CFITSImagerFile); }, L".fts",
       false},
      {"TIFF", "Image", Plain, 0, 0, 0, {}, L"", false},
      {"Folder", "Folder", Plain, 0, kWorkspace, 0, {}, L"", true},
  };
  return formats;
}

// The preset frame n is written in: sets of two presets alternate.
uint8_t PresetOf(CReduceObjectArray& records, uint32_t n) {
  const auto info = records.GetSourceInfo(false);
  return info != nullptr && info->presetSequencing && info->numPresets == 2 ? static_cast<uint8_t>(n % 2) : 0;
}

// What a writer reported: the frames it took and whether finishing succeeded.
struct SReported {
  uint32_t frames = 0;
  bool finished = false;
};

// Puts frames 0 to frames - 1 with the recording's records (and each frame's time where
// frameInfo is set). Without reported every frame must be taken; with it, they are counted.
void PutFrames(IImagerFile& file, CReduceObjectArray& records, uint32_t frames, bool frameInfo,
               SReported* reported) {
  for (uint32_t n = 0; n < frames; ++n) {
    Frame v = Pixels(n);
    const uint8_t preset = PresetOf(records, n);
    CReduceObjectArray frameRecords;
    records.Duplicate(frameRecords);
    if (frameInfo) {
      frameRecords.GetFrameInfo(preset, true)->frameTime = tqa::CDateTime::FromTimestampFiletime(
          133500000000000000 + int64_t{n} * 333333, tqa::CDateTime::Utc, std::nullopt);
    }
    const bool put =
        file.stream(0)->PutFrame(TypedImageView(v.data(), EDataType::UInt16, kW, kH), preset, frameRecords);
    if (reported == nullptr) {
      EXPECT_TRUE(put) << file.GetName() << " frame " << n;
    } else if (put) {
      ++reported->frames;
    }
  }
}

// Writes the recording of the format at folder/rec through the registry; the files made.
// Without reported every frame and the finishing must succeed; with it, they are counted.
std::set<std::string> Write(const SFormat& f, const std::string& folder, uint32_t frames = kFrames,
                            bool frameInfo = true, SReported* reported = nullptr,
                            const std::function<void(CReduceObjectArray&)>& more = {}) {
  CReduceObjectArray records;
  f.describe(records);
  if (more) more(records);
  const std::set<std::string> before = [&] {
    const auto names = tqatest::FolderNames(folder);
    return std::set<std::string>(names.begin(), names.end());
  }();
  if (f.pictures) {
    fs::create_directory(folder + "/rec");
    for (uint32_t n = 0; n < kFrames; ++n) {
      Frame v = Pixels(n);
      EXPECT_TRUE(tqa::SaveTIFFRaw(tqa::towide(folder + "/rec/frame" + std::to_string(n) + ".tif"), v.data(), kW, kH,
                                   EDataType::UInt16));
    }
    return {"rec"};
  }
  std::shared_ptr<IImagerFile> file;
  if (f.make) {
    file = f.make();
    if (!file->Create(tqa::fileSystem(), tqa::towide(folder + "/rec") + f.extension, records,
                      tqa::file::kFlagDecodedFrames))
      file.reset();
  } else {
    file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(folder + "/rec"), records,
                                                  tqa::file::kFlagDecodedFrames, f.name);
  }
  EXPECT_NE(file, nullptr) << f.name;
  if (file == nullptr) return {};
  EXPECT_STREQ(file->GetName(), f.name);
  PutFrames(*file, records, frames, frameInfo, reported);
  const bool finished = file->Finish();
  if (reported == nullptr) {
    EXPECT_TRUE(finished) << f.name;
  } else {
    reported->finished = finished;
  }
  file->Close();
  std::set<std::string> made;
  for (const std::string& name : tqatest::FolderNames(folder))
    if (before.count(name) == 0) made.insert(name);
  return made;
}

// The recording among the files: the first (by name) a format opens, with the whole set;
// a correction table beside it (which the Norm format opens too) only where nothing else
// opens.
std::shared_ptr<IImagerFile> OpenAny(const std::string& folder, const std::set<std::string>& files,
                                     std::string* opened = nullptr) {
  std::string table;
  for (const std::string& name : files) {
    auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(folder + "/" + name),
                                                     tqa::file::kFlagWholeFileSet);
    if (file == nullptr) continue;
    if (std::string(file->GetName()) == "Norm") {
      if (table.empty()) table = name;
      continue;
    }
    if (opened != nullptr) *opened = name;
    return file;
  }
  if (table.empty()) return nullptr;
  if (opened != nullptr) *opened = table;
  return tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(folder + "/" + table),
                                              tqa::file::kFlagWholeFileSet);
}

// The frames of the file, as far as they read as UInt16 frames of the size written.
std::vector<Frame> Frames(IImagerFile& file) {
  std::vector<Frame> frames;
  IImagerFileStream* s = file.stream(0);
  if (s == nullptr || s->width() != kW || s->height() != kH) return frames;
  for (uint32_t n = 0; n < s->numFrames(); ++n) {
    Frame v(kW * kH);
    uint8_t preset = 0;
    CReduceObjectArray records;
    if (!s->GetFrame(TypedImageView(v.data(), EDataType::UInt16, kW, kH), n, preset, records)) break;
    frames.push_back(v);
  }
  return frames;
}

std::vector<Frame> Expected(uint32_t first, uint32_t last) {
  std::vector<Frame> frames;
  for (uint32_t n = first; n <= last; ++n) frames.push_back(Pixels(n));
  return frames;
}

// The records of interest, as text: those in mask.
std::string Describe(CReduceObjectArray& records, uint32_t mask) {
  std::string text;
  if ((mask & kWorkspace) != 0) {
    const auto w = records.GetObjectOfType<red::CWorkspaceReduceObject>(-1, false);
    text += "workspace " + (w != nullptr ? w->workspaceText : std::string("none")) + "; ";
  }
  if ((mask & kFov) != 0) {
    const auto f = records.GetFOV(false);
    text += "fov " + (f != nullptr && f->valid ? std::to_string(f->iHFov) : std::string("none")) + "; ";
  }
  if ((mask & kCorrection) != 0) {
    const auto c = records.GetObjectOfType<red::CCorrectionReduceObject>(0, false);
    text += "correction " +
            (c != nullptr && c->gains != nullptr ? std::to_string(c->gains[0]) : std::string("none")) + "; ";
  }
  if ((mask & kCalibration) != 0) {
    const auto c = records.GetObjectOfType<red::CRCalReduceObject>(-1, false);
    std::vector<double> k;
    if (c != nullptr && c->calFile.pageCount() > 0) c->calFile.GetCoefficients(0, k);
    text += "calibration " + (k.size() >= 2 ? std::to_string(k[1] * 1e9) : std::string("none"));
    // A document of points: they come back too.
    const size_t points = c != nullptr && c->calFile.pageCount() > 0 ? c->calFile.page(0)->pointCount() : 0;
    text += (points > 0 ? ", " + std::to_string(points) + " points" : std::string()) + "; ";
  }
  return text;
}

// The name of a record, as log lines give it.
std::string TypeName(ERecord r) {
  switch (r) {
    case kWorkspace: return Workspace("")->GetName();
    case kFov: return FieldOfView(0)->GetName();
    case kCorrection: return Correction(1)->GetName();
    default: return Calibration(1)->GetName();
  }
}

std::string Records(IImagerFile& file, uint32_t mask) {
  CReduceObjectArray records;
  return file.GetReduceObjects(records) ? Describe(records, mask) : "no records";
}

// What the records of a recording written with f read as.
std::string WrittenRecords(const SFormat& f, uint32_t mask) {
  CReduceObjectArray records;
  f.describe(records);
  return Describe(records, mask);
}

const SFormat* FormatNamed(const std::string& name) {
  for (const SFormat& f : Formats())
    if (name == f.reader) return &f;
  return nullptr;
}

// The records a copy in the format that reads as name keeps: those its writer takes at
// creation or its updates write, in any row of the format.
uint32_t Holds(const std::string& name) {
  uint32_t held = 0;
  for (const SFormat& f : Formats())
    if (name == f.reader) held |= f.written | f.updates;
  return held;
}

struct SScratch : tqatest::TempDir {
  std::string sub(const std::string& name) const {
    const std::string p = file(name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }
};

// The parameters the conversion reads, by the words a line names them with.
using Parameters = red::CObjectParametersReduceObject;
const std::pair<float Parameters::*, const char*> kParameters[] = {
    {&Parameters::emissivity, "emissivity"},
    {&Parameters::distance, "distance"},
    {&Parameters::reflectedTemp, "reflected temperature"},
    {&Parameters::atmosphereTemp, "atmosphere temperature"},
    {&Parameters::extOpticsTemp, "external-optics temperature"},
    {&Parameters::extOpticsTransmission, "external-optics transmission"},
    {&Parameters::estAtmosphericTransmission, "estimated atmospheric transmission"},
    {&Parameters::relativeHumidity, "relative humidity"},
};

// What a host converts frames first to last of the recording with: the object
// parameters that the first of them gives (the defaults where it gives none), and the
// frames in each unit the recording offers beside its counts, the temperatures in
// Celsius.
struct SConverted {
  Parameters parameters;
  std::map<tqa::EUnit, std::vector<std::vector<float>>> frames;
};

SConverted Converted(std::shared_ptr<IImagerFile> file, uint32_t first, uint32_t last) {
  SConverted out;
  tqa::file::CImagerFile host;
  if (!host.Attach(std::move(file))) return out;
  uint8_t preset = 0;
  if (host.GetReduceObjectsForFrame(first, preset))
    if (const auto own = host.reduceObjects().GetObjectParameters(false); own != nullptr && own->valid)
      own->CopyTo(&out.parameters);
  for (const tqa::EUnit unit : {tqa::EUnit::RadianceUser, tqa::EUnit::TemperatureUser, tqa::EUnit::ObjectSignal,
                                tqa::EUnit::RadianceFactory, tqa::EUnit::TemperatureFactory}) {
    if (!host.HasUnit(unit) || !host.SetUnit(unit, tqa::ETempType::Celsius)) continue;
    auto& frames = out.frames[unit];
    for (uint32_t n = first; n <= last && host.GetFrame(n, false); ++n) {
      const auto buffer = host.final();
      frames.emplace_back(buffer->flt32(), buffer->flt32() + buffer->size());
    }
  }
  return out;
}

// Whether two conversions of the same frames agree to a float's precision (NaN with NaN).
bool SameValues(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t f = 0; f < a.size(); ++f) {
    if (a[f].size() != b[f].size()) return false;
    for (size_t i = 0; i < a[f].size(); ++i) {
      const double x = a[f][i], y = b[f][i];
      if (x == y || (std::isnan(x) && std::isnan(y))) continue;
      if (!std::isfinite(x) || !(std::fabs(x - y) <= 1e-5 * std::max(1.0, std::fabs(x)))) return false;
    }
  }
  return true;
}

TEST(RoundTrip, EveryWritableFormatReadsBackWhatItWrote) {
  SScratch dir;
  for (const SFormat& f : Formats()) {
    SCOPED_TRACE(f.name);
    const std::string folder = dir.sub(f.name + std::to_string(f.written));
    const std::set<std::string> files = Write(f, folder);
    const auto file = OpenAny(folder, files);
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(files);
    EXPECT_STREQ(file->GetName(), f.reader);
    EXPECT_EQ(Frames(*file), Expected(0, kFrames - 1));
    EXPECT_EQ(Records(*file, f.written), WrittenRecords(f, f.written));
  }
}

// Every writer given object parameters of which each differs from its default (an
// emissivity and a transmission of its own besides): the recording, opened again, gives
// its frames those parameters, or a warning of its writing names each it does not keep.
// QMS, SEQ-QRX and SEQ-OSP store all of them.
TEST(RoundTrip, EveryWriterKeepsTheObjectParametersItIsGivenOrNamesThem) {
  SScratch dir;
  int row = 0;
  for (const SFormat& f : Formats()) {
    if (f.pictures) continue;
    SCOPED_TRACE(f.name);
    const std::string folder = dir.sub("parameters" + std::to_string(row++));
    const auto given = [](CReduceObjectArray& r) { EveryParameter(r, 0.93f, 0.85f); };
    tqatest::LogCapture log;
    const std::set<std::string> files = Write(f, folder, kFrames, true, nullptr, given);
    const std::string lines = log.Take();
    CReduceObjectArray records;
    given(records);
    const Parameters& wanted = *records.GetObjectParameters(false);
    const SConverted back = Converted(OpenAny(folder, files), 0, kFrames - 1);
    const bool keepsAll = f.name == std::string("QMS") || f.name == std::string("SEQ-QRX") ||
                          f.name == std::string("SEQ-OSP");
    for (const auto& [field, name] : kParameters) {
      const double a = wanted.*field, b = back.parameters.*field;
      if (std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a))) continue;
      EXPECT_FALSE(keepsAll) << name << " " << a << " -> " << b;
      EXPECT_NE(lines.find(": Warning: "), std::string::npos) << name << " " << a << " -> " << b;
      EXPECT_NE(lines.find("does not keep the object parameters'"), std::string::npos) << name << ": " << lines;
      EXPECT_NE(lines.find(name), std::string::npos) << name << " " << a << " -> " << b << ": " << lines;
    }
  }
}

// A recording the writer reports finished opens again with the frames it reported: also
// one of no frames, and one whose frames come without a frame-information record (the
// writer takes them, or refuses them with a log line).
TEST(RoundTrip, EveryFinishedRecordingOpensWithTheFramesItReported) {
  SScratch dir;
  int row = 0;
  for (const SFormat& f : Formats()) {
    if (f.pictures) continue;
    for (const bool frameInfo : {true, false}) {
      const uint32_t frames = frameInfo ? 0 : kFrames;
      SCOPED_TRACE(std::string(f.name) + (frameInfo ? ": no frames" : ": frames without frame information"));
      const std::string folder = dir.sub("rec" + std::to_string(row++));
      SReported reported;
      tqatest::LogCapture log;
      const std::set<std::string> files = Write(f, folder, frames, frameInfo, &reported);
      const std::string lines = log.Take();
      if (reported.frames < frames) {
        EXPECT_NE(lines.find(": Error: "), std::string::npos) << "a refused frame without a log line";
      }
      if (!reported.finished) continue;
      const auto file = OpenAny(folder, files);
      EXPECT_NE(file, nullptr) << "finished, but opens in no format: " << ::testing::PrintToString(files);
      if (file == nullptr) continue;
      EXPECT_EQ(file->stream(0)->numFrames(), reported.frames);
      EXPECT_EQ(Frames(*file), reported.frames == 0 ? std::vector<Frame>{} : Expected(0, reported.frames - 1));
      // Every record it was written with, also without frames.
      if (f.written != 0) {
        EXPECT_EQ(Records(*file, f.written), WrittenRecords(f, f.written));
      }
    }
  }
}

// The records of mask that the recording written with f carries in file, each as it was
// written, or named in a line of lines saying that a caller's stream does not carry it
// (records a format keeps in files beside a recording at a path).
void ExpectCarried(IImagerFile& file, const SFormat& f, uint32_t mask, const std::string& lines) {
  for (const ERecord record : {kWorkspace, kFov, kCorrection, kCalibration}) {
    if ((mask & record) == 0 || Records(file, record) == WrittenRecords(f, record)) continue;
    const std::string name = TypeName(record);
    EXPECT_TRUE(lines.find("Warning: a caller's stream does not carry") != std::string::npos &&
                lines.find(name) != std::string::npos)
        << name << " lost without a line: " << Records(file, record) << lines;
  }
}

// A recording finished without a frame opens with none wherever a host opens it (the
// registry, the imager-file object, the flat functions), with every record it was written
// with; extracted with every writable format's name and with none, at a path and into a
// caller's stream, it gives an empty copy that opens with none (also through the flat
// functions) and keeps the records both formats hold (a caller's stream those that are
// not kept beside a file, as a line says), or the extraction is refused with a line and
// leaves nothing (a format that cannot hold a recording without frames).
TEST(RoundTrip, ARecordingOfNoFramesOpensEverywhereAndCopiesEmpty) {
  SScratch dir;
  std::vector<std::string> targets{""};
  tqa::file::imagerFileFactory()->writableFormats(targets);
  int row = 0;
  for (const SFormat& f : Formats()) {
    if (f.pictures) continue;
    SCOPED_TRACE(f.name);
    const std::string folder = dir.sub("empty" + std::to_string(row++));
    SReported reported;
    tqatest::LogCapture writing;
    const std::set<std::string> files = Write(f, folder, 0, true, &reported);
    const std::string written = writing.Take();
    if (!reported.finished) {
      EXPECT_FALSE(written.empty()) << "refused without a line";
      continue;
    }
    std::string main;
    const auto source = OpenAny(folder, files, &main);
    ASSERT_NE(source, nullptr) << "finished, but opens in no format: " << ::testing::PrintToString(files);
    EXPECT_EQ(source->stream(0)->numFrames(), 0u);
    const std::string path = folder + "/" + main;
    {
      tqa::file::CImagerFile object;
      EXPECT_TRUE(object.Open(tqa::fileSystem(), tqa::towide(path), tqa::file::kFlagWholeFileSet));
      EXPECT_EQ(object.numFrames(), 0u);
    }
    {
      tqafileImagerFile flat = tqafileImagerFile_Alloc();
      EXPECT_TRUE(tqafileImagerFile_Open(flat, path.c_str(), tqa::file::kFlagWholeFileSet));
      EXPECT_EQ(tqafileImagerFile_numFrames(flat), 0u);
      tqafileImagerFile_Free(flat);
    }
    int copy = 0;
    for (const std::string& target : targets) {
      for (const bool callerStream : {false, true}) {
        SCOPED_TRACE("into " + (target.empty() ? std::string("no format named") : target) +
                     (callerStream ? ", a caller's stream" : ""));
        const std::string out = dir.sub("emptycopy" + std::to_string(row) + "_" + std::to_string(copy++));
        Options options;
        options.preferredFormat = target;
        tqatest::LogCapture log;
        bool ok = false;
        if (callerStream) {
          std::unique_ptr<tqa::IFile> stream = tqa::fileSystem()->OpenFile(
              tqa::towide(out + "/out"), tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
          ASSERT_NE(stream, nullptr);
          ok = IImagerFile::Extract(source.get(), stream.get(), options);
        } else {
          ok = IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(out + "/out"), options);
        }
        const std::string lines = log.Take();
        EXPECT_EQ(ok, options.done);
        const std::set<std::string> made = tqatest::FolderNames(out);
        if (!ok) {
          EXPECT_NE(lines.find("Error"), std::string::npos) << "refused without a line: " << lines;
          if (callerStream) {
            EXPECT_EQ(fs::file_size(out + "/out"), 0u) << "a refused copy left in the stream";
          } else {
            EXPECT_TRUE(made.empty()) << ::testing::PrintToString(made);
          }
          continue;
        }
        std::string main;
        const auto back = OpenAny(out, made, &main);
        ASSERT_NE(back, nullptr) << "an empty copy that opens in no format: " << ::testing::PrintToString(made)
                                 << lines;
        EXPECT_EQ(back->stream(0)->numFrames(), 0u) << back->GetName();
        EXPECT_EQ(back->stream(0)->baseUnit(), source->stream(0)->baseUnit());
        {
          tqafileImagerFile flat = tqafileImagerFile_Alloc();
          EXPECT_TRUE(tqafileImagerFile_Open(flat, (out + "/" + main).c_str(), tqa::file::kFlagWholeFileSet));
          EXPECT_EQ(tqafileImagerFile_numFrames(flat), 0u);
          tqafileImagerFile_Free(flat);
        }
        const uint32_t both = f.written & Holds(back->GetName());
        if (callerStream) {
          ExpectCarried(*back, f, both, lines);
        } else if (both != 0) {
          EXPECT_EQ(Records(*back, both), WrittenRecords(f, both)) << back->GetName();
        }
      }
    }
  }
}

// A recording written into a caller's stream (a file the test keeps, handed to the format
// as its stream) with every record of the row, as a host asks for one and as the
// extraction of one frame of one preset does, with no frame and with frames, and ended by
// Finish or by ReleaseFile (which finishes it, as an extraction does). Finished, it opens
// with its frames wherever a host opens it, also with none, and with every record it was
// written with, or a line at its creation names those the stream does not carry (records
// a format keeps in files beside a recording at a path). Refused, the ending is false
// (ReleaseFile hands back no stream, also after Finish said false) with a line naming the
// stream, and the stream is empty, as the files made at a path are removed.
TEST(RoundTrip, ARecordingInACallersStreamOpensWithItsFramesAndRecordsOrIsRefused) {
  using namespace tqa::file;
  SScratch dir;
  std::set<std::string> takers;
  int row = 0;
  for (const SFormat& f : Formats()) {
    if (f.pictures) continue;
    for (const uint32_t flags : {kFlagDecodedFrames | kFlagCallerStream,
                                 kFlagDecodedFrames | kFlagCallerStream | kFlagOnePreset | kFlagSingleFrame}) {
      const bool single = (flags & kFlagSingleFrame) != 0;
      for (const uint32_t frames : {0u, single ? 1u : kFrames}) {
        enum EEnding { kFinish, kRelease, kFinishThenRelease };
        const char* const endings[] = {"Finish", "ReleaseFile", "Finish, then ReleaseFile"};
        for (const EEnding ending : {kFinish, kRelease, kFinishThenRelease}) {
          SCOPED_TRACE(std::string(f.name) + (single ? ", one frame of one preset asked for" : "") + ", " +
                       std::to_string(frames) + " frames, " + endings[ending]);
          CReduceObjectArray records;
          f.describe(records);
          std::wstring extension = f.extension;
          if (!f.make && !imagerFileFactory()->GetDefaultExtension(extension, records, flags, f.name)) continue;
          const std::string path = dir.sub("stream" + std::to_string(row++)) + "/rec" + tqa::toutf8(extension);
          std::unique_ptr<tqa::IFile> stream = tqa::fileSystem()->OpenFile(
              tqa::towide(path), tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
          ASSERT_NE(stream, nullptr);
          tqatest::LogCapture log;
          std::shared_ptr<IImagerFile> file;
          if (f.make) {
            file = f.make();
            if (!file->Create(std::move(stream), records, flags)) file.reset();
          } else {
            file = imagerFileFactory()->Create(std::move(stream), records, flags, f.name);
          }
          if (file == nullptr || std::string(file->GetName()) != f.name) continue;  // writes into no stream
          takers.insert(f.name);
          const std::string created = log.Take();
          PutFrames(*file, records, frames, true, nullptr);
          tqatest::LogCapture endingLog;
          bool finished = false;
          if (ending == kRelease) {
            finished = file->ReleaseFile() != nullptr;
          } else {
            finished = file->Finish();
            // Nothing finished is handed on after a finishing that failed.
            if (ending == kFinishThenRelease && !finished) {
              EXPECT_EQ(file->ReleaseFile(), nullptr) << "a stream handed back after Finish said false";
            }
          }
          file->Close();
          file.reset();
          const std::string lines = endingLog.Take();
          if (!finished) {
            EXPECT_EQ(frames, 0u) << "frames written, but not finished: " << lines;
            EXPECT_NE(lines.find(": Error: "), std::string::npos) << "refused without a line";
            EXPECT_NE(lines.find("a caller's stream"), std::string::npos) << "a line that names no stream: " << lines;
            // As the files at a path are removed.
            EXPECT_EQ(fs::file_size(path), 0u) << "a refused recording left in the stream";
            continue;
          }
          const auto opened = imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), kFlagWholeFileSet);
          ASSERT_NE(opened, nullptr) << "finished, but opens in no format";
          EXPECT_STREQ(opened->GetName(), f.reader);
          EXPECT_EQ(opened->stream(0)->numFrames(), frames);
          EXPECT_EQ(Frames(*opened), frames == 0 ? std::vector<Frame>{} : Expected(0, frames - 1));
          {
            tqafileImagerFile flat = tqafileImagerFile_Alloc();
            EXPECT_TRUE(tqafileImagerFile_Open(flat, path.c_str(), kFlagWholeFileSet));
            EXPECT_EQ(tqafileImagerFile_numFrames(flat), frames);
            tqafileImagerFile_Free(flat);
          }
          ExpectCarried(*opened, f, f.written, created);
        }
      }
    }
  }
  EXPECT_EQ(takers, (std::set<std::string>{"QMS", "SEQ-OSP", "SEQ-QRX", "ZRK"}));
}

// Each source extracted with every writable format's name and with none, over the whole
// range and over frames 1 to 3: the copy opens (in the format the registry chose) with
// the frames of the range, the source's base unit and the records both formats hold; it
// converts as the source does (its object parameters, and its frames in every unit the
// source offers), or a line names what it left behind.
TEST(RoundTrip, EverySourceExtractsIntoEveryFormat) {
  SScratch dir;
  // Every name the registry writes, and none.
  std::vector<std::string> targets{""};
  tqa::file::imagerFileFactory()->writableFormats(targets);
  int row = 0;
  for (const SFormat& f : Formats()) {
    const std::string folder = dir.sub("source" + std::to_string(row++));
    const std::set<std::string> files = Write(f, folder);
    std::string main;
    const auto source = OpenAny(folder, files, &main);
    ASSERT_NE(source, nullptr) << f.name;
    const tqa::EUnit unit = source->stream(0)->baseUnit();
    int copy = 0;
    for (const std::string& target : targets) {
      for (const bool whole : {true, false}) {
        SCOPED_TRACE(std::string(f.name) + " into " + (target.empty() ? "no format named" : target) +
                     (whole ? ", every frame" : ", frames 1 to 3"));
        const std::string out = dir.sub("copy" + std::to_string(copy++));
        Options options;
        options.preferredFormat = target;
        if (!whole) {
          options.startFrame = 1;
          options.endFrame = 3;
        }
        tqatest::LogCapture log;
        const bool ok = IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(out + "/out"), options);
        const std::string lines = log.Take();
        EXPECT_TRUE(ok) << lines;
        EXPECT_EQ(ok, options.done);
        if (!ok) continue;
        // What the extraction checks of its copy, it checks on the files it made.
        EXPECT_EQ(lines.find("CImagerFileFactoryImpl::Open"), std::string::npos) << lines;
        std::set<std::string> made;
        for (const std::string& name : tqatest::FolderNames(out)) made.insert(name);
        const auto back = OpenAny(out, made);
        ASSERT_NE(back, nullptr) << ::testing::PrintToString(made);
        EXPECT_EQ(Frames(*back), whole ? Expected(0, kFrames - 1) : Expected(1, 3));
        EXPECT_EQ(back->stream(0)->baseUnit(), unit);
        // The records the copy's format writes, of those the source carries.
        const uint32_t both = f.written & Holds(back->GetName());
        if (both != 0) {
          EXPECT_EQ(Records(*back, both), WrittenRecords(f, both)) << back->GetName();
        }
        // A copy that leaves records behind says which.
        const uint32_t lost = f.written & ~Holds(back->GetName());
        if ((lost & (kWorkspace | kFov)) != 0) {
          EXPECT_NE(lines.find("does not carry the records"), std::string::npos) << back->GetName() << lines;
        }
        // The copy converts as the source does: the same object parameters, and the same
        // values in every unit the source offers, or a line names what it left behind.
        const uint32_t first = whole ? 0 : 1, last = whole ? kFrames - 1 : 3;
        const SConverted was = Converted(OpenAny(folder, files), first, last);
        const SConverted is = Converted(OpenAny(out, made), 0, last - first);
        // QMS stores the record whole: its copies keep every parameter, also of a source
        // that gives them with each frame.
        const bool keepsParameters = std::string(back->GetName()) == "QMS";
        for (const auto& [field, name] : kParameters) {
          const double given = was.parameters.*field, kept = is.parameters.*field;
          if (kept == given || (std::isnan(kept) && std::isnan(given)) ||
              (std::isfinite(given) && std::fabs(kept - given) <= 1e-6 * std::max(1.0, std::fabs(given))))
            continue;
          EXPECT_FALSE(keepsParameters) << name << " " << given << " -> " << kept;
          EXPECT_NE(lines.find("ObjectParameters ("), std::string::npos) << name << " " << given << " -> " << kept;
          EXPECT_NE(lines.find(name), std::string::npos) << name << " " << given << " -> " << kept << ": " << lines;
        }
        for (const auto& [unit, frames] : was.frames) {
          const auto it = is.frames.find(unit);
          if (it != is.frames.end() && SameValues(frames, it->second)) continue;
          EXPECT_NE(lines.find("does not carry the records"), std::string::npos)
              << "unit " << int(unit) << (it == is.frames.end() ? " missing" : " converts otherwise") << lines;
        }
      }
    }
  }
}

// What a host finds in a recording: its records (with those its first and last frames
// give, which some formats keep with each frame) and the units it offers.
struct SOffered {
  std::string format;
  CReduceObjectArray records;
  std::vector<tqa::EUnit> units;
};

void Offered(std::shared_ptr<IImagerFile> file, SOffered& out) {
  ASSERT_NE(file, nullptr);
  out.format = file->GetName();
  IImagerFileStream* stream = file->stream(0);
  tqa::file::CImagerFile host;
  ASSERT_TRUE(host.Attach(file)) << out.format;
  EXPECT_TRUE(host.GetUnits(out.units));
  host.reduceObjects().Duplicate(out.records);
  for (const uint32_t n : {0u, stream->numFrames() - 1}) {
    uint8_t preset = 0;
    if (n < stream->numFrames()) {
      EXPECT_TRUE(stream->GetReduceObjectsForFrame(n, preset, out.records)) << n;
    }
  }
}

// The part of the extraction's lines that says what its copy does not carry (the copy's
// name left out; a writer's own warnings are not the extraction's).
std::string NotCarried(const std::string& lines) {
  const size_t line = lines.find("Extract: Warning: the copy ");
  const size_t at = line == std::string::npos ? line : lines.find("does not carry", line);
  return at == std::string::npos ? std::string() : lines.substr(at, lines.find('\n', at) - at);
}

// Each kind of record the source stores, each field of the camera's description it gives
// and each unit it offers is in the copy, or the extraction's lines name it. Records kept
// in memory only are each format's to rebuild from its frames; the object parameters are
// held to their values elsewhere.
void ExpectKeptOrNamed(SOffered& source, SOffered& copy, const std::string& lines) {
  const std::string said = NotCarried(lines);
  const auto has = [&](tqa::SGuid type) {
    return std::any_of(copy.records.begin(), copy.records.end(), [&](const auto& r) {
      return r != nullptr && r->valid && r->stream == 0 && r->GetTypeID() == type;
    });
  };
  for (const auto& record : source.records) {
    if (record == nullptr || !record->valid || record->stream != 0 || !record->ShouldPersist(0)) continue;
    const tqa::SGuid type = record->GetTypeID();
    if (type == red::CSourceInfoReduceObject::typeID || type == red::CObjectParametersReduceObject::typeID ||
        has(type))
      continue;
    EXPECT_NE(said.find(record->GetName()), std::string::npos)
        << copy.format << ": " << record->GetName() << " left behind without a line: " << lines;
  }
  const auto given = source.records.GetSourceInfo(false);
  const auto kept = copy.records.GetSourceInfo(false);
  ASSERT_NE(given, nullptr);
  ASSERT_NE(kept, nullptr);
  using S = red::CSourceInfoReduceObject;
  const std::pair<std::string S::*, const char*> texts[] = {
      {&S::camera, "camera"}, {&S::cameraSerial, "camera serial"}, {&S::lens, "lens"}, {&S::classification, "classification"}};
  for (const auto& [field, name] : texts) {
    const std::string& text = (*given).*field;
    if (text.empty() || text == S().*field || (*kept).*field == text) continue;
    EXPECT_NE(said.find(name), std::string::npos)
        << copy.format << ": the " << name << " \"" << text << "\" left behind without a line: " << lines;
  }
  if (given->timeValid && !kept->timeValid) {
    EXPECT_NE(said.find("recording time"), std::string::npos) << copy.format << ": " << lines;
  }
  for (const tqa::EUnit unit : source.units) {
    if (std::find(copy.units.begin(), copy.units.end(), unit) != copy.units.end()) continue;
    EXPECT_NE(said.find(red::UnitToString(unit)), std::string::npos)
        << copy.format << ": the unit " << red::UnitToString(unit) << " left behind without a line: " << lines;
  }
}

// The copy of the recording at folder (its files) with the format named ("" for none), made
// in a folder of its own; the files it made there and the lines the extraction logged.
std::set<std::string> CopyNamed(const std::string& folder, const std::set<std::string>& files, const std::string& named,
                                const std::string& out, std::string& lines) {
  const auto source = OpenAny(folder, files);
  EXPECT_NE(source, nullptr);
  if (source == nullptr) return {};
  Options options;
  options.preferredFormat = named;
  tqatest::LogCapture log;
  const bool ok = IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(out + "/copy"), options);
  lines = log.Take();
  EXPECT_TRUE(ok) << lines;
  return ok ? tqatest::FolderNames(out) : std::set<std::string>{};
}

// Every recording of the table extracted with every writable format's name and with none,
// also after it went through KVMOV and FITS as hosts chain copies (each copy on the way held
// to the same rule): each copy keeps every kind of record, field of the camera's
// description and unit of its source, or its extraction's warning names each it left
// behind.
TEST(RoundTrip, EveryCopyKeepsOrNamesEveryRecordFieldAndUnitOfItsSource) {
  SScratch dir;
  std::vector<std::string> targets{""};
  tqa::file::imagerFileFactory()->writableFormats(targets);
  const std::vector<std::vector<std::string>> chains = {{}, {"KVMOV", "FITS"}};
  int run = 0;
  for (const SFormat& f : Formats()) {
    for (const auto& chain : chains) {
      std::string folder = dir.sub("matrix" + std::to_string(run++));
      std::set<std::string> files = Write(f, folder);
      std::string way = f.name;
      const auto copy = [&](const std::string& named, bool onward) {
        SCOPED_TRACE(way + " copied with " + (named.empty() ? std::string("no format") : named) + " named");
        const std::string out = dir.sub("matrix" + std::to_string(run++));
        std::string lines;
        const std::set<std::string> made = CopyNamed(folder, files, named, out, lines);
        if (made.empty()) return;
        SOffered was, is;
        Offered(OpenAny(folder, files), was);
        Offered(OpenAny(out, made), is);
        ExpectKeptOrNamed(was, is, lines);
        if (!onward) return;
        folder = out;
        files = made;
        way += " -> " + is.format;
      };
      for (const std::string& step : chain) copy(step, true);
      for (const std::string& target : targets) copy(target, false);
    }
  }
}

// The copies hosts found wanting: in the format named, naming what they leave behind, at
// a path and into a caller's stream that can be read back.
TEST(RoundTrip, TheCopyOfAFactoryCalibrationOrACamerasDescriptionNamesWhatItLeaves) {
  struct SCase {
    const char* label;
    const char* named;
    bool callerStream;
    std::vector<std::string> left;
    // The camera's name and the classification the copy keeps (empty: not asked).
    std::pair<std::string, std::string> kept;
  };
  const SCase cases[] = {
      {"factory calibration", "FITS", false, {"TolvaneFactoryCal", "Temperature (Factory)"}, {}},
      // ZRK keeps these two in files beside a recording, which a caller's stream has not.
      {"side files", "ZRK", true, {"FOV", "Workspace"}, {}},
      // The header keys a camera's name and the classification; of the rest, nothing.
      {"described camera", "KVMOV", false, {"camera serial", "lens", "recording time"}, {"Example", "Unclassified"}},
  };
  SScratch dir;
  int run = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " copied with " + c.named + " named" +
                 (c.callerStream ? " into a caller's stream" : ""));
    const auto row = std::find_if(Formats().begin(), Formats().end(),
                                  [&](const SFormat& f) { return f.label == std::string(c.label); });
    ASSERT_NE(row, Formats().end());
    const std::string folder = dir.sub("wanting" + std::to_string(run++));
    const std::set<std::string> files = Write(*row, folder);
    const std::string out = dir.sub("wanting" + std::to_string(run++));
    std::string lines;
    std::shared_ptr<IImagerFile> back;
    if (!c.callerStream) {
      back = OpenAny(out, CopyNamed(folder, files, c.named, out, lines));
    } else {
      const auto source = OpenAny(folder, files);
      ASSERT_NE(source, nullptr);
      std::unique_ptr<tqa::IFile> stream = tqa::fileSystem()->OpenFile(
          tqa::towide(out + "/copy"), tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
      ASSERT_NE(stream, nullptr);
      Options options;
      options.preferredFormat = c.named;
      tqatest::LogCapture log;
      EXPECT_TRUE(IImagerFile::Extract(source.get(), stream.get(), options));
      lines = log.Take();
      stream.reset();
      back = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(out + "/copy"), 0);
    }
    ASSERT_NE(back, nullptr) << lines;
    EXPECT_STREQ(back->GetName(), c.named);
    const std::string said = NotCarried(lines);
    for (const std::string& name : c.left) EXPECT_NE(said.find(name), std::string::npos) << name << ": " << lines;
    if (c.kept.first.empty()) continue;
    CReduceObjectArray records;
    ASSERT_TRUE(back->GetReduceObjects(records));
    const auto info = records.GetSourceInfo(false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::make_pair(info->camera, info->classification), c.kept);
    EXPECT_EQ(said.find("classification"), std::string::npos) << lines;
  }
}

// One update of each record a host edits, and what the record reads as after it.
struct SChange {
  ERecord record;
  std::shared_ptr<red::IReduceObject> (*make)();
  const char* reads;
};
const SChange kChanges[] = {
    {kWorkspace, [] { return std::shared_ptr<red::IReduceObject>(Workspace("<changed/>")); }, "workspace <changed/>; "},
    {kFov, [] { return std::shared_ptr<red::IReduceObject>(FieldOfView(33.5)); }, "fov 33.500000; "},
    {kCorrection, [] { return std::shared_ptr<red::IReduceObject>(Correction(1.5f)); }, "correction 1.500000; "},
    {kCalibration, [] { return std::shared_ptr<red::IReduceObject>(Calibration(7.0e-7)); }, "calibration 700.000000; "},
};

// Every record update and removal the format offers reads back after a fresh open, the
// frames untouched; every other one is refused with false and changes nothing.
TEST(RoundTrip, EveryOfferedUpdateAndRemovalReadsBack) {
  SScratch dir;
  const auto& changes = kChanges;
  const auto typeOf = [](ERecord r) {
    switch (r) {
      case kWorkspace: return red::CWorkspaceReduceObject::typeID;
      case kFov: return red::CFOVReduceObject::typeID;
      case kCorrection: return red::CCorrectionReduceObject::typeID;
      default: return red::CRCalReduceObject::typeID;
    }
  };
  const auto gone = [](ERecord r) {
    switch (r) {
      case kWorkspace: return std::string("workspace none; ");
      case kFov: return std::string("fov none; ");
      case kCorrection: return std::string("correction none; ");
      default: return std::string("calibration none; ");
    }
  };
  for (const SFormat& f : Formats()) {
    const std::string folder = dir.sub(f.name + std::to_string(f.written));
    const std::set<std::string> files = Write(f, folder);
    for (const SChange& c : changes) {
      const bool offered = (f.updates & c.record) != 0;
      const bool removed = (f.removals & c.record) != 0;
      SCOPED_TRACE(std::string(f.name) + ": " + c.reads + (offered ? "offered" : "not offered"));
      std::string before;
      {
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr);
        before = Records(*file, c.record);
        EXPECT_EQ(file->CanUpdateReduceObject(typeOf(c.record)), offered);
        EXPECT_EQ(file->UpdateReduceObject(c.make()), offered);
      }
      {
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Frames(*file), Expected(0, kFrames - 1));
        EXPECT_EQ(Records(*file, c.record), offered ? c.reads : before);
        EXPECT_EQ(file->RemoveReduceObject(0, typeOf(c.record), c.record == kCorrection ? 0 : -1), removed);
      }
      {
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Frames(*file), Expected(0, kFrames - 1));
        const std::string after = Records(*file, c.record);
        if (!removed) {
          EXPECT_EQ(after, offered ? c.reads : before);
        } else if (c.record == kWorkspace) {
          // SEQ-QRX builds settings from its measurement block when none are saved: what
          // counts is that neither the removed settings nor older ones come back.
          EXPECT_NE(after, c.reads);
          if ((f.written & kWorkspace) != 0) {
            EXPECT_NE(after, WrittenRecords(f, kWorkspace));
          }
        } else {
          EXPECT_EQ(after, gone(c.record));
        }
      }
    }
  }
}

// Every record update a format offers, made through a symbolic link: to the recording's
// file from another folder, to the recording's folder, or with each of its other files a
// link to the file itself in a folder of the recording's. The files beside the one the
// link leads to take the change (a fresh open by either path reads it, with the frames),
// every link still leads where it did, and nothing new appears beside a link.
TEST(RoundTrip, AnUpdateThroughASymbolicLinkChangesTheRealFiles) {
  SScratch dir;
  enum EAlias { kFileLink, kFolderLink, kSideFileLinks };
  const char* const hows[] = {"a link to its file", "a link to its folder", "its other files links"};
  int run = 0;
  for (const SFormat& f : Formats()) {
    for (const EAlias alias : {kFileLink, kFolderLink, kSideFileLinks}) {
      for (const SChange& c : kChanges) {
        if ((f.updates & c.record) == 0) continue;
        SCOPED_TRACE(std::string(f.name) + " through " + hows[alias] + ": " + c.reads);
        const std::string base = dir.sub("linked" + std::to_string(run++)), folder = base + "/real";
        fs::create_directory(folder);
        const std::set<std::string> files = Write(f, folder);
        std::string main;
        ASSERT_NE(OpenAny(folder, files, &main), nullptr);
        // Each link and where it leads; the folder that holds the link to the recording.
        std::map<std::string, fs::path> links;
        std::string opened = folder + "/" + main, beside;
        if (alias == kFileLink) {
          beside = base + "/other";
          fs::create_directory(beside);
          opened = beside + "/" + main;
          links[opened] = "../real/" + main;
        } else if (alias == kFolderLink) {
          beside = base;
          opened = base + "/alias/" + main;
          links[base + "/alias"] = "real";
        } else {
          fs::create_directory(folder + "/kept");
          for (const std::string& name : files) {
            if (name == main) continue;
            fs::rename(folder + "/" + name, folder + "/kept/" + name);
            links[folder + "/" + name] = "kept/" + name;
          }
        }
        for (const auto& [link, target] : links) fs::create_symlink(target, link);
        const std::set<std::string> before = beside.empty() ? std::set<std::string>{} : tqatest::FolderNames(beside);
        {
          const auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(opened),
                                                                 tqa::file::kFlagWholeFileSet);
          ASSERT_NE(file, nullptr);
          CReduceObjectArray records;
          ASSERT_TRUE(file->GetReduceObjects(records));
          tqatest::LogCapture log;
          EXPECT_TRUE(file->UpdateReduceObject(c.make())) << log.Take();
        }
        for (const auto& [link, target] : links) {
          EXPECT_TRUE(fs::is_symlink(link)) << link;
          if (fs::is_symlink(link)) {
            EXPECT_EQ(fs::read_symlink(link), target) << link;
          }
        }
        if (!beside.empty()) {
          EXPECT_EQ(tqatest::FolderNames(beside), before);
        }
        for (const std::string& path : {folder + "/" + main, opened}) {
          const auto file = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path),
                                                                 tqa::file::kFlagWholeFileSet);
          ASSERT_NE(file, nullptr) << path;
          EXPECT_EQ(Frames(*file), Expected(0, kFrames - 1)) << path;
          EXPECT_EQ(Records(*file, c.record), c.reads) << path;
        }
      }
    }
  }
}

// The target of an extraction named as its own source, in another case, through a hard
// link and a symbolic link to it (with the source's format named and without): refused
// before anything is created, with a log line, and every file of the source keeps its
// bytes. Beside the source under its own name in another format the copy is a file of
// its own (QMS: one file) or, where that format's files would land on the source's side
// files, refused; the source stays whole either way. Each case starts from a recording
// of its own, so that one destroyed source does not hide the next.
TEST(RoundTrip, AnExtractionOntoItsOwnSourceLeavesItWhole) {
  SScratch dir;
  enum EAlias { kSamePath, kOtherCase, kHardLink, kSymbolicLink, kBesideIt };
  const char* const hows[] = {"its own path", "its name in another case", "a hard link to it", "a symbolic link to it",
                              "its own name in another format"};
  std::vector<std::string> writable;
  tqa::file::imagerFileFactory()->writableFormats(writable);
  int run = 0;
  for (const SFormat& f : Formats()) {
    if (f.pictures) continue;  // written by no extraction
    std::vector<std::pair<EAlias, std::string>> cases;
    for (const EAlias alias : {kSamePath, kOtherCase, kHardLink, kSymbolicLink}) {
      cases.emplace_back(alias, "");
      cases.emplace_back(alias, f.name);
    }
    for (const std::string& name : writable)
      if (name != f.name) cases.emplace_back(kBesideIt, name);
    for (const auto& [alias, named] : cases) {
      SCOPED_TRACE(std::string(f.name) + " onto " + hows[alias] + (named.empty() ? "" : ", " + named + " named"));
      const std::string folder = dir.sub("source" + std::to_string(run));
      const std::string other = dir.sub("links" + std::to_string(run++));
      const std::set<std::string> files = Write(f, folder);
      std::string main;
      const auto source = OpenAny(folder, files, &main);
      ASSERT_NE(source, nullptr);
      std::map<std::string, std::vector<uint8_t>> bytes;
      for (const std::string& name : files) bytes[name] = tqatest::ReadFile(folder + "/" + name);
      const std::string stem = fs::path(main).stem().string();
      const std::string extension = fs::path(main).extension().string();
      std::string target = folder + "/" + stem;
      if (alias == kOtherCase) {
        std::string upper = stem;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        target = folder + "/" + upper;
      } else if (alias == kHardLink) {
        target = other + "/hard";
        fs::create_hard_link(folder + "/" + main, target + extension);
      } else if (alias == kSymbolicLink) {
        target = other + "/soft";
        fs::create_symlink(folder + "/" + main, target + extension);
      }
      Options options;
      options.preferredFormat = named;
      // The registry may choose another format than the one named (plain FITS counts go
      // to TIFF): a copy whose file is not the source's is no refusal.
      CReduceObjectArray records;
      ASSERT_TRUE(source->GetReduceObjects(records));
      std::wstring chosen;
      ASSERT_TRUE(tqa::file::imagerFileFactory()->GetDefaultExtension(
          chosen, records, tqa::file::kFlagDecodedFrames, named.empty() ? source->GetName() : named.c_str()));
      const bool onto = tqa::toutf8(chosen) == extension;
      tqatest::LogCapture log;
      const bool ok = IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(target), options);
      const std::string lines = log.Take();
      EXPECT_EQ(options.done, ok);
      if (onto) {
        EXPECT_FALSE(ok);
        EXPECT_NE(lines.find("the file it is copied from"), std::string::npos) << lines;
      } else if (alias != kBesideIt || named == "QMS") {
        EXPECT_TRUE(ok) << lines;
      } else if (!ok) {
        EXPECT_NE(lines.find(": Error: "), std::string::npos);
      }
      for (const auto& [name, content] : bytes) EXPECT_EQ(tqatest::ReadFile(folder + "/" + name), content) << name;
      EXPECT_EQ(Frames(*source), Expected(0, kFrames - 1));
    }
  }
}

}  // namespace

namespace {

tqa::SGuid TypeOf(ERecord r) {
  switch (r) {
    case kWorkspace: return red::CWorkspaceReduceObject::typeID;
    case kFov: return red::CFOVReduceObject::typeID;
    case kCorrection: return red::CCorrectionReduceObject::typeID;
    default: return red::CRCalReduceObject::typeID;
  }
}

// The preset argument of a removal, the same rule in every format: -1 takes the records
// of every preset (every preset's correction), and a record that belongs to the whole
// recording (field of view, calibration, workspace) goes whatever preset is named.
TEST(RoundTrip, ARemovalTakesEveryPresetWithMinusOneAndARecordingsOwnRecordWithAny) {
  SScratch dir;
  int run = 0;
  for (const SFormat& f : Formats()) {
    for (const SChange& c : kChanges) {
      if ((f.removals & c.record) == 0) continue;
      for (const int preset : c.record == kCorrection ? std::vector<int>{-1} : std::vector<int>{-1, 0, 3}) {
        SCOPED_TRACE(std::string(f.name) + ": " + c.reads + "preset " + std::to_string(preset));
        const std::string folder = dir.sub("remove" + std::to_string(run++));
        const std::set<std::string> files = Write(f, folder);
        if ((f.updates & c.record) != 0) {
          const auto file = OpenAny(folder, files);
          ASSERT_NE(file, nullptr);
          tqatest::LogCapture log;
          ASSERT_TRUE(file->UpdateReduceObject(c.make())) << log.Take();
        }
        {
          const auto file = OpenAny(folder, files);
          ASSERT_NE(file, nullptr);
          ASSERT_EQ(Records(*file, c.record), c.reads);
          tqatest::LogCapture log;
          EXPECT_TRUE(file->RemoveReduceObject(0, TypeOf(c.record), preset)) << log.Take();
        }
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Frames(*file), Expected(0, kFrames - 1));
        EXPECT_NE(Records(*file, c.record), c.reads);
      }
    }
  }
}

// Every update and removal that is false says why in one log line that names the
// recording: a record the format does not keep, a record of another preset than the
// recording has, and a removal of what is not there where that is false.
TEST(RoundTrip, EveryRefusedUpdateOrRemovalHasALineNamingTheFile) {
  SScratch dir;
  int run = 0;
  for (const SFormat& f : Formats()) {
    const std::string folder = dir.sub("refused" + std::to_string(run++));
    const std::set<std::string> files = Write(f, folder);
    for (const SChange& c : kChanges) {
      const std::vector<int> presets = c.record == kCorrection ? std::vector<int>{0, 5, 9} : std::vector<int>{-1};
      for (const int preset : presets) {
        SCOPED_TRACE(std::string(f.name) + ": " + c.reads + "preset " + std::to_string(preset));
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr);
        std::shared_ptr<red::IReduceObject> record = c.make();
        record->preset = preset < 0 ? record->preset : static_cast<uint8_t>(preset);
        const auto check = [&](bool result, const std::string& lines) {
          if (result) return;
          EXPECT_NE(lines.find(": Error: "), std::string::npos) << "false without a line";
          EXPECT_NE(lines.find(folder), std::string::npos) << "a line that names no file: " << lines;
        };
        {
          tqatest::LogCapture log;
          const bool updated = file->UpdateReduceObject(record);
          check(updated, log.Take());
        }
        tqatest::LogCapture log;
        const bool removed = file->RemoveReduceObject(0, TypeOf(c.record), preset);
        check(removed, log.Take());
      }
    }
  }
}

}  // namespace

namespace {

// A removal a format refuses for a record the recording holds says what the format
// removes, not that the recording holds none (a KVMOV set gives its field of view from
// its header keys, which an update takes away).
TEST(RoundTrip, ARefusedRemovalOfARecordTheRecordingHoldsDoesNotSayItHoldsNone) {
  SScratch dir;
  int run = 0;
  for (const SFormat& f : Formats()) {
    const std::string folder = dir.sub("held" + std::to_string(run++));
    const std::set<std::string> files = Write(f, folder);
    for (const SChange& c : kChanges) {
      if ((f.removals & c.record) != 0) continue;
      const auto file = OpenAny(folder, files);
      ASSERT_NE(file, nullptr);
      const std::string held = Records(*file, c.record);
      if (held.find(" none") != std::string::npos) continue;
      SCOPED_TRACE(std::string(f.name) + ": " + held);
      tqatest::LogCapture log;
      EXPECT_FALSE(file->RemoveReduceObject(0, TypeOf(c.record), -1));
      const std::string lines = log.Take();
      for (const char* none : {"keep no", "keeps no", "holds no", "has no"})
        EXPECT_EQ(lines.find(none), std::string::npos) << lines;
    }
  }
}

// Every line the log gets while a recording's records are updated and removed (each
// record a host edits, with no preset, preset 0 and preset 5), and while it is extracted
// into every writable format and with none, names the file it is about: the recording or
// its copy. Lines of calls that succeed count too (a warning, records a copy left behind).
TEST(RoundTrip, EveryLineAnUpdateRemovalOrExtractionLogsNamesItsFile) {
  SScratch dir;
  std::vector<std::string> targets{""};
  tqa::file::imagerFileFactory()->writableFormats(targets);
  int run = 0;
  for (const SFormat& f : Formats()) {
    const std::string folder = dir.sub("lines" + std::to_string(run++));
    const std::set<std::string> files = Write(f, folder);
    // What was done, and what the log got meanwhile.
    std::vector<std::pair<std::string, std::string>> logged;
    for (const SChange& c : kChanges) {
      for (const int preset : {-1, 0, 5}) {
        const std::string what = std::string(c.reads) + "preset " + std::to_string(preset);
        const auto file = OpenAny(folder, files);
        ASSERT_NE(file, nullptr) << f.name << ": " << what;
        std::shared_ptr<red::IReduceObject> record = c.make();
        if (preset >= 0) record->preset = static_cast<uint8_t>(preset);
        {
          tqatest::LogCapture log;
          file->UpdateReduceObject(record);
          logged.emplace_back("update of " + what, log.Take());
        }
        tqatest::LogCapture log;
        file->RemoveReduceObject(0, TypeOf(c.record), preset);
        logged.emplace_back("removal of " + what, log.Take());
      }
    }
    const auto source = OpenAny(folder, files);
    ASSERT_NE(source, nullptr) << f.name;
    for (const std::string& target : targets) {
      const std::string out = dir.sub("lines" + std::to_string(run++));
      Options options;
      options.preferredFormat = target;
      tqatest::LogCapture log;
      IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(out + "/copy"), options);
      logged.emplace_back("extraction into " + (target.empty() ? std::string("no format named") : target), log.Take());
    }
    for (const auto& [what, text] : logged) {
      size_t from = 0;
      while (from < text.size()) {
        const size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        if (line.empty()) continue;
        EXPECT_NE(line.find(dir.path()), std::string::npos) << f.name << ", " << what << ": a line that names no file: "
                                                            << line;
      }
    }
  }
}

}  // namespace

namespace {

// A QMS recording extracted with a format named: the name breaks the registry's tie as it
// does for every other source. The copy is in the named format where that format takes
// the recording's records as well as any format does (and holds its frames and records),
// and QMS, copied as stored, where no format or QMS is named or where the named format
// scores lower. Each source is the QMS copy of a recording of another format, as a host
// makes one; the copies are made at a path and into a caller's stream.
TEST(RoundTrip, AQmsSourceGoesToTheFormatNamedWhereTheNameBreaksTheTie) {
  struct SCase {
    const char* origin;  // the format the QMS source was copied from
    const char* named;
    const char* atPath;    // the format of the copy at a path
    const char* inStream;  // and in a caller's stream, which fewer formats write into
  };
  const SCase cases[] = {
      // The example's calibrated recording: QMS and KVMOV hold its calibration document.
      {"QMS", "", "QMS", "QMS"},
      {"QMS", "QMS", "QMS", "QMS"},
      {"QMS", "KVMOV", "KVMOV", "QMS"},
      {"QMS", "TIFF", "QMS", "QMS"},
      {"QMS", "FITS", "QMS", "QMS"},
      {"QMS", "SEQ-OSP", "QMS", "QMS"},
      // An Ospren camera's recording.
      {"SEQ-OSP", "", "QMS", "QMS"},
      {"SEQ-OSP", "SEQ-OSP", "SEQ-OSP", "QMS"},
      {"SEQ-OSP", "seq-osp", "SEQ-OSP", "QMS"},
      {"SEQ-OSP", "KVMOV", "QMS", "QMS"},
      {"SEQ-OSP", "ZRK", "QMS", "QMS"},
      // A Tolvane camera's two presets.
      {"KVMOV", "", "QMS", "QMS"},
      {"KVMOV", "KVMOV", "KVMOV", "QMS"},
      {"KVMOV", "SEQ-OSP", "QMS", "QMS"},
      {"KVMOV", "TIFF", "QMS", "QMS"},
      {"ZRK", "ZRK", "ZRK", "ZRK"},
      {"ZRK", "KVMOV", "KVMOV", "QMS"},
  };
  SScratch dir;
  int run = 0;
  for (const SCase& c : cases) {
    for (const bool callerStream : {false, true}) {
      SCOPED_TRACE(std::string("QMS copy of ") + c.origin + ", " + (*c.named != 0 ? c.named : "no format") +
                   " named" + (callerStream ? ", into a caller's stream" : ""));
      const std::string folder = dir.sub("named" + std::to_string(run++));
      const SFormat* origin = FormatNamed(c.origin);
      ASSERT_NE(origin, nullptr);
      const auto original = OpenAny(folder, Write(*origin, folder));
      ASSERT_NE(original, nullptr);
      Options toQms;
      toQms.preferredFormat = "QMS";
      tqatest::LogCapture log;
      ASSERT_TRUE(IImagerFile::Extract(original.get(), tqa::fileSystem(), tqa::towide(folder + "/qms"), toQms))
          << log.Take();
      std::string main;
      const auto source = OpenAny(folder, {"qms.qms"}, &main);
      ASSERT_NE(source, nullptr);
      ASSERT_STREQ(source->GetName(), "QMS");
      const tqa::EUnit unit = source->stream(0)->baseUnit();
      const std::string out = dir.sub("namedcopy" + std::to_string(run));
      Options options;
      options.preferredFormat = c.named;
      std::shared_ptr<IImagerFile> back;
      if (!callerStream) {
        ASSERT_TRUE(IImagerFile::Extract(source.get(), tqa::fileSystem(), tqa::towide(out + "/copy"), options))
            << log.Take();
        back = OpenAny(out, tqatest::FolderNames(out));
      } else {
        std::unique_ptr<tqa::IFile> stream = tqa::fileSystem()->OpenFile(
            tqa::towide(out + "/copy"), tqa::EOpenMode::CreateAlways | tqa::EOpenMode::Read | tqa::EOpenMode::Write);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(IImagerFile::Extract(source.get(), stream.get(), options)) << log.Take();
        stream.reset();
        back = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(out + "/copy"), 0);
      }
      EXPECT_TRUE(options.done);
      ASSERT_NE(back, nullptr) << ::testing::PrintToString(tqatest::FolderNames(out));
      EXPECT_STREQ(back->GetName(), callerStream ? c.inStream : c.atPath);
      EXPECT_EQ(Frames(*back), Expected(0, kFrames - 1));
      EXPECT_EQ(back->stream(0)->baseUnit(), unit);
      // A caller's stream holds one file: records a format keeps beside it stay behind.
      if (callerStream) continue;
      const uint32_t both = origin->written & Holds(back->GetName());
      if (both != 0) {
        EXPECT_EQ(Records(*back, both), WrittenRecords(*origin, both));
      }
    }
  }
}

}  // namespace
