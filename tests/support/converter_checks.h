#pragma once
// The converter a conversion context chose for a unit over a recording's records, with
// one frame's presets (preset 0 in use) handed over.
#include "tqareduce/convertcontext.h"
#include "tqareduce/reduceobjectarray.h"

namespace convcheck {

template <class Converter>
struct TContext {
  tqa::reduce::CConvertContext context;
  Converter* converter = nullptr;
  TContext(tqa::reduce::CReduceObjectArray& objects, tqa::EUnit unit, tqa::ETempType scale) {
    context.setReduceObjs(&objects);
    if (!context.SetUnit(unit, scale)) return;
    converter = dynamic_cast<Converter*>(context.converter().get());
    const bool presets[1] = {true};
    if (!context.Update(presets, 1, 0)) converter = nullptr;
  }
};

}  // namespace convcheck
