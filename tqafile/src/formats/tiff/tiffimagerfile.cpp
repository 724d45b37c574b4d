// The format "TIFF": what it scores for writing, and one page per frame.

#include <fmt/format.h>

#include "framework/simpleformat.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/tiffimagerfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

// Records of radiometric calibration or correction: frames that carry them are data for
// conversion, which a plain picture file would lose.
constexpr SGuid kCalibrationRecords[] = {
    {0x245A5CD5, 0x2F58, 0x4D08, {0x90, 0xAC, 0xFB, 0x6E, 0x78, 0xC7, 0xEC, 0x41}},  // BrevixFactoryCal
    {0xA2E5AE0D, 0xAB11, 0x489B, {0x96, 0xC6, 0x2B, 0x1C, 0x1A, 0x62, 0xF4, 0x51}},  // OsprenFactoryCal
    {0x4AD3EFCE, 0xD157, 0x4203, {0xBF, 0xC2, 0x39, 0x79, 0xEE, 0x04, 0x7F, 0xE4}},  // Correction
    {0xE5D7371A, 0xBD64, 0x448F, {0x82, 0x40, 0x6F, 0xDF, 0xA6, 0xFC, 0x01, 0x10}},  // RCal
    {0xB5C2E5E6, 0x34B3, 0x4171, {0x90, 0x39, 0x22, 0x70, 0xCE, 0xFE, 0xDB, 0x14}},  // TolvaneCameraInfo
    {0x7ED232C7, 0x2ECF, 0x4552, {0xBB, 0x67, 0xD4, 0x06, 0xD5, 0xE8, 0x7E, 0x61}},  // FennikFactoryCal
};

}  // namespace

// These values are identities that IsAcceptedPixelType compares with a record's pixel type.
// Changing one would make records that carry the old value be refused.
const SGuid CTiffImagerFile::kBayerBG8{0x1C333381, 0xF758, 0x43B8, {0x95, 0x30, 0x1B, 0xF2, 0x48, 0xCC, 0x84, 0x2B}};
const SGuid CTiffImagerFile::kBayerGB8{0x5A5A6837, 0x383B, 0x4D96, {0x8D, 0x06, 0x6D, 0x53, 0xDA, 0x21, 0x4A, 0x1C}};
const SGuid CTiffImagerFile::kBayerGR8{0xA41BBF48, 0x1DC7, 0x49D5, {0xAC, 0x4B, 0xA1, 0x46, 0x7B, 0xAF, 0xFD, 0x4D}};
const SGuid CTiffImagerFile::kBayerRG8{0x93377319, 0x02B2, 0x459B, {0xB0, 0xBA, 0xC4, 0xE0, 0x4A, 0xB8, 0x3C, 0x2F}};

CTiffImagerFile::~CTiffImagerFile() = default;

// Registered for writing only: both probes and the file set are null.
bool CTiffImagerFile::Register() {
  return imagerFileFactory()->Register("TIFF", &CImagerFileFactory::CreateInstance<CTiffImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CTiffImagerFile>, nullptr, nullptr,
                                       &CanCreate, &GetDefaultExtension, nullptr);
}

// Asked by both CanCreate and Create, so the two agree on pixel types.
bool CTiffImagerFile::IsAcceptedPixelType(SGuid pixelType) {
  return pixelType == kPixelTypeGrayscaleUInt16 || pixelType == kBayerBG8 || pixelType == kBayerGB8 ||
         pixelType == kBayerGR8 || pixelType == kBayerRG8;
}

// Answers None or Full, with nothing between. Missing source info counts as None.
IImagerFile::ECanCreateResult CTiffImagerFile::CanCreate(reduce::CReduceObjectArray& records, uint32_t flags) {
  const auto info = records.GetSourceInfo(false);
  // Several streams are refused whether the flag announces them or the records already hold two.
  if (info == nullptr || (flags & (kFlagQVMOV | kFlagSeveralStreams)) != 0 || records.numStreams() >= 2 ||
      !IsAcceptedPixelType(info->pixelType)) {
    return ECanCreateResult::None;
  }
  // Checked apart from the pixel type, since an accepted pixel type may still come with a data
  // type that is not listed here.
  switch (info->dataType) {
    case EDataType::UInt8:
    case EDataType::UInt16:
    case EDataType::RGB24:
      break;
    default:
      return ECanCreateResult::None;
  }
  // PutFrame drops the preset number, so frames of a preset sequence could not be told apart
  // afterwards.
  if (info->presetSequencing || info->superframing) return ECanCreateResult::None;
  // One such record on stream 0 is enough to refuse.
  for (const SGuid& type : kCalibrationRecords) {
    if (records.HasObjectOfTypeForStream(type, 0, true)) return ECanCreateResult::None;
  }
  return ECanCreateResult::Full;
}

std::wstring CTiffImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t) { return L".tiff"; }

// Repeats only the source info and pixel type tests of CanCreate; the caller has to ask CanCreate
// for the rest. A previous file is closed even when this call then fails, and the size, type and
// name change only once the new file exists.
bool CTiffImagerFile::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                             uint32_t flags) {
  const auto info = records.GetSourceInfo(false);
  Close();
  if (info == nullptr || !IsAcceptedPixelType(info->pixelType)) return false;
  const bool big = (flags & kFlagLargeFile) != 0;
  if (!tiff_.Create(fs, path, info->imageWidth, info->imageHeight, info->dataType, big)) return false;
  width_ = info->imageWidth;
  height_ = info->imageHeight;
  type_ = info->dataType;
  frames_ = 0;
  name_ = path;
  // The pages the kit writes have no place for the object parameters.
  detail::SayObjectParametersLost(records, nullptr, "CTiffImagerFile::Create", fmt::format("\"{}\"", toutf8(path)));
  return true;
}

// Writes one page. The preset and the records are ignored, and a failed write is not counted, so
// frames_ equals the pages written since Create.
bool CTiffImagerFile::PutFrame(TypedImageView image, uint8_t, reduce::CReduceObjectArray&) {
  if (!tiff_.WriteImage(image)) return false;
  ++frames_;
  return true;
}

// Drops the result of closing. A caller that must know whether the file was completed calls Finish
// instead.
void CTiffImagerFile::Close() { tiff_.Close(); }

// Closes the same writer as Close but passes on whether that succeeded.
bool CTiffImagerFile::Finish() { return tiff_.Close(); }

}  // namespace tqa::file
