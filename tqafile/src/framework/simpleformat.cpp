// Record objects of the simple formats.

#include "framework/simpleformat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tqa/log.h"
#include "tqa/strings.h"

#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace tqa::file::detail {

// Fills the record objects that simple formats share and warns or refuses where a file would not
// give back what the records hold. Readers describe the stream and its preset, mark each frame
// read, and load object parameters and workspace text; writers compare parameters and check the
// text's size before saving. No state is kept between calls: everything lives in the records
// passed in. The frame mark sets the caller's preset to 0 even when no frame-info record could be
// had.
void MarkFrameInfo(reduce::CReduceObjectArray& records, uint16_t stream, const CDateTime& time, uint8_t& preset) {
  if (const auto frame = records.GetFrameInfoForStream(stream, 0, true)) {
    frame->valid = true;
    frame->frame = 0;
    frame->preset = 0;
    frame->frameTime = time;
    frame->frameExtra.Clear();
  }
  preset = 0;
}

// Width and height are cut to 16 bits here, so they describe the frame truly only up to 65535; a
// width of 70000 would be kept as 4464.
void DescribePlainStream(reduce::CSourceInfoReduceObject& info, EDataType type, uint32_t width, uint32_t height,
                         EUnit baseUnit) {
  info.offset = SRect{};
  info.interlaced = false;
  info.dataType = type;
  info.pixelType = kPixelTypeGrayscaleUInt16;
  info.baseUnit = baseUnit;
  // The record keeps 16-bit sizes, as its stored form does.
  info.imageWidth = info.frameWidth = info.packetWidth = static_cast<uint16_t>(width);
  info.imageHeight = info.frameHeight = info.packetHeight = static_cast<uint16_t>(height);
  info.numFramesPerPacket = 0;
  info.presetSequencing = false;
  info.superframing = false;
  // Only the available mark is set; the other fields of the four presets stay as they were, which
  // is why the record should be at its defaults beforehand.
  for (uint32_t p = 0; p < 4; ++p) info.presets[p].available = p == 0;
}

void DescribeCalibratedPreset0(reduce::CSourceInfoReduceObject& info, uint32_t numFrames, double minTemp,
                               double maxTemp) {
  // The reset comes first because only a few fields of preset 0 are set afterwards; whatever a
  // caller put into the presets before this call is lost.
  for (uint32_t p = 0; p < 4; ++p) info.presets[p].Default();
  auto& first = info.presets[0];
  first.available = true;
  first.numFrames = numFrames;
  first.calibrated = true;
  first.minTemp = minTemp;
  first.maxTemp = maxTemp;
}

// The stride must match exactly: 640 pixels of a two-byte type need a rowStride of 1280, and a
// view padded to 1344 is turned down, as one read of the whole frame would put later rows in the
// wrong place.
bool IsPackedView(const TypedImageView& image, EDataType type, uint64_t width, uint64_t height) {
  return image.type == type && image.data != nullptr && image.width == width && image.height == height &&
         image.planes == 1 && image.rowStride == width * static_cast<uint64_t>(DataTypeWidth(type));
}

// The nine values are told apart by position alone, and all are floats, so a caller that swaps two
// of them gets no error from the compiler.
void SetStoredObjectParameters(reduce::CObjectParametersReduceObject& parameters, const std::array<float, 9>& values) {
  parameters.source = 1;
  parameters.emissivity = values[0];
  parameters.distance = values[1];
  parameters.reflectedTemp = values[2];
  parameters.atmosphereTemp = values[3];
  parameters.relativeHumidity = values[4];
  parameters.atmosphericTransmission = values[5];
  parameters.estAtmosphericTransmission = values[6];
  parameters.extOpticsTemp = values[7];
  parameters.extOpticsTransmission = values[8];
  parameters.parameterFlags = 0;
}

std::string ObjectParametersLost(const reduce::CObjectParametersReduceObject& kept,
                                 const reduce::CObjectParametersReduceObject& given) {
  using P = reduce::CObjectParametersReduceObject;
  // Each row pairs a member with its name in the log line, and the row order is the order of the
  // names. A parameter missing from this table is never reported as lost.
  static constexpr std::pair<float P::*, const char*> kParameters[] = {
      {&P::emissivity, "emissivity"},
      {&P::distance, "distance"},
      {&P::reflectedTemp, "reflected temperature"},
      {&P::atmosphereTemp, "atmosphere temperature"},
      {&P::extOpticsTemp, "external-optics temperature"},
      {&P::extOpticsTransmission, "external-optics transmission"},
      {&P::estAtmosphericTransmission, "estimated atmospheric transmission"},
      {&P::relativeHumidity, "relative humidity"},
  };
  std::string lost;
  for (const auto& [field, name] : kParameters) {
    // The tolerance is 1e-6 up to a magnitude of 1 and grows with the given value above it: about
    // 0.0003 at 300, roughly ten float steps there. Equal infinities pass by a == b; the isfinite
    // test keeps an infinite given value from making the tolerance infinite and so agreeing with
    // everything.
    const double a = kept.*field, b = given.*field;
    // Formats that store another unit or a reciprocal come back within a few float steps.
    const bool same = a == b || (std::isnan(a) && std::isnan(b)) ||
                      (std::isfinite(b) && std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)));
    if (!same) lost += (lost.empty() ? "" : ", ") + std::string(name);
  }
  return lost;
}

void SayObjectParametersLost(reduce::CReduceObjectArray& records, const reduce::CObjectParametersReduceObject* kept,
                             const char* who, const std::string& shown) {
  const auto given = records.GetObjectParameters(false);
  if (given == nullptr || !given->valid) return;
  // With no kept values the comparison is against the defaults, so parameters that already equal
  // their default cause no warning: the reader will show the same value anyway.
  reduce::CObjectParametersReduceObject none;
  none.Default();
  const std::string lost = ObjectParametersLost(kept != nullptr ? *kept : none, *given);
  if (!lost.empty())
    logger()->WriteLine(fmt::format("{}: Warning: {} does not keep the object parameters' {}: it reads back their "
                                    "defaults.",
                                    who, shown, lost));
}

EWorkspaceRead LoadWorkspaceFile(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                                 int64_t maxSize) {
  if (fs == nullptr || !fs->IsFile(path)) return EWorkspaceRead::None;
  std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr) return EWorkspaceRead::None;
  const int64_t size = file->GetSize();
  // TooLarge stands unless the size passes the test below, so a negative size is reported as
  // TooLarge as well.
  EWorkspaceRead result = EWorkspaceRead::TooLarge;
  if (size >= 0 && size <= maxSize) {
    // Back to None for the case that the workspace record cannot be had; the file is then not
    // read.
    result = EWorkspaceRead::None;
    if (const auto workspace = records.GetObjectOfTypeForStream<reduce::CWorkspaceReduceObject>(0, -1, true)) {
      std::string& text = workspace->workspaceText;
      // The text needs its full length before the read, which writes straight into its buffer. The
      // count given to Read has 32 bits, so maxSize must stay within that range. An empty file
      // skips the read and leaves an empty text.
      text.assign(static_cast<size_t>(size), '\0');
      // A file that gives fewer bytes than it said leaves the text as long as what came.
      text.resize(size > 0 ? file->Read(text.data(), static_cast<uint32_t>(size)) : 0);
      result = EWorkspaceRead::Read;
    }
  }
  file->Close();
  return result;
}

bool WorkspaceFits(const std::string& text, int64_t maxSize, const std::wstring& path, const char* who) {
  // The sign is tested before the cast, since -1 would turn into a huge unsigned limit that lets
  // every text through. A text of exactly maxSize bytes fits, just as LoadWorkspaceFile accepts a
  // file of that size; both need the same limit.
  if (maxSize >= 0 && text.size() <= static_cast<uint64_t>(maxSize)) return true;
  logger()->WriteLine(fmt::format("{}: Error: a workspace of {} bytes is refused: its file is read back up to {} "
                                  "bytes; \"{}\" is not written.",
                                  who, text.size(), maxSize, toutf8(path)));
  return false;
}

}  // namespace tqa::file::detail
