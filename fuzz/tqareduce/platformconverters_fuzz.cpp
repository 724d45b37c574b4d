// The converters of the Brevix, Fennik, Ospren and Zorvath platforms, and through them
// their measurement math, fed factory calibrations read from bytes as recordings carry
// them. The first byte chooses the platform (bits 0-1), the output unit (bits 2-3), the
// scale (bits 4-5), whether the last record serves every preset (bit 6) and a camera
// record for the platforms that have one (bit 7); the next four the presets that have a
// record, whose record is marked valid, that are available and that are active. Then object parameters (four floats), then each
// record as a 16-bit length, a version (32 bits), a byte-order byte and its payload, and
// the rest a frame of (preset byte, counts) pixels. Init, Update, the frame, range and
// single-value forms, pushed and popped parameters. The indexed frame form must give the
// plain form's bits, and a restored state the bits it gave before the push.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "converter_fuzz.h"
#include "takefields.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/brevixconverter.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/fennikconverter.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/osprenconverter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"
#include "tqareduce/zorvathconverter.h"

namespace {

using namespace tqa::reduce;
using fuzzfields::Take;

// The next record of the input loaded as T; null when the bytes run out or it does not load.
template <class T>
std::shared_ptr<T> TakeRecord(const uint8_t*& data, size_t& size) {
  uint16_t length = 0;
  uint32_t version = 0;
  uint8_t order = 0;
  if (!Take(data, size, length) || !Take(data, size, version) || !Take(data, size, order) || length > size)
    return nullptr;
  tqa::CMemFile file;
  if (length > 0) file.Write(data, length);
  file.SeekToBegin();
  file.swapBytes = (order & 1) != 0;
  data += length;
  size -= length;
  auto record = std::make_shared<T>();
  return record->Load(&file, version, 0) ? record : nullptr;
}

template <class Cal>
bool TakeCalibrations(const uint8_t*& data, size_t& size, uint8_t withRecord, uint8_t valid, bool shared,
                      CReduceObjectArray& objects) {
  for (uint32_t p = 0; p < 8; ++p) {
    if (!(withRecord >> p & 1)) continue;
    const std::shared_ptr<Cal> r = TakeRecord<Cal>(data, size);
    if (r == nullptr) return false;
    r->valid = (valid >> p & 1) != 0;
    r->preset = shared && p == 7 ? IReduceObject::kNoPreset : static_cast<uint8_t>(p);
    objects.push_back(r);
  }
  return true;
}

std::unique_ptr<IConverter> Make(uint8_t platform) {
  switch (platform) {
    case 0: return std::make_unique<CBrevixConverter>();
    case 1: return std::make_unique<CFennikConverter>();
    case 2: return std::make_unique<COsprenConverter>();
    default: return std::make_unique<CZorvathConverter>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  uint8_t mode = 0, withRecord = 0, valid = 0, available = 0, active = 0;
  if (!Take(data, size, mode) || !Take(data, size, withRecord) || !Take(data, size, valid) ||
      !Take(data, size, available) || !Take(data, size, active))
    return 0;
  const uint8_t platform = mode & 3;
  const bool shared = (mode & 0x40) != 0;
  CReduceObjectArray objects;
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = tqa::EUnit::Counts;
  for (uint32_t p = 0; p < 8; ++p) info->presets[p].available = (available >> p & 1) != 0;
  float params[4] = {1, 293, 1, 293};
  converterfuzz::TakeObjectParameters(data, size, objects, params);
  bool taken = false;
  switch (platform) {
    case 0:
      taken = TakeCalibrations<CBrevixFactoryCalReduceObject>(data, size, withRecord, valid, shared, objects);
      if (taken && (mode & 0x80) != 0) {
        const auto camera = TakeRecord<CBrevixCameraInfoReduceObject>(data, size);
        if (camera != nullptr) objects.push_back(camera);
      }
      break;
    case 1:
      taken = TakeCalibrations<CFennikFactoryCalReduceObject>(data, size, withRecord, valid, shared, objects);
      break;
    case 2:
      taken = TakeCalibrations<COsprenFactoryCalReduceObject>(data, size, withRecord, valid, shared, objects);
      break;
    default:
      taken = TakeCalibrations<CZorvathFactoryCalReduceObject>(data, size, withRecord, valid, shared, objects);
      if (taken && (mode & 0x80) != 0) {
        const auto camera = TakeRecord<CZorvathCameraInfoReduceObject>(data, size);
        if (camera != nullptr) objects.push_back(camera);
      }
      break;
  }
  if (!taken) return 0;

  const converterfuzz::SFrame frame(data, size);

  static constexpr tqa::EUnit kUnits[] = {tqa::EUnit::Counts, tqa::EUnit::ObjectSignal, tqa::EUnit::RadianceFactory,
                                          tqa::EUnit::TemperatureFactory};
  const tqa::EUnit unit = kUnits[mode >> 2 & 3];
  const auto scale = static_cast<tqa::ETempType>(mode >> 4 & 3);
  const std::unique_ptr<IConverter> conv = Make(platform);
  if (!conv->Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects, unit, scale, 0)) return 0;
  bool flags[8];
  for (uint32_t p = 0; p < 8; ++p) flags[p] = (active >> p & 1) != 0;
  (void)conv->Update(objects, flags, 8, 0);

  // Statuses are not looked at: each platform sets bits of its own.
  converterfuzz::FrameForms(*conv, frame, params, 0xFF);

  std::vector<float> range(16);
  std::vector<uint8_t> rangeStatus(16);
  for (uint32_t i = 0; i < frame.n && i < 16; ++i) {
    float t = 0, back = 0;
    uint8_t s = 0;
    uint16_t signal = 0;
    (void)conv->BaseToOutput(static_cast<float>(frame.counts[i]), t, s, frame.presets[i]);
    (void)conv->OutputToBase(t, back, s, frame.presets[i]);
    (void)conv->OutputToSignal(params[i % 4], signal, s, frame.presets[i]);
    (void)conv->SignalToOutput(frame.counts[i], t, s, frame.presets[i]);
    const auto first = frame.counts[i];
    (void)conv->SignalToOutput(first, static_cast<uint16_t>(first + (first < 0xFFF0 ? 15 : 0)), range.data(),
                               rangeStatus.data(), frame.presets[i]);
    conv->GuessPresetFromOutput(t);
  }
  return 0;
}
