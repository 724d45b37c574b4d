// The display scaler's settings and its update: the range to show, the frame brought to
// 16 bits, the locked scale written into the method's maps, the method run and the
// display scale read back in the display unit.
#include "tqareduce/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scalerviews.h"
#include "tqa/numcast.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/roilist.h"

namespace tqa::reduce {

namespace {

constexpr std::string_view kScaleModes[] = {"Linear", "PE", "DDE", "APE", "Red", "Green", "Blue", "RGB", "None"};
constexpr std::string_view kLevelAndSpanModes[] = {"FromImage", "FromActiveROI", "Manual"};

bool IsColourMode(ScaleMode mode) noexcept { return mode >= ScaleMode::Red && mode <= ScaleMode::None; }

// 65534 over the span, in single precision; the temperature and signal units take the
// power of ten at or below it so that the display scale reads in round steps. A span
// that gives no positive finite ratio (reversed, empty or not a number) keeps gain 1.
float GainFor(EUnit unit, double lo, double hi) {
  const bool radiance = unit == EUnit::RadianceUser || unit == EUnit::RadianceFactory;
  const bool decimal = unit == EUnit::TemperatureUser || unit == EUnit::TemperatureFactory ||
                       unit == EUnit::ObjectSignal;
  if ((!radiance && !decimal) || hi == lo) return 1.0f;
  const float r = static_cast<float>(65534.0 / (hi - lo));
  if (!std::isfinite(r)) return 1.0f;
  // A reversed range inverts the picture through a negative gain.
  if (radiance) return r;
  if (!(r > 0.0f)) return 1.0f;
  int32_t p = num::trunc_i32(std::floor(std::log10(r)));
  if (p < 0) p += 1;
  return p == 0 ? 1.0f : static_cast<float>(std::pow(10.0, p));
}

}  // namespace

namespace {

// An enumeration's text from its table, "Error" outside it; and back, by whole texts.
template <class E, size_t N>
std::string_view TextOf(const std::string_view (&texts)[N], E value) noexcept {
  const auto i = static_cast<uint32_t>(value);
  return i < N ? texts[i] : std::string_view("Error");
}

template <class E, size_t N>
E ValueOf(const std::string_view (&texts)[N], std::string_view text, E fallback) noexcept {
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i]) return static_cast<E>(i);
  return fallback;
}

}  // namespace

std::string_view ScaleModeToString(ScaleMode mode) noexcept { return TextOf(kScaleModes, mode); }
ScaleMode ParseScaleMode(std::string_view text) noexcept { return ValueOf(kScaleModes, text, ScaleMode::PE); }
std::string_view LevelAndSpanModeToString(LevelAndSpanMode mode) noexcept { return TextOf(kLevelAndSpanModes, mode); }
LevelAndSpanMode ParseLevelAndSpanMode(std::string_view text) noexcept {
  return ValueOf(kLevelAndSpanModes, text, LevelAndSpanMode::FromImage);
}

// The 16-bit source of the method and how its values relate to the display unit: on the
// adjusted path value = (sixteen + offset) / gain, on the direct path through the
// context's conversion when it converts, else the value itself.
struct CScaler::SSixteen {
  const uint16_t* pixels = nullptr;
  bool adjusted = false;
  float gain = 1.0f;
  float offset = 0.0f;
  uint16_t lower = 0;
  uint16_t upper = 65535;
};

CScaler::CScaler(CConvertContext* context) : convertContext_(context) { InitLevelAndSpanTable(); }
CScaler::CScaler(const CScaler& other) = default;
CScaler::CScaler(CScaler&& other) = default;
CScaler& CScaler::operator=(const CScaler& other) = default;
CScaler& CScaler::operator=(CScaler&& other) = default;
CScaler::~CScaler() = default;

void CScaler::Reset(EDataType type) {
  mapsUpdated_ = false;
  lastIsoUnitValid_ = false;
  linearScaler_.setIgnorePixels(0);
  setContrastLimit(2);
  ddeScaler_.setSharpness(5);
  setLockScale(false);
  levelAndSpanMode_ = LevelAndSpanMode::FromImage;
  if (type == EDataType::RGB24 || type == EDataType::RGB48)
    scaleMode_ = ScaleMode::RGB;
  else if (type == EDataType::UInt8)
    scaleMode_ = ScaleMode::None;
  else
    scaleMode_ = ScaleMode::PE;
}

void CScaler::setLockScale(bool lock) {
  lockScale_ = lock;
  linearScaler_.setLockScale(lock);
  clheScaler_.setLockScale(lock);
  ddeScaler_.setLockScale(lock);
  claheScaler_.setLockScale(lock);
}

void CScaler::setContrastLimit(uint32_t limit) {
  clheScaler_.setContrastLimit(limit);
  ddeScaler_.setContrastLimit(limit);
  claheScaler_.setContrastLimit(limit);
}

bool CScaler::canUseAdjusted(EDataType type) const {
  if (IsColourMode(scaleMode_)) return true;
  const bool superframe = convertContext_ != nullptr && convertContext_->isSuperframe();
  return type == EDataType::UInt16 && scaleMode_ != ScaleMode::Linear && !superframe;
}

bool CScaler::SignalOf(float value, uint16_t& signal) const {
  CConvertContext& c = *convertContext_;
  float base = 0.0f;
  uint8_t status = 0;
  if (!c.ConvertBack(value, base, status, c.GuessPresetFromOutput(value))) return false;
  signal = scaler::Clamp16(std::round(base));
  return true;
}

bool CScaler::MakeSixteen(TypedImageView view, double lo, double hi, bool fixed, SSixteen& s) {
  const uint32_t w = static_cast<uint32_t>(view.width), h = static_cast<uint32_t>(view.height);
  const bool direct = view.type == EDataType::UInt16 || view.type == EDataType::RGB24 ||
                      (view.type == EDataType::UInt8 && IsColourMode(scaleMode_));
  if (direct) {
    s.pixels = static_cast<const uint16_t*>(view.data);
    const bool misaligned = view.type == EDataType::UInt16 && !scaler::Aligned<uint16_t>(view.data);
    if ((view.type == EDataType::RGB24 && !IsColourMode(scaleMode_)) || misaligned) {
      // The grey methods read a colour frame's bytes as 16-bit samples, and a frame's
      // 16-bit samples as they lie; they are taken from the work image, where they are
      // aligned as the methods read them.
      if (!scaler::ShapeWorkImage(workImage_, w, h)) return false;
      std::memcpy(workImage_.data, view.data, uint64_t{w} * h * 2);
      s.pixels = static_cast<const uint16_t*>(workImage_.data);
    }
    if (fixed) {
      if (convertContext_->needToConvert()) {
        // Limits the converter cannot take back to signals give no display.
        if (!SignalOf(static_cast<float>(lo), s.lower) || !SignalOf(static_cast<float>(hi), s.upper)) return false;
      } else {
        s.lower = scaler::Clamp16(lo);
        s.upper = scaler::Clamp16(hi);
      }
    }
    return true;
  }
  s.adjusted = true;
  s.gain = GainFor(convertContext_->unit(), lo, hi);
  if (!scaler::ShapeWorkImage(workImage_, w, h)) return false;
  uint16_t* out = static_cast<uint16_t*>(workImage_.data);
  const auto* in = static_cast<const uint8_t*>(view.data);
  if (view.type == EDataType::Flt32) {
    const float g = s.gain;
    s.offset = std::floor(static_cast<float>(double{g} * lo));
    const float o = s.offset;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = in + y * view.rowStride;
      uint16_t* dst = out + uint64_t{y} * w;
      for (uint32_t x = 0; x < w; ++x) dst[x] = scaler::Clamp16(g * num::load<float>(row + 4 * uint64_t{x}) - o);
    }
    if (fixed) {
      s.lower = scaler::Clamp16(double{g} * lo - double{o});
      s.upper = scaler::Clamp16(double{g} * hi - double{o});
    }
  } else {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = in + y * view.rowStride;
      uint16_t* dst = out + uint64_t{y} * w;
      for (uint32_t x = 0; x < w; ++x) dst[x] = row[x];
    }
    if (fixed) {
      s.lower = scaler::Clamp16(lo);
      s.upper = scaler::Clamp16(hi);
    }
  }
  s.pixels = out;
  return true;
}

bool CScaler::ApplyLockedScale(const SSixteen& s) {
  uint8_t* map = nullptr;
  uint16_t* scale16 = nullptr;
  switch (scaleMode_) {
    case ScaleMode::Linear:
      map = linearScaler_.colorMap();
      scale16 = linearScaler_.scale();
      break;
    case ScaleMode::PE:
      map = clheScaler_.colorMap();
      scale16 = clheScaler_.scale();
      break;
    case ScaleMode::DDE:
      map = ddeScaler_.colorMap();
      scale16 = ddeScaler_.scale();
      break;
    case ScaleMode::APE:
      // The tiled method has no single map to hold a scale: the update stops here.
      return false;
    default:
      return true;
  }
  uint16_t q[kScaleSize];
  for (int i = 0; i < kScaleSize; ++i) {
    if (s.adjusted)
      q[i] = scaler::Clamp16(s.gain * scale_[i] - s.offset);
    else if (convertContext_->needToConvert()) {
      if (!SignalOf(scale_[i], q[i])) return false;
    } else
      q[i] = scaler::Clamp16(scale_[i]);
  }
  std::memset(map, 0, q[0]);
  for (int i = 1; i < kScaleSize; ++i)
    for (uint32_t k = q[i - 1]; k <= q[i]; ++k) map[k] = static_cast<uint8_t>(i - 1);
  std::memset(map + q[256], 255, 65536u - q[256]);
  std::memcpy(scale16, q, sizeof q);
  return true;
}

void CScaler::Update(TypedImageView view, CRoiList& rois) {
  const bool known = view.type == EDataType::UInt8 || view.type == EDataType::UInt16 ||
                     view.type == EDataType::Flt32 || view.type == EDataType::RGB24;
  if (!known || !scaler::Readable(view) || view.empty() || convertContext_ == nullptr) return;
  const CRoiList::Roi image = rois.at(0);
  if (!image) return;
  CConvertContext& c = *convertContext_;
  const EIsothermUnit u = c.isoUnit();
  const double a = image->stats.allMinValue, b = image->stats.allMaxValue;
  UpdateScaledLevelAndSpan(u, a, b);

  double lo = a, hi = b;
  bool fixed = false, record = true;
  if (lockScale_) {
    lo = scale_[0];
    hi = scale_[256];
    record = false;
  } else if (levelAndSpanMode_ == LevelAndSpanMode::FromActiveROI) {
    if (const CRoiList::Roi active = rois.activeRoi()) {
      lo = active->stats.minValue;
      hi = active->stats.maxValue;
      fixed = true;
    } else {
      lo = image->stats.minValue;
      hi = image->stats.maxValue;
    }
  } else if (levelAndSpanMode_ == LevelAndSpanMode::Manual) {
    GetLevelAndSpanForUnit(u, lo, hi);
    fixed = true;
    record = false;
  }

  SSixteen s;
  if (!MakeSixteen(view, lo, hi, fixed, s)) return;
  if (lockScale_ && (!mapsUpdated_ || !lastIsoUnitValid_ || u != lastIsoUnit_) && !ApplyLockedScale(s)) return;

  const uint32_t w = static_cast<uint32_t>(view.width), h = static_cast<uint32_t>(view.height);
  const uint16_t* q = nullptr;
  switch (scaleMode_) {
    case ScaleMode::Linear:
      linearScaler_.UpdateColorMap(s.pixels, w, h, fixed, s.lower, s.upper);
      q = linearScaler_.scale();
      break;
    case ScaleMode::DDE:
      ddeScaler_.UpdateColorMap(s.pixels, w, h, s.lower, s.upper);
      q = ddeScaler_.scale();
      break;
    case ScaleMode::APE:
      claheScaler_.UpdateColorMap(s.pixels, w, h, s.lower, s.upper);
      break;
    case ScaleMode::Red:
    case ScaleMode::Green:
    case ScaleMode::Blue:
    case ScaleMode::RGB:
    case ScaleMode::None:
      // Colour frames have no range: the scale reads as the byte values (its first
      // two steps both 0).
      scale_[0] = 0.0f;
      for (int i = 1; i < kScaleSize; ++i) scale_[i] = static_cast<float>(i - 1);
      break;
    default:
      clheScaler_.UpdateColorMap(s.pixels, w, h, s.lower, s.upper);
      q = clheScaler_.scale();
      break;
  }
  mapsUpdated_ = true;

  if (!lockScale_) {
    if (q != nullptr) {
      // The scale changes whole or not at all: a step the converter refuses keeps the
      // last one, and it is not recorded as the unit's level and span.
      float next[kScaleSize];
      bool converted = true;
      for (int i = 0; i < kScaleSize && converted; ++i) {
        const float v = static_cast<float>(q[i]);
        if (s.adjusted) {
          next[i] = (v + s.offset) / s.gain;
        } else if (c.needToConvert()) {
          uint8_t status = 0;
          converted = c.Convert(v, next[i], status, 255);
        } else {
          next[i] = v;
        }
      }
      if (converted) {
        std::copy(next, next + kScaleSize, scale_);
      } else {
        record = false;
      }
    } else if (scaleMode_ == ScaleMode::APE) {
      scale_[0] = static_cast<float>(lo);
      scale_[256] = static_cast<float>(hi);
      const double step = (hi - lo) * (1.0 / 256.0);
      for (int i = 1; i < 256; ++i) scale_[i] = static_cast<float>(lo + i * step);
    }
  }
  if (record) SetLevelAndSpanForUnit(u, scale_[0], scale_[256], true);
  lastIsoUnit_ = u;
  lastIsoUnitValid_ = true;
}

const TypedImageView CScaler::Update(TypedImageView adjusted, TypedImageView converted, CRoiList& rois) {
  if (canUseAdjusted(adjusted.type)) {
    Update(adjusted, rois);
    return adjusted;
  }
  Update(converted, rois);
  if (converted.type == EDataType::UInt16) return converted;
  return workImage_.view();
}

}  // namespace tqa::reduce
