// The legacy include and calibration files of a calibration document, its background
// image files, page import between documents and the legacy tag vocabulary.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration/legacyimage.h"
#include "calibration/rcalforms.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

using EBackgroundType = CRCalFile::EBackgroundType;

// Returns false in every case, so a caller can log a failure and leave with it in one statement.
// ImportBackground ignores the result because a missing image does not stop an import.
bool Log(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CRCalFile::{}: {}", method, text));
  return false;
}

// The page number in the name keeps the images of several pages apart beside one include file.
std::wstring BackgroundImagePath(const std::wstring& includePath, size_t page) {
  return path::ChangeExtension(includePath, towide(fmt::format("-PS{}.bgimg", page)));
}

// The page has enough enabled points for its polynomial (the sum taken as uint32).
bool PageWritten(const CRCalFile::SCalPage& page) {
  // The sum is formed in 64 bits, so the largest int order cannot overflow, and then wraps to
  // uint32. Order 2 needs three enabled points; order -1 needs 0, so a page without points passes;
  // order -2 wraps to 4294967295.
  const uint32_t needed = static_cast<uint32_t>(int64_t{page.polyOrder} + 1);
  return page.enabledPointCount() >= needed;
}

// "<base>_<n>", and on page 0 also "<base>" where both names are written.
void PutPageValue(CSAFFile& h, const std::string& base, size_t n, double value, bool alsoBare) {
  // The callers ask for the bare name on page 0 only. PageTags falls back to that name when it
  // reads page 0.
  h[fmt::format("{}_{}", base, n)] = value;
  if (alsoBare) h[base] = value;
}

// The number of coefficient tags follows from the order, not from the vector: values the vector
// lacks are written as 0.0, and surplus ones are left out.
void PutPolynomial(CSAFFile& h, const char* orderName, const char* coeffName, size_t n, int order,
                   const std::vector<double>& values) {
  // The order goes out under the suffixed name alone, while page 0 coefficients also get their
  // bare names.
  h[fmt::format("{}_{}", orderName, n)] = order;
  const size_t count = static_cast<size_t>(CRCalFile::GetNumCoeffsForOrder(order));
  for (size_t k = 0; k < count; ++k)
    PutPageValue(h, fmt::format("{}{}", coeffName, k), n, k < values.size() ? values[k] : 0.0, n == 0);
}

// Fills the header for Export and UpdateInclude. It also writes files: each written page with a
// stored background image has that image saved beside the include file, before the header itself
// is saved.
void WriteTags(const CRCalFile& doc, CSAFFile& h, IFileSystem* fs, const std::wstring& includePath,
               const std::wstring& calPath) {
  double low = 0, high = 0;
  doc.GetBandpass(low, high);
  h["SBPLo"] = low;
  h["SBPUp"] = high;
  if (doc.fovValid) {
    h["IHFOV"] = doc.fovHorz;
    h["IVFOV"] = doc.fovVert;
  }
  if (doc.rangeValid) h["SltRng"] = doc.range;
  for (const SNameValuePair& tag : doc.tags) h[tag.name] = tag.value;
  for (size_t n = 0; n < doc.pageCount(); ++n) {
    // An empty slot is skipped but still counts, so the suffix of a later page remains its index
    // in the page list.
    if (!doc.pages[n]) continue;
    const CRCalFile::SCalPage& page = *doc.pages[n];
    const int index = static_cast<int>(n);
    // A page with too few enabled points gets no background, factor or polynomial tags; its own
    // tags are still written below.
    if (PageWritten(page)) {
      h[fmt::format("EuRaw_{}", n)] = std::string("Raw");
      h[fmt::format("StdUnt_{}", n)] = std::string("17");
      h[fmt::format("DaUnit_{}", n)] = std::string("W/(sr-cm^2)");
      // These defaults also serve a page of type file that holds no image: it is written as "none"
      // with the value "0" and an empty file name.
      std::string type = "none", file;
      double value = 0;
      if (page.backgroundType == EBackgroundType::value) {
        type = "fix";
        value = page.backgroundValue;
      } else if (page.backgroundType == EBackgroundType::file && !page.backgroundFiles.empty()) {
        type = "file";
        const std::wstring image = BackgroundImagePath(includePath, n);
        // Only the file name is stored, since ImportBackground looks for the image relative to the
        // include file's folder.
        file = toutf8(path::GetFilename(image));
        // The tags name one image per page, so the first stored background is the one exported.
        const CRCalFile::SBackgroundFile& bg = page.backgroundFiles.front();
        // Not reported: the include file still names the image.
        SaveLegacyImage(fs, image, static_cast<uint16_t>(bg.width), static_cast<uint16_t>(bg.height), bg.data);
      }
      // Type, value and file are written together for each type, so an updated header keeps no
      // value or file name from the page's former background.
      h[fmt::format("BgType_{}", n)] = type;
      if (type == "fix")
        h[fmt::format("BgValu_{}", n)] = value;
      else
        h[fmt::format("BgValu_{}", n)] = std::string("0");
      h[fmt::format("BgFile_{}", n)] = file;
      if (page.tpfactValid) PutPageValue(h, "TPFact", n, page.tpfact, n == 0);
      int order = 0;
      std::vector<double> values;
      doc.GetPolyOrder(index, order);
      doc.GetCoefficients(index, values);
      PutPolynomial(h, "PolyOrder", "Coeff", n, order, values);
      doc.GetTempPolyOrder(index, order);
      doc.GetTempCoefficients(index, values);
      PutPolynomial(h, "TempPolyOrder", "TempCoeff", n, order, values);
    }
    for (const SNameValuePair& tag : page.tags) h[fmt::format("{}_{}", tag.name, n)] = tag.value;
  }
  // Set after the document's tags, so that a tag of the same name among them does not decide which
  // calibration file Import opens.
  h["CAFile"] = toutf8(path::GetFilename(calPath));
  h.SortByGroups(true);
}

// An existing include file loaded (false when it does not load), else a new header.
bool StartHeader(CSAFFile& h, IFileSystem* fs, const std::wstring& includePath, bool update, const char* method) {
  // Loading the existing file keeps those of its tags that WriteTags does not set. An update
  // without an existing file starts a new header like a plain export.
  if (update && fs->IsFile(includePath)) {
    if (!h.Load(fs, includePath)) return Log(method, "cannot load the include file " + toutf8(includePath));
    return true;
  }
  return h.New(true);
}

// The include file's tags of one page: the suffixed name, on page 0 the bare one when the
// suffixed is absent.
class PageTags {
 public:
  // Keeps a reference to the header, which must outlive this object.
  PageTags(CSAFFile& h, size_t n) : h_(h), n_(n) {}
  // On page 0, "Coeff2" is looked up as "Coeff2_0" and then as "Coeff2". On page 1 only "Coeff2_1"
  // counts, so the bare value never leaks into later pages.
  std::optional<std::string> operator()(const std::string& base) const {
    std::optional<std::string> v = h_.GetTagValue(fmt::format("{}_{}", base, n_));
    if (!v && n_ == 0) v = h_.GetTagValue(base);
    return v;
  }

 private:
  CSAFFile& h_;
  size_t n_;
};

// The include polynomial of a page as an override where it differs from the fitted one.
// Its order is limited as a stored file's is: an order from a file decides how many
// values are read and kept.
template <class SetOverride>
void ImportPolynomial(const PageTags& tags, const char* orderName, const std::string& coeffName, int fittedOrder,
                      const std::vector<double>& fitted, uint32_t orderLimit, size_t tagCount,
                      SetOverride&& setOverride) {
  // Without an order tag the page keeps the polynomial it was loaded with.
  const std::optional<std::string> orderText = tags(orderName);
  if (!orderText) return;
  const auto coefficient = [&](size_t k) { return tags(fmt::format("{}{}", coeffName, k)); };
  // Counts the coefficients without a gap from 0: with Coeff0, Coeff1 and Coeff3 present it ends
  // at 2. The tag count bounds the search.
  size_t present = 0;
  while (present <= tagCount && coefficient(present)) ++present;
  // With a fitted limit of 4, an order of 9 and three coefficients becomes 4, the larger of 4 and
  // 2. With eight coefficients it becomes 7.
  const int order = rcal::LimitOverrideOrder(int32_from_ascii(*orderText), present, orderLimit);
  const size_t count = static_cast<size_t>(CRCalFile::GetNumCoeffsForOrder(order));
  // At an equal order the texts are compared with the fitted values, so that rounding in an
  // exported file does not turn an unchanged fit into an override. A coefficient missing before
  // the first difference ends the import of this polynomial. A different order is taken as an
  // override without comparison.
  if (order == fittedOrder) {
    bool differs = false;
    for (size_t k = 0; k < count && !differs; ++k) {
      const std::optional<std::string> text = coefficient(k);
      if (!text) return;
      differs = !CRCalFile::TagValueMatches(*text, k < fitted.size() ? fitted[k] : 0.0);
    }
    if (!differs) return;
  }
  // Coefficients without a tag stay 0.0, as PutPolynomial writes values it lacks.
  std::vector<double> values(count, 0.0);
  for (size_t k = 0; k < count; ++k)
    if (const std::optional<std::string> text = coefficient(k)) values[k] = double_from_ascii(*text);
  setOverride(order, values.data());
}

// Without a BgType tag the page's background stays as the calibration file gave it. The type names
// are compared without regard to case.
void ImportBackground(CRCalFile& doc, const PageTags& tags, int n, IFileSystem* fs, const std::wstring& includePath) {
  const std::optional<std::string> type = tags("BgType");
  if (!type) return;
  if (ascii_case_equals(*type, "file")) {
    doc.SetBackgroundType(n, EBackgroundType::file);
    const std::string name = tags("BgFile").value_or("");
    const std::optional<std::wstring> image = path::ResolveSideFile(path::SideFileFolder(includePath), towide(name), '/');
    uint16_t width = 0, height = 0;
    std::shared_ptr<ITypedBuffer> data;
    if (image && LoadLegacyImage(fs, *image, width, height, data) && doc.AddBackgroundFile(n, width, height, data))
      return;
    // An unreadable image switches off this page's background, undoing the type set above, and the
    // import goes on with the remaining tags.
    Log("Import", fmt::format("page {}: the background image \"{}\" cannot be read; the background is off", n, name));
    doc.SetBackgroundType(n, EBackgroundType::none);
  } else if (ascii_case_equals(*type, "fix")) {
    const std::optional<std::string> value = tags("BgValu");
    if (!value) return;
    // The stored value is replaced only when the text differs from it at the text's own precision,
    // so a rounded export does not cost it digits.
    doc.SetBackgroundType(n, EBackgroundType::value);
    if (!CRCalFile::TagValueMatches(*value, doc.pages[static_cast<size_t>(n)]->backgroundValue))
      doc.SetBackgroundValue(n, double_from_ascii(*value));
  } else {
    doc.SetBackgroundType(n, ascii_case_equals(*type, "none") ? EBackgroundType::none : EBackgroundType::notSet);
  }
}

// The double at the start of the text, locale-free, or nothing.
std::optional<double> ParseDouble(const std::string& text) {
  // Text after the number is ignored, so "12.5 m" gives 12.5. A leading space or plus sign, or a
  // number outside the range of double, gives nothing.
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr == text.data()) return std::nullopt;
  return v;
}

}  // namespace

// Tells whether the text is what x looks like when rounded to as many digits as the text shows.
// "1.23" has three digits, so 1.2345 is formatted as 1.23e+00 and matches, while "1.24" does not.
// Import uses this to tell edited tags from merely rounded ones.
bool CRCalFile::TagValueMatches(const std::string& text, double x) {
  // Digits of the exponent say nothing about precision and are not counted; without an exponent
  // the whole text is.
  const size_t end = std::min(text.find_first_of("eE"), text.size());
  const auto digits = static_cast<int>(std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end),
                                                     [](char c) { return c >= '0' && c <= '9'; }));
  // A text without digits, such as an empty one, matches only zero.
  if (digits == 0) return x == 0;
  // One digit stands before the point in this format, hence one less. The cap of 17 decimals still
  // tells any two doubles apart.
  const int precision = digits < 19 ? digits - 1 : 17;
  // Both sides are compared as numbers, so "1.5" and "1.5e+00" are equal.
  const std::optional<double> ours = ParseDouble(fmt::format("{:.{}e}", x, precision));
  const std::optional<double> theirs = ParseDouble(text);
  return ours && theirs && *ours == *theirs;
}

// Covers names that WriteTags produces itself, bare and with the suffixes _0 to _3, so that a
// caller can keep them from being used as free tags.
bool CRCalFile::IsReservedTagName(const std::string& name) {
  static constexpr const char* kSingles[] = {"HdSize", "CAFile", "Group", "SBPUp", "SBPLo", "IHFOV", "IVFOV", "SltRng"};
  static constexpr const char* kFamilies[] = {"TPFact", "BgType", "BgFile", "BgValu", "PolyOrder", "TempPolyOrder"};
  for (const char* single : kSingles)
    if (ascii_case_equals(name, single)) return true;
  for (const char* family : kFamilies) {
    const std::string base = family;
    if (ascii_case_equals(name, base)) return true;
    for (int k = 0; k < 4; ++k)
      if (ascii_case_equals(name, fmt::format("{}_{}", base, k))) return true;
  }
  return path::WildcardMatch("Coeff?|Coeff?_0|Coeff?_1|Coeff?_2|Coeff?_3", name) ||
         path::WildcardMatch("TempCoeff?|TempCoeff?_0|TempCoeff?_1|TempCoeff?_2|TempCoeff?_3", name);
}

// Writes the include file, the calibration file and any background images, all named after the
// given path. The include file comes first: if it cannot be saved, no calibration file is written.
bool CRCalFile::Export(IFileSystem* fs, const std::wstring& path, bool update) const {
  if (fs == nullptr) return false;
  const std::wstring includePath = path::ChangeExtension(path, L".inc");
  const std::wstring calPath = path::ChangeExtension(path, L".cal");
  CSAFFile h;
  if (!StartHeader(h, fs, includePath, update, "Export")) return false;
  WriteTags(*this, h, fs, includePath, calPath);
  if (!h.Save(fs, includePath, false)) return Log("Export", "cannot save the include file " + toutf8(includePath));
  // The images are left out here because WriteTags has put them into files of their own.
  return Save(fs, calPath, kNoBackgrounds);
}

// Writes no calibration file: calPath only supplies the name for the CAFile tag. Background images
// are written again, as in Export.
bool CRCalFile::UpdateInclude(IFileSystem* fs, const std::wstring& includePath, const std::wstring& calPath) const {
  if (fs == nullptr) return false;
  CSAFFile h;
  if (!StartHeader(h, fs, includePath, true, "UpdateInclude")) return false;
  WriteTags(*this, h, fs, includePath, calPath);
  return h.Save(fs, includePath, false);
}

// Loads the calibration file the header names, then applies the tags that differ from it. A
// failure before Load leaves the document as it was; a failed Load leaves it empty.
bool CRCalFile::Import(IFileSystem* fs, const std::wstring& includePath) {
  if (fs == nullptr) return false;
  CSAFFile h;
  if (!h.Load(fs, includePath)) return Log("Import", "cannot load the include file " + toutf8(includePath));
  const std::optional<std::string> calName = h.GetTagValue("CAFile");
  if (!calName) return Log("Import", "the include file names no calibration file (CAFile)");
  const std::optional<std::wstring> calPath =
      path::ResolveSideFile(path::SideFileFolder(includePath), towide(*calName), '/');
  if (!calPath)
    return Log("Import", "the calibration file \"" + *calName + "\" lies outside the include file's folder");
  if (!Load(fs, *calPath, kNoBackgrounds)) return false;

  const auto tag = [&h](const char* name) { return h.GetTagValue(name); };
  // Both limits must be present. One changed limit is enough to override the pair.
  const auto up = tag("SBPUp"), lo = tag("SBPLo");
  if (up && lo && !(TagValueMatches(*up, bandpassHigh) && TagValueMatches(*lo, bandpassLow)))
    SetOverrideBandpass(double_from_ascii(*lo), double_from_ascii(*up), true);
  const auto horz = tag("IHFOV"), vert = tag("IVFOV");
  if (horz && vert && !(fovValid && TagValueMatches(*horz, fovHorz) && TagValueMatches(*vert, fovVert)))
    SetFOV(double_from_ascii(*horz), double_from_ascii(*vert), true);
  const auto range = tag("SltRng");
  // The local variable hides the member of the same name, hence this->range.
  if (range && !(rangeValid && TagValueMatches(*range, this->range))) SetRange(double_from_ascii(*range), true);

  // The calibration file decides the number of pages; tags with a higher suffix are not read.
  for (size_t n = 0; n < pageCount(); ++n) {
    const PageTags tags(h, n);
    const int index = static_cast<int>(n);
    SCalPage& page = *pages[n];
    if (const auto tp = tags("TPFact"); tp && !(page.tpfactValid && TagValueMatches(*tp, page.tpfact)))
      SetTPFact(index, double_from_ascii(*tp), true);
    ImportBackground(*this, tags, index, fs, includePath);
    ImportPolynomial(tags, "PolyOrder", "Coeff", page.polyOrder, page.coeffs, rcal::kMaxPolyOrder, h.nTags(),
                     [&](int order, const double* v) { SetOverrideCoefficients(index, order, v, true); });
    ImportPolynomial(tags, "TempPolyOrder", "TempCoeff", page.tempPolyOrder, page.tempCoeffs, rcal::kMaxTempPolyOrder,
                     h.nTags(),
                     [&](int order, const double* v) { SetOverrideTempCoefficients(index, order, v, true); });
  }
  return true;
}

bool CRCalFile::ExportBackgroundFile(int page, uint32_t width, uint32_t height, IFileSystem* fs,
                                     const std::wstring& path) const {
  std::shared_ptr<ITypedBuffer> data;
  if (!GetBackgroundFile(page, width, height, data)) return false;
  // The legacy image holds 16-bit sizes; a larger image fails the writer's size check.
  return SaveLegacyImage(fs, path, static_cast<uint16_t>(width), static_cast<uint16_t>(height), data);
}

// The image is read completely before the page is touched, so an unreadable file leaves the
// document unchanged.
bool CRCalFile::ImportBackgroundFile(int page, IFileSystem* fs, const std::wstring& path) {
  uint16_t width = 0, height = 0;
  std::shared_ptr<ITypedBuffer> data;
  return LoadLegacyImage(fs, path, width, height, data) && AddBackgroundFile(page, width, height, data);
}

bool CRCalFile::ImportPreset(const CRCalFile& source, int sourcePage, int page) {
  // The cast turns a negative page into a large number, so one comparison admits just 0 to 7. Both
  // checks come before any change to this document.
  if (sourcePage < 0 || static_cast<size_t>(sourcePage) >= source.pageCount() || static_cast<unsigned>(page) > 7)
    return false;
  // A shared pointer of its own, not a reference into the list: source may be this same document,
  // whose page list can grow below.
  const std::shared_ptr<SCalPage> from = source.pages[static_cast<size_t>(sourcePage)];
  while (pageCount() < static_cast<size_t>(page) + 1) AddPage();
  // The page list is public: a caller may have left empty slots in it.
  for (std::shared_ptr<SCalPage>& slot : pages)
    if (!slot) slot = std::make_shared<SCalPage>(this);
  SCalPage& target = *pages[static_cast<size_t>(page)];
  // Copying a page onto itself is skipped, but the page is still updated.
  if (&target != from.get()) target.CopyFrom(*from);
  target.Update(true);
  return true;
}

}  // namespace tqa
