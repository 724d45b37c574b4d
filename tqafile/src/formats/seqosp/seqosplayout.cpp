// The SEQ-OSP header record: its texts, its correspondence with the factory calibration,
// the object parameters and the frame information, and the counts of a temperature.

#include "formats/seqosp/seqosplayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "tqa/datetime.h"
#include "tqa/numcast.h"

// The length stops at the first zero byte or at width, so a text that fills its field without a
// terminator still comes back whole and the next field is not read. The caller must keep offset
// plus width inside the record.
std::string _ospren_image_data_t::Text(size_t offset, size_t width) const {
  const char* text = reinterpret_cast<const char*>(this) + offset;
  return std::string(text, strnlen(text, width));
}

// Zeroes the last byte of fixed-width texts, each computed as offset + width - 1: the text at 332
// of 32 bytes ends at 363. A text that fills its field loses its last character. GetHeader runs
// this on each header it reads, which is what lets HeaderToCal copy whole widths.
void _ospren_image_data_t::TerminateTexts() {
  static constexpr std::array<size_t, 17> kLastBytes = {363, 379, 395, 401, 407, 417, 427, 437, 447,
                                                        457, 467, 481, 491, 501, 533, 543, 553};
  for (size_t at : kLastBytes) reinterpret_cast<uint8_t*>(this)[at] = 0;
}

namespace tqa::file {

namespace seqosp {

// Takes the smaller of the entry's stated count and the whole frames that fit behind its start.
// With dataOffset 1000, elementSize 500 and a file of 2600 bytes, 1600 / 500 gives 3, so a stated
// count of 5 becomes 3. A stated count of 0 is taken as 1.
uint32_t HeldFrames(const CKQEFile::CIndex& frames, int64_t fileSize) {
  if (frames.elementSize == 0) return 0;
  // An entry that starts past the end of the file gives a negative difference, which is held at 0
  // before the division.
  const int64_t whole = std::max<int64_t>(0, fileSize - int64_t{frames.dataOffset}) / frames.elementSize;
  return static_cast<uint32_t>(std::min<int64_t>(std::max<uint32_t>(frames.elementCount, 1), whole));
}

namespace {

using reduce::SOsprenFactoryCal;

// A float of the record at a header offset; perFrame marks those every frame refreshes.
struct SFloatField {
  size_t offset;
  bool perFrame;
  // Returns a reference, so one table row serves both for reading the header into the record and
  // for writing it back.
  float& (*field)(SOsprenFactoryCal&);
};

// The lambda captures nothing and so converts to the plain function pointer; expr has to reach its
// member through the parameter name c.
#define TQA_FIELD(offset, perFrame, expr) \
  SFloatField { offset, perFrame, [](SOsprenFactoryCal& c) -> float& { return expr; } }

const SFloatField kFloats[] = {
    TQA_FIELD(140, true, c.R),
    TQA_FIELD(144, true, c.B),
    TQA_FIELD(148, true, c.F),
    TQA_FIELD(252, true, c.atmAlpha1),
    TQA_FIELD(256, true, c.atmAlpha2),
    TQA_FIELD(260, true, c.atmBeta1),
    TQA_FIELD(264, true, c.atmBeta2),
    TQA_FIELD(268, true, c.atmX),
    TQA_FIELD(296, true, c.calTempMax),
    TQA_FIELD(300, true, c.rangeTempHigh),
    TQA_FIELD(304, true, c.clipTempHigh),
    TQA_FIELD(308, false, c.aux[4]),
    TQA_FIELD(312, true, c.calTempMin),
    TQA_FIELD(316, true, c.rangeTempLow),
    TQA_FIELD(320, false, c.aux[5]),
    TQA_FIELD(324, false, c.aux[6]),
    TQA_FIELD(554, true, c.clipTempLow),
    TQA_FIELD(558, true, c.driftGain0),
    TQA_FIELD(562, true, c.driftGain1),
    TQA_FIELD(566, true, c.driftGainRate),
    TQA_FIELD(570, true, c.driftGainRef),
    TQA_FIELD(574, false, c.aux8),
    TQA_FIELD(622, true, c.adjustGain),
    TQA_FIELD(626, true, c.adjustOffset),
    TQA_FIELD(702, true, c.driftConst[0]),
    TQA_FIELD(706, true, c.driftConst[1]),
    TQA_FIELD(710, true, c.driftConst[2]),
    TQA_FIELD(714, true, c.driftConst[3]),
    TQA_FIELD(718, true, c.driftConst[4]),
    TQA_FIELD(722, true, c.driftConst[5]),
    TQA_FIELD(726, true, c.driftConst[6]),
    TQA_FIELD(730, true, c.driftConst[7]),
    TQA_FIELD(734, true, c.driftConst[8]),
    TQA_FIELD(738, true, c.driftConst[9]),
    TQA_FIELD(742, true, c.driftConst[10]),
    TQA_FIELD(746, true, c.driftConst[11]),
    TQA_FIELD(906, true, c.frontPanelTemp),
    TQA_FIELD(910, true, c.airGapTemp),
    TQA_FIELD(914, true, c.dewarTemp),
    TQA_FIELD(918, true, c.aux[0]),
    TQA_FIELD(922, true, c.aux[1]),
    TQA_FIELD(926, true, c.aux[2]),
    TQA_FIELD(930, true, c.aux[3]),
};
#undef TQA_FIELD

struct STextField {
  size_t offset;
  // Taken from the size of the record's char array, so that array must be as wide as the header's
  // text or the copies would run into neighbouring fields.
  size_t width;
  char* (*field)(SOsprenFactoryCal&);
};

#define TQA_TEXT(offset, name) \
  STextField { offset, sizeof(SOsprenFactoryCal::name), [](SOsprenFactoryCal& c) -> char* { return c.name; } }

const STextField kTexts[] = {
    TQA_TEXT(332, label1), TQA_TEXT(364, label2), TQA_TEXT(380, label3), TQA_TEXT(438, label4),
    TQA_TEXT(448, label5), TQA_TEXT(458, label6), TQA_TEXT(472, label7), TQA_TEXT(482, label8),
    TQA_TEXT(492, label9), TQA_TEXT(502, label10),
};
#undef TQA_TEXT

// These three are integers of different widths, so they stay out of the float table and both
// directions handle them by hand.
constexpr size_t kAuxWord = 328, kAdjustMode = 618, kDriftMode = 698;

}  // namespace

// With perFrameOnly set, as FrameRecords calls it, the rows marked false, auxWord and the texts
// keep what the record already held; GetReduceObjects passes false to fill them as well.
void HeaderToCal(const _ospren_image_data_t& header, SOsprenFactoryCal& cal, bool perFrameOnly) {
  for (const SFloatField& f : kFloats) {
    if (!perFrameOnly || f.perFrame) f.field(cal) = header.Get<float>(f.offset);
  }
  cal.adjustMode = header.Get<uint16_t>(kAdjustMode);
  cal.driftMode = header.Get<uint32_t>(kDriftMode);
  if (perFrameOnly) return;
  cal.auxWord = header.Get<int16_t>(kAuxWord);
  for (const STextField& t : kTexts) {
    char* out = t.field(cal);
    std::memset(out, 0, t.width);
    // The header's texts are terminated within their widths before they are used.
    std::memcpy(out, reinterpret_cast<const char*>(&header) + t.offset, t.width);
  }
}

// Writes every table row whatever its perFrame mark. Header bytes that no row or mode offset
// covers stay as they were, so the caller supplies a header already filled.
void CalToHeader(const SOsprenFactoryCal& in, _ospren_image_data_t& header) {
  SOsprenFactoryCal cal = in;  // the accessors take a mutable record
  for (const SFloatField& f : kFloats) header.Set<float>(f.offset, f.field(cal));
  header.Set<uint16_t>(kAdjustMode, cal.adjustMode);
  header.Set<uint32_t>(kDriftMode, cal.driftMode);
  header.Set<int16_t>(kAuxWord, cal.auxWord);
  for (const STextField& t : kTexts) {
    const char* text = t.field(cal);
    auto* out = reinterpret_cast<char*>(&header) + t.offset;
    // Clearing the whole width first keeps the tail of a longer earlier text from surviving behind
    // a shorter new one.
    std::memset(out, 0, t.width);
    std::memcpy(out, text, strnlen(text, t.width));
  }
}

// Values pass over unconverted, in the header's own units. FrameRecords fills one object shared by
// the presets, so it holds the parameters of the frame read last.
void HeaderToObjectParameters(const _ospren_image_data_t& header, reduce::CObjectParametersReduceObject& op) {
  const _object_par_t& o = header.objectPar;
  op.emissivity = o.emissivity;
  op.reflectedTemp = o.reflectedTemp;
  op.atmosphereTemp = o.atmosphereTemp;
  op.distance = o.distance;
  op.relativeHumidity = o.relativeHumidity;
  op.estAtmosphericTransmission = o.atmTransmission;
  op.extOpticsTemp = o.extOpticsTemp;
  op.extOpticsTransmission = o.extOpticsTransmission;
  op.source = 1;
  op.parameterFlags = 255;
  op.valid = true;
}

CDateTime FromFileTime(uint64_t ticks) {
  // The low half goes first: ticks of 0x100000002 become low 2 and high 1.
  return CDateTime(SFileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)});
}

uint64_t ToFileTime(const CDateTime& time) {
  const int64_t ticks = time.asTimestampFiletime();
  // A negative timestamp would wrap to a huge unsigned value, so it is stored as 0.
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

void HeaderToFrameInfo(const _ospren_image_data_t& header, uint8_t preset, reduce::CFrameInfoReduceObject& info) {
  info.frameTime = FromFileTime(header.frameTime());
  info.frame = header.frameNumber();
  info.preset = preset;
  // The record may be reused from an earlier frame; without the clear its temperatures would pile
  // up.
  info.frameExtra.Clear();
  const auto add = [&](const char* name, float kelvin) {
    // The header holds kelvin and the text is Celsius: 300 K is stored as "26.85".
    info.frameExtra.Add(name, fmt::format("{:0.2f}", kelvin - 273.15), "deg C", "float");
  };
  add("TB_FrontPannelTemp", header.imageInfo.frontPanelTemp);
  add("TB_AirGapTemp", header.imageInfo.airGapTemp);
  add("TB_DewarTemp", header.imageInfo.dewarTemp);
  info.valid = true;
}

}  // namespace seqosp

// Turns a temperature into detector counts by the Planck-type curve R / (exp(B / T) - F), then
// undoes the gain and adds the offset. GetReduceObjects uses it for each preset's abatement
// limits.
uint16_t CSEQImagerFile::Counts(const _ospren_image_data_t& header, float kelvin) {
  const _cal_param_t& c = header.calParam;
  const _adjust_par_t& a = header.adjustPar;
  // With R = 20000, F = 1 and an exponential of 11, the curve gives 2000; a gain of 2 and an
  // offset of 100 then make 1100 counts. The offset is added after the division, so the gain does
  // not scale it.
  const float counts = c.R / (std::exp(c.B / kelvin) - c.F) / a.gain + a.offset;
  return num::float_to_int<uint16_t>(counts);
}

}  // namespace tqa::file
