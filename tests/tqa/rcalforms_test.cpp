// The file forms of the calibration document: golden binary files written by a Python
// peer straight from the layout tables, read field by field and written back byte for
// byte; truncated, damaged and hostile files; the XML form against xmllint, Python's
// parser and the binary form; and the recomputation that follows a load by revision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "logcapture.h"
#include "rcal_checks.h"
#include "shortfile.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"

namespace {

using tqa::CRCalFile;
using EType = tqa::EDataType;
using RType = CRCalFile::EReflectedRadianceType;
using Vec = std::vector<double>;
using rcaltest::Bytes;
using rcaltest::LoadBytes;
using rcaltest::LoadText;
using rcaltest::Saved;
using rcaltest::SavedText;

// getAt gives an element as a double, so images of different numeric types can be compared with
// one kind of list. RGB24 elements do not convert, which is why they are compared by their raw
// bytes below.
std::vector<double> Values(const std::shared_ptr<tqa::ITypedBuffer>& b) {
  std::vector<double> v;
  for (uint32_t i = 0; i < b->size(); ++i) v.push_back(b->getAt(i));
  return v;
}

// An ASSERT in a helper ends the helper and not the calling test, so a missing buffer skips the
// checks on its data while the test goes on.
void ExpectImage(const CRCalFile::SBackgroundFile& b, uint32_t x, uint32_t y, uint32_t w, uint32_t h, EType type,
                 const Vec& values) {
  EXPECT_EQ(b.xOffset, x);
  EXPECT_EQ(b.yOffset, y);
  EXPECT_EQ(b.width, w);
  EXPECT_EQ(b.height, h);
  ASSERT_TRUE(b.data);
  EXPECT_EQ(b.data->type(), type);
  EXPECT_EQ(Values(b.data), values);
  // Loading leaves no CRC in the cache: the value counts as valid only after GetBackgroundFileCRC
  // has been asked for it.
  EXPECT_FALSE(b.checkValid);
}

// Filled by position from the brace lists in ExpectGoldenFields. Nearly all members are doubles,
// so a changed order here could still compile and shift the numbers to the wrong fields.
struct PointValues {
  double t, e, area, dist, meas;
  RType type;
  double remis, rtemp, rrad;
  bool enabled;
  double radiance;
};

void ExpectPoint(const CRCalFile::SCalPoint& p, const PointValues& v) {
  EXPECT_EQ(p.temperature, v.t);
  EXPECT_EQ(p.emissivity, v.e);
  EXPECT_EQ(p.area, v.area);
  EXPECT_EQ(p.distance, v.dist);
  EXPECT_EQ(p.measurement, v.meas);
  EXPECT_EQ(p.reflectedRadianceType, v.type);
  EXPECT_EQ(p.reflectedEmissivity, v.remis);
  EXPECT_EQ(p.reflectedTemperature, v.rtemp);
  EXPECT_EQ(p.reflectedRadiance, v.rrad);
  EXPECT_EQ(p.enabled, v.enabled);
  EXPECT_EQ(p.radiance, v.radiance);
}

// Everything the golden file of tests/peers/rcal_golden.py holds, but the images.
void ExpectGoldenFields(const CRCalFile& doc) {
  EXPECT_EQ(doc.spectralResponseFile, "resp.xy");
  EXPECT_FALSE(doc.spectralResponseFromFile);
  EXPECT_EQ(doc.modtranFile, "atm.tp6");
  EXPECT_TRUE(doc.totTransEnabled);
  EXPECT_FALSE(doc.pathThrmlEnabled);
  ASSERT_EQ(doc.additionalResponseCount(), 1u);
  const auto a = doc.additionalResponse(0);
  EXPECT_EQ(a->fileName, "filter.xy");
  EXPECT_TRUE(a->enabled);
  EXPECT_EQ(a->source.wavelength, (Vec{3, 4, 5}));
  EXPECT_EQ(a->source.value, (Vec{0.5, 0.6, 0.7}));
  EXPECT_EQ(a->status, CRCalFile::EResponseStatus::Ok);
  EXPECT_TRUE(doc.tophatActive);
  EXPECT_EQ(doc.tophatStart, 3.0);
  EXPECT_EQ(doc.tophatEnd, 5.0);
  EXPECT_EQ(doc.tophatDelta, 0.2);
  // 3 to 5 in steps of 0.2 are ten steps and so eleven samples, with a value of 1 at each.
  EXPECT_EQ(doc.spectralResponse.wavelength.size(), 11u);
  EXPECT_EQ(doc.spectralResponse.value, Vec(11, 1.0));
  EXPECT_EQ(doc.modtranTotalTrans.wavelength, (Vec{8, 9, 10}));
  EXPECT_EQ(doc.modtranTotalTrans.value, (Vec{0.9, 0.8, 0.7}));
  EXPECT_EQ(doc.modtranPathThermal.wavelength, (Vec{8, 9, 10}));
  EXPECT_EQ(doc.modtranPathThermal.value, (Vec{1e-4, 2e-4, 3e-4}));
  EXPECT_EQ(doc.modtranStatus, CRCalFile::EResponseStatus::Ok);
  EXPECT_EQ(doc.spectralResponseStatus, CRCalFile::EResponseStatus::Ok);
  EXPECT_EQ(doc.bandpassLow, 3.0);
  EXPECT_EQ(doc.bandpassHigh, 5.0);
  EXPECT_TRUE(doc.bandpassOverrideValid);
  EXPECT_EQ(doc.bandpassOverrideLow, 3.5);
  EXPECT_EQ(doc.bandpassOverrideHigh, 4.5);
  EXPECT_EQ(doc.range, 12.5);
  EXPECT_TRUE(doc.rangeValid);
  EXPECT_EQ(doc.fovVert, 18.0);
  EXPECT_EQ(doc.fovHorz, 24.0);
  EXPECT_TRUE(doc.fovValid);
  ASSERT_EQ(doc.tags.size(), 2u);
  EXPECT_EQ(doc.tags[0].name, "Lens");
  EXPECT_EQ(doc.tags[0].value, "25mm");
  EXPECT_EQ(doc.tags[1].name, "Camera");
  EXPECT_EQ(doc.tags[1].value, "X1");
  ASSERT_EQ(doc.pageCount(), 2u);

  const auto& p = *doc.page(0);
  EXPECT_TRUE(p.radiance);
  EXPECT_EQ(p.areaUnits, CRCalFile::EAreaUnits::inSquared);
  EXPECT_EQ(p.distanceUnits, CRCalFile::EDistanceUnits::ft);
  // Stored as 1, 3 (enabled) and 2, then sorted by temperature.
  ASSERT_EQ(p.pointCount(), 3u);
  ExpectPoint(*p.points[0], {20, 0.98, 1.5, 2.5, 1000.5, RType::constant, 1.0, 0.0, 0.001, true, 0.0011});
  ExpectPoint(*p.points[1], {50, 0.95, 1.5, 2.5, 2000.75, RType::none, 1.0, 0.0, 0.0, false, 0.0022});
  ExpectPoint(*p.points[2], {80, 0.97, 1.5, 2.5, 3000.25, RType::calculate, 0.5, 22.0, 0.0, true, 0.0033});
  EXPECT_EQ(p.checkCounts, 11.5);
  EXPECT_EQ(p.checkRadiance, 12.5);
  EXPECT_EQ(p.checkTemperature, 13.5);
  EXPECT_EQ(p.checkLookup, 14.5);
  EXPECT_EQ(p.polyOrder, 1);
  EXPECT_EQ(p.tempPolyOrder, 3);
  EXPECT_EQ(p.lookupStart, 0.0);
  EXPECT_EQ(p.lookupEnd, 100.0);
  EXPECT_EQ(p.lookupEmissivity, 0.99);
  EXPECT_EQ(p.lookupDelta, 1.0);
  // The stored table is taken as it is: three rows, where 0 to 100 in steps of 1 would give 101 if
  // the table were rebuilt.
  EXPECT_EQ(p.lookupRadiance, (Vec{1e-4, 2e-4, 3e-4}));
  EXPECT_EQ(p.lookupTemperature, (Vec{0, 50, 100}));
  EXPECT_EQ(p.coeffs, (Vec{-1e-3, 1.1e-6}));
  EXPECT_EQ(p.coeffsR2, 0.999);
  EXPECT_EQ(p.tempCoeffs, (Vec{1, 2, 3, 4}));
  EXPECT_EQ(p.tempCoeffsR2, 0.998);
  EXPECT_TRUE(p.coeffsOverrideValid);
  // Order -1 has two coefficients, as GetNumCoeffsForOrder counts them. The fitted coefficients
  // above stay beside the override, so switching it off loses nothing.
  EXPECT_EQ(p.overridePolyOrder, -1);
  EXPECT_EQ(p.overrideCoeffs, (Vec{5.0, 0.5}));
  EXPECT_FALSE(p.tempCoeffsOverrideValid);
  EXPECT_EQ(p.overrideTempPolyOrder, 0);
  EXPECT_TRUE(p.overrideTempCoeffs.empty());
  EXPECT_EQ(p.tpfact, 0.75);
  EXPECT_TRUE(p.tpfactValid);
  EXPECT_EQ(p.backgroundType, CRCalFile::EBackgroundType::file);
  EXPECT_EQ(p.backgroundValue, 0.0);
  ASSERT_EQ(p.tags.size(), 1u);
  EXPECT_EQ(p.tags[0].name, "Filter");
  EXPECT_EQ(p.tags[0].value, "none");
  EXPECT_FALSE(p.autoRange);
  EXPECT_EQ(p.minCounts, 1000.5);
  EXPECT_EQ(p.maxCounts, 3000.25);
  EXPECT_EQ(p.minRadiance, 0.0011);
  EXPECT_EQ(p.maxRadiance, 0.0033);
  EXPECT_EQ(p.minTemperature, 20.0);
  EXPECT_EQ(p.maxTemperature, 80.0);
  EXPECT_FALSE(p.rbfEnabled);

  // The second page covers what the first leaves out: no lookup rows, no fitted temperature
  // coefficients, a temperature override in force and a background given as a value.
  const auto& q = *doc.page(1);
  EXPECT_FALSE(q.radiance);
  EXPECT_EQ(q.areaUnits, CRCalFile::EAreaUnits::cmSquared);
  EXPECT_EQ(q.distanceUnits, CRCalFile::EDistanceUnits::cm);
  ASSERT_EQ(q.pointCount(), 1u);
  ExpectPoint(*q.points[0], {30, 1.0, 0.0, 0.0, 1500.0, RType::none, 1.0, 0.0, 0.0, true, 0.0015});
  EXPECT_EQ(q.polyOrder, 2);
  EXPECT_EQ(q.tempPolyOrder, 6);
  EXPECT_EQ(q.lookupStart, 10.0);
  EXPECT_EQ(q.lookupEnd, 20.0);
  EXPECT_EQ(q.lookupEmissivity, 1.0);
  EXPECT_EQ(q.lookupDelta, 0.5);
  EXPECT_TRUE(q.lookupRadiance.empty());
  EXPECT_EQ(q.coeffs, (Vec{0.1, 0.2, 0.3}));
  EXPECT_TRUE(q.tempCoeffs.empty());
  EXPECT_TRUE(q.tempCoeffsOverrideValid);
  EXPECT_EQ(q.overrideTempPolyOrder, 2);
  EXPECT_EQ(q.overrideTempCoeffs, (Vec{1, 2, 3}));
  EXPECT_EQ(q.tpfact, 1.0);
  EXPECT_FALSE(q.tpfactValid);
  EXPECT_EQ(q.backgroundType, CRCalFile::EBackgroundType::value);
  EXPECT_EQ(q.backgroundValue, 123.5);
  EXPECT_TRUE(q.tags.empty());
  EXPECT_TRUE(q.autoRange);
  EXPECT_EQ(q.maxTemperature, 0.0);
}

TEST(RCalBinary, GoldenFileFieldByFieldAndBackByteForByte) {
  const auto g = rcaltest::MakeGolden("full");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  EXPECT_EQ(doc.revision, 8);
  ExpectGoldenFields(doc);
  const auto& images = doc.page(0)->backgroundFiles;
  ASSERT_EQ(images.size(), 2u);
  ExpectImage(images[0], 1, 2, 4, 3, EType::UInt16,
              {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111});
  ExpectImage(images[1], 0, 0, 2, 2, EType::Flt32, {0.5, 1.5, 2.5, 3.5});
  ASSERT_EQ(doc.page(1)->backgroundFiles.size(), 1u);
  const auto& rgb = doc.page(1)->backgroundFiles[0];
  EXPECT_EQ(rgb.data->type(), EType::RGB24);
  ASSERT_EQ(rgb.data->size(), 3u);
  EXPECT_EQ(std::memcmp(rgb.data->data(), "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), 0);
  // The recomputation of a revision-8 file built the working axis and nothing else.
  EXPECT_EQ(doc.adjustedSpectralResponse.wavelength, doc.spectralResponse.wavelength);
  // Loading sorted the points to 20, 50, 80, but the file has the enabled ones, 20 and 80, ahead
  // of the disabled 50. Equal bytes therefore need the writer to split them again by their enabled
  // flag.
  EXPECT_EQ(Saved(doc, 0), g.bytes);
}

TEST(RCalBinary, TruncatedAfterASectionGivesThatRevisionInsideOneFails) {
  const auto g = rcaltest::MakeGolden("full");
  // ends[k] is the offset just behind section k, with the base part as section 0. A file cut there
  // is a whole file of revision k; the last entry is the end of the full file, so there is no next
  // section to cut into.
  for (size_t k = 0; k < g.ends.size(); ++k) {
    const Bytes whole(g.bytes.begin(), g.bytes.begin() + static_cast<std::ptrdiff_t>(g.ends[k]));
    CRCalFile doc;
    ASSERT_TRUE(LoadBytes(doc, whole)) << k;
    EXPECT_EQ(doc.revision, static_cast<int>(k));
    EXPECT_EQ(doc.pageCount(), 2u);
    if (k == g.ends.size() - 1) break;
    // One byte into the next section: the file is damaged, not an older revision.
    const Bytes cut(g.bytes.begin(), g.bytes.begin() + static_cast<std::ptrdiff_t>(g.ends[k] + 1));
    tqatest::LogCapture log;
    EXPECT_FALSE(LoadBytes(doc, cut)) << k;
    EXPECT_NE(log.Take().find("CRCalFile::Load: the calibration file is cut short or damaged in section " +
                              std::to_string(k + 1)),
              std::string::npos)
        << k;
    // The document held the good load from above. A failed load must not leave a mixture of old
    // and new, so it ends with no pages, tags or curve, with revision 0 and the default tophat
    // start.
    EXPECT_EQ(doc.pageCount(), 0u);
    EXPECT_EQ(doc.revision, 0);
    EXPECT_EQ(doc.tophatStart, 3.0);
    EXPECT_TRUE(doc.tags.empty());
    EXPECT_TRUE(doc.spectralResponse.wavelength.empty());
  }
  // Every cut inside the base part fails too.
  for (size_t cut = 10; cut < g.ends[0]; cut += 7) {
    CRCalFile doc;
    EXPECT_FALSE(LoadBytes(doc, Bytes(g.bytes.begin(), g.bytes.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
  }
}

TEST(RCalBinary, ImagesOfBothKinds) {
  const auto g = rcaltest::MakeGolden("firstkind");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  ExpectGoldenFields(doc);
  // Page 0 keeps its image of the first kind beside the two of the second; on page 1 the
  // image of the second kind takes the place of the first-kind one of the same size.
  const auto& first = doc.page(0)->backgroundFiles;
  // The second-kind images of page 0 are 4x3 and 2x2, so the 3x2 one of the first kind has no
  // rival and stays, in first place. On page 1 both kinds are 3x1, and a page keeps one image for
  // a size, just as AddBackgroundFile replaces one.
  ASSERT_EQ(first.size(), 3u);
  ExpectImage(first[0], 5, 6, 3, 2, EType::Flt64, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(first[1].data->type(), EType::UInt16);
  ASSERT_EQ(doc.page(1)->backgroundFiles.size(), 1u);
  EXPECT_EQ(doc.page(1)->backgroundFiles[0].data->type(), EType::RGB24);

  // A file of revision 7 has no second kind.
  CRCalFile seven;
  // Cut behind section 7, the file keeps its first-kind records, and with no section 8 to replace
  // it the 3x1 image of doubles on page 1 comes to light.
  ASSERT_TRUE(LoadBytes(seven, Bytes(g.bytes.begin(), g.bytes.begin() + static_cast<std::ptrdiff_t>(g.ends[7]))));
  ASSERT_EQ(seven.page(0)->backgroundFiles.size(), 1u);
  ASSERT_EQ(seven.page(1)->backgroundFiles.size(), 1u);
  ExpectImage(seven.page(1)->backgroundFiles[0], 0, 0, 3, 1, EType::Flt64, {7, 8, 9});

  // Passed over with flags 1: what follows them still reads right.
  CRCalFile skipped;
  ASSERT_TRUE(LoadBytes(skipped, g.bytes, CRCalFile::kNoBackgrounds));
  ExpectGoldenFields(skipped);
  EXPECT_TRUE(skipped.page(0)->backgroundFiles.empty());
  EXPECT_TRUE(skipped.page(1)->backgroundFiles.empty());
}

TEST(RCalBinary, StoredOrdersAreLimited) {
  const auto g = rcaltest::MakeGolden("orders");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  const auto& p = *doc.page(0);
  EXPECT_EQ(p.polyOrder, 4);
  EXPECT_EQ(p.tempPolyOrder, 6);
  // An override order of a billion with two coefficients: the getters write what order 4
  // asks for into the caller's array, and not a value more.
  EXPECT_EQ(p.overridePolyOrder, 4);
  // Order 4 asks for five values and two are stored, so 5.0 and 0.5 are followed by three zeros.
  // Cells 5 to 7 keep their -1 and mark where writing stopped.
  double out[8];
  std::fill(std::begin(out), std::end(out), -1.0);
  ASSERT_TRUE(doc.GetCoefficients(0, out));
  EXPECT_EQ(Vec(out, out + 8), (Vec{5.0, 0.5, 0, 0, 0, -1, -1, -1}));
  Vec v;
  ASSERT_TRUE(doc.GetCoefficients(0, v));
  EXPECT_EQ(v.size(), 5u);
  std::fill(std::begin(out), std::end(out), -1.0);
  ASSERT_TRUE(doc.GetCalcCoefficients(0, out));
  EXPECT_EQ(Vec(out, out + 6), (Vec{-1e-3, 1.1e-6, 0, 0, 0, -1}));
}

TEST(RCalBinary, ImageRecordsOfNoWholeElementsArePassedOver) {
  const auto g = rcaltest::MakeGolden("badimages");
  CRCalFile doc;
  tqatest::LogCapture log;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  const std::string text = log.Take();
  // Type 3 is UInt16, two bytes an element, so five bytes would be two and a half elements.
  EXPECT_NE(text.find("a background image of 5x1 is passed over: 5 bytes are no whole number of elements of type 3"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("a background image of 1x1 is passed over: 4 bytes are no whole number of elements of type 14"),
            std::string::npos)
      << text;
  // The page's valid image is still read, so passing over a record uses up its bytes and leaves
  // the reader in place for what follows.
  ASSERT_EQ(doc.page(0)->backgroundFiles.size(), 1u);
  ExpectImage(doc.page(0)->backgroundFiles[0], 0, 0, 2, 1, EType::Int16, {-5, 7});
  EXPECT_EQ(doc.page(1)->backgroundFiles.size(), 1u);
}

TEST(RCalBinary, HostileCountsFailWithoutAllocatingThem) {
  for (const char* name :
       {"responses", "pages", "enabled", "lookup", "disabled", "curve", "coeffs", "tags", "string", "images1", "images2", "bytes"}) {
    // Each name picks one count or length field that the peer fills with a huge number. The load
    // has to fail because the bytes are missing, with the usual message, and not because memory
    // runs out.
    const auto g = rcaltest::MakeGolden(std::string("huge=") + name);
    CRCalFile doc;
    tqatest::LogCapture log;
    EXPECT_FALSE(LoadBytes(doc, g.bytes)) << name;
    EXPECT_NE(log.Take().find("cut short or damaged"), std::string::npos) << name;
    EXPECT_EQ(doc.pageCount(), 0u) << name;
    // A stream that cannot tell its size: the blocks grow only with the bytes that come.
    tqatest::ShortFile unsized;
    // The file is written first and hides its size only afterwards, so a count cannot be checked
    // against the bytes that remain.
    unsized.Write(g.bytes.data(), static_cast<uint32_t>(g.bytes.size()));
    unsized.SeekToBegin();
    unsized.hideSize = true;
    const std::string base[] = {"responses", "pages", "enabled", "lookup"};
    // The comparison is by text, since the array holds std::string; two char pointers would
    // compare their addresses. The stream without a size is tried only for the counts that the
    // list above names.
    if (std::find(std::begin(base), std::end(base), name) != std::end(base)) {
      EXPECT_FALSE(doc.Load(&unsized, 0)) << name;
    }
  }
}

TEST(RCalBinary, HeaderAndPosition) {
  const auto g = rcaltest::MakeGolden("full");
  Bytes versioned = g.bytes;
  versioned[8] = 1;
  CRCalFile doc;
  EXPECT_FALSE(LoadBytes(doc, versioned));
  tqa::CMemFile f;
  f.Write(versioned.data(), static_cast<uint32_t>(versioned.size()));
  f.SeekToBegin();
  EXPECT_FALSE(CRCalFile::IsRCalFile(&f));
  // IsRCalFile puts the stream back where it found it, so a Load may follow at once; this holds
  // for a refusal as well.
  EXPECT_EQ(f.GetPosition(), 0);

  // Both forms load from where the stream stands, behind other bytes.
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  for (unsigned flags : {0u, CRCalFile::kXml}) {
    const Bytes form = Saved(doc, flags);
    tqa::CMemFile embedded;
    // The prefix matters because a reader that starts at 0, or seeks to offsets counted from
    // there, would meet the x bytes.
    const std::string prefix(37, 'x');
    embedded.Write(prefix.data(), 37);
    embedded.Write(form.data(), static_cast<uint32_t>(form.size()));
    embedded.SetPosition(37);
    EXPECT_TRUE(CRCalFile::IsRCalFile(&embedded)) << flags;
    EXPECT_EQ(embedded.GetPosition(), 37);
    CRCalFile again;
    ASSERT_TRUE(again.Load(&embedded, 0)) << flags;
    EXPECT_EQ(Saved(again, 0), g.bytes) << flags;
  }
  tqa::CMemFile tiny;
  // Four bytes are too few to be recognised by, though they agree with the start of the XML form.
  tiny.Write("<rca", 4);
  tiny.SeekToBegin();
  EXPECT_FALSE(CRCalFile::IsRCalFile(&tiny));
  EXPECT_FALSE(doc.Load(static_cast<tqa::IFile*>(nullptr), 0));
}

TEST(RCalBinary, ArchiveStringLengthForms) {
  struct Case {
    size_t length;
    Bytes head;  // the bytes of the length field
  };
  // A length up to 254 takes one byte. 255 marks a two-byte length, low byte first, and 0xFFFF in
  // that place marks a four-byte one. So 255 itself cannot use the short form, and 65535 has to go
  // on to the four bytes FF FF 00 00.
  const Case cases[] = {{254, {254}}, {255, {255, 255, 0}}, {65534, {255, 0xFE, 0xFF}},
                        {65535, {255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}}};
  for (const Case& c : cases) {
    CRCalFile doc;
    CRCalFile copy;
    // The path goes through the file test only; the load fails, the name stays.
    doc.SetSpectralResponseFile(std::string(c.length, 'p'));
    const Bytes b = Saved(doc, 0);
    // The response file name is the first string of the file, right behind the ten opening bytes,
    // so its length field starts at offset 10.
    EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 10 + static_cast<std::ptrdiff_t>(c.head.size())), c.head) << c.length;
    ASSERT_TRUE(LoadBytes(copy, b));
    EXPECT_EQ(copy.spectralResponseFile.size(), c.length);
  }
}

TEST(RCalBinary, FailedWritesAreReported) {
  const auto g = rcaltest::MakeGolden("full");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  for (unsigned flags : {0u, CRCalFile::kXml}) {
    const size_t size = Saved(doc, flags).size();
    // The budgets stop the stream at once, within the first ten bytes, further on, and one byte
    // before the end. The last one catches a failure that comes with the final write and would be
    // lost if only earlier results were checked.
    for (int64_t budget : {int64_t{0}, int64_t{9}, int64_t{100}, static_cast<int64_t>(size) - 1}) {
      tqatest::ShortFile f(budget);
      EXPECT_FALSE(doc.Save(&f, flags)) << flags << " " << budget;
    }
    tqatest::ShortFile f(static_cast<int64_t>(size));
    EXPECT_TRUE(doc.Save(&f, flags)) << flags;
  }
}

TEST(RCalBinary, DocumentWithoutPages) {
  CRCalFile doc;
  doc.SetTag("Lens", "A");
  const Bytes b = Saved(doc, 0);
  CRCalFile back;
  ASSERT_TRUE(LoadBytes(back, b));
  EXPECT_EQ(back.pageCount(), 0u);
  // Sections 7 and 8 hold only page records: without pages the file ends after 6.
  EXPECT_EQ(back.revision, 6);
  // A new document has its tophat inactive. After loading, a response that comes from no file is
  // the tophat, so the flag comes back set, with the default band and step.
  EXPECT_TRUE(back.tophatActive);
  EXPECT_EQ(back.tophatStart, 3.0);
  EXPECT_EQ(back.tophatEnd, 5.0);
  EXPECT_EQ(back.tophatDelta, 0.001);
  ASSERT_EQ(back.tags.size(), 1u);
  // Nothing stored for MODTRAN: it stays out of the computations.
  EXPECT_EQ(back.modtranStatus, CRCalFile::EResponseStatus::NotLoaded);
}

TEST(RCalBinary, LargeImageAndFlagOne) {
  CRCalFile doc;
  doc.AddPage();
  doc.AddPage();
  auto big = tqa::AllocTypedBuffer(EType::UInt16, 640 * 480);
  for (uint32_t i = 0; i < big->size(); ++i) big->uint16()[i] = static_cast<uint16_t>(i * 7);
  auto small = tqa::AllocTypedBuffer(EType::Flt32, 4);
  for (uint32_t i = 0; i < 4; ++i) small->flt32()[i] = 0.25f * static_cast<float>(i);
  doc.AddBackgroundFile(0, 640, 480, big);
  doc.AddBackgroundFile(1, 2, 2, small);
  doc.SetTag(1, "after", "images");
  const Bytes b = Saved(doc, 0);
  CRCalFile back;
  ASSERT_TRUE(LoadBytes(back, b));
  std::shared_ptr<tqa::ITypedBuffer> image;
  ASSERT_TRUE(back.GetBackgroundFile(0, 640, 480, image));
  EXPECT_EQ(image->type(), EType::UInt16);
  ASSERT_EQ(image->size(), 307200u);
  EXPECT_EQ(std::memcmp(image->data(), big->data(), 614400), 0);
  // The record: type byte 3, a reserved 0, then S = 614400.
  const uint8_t record[] = {3, 0, 0, 0, 0, 0x00, 0x60, 0x09, 0x00};
  EXPECT_NE(std::search(b.begin(), b.end(), std::begin(record), std::end(record)), b.end());

  CRCalFile skipped;
  ASSERT_TRUE(LoadBytes(skipped, b, CRCalFile::kNoBackgrounds));
  EXPECT_FALSE(skipped.HasBackgroundFile(0));
  EXPECT_FALSE(skipped.HasBackgroundFile(1));
  std::string value;
  EXPECT_TRUE(skipped.GetTag(1, "after", value));
  // Saving with flags 1 leaves them out.
  CRCalFile without;
  ASSERT_TRUE(LoadBytes(without, Saved(doc, CRCalFile::kNoBackgrounds)));
  EXPECT_FALSE(without.HasBackgroundFile(0));
  EXPECT_FALSE(without.HasBackgroundFile(1));
}

// ---- the XML form ------------------------------------------------------------------------------

std::string Xmllint(const std::string& text) {
  // Returns an empty text for a well-formed document. On failure the fixed prefix keeps the result
  // from being empty even when the tool prints nothing, and the errors it does print show up in
  // the test's message.
  tqatest::TempDir dir;
  const std::string path = dir.file("doc.xml");
  tqatest::WriteFile(path, text);
  std::string output;
  const int rc = tqatest::Run("xmllint --noout " + tqatest::ShellQuote(path) + " 2>&1", &output);
  return rc == 0 ? std::string() : "xmllint: " + output;
}

// The element names of the root's children and of the first page's, by Python's parser.
std::string ElementNames(const std::string& text) {
  // The result has three lines: the root's name, revision and children; the children of the first
  // page, or a dash without pages; and the number of images on that page. The names come in the
  // order of the file, so comparing them also fixes the order in which the writer puts out its
  // elements.
  tqatest::TempDir dir;
  const std::string path = dir.file("doc.xml");
  tqatest::WriteFile(path, text);
  return tqatest::Python(
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "print(r.tag, r.get('revision'), ' '.join(c.tag for c in r))\n"
      "p = r.find('calPages')\n"
      "print(' '.join(c.tag for c in p[0]) if p is not None else '-')\n"
      "print(len(p[0].find('backgroundFiles')) if p is not None and p[0].find('backgroundFiles') is not None else 0)\n",
      {path});
}

TEST(RCalXml, RoundTripThroughBothForms) {
  const auto g = rcaltest::MakeGolden("full");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  const std::string xml = SavedText(doc, CRCalFile::kXml);
  EXPECT_EQ(Xmllint(xml), "");
  // rfind with position 0 can match at the start alone, so this asks whether the text begins with
  // the root element and a CR LF.
  EXPECT_EQ(xml.rfind("<rcal revision=\"8\">\r\n", 0), 0u);
  EXPECT_EQ(ElementNames(xml),
            "rcal 8 bandpass bandpassOverride range fov spectralResponse modtran additonalResponses calPages tags\n"
            "range coeffs coeffsOverride tempCoeffs tempCoeffsOverride tpfact backgroundFiles background check calPoints "
            "lookup tags\n2\n");
  CRCalFile back;
  ASSERT_TRUE(LoadText(back, xml));
  EXPECT_EQ(back.revision, 8);
  ExpectGoldenFields(back);
  // The XML form holds all the binary one does: the same bytes come out again.
  EXPECT_EQ(Saved(back, 0), g.bytes);
  // Flags 3: no images.
  const std::string bare = SavedText(doc, CRCalFile::kXml | CRCalFile::kNoBackgrounds);
  EXPECT_EQ(Xmllint(bare), "");
  const std::string names = ElementNames(bare);
  // The first line of names is cut off; what remains shows that the backgroundFiles element is
  // gone altogether and not left behind empty.
  EXPECT_EQ(names.substr(names.find('\n') + 1),
            "range coeffs coeffsOverride tempCoeffs tempCoeffsOverride tpfact background check calPoints lookup tags\n0\n");
}

TEST(RCalXml, TextForms) {
  // The input is looser than what the writer gives: it has spaces around numbers and both lookup
  // rows on one line. Written again, the rows stand on lines of their own, with the bar before the
  // line break, and 2.5e-3 comes out as 0.0025.
  const std::string xml =
      "<rcal revision=\"8\">\r\n<calPages><calPage>"
      "<lookup start=\"0\" end=\"1\" delta=\"1\" emissivity=\"1\">1,0.5|2,0.25</lookup>"
      "<coeffs order=\"1\" r2=\"0.5\"> 1 , 2.5e-3 </coeffs>"
      "</calPage></calPages></rcal>";
  CRCalFile doc;
  ASSERT_TRUE(LoadText(doc, xml));
  EXPECT_EQ(doc.page(0)->lookupRadiance, (Vec{1, 2}));
  EXPECT_EQ(doc.page(0)->lookupTemperature, (Vec{0.5, 0.25}));
  EXPECT_EQ(doc.page(0)->coeffs, (Vec{1, 2.5e-3}));
  const std::string out = SavedText(doc, CRCalFile::kXml);
  EXPECT_NE(out.find(">\r\n1,0.5|\r\n2,0.25\r\n</lookup>"), std::string::npos) << out;
  EXPECT_NE(out.find(">1,0.0025</coeffs>"), std::string::npos) << out;
  // Empty lists are elements without text.
  EXPECT_NE(out.find("<tempCoeffsOverride order=\"0\" valid=\"false\" />"), std::string::npos) << out;
  EXPECT_EQ(Xmllint(out), "");
}

TEST(RCalXml, ReadingRules) {
  struct Case {
    const char* name;
    std::string body;  // inside <rcal revision="8">
    void (*check)(const CRCalFile&);
  };
  const Case cases[] = {
      {"no bandpass keeps the band", "", [](const CRCalFile& d) {
         EXPECT_EQ(d.bandpassLow, 3.0);
         EXPECT_EQ(d.bandpassHigh, 5.0);
         EXPECT_TRUE(d.tophatActive);
       }},
      {"an absent attribute reads as 0", "<bandpass high=\"4\" />", [](const CRCalFile& d) {
         // The element is present, so it replaces the whole band, and the missing low becomes 0.
         // Without the element the default of 3 to 5 stays, as in the case above.
         EXPECT_EQ(d.bandpassLow, 0.0);
         EXPECT_EQ(d.bandpassHigh, 4.0);
       }},
      {"a point without emissivity has 0",
       "<calPages><calPage><calPoints><calPoint enabled=\"true\" temperature=\"5\" /></calPoints></calPage></calPages>",
       [](const CRCalFile& d) {
         EXPECT_EQ(d.page(0)->points[0]->emissivity, 0.0);
         EXPECT_EQ(d.page(0)->points[0]->temperature, 5.0);
         EXPECT_TRUE(d.page(0)->points[0]->enabled);
       }},
      {"type file", "<spectralResponse type=\"file\" file=\"r.xy\" />", [](const CRCalFile& d) {
         EXPECT_TRUE(d.spectralResponseFromFile);
         EXPECT_FALSE(d.tophatActive);
         EXPECT_EQ(d.spectralResponseType(), CRCalFile::ESpectralResponseType::file);
       }},
      {"type tophat", "<spectralResponse type=\"tophat\" start=\"8\" end=\"12\" delta=\"0.5\" />", [](const CRCalFile& d) {
         EXPECT_TRUE(d.tophatActive);
         EXPECT_EQ(d.tophatEnd, 12.0);
       }},
      {"any other type is the tophat", "<spectralResponse type=\"File\" />",
       [](const CRCalFile& d) { EXPECT_TRUE(d.tophatActive); }},
      {"unknown units and a type in other letter case",
       "<calPages><calPage areaUnits=\"m(squared)\" distanceUnits=\"ft\"><calPoints>"
       "<calPoint reflectedRadianceType=\"Constant\" /><calPoint reflectedRadianceType=\"calculate\" />"
       "</calPoints></calPage></calPages>",
       [](const CRCalFile& d) {
         // m(squared) is no known unit and becomes cmSquared, while the ft beside it is still
         // read. Type names are matched with their letter case, so Constant gives none.
         EXPECT_EQ(d.page(0)->areaUnits, CRCalFile::EAreaUnits::cmSquared);
         EXPECT_EQ(d.page(0)->distanceUnits, CRCalFile::EDistanceUnits::ft);
         EXPECT_EQ(d.page(0)->points[0]->reflectedRadianceType, RType::none);
         EXPECT_EQ(d.page(0)->points[1]->reflectedRadianceType, RType::calculate);
       }},
      {"tpfact", "<calPages><calPage><tpfact value=\"0.75\" valid=\"yes\" /></calPage></calPages>",
       [](const CRCalFile& d) {
         EXPECT_EQ(d.page(0)->tpfact, 0.75);
         EXPECT_TRUE(d.page(0)->tpfactValid);
       }},
      {"a row of one field ends a pair list",
       "<calPages><calPage><lookup>1,2|3|5,6</lookup></calPage></calPages>", [](const CRCalFile& d) {
         // The arrays have room for the three rows from the start. Row one gives 1 and 2, row two
         // has a single field and ends the reading, so 5,6 is not reached and the rest is 0.
         EXPECT_EQ(d.page(0)->lookupRadiance, (Vec{1, 0, 0}));
         EXPECT_EQ(d.page(0)->lookupTemperature, (Vec{2, 0, 0}));
       }},
      {"orders are limited as in the binary form",
       "<calPages><calPage><coeffs order=\"7\" /><tempCoeffs order=\"9\" />"
       "<coeffsOverride order=\"1000000000\" valid=\"true\">1,2</coeffsOverride></calPage></calPages>",
       [](const CRCalFile& d) {
         // The page has no points, so these limits do not come from a point count: 7 becomes 4, 9
         // becomes 6, and the billion becomes 4.
         EXPECT_EQ(d.page(0)->polyOrder, 4);
         EXPECT_EQ(d.page(0)->tempPolyOrder, 6);
         EXPECT_EQ(d.page(0)->overridePolyOrder, 4);
       }},
      {"repeated elements from the first container, children in any order",
       "<tags><tag name=\"a\" value=\"1\" /><tag name=\"b\" value=\"2\" /></tags><tags><tag name=\"c\" /></tags>"
       "<fov valid=\"true\" vert=\"2\" horz=\"3\" />",
       [](const CRCalFile& d) {
         // The second tags container is not read, so c is missing. fov is found although it comes
         // after the tags here, where the writer puts it near the start.
         ASSERT_EQ(d.tags.size(), 2u);
         EXPECT_EQ(d.tags[1].name, "b");
         EXPECT_EQ(d.fovHorz, 3.0);
       }},
      {"an image of no whole elements is left out",
       "<calPages><calPage><backgroundFiles>"
       "<backgroundFile width=\"1\" height=\"1\" type=\"3\">AAE=</backgroundFile>"
       "<backgroundFile width=\"1\" height=\"1\" type=\"3\">AAEC</backgroundFile>"
       "<backgroundFile width=\"1\" height=\"1\" type=\"99\">AAE=</backgroundFile>"
       "</backgroundFiles></calPage></calPages>",
       [](const CRCalFile& d) {
         // The type is UInt16, so an image must have an even number of bytes. Four base64
         // characters without padding are three bytes, which rules out the second image; the third
         // is left out for its type, 99.
         ASSERT_EQ(d.page(0)->backgroundFiles.size(), 1u);
         EXPECT_EQ(d.page(0)->backgroundFiles[0].data->getAt(0), 256.0);
       }},
  };
  for (const Case& c : cases) {
    CRCalFile doc;
    // The body is wrapped in a root of revision 8, so no recomputation for older revisions gets
    // between the text and the checks.
    ASSERT_TRUE(LoadText(doc, "<rcal revision=\"8\">" + c.body + "</rcal>")) << c.name;
    SCOPED_TRACE(c.name);
    c.check(doc);
  }
}

TEST(RCalXml, RecognitionAndRefusals) {
  CRCalFile doc;
  const std::string plain = SavedText(doc, CRCalFile::kXml);
  tqa::CMemFile f;
  f.Write(plain.data(), static_cast<uint32_t>(plain.size()));
  f.SeekToBegin();
  EXPECT_TRUE(CRCalFile::IsRCalFile(&f));
  // A declaration first: not recognised, but loaded.
  const std::string declared = "<?xml version=\"1.0\"?>\r\n" + plain;
  tqa::CMemFile d;
  d.Write(declared.data(), static_cast<uint32_t>(declared.size()));
  d.SeekToBegin();
  // Recognition goes by how the text begins, and here the declaration stands where the rcal
  // element is expected. Load parses the text and accepts it.
  EXPECT_FALSE(CRCalFile::IsRCalFile(&d));
  EXPECT_TRUE(doc.Load(&d, 0));
  // The document has no pages and is still revision 8: the XML form states the number, where the
  // binary form without pages ends after section 6 and reads back as that revision.
  EXPECT_EQ(doc.revision, 8);
  // In turn: no text, no XML, a foreign root and a root that is never closed. The document held
  // revision 8 from the load above, so the 0 shows that a refusal clears it.
  for (const char* text : {"", "not xml", "<other revision=\"8\" />", "<rcal revision=\"8\">"}) {
    EXPECT_FALSE(LoadText(doc, text)) << text;
    EXPECT_EQ(doc.revision, 0) << text;
  }
}

TEST(RCalXml, TagsAndPages) {
  CRCalFile doc;
  doc.SetTag("Lens", "A");
  doc.SetTag("Camera", "B");
  // Without pages the document tags are written all the same, else they would be lost.
  std::string xml = SavedText(doc, CRCalFile::kXml);
  EXPECT_EQ(xml.find("calPages"), std::string::npos);
  CRCalFile back;
  ASSERT_TRUE(LoadText(back, xml));
  ASSERT_EQ(back.tags.size(), 2u);
  EXPECT_EQ(back.tags[0].name, "Lens");
  EXPECT_EQ(back.tags[1].value, "B");
  doc.AddPage();
  xml = SavedText(doc, CRCalFile::kXml);
  EXPECT_NE(xml.find("<calPoints />"), std::string::npos);
  EXPECT_NE(xml.find("<tag name=\"Lens\" value=\"A\" />\r\n\t\t<tag name=\"Camera\" value=\"B\" />"), std::string::npos)
      << xml;
  EXPECT_EQ(Xmllint(xml), "");
}

// ---- recomputation after loading -----------------------------------------------------------------

TEST(RCalForms, RecomputationByRevision) {
  // The folder has to last for the whole test: the revision 2 case reads resp.xy again through the
  // name stored in the XML.
  tqatest::TempDir dir;
  const std::string response =
      rcaltest::WriteTable(dir, "resp.xy", {3.0, 3.5, 4.0, 4.5, 5.0}, {0.2, 0.6, 1.0, 0.6, 0.2});
  CRCalFile doc;
  ASSERT_EQ(doc.SetSpectralResponseFile(response), CRCalFile::EResponseStatus::Ok);
  auto page = doc.AddPage();
  page->AddPoint(20, 1, 1000, true);
  page->AddPoint(60, 1, 2000, true);
  page->AddPoint(100, 1, 3500, true);
  page->SetLookup(0, 120, 2, 1);
  const std::string xml = SavedText(doc, CRCalFile::kXml);

  // The stored results replaced by others, then the file claims a revision.
  std::string tampered = tqatest::Regex("(<calPoint[^>]*? radiance=\")[^\"]*").Replace(xml, "$015");
  // The group reference is written with two digits, so $01 is the kept opening and the 9,9 behind
  // it is plain text.
  tampered = tqatest::Regex("(<coeffs [^>]*>)[^<]*").Replace(tampered, "$019,9");
  tampered = tqatest::Regex("(<tempCoeffs [^>]*>)[^<]*").Replace(tampered, "$018,8");
  tampered = tqatest::Regex(" minCounts=\"[^\"]*\"").Replace(tampered, " minCounts=\"-77\"");
  // A stored curve that is 0 throughout gives a point radiance of 0, which tells that route from
  // the planted 5 and from the value a full recomputation gives.
  tampered = tqatest::Regex("(<spectralResponse [^>]*>)[^<]*").Replace(tampered, "$013,0|4,0");
  ASSERT_NE(tampered, xml);
  // Before revision 3 everything is recomputed from the files the document names; from 3
  // to 5 the point radiances through the stored curve (here one that lets nothing
  // through); before 7 the ranges.
  struct Case {
    int revision;
    bool refit, pointsFromStoredCurve, range;
  };
  // Take revision 5: the point radiances are computed again and become 0, the coefficients keep
  // the planted 9,9 because nothing is fitted, and the smallest count goes from -77 to 1000, the
  // lowest measurement. At revision 7 the planted values stay as they are.
  const Case cases[] = {{2, true, false, true},  {3, false, true, true},   {5, false, true, true},
                        {6, false, false, true}, {7, false, false, false}, {8, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    std::string text = tampered;
    text.replace(text.find("revision=\"8\""), 12, "revision=\"" + std::to_string(c.revision) + "\"");
    CRCalFile back;
    ASSERT_TRUE(LoadText(back, text));
    EXPECT_EQ(back.revision, c.revision);
    const auto& p = *back.page(0);
    ASSERT_EQ(p.pointCount(), 3u);
    // The expected radiance is that of the original page after a full recomputation, 0 after a
    // pass through the stored curve, and otherwise the planted 5.
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(p.points[i]->radiance, c.refit ? page->points[i]->radiance : c.pointsFromStoredCurve ? 0.0 : 5.0) << i;
    EXPECT_EQ(p.coeffs, c.refit ? page->coeffs : (Vec{9, 9}));
    EXPECT_EQ(p.tempCoeffs, c.refit ? page->tempCoeffs : (Vec{8, 8}));
    EXPECT_EQ(p.minCounts, c.range ? 1000.0 : -77.0);
    EXPECT_EQ(back.spectralResponse.value, c.refit ? doc.spectralResponse.value : (Vec{0, 0}));
    EXPECT_EQ(p.lookupRadiance, page->lookupRadiance);
  }
}

TEST(RCalForms, FileSystemForms) {
  tqatest::TempDir dir;
  const std::wstring path = tqa::towide(dir.file("cal.rcal"));
  const auto g = rcaltest::MakeGolden("full");
  CRCalFile doc;
  ASSERT_TRUE(LoadBytes(doc, g.bytes));
  for (unsigned flags : {0u, CRCalFile::kXml}) {
    ASSERT_TRUE(doc.Save(tqa::fileSystem(), path, flags));
    EXPECT_TRUE(CRCalFile::IsRCalFile(tqa::fileSystem(), path));
    CRCalFile back;
    // Load gets no flag for the form; it finds out from the file whether it is binary or XML.
    ASSERT_TRUE(back.Load(tqa::fileSystem(), path, 0));
    EXPECT_EQ(Saved(back, 0), g.bytes);
  }
  const std::wstring missing = tqa::towide(dir.file("missing.rcal"));
  EXPECT_FALSE(CRCalFile::IsRCalFile(tqa::fileSystem(), missing));
  EXPECT_FALSE(doc.Load(tqa::fileSystem(), missing, 0));
  // A file that cannot be opened also empties the document, which still held the two golden pages.
  EXPECT_EQ(doc.pageCount(), 0u);
  EXPECT_FALSE(doc.Save(tqa::fileSystem(), tqa::towide(dir.file("no/such/folder.rcal")), 0));
}

}  // namespace
