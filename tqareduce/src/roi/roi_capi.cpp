// Flat functions over one region and over region lists.

#include <cstddef>
#include <bit>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "objects/flathandle.h"
#include "tqa/flatguard.h"
#include "tqa/strings.h"
#include "tqa_basics.h"
#include "tqareduce/roilist.h"
#include "tqareduce_roi.h"
#include "tqareduce_roilist.h"

using tqa::reduce::CRoiList;
using tqa::reduce::ERoiType;
using tqa::reduce::SRoi;

// Exposes regions and region lists as flat C functions over opaque handles. A list handle is the
// CRoiList pointer itself, while a region handle points to a shared_ptr, so a region lives on
// while either a list or a handle holds it. Getters go through Read and setters through Write,
// both of which cope with a missing region; the functions that add a region share Add, and those
// that take a path share WithPath. Point and rectangle records are copied bit for bit, which the
// assertions here make valid.
static_assert(sizeof(tqaSPoint) == sizeof(tqa::SPoint) && std::is_trivially_copyable_v<tqa::SPoint> &&
              offsetof(tqaSPoint, y) == offsetof(tqa::SPoint, y));
static_assert(sizeof(tqareduceSPointF) == sizeof(tqa::reduce::SPointF) &&
              std::is_trivially_copyable_v<tqa::reduce::SPointF> &&
              offsetof(tqareduceSPointF, y) == offsetof(tqa::reduce::SPointF, y));
// Each offset is checked because two swapped fields of the same type would leave the size
// unchanged and pass unnoticed.
static_assert(sizeof(tqareduceSRectF) == sizeof(tqa::reduce::SRectF) && std::is_trivially_copyable_v<tqa::reduce::SRectF> &&
              offsetof(tqareduceSRectF, top) == offsetof(tqa::reduce::SRectF, top) &&
              offsetof(tqareduceSRectF, left) == offsetof(tqa::reduce::SRectF, left) &&
              offsetof(tqareduceSRectF, bottom) == offsetof(tqa::reduce::SRectF, bottom) &&
              offsetof(tqareduceSRectF, right) == offsetof(tqa::reduce::SRectF, right));

namespace {

namespace flat = tqa::reduce::flat;

// Gives a bare pointer that owns nothing; it is good only while the handle or a list keeps the
// region.
SRoi* Region(tqareduceRoi roi) noexcept { return flat::Held<SRoi>(roi); }
CRoiList* List(tqareduceRoiList list) noexcept { return reinterpret_cast<CRoiList*>(list); }

// failure is the getter's answer when there is no region to read, so a caller cannot tell a stored
// 0 from a missing region.
template <class R, class F>
R Read(tqareduceRoi roi, R failure, F read) noexcept {
  return flat::ReadHeld<SRoi>(roi, failure, read);
}

template <class F>
void Write(tqareduceRoi roi, F write) noexcept {
  // Does nothing when there is no region; the caller is not told.
  if (SRoi* region = Region(roi)) tqa::flat::Guarded([&] { write(*region); });
}

// The flat records mirror the library's field by field (checked above).
template <class To, class From>
To Copy(const From& from) noexcept {
  // bit_cast itself refuses types of different size or that are not trivially copyable, but not a
  // different field order; the offset checks cover that.
  return std::bit_cast<To>(from);
}

// A new region named for its type in the list, added to it, as a new handle.
template <class Make>
tqareduceRoi Add(tqareduceRoiList list, ERoiType type, Make make) noexcept {
  CRoiList* l = List(list);
  if (l == nullptr) return nullptr;
  return tqa::flat::Guarded(static_cast<tqareduceRoi>(nullptr), [&] {
    // The name is drawn from the list before the region joins it, and make has to give the region
    // the type that is passed here, or name and type disagree.
    std::shared_ptr<SRoi> roi = make(l->NewName(type));
    tqareduceRoi handle = flat::NewHandle<tqareduceRoi>(roi);
    // Added only once the handle exists. In the other order, a failed handle would leave a region
    // in the list while the caller is told that nothing was added.
    if (handle != nullptr) l->add(roi);
    return handle;
  });
}

// use of the widened path; false for a null path or target.
template <class T, class Use>
bool WithPath(T* target, const char* path, Use use) noexcept {
  if (path == nullptr || target == nullptr) return false;
  // The path is widened inside the guard, as the conversion allocates memory and can throw.
  return tqa::flat::Guarded(false, [&] { return use(*target, tqa::towide(path)); });
}

}  // namespace

extern "C" {

void tqareduceRoi_Free(tqareduceRoi roi) { flat::FreeHandle<SRoi>(roi); }

char* tqareduceRoi_name(tqareduceRoi roi) {
  return tqa::flat::Guarded(static_cast<char*>(nullptr), [&] {
    const SRoi* region = Region(roi);
    // The caller gets a copy made by tqaStrDup, so it stays valid when the region is renamed or
    // freed. A missing region still yields a string; null is the guard's fallback.
    return tqaStrDup(region ? region->name.c_str() : "");
  });
}

int32_t tqareduceRoi_type(tqareduceRoi roi) {
  return Read(roi, int32_t{0}, [](const SRoi& r) { return static_cast<int32_t>(r.type); });
}

double tqareduceRoi_emissivity(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.emissivity; });
}

void tqareduceRoi_setEmissivity(tqareduceRoi roi, double emissivity) {
  // Held to 0 .. 1: 1.3 becomes 1 and -0.2 becomes 0. NaN fails the first comparison and becomes 0
  // too. useEmissivity is a separate switch and is not touched.
  Write(roi, [&](SRoi& r) { r.emissivity = emissivity > 0 ? (emissivity > 1 ? 1.0 : emissivity) : 0.0; });
}

bool tqareduceRoi_useEmissivity(tqareduceRoi roi) {
  return Read(roi, false, [](const SRoi& r) { return r.useEmissivity; });
}

void tqareduceRoi_setUseEmissivity(tqareduceRoi roi, bool use) {
  Write(roi, [&](SRoi& r) { r.useEmissivity = use; });
}

double tqareduceRoi_distance(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.distance; });
}

void tqareduceRoi_setDistance(tqareduceRoi roi, double distance) {
  // Negative values and NaN become 0; there is no upper limit. useDistance has to be set on its
  // own.
  Write(roi, [&](SRoi& r) { r.distance = distance > 0 ? distance : 0.0; });
}

bool tqareduceRoi_useDistance(tqareduceRoi roi) {
  return Read(roi, false, [](const SRoi& r) { return r.useDistance; });
}

void tqareduceRoi_setUseDistance(tqareduceRoi roi, bool use) {
  Write(roi, [&](SRoi& r) { r.useDistance = use; });
}

// This and the getters below return what the last measurement left in stats; they measure nothing
// themselves.
double tqareduceRoi_mean(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.mean; });
}

double tqareduceRoi_sum(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.sum; });
}

double tqareduceRoi_standardDeviation(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.standardDeviation; });
}

double tqareduceRoi_minValue(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.minValue; });
}

double tqareduceRoi_maxValue(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.maxValue; });
}

tqaSPoint tqareduceRoi_minPosition(tqareduceRoi roi) {
  return Read(roi, tqaSPoint{0, 0}, [](const SRoi& r) { return Copy<tqaSPoint>(r.stats.minPosition); });
}

tqaSPoint tqareduceRoi_maxPosition(tqareduceRoi roi) {
  return Read(roi, tqaSPoint{0, 0}, [](const SRoi& r) { return Copy<tqaSPoint>(r.stats.maxPosition); });
}

uint32_t tqareduceRoi_numPixels(tqareduceRoi roi) {
  return Read(roi, uint32_t{0}, [](const SRoi& r) { return r.stats.numPixels; });
}

double tqareduceRoi_area(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.area; });
}

bool tqareduceRoi_areaValid(tqareduceRoi roi) {
  return Read(roi, false, [](const SRoi& r) { return r.stats.areaValid; });
}

double tqareduceRoi_pixelArea(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.pixelArea; });
}

double tqareduceRoi_length(tqareduceRoi roi) {
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.length; });
}

bool tqareduceRoi_lengthValid(tqareduceRoi roi) {
  return Read(roi, false, [](const SRoi& r) {
    // Length has no flag of its own and borrows areaValid, so other types report false even when
    // their area is valid.
    return (r.type == ERoiType::Line || r.type == ERoiType::MultiLine) && r.stats.areaValid;
  });
}

double tqareduceRoi_centerValue(tqareduceRoi roi) {
  // Read from stats, which is a different field from the region's own centerValue that
  // SRoi::GetCenter sets.
  return Read(roi, 0.0, [](const SRoi& r) { return r.stats.centerValue; });
}

tqareduceSPointF tqareduceRoi_centerPosition(tqareduceRoi roi) {
  return Read(roi, tqareduceSPointF{0, 0}, [](const SRoi& r) {
    // Converted coordinate by coordinate instead of through Copy, which would carry the bits over
    // without changing the type.
    return tqareduceSPointF{static_cast<double>(r.stats.centerPosition.x), static_cast<double>(r.stats.centerPosition.y)};
  });
}

bool tqareduceRoi_ExportBitmask(tqareduceRoi roi, const char* path) {
  // False covers a null path, a missing region and a refused or failed export alike; a refusal
  // also writes a line to the log.
  return WithPath(Region(roi), path, [](const SRoi& r, const std::wstring& p) { return r.ExportBitmask(p); });
}

bool tqareduceRoi_ExportSvg(tqareduceRoi roi, const char* path) {
  // Isotherms are refused here although ExportBitmask accepts them, since they have no outline to
  // draw.
  return WithPath(Region(roi), path, [](const SRoi& r, const std::wstring& p) { return r.ExportSvg(p); });
}

tqareduceRoiList tqareduceRoiList_Alloc(void) {
  // nothrow turns a failed allocation into null, and the guard is there for a constructor that
  // throws.
  return tqa::flat::Guarded(static_cast<tqareduceRoiList>(nullptr),
                            [] { return reinterpret_cast<tqareduceRoiList>(new (std::nothrow) CRoiList()); });
}

// Deleting a null list does nothing. Regions with open handles outlive the list, and those handles
// still have to be freed.
void tqareduceRoiList_Free(tqareduceRoiList list) { delete List(list); }

bool tqareduceRoiList_Load(tqareduceRoiList list, const char* path) {
  return WithPath(List(list), path, [](CRoiList& l, const std::wstring& p) { return l.Load(p); });
}

bool tqareduceRoiList_Save(tqareduceRoiList list, const char* path) {
  return WithPath(List(list), path, [](CRoiList& l, const std::wstring& p) { return l.Save(p, CRoiList::kAll); });
}

tqareduceRoi tqareduceRoiList_AddRect(tqareduceRoiList list, tqareduceSRectF rect) {
  const auto r = Copy<tqa::reduce::SRectF>(rect);
  // The lambda may capture r by reference because Add calls it before returning.
  return Add(list, ERoiType::Rect, [&](const std::string& name) { return tqa::reduce::CreateRectRoi(name, r); });
}

tqareduceRoi tqareduceRoiList_AddEllipse(tqareduceRoiList list, tqareduceSRectF rect) {
  const auto r = Copy<tqa::reduce::SRectF>(rect);
  return Add(list, ERoiType::Ellipse, [&](const std::string& name) { return tqa::reduce::CreateEllipseRoi(name, r); });
}

tqareduceRoi tqareduceRoiList_AddLine(tqareduceRoiList list, tqareduceSPointF start, tqareduceSPointF end) {
  // The points keep their order: the line profile runs from start to end.
  const auto a = Copy<tqa::reduce::SPointF>(start), b = Copy<tqa::reduce::SPointF>(end);
  return Add(list, ERoiType::Line, [&](const std::string& name) { return tqa::reduce::CreateLineRoi(name, a, b); });
}

tqareduceRoi tqareduceRoiList_AddCursor(tqareduceRoiList list, tqareduceSPointF point) {
  const auto p = Copy<tqa::reduce::SPointF>(point);
  return Add(list, ERoiType::Cursor, [&](const std::string& name) { return tqa::reduce::CreateCursorRoi(name, p); });
}

void tqareduceRoiList_Remove(tqareduceRoiList list, tqareduceRoi roi) {
  CRoiList* l = List(list);
  if (l == nullptr || roi == nullptr) return;
  // The handle is read as the shared_ptr it points to, so the null test above must come first.
  // Removal does not free the handle; the caller still does that with tqareduceRoi_Free.
  tqa::flat::Guarded([&] { l->remove(*reinterpret_cast<std::shared_ptr<SRoi>*>(roi)); });
}

void tqareduceRoiList_RemoveAll(tqareduceRoiList list) {
  if (CRoiList* l = List(list)) l->removeAll();
}

tqareduceRoi tqareduceRoiList_at(tqareduceRoiList list, uint32_t index) {
  const CRoiList* l = List(list);
  if (l == nullptr) return nullptr;
  // Every call makes a new handle, even for the same index, and each one has to be freed
  // separately.
  return tqa::flat::Guarded(static_cast<tqareduceRoi>(nullptr), [&] { return flat::NewHandle<tqareduceRoi>(l->at(index)); });
}

uint32_t tqareduceRoiList_size(tqareduceRoiList list) {
  const CRoiList* l = List(list);
  // A null list counts as empty, so a loop over its size simply does not run.
  return l ? l->size() : 0;
}

}  // extern "C"
