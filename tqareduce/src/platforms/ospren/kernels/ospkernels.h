#pragma once
// The loop templates of the Ospren measurement kernels: one per form (one object, an
// object per pixel preset, an object per preset of listed pixels), generic over the
// destination and source element types and over a chain policy, the per-pixel computation
// from image value to result. The object-signal kernels instantiate them with the object
// signal chain; a family with another result brings its own chain and reuses the rest.
//
// Elements are read and written through memcpy, one after the other, each source element
// read before its destination element is written: a destination no wider than its source
// may be the source buffer itself. Nothing is checked but a zero count and a null status
// pointer; sizes, indices and presets are the caller's.

#include <cstddef>
#include <cstdint>

#include "ospelements.h"
#include "platforms/ospren/math/ospchain.h"
#include "tqareduce/ospmeasconv.h"

namespace tqa::reduce::osp {

// ---- Chain policies: what a loop takes of an object (Settings, made by Of, with no test on
// a switch left in them), and the step from image value to result.

struct ObjectSignalChain {
  using Settings = OspChain::Steps;
  static Settings Of(const COspMeasConv& c) noexcept { return OspChain::Of(c); }
  static double Run(const Settings& s, uint16_t value, uint32_t& status) noexcept {
    return OspChain::ObjectSignal(s, value, status);
  }
};

// ---- Which object's settings serve element i.

// The member form: the settings copied into locals once, before the loop.
template <class Chain>
struct OneObject {
  typename Chain::Settings settings;
  const typename Chain::Settings& operator()(std::size_t) const noexcept { return settings; }
};

// objects[presets[i]], anew for every element.
template <class Chain>
struct PresetObjects {
  const COspMeasConv* objects;
  const uint8_t* presets;
  typename Chain::Settings operator()(std::size_t i) const noexcept { return Chain::Of(objects[presets[i]]); }
};

// objects[presets[indices[i]]]: the list addresses the preset map alone.
template <class Chain>
struct ListedObjects {
  const COspMeasConv* objects;
  const uint32_t* indices;
  const uint8_t* presets;
  typename Chain::Settings operator()(std::size_t i) const noexcept {
    return Chain::Of(objects[presets[indices[i]]]);
  }
};

// ---- The loop.

// Blocks of elements in two passes: the chain into doubles and 32-bit flags on the stack,
// then the stores. Apart, each pass keeps few values in flight per vector lane; together,
// the byte-wide status would make the compiler carry 32 doubles at once and spill them.
// A destination block overwrites only source elements of its own block, read already.
inline constexpr std::size_t kBlock = 256;

// Inlined into every caller, so that the wide-register form below compiles the same
// loop for its target.
template <class D, class S, class Chain, bool kStatus, class Objects>
[[gnu::always_inline]] inline void Loop(void* dst, const void* src, uint8_t* status, uint32_t count,
                                        const Objects& objects) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  double results[kBlock];
  uint32_t flags[kBlock];
  for (std::size_t at = 0; at < count; at += kBlock) {
    const std::size_t n = count - at < kBlock ? count - at : kBlock;
    for (std::size_t k = 0; k < n; ++k) {
      const uint16_t value = imgToLUTIndex(num::load<S>(s + (at + k) * sizeof(S)));
      results[k] = Chain::Run(objects(at + k), value, flags[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
      num::store<D>(d + (at + k) * sizeof(D), StoreElement<D>(results[k]));
      if constexpr (kStatus) status[at + k] = static_cast<uint8_t>(flags[k]);
    }
  }
}

// The status test once per call: one loop body writes status bytes, the other does not.
template <class D, class S, class Chain, class Objects>
[[gnu::always_inline]] inline void Run(void* dst, const void* src, uint8_t* status, uint32_t count, const Objects& objects) noexcept {
  if (status != nullptr) {
    Loop<D, S, Chain, true>(dst, src, status, count, objects);
  } else {
    Loop<D, S, Chain, false>(dst, src, status, count, objects);
  }
}

// The three forms over a chain; a zero count reads nothing, not even the object.
template <class D, class S, class Chain>
void RunOne(const COspMeasConv& object, void* dst, const void* src, uint8_t* status, uint32_t count) noexcept {
  if (count == 0) return;
  Run<D, S, Chain>(dst, src, status, count, OneObject<Chain>{Chain::Of(object)});
}
// The member form with AVX2 registers, for processors that have them (tqa/cpufeatures.h):
// four doubles per operation, the same bits (no contraction, the truncations select
// before they convert). The per-pixel object forms gather settings element by element
// and gain nothing from it.
template <class D, class S, class Chain>
[[gnu::target("avx2")]] void RunOneAvx2(const COspMeasConv& object, void* dst, const void* src, uint8_t* status,
                                        uint32_t count) noexcept {
  if (count == 0) return;
  Run<D, S, Chain>(dst, src, status, count, OneObject<Chain>{Chain::Of(object)});
}
template <class D, class S, class Chain>
void RunPreset(const COspMeasConv* objects, void* dst, const void* src, const uint8_t* presets, uint8_t* status,
               uint32_t count) noexcept {
  if (count == 0) return;
  Run<D, S, Chain>(dst, src, status, count, PresetObjects<Chain>{objects, presets});
}
template <class D, class S, class Chain>
void RunListed(const COspMeasConv* objects, void* dst, const void* src, const uint32_t* indices,
               const uint8_t* presets, uint8_t* status, uint32_t count) noexcept {
  if (count == 0) return;
  Run<D, S, Chain>(dst, src, status, count, ListedObjects<Chain>{objects, indices, presets});
}

// ---- The object-signal kernels, 100 instances of each form.

template <class D, class S>
void imgToObjectSignalImpl(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                           unsigned int count) noexcept {
  RunOne<D, S, ObjectSignalChain>(object, dst, src, status, count);
}
template <class D, class S>
void imgToObjectSignalImplAvx2(const COspMeasConv& object, void* dst, const void* src, unsigned char* status,
                               unsigned int count) noexcept {
  RunOneAvx2<D, S, ObjectSignalChain>(object, dst, src, status, count);
}
template <class D, class S>
void imgToObjectSignalImpl(const COspMeasConv* objects, void* dst, const void* src, const unsigned char* presets,
                           unsigned char* status, unsigned int count) noexcept {
  RunPreset<D, S, ObjectSignalChain>(objects, dst, src, presets, status, count);
}
template <class D, class S>
void imgToObjectSignalImpl(const COspMeasConv* objects, void* dst, const void* src, const unsigned int* indices,
                           const unsigned char* presets, unsigned char* status, unsigned int count) noexcept {
  RunListed<D, S, ObjectSignalChain>(objects, dst, src, indices, presets, status, count);
}

using ObjSigFn = void (*)(const COspMeasConv&, void*, const void*, unsigned char*, unsigned int) noexcept;
using ObjSigPresetFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned char*, unsigned char*,
                                unsigned int) noexcept;
using ObjSigListedFn = void (*)(const COspMeasConv*, void*, const void*, const unsigned int*, const unsigned char*,
                                unsigned char*, unsigned int) noexcept;

// Each table in a translation unit of its own, so that the instances compile in parallel.
extern const std::array<ObjSigFn, lut::kPairEntries> ObjSigKernels;
extern const std::array<ObjSigFn, lut::kPairEntries> ObjSigKernelsAvx2;
extern const std::array<ObjSigPresetFn, lut::kPairEntries> ObjSigPresetKernels;
extern const std::array<ObjSigListedFn, lut::kPairEntries> ObjSigListedKernels;

}  // namespace tqa::reduce::osp
