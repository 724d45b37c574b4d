#pragma once
// What the readers of a Brevix basic-data record take from it, the record already in
// native order: the factory calibration and the object parameters, the frame time, and
// the trigger-flags word built from a stream's frame prefix. The frame filters and the
// sequence reader fill their records through these, so that they agree byte for byte.

#include <cstdint>

#include "tqa/datetime.h"
#include "tqareduce/basicdata.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

class CBrevixFactoryCalReduceObject;
class CObjectParametersReduceObject;

// The 21 calibration fields, from their places in the record; the base fields untouched.
TQAREDUCE_API void CopyBasicDataToFactoryCal(const SBasicData& record, CBrevixFactoryCalReduceObject& target) noexcept;
// The eight object parameters at 32 to 60; the atmospheric transmission is kept, the
// source becomes 1 and the parameter flags 255.
TQAREDUCE_API void CopyBasicDataToObjectParameters(const SBasicData& record,
                                                   CObjectParametersReduceObject& target) noexcept;
// The eight object parameters into their places, as the reader above takes them.
TQAREDUCE_API void CopyObjectParametersToBasicData(const CObjectParametersReduceObject& parameters,
                                                   SBasicData& record) noexcept;
// ((seconds + 11644473600) × 1000 + milliseconds) × 10000 as a file time, UTC, with the
// bias of minus the record's time-zone offset.
TQAREDUCE_API CDateTime BasicDataFrameTime(const SBasicData& record);
// Overwrites bytes 960 to 971 from the mark bytes 2 and 3 of a 32-byte frame prefix.
TQAREDUCE_API void SetTriggerFlagsFromPrefix(SBasicData& record, const uint8_t* prefix) noexcept;

}  // namespace tqa::reduce
