// The KVMOV class's frame writing: the pixels of a preset's data file, its point-table
// line, and the mask plane of an abated frame.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/formatlimits.h"
#include "framework/frameio.h"
#include "tqa/beingwritten.h"
#include "tqa/ascii.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

namespace {

constexpr uint32_t kSideFileMode = EOpenMode::CreateAlways | EOpenMode::Write;

bool IsFixedColumn(const std::string& name) {
  return ascii_case_equals(name, "Time") || ascii_case_equals(name, "Talo") || ascii_case_equals(name, "DeltaT");
}

// The column of the estimated transmission's factor, which the set writes itself where
// it keeps one; an entry of that name (a KVMOV source's) gives way to it.
constexpr const char* kTransmissionColumn = "tpfact";

bool IsOwnColumn(const std::string& name, bool transmission) {
  return IsFixedColumn(name) || (transmission && ascii_case_equals(name, kTransmissionColumn));
}

// A point-table field as its reader splits them: empty as "", one holding a separator
// between double quotes. A value holding a tab or a line end would shift the row's
// columns, so values are quoted by the same rule as the descriptors.
std::string Quoted(std::string_view field) {
  if (field.empty()) return "\"\"";
  if (field.find_first_of(" \t,:;|\r\n") != std::string_view::npos) return fmt::format("\"{}\"", field);
  return std::string(field);
}

std::string PointTableHeader(const reduce::CFrameInfoReduceObject& info, bool transmission) {
  std::string names = "DptNum\tTime\tTalo\tDeltaT";
  std::string units = "counter\tIRIG\tseconds\tseconds";
  std::string classes = "Unclassified\tUnclassified\tUnclassified\tUnclassified";
  std::string types = "int\tascii\tfloat\tfloat";
  uint32_t columns = 4;
  for (uint32_t i = 0; i < info.NumEntries(); ++i) {
    const std::string name = info.GetNameAt(i);
    if (IsOwnColumn(name, transmission)) continue;
    names += "\t" + Quoted(name);
    units += "\t" + Quoted(info.GetUnitAt(i));
    classes += "\tUnclassified";
    types += "\t" + Quoted(info.GetTypeAt(i));
    ++columns;
  }
  if (transmission) {
    names += std::string("\t") + kTransmissionColumn;
    units += "\tNone";
    classes += "\tUnclassified";
    types += "\tfloat";
    ++columns;
  }
  return fmt::format(
             "HdSize auto\r\nDaType ASCII\r\nKeyWrd POD\r\nNumDPs auto\r\nPNSize 20\r\nPUSize 20\r\nPCSize 20\r\n"
             "PTSize 20\r\nNParam {}\r\nDATA\r\n",
             columns) +
         names + "\r\n" + units + "\r\n" + classes + "\r\n" + types + "\r\n";
}

}  // namespace

std::shared_ptr<reduce::CFrameInfoReduceObject> CKVMOVImagerFile::ClockFrameInfo(uint8_t preset,
                                                                                  uint64_t number) const {
  auto info = std::make_shared<reduce::CFrameInfoReduceObject>();
  info->Default();
  info->frameTime = CDateTime();
  if (clockValid_) {
    const auto offset = static_cast<int64_t>(std::llround(static_cast<double>(frameCounts_[preset]) *
                                                          framePeriods_[preset] * 1e6));
    info->frameTime = clockStart_ + std::chrono::microseconds(offset);
  }
  info->SetValue("FrameNumber", std::to_string(number));
  info->SetValue("Preset", std::to_string(preset));
  return info;
}

bool CKVMOVImagerFile::PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) {
  if (writerState_ != kCreatedState || preset >= kPresets || writeFailed_) return false;
  if (image.width != width_ || image.height != height_ || image.type != dataType_ || !detail::IsContiguous(image))
    return false;
  uint64_t total = 0;
  for (uint32_t count : frameCounts_) total += count;
  const uint64_t limit = detail::FormatLimits().kvmovFrames;
  if (!detail::TakesAnotherFrame(total, limit, limitSaid_, [&] {
        return fmt::format("CKVMOVImagerFile::PutFrame: Error: frame {} of \"{}\" is refused: KVMOV holds at most {} "
                           "in a set (its counts and the point tables' frame numbers are 32 bits); the set keeps the "
                           "frames before it.",
                           total, toutf8(path_), detail::FramesText(limit));
      })) {
    return false;
  }
  std::shared_ptr<reduce::CFrameInfoReduceObject> info =
      records.GetObjectOfType<reduce::CFrameInfoReduceObject>(preset, false);
  // Sources that keep no frame info (plain pictures, raw frames) are recorded all the same.
  if (info == nullptr) info = ClockFrameInfo(preset, total);
  if (frameCounts_[0] == 0) podHeaderText_ = PointTableHeader(*info, transmission_.has_value());
  if (!CreatePreset(preset) || dataFiles_[preset] == nullptr) return false;

  const CDateTime& time = info->frameTime;
  const CDateTime first = total == 0 ? time : firstFrameTime_;
  const CDateTime previous = total == 0 ? time : previousFrameTime_;
  std::string line = CUInt32::ToString(static_cast<uint32_t>(total));
  line += time.Format("\t%j:%(irig)");
  line += CDuration(time - first).Format("\t%(timestamp)");
  line += CDuration(time - previous).Format("\t%S.%T%U");
  // Each entry read once, name and value together; the time (the first built-in entry,
  // whose text is the costliest to make) is a fixed column already written.
  for (uint32_t i = 0; i < info->NumEntries(); ++i) {
    if (i == reduce::CFrameInfoReduceObject::TimeEntry) continue;
    const reduce::CFrameInfoReduceObject::SEntry entry = info->GetAt(i);
    if (IsOwnColumn(entry.name, transmission_.has_value())) continue;
    line += '\t';
    line += Quoted(entry.value);
  }
  if (transmission_) {
    // The frame's own estimate where it has one the column can give back, else the set's.
    const auto parameters = records.GetObjectParameters(false);
    std::optional<std::string> factor;
    if (parameters != nullptr && parameters->valid)
      factor = kvmov::TransmissionFactorText(parameters->estAtmosphericTransmission);
    if (!factor) factor = kvmov::TransmissionFactorText(*transmission_);
    line += '\t';
    line += factor.value_or("");
  }
  line += "\r\n";

  // The pixels, then the point-table row that describes them. A frame whose pixels or row
  // are not all in the files is taken out again (the files cut back to where they were),
  // so that the set reads as the frames before it; no frame is taken after it.
  const uint64_t frameBytes = uint64_t{static_cast<uint32_t>(DataTypeWidth(dataType_))} * width_ * height_;
  const uint64_t at = uint64_t{headerSizes_[preset]} + frameBytes * frameCounts_[preset];
  IFile& data = *dataFiles_[preset];
  IFile* pod = podWriters_[preset].get();
  const int64_t podAt = pod != nullptr ? pod->GetPosition() : 0;
  const auto fail = [&](const char* what, const std::wstring& file) {
    writeFailed_ = true;
    data.SetSize(static_cast<int64_t>(at));
    if (pod != nullptr && podAt >= 0 && pod->SetSize(podAt)) pod->Seek(podAt, IFile::kBegin);
    return WriteError("PutFrame", fmt::format("cannot write {} of frame {} into", what, total), file);
  };
  if (data.Seek(static_cast<int64_t>(at), IFile::kBegin) != static_cast<int64_t>(at) ||
      !detail::WriteFully(data, image.data, frameBytes)) {
    return fail("the pixels", dataFileNames_[preset]);
  }
  if (pod != nullptr && !detail::WriteFully(*pod, line.data(), line.size()))
    return fail("the point-table line", podFileNames_[preset]);
  firstFrameTime_ = first;
  previousFrameTime_ = time;
  ++frameCounts_[preset];
  return true;
}

bool CKVMOVImagerFile::PutFrame(TypedImageView image, TypedImageView abated, reduce::CReduceObjectArray& records) {
  if (abated.width != width_ || abated.height != height_ || abated.type != EDataType::UInt8 ||
      !detail::IsContiguous(abated)) {
    return false;
  }
  if (!PutFrame(image, 0, records)) return false;
  if (maskData_ == nullptr) {
    abated_ = true;
    SetTagValue("MSKFile", toutf8(path::GetFilename(maskFile_)));
    // Read as well: the final header is compared with the first at Close. Marked as a
    // data file is, before it is emptied; a failure says so in one line.
    maskData_ = CreateBeingWritten(fs_, maskFile_, kSideFileMode | EOpenMode::Read, "CKVMOVImagerFile::PutFrame");
    if (maskData_ == nullptr) return false;
    maskHeader_.New(true);
    maskHeader_.SetTagValue("NumDPs", "auto");
    maskHeader_.SetTagValue("KeyWrd", "IMG");
    maskHeader_.SetTagValue("MSKFileVersion", "1");
    maskHeader_.SetTagValue("Multi", "NoHeaders");
    maskHeader_.SetTagValue("BytOrd", "LH");
    maskHeader_.SetTagValue("DaType", "Int8");
    maskHeader_.SetTagValue("xPixls", CUInt32::ToString(width_));
    maskHeader_.SetTagValue("yPixls", CUInt32::ToString(height_));
    maskHeader_.SetTagValue("imSize", CUInt32::ToString(width_ * height_));
    // A reader takes the code base and the subframes in use from the mask header alone.
    const std::string count = GetTagValue("SubframeCount", -1);
    if (!count.empty()) maskHeader_.SetTagValue("SubframeCount", count);
    std::string used;
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (!subframesUsed_[p]) continue;
      if (!used.empty()) used += ",";
      used += std::to_string(p);
    }
    if (!used.empty()) maskHeader_.SetTagValue("SubframesUsed", used);
    maskHeader_.SortByGroups(true);
    unsigned int position = 0;
    if (!maskHeader_.SaveTo(maskData_.get(), position, true)) {
      writeFailed_ = true;
      maskData_->Close();
      maskData_.reset();
      fs_->RemoveFile(maskFile_);
      return WriteError("PutFrame", "cannot write the header of", maskFile_);
    }
    maskHeaderSize_ = position;
    maskPlanes_ = 0;
    maskVersion_ = 1;
    firstSubframe_ = 0;
    lastSubframe_ = 7;
    maskBase_ = 7;
    presetAbated_.fill(true);
  }
  // Plane n belongs to frame n of preset 0, where the reader looks for it, even when an
  // earlier plane could not be written.
  const uint32_t index = frameCounts_[0] - 1;
  const uint64_t plane = uint64_t{width_} * height_;
  const uint64_t at = uint64_t{maskHeaderSize_} + plane * index;
  if (maskData_->Seek(static_cast<int64_t>(at), IFile::kBegin) != static_cast<int64_t>(at) ||
      !detail::WriteFully(*maskData_, abated.data, plane)) {
    writeFailed_ = true;
    return WriteError("PutFrame", fmt::format("cannot write mask plane {} into", index), maskFile_);
  }
  maskPlanes_ = std::max(maskPlanes_, index + 1);
  return true;
}

bool CKVMOVImagerFile::WritePODLine(int32_t preset, const char* line) {
  if (preset < 0 || preset >= static_cast<int32_t>(kPresets) || line == nullptr) return false;
  CreatePreset(preset);
  if (podWriters_[preset] == nullptr) return false;
  const std::string_view text(line);
  return detail::WriteFully(*podWriters_[preset], text.data(), text.size()) ||
         WriteError("WritePODLine", "cannot write a line into", podFileNames_[preset]);
}

}  // namespace tqa::file
