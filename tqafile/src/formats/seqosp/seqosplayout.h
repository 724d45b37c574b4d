#pragma once
// The header record's correspondence with the record objects, shared by reading and
// writing: one table of the calibration fields and one of the texts.

#include <cstdint>
#include <string>

#include "tqafile/seqospfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"

namespace tqa::file::seqosp {

// The version a look-up takes to match an entry of any version.
inline constexpr uint32_t kAnyVersion = 0xFFFFFFFF;

// The header's calibration fields into the record: only those a frame refreshes, or all
// of them (the texts, aux5 to aux8 and the aux word too).
void HeaderToCal(const _ospren_image_data_t& header, reduce::SOsprenFactoryCal& cal, bool perFrameOnly);
// Every field of the record into the header.
void CalToHeader(const reduce::SOsprenFactoryCal& cal, _ospren_image_data_t& header);
void HeaderToObjectParameters(const _ospren_image_data_t& header, reduce::CObjectParametersReduceObject& op);
void HeaderToFrameInfo(const _ospren_image_data_t& header, uint8_t preset, reduce::CFrameInfoReduceObject& info);

// The frames a preset's frame entry gives: its stated count (at least one), bounded by
// the whole frames the file (fileSize bytes) holds behind the entry's start; a count that
// runs ahead of them (a recording being written, or cut short) counts only those.
uint32_t HeldFrames(const CKQEFile::CIndex& frames, int64_t fileSize);

// Whether a preset file's index may be trusted: no entry but the frames passes the end of
// the file (fileSize bytes) and none starts inside another; count takes the frames the
// frame entry holds whole, up to the end of the file. False, with why, otherwise.
bool CheckIndex(const CKQEFile& container, const CKQEFile::CIndex& frames, int64_t fileSize, uint32_t& count,
                std::string& why);

// A file time as stored, and back; a stored count the calendar refuses gives the invalid value.
CDateTime FromFileTime(uint64_t ticks);
uint64_t ToFileTime(const CDateTime& time);

}  // namespace tqa::file::seqosp
