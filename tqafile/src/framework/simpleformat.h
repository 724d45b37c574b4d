#pragma once
// What the single-frame and simple sequence formats write into record objects alike:
// the frame-info record of a frame just read, and the source-info description of one
// plain stream of preset 0.

#include <array>
#include <cstdint>
#include <string>

#include "tqa/datetime.h"
#include "tqa/typeddata.h"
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

// The object parameters a file stores, in the order the formats store them: emissivity,
// distance, reflected and atmosphere temperatures, relative humidity, atmospheric
// transmission, its estimate, external optics temperature and transmission. The record
// says they are the stored ones (source 1) and has no flags set.
void SetStoredObjectParameters(reduce::CObjectParametersReduceObject& parameters, const std::array<float, 9>& values);

// A workspace-settings side file read whole into the workspace record of stream 0 (preset
// -1, created when missing). Nothing is made when the file is missing or will not open;
// a file larger than maxSize is not read and gives TooLarge.
enum class EWorkspaceRead : int32_t { None = 0, Read = 1, TooLarge = 2 };
EWorkspaceRead LoadWorkspaceFile(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                                 int64_t maxSize);

}  // namespace tqa::file::detail
