// Arbitrary bytes as the three Brevix parameter records (as the SEQ files carry them), a
// switch byte, a count range and a few float counts, through init, the setters and every
// form. The range forms must give the single-value forms' bits and the array forms the
// range forms'; statuses hold only the known flags.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tqareduce/brevixmeasconv.h"

namespace {

template <class T>
bool Take(const uint8_t*& data, size_t& size, T& out) {
  if (size < sizeof out) return false;
  std::memcpy(&out, data, sizeof out);
  data += sizeof out;
  size -= sizeof out;
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

bool KnownStatus(unsigned char s) { return (s & ~(32 | 1 | 2 | 4)) == 0; }

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::SAdjustParams adjust;
  tqa::SObjectParams object;
  tqa::SCalibParams cal;
  uint8_t switches = 0;
  if (!Take(data, size, adjust) || !Take(data, size, object) || !Take(data, size, cal) || !Take(data, size, switches))
    return 0;
  tqa::reduce::CMeasConv c((switches & 2) ? nullptr : &adjust, (switches & 4) ? nullptr : &object,
                           (switches & 8) ? nullptr : &cal);
  c.setClipOn((switches & 1) != 0);
  if (switches & 16) c.setDefObjPar();
  if (switches & 32) c.setAdjPar(nullptr);
  double ambient = -1.0;
  if (Take(data, size, ambient)) c.setMeasAmbObjSig(ambient);
  c.setCalibPar((switches & 8) ? nullptr : &cal);

  unsigned short range[2] = {0, 64};
  Take(data, size, range);
  // A reversed range writes nothing; a long one is cut so that a run stays short.
  const uint32_t n = range[1] < range[0] ? 0 : std::min<uint32_t>(range[1] - range[0] + 1u, 4096u);
  const unsigned short last = static_cast<unsigned short>(range[0] + (n == 0 ? 0 : n - 1));
  std::vector<float> out(n + 1, -7.0f), array(n + 1, -7.0f);
  std::vector<unsigned char> status(n + 1, 0xEE), arrayStatus(n + 1, 0xEE);
  std::vector<unsigned short> counts(n + 1);
  for (uint32_t i = 0; i < n; ++i) counts[i] = static_cast<unsigned short>(range[0] + i);
  const auto scale = static_cast<tqa::ETempType>(switches >> 6);
  if (n > 0) {
    c.imgToObjectSignal(range[0], last, out.data(), status.data());
    for (uint32_t i = 0; i < n; ++i) {
      unsigned char s = 0;
      const long count = range[0] + static_cast<long>(i);
      const float want = static_cast<float>(c.imgToObjectSignal(count, &s));
      Check(Bits(want) == Bits(out[i]) && (s | (count == 0 ? 32 : 0)) == status[i] && KnownStatus(status[i]));
    }
    c.imgToRadiance(range[0], last, out.data(), nullptr);
    c.imgToRadiance(array.data(), counts.data(), nullptr, n);
    for (uint32_t i = 0; i < n; ++i) Check(Bits(out[i]) == Bits(array[i]));
    c.imgToTemp(range[0], last, out.data(), status.data(), scale);
    c.imgToTemp(array.data(), counts.data(), arrayStatus.data(), n, scale);
    for (uint32_t i = 0; i < n; ++i) Check(Bits(out[i]) == Bits(array[i]) && status[i] == arrayStatus[i]);
    c.imgToTemp(range[0], last, out.data(), nullptr, tqa::ETempType::Kelvin);
  }
  Check(out[n] == -7.0f && status[n] == 0xEE && array[n] == -7.0f);
  if (last > 0) c.imgToObjectSignal(last, static_cast<unsigned short>(last - 1), out.data(), status.data());

  // The rest as float counts, through the array forms with and without status.
  std::vector<float> floats(size / sizeof(float));
  if (!floats.empty()) std::memcpy(floats.data(), data, floats.size() * sizeof(float));
  std::vector<float> fout(floats.size());
  std::vector<unsigned char> fstatus(floats.size());
  const auto m = static_cast<unsigned int>(floats.size());
  c.imgToObjectSignal(fout.data(), floats.data(), fstatus.data(), m);
  for (unsigned char s : fstatus) Check(KnownStatus(s));
  c.imgToRadiance(fout.data(), floats.data(), nullptr, m);
  c.imgToTemp(fout.data(), floats.data(), fstatus.data(), m, scale);
  for (float v : floats) {
    unsigned char s = 0;
    c.powToImg(v);
    c.clipPow(v, &s);
    Check(KnownStatus(s));
    c.objSigToImg(v);
    c.objSigToTemp(v);
    c.tempToImg(v);
    c.radToImg(v);
    c.imgToTemp(static_cast<long>(static_cast<int16_t>(std::bit_cast<uint32_t>(v))), &s);
  }
  return 0;
}
