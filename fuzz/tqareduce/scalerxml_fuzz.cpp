// Arbitrary text as a workspace document whose "scaleOptions" and "levelAndSpan"
// children are read into a display scaler: no fault, the cursor back on the root, the
// settings written and read again unchanged, and frames updated and converted with
// whatever locked display scale the text gave (NaN, infinities and reversed steps).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tqa/xmlfile.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"
#include "tqareduce/sourceinfo.h"

using namespace tqa::reduce;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameBits(float a, float b) { return a == b || (a != a && b != b); }

struct Counts {
  Counts() {
    objects.GetSourceInfo(true)->baseUnit = tqa::EUnit::Counts;
    ctx.setReduceObjs(&objects);
    if (!ctx.SetUnit(tqa::EUnit::Counts, tqa::ETempType::Celsius)) std::abort();
  }
  CReduceObjectArray objects;
  CConvertContext ctx;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tqa::CXMLFile doc;
  if (!doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size)) || !doc.Root()) return 0;
  // The tables are large: one pair of scalers serves every input, reset at each.
  static Counts counts;
  static CScaler s(&counts.ctx), back(&counts.ctx);
  for (CScaler* x : {&s, &back}) {
    x->Reset(tqa::EDataType::UInt16);
    x->InitLevelAndSpanTable();
    std::memset(x->scale(), 0, sizeof(float) * CScaler::kScaleSize);
  }
  tqa::CXMLFile::CNode* root = doc.GetCurr();
  Check(s.LoadXml(doc));
  Check(doc.GetCurr() == root);

  tqa::CXMLFile out;
  Check(out.LoadFromString("<workspaceFileSettings/>") && out.Root());
  Check(s.SaveXml(out));
  Check(back.LoadXml(out));
  Check(back.scaleMode() == s.scaleMode() || int(s.scaleMode()) > 8);
  Check(back.levelAndSpanMode() == s.levelAndSpanMode() || int(s.levelAndSpanMode()) > 2);
  Check(back.contrastLimit() == s.contrastLimit() && back.sharpness() == s.sharpness());
  Check(back.ignorePixels() == s.ignorePixels() && back.lockScale() == s.lockScale());
  if (s.lockScale())
    for (int i = 0; i < CScaler::kScaleSize; ++i) Check(SameBits(back.scale()[i], s.scale()[i]));

  CRoiList rois;
  rois.at(0)->stats.allMinValue = rois.at(0)->stats.minValue = 3;
  rois.at(0)->stats.allMaxValue = rois.at(0)->stats.maxValue = 900;
  std::vector<uint16_t> sixteen{3, 40, 500, 900, 65535, 0};
  std::vector<float> floats{3.5f, 40.0f, 500.25f, 900.0f, -1.0f, 1e9f};
  std::vector<uint32_t> rgba(6);
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
  const tqa::TypedImageView a(sixteen.data(), tqa::EDataType::UInt16, 3, 2);
  const tqa::TypedImageView c(floats.data(), tqa::EDataType::Flt32, 3, 2);
  const tqa::TypedImageView dst(rgba.data(), tqa::EDataType::RGBA32, 3, 2);
  for (int frame = 0; frame < 2; ++frame) {
    const tqa::TypedImageView shown = s.Update(a, c, rois);
    s.ToRGBA(shown, dst, palette);
  }
  return 0;
}
