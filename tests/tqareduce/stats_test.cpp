// Statistics records: the calculator and both forms of GetStats on hand-made cases, the
// refusals of inputs that would be read out of bounds, and a randomised comparison with
// numpy (tests/peers/stats.py) over every element type and form, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kernelpaths.h"
#include "support.h"
#include "tqareduce/stats.h"

using tqa::EDataType;
using tqa::Span;
using tqa::TypedDataSpan;
using tqa::TypedImageView;
using tqa::reduce::CStats;
using tqa::reduce::CStatsCalculator;
using tqa::reduce::GetStats;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every field of the record by name, read as a double (exact for all of them).
struct Field {
  // Name used to find the field from an Expect entry or from a word of the peer's output; it has
  // to match the peer's spelling exactly, since FieldNamed compares whole strings.
  const char* name;
  double (*get)(const CStats&);
  // Decides how CompareWithNumpy decodes the peer's text for this field: true for a double given
  // as hexadecimal bits, false for a decimal integer. It stays true for the centre position, whose
  // single-precision halves widen to double without loss.
  bool floating;
};
// The expression is written in terms of the lambda's parameter s, so every use in the table must
// call the record s. The lambda captures nothing, which is what lets it convert to the plain
// function pointer in Field.
#define TQA_FIELD(name, expr, floating) {name, [](const CStats& s) -> double { return static_cast<double>(expr); }, floating}
// The whole-record comparisons below loop over this table, so a field that is not listed here goes
// unchecked in all of them.
const Field kFields[] = {
    TQA_FIELD("mean", s.mean, true),
    TQA_FIELD("sum", s.sum, true),
    TQA_FIELD("variance", s.variance, true),
    TQA_FIELD("standardDeviation", s.standardDeviation, true),
    TQA_FIELD("minValue", s.minValue, true),
    TQA_FIELD("maxValue", s.maxValue, true),
    TQA_FIELD("minPosition.x", s.minPosition.x, false),
    TQA_FIELD("minPosition.y", s.minPosition.y, false),
    TQA_FIELD("maxPosition.x", s.maxPosition.x, false),
    TQA_FIELD("maxPosition.y", s.maxPosition.y, false),
    TQA_FIELD("minIndex", s.minIndex, false),
    TQA_FIELD("maxIndex", s.maxIndex, false),
    TQA_FIELD("allMinValue", s.allMinValue, true),
    TQA_FIELD("allMaxValue", s.allMaxValue, true),
    TQA_FIELD("allMinPosition.x", s.allMinPosition.x, false),
    TQA_FIELD("allMinPosition.y", s.allMinPosition.y, false),
    TQA_FIELD("allMaxPosition.x", s.allMaxPosition.x, false),
    TQA_FIELD("allMaxPosition.y", s.allMaxPosition.y, false),
    TQA_FIELD("allMinIndex", s.allMinIndex, false),
    TQA_FIELD("allMaxIndex", s.allMaxIndex, false),
    TQA_FIELD("numPixels", s.numPixels, false),
    TQA_FIELD("area", s.area, true),
    TQA_FIELD("length", s.length, true),
    TQA_FIELD("areaWeightedSum", s.areaWeightedSum, true),
    TQA_FIELD("centerValue", s.centerValue, true),
    TQA_FIELD("areaValid", s.areaValid, false),
    TQA_FIELD("centerPosition.x", s.centerPosition.x, true),
    TQA_FIELD("centerPosition.y", s.centerPosition.y, true),
    TQA_FIELD("pixelArea", s.pixelArea, true),
    TQA_FIELD("topLeft.x", s.topLeft.x, false),
    TQA_FIELD("topLeft.y", s.topLeft.y, false),
    TQA_FIELD("bottomRight.x", s.bottomRight.x, false),
    TQA_FIELD("bottomRight.y", s.bottomRight.y, false),
    TQA_FIELD("topLeftIndex", s.topLeftIndex, false),
    TQA_FIELD("bottomRightIndex", s.bottomRightIndex, false),
    TQA_FIELD("boxWidth", s.boxWidth, false),
    TQA_FIELD("boxHeight", s.boxHeight, false),
    TQA_FIELD("statusFlags", s.statusFlags, false),
    TQA_FIELD("minStatus", s.minStatus, false),
    TQA_FIELD("maxStatus", s.maxStatus, false),
    TQA_FIELD("centerStatus", s.centerStatus, false),
};
#undef TQA_FIELD
// Fields that a pass leaves to whoever owns the record. The Examples test compares them with
// Prior() after every case that is not already compared whole, so a pass that starts writing one
// of them shows up there.
const char* const kOwnerFields[] = {"area", "length", "areaWeightedSum", "areaValid", "pixelArea"};

// Linear search by name. An unknown name records a failure but still returns the first field, so
// that the caller has a valid reference and the remaining checks of the test run.
const Field& FieldNamed(const std::string& name) {
  for (const Field& f : kFields)
    if (name == f.name) return f;
  ADD_FAILURE() << "no field " << name;
  return kFields[0];
}

// Compares bit patterns, so 0.0 and -0.0 differ, which plain == would hide. NaNs are the
// exception: two NaNs of whatever payload count as equal.
bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b); }

// A record in which every field holds its own recognisable value, so that each field a
// pass leaves alone can be told from one it writes.
CStats Prior() {
  // The values also tell a derived index from a kept one. With a width of 4 the position {71, 72}
  // gives the index 4 * 72 + 71 = 359, while minIndex itself starts at 75, so a test can see
  // whether a pass recomputed the index or left it.
  CStats s;
  s.mean = -7.5;
  s.sum = -1;
  s.variance = -2;
  s.standardDeviation = -3;
  s.minValue = -4;
  s.maxValue = -5;
  s.minPosition = {71, 72};
  s.maxPosition = {73, 74};
  s.minIndex = 75;
  s.maxIndex = 76;
  s.allMinValue = -6;
  s.allMaxValue = -8;
  s.allMinPosition = {77, 78};
  s.allMaxPosition = {79, 80};
  s.allMinIndex = 81;
  s.allMaxIndex = 82;
  s.numPixels = 83;
  s.area = 1.5;
  s.length = 2.5;
  s.areaWeightedSum = 3.5;
  s.centerValue = -9;
  s.areaValid = true;
  s.centerPosition = {-10.5f, -11.5f};
  s.pixelArea = 4.5;
  // The prior box gives the centre ((1 + 5) / 2, (2 + 9) / 2) = (3, 5.5) and a size of 5 x 8.
  // Cases in which no sample or pixel sets the box expect that centre, so these corners cannot
  // change without changing them.
  s.topLeft = {1, 2};
  s.bottomRight = {5, 9};
  s.topLeftIndex = 84;
  s.bottomRightIndex = 85;
  s.boxWidth = 86;
  s.boxHeight = 87;
  s.statusFlags = 0x41;
  s.minStatus = 0x42;
  s.maxStatus = 0x43;
  s.centerStatus = 0x44;
  return s;
}

// Picks the type tag from the element type at compile time, so the tag handed to GetStats cannot
// disagree with the vector behind the pointer.
template <class T>
constexpr EDataType TypeOf() {
  if constexpr (std::is_same_v<T, int8_t>) return EDataType::Int8;
  if constexpr (std::is_same_v<T, uint8_t>) return EDataType::UInt8;
  if constexpr (std::is_same_v<T, int16_t>) return EDataType::Int16;
  if constexpr (std::is_same_v<T, uint16_t>) return EDataType::UInt16;
  if constexpr (std::is_same_v<T, int32_t>) return EDataType::Int32;
  if constexpr (std::is_same_v<T, uint32_t>) return EDataType::UInt32;
  if constexpr (std::is_same_v<T, int64_t>) return EDataType::Int64;
  if constexpr (std::is_same_v<T, uint64_t>) return EDataType::UInt64;
  if constexpr (std::is_same_v<T, float>) return EDataType::Flt32;
  if constexpr (std::is_same_v<T, double>) return EDataType::Flt64;
}

// The view points into the vector and owns nothing: the vector must outlive it and must not be
// resized in between. The sizes are not checked against the vector, so w * h elements have to be
// there.
template <class T>
TypedImageView Image(std::vector<T>& v, uint64_t w, uint64_t h) {
  return TypedImageView(v.data(), TypeOf<T>(), w, h);
}
// Serves for masks, status images and the span form's view alike. Width and height are passed on
// unchecked, which lets the refusal cases describe an image that does not fit its buffer.
TypedImageView Bytes(std::vector<uint8_t>& v, uint64_t w, uint64_t h, uint64_t stride = tqa::kDefaultStride) {
  return TypedImageView(v.data(), EDataType::UInt8, w, h, stride);
}
// A default view, used for an absent mask, an absent status image and an absent view; in the form
// for several regions it makes a region the whole frame.
const TypedImageView kNone;

// Image form on a record that starts as Prior().
CStats OnImage(TypedImageView image, TypedImageView mask = kNone, TypedImageView status = kNone) {
  CStats s = Prior();
  GetStats(s, image, mask, status);
  return s;
}
// Each span takes its length from its own vector, so a case produces mismatched lengths just by
// passing vectors of different sizes.
template <class T>
CStats OnSpan(std::vector<T>& values, std::vector<uint8_t>& status, std::vector<uint32_t>& indices,
              TypedImageView view, uint16_t w, uint16_t h) {
  CStats s = Prior();
  GetStats(s, TypedDataSpan(values.data(), TypeOf<T>(), values.size()), Span<const uint8_t>(status),
           Span<const uint32_t>(indices), view, w, h);
  return s;
}
// The arguments of one AddData call, in the same order.
struct Sample {
  double value;
  uint8_t status;
  int32_t x, y;
};
// Start comes before the first sample and Finish after the last. The calculator works on the
// record it was built with, so the result is read from s and not from the calculator; with an
// empty list Start and Finish still run.
CStats OnCalculator(const std::vector<Sample>& samples) {
  CStats s = Prior();
  CStatsCalculator c(s);
  c.Start();
  for (const Sample& x : samples) c.AddData(x.value, x.status, x.x, x.y);
  c.Finish();
  return s;
}

// An expected field value; keep() says the field holds what Prior() put there.
struct Expect {
  const char* field;
  double value;
  // When set, value is ignored and the field is compared with the one in Prior().
  bool kept = false;
};
Expect Kept(const char* field) { return {field, 0, true}; }

// The work is held in a function and runs inside the test, under its trace. Each function builds
// its own buffers, so the views it makes stay valid until the record is returned.
struct Example {
  const char* name;
  std::function<CStats()> run;
  // Fields not listed are not compared, apart from the owner's fields; an entry is a statement
  // about the fields it names and nothing more.
  std::vector<Expect> expect;
  bool untouched = false;  // every field as in Prior()
};

// 4 x 3, minimum 2 first at (2, 1), maximum 11 first at (1, 1).
std::vector<uint16_t> Frame4x3() { return {5, 3, 9, 3, 7, 11, 2, 8, 2, 6, 11, 4}; }
std::vector<uint8_t> Filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Population variance of Frame4x3 as the mean of the squares less the square of the mean: the
// squares add up to 539 and the values to 71, so 44.9167 - 35.0069 = 9.9097. The check is bit for
// bit, so the expression must keep this form; an algebraically equal one could round differently.
const double kVar4x3 = 539.0 / 12 - (71.0 / 12) * (71.0 / 12);

// Builds the table of hand-made cases: first the calculator, then the image form, then the span
// form. A case with an empty list and true at the end is a refusal, where the whole record must
// come back as it was.
std::vector<Example> Examples() {
  std::vector<Example> x;
  // -- The calculator.
  x.push_back({"calculator: no sample",
               [] { return OnCalculator({}); },
               {{"numPixels", 0}, {"boxWidth", 0}, {"boxHeight", 0}, {"variance", 0}, {"standardDeviation", 0},
                {"sum", 0}, {"allMinIndex", 0xFFFFFFFFu}, {"allMaxIndex", 0xFFFFFFFFu}, {"statusFlags", 0},
                {"minStatus", 0}, {"maxStatus", 0}, Kept("mean"), Kept("minValue"), Kept("maxValue"),
                Kept("allMinValue"), Kept("minPosition.x"), Kept("minIndex"), Kept("topLeft.x"),
                Kept("bottomRight.y"), Kept("topLeftIndex"), Kept("centerValue"), Kept("centerStatus"),
                {"centerPosition.x", 3.0}, {"centerPosition.y", 5.5}}});
  // Excluded samples still set the all-sample extremes and the corners of the box, here x 1 to 4
  // and y 0 to 2 with the centre (2.5, 1). The box's width and height nevertheless stay 0, because
  // no sample was counted.
  x.push_back({"calculator: every sample excluded",
               [] { return OnCalculator({{5, 0x08, 1, 1}, {3, 0x10, 4, 2}, {9, 0x18, 2, 0}}); },
               {{"allMinValue", 3}, {"allMinIndex", 1}, {"allMinPosition.x", 4}, {"allMinPosition.y", 2},
                {"allMaxValue", 9}, {"allMaxIndex", 2}, {"allMaxPosition.x", 2}, {"allMaxPosition.y", 0},
                {"topLeft.x", 1}, {"topLeft.y", 0}, {"bottomRight.x", 4}, {"bottomRight.y", 2},
                {"numPixels", 0}, {"boxWidth", 0}, {"boxHeight", 0}, {"statusFlags", 0}, {"minStatus", 0},
                {"maxStatus", 0}, Kept("minValue"), Kept("maxValue"), Kept("minPosition.y"), Kept("maxIndex"),
                Kept("mean"), {"centerPosition.x", 2.5}, {"centerPosition.y", 1.0}}});
  // With a single counted sample the variance is 0 and not the square that was accumulated on the
  // way.
  x.push_back({"calculator: one valid sample",
               [] { return OnCalculator({{4.25, 0x01, 6, 7}}); },
               {{"mean", 4.25}, {"sum", 4.25}, {"variance", 0}, {"standardDeviation", 0}, {"boxWidth", 1},
                {"boxHeight", 1}, {"minIndex", 0}, {"maxIndex", 0}, {"minStatus", 1}, {"statusFlags", 1},
                {"centerPosition.x", 6}, {"centerPosition.y", 7}}});
  // A tie keeps the earlier sample. The counted extremes therefore stay at sample 1, the first one
  // not excluded, and the all-sample extremes at sample 0; the index numbers every sample added,
  // excluded ones too.
  x.push_back({"calculator: constant input, first sample excluded",
               [] { return OnCalculator({{2, 0x10, 0, 0}, {2, 0, 1, 0}, {2, 0, 2, 0}, {2, 0, 3, 0}}); },
               {{"minIndex", 1}, {"maxIndex", 1}, {"allMinIndex", 0}, {"allMaxIndex", 0}, {"numPixels", 3},
                {"variance", 0}, {"minPosition.x", 1}}});
  // The excluded -1 reaches allMinValue but neither minValue nor the flags, which are 0x02 | 0x04
  // = 0x06. The variance is (25 + 49) / 2 - 6 * 6 = 1.
  x.push_back({"calculator: an excluded sample below every valid one",
               [] { return OnCalculator({{5, 0x02, 0, 0}, {-1, 0x18, 1, 0}, {7, 0x04, 2, 0}}); },
               {{"allMinValue", -1}, {"allMinIndex", 1}, {"minValue", 5}, {"minIndex", 0}, {"maxValue", 7},
                {"maxIndex", 2}, {"statusFlags", 0x06}, {"minStatus", 0x02}, {"maxStatus", 0x04},
                {"numPixels", 2}, {"mean", 6}, {"variance", 1}, {"standardDeviation", 1}}});
  // Either of the bits 0x08 and 0x10 is enough to exclude a sample. Of the four only the value 1
  // is counted, yet the all-sample maximum is the excluded 4.
  x.push_back({"calculator: 0x20 counts, 0x08, 0x10 and 0x18 exclude",
               [] { return OnCalculator({{1, 0x20, 0, 0}, {2, 0x08, 0, 0}, {3, 0x10, 0, 0}, {4, 0x18, 0, 0}}); },
               {{"numPixels", 1}, {"statusFlags", 0x20}, {"sum", 1}, {"allMaxValue", 4}}});
  // A value that is not finite was never computed: it takes part in the box and the flags
  // only, never in a sum or an extreme.
  x.push_back({"calculator: a NaN enters no sum and no extreme",
               [] { return OnCalculator({{1, 0, 0, 0}, {kNaN, 0x20, 1, 0}, {0.5, 0, 2, 0}}); },
               {{"numPixels", 2}, {"sum", 1.5}, {"mean", 0.75}, {"variance", 0.0625}, {"standardDeviation", 0.25},
                {"minValue", 0.5}, {"minIndex", 2}, {"maxValue", 1}, {"maxIndex", 0}, {"statusFlags", 0x20}}});
  // The NaN at x = 0 does not open the extremes, but the box begins there. The indices still count
  // it, so the values 1 and -1 are samples 1 and 2.
  x.push_back({"calculator: a first NaN opens no extreme",
               [] { return OnCalculator({{kNaN, 0, 0, 0}, {1, 0, 1, 0}, {-1, 0, 2, 0}}); },
               {{"minValue", -1}, {"maxValue", 1}, {"allMinValue", -1}, {"allMaxValue", 1}, {"minIndex", 2},
                {"maxIndex", 1}, {"allMinIndex", 2}, {"allMaxIndex", 1}, {"numPixels", 2}, {"topLeft.x", 0}}});
  x.push_back({"calculator: infinities are no values, excluded or not",
               [] {
                 return OnCalculator({{kInf, 0x20, 0, 0}, {2, 0, 1, 0}, {-kInf, 0x18, 2, 0}, {3, 0x18, 3, 0}});
               },
               {{"numPixels", 1}, {"sum", 2}, {"mean", 2}, {"statusFlags", 0x20}, {"allMinValue", 2},
                {"allMaxValue", 3}, {"allMaxIndex", 3}, {"boxWidth", 4}}});
  // Width and height count both end pixels: 2 - (-3) + 1 = 6 and 5 - (-1) + 1 = 7. The centre (-3
  // + 2) / 2 = -0.5 keeps its fraction and sign.
  x.push_back({"calculator: negative coordinates",
               [] { return OnCalculator({{1, 0, -3, 5}, {2, 0, 2, -1}}); },
               {{"topLeft.x", -3}, {"topLeft.y", -1}, {"bottomRight.x", 2}, {"bottomRight.y", 5}, {"boxWidth", 6},
                {"boxHeight", 7}, {"centerPosition.x", -0.5}, {"centerPosition.y", 2.0}}});
  // The sum rounds to 0.30000000000000004, so the mean lands just above 0.1 and its square can
  // exceed the mean of the squares. The difference is held at 0; a negative one would turn the
  // standard deviation into a NaN.
  x.push_back({"calculator: three values of 0.1 give variance 0, not a negative one",
               [] { return OnCalculator({{0.1, 0, 0, 0}, {0.1, 0, 1, 0}, {0.1, 0, 2, 0}}); },
               {{"variance", 0}, {"standardDeviation", 0}, {"mean", 0.30000000000000004 / 3}}});

  // -- The image form.
  x.push_back({"image: a 2 x 2 mask on a 3 x 3 image",
               [] {
                 std::vector<uint16_t> v(9, 1);
                 auto m = Filled(4, 1);
                 return OnImage(Image(v, 3, 3), Bytes(m, 2, 2));
               },
               {}, true});
  // The size is compared even when the mask has no data, so a null mask is refused here, while the
  // next case shows one of the right size being accepted as no mask.
  x.push_back({"image: a 2 x 2 mask without data on a 3 x 3 image",
               [] {
                 std::vector<uint16_t> v(9, 1);
                 return OnImage(Image(v, 3, 3), TypedImageView(nullptr, EDataType::UInt8, 2, 2));
               },
               {}, true});
  x.push_back({"image: a mask without data but of the image's size is no mask",
               [] {
                 auto v = Frame4x3();
                 return OnImage(Image(v, 4, 3), TypedImageView(nullptr, EDataType::UInt8, 4, 3));
               },
               {{"numPixels", 12}, {"minIndex", 6}, {"maxIndex", 5}, {"bottomRightIndex", 11}}});
  // UInt64, the colour formats, None and values outside the enumeration are refused by both forms.
  // The type is captured by value because the function runs long after this loop has ended. Both
  // calls work on one record, so a write by either one is seen.
  for (EDataType t : {EDataType::UInt64, EDataType::RGB24, EDataType::RGBA64, EDataType::None,
                      static_cast<EDataType>(-1), static_cast<EDataType>(99)}) {
    x.push_back({"image and span: an element type without statistics",
                 [t] {
                   std::vector<uint64_t> v(12, 3);
                   CStats s = OnImage(TypedImageView(v.data(), t, 4, 3));
                   std::vector<uint8_t> st(2, 0);
                   std::vector<uint32_t> idx{0, 1};
                   GetStats(s, TypedDataSpan(v.data(), t, 2), Span<const uint8_t>(st), Span<const uint32_t>(idx),
                            kNone, 4, 3);
                   return s;
                 },
                 {}, true});
  }
  // The centre (1.5, 1) lies between columns 1 and 2 on row 1 exactly. Its value is still the mean
  // of four reads, in which the pixels 11 and 2 each occur twice: 26 * 0.25 = 6.5.
  x.push_back({"image: 4 x 3 UInt16 without mask and status",
               [] {
                 auto v = Frame4x3();
                 return OnImage(Image(v, 4, 3));
               },
               {{"numPixels", 12}, {"sum", 71}, {"mean", 71.0 / 12}, {"variance", kVar4x3},
                {"standardDeviation", std::sqrt(kVar4x3)}, {"minValue", 2}, {"minIndex", 6}, {"minPosition.x", 2},
                {"minPosition.y", 1}, {"maxValue", 11}, {"maxIndex", 5}, {"maxPosition.x", 1}, {"maxPosition.y", 1},
                {"allMinValue", 2}, {"allMinIndex", 6}, {"allMinPosition.x", 2}, {"allMaxValue", 11},
                {"allMaxIndex", 5}, {"allMaxPosition.y", 1}, {"topLeft.x", 0}, {"topLeft.y", 0},
                {"bottomRight.x", 3}, {"bottomRight.y", 2}, {"boxWidth", 4}, {"boxHeight", 3},
                {"topLeftIndex", 0}, {"bottomRightIndex", 11}, {"centerPosition.x", 1.5}, {"centerPosition.y", 1.0},
                {"centerValue", (11 + 11 + 2 + 2) * 0.25}, {"centerStatus", 0}, {"statusFlags", 0},
                {"minStatus", 0}, {"maxStatus", 0}}});
  // Exclusion does not apply to the centre: its value and status are read although no pixel
  // counts. Without a mask the counted extremes and their positions keep what the record held,
  // while the all-pixel extremes and the box are set.
  x.push_back({"image: every status byte 0x10, no mask",
               [] {
                 auto v = Frame4x3();
                 auto st = Filled(12, 0x10);
                 return OnImage(Image(v, 4, 3), kNone, Bytes(st, 4, 3));
               },
               {{"numPixels", 0}, {"sum", 0}, {"variance", 0}, {"standardDeviation", 0}, {"statusFlags", 0},
                {"minStatus", 0}, {"maxStatus", 0}, {"allMinValue", 2}, {"allMinIndex", 6}, {"allMinPosition.x", 2},
                {"allMinPosition.y", 1}, {"allMaxValue", 11}, {"allMaxIndex", 5}, Kept("minValue"),
                Kept("maxValue"), Kept("minPosition.x"), Kept("maxPosition.y"), Kept("minIndex"), Kept("maxIndex"),
                Kept("mean"), {"topLeftIndex", 0}, {"bottomRightIndex", 11}, {"boxWidth", 4},
                {"centerValue", 6.5}, {"centerStatus", 0x10}}});
  // The same input with a full mask differs in the counted extremes: their values become 0 instead
  // of being kept, and minIndex is worked out from the position that was left alone, 4 * 72 + 71.
  x.push_back({"image: every status byte 0x10, with a mask",
               [] {
                 auto v = Frame4x3();
                 auto st = Filled(12, 0x10);
                 auto m = Filled(12, 1);
                 return OnImage(Image(v, 4, 3), Bytes(m, 4, 3), Bytes(st, 4, 3));
               },
               {{"numPixels", 0}, {"minValue", 0}, {"maxValue", 0}, {"allMinValue", 2}, {"allMaxValue", 11},
                {"allMinIndex", 6}, {"topLeft.x", 0}, {"bottomRight.x", 3}, {"bottomRight.y", 2}, Kept("mean"),
                Kept("minPosition.x"), {"minIndex", 4 * 72 + 71}}});
  // With nothing selected the box stays as it was, and everything derived from it follows the old
  // corners: the width is 5 - 1 + 1 = 5, the height 9 - 2 + 1 = 8 and the corner indices use this
  // image's width of 4.
  x.push_back({"image: a mask that selects no pixel, with a status image",
               [] {
                 auto v = Frame4x3();
                 auto st = Filled(12, 0);
                 auto m = Filled(12, 0);
                 return OnImage(Image(v, 4, 3), Bytes(m, 4, 3), Bytes(st, 4, 3));
               },
               {{"numPixels", 0}, {"minValue", 0}, {"maxValue", 0}, {"sum", 0}, {"variance", 0},
                Kept("topLeft.x"), Kept("bottomRight.y"), Kept("allMinValue"), Kept("allMaxPosition.x"),
                Kept("mean"), {"minIndex", 4 * 72 + 71}, {"allMinIndex", 4 * 78 + 77},
                {"topLeftIndex", 4 * 2 + 1}, {"bottomRightIndex", 4 * 9 + 5}, {"boxWidth", 5}, {"boxHeight", 8},
                {"centerPosition.x", 3}, {"centerPosition.y", 5.5},
                // The centre (3, 5.5) clamped into the frame: pixel (3, 2).
                {"centerValue", 4}, {"centerStatus", 0}}});
  // Without a status image the all-pixel fields are copies of the counted ones. They take the 0
  // that a mask puts into minValue and maxValue, and the positions 71 and 74 from minPosition and
  // maxPosition, not their own prior 77 and 80.
  x.push_back({"image: a mask that selects no pixel, without status",
               [] {
                 auto v = Frame4x3();
                 auto m = Filled(12, 0);
                 return OnImage(Image(v, 4, 3), Bytes(m, 4, 3));
               },
               {{"numPixels", 0}, {"minValue", 0}, {"allMinValue", 0}, {"allMaxValue", 0}, {"allMinPosition.x", 71},
                {"allMaxPosition.y", 74}, {"allMinIndex", 4 * 72 + 71}, Kept("topLeft.y"), Kept("mean")}});
  // The right edge of the box comes from the excluded pixel 3 at (3, 0) and the bottom from pixels
  // 9 and 10 on row 2. The corner (3, 2) is thus index 11, a pixel that the mask does not select.
  // The flags are 0x20 | 0x01 = 0x21.
  x.push_back({"image: 0x20 counts; 0x08 and 0x10 exclude but extend the box and the all-pixel extremes",
               [] {
                 auto v = Frame4x3();  // pixels 0, 3, 9, 10: values 5, 3, 6, 11
                 std::vector<uint8_t> m{1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0};
                 std::vector<uint8_t> st{0x20, 0, 0, 0x08, 0, 0, 0, 0, 0, 0x01, 0x10, 0};
                 return OnImage(Image(v, 4, 3), Bytes(m, 4, 3), Bytes(st, 4, 3));
               },
               {{"numPixels", 2}, {"sum", 11}, {"statusFlags", 0x21}, {"minValue", 5}, {"minIndex", 0},
                {"minStatus", 0x20}, {"maxValue", 6}, {"maxIndex", 9}, {"maxStatus", 0x01}, {"maxPosition.x", 1},
                {"maxPosition.y", 2}, {"allMinValue", 3}, {"allMinIndex", 3}, {"allMaxValue", 11},
                {"allMaxIndex", 10}, {"topLeft.x", 0}, {"topLeft.y", 0}, {"bottomRight.x", 3}, {"bottomRight.y", 2},
                {"bottomRightIndex", 11}, {"boxWidth", 4}, {"boxHeight", 3}, {"centerStatus", 0},
                {"centerValue", (11 + 11 + 2 + 2) * 0.25}}});
  // The centre (1, 0.5) is a whole column between two rows, so two pixels are averaged. Neither is
  // the excluded pixel 0, hence the centre status 0.
  x.push_back({"image: ties in a constant image go to the first valid pixel",
               [] {
                 std::vector<float> v(6, 2.5f);
                 std::vector<uint8_t> st{0x18, 0, 0, 0, 0, 0};
                 return OnImage(Image(v, 3, 2), kNone, Bytes(st, 3, 2));
               },
               {{"minIndex", 1}, {"maxIndex", 1}, {"allMinIndex", 0}, {"allMaxIndex", 0}, {"numPixels", 5},
                {"variance", 0}, {"centerValue", 2.5}, {"centerStatus", 0}}});
  // The four pixels add up to 8,000,000,000, beyond 32 bits, so the centre has to be summed in a
  // wider integer before the division by 4.
  x.push_back({"image: an Int32 centre between four pixels of 2,000,000,000",
               [] {
                 std::vector<int32_t> v(4, 2000000000);
                 return OnImage(Image(v, 2, 2));
               },
               {{"centerValue", 2e9}, {"sum", 8e9}, {"mean", 2e9}, {"centerPosition.x", 0.5}}});
  x.push_back({"image: the Int64 centre is summed in 128 bits, values compared as doubles",
               [] {
                 std::vector<int64_t> v{INT64_MAX - 1, INT64_MAX};
                 return OnImage(Image(v, 2, 1));
               },
               // 2 (2^63 - 2) + 2 (2^63 - 1) to the nearest double, 2^65, over 4; both
               // values round to 2^63, so the first is the maximum too.
               {{"centerValue", 9223372036854775808.0}, {"maxIndex", 0}, {"minIndex", 0},
                {"maxValue", 9223372036854775808.0}}});
  // In single precision 1 + 1 + 1e-8 + 1e-8 stays 2, which gives exactly 0.5. Summed in double,
  // the small values would survive and the result would be about 0.500000005.
  x.push_back({"image: the Flt32 centre is summed in single precision",
               [] {
                 std::vector<float> v{1.0f, 1e-8f};
                 return OnImage(Image(v, 2, 1));
               },
               {{"centerValue", 0.5}}});
  // The NaN leaves three values whose squares add up to 1 + 9 + 0 = 10, so mean and variance
  // divide by 3 and not by the four pixels of the frame.
  x.push_back({"image: a Flt32 NaN is no value",
               [] {
                 std::vector<float> v{1, std::numeric_limits<float>::quiet_NaN(), 3, 0};
                 return OnImage(Image(v, 2, 2));
               },
               {{"numPixels", 3}, {"sum", 4}, {"mean", 4.0 / 3}, {"variance", 10.0 / 3 - (4.0 / 3) * (4.0 / 3)},
                {"minValue", 0}, {"minIndex", 3}, {"maxValue", 3}, {"maxIndex", 2}}});
  x.push_back({"image: Flt64 with three values of 0.1 has variance 0",
               [] {
                 std::vector<double> v(3, 0.1);
                 return OnImage(Image(v, 3, 1));
               },
               {{"variance", 0}, {"standardDeviation", 0}}});
  // An image without pixels is accepted even with null data. The right corner becomes 0 - 1 = -1
  // and the width 0. The status byte 0x04 in the buffer must not appear as the centre status,
  // since no pixel lies under the centre.
  x.push_back({"image: zero width has no centre to read",
               [] {
                 std::vector<uint8_t> st(1, 0x04);
                 return OnImage(TypedImageView(nullptr, EDataType::Flt32, 0, 3), kNone, Bytes(st, 0, 3));
               },
               {{"numPixels", 0}, Kept("centerValue"), {"centerStatus", 0}, {"topLeft.x", 0},
                {"bottomRight.x", -1}, {"bottomRight.y", 2}, {"boxWidth", 0}, {"boxHeight", 3}}});
  // Unlike the unmasked case above, the box corners are kept, because with a mask they are set by
  // selected pixels and there are none.
  x.push_back({"image: zero height with a mask has no centre to read",
               [] {
                 std::vector<uint8_t> m(1, 1);
                 return OnImage(TypedImageView(nullptr, EDataType::UInt16, 5, 0), Bytes(m, 5, 0));
               },
               {{"numPixels", 0}, Kept("centerValue"), {"minValue", 0}, Kept("topLeft.x")}});
  // Refused inputs that the kernels would read out of bounds.
  x.push_back({"image: a mask with data but no size", [] {
                 auto v = Frame4x3();
                 auto m = Filled(12, 1);
                 return OnImage(Image(v, 4, 3), Bytes(m, 0, 0));
               }, {}, true});
  // A stride of 3 with a width of 4 would make the rows of the mask overlap, so the mask is
  // refused although its buffer is large enough.
  x.push_back({"image: a mask whose row stride is below its width", [] {
                 auto v = Frame4x3();
                 auto m = Filled(12, 1);
                 return OnImage(Image(v, 4, 3), Bytes(m, 4, 3, 3));
               }, {}, true});
  // Eight status bytes are described for twelve pixels; the buffer behind them happens to hold
  // twelve, so the refusal rests on the size in the view.
  x.push_back({"image: a status image of fewer pixels", [] {
                 auto v = Frame4x3();
                 auto st = Filled(12, 0);
                 return OnImage(Image(v, 4, 3), kNone, Bytes(st, 4, 2));
               }, {}, true});
  x.push_back({"image: a status image with data but no size", [] {
                 auto v = Frame4x3();
                 auto st = Filled(12, 0);
                 return OnImage(Image(v, 4, 3), kNone, Bytes(st, 0, 0));
               }, {}, true});
  // Null data is refused as soon as the image has pixels; the cases of zero width and zero height
  // show that it is accepted when there are none.
  x.push_back({"image: pixels without data", [] { return OnImage(TypedImageView(nullptr, EDataType::UInt8, 4, 3)); },
               {}, true});
  // 2^17 x 2^16 is 2^33 pixels, more than a 32-bit index can number. The buffer holds one byte, so
  // the refusal has to come before any pixel is read.
  x.push_back({"image: raster indices beyond 32 bits", [] {
                 std::vector<uint8_t> v(1);
                 return OnImage(TypedImageView(v.data(), EDataType::UInt8, uint64_t{1} << 17, uint64_t{1} << 16));
               }, {}, true});
  // A single row of 2^31 pixels still has 32-bit indices, so the limit on the pixel count lets it
  // pass; the width is one more than the largest signed 32-bit number and is refused for that.
  x.push_back({"image: a width beyond the signed 32-bit positions", [] {
                 std::vector<uint8_t> v(1);
                 return OnImage(TypedImageView(v.data(), EDataType::UInt8, uint64_t{1} << 31, 1));
               }, {}, true});

  // -- The span form.
  x.push_back({"span: an empty list without a view",
               [] {
                 std::vector<float> v;
                 std::vector<uint8_t> st;
                 std::vector<uint32_t> idx;
                 return OnSpan(v, st, idx, kNone, 6, 4);
               },
               {{"numPixels", 0}, {"boxWidth", 0}, {"boxHeight", 0}, {"topLeft.x", 0}, {"topLeft.y", 0},
                {"bottomRight.x", 5}, {"bottomRight.y", 3}, {"topLeftIndex", 0}, {"bottomRightIndex", 23},
                {"allMinValue", -4}, {"allMaxValue", -5}, {"allMinPosition.x", 71}, {"allMaxPosition.y", 74},
                {"allMinIndex", 75}, {"allMaxIndex", 76}, Kept("mean"), Kept("minValue"), Kept("centerValue"),
                Kept("centerStatus"), {"variance", 0}, {"sum", 0}, {"centerPosition.x", 2.5},
                {"centerPosition.y", 1.5}}});
  // In a frame 6 wide the indices 7, 2 and 17 are the pixels (1, 1), (2, 0) and (5, 2). The box
  // corners are indexed as pixels: the top left (1, 0) is index 1, though no sample lies there.
  // With no image to look at, the centre's value and status are left alone.
  x.push_back({"span: minIndex is the sample number, minPosition its pixel",
               [] {
                 std::vector<double> v{3, 1, 2};
                 std::vector<uint8_t> st{0x01, 0x02, 0x04};
                 std::vector<uint32_t> idx{7, 2, 17};
                 return OnSpan(v, st, idx, kNone, 6, 4);
               },
               {{"minIndex", 1}, {"minPosition.x", 2}, {"minPosition.y", 0}, {"maxIndex", 0}, {"maxPosition.x", 1},
                {"maxPosition.y", 1}, {"minStatus", 0x02}, {"maxStatus", 0x01}, {"statusFlags", 0x07},
                {"allMinIndex", 1}, {"allMaxPosition.x", 1}, {"numPixels", 3}, {"topLeft.x", 1}, {"topLeft.y", 0},
                {"bottomRight.x", 5}, {"bottomRight.y", 2}, {"boxWidth", 5}, {"boxHeight", 3},
                {"topLeftIndex", 1}, {"bottomRightIndex", 17}, Kept("centerValue"), Kept("centerStatus")}});
  // Pixel 0 is marked 0x10 in the view, which excludes sample 0. Sample 1 carries 0x18 itself but
  // its pixel is clear in the view, so it counts, and its byte enters the flags: 0x18 | 0x20 =
  // 0x38. The extremes report the sample's own byte as well.
  x.push_back({"span: the view excludes, the samples' own bytes reach the flags",
               [] {
                 std::vector<int16_t> v{-5, 9, 4};
                 std::vector<uint8_t> st{0x00, 0x18, 0x20};
                 std::vector<uint32_t> idx{0, 1, 2};
                 std::vector<uint8_t> view{0x10, 0x00, 0x00, 0x00};
                 return OnSpan(v, st, idx, Bytes(view, 2, 2), 2, 2);
               },
               {{"numPixels", 2}, {"statusFlags", 0x38}, {"minValue", 4}, {"minIndex", 2}, {"minStatus", 0x20},
                {"maxValue", 9}, {"maxIndex", 1}, {"maxStatus", 0x18}, {"allMinValue", -5}, {"allMinIndex", 0},
                {"allMaxIndex", 1}, {"sum", 13}, {"topLeft.x", 0}, {"bottomRight.y", 1}}});
  // A frame without width has no pixel for any index, so even the index 0 is refused.
  x.push_back({"span: width 0", [] {
                 std::vector<float> v{1};
                 std::vector<uint8_t> st{0};
                 std::vector<uint32_t> idx{0};
                 return OnSpan(v, st, idx, kNone, 0, 4);
               }, {}, true});
  // The frame has the pixels 0 to 5, so 5 is still allowed and 6 is the first beyond it. One bad
  // index refuses the whole call, and the two good samples before it leave no trace in the record.
  x.push_back({"span: an index beyond the frame", [] {
                 std::vector<float> v{1, 2, 3};
                 std::vector<uint8_t> st{0, 0, 0};
                 std::vector<uint32_t> idx{0, 5, 6};
                 return OnSpan(v, st, idx, kNone, 3, 2);
               }, {}, true});
  // The view has 5 pixels and the frame 6. It is refused although the indices 0 and 1 would both
  // fall inside it: the size is judged against the frame, not against the indices in use.
  x.push_back({"span: a view of fewer pixels than the frame", [] {
                 std::vector<float> v{1, 2};
                 std::vector<uint8_t> st{0, 0};
                 std::vector<uint32_t> idx{0, 1};
                 std::vector<uint8_t> view(5, 0);
                 return OnSpan(v, st, idx, Bytes(view, 5, 1), 3, 2);
               }, {}, true});
  x.push_back({"span: fewer values than indices", [] {
                 std::vector<float> v{1, 2};
                 std::vector<uint8_t> st{0, 0, 0};
                 std::vector<uint32_t> idx{0, 1, 2};
                 return OnSpan(v, st, idx, kNone, 3, 2);
               }, {}, true});
  x.push_back({"span: fewer status bytes than indices", [] {
                 std::vector<float> v{1, 2, 3};
                 std::vector<uint8_t> st{0, 0};
                 std::vector<uint32_t> idx{0, 1, 2};
                 return OnSpan(v, st, idx, kNone, 3, 2);
               }, {}, true});
  return x;
}

TEST(Stats, Examples) {
  const CStats prior = Prior();
  for (const Example& e : Examples()) {
    SCOPED_TRACE(e.name);
    const CStats got = e.run();
    // A refusal must leave the whole record as it was, so all fields are compared. The owner's
    // fields are among them, which is why the loop at the end can be skipped.
    if (e.untouched) {
      for (const Field& f : kFields) EXPECT_TRUE(Same(f.get(got), f.get(prior))) << f.name << " = " << f.get(got);
      continue;
    }
    for (const Expect& x : e.expect) {
      const Field& f = FieldNamed(x.field);
      // Both sides are read through the same accessor, so a kept float or integer field is
      // compared after the same conversion to double.
      const double want = x.kept ? f.get(prior) : x.value;
      EXPECT_TRUE(Same(f.get(got), want)) << x.field << " = " << f.get(got) << ", expected " << want;
    }
    for (const char* name : kOwnerFields) EXPECT_TRUE(Same(FieldNamed(name).get(got), FieldNamed(name).get(prior))) << name;
  }
}

// Start must drop everything the first pass gathered. Left-over state would show as a maxIndex of
// 3 instead of 1, an allMinValue of -100, flags of 0x07, or a box reaching from 0 to 9 rather than
// from 2 to 4, which is 3 wide.
TEST(Stats, CalculatorStartsAgainForAnotherPass) {
  CStats s;
  CStatsCalculator c(s);
  c.Start();
  c.AddData(100, 0x01, 9, 9);
  c.AddData(-100, 0x02, 0, 0);
  c.Finish();
  c.Start();
  c.AddData(3, 0x04, 2, 1);
  c.AddData(5, 0x00, 4, 1);
  c.Finish();
  EXPECT_EQ(s.numPixels, 2u);
  EXPECT_EQ(s.sum, 8);
  EXPECT_EQ(s.minValue, 3);
  EXPECT_EQ(s.maxIndex, 1u);
  EXPECT_EQ(s.allMinValue, 3);
  EXPECT_EQ(s.statusFlags, 0x04);
  EXPECT_EQ(s.topLeft, tqa::SPoint(2, 1));
  EXPECT_EQ(s.boxWidth, 3);
}

// --- Randomised comparison with numpy.

struct RandomCase {
  std::string description;
  std::string json;  // the peer's case
  CStats got;
};

// Supplies the random inputs and writes them out for the peer. All draws come from one engine with
// a fixed seed, so a run can be repeated, but adding or moving a draw changes every case made
// after it.
class Generator {
 public:
  // Keeps a reference, so the directory must outlive the generator.
  explicit Generator(const tqatest::TempDir& dir) : dir_(dir) {}

  // With ties set the values come from a handful of neighbours, so that the extremes occur many
  // times and the rule for which position wins is really put to the test.
  template <class T>
  std::vector<T> Values(size_t n, bool ties) {
    std::vector<T> v(n);
    for (T& x : v) x = Value<T>(ties);
    return v;
  }
  // Four of the thirteen kinds hold 0x08 or 0x10 and exclude their pixel; 0x28 joins an excluding
  // bit with 0x20, which alone does not exclude. Repeating the 0 makes clear bytes the most
  // frequent. The sizeof is an element count because the elements are single bytes.
  std::vector<uint8_t> StatusBytes(size_t n) {
    static const uint8_t kinds[] = {0, 0, 0, 0, 0x01, 0x02, 0x04, 0x20, 0x21, 0x08, 0x10, 0x18, 0x28};
    std::vector<uint8_t> s(n);
    for (uint8_t& b : s) b = kinds[rng_() % sizeof kinds];
    return s;
  }
  // A mask with its own stride: random pixels, a filled ellipse or a band at the right
  // edge; the bytes past the width are never to be read and hold noise.
  std::vector<uint8_t> Mask(size_t w, size_t h, size_t stride) {
    std::vector<uint8_t> m(stride * h);
    // One shape is drawn for the whole mask, not one per pixel.
    const uint64_t shape = rng_() % 3;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < stride; ++x) {
        uint8_t b = static_cast<uint8_t>(rng_());
        if (x < w) {
          const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
          // Offsets run from -0.5 to 0.5 across the frame whatever its size. The ellipse reaches
          // about 0.45 of the frame from its middle, the band takes roughly the rightmost 15
          // percent, and the random shape selects two pixels in three.
          const bool in = shape == 0 ? dx * dx + dy * dy < 0.2 : shape == 1 ? dx > 0.35 : rng_() % 3 != 0;
          // Selected pixels get any value from 1 to 255, since every byte other than 0 selects; a
          // kernel that tested for 1 or for a single bit would fail here.
          b = in ? static_cast<uint8_t>(rng_() % 255 + 1) : 0;
        }
        m[y * stride + x] = b;
      }
    return m;
  }
  uint64_t Next() { return rng_(); }

  // Writes the elements as they lie in memory, without a header, so the peer needs the dtype from
  // the case to read them. The counter keeps names apart when the prefix repeats. The test for
  // empty avoids calling memcpy with the null pointer an empty vector may give.
  template <class T>
  std::string Write(const std::string& name, const std::vector<T>& v) {
    const std::string path = dir_.file(name + std::to_string(files_++));
    std::vector<uint8_t> bytes(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
    tqatest::WriteFile(path, bytes);
    return path;
  }

 private:
  // The tie ranges are the whole numbers -2 to 3 for floating types and the top four values for
  // the small integer types, such as 252 to 255 for uint8. For int64 they are the top 4000 values,
  // which round to just five doubles because these lie 1024 apart below 2^63.
  template <class T>
  T Value(bool ties) {
    if constexpr (std::is_floating_point_v<T>) {
      if (ties) return static_cast<T>(rng_() % 6) - 2;
      return static_cast<T>(std::uniform_real_distribution<double>(-50, 150)(rng_));
    } else if constexpr (std::is_same_v<T, int64_t>) {
      // Near the top many values round to one double: ties by the double comparison.
      return ties ? INT64_MAX - static_cast<int64_t>(rng_() % 4000) : static_cast<int64_t>(rng_());
    } else {
      if (ties) return static_cast<T>(static_cast<T>(std::numeric_limits<T>::max() - 3) + static_cast<T>(rng_() % 4));
      return static_cast<T>(rng_());
    }
  }

  const tqatest::TempDir& dir_;
  std::mt19937_64 rng_{20240611};
  int files_ = 0;
};

// The dtype names the peer reads its files with. They cover the nine element types that get random
// cases; uint64 is absent because GetStats refuses it.
template <class T>
const char* NumpyName() {
  if constexpr (std::is_same_v<T, int8_t>) return "int8";
  if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
  if constexpr (std::is_same_v<T, int16_t>) return "int16";
  if constexpr (std::is_same_v<T, uint16_t>) return "uint16";
  if constexpr (std::is_same_v<T, int32_t>) return "int32";
  if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
  if constexpr (std::is_same_v<T, int64_t>) return "int64";
  if constexpr (std::is_same_v<T, float>) return "float32";
  if constexpr (std::is_same_v<T, double>) return "float64";
}

// Adds the quotes and escapes nothing, so the text must hold no quote or backslash of its own.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Makes sure the peer's precondition holds: the last two pixels valid.
void KeepTwoValid(std::vector<uint8_t>* mask, std::vector<uint8_t>* status, size_t w, size_t h, size_t stride) {
  // Needs a frame of at least two pixels, as w * h - 2 would wrap around below that; the smallest
  // random frames are 1 x 2 and 2 x 1.
  for (size_t k : {w * h - 2, w * h - 1}) {
    // The mask has padded rows while the status bytes are dense, so the pixel number is split into
    // row and column first. In a 3 x 3 frame with a stride of 5, pixel 7 is row 2, column 1, which
    // is byte 11.
    if (mask) (*mask)[k / w * stride + k % w] = 1;
    // Clears 0x08 and 0x10 and keeps 0x01, 0x02, 0x04 and 0x20, so that 0x28 becomes 0x20 and the
    // pixel counts.
    if (status) (*status)[k] &= 0x27;
  }
}

// Builds one input, writes it out for the peer and runs GetStats on the same buffers at once.
// Values handed in are used as they are; an empty vector asks for random ones.
template <class T>
RandomCase ImageCase(Generator& g, size_t w, size_t h, bool withMask, bool withStatus, bool ties,
                     std::vector<T> values = {}) {
  if (values.empty()) values = g.Values<T>(w * h, ties);
  const size_t stride = w + g.Next() % 8;
  std::vector<uint8_t> mask = withMask ? g.Mask(w, h, stride) : std::vector<uint8_t>{};
  std::vector<uint8_t> status = withStatus ? g.StatusBytes(w * h) : std::vector<uint8_t>{};
  // Has to come before the buffers are written and before GetStats runs, so that the peer and the
  // kernels see the same corrected bytes.
  KeepTwoValid(withMask ? &mask : nullptr, withStatus ? &status : nullptr, w, h, stride);
  RandomCase c;
  c.description = std::string("image ") + NumpyName<T>() + " " + std::to_string(w) + "x" + std::to_string(h) +
                  (withMask ? " mask" : "") + (withStatus ? " status" : "") + (ties ? " ties" : "");
  c.json = "{\"form\": \"image\", \"dtype\": " + Quoted(NumpyName<T>()) + ", \"width\": " + std::to_string(w) +
           ", \"height\": " + std::to_string(h) + ", \"values\": " + Quoted(g.Write("v", values)) +
           ", \"mask\": " + (withMask ? Quoted(g.Write("m", mask)) : "null") +
           ", \"maskStride\": " + std::to_string(stride) +
           ", \"status\": " + (withStatus ? Quoted(g.Write("s", status)) : "null") + "}";
  c.got = Prior();
  GetStats(c.got, TypedImageView(values.data(), TypeOf<T>(), w, h),
           withMask ? Bytes(mask, w, h, stride) : kNone, withStatus ? Bytes(status, w, h) : kNone);
  return c;
}

template <class T>
RandomCase SpanCase(Generator& g, uint16_t w, uint16_t h, size_t n, bool withView, bool ties) {
  std::vector<T> values = g.Values<T>(n, ties);
  std::vector<uint8_t> status = g.StatusBytes(n);
  std::vector<uint32_t> indices(n);
  // The indices are drawn independently, so they come in no order and may repeat: several samples
  // can lie on one pixel.
  for (uint32_t& i : indices) i = static_cast<uint32_t>(g.Next() % (uint32_t{w} * h));
  std::vector<uint8_t> view = withView ? g.StatusBytes(size_t{w} * h) : std::vector<uint8_t>{};
  // Validity is decided by the pixel a sample lies on, so the view is corrected at the pixels of
  // the first two samples, not at its own first two pixels. The list must hold at least two
  // samples.
  if (withView)
    for (size_t i : {size_t{0}, size_t{1}}) view[indices[i]] &= 0x27;
  RandomCase c;
  c.description = std::string("span ") + NumpyName<T>() + " n=" + std::to_string(n) + (withView ? " view" : "") +
                  (ties ? " ties" : "");
  c.json = "{\"form\": \"span\", \"dtype\": " + Quoted(NumpyName<T>()) + ", \"width\": " + std::to_string(w) +
           ", \"height\": " + std::to_string(h) + ", \"values\": " + Quoted(g.Write("v", values)) +
           ", \"status\": " + Quoted(g.Write("s", status)) + ", \"indices\": " + Quoted(g.Write("i", indices)) +
           ", \"view\": " + (withView ? Quoted(g.Write("w", view)) : "null") + "}";
  c.got = Prior();
  GetStats(c.got, TypedDataSpan(values.data(), TypeOf<T>(), n), Span<const uint8_t>(status),
           Span<const uint32_t>(indices), withView ? Bytes(view, w, h) : kNone, w, h);
  return c;
}

// Runs the peer over the cases and compares every field it gives, bit for bit; the
// variance also against numpy's own population variance, to within rounding.
void CompareWithNumpy(const tqatest::TempDir& dir, const std::vector<RandomCase>& cases) {
  std::string json = "[\n";
  for (size_t i = 0; i < cases.size(); ++i) json += (i ? ",\n" : "") + cases[i].json;
  tqatest::WriteFile(dir.file("cases.json"), json + "\n]\n");
  std::string output;
  const std::string command = std::string(TQA_PYTHON) + " " +
                              tqatest::ShellQuote(std::string(TQA_TEST_SOURCE) + "/peers/stats.py") + " " +
                              tqatest::ShellQuote(dir.file("cases.json"));
  // The assertion leaves this function at once when the peer fails, with its output as the
  // message; there would be no lines to compare.
  ASSERT_EQ(tqatest::Run(command, &output), 0) << output;
  std::istringstream lines(output);
  std::string line;
  size_t k = 0, failures = 0;
  for (; std::getline(lines, line) && k < cases.size(); ++k) {
    const RandomCase& c = cases[k];
    std::istringstream words(line);
    size_t compared = 0;
    for (std::string w; words >> w;) {
      const size_t eq = w.find('=');
      const std::string name = w.substr(0, eq), text = w.substr(eq + 1);
      // This word names no field of the record. It is a variance computed another way, so it is
      // checked to a tolerance and not counted among the compared fields.
      if (name == "npvar") {
        uint64_t bits = 0;
        std::from_chars(text.data(), text.data() + text.size(), bits, 16);
        const double npvar = std::bit_cast<double>(bits);
        // Mean squared plus variance is the mean of the squares, the size of the terms whose
        // difference gives the variance. Measuring the error against it allows for the digits lost
        // when the mean is large and the spread small; the tiny constant keeps the bound above 0
        // for data that is all zero.
        const double scale = c.got.mean * c.got.mean + npvar;
        EXPECT_LE(std::abs(c.got.variance - npvar), 1e-9 * scale + 1e-300) << c.description;
        continue;
      }
      const Field& f = FieldNamed(name);
      double want = 0;
      if (f.floating) {
        // The text is the bit pattern of the double in hexadecimal, so nothing is lost in printing
        // and reading, and NaNs and signed zeros come through as well.
        uint64_t bits = 0;
        std::from_chars(text.data(), text.data() + text.size(), bits, 16);
        want = std::bit_cast<double>(bits);
      } else {
        int64_t v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        want = static_cast<double>(v);
      }
      ++compared;
      // The counter advances only on a mismatch, and after 40 reports the rest are counted
      // silently, so that one broken kernel does not flood the output.
      if (!Same(f.get(c.got), want) && failures++ < 40)
        ADD_FAILURE() << c.description << ": " << name << " = " << f.get(c.got) << ", numpy " << want;
    }
    // A line that is empty or cut short would otherwise pass, since only the words present are
    // compared.
    EXPECT_GE(compared, 30u) << c.description;
  }
  // Catches a peer that stopped early and answered fewer cases than it was given.
  EXPECT_EQ(k, cases.size());
}

// Adds 72 cases for one element type: seven sizes in four forms and four sample counts with and
// without a view, all of it once with ordinary values and once with ties.
template <class T>
void AddCases(Generator& g, std::vector<RandomCase>& cases) {
  const std::pair<size_t, size_t> sizes[] = {{1, 2}, {2, 1}, {3, 3}, {17, 5}, {33, 31}, {640, 48}, {5000, 3}};
  for (bool ties : {false, true}) {
    // Bit 0 of the form asks for a mask and bit 1 for a status image, so 0 is the plain image and
    // 3 has both.
    for (auto [w, h] : sizes)
      for (int form = 0; form < 4; ++form) cases.push_back(ImageCase<T>(g, w, h, form & 1, form & 2, ties));
    for (size_t n : {size_t{2}, size_t{3}, size_t{100}, size_t{20000}})
      for (bool view : {false, true}) cases.push_back(SpanCase<T>(g, 640, 512, n, view, ties));
  }
}

// Each test below runs on the baseline loops and on the AVX2 exact runs: same bits.
class StatsPaths : public tqatest::KernelPathTest {};

TEST_P(StatsPaths, RandomAgainstNumpy) {
  // Declared first and so destroyed last: the generator refers to it and the cases name files
  // inside it.
  tqatest::TempDir dir;
  Generator g(dir);
  std::vector<RandomCase> cases;
  AddCases<int8_t>(g, cases);
  AddCases<uint8_t>(g, cases);
  AddCases<int16_t>(g, cases);
  AddCases<uint16_t>(g, cases);
  AddCases<int32_t>(g, cases);
  AddCases<uint32_t>(g, cases);
  AddCases<int64_t>(g, cases);
  AddCases<float>(g, cases);
  AddCases<double>(g, cases);
  CompareWithNumpy(dir, cases);
}

// Sums of squares of 16-bit data that pass 2^53, where the ordered double sum starts to
// round: the exact integer sums must hand over to it at the right pixel.
TEST_P(StatsPaths, LargeSumsRoundAsTheOrderedSum) {
  tqatest::TempDir dir;
  Generator g(dir);
  std::vector<RandomCase> cases;
  // The smallest possible square is 60000 * 60000 = 3.6e9, and 2048 x 1536 of them give at least
  // 1.13e16, above 2^53 = 9.007e15. In the unmasked form the limit is passed at about three
  // quarters of the frame, so both sides of it are exercised.
  std::vector<uint16_t> u(size_t{2048} * 1536);
  for (auto& v : u) v = static_cast<uint16_t>(60000 + g.Next() % 5536);
  // Values next to -32768 have squares of about 1.07e9, so it takes nine million pixels to pass
  // 2^53, which happens only in the last tenth of the unmasked frame. The sum itself is negative
  // and stays far from the limit.
  std::vector<int16_t> s(size_t{3000} * 3000);
  for (auto& v : s) v = static_cast<int16_t>(-32768 + static_cast<int>(g.Next() % 60));
  // Form 0 has neither mask nor status image, form 3 has both.
  for (int form : {0, 3}) {
    cases.push_back(ImageCase<uint16_t>(g, 2048, 1536, form & 1, form & 2, false, u));
    cases.push_back(ImageCase<int16_t>(g, 3000, 3000, form & 1, form & 2, false, s));
  }
  CompareWithNumpy(dir, cases);
}

// --- The image form against a pass over every pixel of the frame.

// The image form as one sequential pass over all W x H pixels in raster order, the mask
// tested at every one of them: the form's definition written out, for the element types
// whose values compare exactly as doubles.
template <class T>
CStats FullFramePass(CStats s, const std::vector<T>& v, size_t w, size_t h, const uint8_t* mask, size_t stride,
                     const uint8_t* status) {
  const auto at = [&](size_t i) { return tqa::SPoint(int32_t(i % w), int32_t(i / w)); };
  // Also applied to positions that Prior() left in the record and that may lie outside the frame:
  // {71, 72} at a width of 37 gives 37 * 72 + 71 = 2735. The arithmetic is unsigned 32-bit, as the
  // index fields are.
  const auto index = [&](tqa::SPoint q) { return uint32_t(w) * uint32_t(q.y) + uint32_t(q.x); };
  // Until the end of the pass the variance field holds the running sum of the squares.
  s.sum = s.variance = 0;
  s.statusFlags = s.minStatus = s.maxStatus = s.centerStatus = 0;
  s.numPixels = 0;
  // With a mask the counted extremes start at 0, so a mask that yields no value leaves 0 there;
  // without one they keep what the record held.
  if (mask) s.minValue = s.maxValue = 0;
  // Three counts open three things: seen, the selected pixels, opens the box; taken, the finite
  // ones among them, opens the all-pixel extremes; numPixels, the finite ones not excluded, opens
  // the counted extremes.
  size_t seen = 0, taken = 0;
  for (size_t i = 0; i < w * h; ++i) {
    const tqa::SPoint q = at(i);
    if (mask && mask[size_t(q.y) * stride + size_t(q.x)] == 0) continue;
    const double d = static_cast<double>(v[i]);
    // A value that is not finite takes part in the box and the flags only.
    const bool finite = std::isfinite(d);
    if (finite && taken == 0) {
      s.allMinValue = s.allMaxValue = d;
      s.allMinPosition = s.allMaxPosition = q;
    } else if (finite) {
      // The comparisons are strict, so a tie stays with the pixel met first. The else is enough
      // because the maximum is never below the minimum once both are opened: no value can pass
      // both.
      if (d > s.allMaxValue) {
        s.allMaxValue = d;
        s.allMaxPosition = q;
      } else if (d < s.allMinValue) {
        s.allMinValue = d;
        s.allMinPosition = q;
      }
    }
    taken += finite;
    if (mask && seen == 0) {
      s.topLeft = s.bottomRight = q;
    } else if (mask) {
      // A coordinate can leave the box on one side only, hence the else branches. Excluded and
      // non-finite pixels take part, as this comes before the tests of the status byte and of the
      // value.
      if (q.x < s.topLeft.x) s.topLeft.x = q.x;
      else if (q.x > s.bottomRight.x) s.bottomRight.x = q.x;
      if (q.y < s.topLeft.y) s.topLeft.y = q.y;
      else if (q.y > s.bottomRight.y) s.bottomRight.y = q.y;
    }
    ++seen;
    const uint8_t b = status ? status[i] : 0;
    if ((b & 0x18) != 0) continue;
    // Comes before the test for a finite value: a NaN that is not excluded still hands its status
    // bits to the record.
    s.statusFlags |= b;
    if (!finite) continue;
    if (s.numPixels++ == 0) {
      s.minValue = s.maxValue = d;
      s.minPosition = s.maxPosition = q;
      s.minStatus = s.maxStatus = b;
    } else if (d > s.maxValue) {
      s.maxValue = d;
      s.maxPosition = q;
      s.maxStatus = b;
    } else if (d < s.minValue) {
      s.minValue = d;
      s.minPosition = q;
      s.minStatus = b;
    }
    // The additions follow raster order, and the rounding of a double sum depends on that order.
    // These two lines define the bits that the kernels have to reproduce, however they group their
    // own additions.
    s.sum += d;
    s.variance += d * d;
  }
  // Without a status image no pixel can be excluded, so the counted and the all-pixel extremes are
  // the same. The copy also carries over a 0 from an empty mask, or values the pass left alone.
  if (!status) {
    s.allMinValue = s.minValue;
    s.allMaxValue = s.maxValue;
    s.allMinPosition = s.minPosition;
    s.allMaxPosition = s.maxPosition;
  }
  if (!mask) {
    s.topLeft = {0, 0};
    s.bottomRight = {int32_t(w) - 1, int32_t(h) - 1};
  }
  // Without a mask the indices are those of the pixels found; with one they follow from
  // the positions, also from those a pass without pixels left as they were.
  if (mask || s.numPixels > 0) {
    s.minIndex = index(s.minPosition);
    s.maxIndex = index(s.maxPosition);
  }
  // With a status image but no mask and no finite pixel, neither branch applies and the two
  // indices keep what the record held.
  if (mask || (status && taken > 0)) {
    s.allMinIndex = index(s.allMinPosition);
    s.allMaxIndex = index(s.allMaxPosition);
  } else if (!status) {
    s.allMinIndex = s.minIndex;
    s.allMaxIndex = s.maxIndex;
  }
  s.topLeftIndex = index(s.topLeft);
  s.bottomRightIndex = index(s.bottomRight);
  s.boxWidth = s.bottomRight.x - s.topLeft.x + 1;
  s.boxHeight = s.bottomRight.y - s.topLeft.y + 1;
  if (s.numPixels > 0) s.mean = s.sum / s.numPixels;
  // With one pixel the variance field still holds that pixel's square, and with none it holds 0;
  // both cases end at 0. From two pixels on, rounding can push the difference below 0, which is
  // raised to 0 before the root is taken.
  if (s.numPixels > 1) {
    const double var = s.variance / s.numPixels - s.mean * s.mean;
    s.variance = var < 0 ? 0 : var;
    s.standardDeviation = std::sqrt(s.variance);
  } else {
    s.variance = s.standardDeviation = 0;
  }
  // The corners are added in 64 bits, where two 32-bit coordinates cannot overflow, and halved in
  // single precision, the type of the field.
  s.centerPosition.x = static_cast<float>(int64_t{s.topLeft.x} + s.bottomRight.x) * 0.5f;
  s.centerPosition.y = static_cast<float>(int64_t{s.topLeft.y} + s.bottomRight.y) * 0.5f;
  // Limits a coordinate to 0 to n - 1, since a box left over from Prior() can lie outside the
  // frame. A value that is not finite is sorted out first, because converting it to an integer is
  // undefined. The frame must have at least one row and column.
  const auto clampTo = [](float c, size_t n) {
    const int32_t k = std::isfinite(c) ? int32_t(c) : (c > 0 ? int32_t(n) : 0);
    return std::clamp(k, 0, int32_t(n) - 1);
  };
  // Floor and ceiling agree when the centre falls on a pixel and name its two neighbours when it
  // falls between them: 1.5 gives 1 and 2. Clamping can make them equal again, as 5 and 6 both
  // become 2 in a frame three high.
  const int32_t x0 = clampTo(std::floor(s.centerPosition.x), w), x1 = clampTo(std::ceil(s.centerPosition.x), w);
  const int32_t y0 = clampTo(std::floor(s.centerPosition.y), h), y1 = clampTo(std::ceil(s.centerPosition.y), h);
  const auto p = [&](int32_t x, int32_t y) { return v[size_t(y) * w + size_t(x)]; };
  const auto st = [&](int32_t x, int32_t y) -> uint8_t { return status ? status[size_t(y) * w + size_t(x)] : 0; };
  using Sum = std::conditional_t<std::is_floating_point_v<T>, T, int64_t>;
  // One pixel, two pixels in a column, or four reads. Two pixels side by side go through the last
  // case, where each is read twice. For floating types the order of the additions and the rounding
  // of each step to the element type are part of the result.
  if (x0 == x1 && y0 == y1) {
    s.centerValue = static_cast<double>(Sum(p(x0, y0)));
    s.centerStatus = st(x0, y0);
  } else if (x0 == x1) {
    s.centerValue = static_cast<double>(Sum(Sum(p(x0, y0)) + Sum(p(x0, y1)))) * 0.5;
    s.centerStatus = st(x0, y0) | st(x0, y1);
  } else {
    s.centerValue =
        static_cast<double>(Sum(Sum(Sum(Sum(p(x0, y0)) + Sum(p(x0, y1))) + Sum(p(x1, y0))) + Sum(p(x1, y1)))) * 0.25;
    // The status bytes are combined with or, and an excluding bit in them does not keep a pixel
    // out of the centre.
    s.centerStatus = st(x0, y0) | st(x0, y1) | st(x1, y0) | st(x1, y1);
  }
  return s;
}

// Regions of every kind on a frame: boxes touching each edge and corner, an ellipse, one
// pixel, one column, scattered pixels, an empty mask and a full one; the mask's row
// stride past the width holds noise.
std::vector<uint8_t> RegionMask(std::mt19937_64& rng, size_t w, size_t h, size_t stride, int kind) {
  std::vector<uint8_t> m(stride * h);
  // The lowest bit is set, so no byte of the padding is 0. A kernel that read past the width would
  // select pixels that do not exist, and the records would differ.
  for (uint8_t& b : m) b = static_cast<uint8_t>(rng() | 1);
  // The right and bottom ends are exclusive and lie at least one past the start, so the box holds
  // a pixel whatever is drawn; x1 is at most w and y1 at most h. Later lines stretch it to an edge
  // or replace it.
  size_t x0 = rng() % w, y0 = rng() % h, x1 = x0 + 1 + rng() % (w - x0), y1 = y0 + 1 + rng() % (h - y0);
  if (kind == 1) x0 = 0, y0 = 0;
  if (kind == 2) x1 = w, y1 = h;
  if (kind == 3) x0 = 0, x1 = w;
  if (kind == 7) x1 = x0 + 1;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // Kinds 4, 5, 6, 8 and 9 override the box: an ellipse, a single pixel, about one pixel in
      // eleven, nothing and everything. Kind 0 is the box as drawn.
      const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
      bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (kind == 4) in = dx * dx + dy * dy < 0.16;
      if (kind == 5) in = x == x0 && y == y0;
      if (kind == 6) in = rng() % 11 == 0;
      if (kind == 8) in = false;
      if (kind == 9) in = true;
      m[y * stride + x] = in ? static_cast<uint8_t>(rng() % 255 + 1) : 0;
    }
  return m;
}

// With specials, one floating value in nine becomes a NaN, an infinity, a zero of either sign or a
// small whole number, and integers take one of five values from 1000 to 1004, which makes ties
// common. The two zeros compare equal but differ in their bits, so they show which one an extreme
// was taken from.
template <class T>
std::vector<T> FrameValues(std::mt19937_64& rng, size_t n, bool specials) {
  std::vector<T> v(n);
  for (T& x : v) {
    if constexpr (std::is_floating_point_v<T>) {
      x = static_cast<T>(std::uniform_real_distribution<double>(-40, 120)(rng));
      if (specials) {
        constexpr T kValues[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                                 -std::numeric_limits<T>::infinity(), T(0), -T(0), T(7), T(-3)};
        if (rng() % 9 == 0) x = kValues[rng() % std::size(kValues)];
      }
    } else {
      x = static_cast<T>(specials ? 1000 + rng() % 5 : rng());
    }
  }
  // A first pixel that is NaN holds the extremes of a pass it opens.
  if constexpr (std::is_floating_point_v<T>)
    if (specials && rng() % 3 == 0) v[0] = std::numeric_limits<T>::quiet_NaN();
  return v;
}

// Runs GetStats and the sequential pass on the same buffers, both starting from Prior(), and
// compares every field. Fields that one of them leaves alone must therefore be left alone by the
// other too.
template <class T>
void ExpectFullFramePass(std::mt19937_64& rng, size_t w, size_t h, int kind, bool withMask, bool withStatus,
                         bool specials) {
  std::vector<T> values = FrameValues<T>(rng, w * h, specials);
  const size_t stride = w + rng() % 9;
  std::vector<uint8_t> mask = RegionMask(rng, w, h, stride, kind);
  static const uint8_t kinds[] = {0, 0, 0, 0x01, 0x04, 0x20, 0x08, 0x10, 0x18, 0x28};
  std::vector<uint8_t> status(w * h);
  for (uint8_t& b : status) b = kinds[rng() % std::size(kinds)];
  CStats got = Prior();
  GetStats(got, Image(values, w, h), withMask ? Bytes(mask, w, h, stride) : kNone,
           withStatus ? Bytes(status, w, h) : kNone);
  const CStats want = FullFramePass(Prior(), values, w, h, withMask ? mask.data() : nullptr, stride,
                                    withStatus ? status.data() : nullptr);
  for (const Field& f : kFields)
    EXPECT_TRUE(Same(f.get(got), f.get(want)))
        << f.name << " " << f.get(got) << " want " << f.get(want) << ": " << sizeof(T) << "-byte " << w << "x" << h
        << " region " << kind << (withMask ? " mask" : "") << (withStatus ? " status" : "")
        << (specials ? " specials" : "");
}

TEST_P(StatsPaths, RegionsGiveWhatAPassOverTheWholeFrameGives) {
  std::mt19937_64 rng(20250117);
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {7, 3}, {8, 2}, {37, 19}, {640, 12}, {100, 61}};
  for (auto [w, h] : sizes)
    for (int kind = 0; kind < 10; ++kind)
      for (int form = 0; form < 4; ++form)
        for (bool specials : {false, true}) {
          // Forms 0 and 1 have no mask, so a single kind is enough for them; forms 2 and 3 go
          // through all ten, and the odd forms add a status image.
          if (form < 2 && kind > 0) continue;  // without a mask the region is the frame
          const bool withMask = form >= 2, withStatus = form % 2 == 1;
          ExpectFullFramePass<float>(rng, w, h, kind, withMask, withStatus, specials);
          ExpectFullFramePass<double>(rng, w, h, kind, withMask, withStatus, specials);
          ExpectFullFramePass<uint16_t>(rng, w, h, kind, withMask, withStatus, specials);
          ExpectFullFramePass<int32_t>(rng, w, h, kind, withMask, withStatus, specials);
        }
}

// Several regions of one frame at once: each record as its own pass over the whole frame
// gives it, whether the regions overlap or not, more of them than go through the frame
// together, the whole frame among them, records that are null and masks that are refused.
// A status image of zeros only (zeroStatus) reads as one that says nothing of any pixel.
template <class T>
void ExpectRegionsTogether(std::mt19937_64& rng, size_t w, size_t h, size_t count, bool withStatus, bool specials,
                           bool zeroStatus = false) {
  std::vector<T> values = FrameValues<T>(rng, w * h, specials);
  static const uint8_t kinds[] = {0, 0, 0, 0x01, 0x04, 0x20, 0x08, 0x10, 0x18};
  std::vector<uint8_t> status(w * h);
  for (uint8_t& b : status) b = zeroStatus ? 0 : kinds[rng() % std::size(kinds)];
  const size_t stride = w + rng() % 5;
  // Sized once and not grown afterwards, so the pointers that the views take from the inner
  // vectors stay valid until the comparison.
  std::vector<std::vector<uint8_t>> masks(count);
  std::vector<TypedImageView> views(count);
  std::vector<CStats> got(count, Prior());
  std::vector<CStats*> records(count);
  std::vector<uint8_t> wrongSize(4);
  for (size_t i = 0; i < count; ++i) {
    // Kinds 0 to 9 are the masks of RegionMask, 10 is a region without a mask, and 11 pairs a null
    // record with a small mask. A null record must be passed over without disturbing the regions
    // around it.
    const int kind = static_cast<int>(rng() % 12);
    records[i] = kind == 11 ? nullptr : &got[i];
    if (kind == 10) {
      views[i] = kNone;  // the whole frame
    } else if (kind == 11 || (w > 1 && rng() % 17 == 0)) {
      views[i] = Bytes(wrongSize, 2, 2);  // refused unless the frame is 2 x 2
    } else {
      masks[i] = RegionMask(rng, w, h, stride, kind);
      views[i] = Bytes(masks[i], w, h, stride);
    }
  }
  // All regions share one image and one status image; record i belongs to mask i.
  GetStats(Span<CStats* const>(records.data(), count), Image(values, w, h),
           Span<const TypedImageView>(views.data(), count), withStatus ? Bytes(status, w, h) : kNone);
  for (size_t i = 0; i < count; ++i) {
    if (records[i] == nullptr) continue;
    // The small mask fits a 2 x 2 frame, where it selects nothing.
    const bool small = views[i].data == wrongSize.data(), refused = small && (w != 2 || h != 2);
    const uint8_t* mask = small ? wrongSize.data() : masks[i].empty() ? nullptr : masks[i].data();
    const CStats want = refused ? Prior()
                                : FullFramePass(Prior(), values, w, h, mask, small ? 2 : stride,
                                                withStatus ? status.data() : nullptr);
    for (const Field& f : kFields)
      EXPECT_TRUE(Same(f.get(got[i]), f.get(want)))
          << f.name << " " << f.get(got[i]) << " want " << f.get(want) << ": region " << i << " of " << count << ", "
          << sizeof(T) << "-byte " << w << "x" << h << (withStatus ? " status" : "") << (specials ? " specials" : "");
  }
}

TEST_P(StatsPaths, RegionsTogetherGiveWhatEachGivesAlone) {
  std::mt19937_64 rng(20250118);
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {2, 2}, {9, 4}, {37, 19}, {640, 8}, {64, 48}};
  for (auto [w, h] : sizes)
    for (size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{9}, size_t{17}})
      for (bool withStatus : {false, true})
        for (bool specials : {false, true}) {
          ExpectRegionsTogether<float>(rng, w, h, count, withStatus, specials);
          ExpectRegionsTogether<uint16_t>(rng, w, h, count, withStatus, specials);
          // Repeats the case with status bytes that are all zero, the input where a kernel may
          // take the route without a status image; the reference pass is still given the zero
          // bytes.
          if (withStatus) ExpectRegionsTogether<float>(rng, w, h, count, true, specials, true);
        }
  // Spans of another length: nothing.
  std::vector<float> values(4, 1.0f);
  // One record but no masks at all: the lengths disagree, so the call must write nothing, and the
  // sum still holds its prior value.
  CStats a = Prior();
  CStats* records[1] = {&a};
  GetStats(Span<CStats* const>(records, 1), Image(values, 2, 2), Span<const TypedImageView>(), kNone);
  EXPECT_EQ(a.sum, Prior().sum);
}

// Frames whose sums may be taken out of order without changing a bit: values of one sign
// over many binades of the sums, squares halfway between two doubles of their sum,
// values whose sums come near the bounds where that stops, and a NaN, an infinity or a
// zero among them. Each record is the ordered pass over the whole frame, for the whole
// frame alone and with a centred rectangle beside it on a status image of zeros.
TEST_P(StatsPaths, UnorderedSumsGiveTheOrderedBits) {
  std::mt19937_64 rng(20250119);
  // Refers to the engine above, and the makers in the table refer in turn to this function, so the
  // table is usable only inside this test.
  const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  using Make = std::function<float(size_t, size_t)>;  // the value at (x, y)
  const struct {
    const char* name;
    Make value;
  } kCases[] = {
      {"16 to 32", [&](size_t, size_t) { return float(uniform(16, 32)); }},
      {"20 to 80", [&](size_t, size_t) { return float(uniform(20, 80)); }},
      {"-80 to -20", [&](size_t, size_t) { return float(uniform(-80, -20)); }},
      {"eighths", [&](size_t, size_t) { return float(std::round(uniform(1, 1000) * 8) / 8); }},
      {"powers of two", [&](size_t, size_t) { return std::ldexp(1.0f, int(rng() % 20) - 10); }},
      {"large then tiny", [&](size_t x, size_t) { return x % 2 ? 0x1p-20f : float(uniform(1000, 1001)); }},
      {"growing rows", [&](size_t, size_t y) { return float(std::ldexp(uniform(1, 2), int(y))); }},
      {"shrinking rows", [&](size_t, size_t y) { return float(std::ldexp(uniform(1, 2), 40 - int(y))); }},
      {"log-uniform", [&](size_t, size_t) { return float(std::exp(uniform(-7, 14))); }},
      {"1e15", [&](size_t, size_t) { return float(uniform(1e15, 1e16)); }},
      {"1e-30", [&](size_t, size_t) { return float(uniform(1e-30, 1e-29)); }},
      {"around 2^24",
       [&](size_t x, size_t y) { return float(0x1p24 + double((x * 7 + y * 13) % 64) - 32); }},
      {"a NaN", [&](size_t x, size_t y) { return x == 300 && y == 20 ? NAN : float(uniform(20, 80)); }},
      {"an infinity", [&](size_t x, size_t y) { return x == 8 && y == 30 ? INFINITY : float(uniform(20, 80)); }},
      {"a zero", [&](size_t x, size_t y) { return x == 17 && y == 9 ? 0.0f : float(uniform(20, 80)); }},
      {"sign changes by row", [&](size_t, size_t y) { return float(uniform(20, 80) * (y % 5 == 4 ? -1 : 1)); }},
  };
  const size_t w = 640, h = 48;
  // The rectangle spans columns 160 to 479 and rows 12 to 35. The NaN at (300, 20) lies inside it,
  // whereas the infinity at (8, 30) and the zero at (17, 9) lie outside, so the two regions of one
  // call meet different values.
  std::vector<uint8_t> rect(w * h), zeros(w * h);
  for (size_t y = h / 4; y < h - h / 4; ++y)
    for (size_t x = w / 4; x < w - w / 4; ++x) rect[y * w + x] = 1;
  for (const auto& c : kCases) {
    std::vector<float> values(w * h);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) values[y * w + x] = c.value(x, y);
    // The reference passes get no status image, although the joint call below is given one full of
    // zeros. The results must agree all the same: no pixel is excluded, and every frame and
    // rectangle here holds finite values.
    const CStats whole = FullFramePass(Prior(), values, w, h, nullptr, w, nullptr);
    const CStats inRect = FullFramePass(Prior(), values, w, h, rect.data(), w, nullptr);
    CStats alone = Prior(), together[2] = {Prior(), Prior()};
    GetStats(alone, Image(values, w, h), kNone, kNone);
    CStats* records[2] = {&together[0], &together[1]};
    const TypedImageView masks[2] = {kNone, Bytes(rect, w, h)};
    // The whole frame and the rectangle go through in one call, so the rectangle's sums must come
    // out right even where the pixels are shared with the other region.
    GetStats(Span<CStats* const>(records, 2), Image(values, w, h), Span<const TypedImageView>(masks, 2),
             Bytes(zeros, w, h));
    for (const Field& f : kFields) {
      EXPECT_TRUE(Same(f.get(alone), f.get(whole))) << c.name << " alone: " << f.name;
      EXPECT_TRUE(Same(f.get(together[0]), f.get(whole))) << c.name << " with the rectangle: " << f.name;
      EXPECT_TRUE(Same(f.get(together[1]), f.get(inRect))) << c.name << " rectangle: " << f.name;
    }
  }
}

// Runs every StatsPaths test twice, once with no processor features allowed and once with AVX2.
// The plain Stats tests above are not part of this and run once.
INSTANTIATE_TEST_SUITE_P(Paths, StatsPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0},
                                         tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
