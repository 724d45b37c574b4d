#pragma once
// The header record's correspondence with the record objects, shared by reading and
// writing: one table of the calibration fields and one of the texts.

#include <cstdint>

#include "tqafile/seqospfile.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"

namespace tqa::file::seqosp {

// The frames a preset's frame entry gives: its stated count (at least one), bounded by
// the whole frames the file holds behind the entry's start.
uint32_t HeldFrames(const CKQEFile::CIndex& entry, int64_t fileSize);

// The header's calibration fields into the record: only those a frame refreshes, or all
// of them (the texts, aux5 to aux8 and the aux word too).
void HeaderToCal(const _ospren_image_data_t& header, reduce::SOsprenFactoryCal& cal, bool perFrameOnly);
// Every field of the record into the header.
void CalToHeader(const reduce::SOsprenFactoryCal& cal, _ospren_image_data_t& header);
void HeaderToObjectParameters(const _ospren_image_data_t& header, reduce::CObjectParametersReduceObject& op);
void HeaderToFrameInfo(const _ospren_image_data_t& header, uint8_t preset, reduce::CFrameInfoReduceObject& info);

// A file time as stored, and back; a stored count the calendar refuses gives the invalid value.
CDateTime FromFileTime(uint64_t ticks);
uint64_t ToFileTime(const CDateTime& time);

}  // namespace tqa::file::seqosp
