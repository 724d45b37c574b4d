#pragma once
// The measurement functions a SEQ-QRX camera had on screen (entry 33 of the last frame's
// container) as regions of interest, and the workspace-settings document made of them and
// of the fusion record when a recording carries no saved workspace.
//
// The block: a 12-byte header (order word, first record, record-header size; an order
// word that reads 256 little-endian makes the block big-endian) and a chain of records,
// each a header of which 36 bytes are read, its data and a name. Records are spots,
// boxes, ellipses, lines, isotherms, polylines and polygons; other types are skipped.
// The block is outside bytes: every read past its end reads zeros, the chain is followed
// only forward within the block, and at most kMaxMeasurementRois regions are made (a
// camera shows a few dozen; each region costs a mask of the frame's size), so a looping
// or endless chain ends.
//
// Polyline and polygon points are the int16 pairs at bytes 4k and 4k + 2 of the
// 8 × pointCount bytes at pointsOffset, little-endian in either block order: the
// camera's layout of an 8-byte point is not known beyond that.

#include <cstdint>
#include <span>
#include <string>

#include "tqafile/export.h"

namespace tqa::reduce {
class CFusionReduceObject;
class CRoiList;
}  // namespace tqa::reduce

namespace tqa::file::measure {

// Measurement types of a record.
enum EMeasureType : uint16_t {
  kSpot = 1,
  kBox = 2,
  kEllipse = 3,
  kLine = 4,
  kIsotherm = 6,
  kPolyline = 9,
  kPolygon = 10,
};

inline constexpr uint16_t kBigEndianOrderWord = 0x0100;
inline constexpr uint32_t kBlockHeaderSize = 12;
inline constexpr uint32_t kRecordHeaderRead = 36;
inline constexpr uint32_t kMaxMeasurementRois = 256;

// Appends the regions of the block to the list, each sized width × height, with its
// palette index, emissivity and distance from the record. Returns the number added.
TQAFILE_API uint32_t AddMeasurementRois(std::span<const uint8_t> block, uint32_t width, uint32_t height,
                                        reduce::CRoiList& list);

// The document "workspaceFileSettings": the list's "roiList" and, with a fusion record,
// "qltFusionOptions" (mode, blend, hcfAlpha, "pip", and in fusion mode
// "levelAndSpanValues" with the level ± half the span in counts, the lower end clamped
// at 0). The text as CXMLFile::SaveToString gives it.
TQAFILE_API std::string WorkspaceSettingsText(const reduce::CRoiList& list, const reduce::CFusionReduceObject* fusion);

}  // namespace tqa::file::measure
