#pragma once
// The radiometric calibration document: the spectral response of the camera (a tophat
// band or a measured curve), an optional MODTRAN atmosphere, additional response curves,
// the band, field of view, range and tags, and one page per camera preset with its
// calibration points, fitted polynomials, lookup table, R/B/F constants, overrides,
// background correction and tags. Stored in a binary form ("____RCAL") and an XML form
// (root "rcal").
//
// Units: temperatures in degrees Celsius, wavelengths in micrometres, radiance in
// W/(sr cm^2), counts as doubles.
//
// Computed values (point radiances, fits, lookup tables, ranges) are stored state: the
// editing operations recompute what depends on them, reading never does. A document, its
// pages and points are used by one thread at a time. Nothing here logs except the file
// readers, which say why they refuse a file.
//
// Pages are always held by std::shared_ptr (AddPage makes them so): SCalPage::index and a
// SortPoints that reorders raise std::bad_weak_ptr for a page that is not. A page keeps a
// plain pointer to its document and must not be used after the document is gone; a point
// reaches its page through a weak pointer, and its setters do nothing once it is gone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/basics.h"
#include "tqa/export.h"
#include "tqa/span.h"
#include "tqa/typedbuffer.h"
#include "tqa_basics.h"

namespace tqa {

class IFile;
class IFileSystem;

class TQA_API CRCalFile {
 public:
  // Files hold values outside each list; every enumeration is 32 bits wide.
  enum class EBackgroundType : int32_t { notSet = 0, none = 1, value = 2, file = 3 };
  enum class EReflectedRadianceType : int32_t { none = 0, constant = 1, calculate = 2 };
  enum class ESpectralResponseType : int32_t { tophat = 0, file = 1 };
  enum class EModtranFlags : uint32_t { None = 0, TotTrans = 1, PathThrml = 2 };
  enum class EResponseStatus : int32_t { Ok = 0, NotLoaded = 1, FileNotFound = 2, ReadFailed = 3, TooFewSamples = 7 };
  enum class EAreaUnits : int32_t { cmSquared = 0, cmDiameter = 1, cmSide = 2, inSquared = 3, inDiameter = 4, inSide = 5 };
  enum class EDistanceUnits : int32_t { cm = 0, in = 1, ft = 2 };

  // Flags of Load and Save.
  static constexpr unsigned kNoBackgrounds = 1;  // leave the background images out
  static constexpr unsigned kXml = 2;            // Save: the XML form, else the binary one

  // "cm(squared)" ... "in(side)", "cm" "in" "ft", "notSet" "none" "value" "file";
  // "error" for any other value.
  static std::string AreaUnitsToString(EAreaUnits units);
  static std::string DistanceUnitsToString(EDistanceUnits units);
  static std::string BackgroundTypeToString(EBackgroundType type);

  struct TQA_API SResponse {
    std::vector<double> wavelength;
    std::vector<double> value;
  };

  struct TQA_API SResponseFile {
    std::string fileName;  // UTF-8 path
    bool enabled = false;
    SResponse source;    // as read
    SResponse adjusted;  // on the working wavelength axis
    EResponseStatus status = EResponseStatus::Ok;
  };

  struct TQA_API SBackgroundFile {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t xOffset = 0;
    uint32_t yOffset = 0;
    std::shared_ptr<ITypedBuffer> data;
    uint32_t check = 0;       // CRC-32 of the data bytes
    bool checkValid = false;  // check belongs to the current data
  };

  struct SCalPage;

  // The handler type of pointsSortedHandlers: a record's invoke is a function of this type.
  using PointsSortedFunction = void (*)(void* context, std::shared_ptr<SCalPage> page);

  struct TQA_API SCalPoint {
    explicit SCalPoint(std::weak_ptr<SCalPage> page);
    SCalPoint(const SCalPoint&) = delete;
    SCalPoint& operator=(const SCalPoint&) = delete;
    ~SCalPoint();

    const double& temperature = temperature_;
    const double& emissivity = emissivity_;
    const double& area = area_;
    const double& distance = distance_;
    const double& measurement = measurement_;
    const EReflectedRadianceType& reflectedRadianceType = reflectedRadianceType_;
    const double& reflectedEmissivity = reflectedEmissivity_;
    const double& reflectedTemperature = reflectedTemperature_;
    const double& reflectedRadiance = reflectedRadiance_;
    const bool& enabled = enabled_;
    const double& radiance = radiance_;

    // The eleven values; the page stays.
    void CopyFrom(const SCalPoint& src);
    // The page, or empty once it is gone.
    std::shared_ptr<SCalPage> page() const;

    // Nothing when the value is the stored one (a NaN always differs) or the page is gone.
    // With update: setTemperature recomputes the radiance, re-sorts and refits the page;
    // the others recompute the radiance and refit.
    void setTemperature(double value, bool update = true);
    void setEmissivity(double value, bool update = true);
    void setMeasurement(double value, bool update = true);
    void setEnabled(bool value, bool update = true);
    // Store unconditionally; with update the radiance is recomputed and the page refitted.
    void SetReflectedRadianceNone(bool update = true);
    void SetReflectedRadianceConstant(double radiance, bool update = true);
    void SetReflectedRadianceCalculate(double temperature, double emissivity, bool update = true);

    // The band radiance of the point by the document; with updatePage the page's
    // coefficients and range follow.
    void Update(bool updatePage);

   private:
    friend class CRCalFile;
    friend struct SCalPage;

    std::weak_ptr<SCalPage> page_;
    double temperature_ = 0;
    double emissivity_ = 1;
    double area_ = 0;
    double distance_ = 0;
    double measurement_ = 0;
    EReflectedRadianceType reflectedRadianceType_ = EReflectedRadianceType::none;
    double reflectedEmissivity_ = 1;
    double reflectedTemperature_ = 0;
    double reflectedRadiance_ = 0;
    bool enabled_ = false;
    double radiance_ = 0;
  };

  struct TQA_API SCalPage : std::enable_shared_from_this<SCalPage> {
    explicit SCalPage(CRCalFile* owner);
    SCalPage(const SCalPage&) = delete;
    SCalPage& operator=(const SCalPage&) = delete;
    ~SCalPage();

    CRCalFile* owner;

    const double& lookupStart = lookupStart_;
    const double& lookupEnd = lookupEnd_;
    const double& lookupDelta = lookupDelta_;
    const double& lookupEmissivity = lookupEmissivity_;
    const int32_t& polyOrder = polyOrder_;
    const int32_t& tempPolyOrder = tempPolyOrder_;
    const std::vector<double>& lookupRadiance = lookupRadiance_;
    const std::vector<double>& lookupTemperature = lookupTemperature_;
    const std::vector<double>& coeffs = coeffs_;
    const std::vector<double>& tempCoeffs = tempCoeffs_;
    const double& coeffsR2 = coeffsR2_;
    const double& tempCoeffsR2 = tempCoeffsR2_;
    const double& rbfR = rbfR_;
    const double& rbfB = rbfB_;
    const double& rbfF = rbfF_;
    const double& rbfR2 = rbfR2_;
    const bool& rbfEnabled = rbfEnabled_;
    const bool& autoRange = autoRange_;
    const double& minTemperature = minTemperature_;
    const double& maxTemperature = maxTemperature_;
    const double& minRadiance = minRadiance_;
    const double& maxRadiance = maxRadiance_;
    const double& minCounts = minCounts_;
    const double& maxCounts = maxCounts_;

    // Kept sorted by temperature.
    std::vector<std::shared_ptr<SCalPoint>> points;
    bool radiance = true;  // stored with the page; no computation reads it
    EAreaUnits areaUnits = EAreaUnits::cmSquared;
    EDistanceUnits distanceUnits = EDistanceUnits::cm;
    double checkCounts = 0;
    double checkRadiance = 0;
    double checkLookup = 0;
    double checkTemperature = 0;
    bool coeffsOverrideValid = false;
    int32_t overridePolyOrder = 0;  // -1 and -2: the linear forms with background
    std::vector<double> overrideCoeffs;
    bool tempCoeffsOverrideValid = false;
    int32_t overrideTempPolyOrder = 0;
    std::vector<double> overrideTempCoeffs;
    double tpfact = 1.0;
    bool tpfactValid = false;
    EBackgroundType backgroundType = EBackgroundType::notSet;
    double backgroundValue = 0;
    std::vector<SBackgroundFile> backgroundFiles;  // one per image size
    std::vector<SNameValuePair> tags;

    // Everything but owner, as it stands (nothing recomputed); the images are shared.
    void CopyFrom(const SCalPage& src);
    // The position in the owner's pages, -1 when absent.
    int index();

    // Appended, then its radiance, the order, the fit and the range are brought up to date.
    std::shared_ptr<SCalPoint> AddPoint(double temperature, double emissivity, double measurement,
                                        EReflectedRadianceType reflectedRadianceType, double reflectedEmissivity,
                                        double reflectedTemperature, double reflectedRadiance, bool enabled);
    std::shared_ptr<SCalPoint> AddPoint(double temperature, double emissivity, double measurement, bool enabled);
    void RemovePoint(std::shared_ptr<SCalPoint> point);
    void RemovePointAt(size_t index);  // index below pointCount()
    std::shared_ptr<SCalPoint> point(size_t index);  // index below pointCount()
    size_t pointCount() const { return points.size(); }
    size_t enabledPointCount() const;
    // Of the enabled points only unless all, in point order.
    void GetMeasurement(std::vector<double>& out, bool all) const;
    void GetRadiance(std::vector<double>& out, bool all) const;
    void GetTemperature(std::vector<double>& out, bool all) const;

    // At most pointCount() - 1, at least 1; refits when it changes.
    void setPolyOrder(unsigned order);
    // 1 to 6; refits when it changes.
    void setTempPolyOrder(unsigned order);
    void setRbfEnabled(bool enabled);
    void SetLookup(double start, double end, double delta, double emissivity);
    void SetAutoRange();
    void SetManualRange(double minTemperature, double maxTemperature, double minRadiance, double maxRadiance,
                        double minCounts, double maxCounts);
    // The order and coefficients in force: the override when its flag is set.
    void GetPolyOrder(int& order) const;
    void GetCoefficients(std::vector<double>& out) const;
    void GetTempPolyOrder(int& order) const;
    void GetTempCoefficients(std::vector<double>& out) const;

    // Every point's radiance, the fit, the range, and with updateLookup the lookup table
    // with its fit.
    void Update(bool updateLookup);
    // Counts to radiance over the enabled points.
    void UpdateCoeffs();
    // Radiance to temperature over the lookup table, then the R/B/F constants.
    void UpdateTempCoeffs();
    void UpdateLookup();
    void UpdateRange();
    // T = B / ln(R / S + F) over the lookup table, R and B fitted, F 1; only when enabled.
    void UpdateRbf();
    // Ascending temperature; the document's pointsSortedHandlers hear of a new order.
    void SortPoints();
    // The page's fits with another order, into the caller's vector; the page is unchanged.
    // Orders -1 and -2 fit a line; a temperature order below 1 fails.
    bool CalcCoeffsForOrder(int order, std::vector<double>& coeffs, double& r2);
    bool CalcTempCoeffsForOrder(int order, std::vector<double>& coeffs, double& r2);
    // Counts as a polynomial of radiance; radiance as a polynomial of temperature.
    bool CalcReverseCoefficients(std::vector<double>& coeffs);
    bool CalcReverseTempCoefficients(std::vector<double>& coeffs);
    // The reverse of the counts-to-radiance polynomial in force.
    bool GetReverseCoefficients(std::vector<double>& coeffs);

   private:
    friend class CRCalFile;

    double lookupStart_ = 0;
    double lookupEnd_ = 100;
    double lookupDelta_ = 1;
    double lookupEmissivity_ = 1;
    bool autoRange_ = true;
    double minTemperature_ = 0;
    double maxTemperature_ = 0;
    double minRadiance_ = 0;
    double maxRadiance_ = 0;
    double minCounts_ = 0;
    double maxCounts_ = 0;
    int32_t polyOrder_ = 1;
    int32_t tempPolyOrder_ = 6;
    std::vector<double> lookupRadiance_;
    std::vector<double> lookupTemperature_;
    std::vector<double> coeffs_;
    std::vector<double> tempCoeffs_;
    double coeffsR2_ = 0;
    double tempCoeffsR2_ = 0;
    bool rbfEnabled_ = false;
    double rbfR_ = 0;
    double rbfB_ = 0;
    double rbfF_ = 0;
    double rbfR2_ = 0;

    std::shared_ptr<SCalPoint> NewPoint();
  };

  // ---- fields ----------------------------------------------------------------------------

  const std::string& spectralResponseFile = spectralResponseFile_;
  const EResponseStatus& spectralResponseStatus = spectralResponseStatus_;
  const double& tophatStart = tophatStart_;
  const double& tophatEnd = tophatEnd_;
  const double& tophatDelta = tophatDelta_;
  const std::string& modtranFile = modtranFile_;
  const EResponseStatus& modtranStatus = modtranStatus_;
  const bool& totTransEnabled = totTransEnabled_;
  const bool& pathThrmlEnabled = pathThrmlEnabled_;

  bool spectralResponseFromFile = false;
  SResponse spectralResponse;          // as built (tophat) or read (file, normalised)
  SResponse adjustedSpectralResponse;  // its wavelengths are the working axis
  SResponse modtranTotalTrans;
  SResponse adjustedModtranTotalTrans;
  SResponse modtranPathThermal;
  SResponse adjustedModtranPathThermal;
  bool tophatActive = false;
  double bandpassLow = 3.0;
  double bandpassHigh = 5.0;
  bool bandpassOverrideValid = false;
  double bandpassOverrideLow = 3.0;
  double bandpassOverrideHigh = 5.0;
  double range = 1.0;
  bool rangeValid = false;
  double fovVert = 0;
  double fovHorz = 0;
  bool fovValid = false;
  std::vector<std::shared_ptr<SResponseFile>> additionalResponses;
  std::vector<std::shared_ptr<SCalPage>> pages;  // the index is the preset
  std::vector<SNameValuePair> tags;
  // The form the document was loaded from: the number of binary sections, or the XML
  // "revision"; 7 for a new document. A binary document read is of the revision of its
  // last section: one of every section, as Save writes it, is of kWrittenRevision.
  int32_t revision = 7;
  static constexpr int32_t kWrittenRevision = 8;
  // Called as PointsSortedFunction(context, page) when SortPoints reorders a page; the
  // document never adds to the list and destroys its records (tqaDelegate_Destroy) when
  // it is destroyed.
  std::vector<tqaDelegate> pointsSortedHandlers;

  // ---- life cycle --------------------------------------------------------------------------

  CRCalFile();
  CRCalFile(const CRCalFile& other);
  CRCalFile& operator=(const CRCalFile& other);
  ~CRCalFile();

  // Document settings to their defaults, pages, responses and document tags removed;
  // the six curves keep their samples.
  void DefaultCal();
  // Pages and additional responses removed, revision 0.
  void Destroy();
  // A deep copy of src but for revision and the handlers; nothing recomputed.
  void CopyFrom(const CRCalFile& src);

  // ---- pages -------------------------------------------------------------------------------

  std::shared_ptr<SCalPage> AddPage();
  void RemovePage(std::shared_ptr<SCalPage> page);
  void RemovePageAt(size_t index);  // index below pageCount()
  std::shared_ptr<SCalPage> page(size_t index) const;
  size_t pageCount() const { return pages.size(); }
  int indexOf(std::shared_ptr<SCalPage> page) const;
  bool RemoveAllExcept(int index);
  // dst becomes a copy holding only that page.
  bool Extract(CRCalFile& dst, int index) const;
  // One document of eight (four) one-preset ones: the settings of the source chosen by
  // base (1 to 7, or 1 to 3; else s0), page k the first page of source k where it has one.
  bool Merge(CRCalFile& s0, CRCalFile& s1, CRCalFile& s2, CRCalFile& s3, CRCalFile& s4, CRCalFile& s5,
             CRCalFile& s6, CRCalFile& s7, int base);
  bool Merge(CRCalFile& s0, CRCalFile& s1, CRCalFile& s2, CRCalFile& s3, int base);

  static bool SameTemperature(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b);
  static bool SameEmissivity(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b);
  static bool SameReflectedRadiance(std::shared_ptr<SCalPoint> a, std::shared_ptr<SCalPoint> b);

  // ---- document and page values (page forms false for a bad page) -------------------------

  void GetBandpass(double& low, double& high) const;  // the override when valid
  void GetCalcBandpass(double& low, double& high) const;
  void GetOverrideBandpass(double& low, double& high) const;
  void SetOverrideBandpass(double low, double high, bool valid);
  void GetBandpassOverridden(bool& valid) const;
  bool EqualBandpass(double low, double high) const;
  void GetFOV(double& horz, double& vert, bool& valid) const;
  void SetFOV(double horz, double vert, bool valid);
  void GetRange(double& value, bool& valid) const;
  void SetRange(double value, bool valid);
  bool GetTPFact(int page, double& value, bool& valid) const;
  bool SetTPFact(int page, double value, bool valid);
  bool GetBackgroundType(int page, EBackgroundType& type) const;
  bool SetBackgroundType(int page, EBackgroundType type);
  bool GetBackgroundValue(int page, double& value) const;
  bool SetBackgroundValue(int page, double value);
  // The value when the page's type is value, else 0.
  bool GetBackgroundValueEx(int page, double& value) const;
  ESpectralResponseType spectralResponseType() const;
  // Bit 0 total transmission, bit 1 path thermal; the pages follow while MODTRAN is loaded.
  void SetModtranFlags(EModtranFlags flags);
  EResponseStatus SetModtranFile(const std::string& path, EModtranFlags flags);
  void SetSpectralResponseTophat(double start, double end, double delta);
  // Falls back to the tophat when the file cannot be used; the status of the load.
  EResponseStatus SetSpectralResponseFile(const std::string& path);

  // ---- coefficients ------------------------------------------------------------------------

  // The order in force (0 for a bad page).
  bool GetPolyOrder(int page, int& order) const;
  bool GetTempPolyOrder(int page, int& order) const;
  bool GetCalcPolyOrder(int page, int& order) const;
  bool GetCalcTempPolyOrder(int page, int& order) const;
  bool GetOverridePolyOrder(int page, int& order) const;
  bool GetOverrideTempPolyOrder(int page, int& order) const;
  bool GetCoeffsOverridden(int page, bool& valid) const;
  bool GetTempCoeffsOverridden(int page, bool& valid) const;
  // GetNumCoeffsForOrder of the order in force, from the coefficients in force (zeros
  // where they are fewer); out emptied first.
  bool GetCoefficients(int page, std::vector<double>& out) const;
  bool GetTempCoefficients(int page, std::vector<double>& out) const;
  // The same into the caller's array of GetNumCoeffsForOrder(order) values. The Calc and
  // Override forms take the fitted or the override polynomial with its own order.
  bool GetCoefficients(int page, double* out) const;
  bool GetTempCoefficients(int page, double* out) const;
  bool GetCalcCoefficients(int page, double* out) const;
  bool GetCalcTempCoefficients(int page, double* out) const;
  bool GetOverrideCoefficients(int page, std::vector<double>& out) const;
  bool GetOverrideCoefficients(int page, int& order, std::vector<double>& out) const;
  bool GetOverrideCoefficients(int page, int& order, std::vector<double>& out, bool& valid) const;
  bool GetOverrideCoefficients(int page, double* out) const;
  bool GetOverrideTempCoefficients(int page, std::vector<double>& out) const;
  bool GetOverrideTempCoefficients(int page, int& order, std::vector<double>& out) const;
  bool GetOverrideTempCoefficients(int page, int& order, std::vector<double>& out, bool& valid) const;
  bool GetOverrideTempCoefficients(int page, double* out) const;
  // The first GetNumCoeffsForOrder(order) values; nothing recomputed.
  bool SetOverrideCoefficients(int page, int order, const double* values, bool valid);
  bool SetOverrideTempCoefficients(int page, int order, const double* values, bool valid);
  // The fitted polynomial has this order and, within 1e-8, these values.
  bool EqualCoefficients(int page, int order, Span<const double> values) const;
  bool EqualTempCoefficients(int page, int order, Span<const double> values) const;
  // order + 1 from 1 up, 2 for -1 and -2, else 0.
  static int GetNumCoeffsForOrder(int order);
  bool HasCoefficients() const;
  bool GetReverseCoefficients(int page, std::vector<double>& out) const;
  // At most polyOrder + 1 values.
  bool GetReverseCoefficients(int page, double* out) const;

  // ---- lookup table ------------------------------------------------------------------------

  int GetLookupSize(int page) const;  // -1 for a bad page
  bool GetLookup(int page, std::vector<double>& radiance, std::vector<double>& temperature) const;
  // All rows into arrays of GetLookupSize values.
  bool GetLookup(int page, double* radiance, double* temperature) const;

  // ---- background images, keyed by width and height ---------------------------------------

  bool AddBackgroundFile(int page, unsigned width, unsigned height, std::shared_ptr<ITypedBuffer> data);
  bool GetBackgroundFile(int page, unsigned width, unsigned height, std::shared_ptr<ITypedBuffer>& data) const;
  // width x height doubles into out; values the image does not hold (or cannot be
  // converted from, such as the colour types) are 0.
  bool GetBackgroundFile(int page, unsigned width, unsigned height, double* out) const;
  bool GetBackgroundFile(int page, unsigned width, unsigned height, std::vector<double>& out) const;
  // The CRC-32 of the image's bytes, computed once and kept with it.
  bool GetBackgroundFileCRC(int page, unsigned width, unsigned height, unsigned& crc);
  bool HasBackgroundFile(int page) const;
  bool HasBackgroundFile(int page, unsigned width, unsigned height) const;
  bool RemoveBackgroundFile(int page, unsigned width, unsigned height);
  bool ClearBackgroundFiles(int page);

  // ---- tags (page -1: the document; names compared ignoring ASCII case) --------------------

  bool GetTag(int page, std::string name, std::string& value) const;
  bool GetTag(std::string name, std::string& value) const;
  bool SetTag(int page, std::string name, std::string value);
  bool SetTag(std::string name, std::string value);
  bool RemoveTag(int page, std::string name);
  bool RemoveTag(std::string name);
  bool GetTags(int page, std::vector<SNameValuePair>& out) const;
  bool GetTags(std::vector<SNameValuePair>& out) const;
  bool ClearTags(int page);
  bool ClearTags();

  // ---- additional responses ----------------------------------------------------------------

  // Only a file that loads is added.
  EResponseStatus AddAdditionalResponse(const std::string& path, bool enabled);
  bool RemoveAdditionalResponse(size_t index);
  bool SetAdditionalResponseEnabled(size_t index, bool enabled);
  std::shared_ptr<SResponseFile> additionalResponse(size_t index) const;  // index below the count
  size_t additionalResponseCount() const { return additionalResponses.size(); }
  int indexOf(std::shared_ptr<SResponseFile> response) const;
  void GetAdditionalResponse(int index, std::vector<double>& wavelength, std::vector<double>& value) const;

  // ---- curves on the working axis ----------------------------------------------------------

  void GetSpectralResponse(std::vector<double>& wavelength, std::vector<double>& value) const;
  void GetModtranTotalTrans(std::vector<double>& wavelength, std::vector<double>& value) const;
  void GetModtranPathTherml(std::vector<double>& wavelength, std::vector<double>& value) const;
  // The response with every enabled additional response and, when in force, the
  // transmission.
  void GetFinalSpectralResponse(std::vector<double>& wavelength, std::vector<double>& value) const;
  // The integrand of CalcRadiance: its right-value rectangle sum is CalcRadiance.
  void GetFinalPlanck(std::vector<double>& wavelength, std::vector<double>& value, double temperature,
                      double emissivity) const;

  // ---- band computations -------------------------------------------------------------------

  // The band radiance of a source seen through the response, the enabled additional
  // responses and, when MODTRAN is loaded and enabled, the atmosphere.
  double CalcRadiance(double temperature, double emissivity) const;
  // Plus a reflected radiance, plus the radiance of a reflected source of emissivity
  // (1 - emissivity) reflectedEmissivity, or as the type says.
  double CalcRadianceEx(double temperature, double emissivity, double reflectedRadiance) const;
  double CalcRadianceEx(double temperature, double emissivity, double reflectedTemperature,
                        double reflectedEmissivity) const;
  double CalcRadianceEx(double temperature, double emissivity, EReflectedRadianceType type,
                        double reflectedTemperature, double reflectedEmissivity, double reflectedRadiance) const;
  double CalcRadianceNoModtran(double temperature, double emissivity) const;
  double CalcSourceRadiance(double temperature, double emissivity) const;
  // The band-averaged transmission (1 without it) and the path thermal radiance (0).
  double CalcTao() const;
  double CalcPathThermal() const;

  // Every page recomputed: point radiances, fits, ranges, lookup tables.
  void UpdateAllPages();

  // ---- file forms --------------------------------------------------------------------------

  // "<rcal re", or "RCAL" at bytes 4 to 7 followed by a 16-bit 0; the position is kept.
  static bool IsRCalFile(IFile* file);
  static bool IsRCalFile(IFileSystem* fs, std::wstring path);
  // From the file's position, either form; the document is emptied first and stays
  // empty (with the default settings) when the load fails.
  [[nodiscard]] bool Load(IFile* file, unsigned flags);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path, unsigned flags);
  // At the file's position; false when a write falls short.
  bool Save(IFile* file, unsigned flags) const;
  bool Save(IFileSystem* fs, const std::wstring& path, unsigned flags) const;

  // ---- legacy include and calibration files -----------------------------------------------
  // The legacy form is a SAF header without data (".inc") whose tags carry the band, the
  // field of view, the range and, per page, the background, the TP factor and the two
  // polynomials, naming with "CAFile" the calibration file (".cal", the binary form
  // without background images); background images are legacy image files
  // "<include>-PS<page>.bgimg" beside it. Names of side files read from an include file
  // are used only inside its folder (tqa::path::ResolveSideFile).

  // path with the extensions ".inc" and ".cal"; with update an existing include file keeps
  // the tags this does not write.
  bool Export(IFileSystem* fs, const std::wstring& path, bool update) const;
  // The include file alone, naming the file part of calPath.
  bool UpdateInclude(IFileSystem* fs, const std::wstring& includePath, const std::wstring& calPath) const;
  // The document of the calibration file the include file names, then the include values
  // that differ from it (at the precision their texts are written in) as overrides.
  bool Import(IFileSystem* fs, const std::wstring& includePath);
  bool ExportBackgroundFile(int page, uint32_t width, uint32_t height, IFileSystem* fs,
                            const std::wstring& path) const;
  bool ImportBackgroundFile(int page, IFileSystem* fs, const std::wstring& path);
  // A deep copy of the source's page into page 0 to 7 (default pages fill a gap), then
  // recomputed.
  bool ImportPreset(const CRCalFile& source, int sourcePage, int page);
  // A name of the legacy vocabulary (ASCII case ignored).
  static bool IsReservedTagName(const std::string& name);
  // Whether the text and x agree at the number of digits the text is written with.
  static bool TagValueMatches(const std::string& text, double x);

 private:
  std::string spectralResponseFile_;
  EResponseStatus spectralResponseStatus_ = EResponseStatus::NotLoaded;
  std::string modtranFile_;
  bool totTransEnabled_ = false;
  bool pathThrmlEnabled_ = false;
  EResponseStatus modtranStatus_ = EResponseStatus::NotLoaded;
  double tophatStart_ = 3.0;
  double tophatEnd_ = 5.0;
  double tophatDelta_ = 0.001;

  SCalPage* PageAt(int index) const;
  std::vector<SNameValuePair>* TagsOf(int page);
  const std::vector<SNameValuePair>* TagsOf(int page) const;
  SBackgroundFile* FindBackground(int page, unsigned width, unsigned height) const;

  // Computations (the loaders call them too).
  void BuildTophat();
  void SetupTophat(bool update);
  void LoadSpectralResponse(bool update);
  void LoadModtran(bool update);
  EResponseStatus LoadAdditionalSpectralResponse(SResponse& curve, const std::string& path);
  void LoadAdditionalSpectralResponse(int index, bool update);
  void AdjustSpectralResponse(bool update);
  void AdjustModtran(bool update);
  void AdjustAdditionalSpectralResponse(int index, bool update);
  void AdjustAllResponses(bool update);
  void ResampleAdditionalResponse(SResponseFile& response) const;
  // y(lambda) of CalcRadiance, with or without the atmosphere.
  void BandIntegrand(std::vector<double>& y, double temperature, double emissivity, bool modtran) const;
  // R(lambda) times every enabled additional response.
  void ResponseProduct(std::vector<double>& r) const;
  bool ModtranInForce() const { return modtranStatus_ == EResponseStatus::Ok; }

  // File forms.
  [[nodiscard]] bool LoadBinary(IFile* file, unsigned flags);
  bool SaveBinary(IFile* file, unsigned flags) const;
  [[nodiscard]] bool LoadXml(IFile* file);
  bool SaveXml(IFile* file, unsigned flags) const;
  void RecomputeAfterLoad();
};

constexpr CRCalFile::EModtranFlags operator|(CRCalFile::EModtranFlags a, CRCalFile::EModtranFlags b) {
  return static_cast<CRCalFile::EModtranFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

}  // namespace tqa
