// The conversion context over arbitrary record contents: correction records of any size
// (their tables and bad-pixel maps filled from the input, positions outside the frame
// included), one for all presets or per preset, correction and abatement configurations
// with any switches, bounds, order entries, limits and mode, any active presets, then
// correction, merging and the conversions without and with a converter, preset maps
// included. No fault; a refused correction or merge writes nothing.
//
// Input: byte 0 the base unit choice and which forms run, byte 1 the pixel count (1 to
// 64), byte 2 the active flags, byte 3 the preset count (0 to 9); then, read in turn
// (zero past the end): the two configurations, four correction records (preset byte,
// width, height, table flags, then their tables), frames, preset map and index list.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tqareduce/abatecfg.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/correction.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

using tqa::EDataType;
using tqa::ETempType;
using tqa::EUnit;
using tqa::STypedData;
using namespace tqa::reduce;

namespace {

// The input read front to back; zeros once it is spent.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <class T>
  T Get() {
    T v{};
    uint8_t raw[sizeof(T)] = {};
    for (uint8_t& b : raw) b = at_ < size_ ? data_[at_++] : 0;
    std::memcpy(&v, raw, sizeof(T));
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint8_t kMark = 0xA5;

bool AllMark(const void* p, size_t bytes) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < bytes; ++i)
    if (b[i] != kMark) return false;
  return true;
}

void FillRecord(CCorrectionReduceObject& c, Reader& in) {
  const uint64_t n = c.numPixels();
  for (uint64_t i = 0; i < n; ++i) {
    if (c.gains) c.gains[i] = in.Get<float>();
    if (c.offsets) c.offsets[i] = in.Get<int16_t>();
    // Mostly in the frame, sometimes anywhere.
    if (c.badPixelMap) c.badPixelMap[i] = in.Get<uint8_t>() < 240 ? in.Get<uint8_t>() % 64 : in.Get<uint32_t>();
  }
}

template <class T>
void Frame(std::vector<T>& v, uint32_t count, Reader& in) {
  v.resize(count);
  for (T& x : v) x = in.Get<T>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t choice = in.Get<uint8_t>();
  const uint32_t count = 1 + in.Get<uint8_t>() % 64;
  const uint8_t flagBits = in.Get<uint8_t>();
  const uint8_t presetCount = in.Get<uint8_t>() % 10;

  CReduceObjectArray objects;
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = (choice & 1) ? EUnit::TemperatureFactory : EUnit::Counts;
  info->baseTempType = ETempType::Celsius;

  auto cc = objects.GetCorrectionCfg(true);
  const uint8_t sw = in.Get<uint8_t>();
  cc->applyGainOffset = (sw & 1) != 0;
  cc->applyBadPixels = (sw & 2) != 0;
  cc->clampOutput = (sw & 4) != 0;
  cc->clampMin = in.Get<double>();
  cc->clampMax = in.Get<double>();
  auto ac = objects.GetAbateCfg(true);
  for (auto& o : ac->presetOrder) o = in.Get<uint8_t>() % 12;
  for (auto& l : ac->lowerLimits) l = in.Get<uint16_t>();
  for (auto& h : ac->upperLimits) h = in.Get<uint16_t>();
  ac->mode = static_cast<EAbateMode>(in.Get<uint8_t>());

  for (int r = 0; r < 4; ++r) {
    const uint8_t preset = in.Get<uint8_t>();
    const uint32_t w = in.Get<uint8_t>() % 10, h = in.Get<uint8_t>() % 10;
    const uint8_t tables = in.Get<uint8_t>() & 7;
    if (tables == 0) continue;
    auto c = std::make_shared<CCorrectionReduceObject>();
    c->Create(w, h, preset >= 8 ? -1 : preset, tables);
    FillRecord(*c, in);
    objects.push_back(c);
  }

  CConvertContext ctx;
  ctx.setReduceObjs(&objects);
  if (choice & 2) {
    // A scale change makes the temperature converter serve temperature recordings.
    // Whether a call converts is the input's affair: only crashes and the sanitizers' findings
    // count here.
    (void)ctx.SetUnit(info->baseUnit, (choice & 1) ? ETempType::Kelvin : ETempType::Celsius);
  }
  bool flags[9];
  for (int p = 0; p < 9; ++p) flags[p] = ((flagBits >> (p % 8)) & 1) != 0;
  (void)ctx.Update(flags, presetCount, 0);
  ctx.needToApplyNUC();

  std::vector<uint16_t> raw16;
  std::vector<float> rawf;
  Frame(raw16, count, in);
  Frame(rawf, count, in);

  // Correction, both forms and both element types.
  {
    std::vector<uint16_t> dst(count);
    std::memset(dst.data(), kMark, count * sizeof(uint16_t));
    STypedData result(nullptr, EDataType::None);
    if (!ctx.ApplyNUC(STypedData(raw16.data(), EDataType::UInt16), STypedData(dst.data(), EDataType::UInt16), count,
                      result)) {
      if (!AllMark(dst.data(), count * sizeof(uint16_t)) || result.data != nullptr) std::abort();
    }
    std::vector<float> dstf(count);
    (void)ctx.ApplyNUC(STypedData(rawf.data(), EDataType::Flt32), STypedData(dstf.data(), EDataType::Flt32), count);
  }

  // Merging: sub-frames of both types, now and then one of the wrong type.
  {
    std::vector<std::vector<uint16_t>> subs(8);
    std::vector<std::vector<float>> subsf(8);
    STypedData frames[8], framesf[8];
    for (int p = 0; p < 8; ++p) {
      Frame(subs[p], count, in);
      Frame(subsf[p], count, in);
      frames[p] = STypedData(subs[p].data(), EDataType::UInt16);
      framesf[p] = STypedData(subsf[p].data(), EDataType::Flt32);
    }
    if (choice & 4) frames[choice % 8].type = EDataType::Int16;
    std::vector<uint16_t> merged(count);
    std::vector<uint8_t> map(count);
    std::memset(merged.data(), kMark, count * sizeof(uint16_t));
    std::memset(map.data(), kMark, count);
    if (!ctx.Abate(frames, count, STypedData(merged.data(), EDataType::UInt16), map.data())) {
      if (!AllMark(merged.data(), count * sizeof(uint16_t)) || !AllMark(map.data(), count)) std::abort();
    } else {
      for (uint8_t p : map)
        if (p >= 8 || !ctx.presetActive(p)) std::abort();
    }
    std::vector<float> mergedf(count);
    (void)ctx.Abate(framesf, count, STypedData(mergedf.data(), EDataType::Flt32), map.data());
  }

  // Conversions: preset maps of any bytes, index lists inside the frame.
  {
    std::vector<uint8_t> presetMap(count), status(count);
    std::vector<uint32_t> indices(count);
    for (auto& p : presetMap) p = in.Get<uint8_t>();
    for (auto& i : indices) i = in.Get<uint8_t>() % count;
    std::vector<float> out(count);
    const STypedData src(rawf.data(), EDataType::Flt32), dst(out.data(), EDataType::Flt32);
    const STypedData src16(raw16.data(), EDataType::UInt16);
    (void)ctx.Convert(src, dst, status.data(), count);
    (void)ctx.Convert(src16, presetMap.data(), dst, status.data(), count);
    (void)ctx.Convert(src, indices.data(), count, dst, status.data());
    (void)ctx.Convert(src16, presetMap.data(), indices.data(), count, dst, nullptr);
    float v = 0;
    uint8_t st = 0;
    (void)ctx.Convert(rawf[0], v, st, presetMap[0]);
    (void)ctx.ConvertBack(v, v, st, ctx.GuessPresetFromOutput(v));
  }
  return 0;
}
