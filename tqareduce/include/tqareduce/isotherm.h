#pragma once
// Isotherms: regions of type Isotherm whose pixels are chosen by value. Their limits are
// kept once per EIsothermUnit, with a stale flag per unit; an edit in one unit makes the
// others stale, and the frame update derives a stale unit's limits again from the
// fractions minValueScaled and maxValueScaled. Edits never rewrite the mask: the next
// UpdateIsothermBitmask does.

#include <memory>
#include <string>

#include "tqa/temptype.h"
#include "tqa/typedimage.h"
#include "tqa/unit.h"
#include "tqareduce/export.h"
#include "tqareduce/roi.h"

namespace tqa::reduce {

// A new Isotherm region with the name, every other field at its default, then edited.
TQAREDUCE_API std::shared_ptr<SRoi> CreateIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, bool useMin,
                                                      double min, bool useMax, double max, bool invert);
TQAREDUCE_API std::shared_ptr<SRoi> CreateAboveIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, double min);
TQAREDUCE_API std::shared_ptr<SRoi> CreateBelowIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, double max);
TQAREDUCE_API std::shared_ptr<SRoi> CreateIntervalIsothermRoi(const std::string& name, EUnit unit, ETempType tempType,
                                                              double min, double max);
TQAREDUCE_API std::shared_ptr<SRoi> CreateInvertedIntervalIsothermRoi(const std::string& name, EUnit unit,
                                                                      ETempType tempType, double min, double max);

// Sets the use flags and invert, and the limits in the display unit of (unit, tempType),
// which becomes clean while every other unit becomes stale. Neither type nor mask changes.
// The limit of a side not in force is written as 0. A null region is left alone.
TQAREDUCE_API void EditIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, bool useMin, double min,
                                   bool useMax, double max, bool invert);
TQAREDUCE_API void EditAboveIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min);
TQAREDUCE_API void EditBelowIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double max);
TQAREDUCE_API void EditIntervalIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min,
                                           double max);
TQAREDUCE_API void EditInvertedIntervalIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min,
                                                   double max);
// One limit in the unit; the flags and the other limit stored for that unit (stale or
// not) are kept.
TQAREDUCE_API void EditIsothermRoiMin(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min);
TQAREDUCE_API void EditIsothermRoiMax(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double max);

// Writes 1 into the uint8 mask for each pixel of the image with min <= value <= max (as a
// double; NaN is never inside), 0 otherwise, the other way round when invert is set. The
// image's element index of (x, y) is y x (rowStride / element width) + x; the mask byte is
// at y x mask.rowStride + x, and only the image's width of each mask row is written.
// Element types: Int8 to Int64, Flt32, Flt64. Anything else (UInt64, colours, None), a
// missing image or mask, or a mask narrower, lower or with shorter rows than the image,
// leaves the mask untouched.
TQAREDUCE_API void UpdateIsothermBitmask(TypedImageView image, TypedImageView mask, double min, double max, bool invert);
// With the region's mask and its stored limits in the unit, whatever the use and stale
// flags say; nothing for a null region or one without a mask.
TQAREDUCE_API void UpdateIsothermBitmask(TypedImageView image, std::shared_ptr<SRoi> roi, EIsothermUnit unit);
TQAREDUCE_API void UpdateIsothermBitmask(TypedImageView image, std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType);

}  // namespace tqa::reduce
