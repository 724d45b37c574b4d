#pragma once
// What creating a SEQ-QRX recording and changing one in place share: the record forms
// both write.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tqafile/seqqrxfile.h"
#include "tqafile/seqsourceinfo.h"

namespace tqa::reduce {
class CCorrectionReduceObject;
class CFOVReduceObject;
}  // namespace tqa::reduce

namespace tqa::file::seqqrx {

// The table files (entry type, bytes) of a correction record's tables, in the order gain,
// offset, bad pixels; false when one cannot be made or the record is not of the frames'
// size (it would be read back with the frames' size).
bool SaveCorrectionTables(const reduce::CCorrectionReduceObject& c, uint32_t width, uint32_t height,
                          std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& out);

// Whether records describe a recording SEQ-QRX can hold (16-bit counts of one preset, of
// a camera whose factory calibration it keeps, of a size its reader takes): false, with
// one log line naming target, when not.
bool Creatable(reduce::CReduceObjectArray& records, const std::string& target);

}  // namespace tqa::file::seqqrx
