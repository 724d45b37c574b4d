// What the calibration document computes: band integrals against scipy's quad, the
// spectral response and its working axis, MODTRAN and additional responses, point
// radiances, fits, lookup tables, ranges, the R/B/F fit against known constants and
// scipy's curve_fit, and which edits recompute what.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "rcal_checks.h"
#include "support.h"
#include "tqa/curvemath.h"
#include "tqa/rcalfile.h"

namespace {

using tqa::CRCalFile;
using Status = CRCalFile::EResponseStatus;
using Flags = CRCalFile::EModtranFlags;
using Vec = std::vector<double>;

// A MODTRAN table of ascending wavenumbers over 3 to 5.5 um, as the reader expects it.
std::string ModtranTable(Vec& wavenumber, Vec& tau, Vec& path) {
  std::string text = " MODTRAN output\n  FREQ  TOT TRANS  PTH THRML\n";
  for (double nu = 1800; nu <= 3400; nu += 40) {
    wavenumber.push_back(nu);
    tau.push_back(0.55 + 0.4 * std::sin(nu / 170.0) * std::sin(nu / 170.0));
    path.push_back(1e-7 * (1.0 + std::cos(nu / 90.0)));
    text += fmt::format(" {} {} {}\n", nu, tau.back(), path.back());
  }
  return text + " -9999.\n";
}

struct Band {
  double quad, fa, fb;
  // The right-value rectangle sum over the axis agrees with the integral up to its
  // first-order term and what is left of O(h^2).
  ::testing::AssertionResult Matches(double sum, double h) const {
    const double expected = quad + 0.5 * h * (fb - fa);
    if (std::fabs(sum - expected) <= 2e-5 * std::fabs(expected) + 1e-15) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sum << " against " << expected << " (quad " << quad << ")";
  }
};

// The document's curves handed to tests/peers/rcal_band.py.
void AddCase(peercheck::Cases& cases, const CRCalFile& doc, double t, double e) {
  const auto& axis = doc.adjustedSpectralResponse.wavelength;
  auto& c = cases.Add("band")
                .Number("a", axis.front())
                .Number("b", axis.back())
                .Number("t", t)
                .Number("e", e)
                .Numbers("rx", doc.spectralResponse.wavelength)
                .Numbers("ry", doc.spectralResponse.value);
  if (doc.additionalResponseCount() > 0)
    c.Numbers("ax", doc.additionalResponse(0)->source.wavelength).Numbers("ay", doc.additionalResponse(0)->source.value);
  if (doc.modtranStatus == Status::Ok)
    c.Numbers("mx", doc.modtranTotalTrans.wavelength)
        .Numbers("mt", doc.modtranTotalTrans.value)
        .Numbers("mp", doc.modtranPathThermal.value)
        .Int("tot", doc.totTransEnabled)
        .Int("path", doc.pathThrmlEnabled);
}

Band At(const Vec& row, int k) { return Band{row[3 * k], row[3 * k + 1], row[3 * k + 2]}; }

TEST(RCalCompute, NewDocumentIntegratesToNothing) {
  CRCalFile doc;
  EXPECT_EQ(doc.CalcRadiance(25, 1), 0.0);
  EXPECT_EQ(doc.CalcTao(), 1.0);
  EXPECT_EQ(doc.CalcPathThermal(), 0.0);
  auto page = doc.AddPage();
  page->AddPoint(20, 1, 100, true);
  page->AddPoint(40, 1, 200, true);
  EXPECT_EQ(page->points[0]->radiance, 0.0);
  EXPECT_EQ(page->coeffsR2, 0.0);
}

TEST(RCalCompute, TophatAgainstQuad) {
  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 0.001);
  const auto& axis = doc.adjustedSpectralResponse.wavelength;
  ASSERT_EQ(axis.size(), 2001u);
  EXPECT_EQ(axis.front(), 3.0);
  EXPECT_EQ(axis.back(), 5.0);
  EXPECT_EQ(doc.adjustedSpectralResponse.value, Vec(2001, 1.0));
  EXPECT_EQ(doc.bandpassLow, 3.0);
  EXPECT_EQ(doc.bandpassHigh, 5.0);
  // The sum is the right-value rectangle rule over the Planck curve.
  Vec planck;
  tqa::Planck(axis, planck, 25, 1);
  EXPECT_EQ(doc.CalcRadiance(25, 1), tqa::IntegrateRectTR(axis, planck));

  const double cases[][2] = {{-20, 1}, {25, 1}, {100, 0.5}, {500, 0.9}};
  peercheck::Cases peer;
  for (const auto& c : cases) AddCase(peer, doc, c[0], c[1]);
  const auto rows = peer.Run("rcal_band.py");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double h = axis[1] - axis[0];
    EXPECT_TRUE(At(rows[i], 0).Matches(doc.CalcRadiance(cases[i][0], cases[i][1]), h)) << cases[i][0];
    EXPECT_EQ(doc.CalcRadianceNoModtran(cases[i][0], cases[i][1]), doc.CalcRadiance(cases[i][0], cases[i][1]));
  }
}

TEST(RCalCompute, ResponseFileBandAndAxis) {
  tqatest::TempDir dir;
  CRCalFile doc;
  const std::string path = rcaltest::WriteTable(dir, "r.xy", {3.0, 3.5, 4.0, 4.5, 5.0}, {0.1, 0.3, 0.5, 0.3, 0.1});
  ASSERT_EQ(doc.SetSpectralResponseFile(path), Status::Ok);
  EXPECT_EQ(doc.spectralResponseType(), CRCalFile::ESpectralResponseType::file);
  EXPECT_EQ(doc.spectralResponse.value, (Vec{0.2, 0.6, 1.0, 0.6, 0.2}));  // normalised
  EXPECT_EQ(doc.bandpassLow, 3.5);
  EXPECT_EQ(doc.bandpassHigh, 4.5);
  const auto& axis = doc.adjustedSpectralResponse.wavelength;
  ASSERT_EQ(axis.size(), 201u);
  EXPECT_EQ(axis.front(), 3.0);
  EXPECT_EQ(axis.back(), 5.0);

  // A value of exactly half the maximum is not above it.
  CRCalFile half;
  ASSERT_EQ(half.SetSpectralResponseFile(rcaltest::WriteTable(dir, "h.xy", {3, 3.5, 4, 4.5, 5}, {0.25, 0.5, 1, 0.5, 0.25})),
            Status::Ok);
  EXPECT_EQ(half.bandpassLow, 4.0);
  EXPECT_EQ(half.bandpassHigh, 4.0);

  // A table listed from long to short wavelengths gives the same document.
  CRCalFile reversed;
  ASSERT_EQ(reversed.SetSpectralResponseFile(
                rcaltest::WriteTable(dir, "d.xy", {5.0, 4.5, 4.0, 3.5, 3.0}, {0.1, 0.3, 0.5, 0.3, 0.1})),
            Status::Ok);
  EXPECT_EQ(reversed.adjustedSpectralResponse.value, doc.adjustedSpectralResponse.value);
  EXPECT_EQ(reversed.CalcRadiance(40, 1), doc.CalcRadiance(40, 1));

  peercheck::Cases peer;
  AddCase(peer, doc, 40, 1);
  AddCase(peer, doc, 300, 0.7);
  const auto rows = peer.Run("rcal_band.py");
  EXPECT_TRUE(At(rows[0], 0).Matches(doc.CalcRadiance(40, 1), axis[1] - axis[0]));
  EXPECT_TRUE(At(rows[1], 0).Matches(doc.CalcRadiance(300, 0.7), axis[1] - axis[0]));
}

TEST(RCalCompute, ResponseFilesThatCannotBeUsed) {
  tqatest::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    Status status;
  };
  tqatest::WriteFile(dir.file("bad.xy"), std::string("3 1\nthree\n"));
  const Case cases[] = {
      {"missing", dir.file("none.xy"), Status::FileNotFound},
      {"a folder", dir.path(), Status::FileNotFound},
      {"one row", rcaltest::WriteTable(dir, "one.xy", {4}, {1}), Status::TooFewSamples},
      {"a line of one field", dir.file("bad.xy"), Status::ReadFailed},
  };
  for (const Case& c : cases) {
    CRCalFile doc;
    doc.SetSpectralResponseTophat(3, 5, 0.01);
    const double before = doc.CalcRadiance(30, 1);
    EXPECT_EQ(doc.SetSpectralResponseFile(c.path), c.status) << c.name;
    EXPECT_EQ(doc.spectralResponseStatus, c.status) << c.name;
    // The tophat of the stored values is in force again.
    EXPECT_EQ(doc.spectralResponseType(), CRCalFile::ESpectralResponseType::tophat) << c.name;
    EXPECT_TRUE(doc.tophatActive) << c.name;
    EXPECT_EQ(doc.adjustedSpectralResponse.wavelength.size(), 201u) << c.name;
    EXPECT_EQ(doc.CalcRadiance(30, 1), before) << c.name;
    EXPECT_EQ(doc.AddAdditionalResponse(c.path, true), c.status) << c.name;
    EXPECT_EQ(doc.additionalResponseCount(), 0u) << c.name;
  }
}

TEST(RCalCompute, AtmosphereAndAdditionalResponseAgainstQuad) {
  tqatest::TempDir dir;
  Vec nu, tau, path;
  tqatest::WriteFile(dir.file("atm.txt"), ModtranTable(nu, tau, path));
  CRCalFile doc;
  // A response that vanishes at both ends of its band.
  ASSERT_EQ(doc.SetSpectralResponseFile(rcaltest::WriteTable(dir, "r.xy", {3.0, 3.4, 4.0, 4.6, 5.0}, {0, 0.7, 1, 0.8, 0})),
            Status::Ok);
  ASSERT_EQ(doc.AddAdditionalResponse(rcaltest::WriteTable(dir, "f.xy", {2.9, 4.0, 5.1}, {0.9, 0.6, 0.95}), true),
            Status::Ok);
  const double free = doc.CalcRadiance(35, 0.95);
  // Flags without a loaded table change nothing.
  doc.SetModtranFlags(Flags::TotTrans | Flags::PathThrml);
  EXPECT_EQ(doc.CalcRadiance(35, 0.95), free);
  EXPECT_EQ(doc.CalcTao(), 1.0);
  ASSERT_EQ(doc.SetModtranFile(dir.file("atm.txt"), Flags::TotTrans | Flags::PathThrml), Status::Ok);
  EXPECT_EQ(doc.modtranTotalTrans.wavelength.size(), nu.size());
  EXPECT_EQ(doc.modtranPathThermal.wavelength, doc.modtranTotalTrans.wavelength);
  const auto& axis = doc.adjustedSpectralResponse.wavelength;
  const double h = axis[1] - axis[0];

  peercheck::Cases peer;
  const double temperatures[] = {0, 35, 250};
  for (double t : temperatures) AddCase(peer, doc, t, 0.95);
  const auto rows = peer.Run("rcal_band.py");
  for (size_t i = 0; i < std::size(temperatures); ++i) {
    EXPECT_TRUE(At(rows[i], 0).Matches(doc.CalcRadiance(temperatures[i], 0.95), h)) << temperatures[i];
    // The final curves: their rectangle sum is the band radiance, exactly.
    Vec w, v;
    doc.GetFinalPlanck(w, v, temperatures[i], 0.95);
    EXPECT_EQ(tqa::IntegrateRectTR(w, v), doc.CalcRadiance(temperatures[i], 0.95));
  }
  const double tao = (At(rows[0], 1).quad + 0.5 * h * (At(rows[0], 1).fb - At(rows[0], 1).fa)) /
                     (At(rows[0], 2).quad + 0.5 * h * (At(rows[0], 2).fb - At(rows[0], 2).fa));
  EXPECT_NEAR(doc.CalcTao(), tao, 2e-5 * tao);
  EXPECT_TRUE(At(rows[0], 3).Matches(doc.CalcPathThermal(), h));
  EXPECT_LT(doc.CalcTao(), 1.0);
  EXPECT_GT(doc.CalcPathThermal(), 0.0);

  Vec w, v;
  doc.GetFinalSpectralResponse(w, v);
  for (size_t i = 0; i < w.size(); i += 37)
    EXPECT_DOUBLE_EQ(v[i], doc.adjustedSpectralResponse.value[i] * doc.additionalResponse(0)->adjusted.value[i] *
                               doc.adjustedModtranTotalTrans.value[i]);
  // With path thermal in force, a reflected source of emissivity 0 adds the path term.
  const double path0 = doc.CalcRadiance(-273.15 + 1e-3, 0);
  EXPECT_GT(path0, 0.0);
  EXPECT_DOUBLE_EQ(doc.CalcRadianceEx(35, 1, 20, 0.8) - doc.CalcRadiance(35, 1), path0);
  // Without the atmosphere: the same as without the flags.
  doc.SetModtranFlags(Flags::None);
  EXPECT_EQ(doc.CalcRadiance(35, 0.95), free);
  EXPECT_EQ(doc.CalcRadianceNoModtran(35, 0.95), free);
  // A disabled additional response drops out.
  ASSERT_TRUE(doc.SetAdditionalResponseEnabled(0, false));
  EXPECT_GT(doc.CalcRadiance(35, 0.95), free);
  EXPECT_FALSE(doc.SetAdditionalResponseEnabled(1, true));
}

TEST(RCalCompute, PointRadiancesAndTheFit) {
  CRCalFile doc;
  doc.SetSpectralResponseTophat(8, 12, 0.01);
  auto page = doc.AddPage();
  // Counts exactly linear in radiance: the fit gives the line back.
  const double c0 = -2.5e-4, c1 = 3.0e-7;
  const auto counts = [&](double radiance) { return (radiance - c0) / c1; };
  for (double t : {10.0, 35.0, 70.0, 100.0}) page->AddPoint(t, 0.98, counts(doc.CalcRadiance(t, 0.98)), true);
  page->AddPoint(50, 0.98, 1e9, false);  // disabled: no part in the fit
  ASSERT_EQ(page->coeffs.size(), 2u);
  EXPECT_NEAR(page->coeffs[0], c0, 1e-12);
  EXPECT_NEAR(page->coeffs[1], c1, 1e-15);
  EXPECT_NEAR(page->coeffsR2, 1.0, 1e-12);
  EXPECT_EQ(page->points[2]->temperature, 50.0);  // sorted

  auto constant = page->AddPoint(40, 0.9, 0, CRCalFile::EReflectedRadianceType::constant, 1, 0, 0.001, false);
  EXPECT_EQ(constant->radiance, doc.CalcRadiance(40, 0.9) + 0.001);
  auto calculated = page->AddPoint(45, 0.9, 0, CRCalFile::EReflectedRadianceType::calculate, 0.7, 25, 0, false);
  EXPECT_EQ(calculated->radiance, doc.CalcRadiance(45, 0.9) + doc.CalcRadiance(25, 0.1 * 0.7));
  calculated->SetReflectedRadianceNone();
  EXPECT_EQ(calculated->radiance, doc.CalcRadiance(45, 0.9));

  std::vector<double> line;
  double r2 = 0;
  EXPECT_TRUE(page->CalcCoeffsForOrder(-1, line, r2));
  EXPECT_EQ(line.size(), 2u);
  EXPECT_TRUE(page->CalcCoeffsForOrder(2, line, r2));
  EXPECT_EQ(line.size(), 3u);
  EXPECT_FALSE(page->CalcTempCoeffsForOrder(0, line, r2));
  EXPECT_EQ(r2, 0.0);

  // Counts from radiance: the reverse line.
  std::vector<double> reverse;
  ASSERT_TRUE(page->CalcReverseCoefficients(reverse));
  EXPECT_NEAR(reverse[1] * c1, 1.0, 1e-9);
  // With an override of order 1 in force its coefficients are their own reverse here.
  const double ovr[] = {1.5, 2.5};
  doc.SetOverrideCoefficients(0, 1, ovr, true);
  ASSERT_TRUE(doc.GetReverseCoefficients(0, reverse));
  EXPECT_EQ(reverse, (Vec{1.5, 2.5}));
  // Of order 2: counts fitted against the override's radiances.
  const double quadratic[] = {1e-4, 2e-7, 1e-13};
  doc.SetOverrideCoefficients(0, 2, quadratic, true);
  ASSERT_TRUE(doc.GetReverseCoefficients(0, reverse));
  const double m = page->points[0]->measurement;
  EXPECT_NEAR(tqa::PolyValue(tqa::PolyValue(m, Vec(quadratic, quadratic + 3)), reverse), m, 1e-2 * m);
  double out[3] = {0, 0, -1};
  ASSERT_TRUE(doc.GetReverseCoefficients(0, out));
  EXPECT_EQ(out[2], -1.0);  // polyOrder + 1 values
}

TEST(RCalCompute, LookupTableAndItsFits) {
  CRCalFile doc;
  auto page = doc.AddPage();
  doc.SetSpectralResponseTophat(7.5, 13.5, 0.01);
  ASSERT_EQ(page->lookupRadiance.size(), 101u);  // 0 to 100 step 1, built by the tophat
  for (size_t i = 0; i < 101; i += 10) {
    EXPECT_EQ(page->lookupTemperature[i], static_cast<double>(i));
    EXPECT_EQ(page->lookupRadiance[i], doc.CalcRadiance(static_cast<double>(i), 1.0));
  }
  EXPECT_EQ(page->tempCoeffs.size(), 7u);
  EXPECT_GT(page->tempCoeffsR2, 0.999999);
  page->SetLookup(0, 5, 1, 0.9);
  ASSERT_EQ(page->lookupTemperature.size(), 10u);
  EXPECT_DOUBLE_EQ(page->lookupTemperature[1], 5.0 / 9.0);
  EXPECT_EQ(page->lookupTemperature.back(), 5.0);
  EXPECT_EQ(page->lookupRadiance[3], doc.CalcRadiance(page->lookupTemperature[3], 0.9));
  page->setTempPolyOrder(2);
  EXPECT_EQ(page->tempCoeffs.size(), 3u);
  std::vector<double> back;
  ASSERT_TRUE(page->CalcReverseTempCoefficients(back));
  EXPECT_NEAR(tqa::PolyValue(2.5, back), doc.CalcRadiance(2.5, 0.9), 1e-5 * doc.CalcRadiance(2.5, 0.9));
  // A step that gives no axis gives no table and no fit.
  page->SetLookup(0, 10, 0, 1);
  EXPECT_TRUE(page->lookupRadiance.empty());
  EXPECT_EQ(page->tempCoeffsR2, 0.0);
  EXPECT_EQ(doc.GetLookupSize(0), 0);
}

TEST(RCalCompute, StepsFromFilesAreBounded) {
  // A band and step that would ask for millions of samples get at most 65536: every band
  // integral, point and lookup row pays for each one.
  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 1e-7);
  const auto& axis = doc.adjustedSpectralResponse.wavelength;
  EXPECT_LE(axis.size(), 65536u);
  EXPECT_GT(axis.size(), 65000u);
  EXPECT_EQ(axis.front(), 3.0);
  EXPECT_EQ(axis.back(), 5.0);
  CRCalFile table;  // no response: the rows cost nothing here
  auto page = table.AddPage();
  page->SetLookup(-50, 1e6, 1e-3, 1);
  EXPECT_LE(page->lookupTemperature.size(), 65536u);
  EXPECT_GT(page->lookupTemperature.size(), 65000u);
  EXPECT_EQ(page->lookupTemperature.back(), 1e6);
  // Steps within the bound are taken as given.
  doc.SetSpectralResponseTophat(3, 5, 1e-4);
  EXPECT_EQ(axis.size(), 20001u);
}

TEST(RCalCompute, Range) {
  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  auto page = doc.AddPage();
  page->AddPoint(30, 1, 300, true);
  page->AddPoint(30, 1, 310, true);
  // All at one temperature: the range stays as it was.
  EXPECT_EQ(page->maxTemperature, 0.0);
  page->AddPoint(20, 1, 200, true);
  page->AddPoint(20, 1, 210, true);
  page->AddPoint(90, 1, 900, false);
  EXPECT_EQ(page->minTemperature, 20.0);
  EXPECT_EQ(page->minCounts, 200.0);  // the first of the two lowest
  EXPECT_EQ(page->maxTemperature, 30.0);
  EXPECT_EQ(page->maxCounts, 300.0);
  EXPECT_EQ(page->maxRadiance, doc.CalcRadiance(30, 1));
  page->SetManualRange(1, 2, 3, 4, 5, 6);
  page->points.back()->setEnabled(true);
  EXPECT_EQ(page->maxTemperature, 2.0);  // manual: not followed
  page->SetAutoRange();
  EXPECT_EQ(page->maxTemperature, 90.0);
}

// T = B / ln(R / S + F) with F 1.
double Rbf(double r, double b, double s) { return b / std::log(r / s + 1.0); }

TEST(RCalCompute, RbfFitRecoversKnownConstants) {
  // Start values come from the band 3 to 5: R0 = 2 * 11910.66 / 4^5, B0 = 14388.3 / 4.
  const double r0 = 2 * 11910.66 / std::pow(4.0, 5.0), b0 = 14388.3 / 4.0;
  const double r = 1.3 * r0, b = 0.93 * b0;
  std::mt19937 random(12345);
  std::normal_distribution<double> noise(0.0, 0.05);
  Vec signal, kelvin;
  std::string rows;
  for (int i = 0; i <= 60; ++i) {
    const double t = 250.0 + 5.0 * i;  // kelvin
    const double s = r / (std::exp(b / t) - 1.0);
    const double noisy = t + noise(random);
    signal.push_back(s);
    kelvin.push_back(noisy);
    rows += fmt::format("{}{},{}", i ? "|" : "", s, noisy - 273.15);
  }
  CRCalFile doc;
  ASSERT_TRUE(rcaltest::LoadText(
      doc, "<rcal revision=\"8\"><calPages><calPage><lookup>" + rows + "</lookup></calPage></calPages></rcal>"));
  auto page = doc.page(0);
  ASSERT_EQ(page->lookupRadiance.size(), 61u);
  page->setRbfEnabled(true);
  EXPECT_EQ(page->rbfF, 1.0);
  EXPECT_NEAR(page->rbfR / r, 1.0, 0.01);
  EXPECT_NEAR(page->rbfB / b, 1.0, 0.002);
  EXPECT_GT(page->rbfR2, 0.9999);

  // scipy's curve_fit on the same points.
  tqatest::TempDir dir;
  std::string text;
  for (size_t i = 0; i < signal.size(); ++i) text += fmt::format("{} {}\n", signal[i], page->lookupTemperature[i] + 273.15);
  tqatest::WriteFile(dir.file("points.txt"), text);
  const std::string fit = tqatest::Python(
      "import sys, numpy, scipy.optimize\n"
      "s, t = numpy.loadtxt(sys.argv[1], unpack=True)\n"
      "p, _ = scipy.optimize.curve_fit(lambda s, r, b: b / numpy.log(r / s + 1), s, t, p0=[float(sys.argv[2]), float(sys.argv[3])],"
      " xtol=1e-14, ftol=1e-14)\n"
      "print(repr(p[0]), repr(p[1]))\n",
      {dir.file("points.txt"), fmt::format("{}", r0), fmt::format("{}", b0)});
  const size_t space = fit.find(' ');
  ASSERT_NE(space, std::string::npos) << fit;
  EXPECT_NEAR(page->rbfR, std::stod(fit.substr(0, space)), 1e-6 * page->rbfR);
  EXPECT_NEAR(page->rbfB, std::stod(fit.substr(space + 1)), 1e-6 * page->rbfB);
  EXPECT_NEAR(Rbf(page->rbfR, page->rbfB, signal[30]), kelvin[30], 0.2);

  // Too few rows: the start values stay and R^2 is 0.
  ASSERT_TRUE(rcaltest::LoadText(doc, "<rcal revision=\"8\"><calPages><calPage><lookup>1e-3,20</lookup></calPage></calPages></rcal>"));
  doc.page(0)->setRbfEnabled(true);
  EXPECT_EQ(doc.page(0)->rbfR, r0);
  EXPECT_EQ(doc.page(0)->rbfB, b0);
  EXPECT_EQ(doc.page(0)->rbfF, 1.0);
  EXPECT_EQ(doc.page(0)->rbfR2, 0.0);
}

TEST(RCalCompute, EditsRecomputeWhatDependsOnThem) {
  tqatest::TempDir dir;
  Vec nu, tau, path;
  tqatest::WriteFile(dir.file("atm.txt"), ModtranTable(nu, tau, path));
  CRCalFile doc;
  auto page = doc.AddPage();
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  ASSERT_EQ(page->lookupRadiance.size(), 101u);
  auto a = page->AddPoint(20, 1, 1000, true);
  auto b = page->AddPoint(60, 1, 2000, true);
  const double ra = a->radiance;
  const auto coeffs = page->coeffs;
  const auto lookup = page->lookupRadiance;

  // The atmosphere: every point and the lookup table follow.
  ASSERT_EQ(doc.SetModtranFile(dir.file("atm.txt"), Flags::TotTrans), Status::Ok);
  EXPECT_LT(a->radiance, ra);
  EXPECT_NE(page->coeffs, coeffs);
  EXPECT_LT(page->lookupRadiance[50], lookup[50]);
  doc.SetModtranFlags(Flags::None);
  EXPECT_EQ(a->radiance, ra);
  EXPECT_EQ(page->coeffs, coeffs);

  // A setter that stores its own value again recomputes nothing: a measurement changed
  // without update stays out of the fit until something refits.
  b->setMeasurement(2500, false);
  b->setEmissivity(1.0, true);
  page->setPolyOrder(1);
  EXPECT_EQ(page->coeffs, coeffs);
  b->setEmissivity(0.9, true);
  EXPECT_NE(page->coeffs, coeffs);
  EXPECT_EQ(b->radiance, doc.CalcRadiance(60, 0.9));
  // setTemperature re-sorts.
  a->setTemperature(80);
  EXPECT_EQ(page->points[1], a);
  EXPECT_EQ(page->maxTemperature, 80.0);
  page->RemovePoint(a);
  EXPECT_EQ(page->pointCount(), 1u);
  EXPECT_EQ(page->coeffsR2, 0.0);  // one point: no line
  // Removing the additional response or the tophat's change refits every page.
  const double before = b->radiance;
  doc.SetSpectralResponseTophat(3, 4, 0.01);
  EXPECT_LT(b->radiance, before);
}

}  // namespace
