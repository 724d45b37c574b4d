#pragma once
// The measurement class of the Zorvath platform: raw 16-bit counts to object signal and
// temperature and back, from one factory calibration and one set of object parameters.
// A plain value class that its converter copies freely when it saves conversion states.
//
// Counts c become the corrected signal x by the calibration's counts model (0: c + O,
// 1: G c + O, 2: G c + O + Q c^2), and x the object signal s = x K1 - K2, whose
// temperature is the Planck inverse of the calibration. Object signals at or beyond the
// inner limits of the calibrated range get status 1; beyond the outer limits they are
// replaced by the outer limit's signal with status 2 (below) or 4 (above). A temperature
// whose clipped signal is not above 0 (only a limit whose own signal is not above 0 lets
// one through) has no Planck inverse: it reads 0 K with 2 and 32 (below the range,
// invalid) added to the signal's status. Every value of the counts carries 32 while the
// object parameters give a compensation outside the formula (compensationAllowed), in
// the single and bulk forms alike.
//
// Conversions only read the object and may run on many threads at once; Init and
// ReInit must not run while a conversion does.

#include <cstdint>

#include "tqa/temptype.h"
#include "tqareduce/export.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/zorvathcal.h"

namespace tqa::reduce {

class TQAREDUCE_API CZorvathConv {
 public:
  static constexpr uint8_t kBelowRange = 2;
  static constexpr uint8_t kInvalid = 32;

  // Default records, every derived value 0: to be used after Init only.
  CZorvathConv();
  CZorvathConv(const CZorvathConv&);
  CZorvathConv(CZorvathConv&&) noexcept;
  CZorvathConv& operator=(const CZorvathConv&);
  CZorvathConv& operator=(CZorvathConv&&) noexcept;
  ~CZorvathConv();

  // Copies both records (emissivity 0 taken as 1), then the transmission, K1, K2 and the
  // range limits with their signals.
  void Init(const CZorvathFactoryCalReduceObject& factory, const CObjectParametersReduceObject& parameters);
  // New object parameters: transmission, K1 and K2 anew; calibration and limits kept.
  void ReInit(const CObjectParametersReduceObject& parameters);

  // Status may be null everywhere it is a pointer. A counts model other than 0, 1, 2
  // gives object signal 0 (then clipped) and counts 0 back.
  float SignalToObjectSignal(uint16_t counts, uint8_t* status) const;
  // The counts whose object signal is nearest the clipped signal: rounded closed forms
  // for models 0 and 1 (low 16 bits of the 32-bit truncation, 0 where that is undefined),
  // a binary search for model 2.
  uint16_t ObjectSignalToSignal(float objectSignal, uint8_t* status) const;
  float SignalToTemperature(uint16_t counts, uint8_t* status, ETempType type) const;
  // Status is not written by these three.
  float ObjectSignalToTemperature(float objectSignal, uint8_t* status, ETempType type) const;
  float TemperatureToObjectSignal(float temperature, uint8_t* status, ETempType type) const;
  uint16_t TemperatureToSignal(float temperature, uint8_t* status, ETempType type) const;

  // Bulk forms over counts first to last inclusive, or over n counts of an array, spread
  // over the parallel loops (one value on the calling thread). A reversed range or a
  // counts model other than 0, 1, 2 writes nothing. The temperature forms clip the object
  // signal in double precision and give Celsius for every scale but 1, 2 and 3.
  void SignalToObjectSignal(uint16_t first, uint16_t last, float* out, uint8_t* status) const;
  void SignalToTemperature(uint16_t first, uint16_t last, float* out, uint8_t* status, ETempType type) const;
  void SignalToObjectSignal(const uint16_t* counts, float* out, uint8_t* status, uint32_t n) const;
  void SignalToTemperature(const uint16_t* counts, float* out, uint8_t* status, uint32_t n, ETempType type) const;

  double getUsedAtmTao() const { return usedAtmTao_; }
  // Whether the object parameters in use (an emissivity of 0 stands for 1) give a
  // compensation the formula allows: the emissivity, the transmission used and the external
  // optics' transmission positive and finite, the three temperatures finite.
  bool compensationAllowed() const;
  float minTemperature() const { return factory_.minTemperature; }
  float maxTemperature() const { return factory_.maxTemperature; }
  const CObjectParametersReduceObject& objectParameters() const { return parameters_; }
  double K1() const { return K1_; }
  double K2() const { return K2_; }

  // The limits (Kelvin) and their object signals.
  struct SLimits {
    double innerHigh, innerHighSignal, outerHigh, outerHighSignal;
    double innerLow, outerLow, innerLowSignal, outerLowSignal;
  };
  const SLimits& limits() const { return limits_; }

 private:
  friend struct ZorvathChain;

  CZorvathFactoryCalReduceObject factory_;
  CObjectParametersReduceObject parameters_;
  double K1_ = 0.0;
  double K2_ = 0.0;
  double usedAtmTao_ = 0.0;
  SLimits limits_ = {};
};

}  // namespace tqa::reduce
