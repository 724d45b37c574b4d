// Arbitrary bytes as the five Ospren parameter blocks (as SEQ-OSP frame headers carry
// them), a clip switch and a few values, through init and every scalar and range form.
// The range forms must give the scalar forms' bits; statuses only the known flags.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "takefields.h"
#include "tqareduce/ospmeasconv.h"

namespace {

using fuzzfields::Check;
using fuzzfields::Take;

bool KnownStatus(unsigned char s) { return (s & ~(32 | 1 | 2 | 4)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _adjust_par_t adjust;
  _tdrift_par_t drift;
  _object_par_t object;
  _cal_param_t cal;
  _imageinfo_t info;
  uint8_t switches = 0;
  if (!Take(data, size, adjust) || !Take(data, size, drift) || !Take(data, size, object) || !Take(data, size, cal) ||
      !Take(data, size, info) || !Take(data, size, switches))
    return 0;
  // Null blocks are chosen by the switch bits: each path of init is reached.
  static auto c = std::make_unique<tqa::reduce::COspMeasConv>();
  c->init((switches & 2) ? nullptr : &adjust, (switches & 4) ? nullptr : &drift, (switches & 8) ? nullptr : &object,
          (switches & 16) ? nullptr : &cal, (switches & 1) != 0);
  c->UpdateFromTempSens(&info);
  c->setClipOn((switches & 1) != 0);
  if (switches & 32) c->setDefObjPar();
  if (switches & 64) c->setAdjPar(nullptr);

  unsigned short range[2] = {1, 64};
  Take(data, size, range);
  static float out[65536];
  static unsigned char status[65536];
  const auto scale = static_cast<tqa::ETempType>(switches >> 5);
  c->imgToObjectSignal(range[0], range[1], out, status);
  for (uint32_t v = range[0]; v <= range[1]; ++v) {
    unsigned char s = 0;
    const float want = static_cast<float>(c->imgToObjectSignal(static_cast<unsigned short>(v), &s));
    Check(std::bit_cast<uint32_t>(want) == std::bit_cast<uint32_t>(out[v - range[0]]) && s == status[v - range[0]]);
    Check(KnownStatus(s));
  }
  c->imgToRad(range[0], range[1], out, nullptr);
  c->imgToTemp(range[0], range[1], out, status, scale);
  for (uint32_t v = range[0]; v <= range[1]; ++v) {
    const float want = static_cast<float>(c->imgToTemp(static_cast<unsigned short>(v), nullptr, scale));
    Check(std::bit_cast<uint32_t>(want) == std::bit_cast<uint32_t>(out[v - range[0]]));
  }

  // The remaining bytes as doubles through every scalar form.
  double x = 0;
  while (Take(data, size, x)) {
    unsigned char s = 0;
    int code = 0;
    const long l = static_cast<long>(std::bit_cast<int64_t>(x) >> 40);
    c->imgToPow(l);
    c->powToImg(x);
    c->powToObjSig(x);
    c->objSigToPow(x);
    c->clipPow(x, &code);
    Check(code >= 1 && code <= 4);
    c->imgToObjectSignal(l, &code);
    Check(code >= 1 && code <= 4);
    c->objectSignalToImg(x, &s);
    Check(s == 0 || s == 2 || s == 4 || s == 32);
    c->radToImg(x, &s);
    c->imgToTemp(l, &code);
    c->tempToImg(x);
    c->tempToImg(x, &s, scale);
    c->objSigToTemp(x);
    c->tempToObjSig(x);
    c->tempToRad(static_cast<float>(x));
    c->imgToRad(static_cast<unsigned short>(l), &s);
    Check(KnownStatus(s));
  }
  return 0;
}
