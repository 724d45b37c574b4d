#include "filters/bayer/bayerfilter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/startupsteps.h"
#include "filters/filterchecks.h"
#include "tqa/cpufeatures.h"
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
void InteriorRow(const uint8_t* up, const uint8_t* row, const uint8_t* down, uint8_t* out, uint32_t width,
                 uint32_t start) {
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
  // Rolling: samples and column sums at x - 1 and x; start is odd, where the pairs begin.
  uint32_t x = start;
  uint32_t r0 = Sample<S>(row, x - 1), r1 = Sample<S>(row, x);
  uint32_t c0 = column(x - 1), c1 = column(x);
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

#if defined(__x86_64__) || defined(__i386__)
// Sixteen interior pixels of an 8-bit row at a time, the same bits as InteriorRow: the
// means truncate (two bytes by (a & b) + ((a ^ b) >> 1), four in 16-bit lanes), each
// colour is chosen per lane by the column's parity, and the three colour registers are
// interleaved into 48 bytes of RGB by byte shuffles. Returns the first column left for
// InteriorRow (odd, like the columns it starts from).
template <bool kRedRow, bool kGreenOdd>
[[gnu::target("ssse3")]] uint32_t InteriorRowSsse3(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                                   uint8_t* out, uint32_t width) {
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const auto mean2 = [&](__m128i a, __m128i b) {
    return _mm_add_epi8(_mm_and_si128(a, b), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), low7));
  };
  const __m128i zero = _mm_setzero_si128();
  const auto mean4 = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
  };
  // Lane i is column x + i with x odd: green in the odd lanes' columns when kGreenOdd.
  const __m128i green = kGreenOdd ? _mm_set1_epi16(0x00FF) : _mm_set1_epi16(static_cast<short>(0xFF00));
  const auto pick = [&](__m128i ifGreen, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(green, ifGreen), _mm_andnot_si128(green, otherwise));
  };
  // Byte j of output block k is colour (16k + j) % 3 of pixel (16k + j) / 3.
  alignas(16) static constexpr auto masks = [] {
    struct {
      uint8_t m[3][3][16];
    } t{};
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int byte = 16 * k + j;
          t.m[k][c][j] = static_cast<uint8_t>(byte % 3 == c ? byte / 3 : 0x80);
        }
    return t;
  }();
  const auto mask = [&](int k, int c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][c])); };
  uint32_t x = 1;
  for (; x + 17 <= width; x += 16) {
    const __m128i s = load(row + x), left = load(row + x - 1), right = load(row + x + 1);
    const __m128i u = load(up + x), d = load(down + x);
    const __m128i hor = mean2(left, right), ver = mean2(u, d);
    const __m128i four = mean4(left, right, u, d);
    const __m128i diag = mean4(load(up + x - 1), load(up + x + 1), load(down + x - 1), load(down + x + 1));
    __m128i r, g, b;
    g = pick(s, four);
    if constexpr (kRedRow) {
      r = pick(hor, s);
      b = pick(ver, diag);
    } else {
      r = pick(ver, diag);
      b = pick(hor, s);
    }
    uint8_t* o = out + uint64_t{x} * 3;
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(k, 0)), _mm_shuffle_epi8(g, mask(k, 1))),
                                     _mm_shuffle_epi8(b, mask(k, 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), v);
    }
  }
  return x;
}
#endif

template <class S, class D, bool kRedRow, bool kGreenOdd>
void Row(const uint8_t* up, const uint8_t* row, const uint8_t* down, uint8_t* out, uint32_t width) {
  uint32_t start = 1;
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (sizeof(S) == 1 && sizeof(D) == 1) {
    if (CpuHas(kCpuSsse3)) start = InteriorRowSsse3<kRedRow, kGreenOdd>(up, row, down, out, width);
  }
#endif
  if (start + 1 < width) InteriorRow<S, D, kRedRow, kGreenOdd>(up, row, down, out, width, start);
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
    auto run = redRow ? (greenOdd ? Row<S, D, true, true> : Row<S, D, true, false>)
                      : (greenOdd ? Row<S, D, false, true> : Row<S, D, false, false>);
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
