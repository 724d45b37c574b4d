// The calibration document as an editing object: life cycle and deep copies, pages,
// extraction and merging, tags, background images with their CRC (against Python's
// zlib), coefficient orders and getters, the point setters, and the handlers told of
// a new point order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rcal_checks.h"
#include "support.h"
#include "tqa/rcalfile.h"

namespace {

using tqa::CRCalFile;
using Vec = std::vector<double>;
using rcaltest::Saved;

// A document with a little of everything, computed.
void Fill(CRCalFile& doc) {
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  doc.SetTag("Lens", "25mm");
  doc.SetFOV(24, 18, true);
  // AddPage appends, so k is the new page's own index only when the document came in without
  // pages. The pages differ by k in the first temperature (20 or 21), the second measurement (3000
  // or 3001), the tag (a or b) and the image values, which is how later tests tell which page
  // ended up where.
  for (int k = 0; k < 2; ++k) {
    auto page = doc.AddPage();
    page->AddPoint(20 + k, 0.98, 1000, true);
    page->AddPoint(80, 0.97, 3000 + k, true);
    page->AddPoint(50, 0.95, 2000, false);
    page->tags.emplace_back("Filter", k ? "b" : "a");
    auto image = tqa::AllocTypedBuffer(tqa::EDataType::UInt16, 6);
    for (uint32_t i = 0; i < 6; ++i) image->uint16()[i] = static_cast<uint16_t>(i + k);
    doc.AddBackgroundFile(k, 3, 2, image);
  }
}

TEST(RCalDocument, Defaults) {
  CRCalFile doc;
  EXPECT_EQ(doc.revision, 7);
  EXPECT_EQ(doc.pageCount(), 0u);
  EXPECT_EQ(doc.spectralResponseStatus, CRCalFile::EResponseStatus::NotLoaded);
  EXPECT_EQ(doc.modtranStatus, CRCalFile::EResponseStatus::NotLoaded);
  EXPECT_FALSE(doc.tophatActive);
  EXPECT_EQ(doc.tophatStart, 3.0);
  EXPECT_EQ(doc.tophatEnd, 5.0);
  EXPECT_EQ(doc.tophatDelta, 0.001);
  EXPECT_EQ(doc.range, 1.0);
  EXPECT_EQ(doc.spectralResponseType(), CRCalFile::ESpectralResponseType::tophat);
  auto page = doc.AddPage();
  EXPECT_EQ(page->owner, &doc);
  EXPECT_EQ(page->polyOrder, 1);
  EXPECT_EQ(page->tempPolyOrder, 6);
  EXPECT_EQ(page->lookupEnd, 100.0);
  EXPECT_TRUE(page->autoRange);
  EXPECT_EQ(page->tpfact, 1.0);
  EXPECT_EQ(page->backgroundType, CRCalFile::EBackgroundType::notSet);
  auto point = page->AddPoint(1, 1, 1, false);
  EXPECT_EQ(point->reflectedEmissivity, 1.0);
  EXPECT_EQ(point->page(), page);

  Fill(doc);
  doc.Destroy();
  EXPECT_EQ(doc.revision, 0);
  EXPECT_EQ(doc.pageCount(), 0u);
  EXPECT_EQ(doc.tags.size(), 1u);  // Destroy keeps the settings
  // DefaultCal clears the settings that Destroy left behind, here the Lens tag and the field of
  // view, and brings the revision back from 0 to 7.
  doc.DefaultCal();
  EXPECT_TRUE(doc.tags.empty());
  EXPECT_FALSE(doc.fovValid);
  EXPECT_EQ(doc.revision, 7);
  EXPECT_FALSE(doc.spectralResponse.wavelength.empty());  // the curves keep their samples

  EXPECT_EQ(CRCalFile::AreaUnitsToString(CRCalFile::EAreaUnits::inSide), "in(side)");
  EXPECT_EQ(CRCalFile::AreaUnitsToString(static_cast<CRCalFile::EAreaUnits>(6)), "error");
  EXPECT_EQ(CRCalFile::DistanceUnitsToString(CRCalFile::EDistanceUnits::ft), "ft");
  EXPECT_EQ(CRCalFile::BackgroundTypeToString(CRCalFile::EBackgroundType::notSet), "notSet");
  EXPECT_EQ(CRCalFile::BackgroundTypeToString(static_cast<CRCalFile::EBackgroundType>(-1)), "error");
}

TEST(RCalDocument, CopiesAreDeep) {
  CRCalFile doc;
  Fill(doc);
  const auto before = Saved(doc, 0);
  CRCalFile copy(doc);
  EXPECT_EQ(Saved(copy, 0), before);
  ASSERT_EQ(copy.pageCount(), 2u);
  EXPECT_NE(copy.page(0), doc.page(0));
  // The copied page and its points must lead back to the copy; a back pointer still aimed at the
  // source would tie edits of the copy to the wrong document.
  EXPECT_EQ(copy.page(0)->owner, &copy);
  EXPECT_EQ(copy.page(0)->points[0]->page(), copy.page(0));
  EXPECT_NE(copy.page(0)->points[0], doc.page(0)->points[0]);
  // The images are shared, not copied.
  EXPECT_EQ(copy.page(0)->backgroundFiles[0].data, doc.page(0)->backgroundFiles[0].data);
  // Editing the copy leaves the source alone.
  copy.page(0)->points[0]->setTemperature(10);
  EXPECT_EQ(doc.page(0)->points[0]->temperature, 20.0);
  // Onto itself: unchanged.
  CRCalFile& self = doc;
  // Assignment and CopyFrom both meet their own target as the source. Code that cleared the target
  // before reading would lose the pages here.
  doc = self;
  doc.CopyFrom(doc);
  EXPECT_EQ(Saved(doc, 0), before);
  CRCalFile assigned;
  assigned = doc;
  EXPECT_EQ(Saved(assigned, 0), before);
  EXPECT_EQ(assigned.CalcRadiance(30, 1), doc.CalcRadiance(30, 1));
}

TEST(RCalDocument, PagesExtractAndMerge) {
  CRCalFile doc;
  Fill(doc);
  EXPECT_FALSE(doc.page(doc.pageCount()));
  EXPECT_EQ(doc.indexOf(doc.page(1)), 1);
  EXPECT_EQ(doc.page(1)->index(), 1);
  CRCalFile other;
  // Pages are found by identity: this one has index 0 in its own document and is unknown here.
  EXPECT_EQ(doc.indexOf(other.AddPage()), -1);

  CRCalFile dst;
  dst.SetTag("keep", "me");
  // With two pages the valid indices are 0 and 1. A refused Extract leaves the target as it was,
  // so its tag keep is still there.
  EXPECT_FALSE(doc.Extract(dst, -1));
  EXPECT_FALSE(doc.Extract(dst, 2));
  EXPECT_EQ(dst.tags[0].name, "keep");
  // A successful Extract replaces the target's settings as well as its pages: keep gives way to
  // the source's Lens, and the one page is the source's page 1, tagged b.
  ASSERT_TRUE(doc.Extract(dst, 1));
  ASSERT_EQ(dst.pageCount(), 1u);
  EXPECT_EQ(dst.page(0)->tags[0].value, "b");
  EXPECT_EQ(dst.tags[0].name, "Lens");

  // Four one-preset documents; the second has no page.
  CRCalFile s0, s1, s2, s3;
  Fill(s0);
  s0.RemovePageAt(1);
  s2.AddPage()->tags.emplace_back("p", "2");
  s3.AddPage()->tags.emplace_back("p", "3");
  s3.SetFOV(1, 2, true);
  CRCalFile merged;
  // The last argument picks the source whose settings the result takes. The pages are the first
  // pages of the sources in order. Where s1 has none, result page 1 falls back to page 1 of the
  // chosen source, and when that is missing too, as in s3 with its single page, to a default page.
  EXPECT_TRUE(merged.Merge(s0, s1, s2, s3, 3));
  ASSERT_EQ(merged.pageCount(), 4u);
  EXPECT_EQ(merged.fovHorz, 1.0);  // the settings of s3
  EXPECT_EQ(merged.page(0)->pointCount(), 3u);
  EXPECT_EQ(merged.page(1)->pointCount(), 0u);  // default page: s3 has none there
  EXPECT_EQ(merged.page(2)->tags[0].value, "2");
  EXPECT_EQ(merged.page(3)->tags[0].value, "3");
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(merged.page(k)->owner, &merged);
  // Page 1 of the base when it has one.
  CRCalFile base;
  Fill(base);
  EXPECT_TRUE(merged.Merge(base, s1, s2, s3, 0));
  EXPECT_EQ(merged.page(1)->tags[0].value, "b");
  // A target that is one of its sources.
  EXPECT_TRUE(base.Merge(base, s1, s2, s3, 0));
  // base had two pages of its own and was rewritten as the target, so the three points and the
  // Lens tag show that its content was read before it was replaced.
  ASSERT_EQ(base.pageCount(), 4u);
  EXPECT_EQ(base.page(0)->pointCount(), 3u);
  EXPECT_EQ(base.tags[0].name, "Lens");
  CRCalFile eight;
  // No source has the index 9, yet the merge succeeds. The sources repeat after four, so the
  // eighth is s3 again and page 7 has its tag.
  EXPECT_TRUE(eight.Merge(s0, s1, s2, s3, s0, s1, s2, s3, 9));
  EXPECT_EQ(eight.pageCount(), 8u);
  EXPECT_EQ(eight.page(7)->tags[0].value, "3");

  EXPECT_FALSE(doc.RemoveAllExcept(5));
  auto keep = doc.page(1);
  EXPECT_TRUE(doc.RemoveAllExcept(1));
  EXPECT_EQ(doc.page(0), keep);
  doc.RemovePage(keep);
  EXPECT_EQ(doc.pageCount(), 0u);
}

TEST(RCalDocument, Tags) {
  CRCalFile doc;
  doc.AddPage();
  // Tag names match without regard to letter case. Setting LENS replaces the value of Lens and
  // keeps the spelling that was stored first.
  EXPECT_TRUE(doc.SetTag("Lens", "A"));
  EXPECT_TRUE(doc.SetTag("LENS", "B"));
  ASSERT_EQ(doc.tags.size(), 1u);
  EXPECT_EQ(doc.tags[0].name, "Lens");
  std::string value;
  EXPECT_TRUE(doc.GetTag("lens", value));
  EXPECT_EQ(value, "B");
  EXPECT_FALSE(doc.RemoveTag("Focus"));
  EXPECT_TRUE(doc.SetTag(0, "a", "1"));
  EXPECT_TRUE(doc.SetTag(0, "b", "2"));
  EXPECT_TRUE(doc.SetTag(0, "c", "3"));
  EXPECT_TRUE(doc.RemoveTag(0, "B"));
  std::vector<tqa::SNameValuePair> list;
  EXPECT_TRUE(doc.GetTags(0, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "c");
  EXPECT_FALSE(doc.GetTag(1, "a", value));
  // Page index -1 stands for the document itself, as the ClearTags call shows; -2 and an index
  // equal to the page count are refused.
  EXPECT_FALSE(doc.SetTag(-2, "a", "1"));
  EXPECT_TRUE(doc.ClearTags(-1));
  EXPECT_TRUE(doc.tags.empty());
  EXPECT_FALSE(doc.ClearTags(static_cast<int>(doc.pageCount())));
  EXPECT_TRUE(doc.GetTags(list));
  EXPECT_TRUE(list.empty());
}

TEST(RCalDocument, BackgroundImages) {
  CRCalFile doc;
  doc.AddPage();
  auto b1 = tqa::AllocTypedBuffer(tqa::EDataType::Int16, 640 * 480);
  auto b2 = tqa::AllocTypedBuffer(tqa::EDataType::Int16, 640 * 480);
  for (uint32_t i = 0; i < b1->size(); ++i) {
    // The casts wrap, so the values run over the whole 16-bit range with varied bytes, and the two
    // images differ from the first value on: -1000 against 23130.
    b1->int16()[i] = static_cast<int16_t>(i * 3 - 1000);
    b2->int16()[i] = static_cast<int16_t>(i ^ 0x5A5A);
  }
  ASSERT_TRUE(doc.AddBackgroundFile(0, 640, 480, b1));
  // The CRC against zlib's, as Python computes it.
  tqatest::TempDir dir;
  const auto crcOf = [&](const std::shared_ptr<tqa::ITypedBuffer>& b) {
    const auto* bytes = static_cast<const uint8_t*>(b->data());
    tqatest::WriteFile(dir.file("img"), std::vector<uint8_t>(bytes, bytes + b->sizeInBytes()));
    return std::stoul(tqatest::Python("import sys, zlib\nprint(zlib.crc32(open(sys.argv[1], 'rb').read()))\n",
                                      {dir.file("img")}));
  };
  unsigned crc = 0;
  ASSERT_TRUE(doc.GetBackgroundFileCRC(0, 640, 480, crc));
  EXPECT_EQ(crc, crcOf(b1));
  EXPECT_TRUE(doc.page(0)->backgroundFiles[0].checkValid);
  // An image of a size the page already has takes the place of the old one. The CRC was cached as
  // valid by the call above, so the replacement must also drop it, or b1's value would come back
  // for b2.
  ASSERT_TRUE(doc.AddBackgroundFile(0, 640, 480, b2));
  EXPECT_EQ(doc.page(0)->backgroundFiles.size(), 1u);
  ASSERT_TRUE(doc.GetBackgroundFileCRC(0, 640, 480, crc));
  EXPECT_EQ(crc, crcOf(b2));
  EXPECT_FALSE(doc.GetBackgroundFileCRC(0, 320, 240, crc));

  std::vector<double> values{42};
  EXPECT_FALSE(doc.GetBackgroundFile(0, 320, 240, values));
  EXPECT_EQ(values, Vec{42});
  ASSERT_TRUE(doc.GetBackgroundFile(0, 640, 480, values));
  ASSERT_EQ(values.size(), 307200u);
  EXPECT_EQ(values[7], static_cast<double>(b2->int16()[7]));
  // Removing a size that is not there still succeeds as long as the page exists.
  EXPECT_TRUE(doc.RemoveBackgroundFile(0, 320, 240));
  EXPECT_FALSE(doc.HasBackgroundFile(0, 320, 240));
  EXPECT_TRUE(doc.HasBackgroundFile(0, 640, 480));
  EXPECT_FALSE(doc.HasBackgroundFile(1));
  EXPECT_FALSE(doc.AddBackgroundFile(1, 1, 1, b1));

  // An image that holds fewer values than its size says, or of a type that does not
  // convert: the caller's array is filled up with zeros, never read past the buffer.
  auto small = tqa::AllocTypedBuffer(tqa::EDataType::Flt32, 3);
  small->flt32()[0] = 1.5f;
  small->flt32()[1] = 2.5f;
  small->flt32()[2] = 3.5f;
  doc.AddBackgroundFile(0, 4, 2, small);
  // A 4x2 image asks for eight values and the buffer has three. The ninth cell keeps its -1 and
  // shows that the write ended at eight.
  double out[9];
  std::fill(std::begin(out), std::end(out), -1.0);
  ASSERT_TRUE(doc.GetBackgroundFile(0, 4, 2, out));
  EXPECT_EQ(Vec(out, out + 9), (Vec{1.5, 2.5, 3.5, 0, 0, 0, 0, 0, -1}));
  doc.AddBackgroundFile(0, 1, 2, tqa::AllocTypedBuffer(tqa::EDataType::RGB24, 2));
  ASSERT_TRUE(doc.GetBackgroundFile(0, 1, 2, values));
  EXPECT_EQ(values, (Vec{0, 0}));
  doc.AddBackgroundFile(0, 5, 5, nullptr);
  ASSERT_TRUE(doc.GetBackgroundFileCRC(0, 5, 5, crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_TRUE(doc.ClearBackgroundFiles(0));
  EXPECT_FALSE(doc.HasBackgroundFile(0));
}

TEST(RCalDocument, OrdersAndCoefficients) {
  // A positive order n has n + 1 coefficients, the orders -1 and -2 have two, and 0 or an unknown
  // order such as -3 has none.
  const std::pair<int, int> counts[] = {{5, 6}, {1, 2}, {0, 0}, {-1, 2}, {-2, 2}, {-3, 0}};
  for (const auto& [order, n] : counts) EXPECT_EQ(CRCalFile::GetNumCoeffsForOrder(order), n) << order;

  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  auto page = doc.AddPage();
  page->setPolyOrder(10);
  EXPECT_EQ(page->polyOrder, 1);  // no points
  for (double t : {20.0, 40.0, 60.0}) page->AddPoint(t, 1, 10 * t + t * t, true);
  // Three points limit the order to 2, which takes three coefficients; with no points the same
  // request fell back to 1.
  page->setPolyOrder(10);
  EXPECT_EQ(page->polyOrder, 2);
  EXPECT_EQ(page->coeffs.size(), 3u);
  page->AddPoint(70, 1, 1, false);
  page->AddPoint(90, 1, 1, false);
  page->setPolyOrder(0);
  EXPECT_EQ(page->polyOrder, 1);
  page->setTempPolyOrder(0);
  EXPECT_EQ(page->tempPolyOrder, 1);
  page->setTempPolyOrder(9);
  EXPECT_EQ(page->tempPolyOrder, 6);

  int order = -5;
  // On a missing page the order is overwritten with 0 and the vector emptied, so a caller that
  // ignores the result does not go on with old values.
  EXPECT_FALSE(doc.GetPolyOrder(3, order));
  EXPECT_EQ(order, 0);
  std::vector<double> out{1, 2};
  EXPECT_FALSE(doc.GetCoefficients(3, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(doc.GetCoefficients(0, out));
  EXPECT_EQ(out, page->coeffs);

  // Order -2 takes two coefficients, so the 99 is not stored. While this override is valid,
  // GetPolyOrder and GetCoefficients give the override, and GetCalcPolyOrder still gives the
  // fitted order 1.
  const double linear[] = {0.5, 0.25, 99};
  ASSERT_TRUE(doc.SetOverrideCoefficients(0, -2, linear, true));
  EXPECT_EQ(page->overrideCoeffs, (Vec{0.5, 0.25}));
  ASSERT_TRUE(doc.GetPolyOrder(0, order));
  EXPECT_EQ(order, -2);
  bool valid = false;
  std::vector<double> ovr;
  ASSERT_TRUE(doc.GetOverrideCoefficients(0, order, ovr, valid));
  EXPECT_EQ(order, -2);
  EXPECT_TRUE(valid);
  EXPECT_EQ(ovr, (Vec{0.5, 0.25}));
  double raw[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(doc.GetCoefficients(0, raw));
  EXPECT_EQ(Vec(raw, raw + 4), (Vec{0.5, 0.25, -1, -1}));
  ASSERT_TRUE(doc.GetCalcPolyOrder(0, order));
  EXPECT_EQ(order, 1);
  // The fitted polynomial, whatever override is in force.
  EXPECT_TRUE(doc.EqualCoefficients(0, 1, page->coeffs));
  EXPECT_FALSE(doc.EqualCoefficients(0, 2, page->coeffs));
  EXPECT_FALSE(doc.EqualCoefficients(0, 1, tqa::Span<const double>(page->coeffs.data(), 1)));
  Vec off = page->coeffs;
  // A difference of 2e-8 is already too much for the comparison. The NaN after it must count as
  // unequal too, which a test of the form "difference > limit" would miss, since ordered
  // comparisons with NaN are false.
  off[1] += 2e-8;
  EXPECT_FALSE(doc.EqualCoefficients(0, 1, off));
  off[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(doc.EqualCoefficients(0, 1, off));
  const double temps[] = {1, 2, 3};
  ASSERT_TRUE(doc.SetOverrideTempCoefficients(0, 2, temps, false));
  ASSERT_TRUE(doc.GetTempPolyOrder(0, order));
  EXPECT_EQ(order, 6);  // not in force
  ASSERT_TRUE(doc.GetOverrideTempCoefficients(0, order, ovr));
  EXPECT_EQ(ovr, (Vec{1, 2, 3}));
  EXPECT_TRUE(doc.EqualTempCoefficients(0, 6, page->tempCoeffs));

  // HasCoefficients: enough enabled points for the fitted order, or an override.
  CRCalFile few;
  few.SetSpectralResponseTophat(3, 5, 0.01);
  EXPECT_FALSE(few.HasCoefficients());
  auto p = few.AddPage();
  p->AddPoint(10, 1, 1, true);
  p->AddPoint(20, 1, 2, true);
  p->AddPoint(30, 1, 3, false);
  // The limit on the order counts disabled points too: three points allow order 2. HasCoefficients
  // wants three enabled ones for it and finds two, so the answer is no until the override is
  // valid.
  p->setPolyOrder(2);
  ASSERT_EQ(p->polyOrder, 2);
  EXPECT_FALSE(few.HasCoefficients());
  p->coeffsOverrideValid = true;
  EXPECT_TRUE(few.HasCoefficients());
}

TEST(RCalDocument, PointSetters) {
  CRCalFile doc;
  doc.SetSpectralResponseTophat(3, 5, 0.01);
  auto page = doc.AddPage();
  auto a = page->AddPoint(30, 1, 100, true);
  auto b = page->AddPoint(60, 1, 200, true);
  EXPECT_TRUE(CRCalFile::SameTemperature(a, a));
  EXPECT_FALSE(CRCalFile::SameTemperature(a, b));
  a->SetReflectedRadianceNone(false);
  b->SetReflectedRadianceNone(false);
  a->SetReflectedRadianceConstant(1, false);
  a->SetReflectedRadianceNone(false);
  EXPECT_TRUE(CRCalFile::SameReflectedRadiance(a, b));  // none: whatever the values
  a->SetReflectedRadianceConstant(0.5, false);
  b->SetReflectedRadianceCalculate(20, 0.5, false);
  EXPECT_FALSE(CRCalFile::SameReflectedRadiance(a, b));
  b->SetReflectedRadianceConstant(0.5 + 1e-9, false);
  EXPECT_TRUE(CRCalFile::SameReflectedRadiance(a, b));

  // A NaN stored: any value is stored.
  b->setEmissivity(std::numeric_limits<double>::quiet_NaN(), false);
  b->setEmissivity(0.5, false);
  EXPECT_EQ(b->emissivity, 0.5);
  b->setEnabled(false);
  EXPECT_EQ(page->enabledPointCount(), 1u);
  std::vector<double> t;
  page->GetTemperature(t, true);
  EXPECT_EQ(t, (Vec{30, 60}));
  page->GetTemperature(t, false);
  EXPECT_EQ(t, Vec{30});

  // Points whose page is gone do nothing.
  auto orphan = page->AddPoint(90, 1, 1, true);
  page->RemovePoint(orphan);
  // The local pointer would keep the page alive after Destroy. Both must let go before the point's
  // way back is empty, and the setters then return without storing anything.
  page.reset();
  doc.Destroy();
  ASSERT_FALSE(orphan->page());
  orphan->setTemperature(5);
  orphan->SetReflectedRadianceConstant(3);
  EXPECT_EQ(orphan->temperature, 90.0);
  EXPECT_EQ(orphan->reflectedRadianceType, CRCalFile::EReflectedRadianceType::none);
}

// The handler: counts its calls and the page it was told of; its context is owned.
struct Heard {
  int calls = 0;
  int destroyed = 0;
  CRCalFile::SCalPage* page = nullptr;
};
void OnSorted(void* context, std::shared_ptr<CRCalFile::SCalPage> page) {
  auto* h = static_cast<Heard*>(context);
  ++h->calls;
  h->page = page.get();
}
// Returns the same context, so clones share one counter and nothing is allocated; DestroyHeard for
// its part counts and frees nothing.
void* CloneHeard(void* context) { return context; }
void DestroyHeard(void* context) { ++static_cast<Heard*>(context)->destroyed; }
const tqaDelegateOps kHeardOps = {CloneHeard, DestroyHeard};

TEST(RCalDocument, PointOrderHandlers) {
  // Declared outside the block because the document's end calls DestroyHeard on it; it has to
  // outlive the document.
  Heard heard;
  {
    CRCalFile doc;
    tqaDelegate d{};
    // The delegate holds a function pointer without its real type. It must be cast back to exactly
    // OnSorted's signature before the call, and the compiler no longer checks that the two agree.
    d.invoke = reinterpret_cast<void (*)(void)>(&OnSorted);
    d.context = &heard;
    d.ops = &kHeardOps;
    doc.pointsSortedHandlers.push_back(d);
    auto page = doc.AddPage();
    page->AddPoint(10, 1, 1, true);
    page->AddPoint(20, 1, 2, true);
    EXPECT_EQ(heard.calls, 0);  // appended in order: nothing moved
    page->AddPoint(15, 1, 3, true);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.page, page.get());
    page->points[0]->setTemperature(30);
    EXPECT_EQ(heard.calls, 2);
    EXPECT_EQ(page->points[2]->temperature, 30.0);
    // Temperatures that are not numbers sort last, and sorting stays well defined.
    page->AddPoint(std::nan(""), 1, 4, true);
    page->AddPoint(5, 1, 5, true);
    page->AddPoint(std::nan(""), 1, 6, true);
    ASSERT_EQ(page->pointCount(), 6u);
    // The order is now 5, 15, 20, 30 and then the two NaN points, which keep the order they were
    // added in: measurement 4 before 6. A plain less-than on NaN would break the strict weak
    // ordering that a sort needs.
    EXPECT_EQ(page->points[0]->temperature, 5.0);
    EXPECT_TRUE(std::isnan(page->points[4]->temperature));
    EXPECT_EQ(page->points[4]->measurement, 4.0);
    EXPECT_TRUE(std::isnan(page->points[5]->temperature));
    // A copy does not take the handlers.
    CRCalFile copy(doc);
    EXPECT_TRUE(copy.pointsSortedHandlers.empty());
    EXPECT_EQ(heard.destroyed, 0);
  }
  EXPECT_EQ(heard.destroyed, 1);

  // A page that is not held by a shared pointer cannot name itself.
  CRCalFile doc;
  // The page lives on the stack with no shared owner, so a shared pointer to itself, which index
  // needs, cannot be made and the call throws.
  CRCalFile::SCalPage loose(&doc);
  EXPECT_THROW(loose.index(), std::bad_weak_ptr);
}

}  // namespace
