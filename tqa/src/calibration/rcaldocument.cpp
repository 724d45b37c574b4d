// The calibration document: life cycle, pages, merging, the document and page values,
// coefficients, lookup tables, background images, tags and additional responses.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/convertarray.h"
#include "tqa/crc.h"
#include "tqa/rcalfile.h"

namespace tqa {

namespace {

using EBackgroundType = CRCalFile::EBackgroundType;

// The first n values of src, zeros where it has fewer.
void CopyPadded(const std::vector<double>& src, size_t n, double* out) {
  // A source longer than n is cut off and a shorter one is filled up: with n = 3, {4, 7} gives 4,
  // 7, 0. Exactly n values are written, so out must have room for n whatever the source holds.
  const size_t have = std::min(n, src.size());
  std::copy_n(src.begin(), have, out);
  std::fill(out + have, out + n, 0.0);
}

// The cast can't wrap, because GetNumCoeffsForOrder returns 0 or a positive count even for
// negative orders.
size_t CountFor(int order) { return static_cast<size_t>(CRCalFile::GetNumCoeffsForOrder(order)); }

// Yields a list whose length follows from the order and not from src, so callers can index it by
// coefficient without checking how many values were stored.
std::vector<double> Padded(const std::vector<double>& src, int order) {
  std::vector<double> out(CountFor(order));
  CopyPadded(src, out.size(), out.data());
  return out;
}

bool EqualWithin(const std::vector<double>& fitted, Span<const double> values) {
  // Only a shortfall is refused. Values beyond the fitted count are not looked at, so a caller may
  // pass a larger fixed-size array. An empty fitted list matches whatever is passed.
  if (values.size() < fitted.size()) return false;
  for (size_t i = 0; i < fitted.size(); ++i)
    // A NaN on either side differs.
    if (!(std::fabs(values[i] - fitted[i]) <= 1e-8)) return false;
  return true;
}

// A template so that one search serves both const and mutable lists, returning the matching kind
// of iterator. Case is ignored in names, the first match wins, and end() means not found.
template <class List>
auto FindTag(List& list, const std::string& name) {
  return std::find_if(list.begin(), list.end(), [&](const SNameValuePair& t) { return ascii_case_equals(t.name, name); });
}

// Runs body on the page; false for an index that names none.
template <class Body>
bool OnPage(const std::vector<std::shared_ptr<CRCalFile::SCalPage>>& pages, int index, Body body) {
  // The sign is tested before the cast, since -1 as size_t would become a huge number. When the
  // index is refused body never runs, so the getters built on this leave their output arguments as
  // they were. Body receives a mutable page even from const methods, because constness of the
  // vector does not reach through the shared pointers.
  if (index < 0 || static_cast<size_t>(index) >= pages.size()) return false;
  body(*pages[static_cast<size_t>(index)]);
  return true;
}

}  // namespace

// ---- enumeration texts -----------------------------------------------------------------------

std::string CRCalFile::AreaUnitsToString(EAreaUnits units) {
  // The position in the table is the numeric value of the enumerator, so the texts must stay in
  // the order of EAreaUnits.
  static const char* const kTexts[] = {"cm(squared)", "cm(diameter)", "cm(side)", "in(squared)", "in(diameter)", "in(side)"};
  // Going through an unsigned type turns a negative value into a large one, so the single
  // comparison below catches values on both sides of the table and answers "error".
  const auto i = static_cast<uint32_t>(units);
  return i < std::size(kTexts) ? kTexts[i] : "error";
}

std::string CRCalFile::DistanceUnitsToString(EDistanceUnits units) {
  // Indexed by enumerator value, as in AreaUnitsToString; a new unit needs its text at the
  // matching position.
  static const char* const kTexts[] = {"cm", "in", "ft"};
  const auto i = static_cast<uint32_t>(units);
  return i < std::size(kTexts) ? kTexts[i] : "error";
}

std::string CRCalFile::BackgroundTypeToString(EBackgroundType type) {
  // The order must follow the values of EBackgroundType, as the lookup is by number.
  static const char* const kTexts[] = {"notSet", "none", "value", "file"};
  const auto i = static_cast<uint32_t>(type);
  return i < std::size(kTexts) ? kTexts[i] : "error";
}

// ---- life cycle ------------------------------------------------------------------------------

CRCalFile::CRCalFile() { DefaultCal(); }

// Delegating to the default constructor gives the members CopyFrom does not assign a defined state
// first. It also means the destructor runs if CopyFrom throws, as the object then counts as
// constructed.
CRCalFile::CRCalFile(const CRCalFile& other) : CRCalFile() { CopyFrom(other); }

CRCalFile& CRCalFile::operator=(const CRCalFile& other) {
  CopyFrom(other);
  return *this;
}

// The handlers are released here and not in Destroy, because Destroy also runs inside CopyFrom,
// where the document lives on and must keep its subscribers.
CRCalFile::~CRCalFile() {
  Destroy();
  for (const tqaDelegate& d : pointsSortedHandlers) tqaDelegate_Destroy(d);
}

// Resets settings, pages, additional responses and tags. The curve arrays are not emptied; the two
// NotLoaded statuses are what mark them as not loaded.
void CRCalFile::DefaultCal() {
  spectralResponseFile_.clear();
  modtranFile_.clear();
  spectralResponseFromFile = false;
  tophatActive = false;
  totTransEnabled_ = false;
  pathThrmlEnabled_ = false;
  bandpassOverrideValid = false;
  rangeValid = false;
  fovValid = false;
  spectralResponseStatus_ = EResponseStatus::NotLoaded;
  modtranStatus_ = EResponseStatus::NotLoaded;
  tophatStart_ = 3.0;
  tophatEnd_ = 5.0;
  tophatDelta_ = 0.001;
  // The calculated band and the override start out equal, and match the default top-hat limits
  // above. The override is not in force until bandpassOverrideValid is set.
  bandpassLow = bandpassOverrideLow = 3.0;
  bandpassHigh = bandpassOverrideHigh = 5.0;
  range = 1.0;
  fovVert = fovHorz = 0;
  revision = 7;
  pages.clear();
  additionalResponses.clear();
  tags.clear();
}

// Drops the pages and the additional responses but leaves the other settings, the tags and the
// handlers. It is not a reset to defaults: use DefaultCal for that, or follow it with CopyFrom,
// which overwrites the settings and tags.
void CRCalFile::Destroy() {
  pages.clear();
  additionalResponses.clear();
  revision = 0;
}

void CRCalFile::CopyFrom(const CRCalFile& src) {
  // Without this test a self-assignment would lose its pages, since Destroy below would empty the
  // very document being read.
  if (&src == this) return;
  Destroy();
  spectralResponseFile_ = src.spectralResponseFile_;
  spectralResponseFromFile = src.spectralResponseFromFile;
  spectralResponse = src.spectralResponse;
  // Both the curves as loaded and their adjusted forms are taken over, so a copy has its curves
  // without reading the files again. The handlers in pointsSortedHandlers are left out: each
  // document destroys its own delegates, and sharing them would destroy them twice.
  adjustedSpectralResponse = src.adjustedSpectralResponse;
  spectralResponseStatus_ = src.spectralResponseStatus_;
  modtranFile_ = src.modtranFile_;
  totTransEnabled_ = src.totTransEnabled_;
  pathThrmlEnabled_ = src.pathThrmlEnabled_;
  modtranTotalTrans = src.modtranTotalTrans;
  adjustedModtranTotalTrans = src.adjustedModtranTotalTrans;
  modtranPathThermal = src.modtranPathThermal;
  adjustedModtranPathThermal = src.adjustedModtranPathThermal;
  modtranStatus_ = src.modtranStatus_;
  tophatActive = src.tophatActive;
  tophatStart_ = src.tophatStart_;
  tophatEnd_ = src.tophatEnd_;
  tophatDelta_ = src.tophatDelta_;
  bandpassLow = src.bandpassLow;
  bandpassHigh = src.bandpassHigh;
  bandpassOverrideValid = src.bandpassOverrideValid;
  bandpassOverrideLow = src.bandpassOverrideLow;
  bandpassOverrideHigh = src.bandpassOverrideHigh;
  range = src.range;
  rangeValid = src.rangeValid;
  fovVert = src.fovVert;
  fovHorz = src.fovHorz;
  fovValid = src.fovValid;
  tags = src.tags;
  // Each record gets an object of its own. Copying just the pointers would let
  // SetAdditionalResponseEnabled on one document change the other.
  for (const auto& r : src.additionalResponses) additionalResponses.push_back(std::make_shared<SResponseFile>(*r));
  // Pages are made through AddPage so that they are constructed with this document, and then take
  // over the content of the source page. Their order, and so their indices, stay the same.
  for (const auto& p : src.pages) AddPage()->CopyFrom(*p);
}

// ---- pages -----------------------------------------------------------------------------------

std::shared_ptr<CRCalFile::SCalPage> CRCalFile::AddPage() {
  // The page is constructed with a pointer to this document, so a page must not simply be moved
  // into the list of another one; copy its content with CopyFrom instead.
  auto p = std::make_shared<SCalPage>(this);
  pages.push_back(p);
  return p;
}

// Pages are matched by identity, not by content, and an unknown page is ignored. Taking the
// pointer by value keeps the page alive during the erase even when the caller passes an element of
// pages itself.
void CRCalFile::RemovePage(std::shared_ptr<SCalPage> p) {
  const auto it = std::find(pages.begin(), pages.end(), p);
  if (it != pages.end()) pages.erase(it);
}

void CRCalFile::RemovePageAt(size_t index) {
  if (index < pages.size()) pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));
}

std::shared_ptr<CRCalFile::SCalPage> CRCalFile::page(size_t index) const {
  return index < pages.size() ? pages[index] : nullptr;
}

// Compares pointers, so a page with equal content in another document gives -1.
int CRCalFile::indexOf(std::shared_ptr<SCalPage> p) const {
  const auto it = std::find(pages.begin(), pages.end(), p);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

// The list keeps ownership. The raw pointer must not be held across a call that removes pages,
// such as RemovePage, RemoveAllExcept or CopyFrom.
CRCalFile::SCalPage* CRCalFile::PageAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= pages.size()) return nullptr;
  return pages[static_cast<size_t>(index)].get();
}

bool CRCalFile::RemoveAllExcept(int index) {
  if (PageAt(index) == nullptr) return false;
  // A copy of the pointer, not a reference, is needed: assign replaces the elements of the vector,
  // and its argument may not refer to one of them.
  auto keep = pages[static_cast<size_t>(index)];
  pages.assign(1, keep);
  return true;
}

bool CRCalFile::Extract(CRCalFile& dst, int index) const {
  // The index is checked before dst is touched, so a bad index leaves dst as it was. After that
  // the whole document is copied and trimmed, and the same index is valid in dst because CopyFrom
  // keeps the page order.
  if (PageAt(index) == nullptr) return false;
  dst.CopyFrom(*this);
  return dst.RemoveAllExcept(index);
}

namespace {

// Merges count one-preset documents into target. A source that is the target itself is
// read from a snapshot, as the target is emptied first.
void MergeInto(CRCalFile& target, CRCalFile* const* sources, int count, int base) {
  // Made at most once, even if the target appears among the sources several times, and owned here
  // so that it outlives the copying below.
  std::unique_ptr<CRCalFile> snapshot;
  // The list is a local copy, so redirecting an entry to the snapshot does not alter the caller's
  // array.
  std::vector<CRCalFile*> from(sources, sources + count);
  for (auto& s : from) {
    if (s != &target) continue;
    if (!snapshot) snapshot = std::make_unique<CRCalFile>(target);
    s = snapshot.get();
  }
  target.Destroy();
  // The base document supplies everything that is not per page, such as bandpass, range, curves
  // and tags. A base outside 1 to count - 1 falls back to the first source: with 4 sources, base 3
  // picks the last and base 4 picks the first.
  target.CopyFrom(*from[base >= 1 && base < count ? base : 0]);
  // The min makes this resize shrink the list but never grow it. Growing it here would add null
  // pointers, so missing pages are made by AddPage instead.
  target.pages.resize(std::min(target.pages.size(), static_cast<size_t>(count)));
  while (target.pages.size() < static_cast<size_t>(count)) target.AddPage();
  // Page k takes the first page of source k. If that source has no pages, slot k keeps what it
  // already has: page k of the base document where there was one, otherwise a newly added page.
  for (int k = 0; k < count; ++k)
    if (!from[static_cast<size_t>(k)]->pages.empty())
      target.pages[static_cast<size_t>(k)]->CopyFrom(*from[static_cast<size_t>(k)]->pages.front());
}

}  // namespace

bool CRCalFile::Merge(CRCalFile& s0, CRCalFile& s1, CRCalFile& s2, CRCalFile& s3, CRCalFile& s4, CRCalFile& s5,
                      CRCalFile& s6, CRCalFile& s7, int base) {
  // The order of the arguments becomes the page order: s0 fills page 0 and s7 fills page 7. This
  // document may itself be one of the sources.
  CRCalFile* const sources[] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7};
  MergeInto(*this, sources, 8, base);
  return true;
}

bool CRCalFile::Merge(CRCalFile& s0, CRCalFile& s1, CRCalFile& s2, CRCalFile& s3, int base) {
  // The four-source form, which leaves exactly four pages. Valid values of base are therefore 0 to
  // 3.
  CRCalFile* const sources[] = {&s0, &s1, &s2, &s3};
  MergeInto(*this, sources, 4, base);
  return true;
}

bool CRCalFile::SameTemperature(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b) {
  // A missing point is equal to nothing, not even to another missing point. A NaN temperature also
  // compares as different, since the comparison is then false.
  return a && b && std::fabs(a->temperature_ - b->temperature_) <= 1e-5;
}

bool CRCalFile::SameEmissivity(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b) {
  return a && b && std::fabs(a->emissivity_ - b->emissivity_) <= 1e-5;
}

bool CRCalFile::SameReflectedRadiance(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b) {
  // Points of different types differ even if their numbers agree, so the switch below can rely on
  // both having the type of a.
  if (!a || !b || a->reflectedRadianceType_ != b->reflectedRadianceType_) return false;
  switch (a->reflectedRadianceType_) {
    case EReflectedRadianceType::constant: return std::fabs(a->reflectedRadiance_ - b->reflectedRadiance_) <= 1e-8;
    // The radiance follows from emissivity and temperature here, so these two inputs are compared
    // and the stored reflectedRadiance_ is left out.
    case EReflectedRadianceType::calculate:
      return std::fabs(a->reflectedEmissivity_ - b->reflectedEmissivity_) <= 1e-5 &&
             std::fabs(a->reflectedTemperature_ - b->reflectedTemperature_) <= 1e-5;
    // For the remaining types no number is compared; having the same type is enough.
    default: return true;
  }
}

// ---- document and page values ----------------------------------------------------------------

void CRCalFile::GetBandpass(double& low, double& high) const {
  // The override wins while its flag is set, and the calculated band stays stored beneath it.
  // Clearing the flag brings the calculated band back without computing it again.
  if (bandpassOverrideValid) {
    GetOverrideBandpass(low, high);
  } else {
    GetCalcBandpass(low, high);
  }
}

void CRCalFile::GetCalcBandpass(double& low, double& high) const {
  low = bandpassLow;
  high = bandpassHigh;
}

void CRCalFile::GetOverrideBandpass(double& low, double& high) const {
  low = bandpassOverrideLow;
  high = bandpassOverrideHigh;
}

// The limits are stored even when valid is false, so an override can be kept on record while it is
// switched off. No check is made that low lies below high.
void CRCalFile::SetOverrideBandpass(double low, double high, bool valid) {
  bandpassOverrideLow = low;
  bandpassOverrideHigh = high;
  bandpassOverrideValid = valid;
}

void CRCalFile::GetBandpassOverridden(bool& valid) const { valid = bandpassOverrideValid; }

// Measured against the calculated band, even while an override is in force. Both limits must
// agree, and a NaN makes the result false.
bool CRCalFile::EqualBandpass(double low, double high) const {
  return std::fabs(low - bandpassLow) < 1e-8 && std::fabs(high - bandpassHigh) < 1e-8;
}

void CRCalFile::GetFOV(double& horz, double& vert, bool& valid) const {
  horz = fovHorz;
  vert = fovVert;
  valid = fovValid;
}

void CRCalFile::SetFOV(double horz, double vert, bool valid) {
  fovHorz = horz;
  fovVert = vert;
  fovValid = valid;
}

void CRCalFile::GetRange(double& value, bool& valid) const {
  value = range;
  valid = rangeValid;
}

// The value is kept together with its flag and stored even when valid is false, so readers must
// look at the flag from GetRange before using the number.
void CRCalFile::SetRange(double value, bool valid) {
  range = value;
  rangeValid = valid;
}

bool CRCalFile::GetTPFact(int index, double& value, bool& valid) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    value = p.tpfact;
    valid = p.tpfactValid;
  });
}

bool CRCalFile::SetTPFact(int index, double value, bool valid) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.tpfact = value;
    p.tpfactValid = valid;
  });
}

bool CRCalFile::GetBackgroundType(int index, EBackgroundType& type) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    type = p.backgroundType;
  });
}

bool CRCalFile::SetBackgroundType(int index, EBackgroundType type) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.backgroundType = type;
  });
}

bool CRCalFile::GetBackgroundValue(int index, double& value) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    value = p.backgroundValue;
  });
}

bool CRCalFile::SetBackgroundValue(int index, double value) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.backgroundValue = value;
  });
}

bool CRCalFile::GetBackgroundValueEx(int index, double& value) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // The stored number counts only if the page's type is value; for the other types this reports
    // 0. GetBackgroundValue returns the stored number whatever the type, so a value of 12 under
    // type none reads as 12 there and as 0 here.
    value = p.backgroundType == EBackgroundType::value ? p.backgroundValue : 0.0;
  });
}

CRCalFile::ESpectralResponseType CRCalFile::spectralResponseType() const {
  // Depends on the from-file flag alone, so a document fresh from DefaultCal reports tophat
  // although tophatActive is still false.
  return spectralResponseFromFile ? ESpectralResponseType::file : ESpectralResponseType::tophat;
}

void CRCalFile::SetModtranFlags(EModtranFlags flags) {
  // Bit 0 stands for total transmission and bit 1 for path thermal, so 1 enables the first, 2 the
  // second and 3 both. Higher bits are ignored.
  totTransEnabled_ = (static_cast<uint32_t>(flags) & 1u) != 0;
  pathThrmlEnabled_ = (static_cast<uint32_t>(flags) & 2u) != 0;
  if (ModtranInForce()) UpdateAllPages();
}

CRCalFile::EResponseStatus CRCalFile::SetModtranFile(const std::string& path, EModtranFlags flags) {
  // The flags are stored before LoadModtran runs, so the load already sees the new choice.
  totTransEnabled_ = (static_cast<uint32_t>(flags) & 1u) != 0;
  pathThrmlEnabled_ = (static_cast<uint32_t>(flags) & 2u) != 0;
  modtranFile_ = path;
  // Set back before loading so that the result of an earlier file can't be taken for that of the
  // new path.
  modtranStatus_ = EResponseStatus::NotLoaded;
  LoadModtran(true);
  return modtranStatus_;
}

void CRCalFile::SetSpectralResponseTophat(double start, double end, double delta) {
  // Limits, step and flags have to be in place before BuildTophat, which takes no arguments and so
  // depends on the members. The responses are adjusted last, once the new curve exists.
  tophatStart_ = start;
  tophatEnd_ = end;
  tophatDelta_ = delta;
  tophatActive = true;
  spectralResponseFromFile = false;
  BuildTophat();
  AdjustAllResponses(true);
}

CRCalFile::EResponseStatus CRCalFile::SetSpectralResponseFile(const std::string& path) {
  tophatActive = false;
  spectralResponseFromFile = true;
  spectralResponseFile_ = path;
  LoadSpectralResponse(true);
  // The load result is saved before the fallback, as SetupTophat may change the status member. The
  // caller thus learns that the file failed even though a top-hat response has taken its place.
  const EResponseStatus status = spectralResponseStatus_;
  if (status != EResponseStatus::Ok) {
    // After a failed load the document returns to the top-hat form with the start, end and delta
    // it already holds. The path stays in spectralResponseFile_.
    tophatActive = true;
    spectralResponseFromFile = false;
    SetupTophat(true);
  }
  return status;
}

// ---- coefficients ----------------------------------------------------------------------------

int CRCalFile::GetNumCoeffsForOrder(int order) {
  // A polynomial of order n has n + 1 coefficients, so order 3 gives 4. The largest int is
  // returned unchanged because adding one would overflow.
  if (order >= 1) return order == INT32_MAX ? INT32_MAX : order + 1;
  // Orders -1 and -2 are special forms with two coefficients each. Order 0 and the other negative
  // orders have none, which makes the lists sized by CountFor empty.
  return order == -1 || order == -2 ? 2 : 0;
}

bool CRCalFile::GetPolyOrder(int index, int& order) const {
  // Cleared up front, so a bad index leaves 0 in order. The getters built on OnPage differ: they
  // leave the argument unchanged.
  order = 0;
  const SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  p->GetPolyOrder(order);
  return true;
}

bool CRCalFile::GetTempPolyOrder(int index, int& order) const {
  order = 0;
  const SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  p->GetTempPolyOrder(order);
  return true;
}

bool CRCalFile::GetCalcPolyOrder(int index, int& order) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // Reads the fitted order directly, whether or not an override is in force. It is also the
    // order that sizes the array for GetCalcCoefficients.
    order = p.polyOrder_;
  });
}

bool CRCalFile::GetCalcTempPolyOrder(int index, int& order) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    order = p.tempPolyOrder_;
  });
}

bool CRCalFile::GetOverridePolyOrder(int index, int& order) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    order = p.overridePolyOrder;
  });
}

bool CRCalFile::GetOverrideTempPolyOrder(int index, int& order) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    order = p.overrideTempPolyOrder;
  });
}

bool CRCalFile::GetCoeffsOverridden(int index, bool& valid) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    valid = p.coeffsOverrideValid;
  });
}

bool CRCalFile::GetTempCoeffsOverridden(int index, bool& valid) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    valid = p.tempCoeffsOverrideValid;
  });
}

bool CRCalFile::GetCoefficients(int index, std::vector<double>& out) const {
  // Emptied before the index is checked, so a caller that ignores the return value sees no
  // coefficients instead of those of an earlier call.
  out.clear();
  const SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  int order = 0;
  p->GetPolyOrder(order);
  // The override list is used as a whole or not at all; it is never mixed with the fitted one.
  // Padding settles a mismatch between list and order: order 2 with two stored values gives a
  // third coefficient of 0.
  out = Padded(p->coeffsOverrideValid ? p->overrideCoeffs : p->coeffs_, order);
  return true;
}

bool CRCalFile::GetTempCoefficients(int index, std::vector<double>& out) const {
  out.clear();
  const SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  int order = 0;
  p->GetTempPolyOrder(order);
  out = Padded(p->tempCoeffsOverrideValid ? p->overrideTempCoeffs : p->tempCoeffs_, order);
  return true;
}

// The caller's array holds the coefficient count of the order, whatever count the file
// brought along: never more is written.
bool CRCalFile::GetCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    int order = 0;
    p.GetPolyOrder(order);
    // Picks the list as the vector form does. The caller finds the size needed by passing the
    // order from GetPolyOrder to GetNumCoeffsForOrder.
    CopyPadded(p.coeffsOverrideValid ? p.overrideCoeffs : p.coeffs_, CountFor(order), out);
  });
}

bool CRCalFile::GetTempCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    int order = 0;
    p.GetTempPolyOrder(order);
    CopyPadded(p.tempCoeffsOverrideValid ? p.overrideTempCoeffs : p.tempCoeffs_, CountFor(order), out);
  });
}

bool CRCalFile::GetCalcCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // The count comes from the fitted order, which can differ from the order in force. Size the
    // array from GetCalcPolyOrder, not from GetPolyOrder.
    CopyPadded(p.coeffs_, CountFor(p.polyOrder_), out);
  });
}

bool CRCalFile::GetCalcTempCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    CopyPadded(p.tempCoeffs_, CountFor(p.tempPolyOrder_), out);
  });
}

bool CRCalFile::GetOverrideCoefficients(int index, std::vector<double>& out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // Returns the stored override even if it is switched off. Unlike GetCoefficients, a bad index
    // leaves out untouched here.
    out = Padded(p.overrideCoeffs, p.overridePolyOrder);
  });
}

bool CRCalFile::GetOverrideCoefficients(int index, int& order, std::vector<double>& out) const {
  // The shorter overload has checked the index, which is why pages can be indexed directly on the
  // next line. The overload with valid builds on this one in the same way.
  if (!GetOverrideCoefficients(index, out)) return false;
  order = pages[static_cast<size_t>(index)]->overridePolyOrder;
  return true;
}

bool CRCalFile::GetOverrideCoefficients(int index, int& order, std::vector<double>& out, bool& valid) const {
  if (!GetOverrideCoefficients(index, order, out)) return false;
  valid = pages[static_cast<size_t>(index)]->coeffsOverrideValid;
  return true;
}

bool CRCalFile::GetOverrideCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // The array must have room for the count that belongs to the order from GetOverridePolyOrder.
    CopyPadded(p.overrideCoeffs, CountFor(p.overridePolyOrder), out);
  });
}

bool CRCalFile::GetOverrideTempCoefficients(int index, std::vector<double>& out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    out = Padded(p.overrideTempCoeffs, p.overrideTempPolyOrder);
  });
}

bool CRCalFile::GetOverrideTempCoefficients(int index, int& order, std::vector<double>& out) const {
  if (!GetOverrideTempCoefficients(index, out)) return false;
  order = pages[static_cast<size_t>(index)]->overrideTempPolyOrder;
  return true;
}

bool CRCalFile::GetOverrideTempCoefficients(int index, int& order, std::vector<double>& out, bool& valid) const {
  if (!GetOverrideTempCoefficients(index, order, out)) return false;
  valid = pages[static_cast<size_t>(index)]->tempCoeffsOverrideValid;
  return true;
}

bool CRCalFile::GetOverrideTempCoefficients(int index, double* out) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    CopyPadded(p.overrideTempCoeffs, CountFor(p.overrideTempPolyOrder), out);
  });
}

bool CRCalFile::SetOverrideCoefficients(int index, int order, const double* values, bool valid) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.coeffsOverrideValid = valid;
    p.overridePolyOrder = order;
    // The list is always sized by the order and starts as zeros, so null values gives an override
    // of all zeros. Otherwise values must hold the full count, for example 4 numbers for order 3.
    // It must not point into this same list, which is overwritten here before it is read.
    p.overrideCoeffs.assign(CountFor(order), 0.0);
    if (values != nullptr) std::copy_n(values, p.overrideCoeffs.size(), p.overrideCoeffs.begin());
  });
}

bool CRCalFile::SetOverrideTempCoefficients(int index, int order, const double* values, bool valid) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.tempCoeffsOverrideValid = valid;
    p.overrideTempPolyOrder = order;
    // Follows the same rules as SetOverrideCoefficients: the order fixes the count, null means
    // zeros, and valid = false stores the set without putting it in force.
    p.overrideTempCoeffs.assign(CountFor(order), 0.0);
    if (values != nullptr) std::copy_n(values, p.overrideTempCoeffs.size(), p.overrideTempCoeffs.begin());
  });
}

bool CRCalFile::EqualCoefficients(int index, int order, Span<const double> values) const {
  const SCalPage* p = PageAt(index);
  // Compares with the fitted set, not with an override. The order must match exactly, while each
  // coefficient may be off by up to 1e-8, an absolute tolerance that does not scale with large or
  // tiny coefficients.
  return p != nullptr && order == p->polyOrder_ && EqualWithin(p->coeffs_, values);
}

bool CRCalFile::EqualTempCoefficients(int index, int order, Span<const double> values) const {
  const SCalPage* p = PageAt(index);
  return p != nullptr && order == p->tempPolyOrder_ && EqualWithin(p->tempCoeffs_, values);
}

bool CRCalFile::HasCoefficients() const {
  // One page is enough. It qualifies by an override of either kind, or by having at least as many
  // enabled points as its fit has coefficients: order 2 has 3 coefficients and so needs 3 enabled
  // points.
  return std::any_of(pages.begin(), pages.end(), [](const std::shared_ptr<SCalPage>& p) {
    return p->coeffsOverrideValid || p->tempCoeffsOverrideValid ||
           p->enabledPointCount() >= CountFor(p->polyOrder_);
  });
}

bool CRCalFile::GetReverseCoefficients(int index, std::vector<double>& out) const {
  SCalPage* p = PageAt(index);
  return p != nullptr && p->GetReverseCoefficients(out);
}

bool CRCalFile::GetReverseCoefficients(int index, double* out) const {
  SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  std::vector<double> reverse;
  if (!p->GetReverseCoefficients(reverse)) return false;
  // The array is taken to hold polyOrder_ + 1 values, so a longer reverse list is cut: order 3
  // writes at most 4. A shorter list is not padded, and the rest of the caller's array keeps its
  // content.
  const size_t limit = p->polyOrder_ < 0 ? 0 : static_cast<size_t>(p->polyOrder_) + 1;
  std::copy_n(reverse.begin(), std::min(limit, reverse.size()), out);
  return true;
}

// ---- lookup table ----------------------------------------------------------------------------

int CRCalFile::GetLookupSize(int index) const {
  const SCalPage* p = PageAt(index);
  // Tells two cases apart: -1 for an index without a page, 0 for a page without a lookup table.
  return p == nullptr ? -1 : static_cast<int>(p->lookupRadiance_.size());
}

bool CRCalFile::GetLookup(int index, std::vector<double>& radiance, std::vector<double>& temperature) const {
  const SCalPage* p = PageAt(index);
  // A missing page and an empty table are treated alike, and both lists are emptied so that no
  // rows of an earlier call remain.
  if (p == nullptr || p->lookupRadiance_.empty()) {
    radiance.clear();
    temperature.clear();
    return false;
  }
  radiance = p->lookupRadiance_;
  temperature = p->lookupTemperature_;
  // Radiance sets the number of rows. Temperatures are cut or filled with zeros to that length, so
  // the two lists can be walked with one index.
  temperature.resize(radiance.size());
  return true;
}

bool CRCalFile::GetLookup(int index, double* radiance, double* temperature) const {
  return OnPage(pages, index, [&](SCalPage& p) {
    // Both arrays need room for GetLookupSize rows. An empty table writes nothing and still
    // returns true, whereas the vector form returns false for it.
    const size_t rows = p.lookupRadiance_.size();
    std::copy_n(p.lookupRadiance_.begin(), rows, radiance);
    CopyPadded(p.lookupTemperature_, rows, temperature);
  });
}

// ---- background images -----------------------------------------------------------------------

CRCalFile::SBackgroundFile* CRCalFile::FindBackground(int index, unsigned width, unsigned height) const {
  SCalPage* p = PageAt(index);
  if (p == nullptr) return nullptr;
  // Width and height must both match; an image of 320 by 240 is not found as 240 by 320. The
  // pointer refers into the page's vector, so adding or removing images can invalidate it.
  for (SBackgroundFile& b : p->backgroundFiles)
    if (b.width == width && b.height == height) return &b;
  return nullptr;
}

bool CRCalFile::AddBackgroundFile(int index, unsigned width, unsigned height, std::shared_ptr<ITypedBuffer> data) {
  SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  // A page keeps one image per size when filled through this method, so a second image of the same
  // size replaces the first in place.
  if (SBackgroundFile* b = FindBackground(index, width, height)) {
    b->data = std::move(data);
    // The stored checksum belongs to the old data. Clearing the flag makes GetBackgroundFileCRC
    // compute it again.
    b->checkValid = false;
    return true;
  }
  SBackgroundFile entry;
  entry.width = width;
  entry.height = height;
  entry.data = std::move(data);
  p->backgroundFiles.push_back(std::move(entry));
  return true;
}

bool CRCalFile::GetBackgroundFile(int index, unsigned width, unsigned height, std::shared_ptr<ITypedBuffer>& data) const {
  const SBackgroundFile* b = FindBackground(index, width, height);
  if (b == nullptr) return false;
  // The caller receives shared ownership of the stored buffer, not a copy of its values. The
  // pointer may be null if the image was added without data.
  data = b->data;
  return true;
}

bool CRCalFile::GetBackgroundFile(int index, unsigned width, unsigned height, double* out) const {
  const SBackgroundFile* b = FindBackground(index, width, height);
  if (b == nullptr) return false;
  // The image may hold fewer values than its size says: the rest of the caller's array
  // is zeroed rather than read from beyond the buffer.
  const uint64_t n = uint64_t{width} * height;
  // The caller's array must hold width times height doubles, all of which are written. An image
  // without data therefore reads as all zeros, and the method still returns true.
  std::fill_n(out, n, 0.0);
  if (b->data && b->data->data() != nullptr) {
    // Values are converted from the buffer's own type to double, up to the smaller of the two
    // sizes. For a 4 by 4 image whose buffer has 10 values, 10 are converted and 6 stay zero.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(n, b->data->size()));
    ConvertArray(STypedData(out, EDataType::Flt64), STypedData(b->data->data(), b->data->type()), count);
  }
  return true;
}

bool CRCalFile::GetBackgroundFile(int index, unsigned width, unsigned height, std::vector<double>& out) const {
  // Looked up before resizing, so out keeps its size and content if there is no such image.
  if (FindBackground(index, width, height) == nullptr) return false;
  out.resize(size_t{width} * height);
  return GetBackgroundFile(index, width, height, out.data());
}

bool CRCalFile::GetBackgroundFileCRC(int index, unsigned width, unsigned height, unsigned& crc) {
  SBackgroundFile* b = FindBackground(index, width, height);
  if (b == nullptr) return false;
  // The checksum is computed on first request and then kept in the entry, which is why this getter
  // is not const.
  if (!b->checkValid) {
    // An image without data is summed as an empty block, with a null pointer and length 0, and
    // that result is cached as well.
    const bool has = b->data && b->data->data() != nullptr;
    // The sum covers the raw bytes in the stored type, not the converted doubles, so equal pixel
    // values held in another data type can give a different checksum.
    b->check = CalcBlockCRC32(has ? static_cast<const uint8_t*>(b->data->data()) : nullptr,
                              has ? b->data->sizeInBytes() : 0);
    b->checkValid = true;
  }
  crc = b->check;
  return true;
}

bool CRCalFile::HasBackgroundFile(int index) const {
  const SCalPage* p = PageAt(index);
  return p != nullptr && !p->backgroundFiles.empty();
}

bool CRCalFile::HasBackgroundFile(int index, unsigned width, unsigned height) const {
  return FindBackground(index, width, height) != nullptr;
}

bool CRCalFile::RemoveBackgroundFile(int index, unsigned width, unsigned height) {
  SCalPage* p = PageAt(index);
  if (p == nullptr) return false;
  // Removing a size that isn't there is no error: the result says whether the page exists, not
  // whether an image was removed.
  std::erase_if(p->backgroundFiles, [&](const SBackgroundFile& b) { return b.width == width && b.height == height; });
  return true;
}

bool CRCalFile::ClearBackgroundFiles(int index) {
  return OnPage(pages, index, [&](SCalPage& p) {
    p.backgroundFiles.clear();
  });
}

// ---- tags ------------------------------------------------------------------------------------

std::vector<SNameValuePair>* CRCalFile::TagsOf(int index) {
  // Index -1 addresses the tags of the document itself, and the overloads without an index rely on
  // this. Other negative numbers are refused by PageAt.
  if (index == -1) return &tags;
  SCalPage* p = PageAt(index);
  return p == nullptr ? nullptr : &p->tags;
}

const std::vector<SNameValuePair>* CRCalFile::TagsOf(int index) const {
  // The cast lets both forms share one rule for the index. The other overload changes nothing
  // itself, and the list is handed on as const.
  return const_cast<CRCalFile*>(this)->TagsOf(index);
}

bool CRCalFile::GetTag(int index, std::string name, std::string& value) const {
  const auto* list = TagsOf(index);
  if (list == nullptr) return false;
  const auto it = FindTag(*list, name);
  // False covers both an unknown index and a missing tag, and value is left alone in either case,
  // so a caller can preset a default.
  if (it == list->end()) return false;
  value = it->value;
  return true;
}

bool CRCalFile::GetTag(std::string name, std::string& value) const { return GetTag(-1, std::move(name), value); }

bool CRCalFile::SetTag(int index, std::string name, std::string value) {
  auto* list = TagsOf(index);
  if (list == nullptr) return false;
  const auto it = FindTag(*list, name);
  if (it != list->end()) {
    // An existing tag keeps its place and its spelling: with "Gain" stored, setting "gain" changes
    // the value but the name stays "Gain". This also keeps names that differ just in case from
    // being added twice here.
    it->value = std::move(value);
  } else {
    list->emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool CRCalFile::SetTag(std::string name, std::string value) { return SetTag(-1, std::move(name), std::move(value)); }

bool CRCalFile::RemoveTag(int index, std::string name) {
  auto* list = TagsOf(index);
  if (list == nullptr) return false;
  const auto it = FindTag(*list, name);
  // A missing tag counts as a failure here, whereas ClearTags succeeds on a list that is already
  // empty.
  if (it == list->end()) return false;
  list->erase(it);
  return true;
}

bool CRCalFile::RemoveTag(std::string name) { return RemoveTag(-1, std::move(name)); }

bool CRCalFile::GetTags(int index, std::vector<SNameValuePair>& out) const {
  const auto* list = TagsOf(index);
  if (list == nullptr) return false;
  // The caller gets a copy, so changes to it do not reach the document; use SetTag for that.
  out = *list;
  return true;
}

bool CRCalFile::GetTags(std::vector<SNameValuePair>& out) const { return GetTags(-1, out); }

bool CRCalFile::ClearTags(int index) {
  auto* list = TagsOf(index);
  if (list == nullptr) return false;
  list->clear();
  return true;
}

bool CRCalFile::ClearTags() { return ClearTags(-1); }

// ---- additional responses --------------------------------------------------------------------

CRCalFile::EResponseStatus CRCalFile::AddAdditionalResponse(const std::string& path, bool enabled) {
  auto record = std::make_shared<SResponseFile>();
  // Loads into a record that isn't in the list yet, so a file that can't be loaded leaves the
  // document and its pages unchanged.
  record->status = LoadAdditionalSpectralResponse(record->source, path);
  if (record->status != EResponseStatus::Ok) return record->status;
  record->enabled = enabled;
  record->fileName = path;
  additionalResponses.push_back(record);
  // Resampling comes before UpdateAllPages so that the pages are recomputed with the curve in its
  // final form.
  ResampleAdditionalResponse(*record);
  UpdateAllPages();
  return EResponseStatus::Ok;
}

bool CRCalFile::RemoveAdditionalResponse(size_t index) {
  if (index >= additionalResponses.size()) return false;
  // Later responses move down by one, so indices held by the caller must be renewed. The pages are
  // updated afterwards, as the removed response no longer takes part.
  additionalResponses.erase(additionalResponses.begin() + static_cast<std::ptrdiff_t>(index));
  UpdateAllPages();
  return true;
}

bool CRCalFile::SetAdditionalResponseEnabled(size_t index, bool enabled) {
  // The return value speaks for the index alone. A record that is not loaded is tried again below,
  // and the method returns true even if that attempt fails, so the caller has to look at the
  // record's status.
  if (index >= additionalResponses.size()) return false;
  SResponseFile& record = *additionalResponses[index];
  record.enabled = enabled;
  // One recomputation of the pages at the end, not one per step.
  if (record.status != EResponseStatus::Ok) LoadAdditionalSpectralResponse(static_cast<int>(index), false);
  // Must run after the possible reload and before the pages are updated, since it works on the
  // record's loaded curve.
  ResampleAdditionalResponse(record);
  UpdateAllPages();
  return true;
}

std::shared_ptr<CRCalFile::SResponseFile> CRCalFile::additionalResponse(size_t index) const {
  return index < additionalResponses.size() ? additionalResponses[index] : nullptr;
}

int CRCalFile::indexOf(std::shared_ptr<SResponseFile> response) const {
  // Finds the record by identity. Records in a copied document are separate objects, so looking up
  // one of them here gives -1.
  const auto it = std::find(additionalResponses.begin(), additionalResponses.end(), response);
  return it == additionalResponses.end() ? -1 : static_cast<int>(it - additionalResponses.begin());
}

void CRCalFile::GetAdditionalResponse(int index, std::vector<double>& wavelength, std::vector<double>& value) const {
  // A bad index is not reported: both lists simply keep their content, so callers should pass
  // empty ones or check the index first.
  if (index < 0 || static_cast<size_t>(index) >= additionalResponses.size()) return;
  const SResponseFile& r = *additionalResponses[static_cast<size_t>(index)];
  // Hands out the adjusted curve, which can differ from the curve held in source as it was loaded.
  wavelength = r.adjusted.wavelength;
  value = r.adjusted.value;
}

void CRCalFile::GetSpectralResponse(std::vector<double>& wavelength, std::vector<double>& value) const {
  // These are copies of the adjusted response, not of spectralResponse as loaded or built. The two
  // getters below do the same for the transmission and path thermal curves.
  wavelength = adjustedSpectralResponse.wavelength;
  value = adjustedSpectralResponse.value;
}

void CRCalFile::GetModtranTotalTrans(std::vector<double>& wavelength, std::vector<double>& value) const {
  wavelength = adjustedModtranTotalTrans.wavelength;
  value = adjustedModtranTotalTrans.value;
}

void CRCalFile::GetModtranPathTherml(std::vector<double>& wavelength, std::vector<double>& value) const {
  wavelength = adjustedModtranPathThermal.wavelength;
  value = adjustedModtranPathThermal.value;
}

}  // namespace tqa
