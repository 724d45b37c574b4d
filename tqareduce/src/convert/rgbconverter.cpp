// The RGB channel converter.
#include "tqareduce/rgbconverter.h"

#include <cstring>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "tqa/numcast.h"

namespace tqa::reduce {

namespace {

// Takes one colour channel, or the mean of all three, out of RGB24 or RGB48 pixels as floats. The
// array forms of BaseToOutput all end in Channels, which checks the types, clears the status bytes
// and picks the channel depth; ExtractChannel then picks the channel, and Extract runs the loop.
// The forms with and without an index list differ only in the small function that maps an output
// position to a pixel. The channel comes from the converter's unit member, so that must be set
// before converting.
enum class EChannel { Red, Green, Blue, Average };

EChannel ChannelOf(EUnit unit) noexcept {
  switch (unit) {
    case EUnit::RedChannel:
      return EChannel::Red;
    case EUnit::GreenChannel:
      return EChannel::Green;
    case EUnit::BlueChannel:
      return EChannel::Blue;
    // RGBAverage arrives here, and so does any unit that is not one of the three channels.
    default:
      return EChannel::Average;
  }
}

// Pixel at(i) of 8- or 16-bit channels, three a pixel, into one float each; the channel
// and the depth are chosen once, outside the loop.
template <class C, EChannel K, class At>
void Extract(const void* src, float* dst, uint32_t count, At at) noexcept {
  const auto* s = static_cast<const unsigned char*>(src);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = s + size_t{at(i)} * 3 * sizeof(C);
    float v;
    if constexpr (K == EChannel::Average) {
      // Summed in 32 bits, since three 16-bit channels reach 196605. Channels 10, 20 and 31 sum to
      // 61 and give about 20.33, with no integer rounding.
      const uint32_t sum = uint32_t{num::load<C>(p)} + num::load<C>(p + sizeof(C)) + num::load<C>(p + 2 * sizeof(C));
      v = static_cast<float>(sum) / 3.0f;
    } else {
      // The enumerator's value is the channel's position within the pixel, so the order Red,
      // Green, Blue in EChannel must stay. For 16-bit channels, blue of pixel 5 is at byte 5 * 6 +
      // 4 = 34.
      v = static_cast<float>(num::load<C>(p + static_cast<size_t>(K) * sizeof(C)));
    }
    num::store<float>(reinterpret_cast<unsigned char*>(dst) + size_t{i} * sizeof(float), v);
  }
}

template <class C, class At>
void ExtractChannel(EChannel channel, const void* src, float* dst, uint32_t count, At at) noexcept {
  switch (channel) {
    case EChannel::Red:
      return Extract<C, EChannel::Red>(src, dst, count, at);
    case EChannel::Green:
      return Extract<C, EChannel::Green>(src, dst, count, at);
    case EChannel::Blue:
      return Extract<C, EChannel::Blue>(src, dst, count, at);
    case EChannel::Average:
      return Extract<C, EChannel::Average>(src, dst, count, at);
  }
}

template <class At>
bool Channels(EUnit unit, STypedData input, STypedData output, uint8_t* status, uint32_t count, At at) noexcept {
  // Tested before anything is written, so a false return leaves output and status untouched.
  if ((input.type != EDataType::RGB24 && input.type != EDataType::RGB48) || output.type != EDataType::Flt32) {
    return false;
  }
  if (status != nullptr && count != 0) std::memset(status, 0, count);
  auto* dst = static_cast<float*>(output.data);
  if (input.type == EDataType::RGB24) {
    ExtractChannel<uint8_t>(ChannelOf(unit), input.data, dst, count, at);
  } else {
    ExtractChannel<uint16_t>(ChannelOf(unit), input.data, dst, count, at);
  }
  return true;
}

}  // namespace

const SGuid CRGBConverter::ID = convert::kBuiltinConverters[convert::kRGB].id;

bool CRGBConverter::Register() { return convert::RegisterBuiltin<CRGBConverter>(convert::kRGB); }

bool RegisterRGBConverter() { return CRGBConverter::Register(); }

// Units are appended only for an RGB base. The base unit itself is not offered, and for any other
// base the false makes the factory pass over this class.
bool CRGBConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray&) {
  if (baseUnit != EUnit::RGB24 && baseUnit != EUnit::RGB48) return false;
  units.insert(units.end(), {EUnit::RedChannel, EUnit::GreenChannel, EUnit::BlueChannel, EUnit::RGBAverage});
  return true;
}

CRGBConverter::~CRGBConverter() = default;

std::string CRGBConverter::name() const { return convert::kBuiltinConverters[convert::kRGB].name; }
SGuid CRGBConverter::id() const { return ID; }

bool CRGBConverter::BaseToOutput(STypedData input, const uint8_t*, const uint32_t* indices, uint32_t count,
                                 STypedData output, uint8_t* status) {
  return BaseToOutput(input, indices, count, output, status);
}

bool CRGBConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                 uint8_t* status) {
  // The list selects the pixels to read, while output and status are filled from position 0
  // without gaps.
  return Channels(unit, input, output, status, count, [indices](uint32_t i) { return indices[i]; });
}

bool CRGBConverter::BaseToOutput(STypedData input, const uint8_t*, STypedData output, uint8_t* status,
                                 uint32_t count) {
  return BaseToOutput(input, output, status, count);
}

bool CRGBConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  return Channels(unit, input, output, status, count, [](uint32_t i) { return i; });
}

// A single float holds no separate channels to choose from, so it passes through unchanged
// whatever the unit, and OutputToBase does the same in the other direction.
bool CRGBConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t) {
  output = input;
  status = 0;
  return true;
}

bool CRGBConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t) {
  base = output;
  status = 0;
  return true;
}

}  // namespace tqa::reduce
