#pragma once
// What the single-frame and simple sequence formats write into record objects alike:
// the frame-info record of a frame just read, and the source-info description of one
// plain stream of preset 0.

#include <array>
#include <cstdint>
#include <string>

#include "tqa/datetime.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqa/unit.h"

namespace tqa {
class IFileSystem;
}  // namespace tqa

namespace tqa::reduce {
class CObjectParametersReduceObject;
class CReduceObjectArray;
class CSourceInfoReduceObject;
}  // namespace tqa::reduce

namespace tqa::file::detail {

// The stream's frame-info record (preset 0, created when missing): valid, frame 0,
// preset 0, the time given, no extra entries; preset becomes 0.
void MarkFrameInfo(reduce::CReduceObjectArray& records, uint16_t stream, const CDateTime& time, uint8_t& preset);

// After Default: no offset, not interlaced, the data type of the basic UInt16 pixel type,
// the base unit, every width and height the frame's, no packets, no sequencing or
// superframes, preset 0 alone available.
void DescribePlainStream(reduce::CSourceInfoReduceObject& info, EDataType type, uint32_t width, uint32_t height,
                         EUnit baseUnit);

// Presets 0 to 3 reset, then preset 0 available and calibrated over the given
// temperature range (Kelvin) with numFrames frames: a recording of one calibrated preset.
void DescribeCalibratedPreset0(reduce::CSourceInfoReduceObject& info, uint32_t numFrames, double minTemp,
                               double maxTemp);

// A view the frame can be read into in one piece: the type and size given, one plane, rows
// packed one behind the other.
bool IsPackedView(const TypedImageView& image, EDataType type, uint64_t width, uint64_t height);

// The Brevix calibration of a header that keeps the Planck constants, the atmosphere
// model and the calibrated range under the Brevix names (R, B, F, atmAlpha1 to atmX,
// maxTemp, minTemp): the range is both the clip and the accurate range, and is carried as
// the additional temperatures.
template <class Calibration, class Header>
void SetBrevixPlanck(Calibration& cal, const Header& h) {
  cal.R = h.R;
  cal.B = h.B;
  cal.F = h.F;
  cal.atmAlpha1 = h.atmAlpha1;
  cal.atmAlpha2 = h.atmAlpha2;
  cal.atmBeta1 = h.atmBeta1;
  cal.atmBeta2 = h.atmBeta2;
  cal.atmX = h.atmX;
  cal.clipTempHigh = cal.rangeTempHigh = cal.additionalTemp1 = h.maxTemp;
  cal.rangeTempLow = cal.clipTempLow = cal.additionalTemp2 = h.minTemp;
}

// The object parameters a file stores, in the order the formats store them: emissivity,
// distance, reflected and atmosphere temperatures, relative humidity, atmospheric
// transmission, its estimate, external optics temperature and transmission. The record
// says they are the stored ones (source 1) and has no flags set.
void SetStoredObjectParameters(reduce::CObjectParametersReduceObject& parameters, const std::array<float, 9>& values);

// The parameters the conversion reads in which kept differs from given, named as a log
// line names them ("emissivity, reflected temperature"), in the record's order; empty
// when they agree to a float's precision. A value that is no number agrees only with
// none; the flags, the source and the transmission the conversion derives are not
// compared.
std::string ObjectParametersLost(const reduce::CObjectParametersReduceObject& kept,
                                 const reduce::CObjectParametersReduceObject& given);

// A writer's warning, from who, that the recording shown reads back the defaults of those
// object parameters of records that differ from what kept holds (the recording's values
// as its reader will give them; null: it keeps none); nothing where they agree or where
// records hold no valid object parameters.
void SayObjectParametersLost(reduce::CReduceObjectArray& records, const reduce::CObjectParametersReduceObject* kept,
                             const char* who, const std::string& shown);

// A workspace-settings side file read whole into the workspace record of stream 0 (preset
// -1, created when missing). Nothing is made when the file is missing or will not open;
// a file larger than maxSize is not read and gives TooLarge.
enum class EWorkspaceRead : int32_t { None = 0, Read = 1, TooLarge = 2 };
EWorkspaceRead LoadWorkspaceFile(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                                 int64_t maxSize);

// Whether a workspace text fits the side file LoadWorkspaceFile reads back (maxSize
// bytes): a larger one would be written and then not read, so its writer refuses it,
// with one line from who naming the limit and the file.
bool WorkspaceFits(const std::string& text, int64_t maxSize, const std::wstring& path, const char* who);

}  // namespace tqa::file::detail
