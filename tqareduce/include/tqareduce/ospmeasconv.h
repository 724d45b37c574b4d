#pragma once
// The measurement math of one preset of an Ospren camera: 14-bit detector image values to
// corrected detector signal ("power"), object signal, in-band radiance and temperature,
// and back. The detector signal is corrected for the camera's internal temperatures
// (drift) and by a gain and offset (adjustment), clipped to the calibrated range with a
// status byte per value, then compensated for emissivity, atmosphere and external optics
// (object signal s = power K1 - K2) and taken through Planck's law (R, B, F).
//
// Status bytes: 32 invalid image value (0), 1 outside the accurate range but kept, 2
// raised to the clip minimum, 4 lowered to the clip maximum; 1, 2 and 4 only while
// clipping is on. Every value carries 32 while the object parameters give a compensation
// outside the formula (compensationAllowed), and a temperature whose object signal, in
// single precision, is not positive reads 0 K with 2 and 32 added, on every path (the
// tables' one status byte serves signal and radiance; their temperature lookup adds the
// bits from the stored signal). The forms taking `long` and `int*` give codes instead: 1
// in range, 2 lowered to the clip maximum, 3 raised to the clip minimum, 4 outside the
// accurate range.
//
// A plain value without virtual operations: copies and moves copy every member, the
// 16,384-entry tables included. Hosts may copy it bytewise, so its switches are bytes.

#include <cstddef>
#include <cstdint>

#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqareduce/export.h"

// The parameter blocks cross the interface as the camera's packed little-endian records
// (the SEQ-OSP frame header embeds them); bytes the math does not read are kept.
#pragma pack(push, 1)

// Gain and offset adjustment of the detector signal.
struct _adjust_par_t {
  int16_t mode;  // 2: apply; anything else: none
  uint8_t reserved0[2];
  float gain;
  float offset;  // subtracted before the multiplication
  uint8_t reserved1[68];
};

// Correction of the detector signal for the camera's internal temperatures.
struct _tdrift_par_t {
  uint32_t mode;  // 1: apply the drift gain and offset
  float reserved0;
  float driftR;  // Planck-type constants of the internal-radiation term
  float driftB;
  float driftF;
  float offsetA;
  float airGapWeight;
  float offsetB;
  float frontPanelWeight;
  float offsetC;
  float dewarSlope;
  float dewarRef;  // K
  uint8_t reserved1[4];
};

// Object parameters; temperatures in Kelvin.
struct _object_par_t {
  float emissivity;
  float reflectedTemp;
  float atmosphereTemp;
  float distance;
  float relativeHumidity;  // a fraction: 0.3 is 30 %
  float atmTransmission;   // above 0 replaces the atmosphere model
  float extOpticsTemp;
  float extOpticsTransmission;
  uint8_t reserved[16];
};

// Factory calibration of one preset; temperatures in Kelvin.
struct _cal_param_t {
  uint8_t calType[8];
  float R;
  float B;
  float F;
  uint8_t reserved0[96];
  uint32_t calFlag;
  float atmAlpha1;
  float atmAlpha2;
  float atmBeta1;
  float atmBeta2;
  float atmX;  // weight of path 1; path 2 gets 1 - atmX
  uint8_t reserved1[24];
  float calTempMax;
  float rangeTempHigh;
  float clipTempHigh;
  uint8_t reserved2[4];
  float calTempMin;
  float rangeTempLow;
  uint8_t reserved3[234];
  float clipTempLow;
  float driftGain0;
  float driftGain1;
  float driftGainRate;  // per K
  float driftGainRef;   // front-panel reference, K
  uint8_t reserved4[44];
};

// The camera's internal temperatures for one image, Kelvin.
struct _imageinfo_t {
  uint8_t reserved0[28];
  float frontPanelTemp;
  float airGapTemp;
  float dewarTemp;
  uint8_t reserved1[94];
};

#pragma pack(pop)

static_assert(sizeof(_adjust_par_t) == 80 && offsetof(_adjust_par_t, gain) == 4 && offsetof(_adjust_par_t, offset) == 8);
static_assert(sizeof(_tdrift_par_t) == 52 && offsetof(_tdrift_par_t, driftR) == 8 &&
              offsetof(_tdrift_par_t, dewarRef) == 44);
static_assert(sizeof(_object_par_t) == 48 && offsetof(_object_par_t, atmTransmission) == 20 &&
              offsetof(_object_par_t, extOpticsTransmission) == 28);
static_assert(sizeof(_cal_param_t) == 486 && offsetof(_cal_param_t, R) == 8 && offsetof(_cal_param_t, calFlag) == 116 &&
              offsetof(_cal_param_t, atmAlpha1) == 120 && offsetof(_cal_param_t, atmX) == 136 &&
              offsetof(_cal_param_t, calTempMax) == 164 && offsetof(_cal_param_t, clipTempHigh) == 172 &&
              offsetof(_cal_param_t, calTempMin) == 180 && offsetof(_cal_param_t, rangeTempLow) == 184 &&
              offsetof(_cal_param_t, clipTempLow) == 422 && offsetof(_cal_param_t, driftGainRef) == 438);
static_assert(sizeof(_imageinfo_t) == 134 && offsetof(_imageinfo_t, frontPanelTemp) == 28 &&
              offsetof(_imageinfo_t, dewarTemp) == 36);

namespace tqa::reduce {

struct OspChain;
struct OspTables;

class TQAREDUCE_API COspMeasConv {
 public:
  // One entry per 14-bit image value.
  static constexpr unsigned kTableSize = 16384;

  // Any block may be null; clipping is on.
  COspMeasConv(const _adjust_par_t* adjust = nullptr, const _tdrift_par_t* drift = nullptr,
               const _object_par_t* object = nullptr, const _cal_param_t* cal = nullptr);

  // Resets drift, constants and limits, takes the given blocks (null ones are zeroed and
  // count as absent), recomputes the constants when object parameters are given and fits
  // the radiance curves when a calibration is given (kept when R, B, F are unchanged).
  void init(const _adjust_par_t* adjust, const _tdrift_par_t* drift, const _object_par_t* object,
            const _cal_param_t* cal, bool clip);

  // Each stores its part, then recomputes when valid object parameters are present. A
  // null adjustment block is taken as a zero one; a null object or calibration block
  // marks it absent and recomputes nothing; the radiance fit is not redone.
  void setAdjPar(const _adjust_par_t* adjust);
  void setObjPar(const _object_par_t* object);
  void setCalibPar(const _cal_param_t* cal);
  bool setClipOn(bool on);
  // Emissivity 1, every temperature 293.15 K, distance, humidity and transmission 0 (the
  // model), external-optics transmission 1.
  void setDefObjPar();
  // Used as reflected, atmosphere and optics signal when above 0, from the next
  // recomputation; returns the previous value (-1: none).
  double setMeasAmbObjSig(double signal);
  double getMeasAmbObjSig() const { return measAmbObjSig_; }

  bool getObjPar(_object_par_t& out) const;
  const _adjust_par_t* AdjPar() const { return &adjust_; }
  const _object_par_t* ObjPar() const { return &object_; }
  const _cal_param_t* CalibPar() const { return &cal_; }
  bool isClipOn() const { return clipOn_ != 0; }
  // Whether the compensation (K1 positive and finite, K2 finite) is one the formula allows:
  // not where an emissivity or a transmission of 0 or below, or a NaN parameter, gave it.
  bool compensationAllowed() const;
  double getK1() const { return K1_; }
  double getK2() const { return K2_; }
  double getTdrGain() const { return driftGain_; }
  double getTrdOffset() const { return driftOffset_; }
  double getPowOverflow() const { return clipMax_; }
  double getPowUnderflow() const { return clipMin_; }
  double getUsedAtmTao() const { return usedAtmTao_; }
  // The atmosphere model, whatever transmission the object parameters give.
  double getCalculatedAtmTao() const { return doCalcAtmTao(); }

  // Fits radiance against object signal over every whole degree of the calibrated range.
  // The radiance curves were fitted to the calibration now held (InitRad succeeded).
  bool radianceFitted() const noexcept { return fitValid_ != 0; }
  [[nodiscard]] bool InitRad(double R, double B, double F);
  // The drift gain and offset for one image's internal temperatures (null: none).
  void UpdateFromTempSens(const _imageinfo_t* info);

  // Scalar conversions; status and code pointers may be null.
  double imgToPow(long value) const;
  unsigned short powToImg(double power) const;
  double powToObjSig(double power) const;
  double objSigToPow(double signal) const;
  double clipPow(double power, int* code) const;
  double imgToObjectSignal(unsigned short value, unsigned char* status) const;
  double imgToObjectSignal(long value, int* code) const;
  unsigned short objectSignalToImg(double signal, unsigned char* status) const;
  double imgToRad(unsigned short value, unsigned char* status) const;
  unsigned short radToImg(double radiance, unsigned char* status) const;
  double imgToTemp(unsigned short value, unsigned char* status, ETempType scale) const;
  double imgToTemp(long value, int* code) const;  // Kelvin
  unsigned short tempToImg(double kelvin) const;
  unsigned short tempToImg(double value, unsigned char* status, ETempType scale) const;
  double objSigToTemp(double signal) const;   // Kelvin
  double tempToObjSig(double kelvin) const;
  float tempToRad(float celsius) const;       // 3 to 5 um

  // Every image value from..to inclusive into out[v - from] (status may be null);
  // nothing is written when to lies below from. A scale outside 0 to 3 gives Kelvin.
  void imgToObjectSignal(unsigned short from, unsigned short to, float* out, unsigned char* status) const;
  void imgToRad(unsigned short from, unsigned short to, float* out, unsigned char* status) const;
  void imgToTemp(unsigned short from, unsigned short to, float* out, unsigned char* status, ETempType scale) const;

  // Bulk radiance for hosts, in the three forms of the bulk object signal below and with
  // its intake, store, status bytes, type tests and caller duties: the object signal s of
  // each element taken on to ((c2 s) s) + ((c1 s) + c0) with the fitted coefficients,
  // every operation rounded on its own. The member form uses this object; the static
  // forms convs[presets[i]] and convs[presets[indices[i]]] for element i (a preset of 255
  // names element 255 like any other). Before the first fit the coefficients are 0, and
  // before object parameters the limits and K1, K2 are 0, so such an object gives defined
  // values (not meaningful ones).
  void imgToRad(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const;
  static void imgToRad(const COspMeasConv* convs, STypedData dst, STypedData src, const unsigned char* presets,
                       unsigned char* status, unsigned int count);
  static void imgToRad(const COspMeasConv* convs, STypedData dst, STypedData src, const unsigned int* indices,
                       const unsigned char* presets, unsigned char* status, unsigned int count);

  // Bulk object signal over the numeric element types (EDataType 0 to 9) for hosts:
  // element i of src through the chain into element i of dst, status byte i when status
  // is not null. A source element is compared in its own type: integers at or below 0
  // (0 for unsigned types) and floats at or below 0, below 1 or NaN are invalid (status
  // 32, power -1), values from 16,383 up count as 16,383, floats are truncated. The result
  // is stored as an x86-64 cast does (tqa/numcast.h): integers by truncation through int32
  // (int64 for uint32, int64 and uint64), low bits kept, NaN and out of range giving the
  // intermediate's most negative value; float rounded to nearest, double exact.
  // A type outside 0 to 9 on either side writes nothing. Nothing else is checked: dst and
  // src hold count elements, status count bytes; dst may be src itself when its elements
  // are no wider, status overlaps neither.
  void imgToObjectSignal(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const;
  // The same with the object objects[presets[i]] for element i. Every preset that occurs
  // must name an object of the array; presets overlap neither dst nor status.
  static void imgToObjectSignal(const COspMeasConv* objects, STypedData dst, STypedData src,
                                const unsigned char* presets, unsigned char* status, unsigned int count);
  // The same with the object objects[presets[indices[i]]] for element i: source, outputs
  // and list are dense, only the preset map is frame-sized. Every index must lie inside
  // the map and every preset reached name an object; dst and status overlap neither the
  // list nor the map.
  static void imgToObjectSignal(const COspMeasConv* objects, STypedData dst, STypedData src,
                                const unsigned int* indices, const unsigned char* presets, unsigned char* status,
                                unsigned int count);

  // Bulk temperature over the numeric element types, in the three forms of the object
  // signal above and with the same intake, the same store and the same status bytes:
  // the object signal taken through Planck's law (B / ln(max(R / s + F, floor)), 0 K for a
  // signal that is not positive or NaN; floor 1.0002 for F <= 1, else F x 1.0002), then to
  // the scale (Celsius, Fahrenheit, Rankine; Kelvin for every other value). The float store
  // rounds in the calling thread's rounding mode. A type outside 0 to 9 on either side
  // writes nothing. Nothing else is checked; dst, src and status must not overlap (in
  // place is not supported), and no object may change while a call reads it.
  void imgToTemp(STypedData dst, STypedData src, unsigned char* status, unsigned int count, ETempType scale) const;
  static void imgToTemp(const COspMeasConv* objects, STypedData dst, STypedData src, const unsigned char* presets,
                        unsigned char* status, unsigned int count, ETempType scale);
  static void imgToTemp(const COspMeasConv* objects, STypedData dst, STypedData src, const unsigned int* indices,
                        const unsigned char* presets, unsigned char* status, unsigned int count, ETempType scale);

  // Fills the tables for the current settings: per image value 0 to 16,383 its object
  // signal and status byte as the chain gives them, its temperature in Celsius (0 K from
  // a signal that is not positive) and the radiance of the stored signal. No setter
  // refills them: hosts call it after every change and before the lookups. It must not
  // run while a lookup reads this object.
  void updateLUT();
  // The bulk forms through the tables, element types and intake as above: the entry of
  // each source element's image value (0 for an invalid one) stored in dst's type, its
  // status byte copied when status is not null. The temperature table holds Celsius
  // floats: Celsius stores them as they are; Fahrenheit, Kelvin and Rankine convert in
  // double, then 8 and 16-bit destinations truncate that and all others round it to
  // single first. A scale outside 0 to 3 writes nothing. dst may be src when its elements
  // are no wider. Before the first updateLUT the tables hold zeros.
  void imgToObjectSignalLUT(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const;
  void imgToRadLUT(STypedData dst, STypedData src, unsigned char* status, unsigned int count) const;
  void imgToTempLUT(STypedData dst, STypedData src, unsigned char* status, unsigned int count, ETempType scale) const;

 protected:
  double doCalcAtmTao() const;
  double doCalcK1() const;
  double doCalcK2(double reflected, double atmosphere, double extOptics) const;
  void doUpdateCalcConst();
  void doUpdateUflwOflw();

 private:
  friend struct OspChain;
  friend struct OspTables;

  // Value-initialised: members read them before the first fill, fit or parameters.
  float tempTable_[kTableSize] = {};  // Celsius
  float radTable_[kTableSize] = {};
  float objSigTable_[kTableSize] = {};
  unsigned char statusTable_[kTableSize] = {};
  uint16_t index_[kTableSize] = {};
  uint8_t fitValid_ = 0;
  double fitR_ = 0.0, fitB_ = 0.0, fitF_ = 0.0;
  double c_[3] = {};  // radiance of object signal
  double d_[3] = {};  // object signal of radiance
  double usedAtmTao_ = 0.0;
  double K1_ = 0.0;
  double K2_ = 0.0;
  double driftGain_ = 1.0;
  double driftOffset_ = 0.0;
  _adjust_par_t adjust_ = {};
  _tdrift_par_t drift_ = {};
  uint8_t objValid_ = 0;
  _object_par_t object_ = {};
  uint8_t calValid_ = 0;
  _cal_param_t cal_ = {};
  uint8_t clipOn_ = 1;
  double clipHighCand_ = 0.0, highCand_ = 0.0, lowCand_ = 0.0, clipLowCand_ = 0.0;
  double clipMax_ = 0.0, clipMin_ = 0.0, highLimit_ = 0.0, lowLimit_ = 0.0;
  double measAmbObjSig_ = -1.0;
};

}  // namespace tqa::reduce
