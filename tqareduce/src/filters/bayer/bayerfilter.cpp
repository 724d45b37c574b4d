#include "filters/bayer/bayerfilter.h"

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/numcast.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {

namespace {

enum EColour : uint8_t { kRed = 0, kGreen = 1, kBlue = 2 };

// The colours of (0, 0), (0, 1), (1, 0) and (1, 1); the tile repeats from the top left.
struct STile {
  uint8_t colour[4];
  uint8_t At(uint32_t y, uint32_t x) const { return colour[(y & 1) * 2 + (x & 1)]; }
};
constexpr STile kTileGRBG{{kGreen, kRed, kBlue, kGreen}};
constexpr STile kTileRGGB{{kRed, kGreen, kGreen, kBlue}};

// Samples and pixels go through memcpy loads and stores: frames sit at any offset of a
// file buffer, and a caller's view need not be aligned either.
template <class S>
inline uint32_t Sample(const uint8_t* row, uint32_t x) noexcept {
  return num::load<S>(row + uint64_t{x} * sizeof(S));
}

template <class D>
inline void Put(uint8_t* row, uint32_t x, uint32_t r, uint32_t g, uint32_t b) noexcept {
  uint8_t* p = row + uint64_t{x} * 3 * sizeof(D);
  num::store<D>(p, static_cast<D>(r));
  num::store<D>(p + sizeof(D), static_cast<D>(g));
  num::store<D>(p + 2 * sizeof(D), static_cast<D>(b));
}

template <class S, class D>
struct SPlanes {
  const uint8_t* in;
  uint8_t* out;
  uint32_t width;
  uint32_t height;
  const uint8_t* InRow(uint32_t y) const { return in + uint64_t{y} * width * sizeof(S); }
  uint8_t* OutRow(uint32_t y) const { return out + uint64_t{y} * width * 3 * sizeof(D); }
};

// A pixel of the frame's border: only the neighbours inside the frame take part, each
// mean their sum divided by their number (the frame is at least 2 x 2).
template <class S, class D>
void BorderPixel(const SPlanes<S, D>& f, const STile& tile, uint32_t y, uint32_t x) {
  uint32_t horSum = 0, horN = 0, verSum = 0, verN = 0, diagSum = 0, diagN = 0;
  const uint8_t* row = f.InRow(y);
  const bool left = x > 0, right = x + 1 < f.width, up = y > 0, down = y + 1 < f.height;
  if (left) horSum += Sample<S>(row, x - 1), ++horN;
  if (right) horSum += Sample<S>(row, x + 1), ++horN;
  if (up) {
    const uint8_t* r = f.InRow(y - 1);
    verSum += Sample<S>(r, x), ++verN;
    if (left) diagSum += Sample<S>(r, x - 1), ++diagN;
    if (right) diagSum += Sample<S>(r, x + 1), ++diagN;
  }
  if (down) {
    const uint8_t* r = f.InRow(y + 1);
    verSum += Sample<S>(r, x), ++verN;
    if (left) diagSum += Sample<S>(r, x - 1), ++diagN;
    if (right) diagSum += Sample<S>(r, x + 1), ++diagN;
  }
  uint32_t v[3];
  const uint8_t c = tile.At(y, x);
  v[c] = Sample<S>(row, x);
  if (c == kGreen) {
    v[tile.At(y, x ^ 1)] = horSum / horN;
    v[tile.At(y ^ 1, x)] = verSum / verN;
  } else {
    v[kGreen] = (horSum + verSum) / (horN + verN);
    v[2 - c] = diagSum / diagN;
  }
  Put<D>(f.OutRow(y), x, v[kRed], v[kGreen], v[kBlue]);
}

// One interior row, no bounds tests: every pixel has all eight neighbours. kRedRow: the
// row's other colour is red (else blue); kGreenOdd: the odd columns are green. Pixels go
// in pairs, and the sums of the rows above and below and the samples of the row roll
// along, so that each sample is read once per row.
template <class S, class D, bool kRedRow, bool kGreenOdd>
void InteriorRow(const uint8_t* up, const uint8_t* row, const uint8_t* down, uint8_t* out, uint32_t width) {
  const auto column = [&](uint32_t x) { return Sample<S>(up, x) + Sample<S>(down, x); };
  // The green pixel with its row's mean and its column's mean; the other pixel with the
  // mean of its four sides (sum) and of its diagonals.
  const auto green = [&](uint32_t x, uint32_t s, uint32_t onRow, uint32_t onColumn) {
    if constexpr (kRedRow)
      Put<D>(out, x, onRow, s, onColumn);
    else
      Put<D>(out, x, onColumn, s, onRow);
  };
  const auto other = [&](uint32_t x, uint32_t s, uint32_t g, uint32_t diag) {
    if constexpr (kRedRow)
      Put<D>(out, x, s, g, diag);
    else
      Put<D>(out, x, diag, g, s);
  };
  // Rolling: samples and column sums at x - 1 and x.
  uint32_t r0 = Sample<S>(row, 0), r1 = Sample<S>(row, 1);
  uint32_t c0 = column(0), c1 = column(1);
  uint32_t x = 1;
  for (; x + 2 < width; x += 2) {
    const uint32_t r2 = Sample<S>(row, x + 1), r3 = Sample<S>(row, x + 2);
    const uint32_t c2 = column(x + 1), c3 = column(x + 2);
    if constexpr (kGreenOdd) {
      green(x, r1, (r0 + r2) >> 1, c1 >> 1);
      other(x + 1, r2, (r1 + r3 + c2) >> 2, (c1 + c3) >> 2);
    } else {
      other(x, r1, (r0 + r2 + c1) >> 2, (c0 + c2) >> 2);
      green(x + 1, r2, (r1 + r3) >> 1, c2 >> 1);
    }
    r0 = r2, r1 = r3, c0 = c2, c1 = c3;
  }
  if (x + 1 < width) {
    const uint32_t r2 = Sample<S>(row, x + 1), c2 = column(x + 1);
    if constexpr (kGreenOdd)
      green(x, r1, (r0 + r2) >> 1, c1 >> 1);
    else
      other(x, r1, (r0 + r2 + c1) >> 2, (c0 + c2) >> 2);
  }
}

template <class S, class D>
void Interpolate(const SPlanes<S, D>& f, const STile& tile) {
  const uint32_t w = f.width, h = f.height;
  for (uint32_t x = 0; x < w; ++x) {
    BorderPixel(f, tile, 0, x);
    BorderPixel(f, tile, h - 1, x);
  }
  for (uint32_t y = 1; y + 1 < h; ++y) {
    BorderPixel(f, tile, y, 0);
    BorderPixel(f, tile, y, w - 1);
    const bool greenOdd = tile.At(y, 1) == kGreen;
    const bool redRow = tile.At(y, 0) == kRed || tile.At(y, 1) == kRed;
    auto run = redRow ? (greenOdd ? InteriorRow<S, D, true, true> : InteriorRow<S, D, true, false>)
                      : (greenOdd ? InteriorRow<S, D, false, true> : InteriorRow<S, D, false, false>);
    run(f.InRow(y - 1), f.InRow(y), f.InRow(y + 1), f.OutRow(y), w);
  }
}

// Values as they are.
struct SKeep {
  uint32_t operator()(uint32_t v) const { return v; }
};

// 16-bit values spread over the bytes from the frame's minimum to its maximum. The
// product comes before the division, so that the maximum gives exactly 255 (255 / 400,
// say, is just below its value, and a factor taken first made the maximum 254).
struct SStretch {
  uint32_t minimum = 0;
  double span = 0.0;
  bool flat = true;
  uint32_t operator()(uint32_t v) const {
    // A frame of equal samples has no span to divide by: its bytes are 0.
    if (flat) return 0;
    const double t = (static_cast<double>(v) - minimum) * 255.0 / span;
    if (!(t > 0.0)) return 0;
    if (t >= 255.0) return 255;
    return static_cast<uint32_t>(num::trunc_i32(t));
  }
};

SStretch StretchOf(const uint8_t* in, uint64_t samples) {
  uint32_t lo = 0xFFFF, hi = 0;
  for (uint64_t i = 0; i < samples; ++i) {
    const uint32_t v = num::load<uint16_t>(in + 2 * i);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  SStretch s;
  s.minimum = lo;
  s.flat = samples == 0 || hi == lo;
  s.span = static_cast<double>(hi - lo);
  return s;
}

// One colour per complete 2 x 2 tile; in an R G / G B tile (rggb) the green
// pixels keep their own green. A last odd row or column is not written.
template <class S, class D, class Map>
void Blocks(const SPlanes<S, D>& f, bool rggb, const Map& map) {
  for (uint32_t i = 0; i < f.height / 2; ++i) {
    const uint8_t* r0 = f.InRow(2 * i);
    const uint8_t* r1 = f.InRow(2 * i + 1);
    uint8_t* o0 = f.OutRow(2 * i);
    uint8_t* o1 = f.OutRow(2 * i + 1);
    for (uint32_t j = 0; j < f.width / 2; ++j) {
      const uint32_t x = 2 * j;
      const uint32_t a = Sample<S>(r0, x), b = Sample<S>(r0, x + 1);
      const uint32_t c = Sample<S>(r1, x), d = Sample<S>(r1, x + 1);
      if (rggb) {
        const uint32_t R = map(a), B = map(d), Gm = map((b + c) >> 1);
        Put<D>(o0, x, R, Gm, B);
        Put<D>(o0, x + 1, R, map(b), B);
        Put<D>(o1, x, R, map(c), B);
        Put<D>(o1, x + 1, R, Gm, B);
      } else {
        const uint32_t R = map(b), B = map(c), Gm = map((a + d) >> 1);
        Put<D>(o0, x, R, Gm, B);
        Put<D>(o0, x + 1, R, Gm, B);
        Put<D>(o1, x, R, Gm, B);
        Put<D>(o1, x + 1, R, Gm, B);
      }
    }
  }
}

template <class S, class D>
void Demosaic(const SPlanes<S, D>& f, bool rggb) {
  if (f.width < 4 || f.height < 4)
    Blocks(f, rggb, SKeep{});
  else
    Interpolate(f, rggb ? kTileRGGB : kTileGRBG);
}

}  // namespace

CBayerFilter::~CBayerFilter() = default;

bool CBayerFilter::Register() {
  filterFactory()->Register<CBayerFilter>(
      "Bayer", SFilterFactoryExtraStuff({kPixelTypeBayerGRBG, kPixelTypeBayerBG8, kPixelTypeBayerGB8,
                                         kPixelTypeBayerGR8, kPixelTypeBayerRG8}));
  RegisterPixelType(kPixelTypeBayerGRBG, "BayerGRBG", 2, EDataType::RGB48, kPixelTypeGrayscaleUInt16);
  RegisterPixelType(kPixelTypeBayerBG8, "BayerBG8", 1, EDataType::RGB24, kPixelTypeGrayscaleUInt16);
  RegisterPixelType(kPixelTypeBayerGB8, "BayerGB8", 1, EDataType::RGB24, kPixelTypeGrayscaleUInt16);
  RegisterPixelType(kPixelTypeBayerGR8, "BayerGR8", 1, EDataType::RGB24, kPixelTypeGrayscaleUInt16);
  RegisterPixelType(kPixelTypeBayerRG8, "BayerRG8", 1, EDataType::RGB24, kPixelTypeGrayscaleUInt16);
  return true;
}

bool RegisterBayerFilter() { return CBayerFilter::Register(); }

const char* CBayerFilter::GetName() { return "Bayer"; }

bool CBayerFilter::HasPixels(SGuid) { return false; }

bool CBayerFilter::GetPixels(Span<const uint8_t>, SGuid, uint16_t, uint16_t, TypedImageView& view) {
  view = filters::EmptyView();
  return false;
}

bool CBayerFilter::ParseFrame(Span<const uint8_t> frame, SGuid pixelType, uint16_t width, uint16_t height,
                              uint16_t stream, TypedImageView view, CReduceObjectArray& objects, uint8_t& preset) {
  const auto info = objects.GetFrameInfoForStream(stream, 0, true);
  preset = 0;
  const uint16_t number = frameCounter++;
  if (info == nullptr) return false;
  info->valid = true;
  info->preset = 0;
  info->frame = number;
  info->frameTime = CDateTime::Now();
  info->frameExtra.Clear();

  const bool grbg = pixelType == kPixelTypeBayerGRBG;
  const bool rggb = pixelType == kPixelTypeBayerRG8;
  if (!grbg && !rggb && pixelType != kPixelTypeBayerGR8) return false;
  if (view.type == EDataType::None) return true;
  const bool wide = view.type == EDataType::RGB48;
  if (view.type != EDataType::RGB24 && !(grbg && wide)) return false;

  // Pixels go only into a view that holds every one of them, from a frame that holds
  // every sample: the decoding writes and reads by pixel index.
  const uint64_t pixels = filters::FramePixels(width, height);
  if (pixels == 0) return true;
  const uint64_t sampleBytes = grbg ? 2 : 1;
  if (!filters::Holds(frame, pixels * sampleBytes) || !filters::ViewHolds(view, view.type, pixels * 3 * (wide ? 2 : 1)))
    return false;
  uint8_t* out = static_cast<uint8_t*>(view.data);
  if (!grbg) {
    Demosaic(SPlanes<uint8_t, uint8_t>{frame.data(), out, width, height}, rggb);
  } else if (wide) {
    Demosaic(SPlanes<uint16_t, uint16_t>{frame.data(), out, width, height}, false);
  } else {
    Blocks(SPlanes<uint16_t, uint8_t>{frame.data(), out, width, height}, false, StretchOf(frame.data(), pixels));
  }
  return true;
}

}  // namespace tqa::reduce
