// The legacy include and calibration files of a calibration document: the tags Export
// writes (page 0's bare names, pages too small to write, backgrounds, update mode), Import
// of them with the precision rule of TagValueMatches (against a Python model), the page-0
// fallbacks, foreign tags kept, side-file names that leave the include file's folder,
// hostile orders, background image files, ImportPreset and the reserved names.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "logcapture.h"
#include "memfilesystem.h"
#include "support.h"
#include "tqa/rcalfile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"

namespace {

using tqa::CRCalFile;
using tqa::CSAFFile;
using EBackgroundType = CRCalFile::EBackgroundType;

// Pixel i holds i * 7 + seed, so one pixel tells both its position and which image it came from:
// index 5 of the 4 by 3 image with seed 1 is 36. The export test relies on this formula.
std::shared_ptr<tqa::ITypedBuffer> Image(uint32_t w, uint32_t h, int seed) {
  auto b = tqa::AllocTypedBuffer(tqa::EDataType::Int16, w * h);
  for (uint32_t i = 0; i < w * h; ++i) b->int16()[i] = static_cast<int16_t>(i * 7 + seed);
  return b;
}

// Three pages: page 0 fitted with a fixed background and a TP factor, page 1 fitted with
// two background images, page 2 with a single point (too few for its polynomial).
CRCalFile MakeDoc() {
  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  doc.SetFOV(24.5, 18.25, true);
  doc.SetRange(100.4, true);
  doc.SetTag("Maker", "bench");
  for (int n = 0; n < 3; ++n) {
    auto page = doc.AddPage();
    const int points = n == 2 ? 1 : 4;
    for (int k = 0; k < points; ++k) {
      // Temperatures run 10, 35, 60, 85 on the pages with four points.
      const double t = 10.0 + 25.0 * k;
      // The signal is a straight line in radiance plus a small bend, 3 * k * k, which adds 0, 3,
      // 12 and 27, so the points do not lie exactly on a line. Adding n shifts each page, which
      // keeps a mix-up of pages from going unnoticed.
      page->AddPoint(t, 0.98, 1000 + 50000 * doc.CalcRadiance(t, 0.98) + 3 * k * k + n, true);
    }
    page->tags.push_back({"Lens", fmt::format("L{}", n)});
  }
  doc.SetTPFact(0, 1.25, true);
  doc.SetBackgroundType(0, EBackgroundType::value);
  doc.SetBackgroundValue(0, 12.5);
  doc.SetBackgroundType(1, EBackgroundType::file);
  // Order matters for these two images: Export writes just the first one added, and later tests
  // tell them apart by their sizes, 4 by 3 and 2 by 2.
  doc.AddBackgroundFile(1, 4, 3, Image(4, 3, 1));
  doc.AddBackgroundFile(1, 2, 2, Image(2, 2, 2));
  return doc;
}

// The include file's tags as name=value lines, HdSize and Group lines left out.
std::string Tags(tqatest::MemFileSystem& fs, const std::wstring& path) {
  CSAFFile h;
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(h.Load(&fs, path));
  std::string out;
  for (unsigned i = 0; i < h.nTags(); ++i)
    if (h[i].name != "HdSize" && h[i].name != "Group" && h[i].name != "DATA")
      out += h[i].name + "=" + h[i].value + "\n";
  return out;
}

bool Has(const std::string& tags, const std::string& line) {
  // The newlines around the needle force a match of a whole line. "BgFile_0=" therefore requires
  // an empty value, and "BgValu_1=0" is not satisfied by "BgValu_1=0.5". The newline put before
  // the tags lets the first line match as well.
  return ("\n" + tags).find("\n" + line + "\n") != std::string::npos;
}

std::string PageTagsOf(const CRCalFile& doc, int n) {
  // The tags are joined in their stored order, so comparing two results checks the order as well
  // as names and values.
  std::string out;
  for (const auto& t : doc.page(n)->tags) out += t.name + "=" + t.value + ";";
  return out;
}

// Rewrites tags of a saved include file.
void EditInclude(tqatest::MemFileSystem& fs, const std::wstring& path,
                 const std::vector<std::pair<std::string, std::string>>& set,
                 const std::vector<std::string>& remove = {}) {
  CSAFFile h;
  ASSERT_TRUE(h.Load(&fs, path));
  // Values are set before tags are removed, so a name given in both lists ends up absent. Setting
  // a name the file does not have adds it.
  for (const auto& [name, value] : set) h[name] = value;
  for (const auto& name : remove) h.RemoveTag(name);
  ASSERT_TRUE(h.Save(&fs, path, false));
}

}  // namespace

TEST(RCalLegacy, ExportWritesThePagesThatHaveEnoughPoints) {
  const CRCalFile doc = MakeDoc();
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(doc.Export(&fs, L"c/calib.cal", false));
  const std::string tags = Tags(fs, L"c/calib.inc");
  for (const char* line : {"SBPLo=3",         "SBPUp=5",       "IHFOV=24.5",
                           "IVFOV=18.25",     "SltRng=100.4",  "Maker=bench",
                           "EuRaw_0=Raw",     "StdUnt_0=17",   "DaUnit_0=W/(sr-cm^2)",
                           "BgType_0=fix",    "BgValu_0=12.5", "BgFile_0=",
                           "TPFact_0=1.25",   "TPFact=1.25",   "PolyOrder_0=1",
                           "BgType_1=file",   "BgValu_1=0",    "BgFile_1=calib-PS1.bgimg",
                           "Lens_0=L0",       "Lens_1=L1",     "Lens_2=L2",
                           "CAFile=calib.cal"})
    EXPECT_TRUE(Has(tags, line)) << line << "\n" << tags;
  // Page 0 writes the bare names too, the others only the suffixed ones; page 2 has one
  // point for its polynomial of order 1 and writes only its page tags.
  std::vector<double> c0;
  doc.GetCoefficients(0, c0);
  ASSERT_EQ(c0.size(), 2u);
  CSAFFile h;
  ASSERT_TRUE(h.Load(&fs, L"c/calib.inc"));
  // The suffixed and the bare coefficient must be the same text, not merely close numbers.
  EXPECT_EQ(h["Coeff1_0"].ToString(), h["Coeff1"].ToString());
  // The comparison is exact on purpose: the tag has to carry enough digits for the text to read
  // back as the same double.
  EXPECT_EQ(std::stod(h["Coeff1_0"].ToString()), c0[1]);
  int tempOrder = 0;
  doc.GetTempPolyOrder(0, tempOrder);
  EXPECT_EQ(h["TempPolyOrder_0"].ToString(), std::to_string(tempOrder));
  std::vector<double> t0;
  doc.GetTempCoefficients(0, t0);
  ASSERT_FALSE(t0.empty());
  // This reads the highest temperature coefficient through its bare name; the next check makes
  // sure that no coefficient follows it.
  EXPECT_EQ(std::stod(h[fmt::format("TempCoeff{}", t0.size() - 1)].ToString()), t0.back());
  EXPECT_FALSE(h[fmt::format("TempCoeff{}_0", t0.size())].Exists());
  EXPECT_TRUE(h["Coeff0_1"].Exists());
  // Not each tag of page 0 has a bare twin: TPFact and the coefficients do, PolyOrder and BgType
  // do not. TPFact_1 is absent because page 1 was given no TP factor, and the names ending in _2
  // because page 2 has too few points.
  for (const char* absent : {"TPFact_1", "EuRaw_2", "PolyOrder_2", "BgType_2", "Coeff0_2", "PolyOrder", "BgType"})
    EXPECT_FALSE(h[absent].Exists()) << absent;

  // The first background image of page 1 is written beside the include file; the
  // calibration file is the binary form without images.
  ASSERT_NE(fs.Get(L"c/calib-PS1.bgimg"), nullptr);
  EXPECT_EQ(fs.Get(L"c/calib-PS0.bgimg"), nullptr);
  CRCalFile imported;
  // ImportBackgroundFile needs an existing page to put the image on, so an empty one is added
  // first.
  imported.AddPage();
  ASSERT_TRUE(imported.ImportBackgroundFile(0, &fs, L"c/calib-PS1.bgimg"));
  std::vector<double> pixels;
  ASSERT_TRUE(imported.GetBackgroundFile(0, 4, 3, pixels));
  // 36 at index 5 proves that this is the image made with seed 1, the first one of page 1.
  EXPECT_EQ(pixels[5], 5 * 7 + 1);
  CRCalFile cal;
  ASSERT_TRUE(cal.Load(&fs, L"c/calib.cal", 0));
  EXPECT_EQ(cal.pageCount(), 3u);
  // The images travel solely as side files. Later tests build on this: an image found after an
  // import must have come through the BgFile tag.
  EXPECT_FALSE(cal.HasBackgroundFile(1));
}

TEST(RCalLegacy, ExportPathsAndADocumentWithoutPages) {
  CRCalFile doc;
  doc.SetTag("Only", "tag");
  // The three paths cover an extension that is replaced, a missing one that is added, and a dot in
  // the folder name that must not be taken for the start of an extension.
  for (const auto& [path, inc, cal] : std::vector<std::tuple<std::wstring, std::wstring, std::wstring>>{
           {L"C:/x/calib.cal", L"C:/x/calib.inc", L"C:/x/calib.cal"},
           {L"C:/x/calib", L"C:/x/calib.inc", L"C:/x/calib.cal"},
           {L"C:/x.y/calib", L"C:/x.y/calib.inc", L"C:/x.y/calib.cal"}}) {
    // A fresh file system for each path, so a file found below cannot be left over from the case
    // before.
    tqatest::MemFileSystem fs;
    ASSERT_TRUE(doc.Export(&fs, path, false));
    ASSERT_NE(fs.Get(inc), nullptr);
    ASSERT_NE(fs.Get(cal), nullptr);
    // Sorted by the tag dictionary's order, which holds none of them.
    EXPECT_EQ(Tags(fs, inc), "CAFile=calib.cal\nOnly=tag\nSBPLo=3\nSBPUp=5\n");
  }
}

TEST(RCalLegacy, UpdateModeKeepsForeignTags) {
  CRCalFile doc = MakeDoc();
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(doc.Export(&fs, L"c/calib", false));
  EditInclude(fs, L"c/calib.inc", {{"Operator", "someone"}});
  // Page 1 loses its points: it is no longer written, and its old tags stay in update mode.
  while (doc.page(1)->pointCount() > 1) doc.page(1)->RemovePointAt(0);
  // Page 1 now has a single point and is skipped like page 2, so its EuRaw_1 can only be the tag
  // that the first export wrote.
  ASSERT_TRUE(doc.Export(&fs, L"c/calib", true));
  std::string tags = Tags(fs, L"c/calib.inc");
  EXPECT_TRUE(Has(tags, "Operator=someone")) << tags;
  EXPECT_TRUE(Has(tags, "EuRaw_1=Raw")) << tags;
  // Without update mode the include file is built anew, which drops both the foreign tag and the
  // stale tags of page 1.
  ASSERT_TRUE(doc.Export(&fs, L"c/calib", false));
  tags = Tags(fs, L"c/calib.inc");
  EXPECT_FALSE(Has(tags, "Operator=someone")) << tags;
  EXPECT_FALSE(Has(tags, "EuRaw_1=Raw")) << tags;

  // UpdateInclude writes the include file alone, naming the calibration file given.
  fs.RemoveFile(L"c/calib.cal");
  // The old calibration file was removed first, so finding it again would show that this call
  // wrote it. CAFile receives the file name without its folder.
  ASSERT_TRUE(doc.UpdateInclude(&fs, L"c/calib.inc", L"elsewhere/other.cal"));
  EXPECT_TRUE(Has(Tags(fs, L"c/calib.inc"), "CAFile=other.cal"));
  EXPECT_EQ(fs.Get(L"c/calib.cal"), nullptr);
  // An include file that does not load is not replaced.
  fs.Put(L"c/broken.inc", std::string("no header here"));
  // The failure has to come before the calibration file is written, so that a failed update does
  // not leave one half of the pair behind.
  EXPECT_FALSE(doc.Export(&fs, L"c/broken", true));
  EXPECT_EQ(fs.Get(L"c/broken.cal"), nullptr);
}

// In a folder, and right under the root, whose side files are the root's and not the
// working folder's.
TEST(RCalLegacy, ImportOfAnExportGivesTheDocumentBackWithoutOverrides) {
  for (const std::wstring stem : {L"c/calib", L"/calib"}) {
    SCOPED_TRACE(tqa::toutf8(stem));
    const CRCalFile doc = MakeDoc();
    tqatest::MemFileSystem fs;
    ASSERT_TRUE(doc.Export(&fs, stem, false));
    CRCalFile back;
    ASSERT_TRUE(back.Import(&fs, stem + L".inc"));
    ASSERT_EQ(back.pageCount(), 3u);
    // The include values agree with those of the calibration file, and agreement must not set an
    // override; otherwise a plain round trip would freeze the fitted values.
    EXPECT_FALSE(back.bandpassOverrideValid);
    EXPECT_EQ(back.range, 100.4);
    for (int n = 0; n < 3; ++n) {
      EXPECT_FALSE(back.page(n)->coeffsOverrideValid) << n;
      EXPECT_FALSE(back.page(n)->tempCoeffsOverrideValid) << n;
      EXPECT_EQ(PageTagsOf(back, n), PageTagsOf(doc, n));
    }
    EXPECT_EQ(back.page(0)->backgroundType, EBackgroundType::value);
    EXPECT_EQ(back.page(0)->backgroundValue, 12.5);
    EXPECT_TRUE(back.page(0)->tpfactValid);
    EXPECT_EQ(back.page(1)->backgroundType, EBackgroundType::file);
    EXPECT_TRUE(back.HasBackgroundFile(1, 4, 3));
    EXPECT_FALSE(back.HasBackgroundFile(1, 2, 2));  // only the first image travels
    // Page 2 wrote no BgType tag, so its type has to come from the calibration file.
    EXPECT_EQ(back.page(2)->backgroundType, doc.page(2)->backgroundType);
  }
}

TEST(RCalLegacy, ImportAppliesTheIncludeValuesThatDiffer) {
  const CRCalFile doc = MakeDoc();
  std::vector<double> c0, t1;
  doc.GetCoefficients(0, c0);
  doc.GetTempCoefficients(1, t1);
  // Each case is a set of edits to a freshly exported include file, and a check on the document
  // that Import then builds from it.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> remove;
    std::function<void(const CRCalFile&)> check;
  };
  // A value that agrees within the digits of its text leaves the calibration file's more exact one
  // alone. "100" is compatible with 100.4, so the range stays 100.4; "100.0" claims a decimal that
  // 100.4 contradicts, so the range becomes 100.0.
  const std::vector<Case> cases = {
      {"range written with fewer digits",
       {{"SltRng", "100"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.range, 100.4); }},
      {"range written with more digits",
       {{"SltRng", "100.0"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.range, 100.0); }},
      {"empty range", {{"SltRng", ""}}, {}, [](const CRCalFile& d) { EXPECT_EQ(d.range, 0.0); }},
      {"band",
       {{"SBPLo", "3.5"}},
       {},
       [](const CRCalFile& d) {
         // One differing edge is enough to override the band, and the override carries both edges:
         // the low one becomes 3.5 and the high one stays 5.
         EXPECT_TRUE(d.bandpassOverrideValid);
         EXPECT_EQ(d.bandpassOverrideLow, 3.5);
         EXPECT_EQ(d.bandpassOverrideHigh, 5.0);
       }},
      {"field of view",
       {{"IVFOV", "18.3"}},
       {},
       [](const CRCalFile& d) {
         // The field of view has no override flag here; the value itself is replaced, each
         // direction on its own. 18.3 is taken even though 18.25 is just half a unit of its last
         // digit away.
         EXPECT_EQ(d.fovVert, 18.3);
         EXPECT_EQ(d.fovHorz, 24.5);
       }},
      {"tp factor, the suffixed name wins",
       {{"TPFact_0", "2.5"}, {"TPFact", "9"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(0)->tpfact, 2.5); }},
      {"tp factor from the bare name on page 0",
       {{"TPFact", "3.5"}},
       {"TPFact_0"},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(0)->tpfact, 3.5); }},
      {"the bare name only on page 0",
       {{"BgType", "none"}},
       {"BgType_1"},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(1)->backgroundType, EBackgroundType::file); }},
      {"fix without a value keeps the page",
       {{"BgType_0", "fix"}},
       {"BgValu_0", "BgValu"},
       [](const CRCalFile& d) {
         // Both names have to be removed for this case, since page 0 falls back to the bare one.
         // With no number to go with "fix", the type and value of the calibration file stand.
         EXPECT_EQ(d.page(0)->backgroundType, EBackgroundType::value);
         EXPECT_EQ(d.page(0)->backgroundValue, 12.5);
       }},
      {"fix with another value",
       {{"BgValu_0", "7"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(0)->backgroundValue, 7.0); }},
      {"a missing background image turns the background off",
       {{"BgFile_1", "gone.bgimg"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(1)->backgroundType, EBackgroundType::none); }},
      {"a background image outside the folder is not read",
       {{"BgFile_1", "../c/calib-PS1.bgimg"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(1)->backgroundType, EBackgroundType::none); }},
      {"unknown background text",
       {{"BgType_0", "weird"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.page(0)->backgroundType, EBackgroundType::notSet); }},
      {"a coefficient that differs",
       {{"Coeff1_0", "123.5"}},
       {},
       [&](const CRCalFile& d) {
         EXPECT_TRUE(d.page(0)->coeffsOverrideValid);
         EXPECT_EQ(d.page(0)->overridePolyOrder, 1);
         // An override is a complete set: changing one coefficient also stores the unchanged c0[0]
         // next to 123.5.
         EXPECT_EQ(d.page(0)->overrideCoeffs, (std::vector<double>{c0[0], 123.5}));
       }},
      {"a missing coefficient hides what follows",
       {{"Coeff1_0", "123.5"}},
       {"Coeff0_0", "Coeff0"},
       [](const CRCalFile& d) { EXPECT_FALSE(d.page(0)->coeffsOverrideValid); }},
      {"another order, missing coefficients 0",
       {{"TempPolyOrder_1", "3"}},
       {},
       [&](const CRCalFile& d) {
         EXPECT_TRUE(d.page(1)->tempCoeffsOverrideValid);
         EXPECT_EQ(d.page(1)->overrideTempPolyOrder, 3);
         // Order 3 needs four coefficients while the file holds two for this page, so the last two
         // are filled with 0.
         EXPECT_EQ(d.page(1)->overrideTempCoeffs, (std::vector<double>{t1[0], t1[1], 0, 0}));
       }},
      {"a huge order is limited to the coefficients present",
       {{"PolyOrder_1", "2000000000"},
        {"Coeff2_1", "1"},
        {"Coeff3_1", "2"},
        {"Coeff4_1", "3"},
        {"Coeff5_1", "4"},
        {"Coeff6_1", "5"}},
       {},
       [](const CRCalFile& d) {
         // The export gave Coeff0_1 and Coeff1_1 and the case adds 2 to 6, which makes seven
         // coefficients and so order 6. The order read from the file must not decide the size of
         // the vector, or this text would ask for two billion entries.
         EXPECT_EQ(d.page(1)->overridePolyOrder, 6);
         EXPECT_EQ(d.page(1)->overrideCoeffs.size(), 7u);
       }},
      {"tags of pages the document lacks",
       {{"PolyOrder_5", "2"}, {"TPFact_5", "8"}},
       {},
       [](const CRCalFile& d) { EXPECT_EQ(d.pageCount(), 3u); }},
  };
  for (const Case& c : cases) {
    tqatest::MemFileSystem fs;
    ASSERT_TRUE(doc.Export(&fs, L"c/calib", false));
    EditInclude(fs, L"c/calib.inc", c.set, c.remove);
    CRCalFile back;
    // Import has to succeed in each case: odd values, missing images and tags of absent pages
    // change the result or are ignored, but do not make the load fail.
    ASSERT_TRUE(back.Import(&fs, L"c/calib.inc")) << c.what;
    // The checks run inside lambdas, whose failure messages would not say which case they belong
    // to without this trace.
    SCOPED_TRACE(c.what);
    c.check(back);
  }
}

TEST(RCalLegacy, TheCalibrationFileIsNamedRelativeToTheIncludeFile) {
  const CRCalFile doc = MakeDoc();
  tqatest::MemFileSystem fs;
  ASSERT_TRUE(doc.Export(&fs, L"C:/x/sub/calib", false));
  // The include file is copied one folder up, away from its side files, so both names have to be
  // changed to reach into sub.
  fs.Put(L"C:/x/calib.inc", *fs.Get(L"C:/x/sub/calib.inc"));
  EditInclude(fs, L"C:/x/calib.inc", {{"CAFile", "sub/calib.cal"}, {"BgFile_1", "sub/calib-PS1.bgimg"}});
  CRCalFile back;
  ASSERT_TRUE(back.Import(&fs, L"C:/x/calib.inc"));
  // The calibration file holds no images, so this one was read through the relative BgFile_1.
  EXPECT_TRUE(back.HasBackgroundFile(1, 4, 3));
  // "../x/sub/calib.cal" would lead back to a file that exists, so the refusal comes from the form
  // of the name and not from a missing file. Rooted names and names with a drive are refused as
  // well.
  for (const char* name : {"../x/sub/calib.cal", "/x/sub/calib.cal", "C:/x/sub/calib.cal", ""}) {
    EditInclude(fs, L"C:/x/calib.inc", {{"CAFile", name}});
    // A new capture for each name ties the message to the import just made.
    tqatest::LogCapture log;
    EXPECT_FALSE(back.Import(&fs, L"C:/x/calib.inc")) << name;
    EXPECT_NE(log.Take().find("outside"), std::string::npos) << name;
  }
  EditInclude(fs, L"C:/x/calib.inc", {}, {"CAFile"});
  EXPECT_FALSE(back.Import(&fs, L"C:/x/calib.inc"));
  EXPECT_FALSE(back.Import(&fs, L"C:/x/none.inc"));
}

TEST(RCalLegacy, TagValueMatchesAsPythonComputesIt) {
  std::vector<std::pair<std::string, double>> cases = {{"100", 100.4},
                                                       {"100.0", 100.4},
                                                       {"", 0},
                                                       {"", 1e-300},
                                                       {"abc", 0},
                                                       {"-", 0},
                                                       {"1e-3", 0.001},
                                                       {"1.50E+2", 150.2},
                                                       {"0.00012", 0.000123},
                                                       {"12345678901234567890", 12345678901234567890.0},
                                                       {"0.1000000000000000000001", 0.1},
                                                       {"-2.5", -2.5},
                                                       {"-2.5", -2.4},
                                                       {"7", std::nan("")}};
  std::mt19937 random(5);
  for (int i = 0; i < 200; ++i) {
    // The 32-bit random number is centred on zero and scaled by a power of two from -30 to 9, so x
    // covers both signs and magnitudes up to 2^40.
    const double x = std::ldexp(static_cast<double>(random()) - 2147483648.0, static_cast<int>(random() % 40) - 30);
    // From 1 to 18 significant digits, which goes past the 17 that are enough to identify a
    // double.
    const int digits = static_cast<int>(random() % 18) + 1;
    // The factor is 1, or 1 plus or minus a power of ten between 1 and 1e-16. The texts thus range
    // from exact through barely different to far off, down to 0 when 1 is subtracted.
    const double shown =
        x * (1 + (static_cast<int>(random() % 3) - 1) * std::pow(10.0, -static_cast<int>(random() % 17)));
    cases.push_back({fmt::format("{:.{}g}", shown, digits), x});
  }
  std::string input, ours;
  for (const auto& [text, x] : cases) {
    // fmt prints a double with the shortest text that reads back to the same value, so the Python
    // script works on the same x.
    input += fmt::format("{}\t{}\n", text, x);
    // One character per case, so a position in this string is the index of the case.
    ours += CRCalFile::TagValueMatches(text, x) ? "1" : "0";
  }
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("cases"), input);
  const std::string python = tqatest::Peer("tagvalue_matches.py", {dir.file("cases")});
  EXPECT_EQ(ours + "\n", python);
  // The random texts both match and miss.
  EXPECT_NE(ours.find('0', 14), std::string::npos);
  // The search starts at 14 to skip the fixed cases at the head of the table; adding or removing
  // one there means changing this number too.
  EXPECT_NE(ours.find('1', 14), std::string::npos);
  EXPECT_EQ(ours.substr(0, 4), "1010");  // the examples: 100 matches 100.4, 100.0 does not
}

TEST(RCalLegacy, ReservedNames) {
  // Reserved names are recognised whatever their case, with or without a page suffix.
  for (const char* name :
       {"tpfact_3", "COEFF7_2", "HdSize", "cafile", "Group", "SBPUp", "sbplo", "IHFOV", "IVFOV", "SltRng", "TPFact",
        "BgType_0", "bgfile_1", "BgValu_2", "PolyOrder", "TempPolyOrder_3", "Coeff0", "TempCoeff9_0", "tempcoeff3"})
    EXPECT_TRUE(CRCalFile::IsReservedTagName(name)) << name;
  // These mark the limits: page suffix 3 is reserved but 4 is not, Coeff needs a number, and the
  // two-digit 12 is too many. EuRaw and DaUnit are free although Export writes them.
  for (const char* name :
       {"TPFact_4", "Coeff12_0", "EuRaw_0", "DaUnit_1", "Coeff", "Coeff1_4", "TempCoeff", "Lens_0", "PolyOrder_10", ""})
    EXPECT_FALSE(CRCalFile::IsReservedTagName(name)) << name;
}

TEST(RCalLegacy, BackgroundFilesAndImportPreset) {
  CRCalFile doc = MakeDoc();
  tqatest::MemFileSystem fs;
  // Page and size together select the image, so this writes the second one of page 1 and not the
  // first.
  EXPECT_TRUE(doc.ExportBackgroundFile(1, 2, 2, &fs, L"d/small.bgimg"));
  EXPECT_FALSE(doc.ExportBackgroundFile(1, 3, 3, &fs, L"d/none.bgimg"));
  EXPECT_FALSE(doc.ExportBackgroundFile(7, 2, 2, &fs, L"d/none.bgimg"));
  EXPECT_TRUE(doc.ImportBackgroundFile(2, &fs, L"d/small.bgimg"));
  // The import was given no size, so 2 by 2 must have been read from the file.
  EXPECT_TRUE(doc.HasBackgroundFile(2, 2, 2));
  EXPECT_FALSE(doc.ImportBackgroundFile(2, &fs, L"d/missing.bgimg"));
  EXPECT_FALSE(doc.ImportBackgroundFile(9, &fs, L"d/small.bgimg"));

  CRCalFile target;
  // The target has no pages yet; asking for page 3 creates pages 0 to 2 empty in front of it.
  ASSERT_TRUE(target.ImportPreset(doc, 0, 3));
  ASSERT_EQ(target.pageCount(), 4u);
  EXPECT_EQ(target.page(0)->pointCount(), 0u);
  EXPECT_EQ(target.page(3)->pointCount(), 4u);
  EXPECT_EQ(PageTagsOf(target, 3), PageTagsOf(doc, 0));
  // The page must point to its new document; an owner copied along with the rest would still refer
  // to the source.
  EXPECT_EQ(target.page(3)->owner, &target);
  EXPECT_FALSE(target.ImportPreset(doc, 0, 8));
  EXPECT_FALSE(target.ImportPreset(doc, 0, -1));
  // The source has pages 0 to 2, so 3 is just past its end.
  EXPECT_FALSE(target.ImportPreset(doc, 3, 0));
  EXPECT_FALSE(target.ImportPreset(doc, -1, 0));
  // The refused calls must not have added pages on their way to failing.
  EXPECT_EQ(target.pageCount(), 4u);
}
