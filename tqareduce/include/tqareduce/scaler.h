#pragma once
// The display scaler: turns one frame into 8-bit display indices, and through a
// 256-colour palette into RGB or RGBA pixels. It chooses the grey-level range to show
// (level and span) from the whole image, the active region or the user, keeps that range
// once per display unit (so that a user switching between counts, radiance and the four
// temperature scales finds each unit's range again), brings the frame to 16 bits and
// hands it to one of four scaling methods. Five colour modes pass colour and 8-bit frames
// through unscaled. Every update leaves a display scale: 257 values in the display unit
// at which the 256 display levels begin and end (a host draws it as a colour bar).
//
// A scaler is used by one thread at a time. It owns its methods' tables (tens of MiB for
// the adaptive method) and its 16-bit work image; copies duplicate them.

#include <cstdint>
#include <string_view>

#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqareduce/clahescaler.h"
#include "tqareduce/clhescaler.h"
#include "tqareduce/ddescaler.h"
#include "tqareduce/export.h"
#include "tqareduce/linearscaler.h"
#include "tqareduce/roitypes.h"

namespace tqa {
class CXMLFile;
}  // namespace tqa

namespace tqa::reduce {

class CConvertContext;
class CRoiList;

// The scaling method or colour mode. Settings may hold any 32-bit value; one above None
// scales as PE does.
enum class ScaleMode : int32_t {
  Linear = 0,
  PE = 1,
  DDE = 2,
  APE = 3,
  Red = 4,
  Green = 5,
  Blue = 6,
  RGB = 7,
  None = 8,
};
// "Error" for a value outside the list; the parser compares whole texts, case-sensitive,
// and gives PE for any other text.
TQAREDUCE_API std::string_view ScaleModeToString(ScaleMode mode) noexcept;
TQAREDUCE_API ScaleMode ParseScaleMode(std::string_view text) noexcept;

// Where the level and span come from.
enum class LevelAndSpanMode : int32_t {
  FromImage = 0,
  FromActiveROI = 1,
  Manual = 2,
};
// As above; the parser gives FromImage for any other text.
TQAREDUCE_API std::string_view LevelAndSpanModeToString(LevelAndSpanMode mode) noexcept;
TQAREDUCE_API LevelAndSpanMode ParseLevelAndSpanMode(std::string_view text) noexcept;

class TQAREDUCE_API CScaler {
 public:
  static constexpr int kScaleSize = 257;

  // Entries indexed by EIsothermUnit.
  struct SLevelAndSpanTable {
    bool stale[kIsothermUnitCount];
    double min[kIsothermUnitCount];
    double max[kIsothermUnitCount];
    double scaledMin;
    double scaledMax;
    uint8_t savedPresetMin;
    uint8_t savedPresetMax;
    float savedSignalMin;
    float savedSignalMax;
    bool savedSignalValid;
  };

  // The context is borrowed, never owned; Update and the level-and-span accessors do
  // nothing (or give 0) while it is null. The display scale starts at zero.
  explicit CScaler(CConvertContext* context = nullptr);
  CScaler(const CScaler& other);
  // The methods have no moving form of their own, so a move copies their tables and
  // hands over the work image.
  CScaler(CScaler&& other);
  CScaler& operator=(const CScaler& other);
  CScaler& operator=(CScaler&& other);
  ~CScaler();

  // The settings of a newly opened stream of that data type: PE (RGB for colour frames,
  // None for 8-bit ones), range from the image, no lock, the methods' default parameters.
  // The level and span, the display scale and the work image stay.
  void Reset(EDataType type);

  // The "scaleOptions" and "levelAndSpan" children of the element at the cursor; the
  // cursor ends where it started. Both give true.
  bool LoadXml(CXMLFile& xml);
  bool SaveXml(CXMLFile& xml);

  // Rebuilds the colour map and the display scale from a frame of UInt8, UInt16, Flt32
  // or RGB24 (its first plane); any other frame, a view whose rows do not hold its width,
  // or a list without its image region changes nothing.
  void Update(TypedImageView view, CRoiList& rois);
  // Updates from the adjusted frame where canUseAdjusted holds for its type (and returns
  // it), else from the converted frame (returned when UInt16, else the work image).
  const TypedImageView Update(TypedImageView adjusted, TypedImageView converted, CRoiList& rois);
  // True for the colour modes, and for UInt16 data in a mode other than Linear outside
  // superframes.
  bool canUseAdjusted(EDataType type) const;

  // The frame that the last update returned, converted with the map of that update. Each
  // writes nothing for a source type the mode does not read (the methods read UInt16) or
  // for a destination too small for the source's width and height.
  void ToIndexed(TypedImageView source, TypedImageView destination) const;
  void ToRGB(TypedImageView source, TypedImageView destination, const SRGB* palette) const;
  void ToRGBA(TypedImageView source, TypedImageView destination, const uint32_t* palette) const;

  // Every entry stale at 0 to 0, the relative range 0 to 1, no saved signal range.
  void InitLevelAndSpanTable();
  // A stale temperature entry borrows the first usable one of the four scales, converted;
  // otherwise the entry's limits (handed out even when stale), true when not stale.
  bool GetLevelAndSpanForUnit(EIsothermUnit unit, double& min, double& max) const;
  // Limits equal to the stored ones change nothing (not even a stale flag); otherwise the
  // entry takes them and, with invalidateOthers, every other entry turns stale.
  void SetLevelAndSpanForUnit(EIsothermUnit unit, double min, double max, bool invalidateOthers);
  // With imageMin and imageMax the image's full range: a unit with a range updates the
  // relative range, a unit without one takes it from the relative range. A uniform image
  // (no width to divide by) leaves the relative range as it was.
  void UpdateScaledLevelAndSpan(EIsothermUnit unit, double imageMin, double imageMax);
  void GetScaledLevelAndSpan(double& min, double& max) const;
  void SetScaledLevelAndSpan(double min, double max);

  // Around a change of the context's output unit: the old unit's range saved as base
  // signal (when the context converts back), and the new unit given a range from a
  // temperature scale, the saved signal or the base unit's range; false when none.
  void PreChangeUnit(CConvertContext& context, EIsothermUnit oldUnit);
  bool PostChangeUnit(CConvertContext& context, EIsothermUnit newUnit);

  // The limits of the context's display unit.
  float levelAndSpanMin() const;
  float levelAndSpanMax() const;
  void setLevelAndSpanMin(float value);
  void setLevelAndSpanMax(float value);

  ScaleMode scaleMode() const noexcept { return scaleMode_; }
  void setScaleMode(ScaleMode mode) noexcept { scaleMode_ = mode; }
  LevelAndSpanMode levelAndSpanMode() const noexcept { return levelAndSpanMode_; }
  void setLevelAndSpanMode(LevelAndSpanMode mode) noexcept { levelAndSpanMode_ = mode; }
  bool lockScale() const noexcept { return lockScale_; }
  // Also locks or frees the four methods' maps.
  void setLockScale(bool lock);
  // The plateau of the equalisation methods (read from PE, set on PE, DDE and APE).
  uint32_t contrastLimit() const { return clheScaler_.contrastLimit(); }
  void setContrastLimit(uint32_t limit);
  uint8_t sharpness() const { return ddeScaler_.sharpness(); }
  void setSharpness(uint8_t sharpness) { ddeScaler_.setSharpness(sharpness); }
  uint32_t ignorePixels() const { return linearScaler_.ignorePixels(); }
  void setIgnorePixels(uint32_t count) { linearScaler_.setIgnorePixels(count); }
  // The 257 display scale values, writable.
  float* scale() noexcept { return scale_; }
  const float* scale() const noexcept { return scale_; }
  CConvertContext* convertContext() const noexcept { return convertContext_; }
  void setConvertContext(CConvertContext* context) noexcept { convertContext_ = context; }

  // The methods, for hosts that read their maps.
  const CLinearScaler& linearScaler() const noexcept { return linearScaler_; }
  const CClheScaler& clheScaler() const noexcept { return clheScaler_; }
  const CDdeScaler& ddeScaler() const noexcept { return ddeScaler_; }
  const CClaheScaler& claheScaler() const noexcept { return claheScaler_; }
  const TypedImage& workImage() const noexcept { return workImage_; }

  SLevelAndSpanTable levelAndSpan;

 private:
  struct SSixteen;
  bool MakeSixteen(TypedImageView view, double lo, double hi, bool fixed, SSixteen& s);
  bool ApplyLockedScale(const SSixteen& s);
  // The 16-bit signal of an output value, through the converter's reverse; false where
  // that refuses.
  [[nodiscard]] bool SignalOf(float value, uint16_t& signal) const;

  CConvertContext* convertContext_ = nullptr;
  ScaleMode scaleMode_ = ScaleMode::PE;
  LevelAndSpanMode levelAndSpanMode_ = LevelAndSpanMode::FromImage;
  bool lockScale_ = false;
  CLinearScaler linearScaler_;
  CClheScaler clheScaler_;
  CDdeScaler ddeScaler_;
  CClaheScaler claheScaler_;
  float scale_[kScaleSize] = {};
  TypedImage workImage_;
  bool mapsUpdated_ = false;
  EIsothermUnit lastIsoUnit_ = EIsothermUnit::Counts;
  bool lastIsoUnitValid_ = false;
};

}  // namespace tqa::reduce
