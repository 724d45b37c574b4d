#pragma once
// The measurement math of one preset of a Brevix camera: 16-bit detector counts to
// corrected detector signal ("power"), object signal, in-band radiance and temperature,
// and back. The detector response is linear or carries a non-linearity term; the power
// is clipped to the calibrated range with a status byte per value, then compensated for
// emissivity, atmosphere and external optics (object signal s = power K1 - K2) and
// taken through Planck's law (R, B, F). Radiance is the object signal over 10000 pi.
//
// Status bytes: 32 count 0 (invalid); 4 count above 65535 (float counts) or power above
// the clip maximum; 2 negative count (float counts) or power below the clip minimum; 1
// outside the accurate range but within the clip limits. A temperature whose object
// signal is not above 0 has no Planck inverse: it reads 0 K with 2 and 32 (below the
// range, invalid) added, in the single form too. Every value carries 32 while the object
// parameters give a compensation outside the formula (compensationAllowed), in the
// single, range and array forms alike. The single-value forms report only the clipping
// flags 0, 1, 2 and 4 besides.
//
// A plain value without virtual operations: copies and moves copy every member, and
// hosts may copy it bytewise.

#include <cstddef>
#include <cstdint>

#include "tqa/temptype.h"
#include "tqareduce/export.h"

namespace tqa {

// The parameter records cross the interface as the camera's packed little-endian
// records; bytes the math does not read are kept with them.
#pragma pack(push, 1)

// The detector response.
struct SAdjustParams {
  int32_t countOffset;  // added to the count (linear) or to the power (non-linear)
  float gain;           // power per count
  uint16_t lowCount;    // lowest valid count
  uint16_t highCount;   // highest valid count
  int16_t nonLinear;    // 0: linear response
  uint8_t reserved0[2];
  float nonLinearCoef;
  int32_t nonLinearRef;  // count at which the non-linear term is zero
  uint8_t reserved1[24];
};

// Object parameters; temperatures in Kelvin.
struct SObjectParams {
  float emissivity;
  float distance;
  float reflectedTemp;
  float atmosphereTemp;
  float extOpticsTemp;
  float extOpticsTransmission;
  float atmTransmission;   // above 0 replaces the atmosphere model
  float relativeHumidity;  // a fraction: 0.3 is 30 %
  uint8_t reserved[16];
};

// The factory calibration of one preset; temperatures in Kelvin.
struct SCalibParams {
  uint8_t reserved0[8];
  float R;
  float B;
  float F;
  uint8_t reserved1[12];
  float atmAlpha1;
  float atmAlpha2;
  float atmBeta1;
  float atmBeta2;
  float atmX;  // weight of path 1; path 2 gets 1 - atmX
  uint8_t reserved2[12];
  float additionalTemp1;  // carried with the record; the math does not read them
  float additionalTemp2;
  float clipTempHigh;
  float clipTempLow;
  float rangeTempHigh;
  float rangeTempLow;
  uint8_t reserved3[44];
};

#pragma pack(pop)

static_assert(sizeof(SAdjustParams) == 48 && offsetof(SAdjustParams, gain) == 4 &&
              offsetof(SAdjustParams, lowCount) == 8 && offsetof(SAdjustParams, highCount) == 10 &&
              offsetof(SAdjustParams, nonLinear) == 12 && offsetof(SAdjustParams, nonLinearCoef) == 16 &&
              offsetof(SAdjustParams, nonLinearRef) == 20);
static_assert(sizeof(SObjectParams) == 48 && offsetof(SObjectParams, distance) == 4 &&
              offsetof(SObjectParams, reflectedTemp) == 8 && offsetof(SObjectParams, atmosphereTemp) == 12 &&
              offsetof(SObjectParams, extOpticsTemp) == 16 && offsetof(SObjectParams, extOpticsTransmission) == 20 &&
              offsetof(SObjectParams, atmTransmission) == 24 && offsetof(SObjectParams, relativeHumidity) == 28);
static_assert(sizeof(SCalibParams) == 132 && offsetof(SCalibParams, R) == 8 && offsetof(SCalibParams, B) == 12 &&
              offsetof(SCalibParams, F) == 16 && offsetof(SCalibParams, atmAlpha1) == 32 &&
              offsetof(SCalibParams, atmAlpha2) == 36 && offsetof(SCalibParams, atmBeta1) == 40 &&
              offsetof(SCalibParams, atmBeta2) == 44 && offsetof(SCalibParams, atmX) == 48 &&
              offsetof(SCalibParams, additionalTemp1) == 64 && offsetof(SCalibParams, additionalTemp2) == 68 &&
              offsetof(SCalibParams, clipTempHigh) == 72 && offsetof(SCalibParams, clipTempLow) == 76 &&
              offsetof(SCalibParams, rangeTempHigh) == 80 && offsetof(SCalibParams, rangeTempLow) == 84);

}  // namespace tqa

namespace tqa::reduce {

struct BrevixChain;

class TQAREDUCE_API CMeasConv {
 public:
  // Object signal per radiance unit: 10000 pi.
  static constexpr double kSignalPerRadiance = 31415.926535897932;

  // Any record may be null (see init); clipping is on.
  CMeasConv(const SAdjustParams* adjust = nullptr, const SObjectParams* object = nullptr,
            const SCalibParams* cal = nullptr);

  // Clipping on, constants and the clip maximum 0, no measured ambient signal; takes each
  // record given (object parameters and calibration then count as valid). A null
  // adjustment is countOffset 0, gain 1, counts 1 to 65534, linear; a null object or
  // calibration record is zeros. Recomputes when object parameters are valid.
  void init(const SAdjustParams* adjust, const SObjectParams* object, const SCalibParams* cal);

  // Each stores its part, then recomputes when object parameters are valid. A null
  // adjustment takes init's defaults; a null object or calibration record clears it and
  // its valid flag without recomputing.
  void setAdjPar(const SAdjustParams* adjust);
  void setObjPar(const SObjectParams* object);
  void setCalibPar(const SCalibParams* cal);
  bool setClipOn(bool on);
  // Emissivity 1, distance 0, every temperature 293.15 K, external-optics transmission 1,
  // transmission and humidity 0 (the model); valid.
  void setDefObjPar();
  // Used as reflected, atmosphere and optics signal when above 0, from the next
  // recomputation; returns the previous value (-1: none).
  double setMeasAmbObjSig(double signal);
  double getMeasAmbObjSig() const { return measAmbObjSig_; }

  bool getObjPar(SObjectParams& out) const;
  const SAdjustParams* AdjPar() const { return &adjust_; }
  const SObjectParams* ObjPar() const { return &object_; }
  const SCalibParams* CalibPar() const { return &cal_; }
  bool isClipOn() const { return clipOn_; }
  double getK1() const { return K1_; }
  double getK2() const { return K2_; }
  double getPowOverflow() const { return clipMax_; }
  double getPowUnderflow() const { return clipMin_; }
  double getUsedAtmTao() const { return usedAtmTao_; }
  // Whether the object parameters give a compensation the formula allows: the emissivity,
  // the transmission used and the external optics' transmission positive and finite, the
  // three temperatures finite. Without object parameters nothing is compensated to refuse.
  bool compensationAllowed() const;
  // The atmosphere model, whatever transmission the object parameters give.
  double getCalculatedAtmTao() const { return doCalcAtmTao(); }
  // Every member equal to the other's, bit for bit: the two convert alike.
  bool sameAs(const CMeasConv& other) const;

  // Single values; status pointers may be null.
  double imgToPow(long count) const;
  unsigned short powToImg(double power) const;
  unsigned short powToImg(double power, long countOffset, double gain) const;
  double powToObjSig(double power) const;
  double objSigToPow(double signal) const;
  double clipPow(double power, unsigned char* status) const;
  double imgToObjectSignal(long count, unsigned char* status) const;
  unsigned short objSigToImg(double signal) const;
  double imgToRadiance(long count, unsigned char* status) const;
  double objSigToRad(double signal) const;
  // The object signal of the count whose radiance is nearest.
  double radToObjSig(double radiance) const;
  unsigned short radToImg(double radiance) const;
  double imgToTemp(long count, unsigned char* status) const;  // Kelvin
  double objSigToTemp(double signal) const;                   // Kelvin
  double tempToObjSig(double kelvin) const;
  unsigned short tempToImg(double kelvin) const;

  // Every count from..to inclusive into out[c - from]; nothing is written when to lies
  // below from. Clipped and flagged only with a status array. A temperature scale outside
  // 0 to 3 writes the status bytes and leaves the values.
  void imgToObjectSignal(unsigned short from, unsigned short to, float* out, unsigned char* status) const;
  void imgToRadiance(unsigned short from, unsigned short to, float* out, unsigned char* status) const;
  void imgToTemp(unsigned short from, unsigned short to, float* out, unsigned char* status, ETempType scale) const;

  // n counts into out; float counts are truncated toward zero, and with a status array a
  // count above 65535 is flagged 4 (taken as 65535) and one below 1 flagged 2 (taken as 1).
  void imgToObjectSignal(float* out, float* counts, unsigned char* status, unsigned int n) const;
  void imgToObjectSignal(float* out, unsigned short* counts, unsigned char* status, unsigned int n) const;
  void imgToRadiance(float* out, float* counts, unsigned char* status, unsigned int n) const;
  void imgToRadiance(float* out, unsigned short* counts, unsigned char* status, unsigned int n) const;
  void imgToTemp(float* out, float* counts, unsigned char* status, unsigned int n, ETempType scale) const;
  void imgToTemp(float* out, unsigned short* counts, unsigned char* status, unsigned int n, ETempType scale) const;

 protected:
  double doCalcAtmTao() const;
  double doCalcK1() const;
  double doCalcK2(double reflected, double atmosphere, double extOptics) const;
  void doUpdateCalcConst();
  void doUpdateUflwOflw();

 private:
  friend struct BrevixChain;

  double usedAtmTao_ = 0.0;
  double K1_ = 0.0;
  double K2_ = 0.0;
  SAdjustParams adjust_ = {};
  bool objValid_ = false;
  SObjectParams object_ = {};
  bool calValid_ = false;
  SCalibParams cal_ = {};
  bool clipOn_ = true;
  double clipHighCand_ = 0.0, highCand_ = 0.0, lowCand_ = 0.0, clipLowCand_ = 0.0;
  double clipMax_ = 0.0, clipMin_ = 0.0, highLimit_ = 0.0, lowLimit_ = 0.0;
  double measAmbObjSig_ = -1.0;
};

}  // namespace tqa::reduce
