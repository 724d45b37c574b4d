// Isotherm settings of a region: the derived kind, and the creation and edit functions.
#include "tqareduce/isotherm.h"

#include <cstddef>
#include <utility>

namespace tqa::reduce {

// Derives an isotherm's kind from its three flags, and stores its limits. A region keeps one min,
// max and dirty flag per isotherm unit, and an edit writes the slot of the unit it is given and
// marks the other slots dirty. The edit functions all end in EditIsothermRoi; the create functions
// make a new region and pass it through those same edits, so new and edited regions follow the
// same rules.
EIsothermType SRoi::isothermType() const noexcept {
  if (useMin && !useMax && !invert) return EIsothermType::Above;
  if (!useMin && useMax && !invert) return EIsothermType::Below;
  if (useMin && useMax && invert) return EIsothermType::InvertedInterval;
  // Takes the remaining combinations too: no limit at all, or a single limit with invert set, also
  // counts as Interval.
  return EIsothermType::Interval;
}

// Leaves the flag of the given unit as it is, so the caller has to clear that one itself.
void SRoi::MarkAllAsDityExcept(EIsothermUnit unit) noexcept {
  for (int u = 0; u < kIsothermUnitCount; ++u) {
    if (u != static_cast<int>(unit)) isothermDirty[static_cast<size_t>(u)] = true;
  }
}

namespace {

// The slot of a display unit; DataUnitToIsothermUnit gives only the eight listed ones.
size_t Slot(EIsothermUnit unit) noexcept { return static_cast<size_t>(unit) % kIsothermUnitCount; }

}  // namespace

void EditIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, bool useMin, double min, bool useMax,
                     double max, bool invert) {
  if (!roi) return;
  const EIsothermUnit u = DataUnitToIsothermUnit(unit, tempType);
  // The other slots keep their old numbers, which no longer belong to the limits set below; the
  // flag records that.
  roi->MarkAllAsDityExcept(u);
  roi->useMin = useMin;
  roi->useMax = useMax;
  roi->invert = invert;
  roi->isothermMin[Slot(u)] = min;
  roi->isothermMax[Slot(u)] = max;
  roi->isothermDirty[Slot(u)] = false;
}

void EditAboveIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min) {
  // The unused limit is stored as 0 and overwrites what the slot held; useMax false is what marks
  // it as unused.
  EditIsothermRoi(std::move(roi), unit, tempType, true, min, false, 0, false);
}

void EditBelowIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double max) {
  EditIsothermRoi(std::move(roi), unit, tempType, false, 0, true, max, false);
}

void EditIntervalIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min, double max) {
  EditIsothermRoi(std::move(roi), unit, tempType, true, min, true, max, false);
}

void EditInvertedIntervalIsothermRoi(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min, double max) {
  EditIsothermRoi(std::move(roi), unit, tempType, true, min, true, max, true);
}

void EditIsothermRoiMin(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double min) {
  if (!roi) return;
  // EditIsothermRoi writes both limits, so the one that stays is read from the same unit's slot
  // and handed back.
  const double max = roi->isothermMax[Slot(DataUnitToIsothermUnit(unit, tempType))];
  // roi is copied here, not moved: the other arguments read through it, and the order in which
  // arguments are evaluated is not fixed.
  EditIsothermRoi(roi, unit, tempType, roi->useMin, min, roi->useMax, max, roi->invert);
}

void EditIsothermRoiMax(std::shared_ptr<SRoi> roi, EUnit unit, ETempType tempType, double max) {
  if (!roi) return;
  const double min = roi->isothermMin[Slot(DataUnitToIsothermUnit(unit, tempType))];
  EditIsothermRoi(roi, unit, tempType, roi->useMin, min, roi->useMax, max, roi->invert);
}

namespace {

// Sets no points and no limits; the limits come from the edit that each create function runs next.
std::shared_ptr<SRoi> NewIsotherm(const std::string& name) {
  auto roi = std::make_shared<SRoi>();
  roi->name = name;
  roi->type = ERoiType::Isotherm;
  return roi;
}

}  // namespace

std::shared_ptr<SRoi> CreateIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, bool useMin, double min,
                                        bool useMax, double max, bool invert) {
  auto roi = NewIsotherm(name);
  EditIsothermRoi(roi, unit, tempType, useMin, min, useMax, max, invert);
  return roi;
}

std::shared_ptr<SRoi> CreateAboveIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, double min) {
  auto roi = NewIsotherm(name);
  EditAboveIsothermRoi(roi, unit, tempType, min);
  return roi;
}

std::shared_ptr<SRoi> CreateBelowIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, double max) {
  auto roi = NewIsotherm(name);
  EditBelowIsothermRoi(roi, unit, tempType, max);
  return roi;
}

std::shared_ptr<SRoi> CreateIntervalIsothermRoi(const std::string& name, EUnit unit, ETempType tempType, double min,
                                                double max) {
  auto roi = NewIsotherm(name);
  EditIntervalIsothermRoi(roi, unit, tempType, min, max);
  return roi;
}

std::shared_ptr<SRoi> CreateInvertedIntervalIsothermRoi(const std::string& name, EUnit unit, ETempType tempType,
                                                        double min, double max) {
  auto roi = NewIsotherm(name);
  EditInvertedIntervalIsothermRoi(roi, unit, tempType, min, max);
  return roi;
}

}  // namespace tqa::reduce
