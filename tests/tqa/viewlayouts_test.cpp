// The pixel operations and image codecs over memory whose elements lie off their
// alignment: arrays and views at an odd address and, where rows are taken at a stride,
// an odd row stride. One table of calls, each run on every element width or type it
// takes, once into packed aligned memory and again into every other layout; the results
// must agree, nothing outside the pixels may change, and under the sanitizer a load or
// store through a misaligned element pointer fails the test. The 16-bit PNG and JPEG-LS
// streams come from the kit's writer and from the image peer (tests/peers).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_checks.h"
#include "support.h"
#include "tqa/jpegls.h"
#include "tqa/memfile.h"
#include "tqa/numcast.h"
#include "tqa/pixelops.h"
#include "tqa/png.h"
#include "viewlayouts.h"

namespace {

using tqa::EDataType;
using tqatest::CLaidOutView;
using tqatest::SLayoutRun;
using tqatest::SViewLayout;
using Bytes = std::vector<uint8_t>;
using imagecheck::Pattern;

constexpr uint64_t kW = 5, kH = 4;

// The element type of each width the pixel operations take.
EDataType OfWidth(int bytes) {
  switch (bytes) {
    case 2: return EDataType::UInt16;
    case 3: return EDataType::RGB24;
    case 4: return EDataType::UInt32;
    default: return EDataType::Flt64;
  }
}

// The 16-bit grey JPEG-LS stream the image peer writes, read once.
const Bytes& PeerJpegLs() {
  static const Bytes stream = [] {
    tqatest::TempDir dir;
    tqatest::Peer("image_format_files.py", {dir.path()});
    return tqatest::ReadFile(dir.file("grey16.jls"));
  }();
  return stream;
}

const std::vector<tqatest::SLayoutCall<int>>& Calls() {
  static const std::vector<tqatest::SLayoutCall<int>> calls = {
      {"flip, hflip and vflip, copying", {2, 3, 4, 8}, true,
       [](int bytes, const SViewLayout& layout) {
         CLaidOutView in(OfWidth(bytes), kW, kH, layout);
         in.Fill(Pattern(kW * kH * bytes, 1));
         SLayoutRun run;
         using Copying = void (*)(void*, void*, int, int, int, int, int);
         for (Copying op : {Copying(&tqa::flip), Copying(&tqa::hflip), Copying(&tqa::vflip)}) {
           CLaidOutView out(OfWidth(bytes), kW, kH, layout);
           const int stride = static_cast<int>(in.view().rowStride);
           op(out.view().data, in.view().data, kW, kH, bytes, stride, stride);
           const Bytes got = out.Packed();
           run.result.insert(run.result.end(), got.begin(), got.end());
           run.guardsKept = run.guardsKept && out.GuardsKept();
         }
         return run;
       }},
      {"flip, hflip and vflip, in place", {2, 3, 4, 8}, true,
       [](int bytes, const SViewLayout& layout) {
         CLaidOutView image(OfWidth(bytes), kW, kH, layout);
         image.Fill(Pattern(kW * kH * bytes, 2));
         const int stride = static_cast<int>(image.view().rowStride);
         tqa::flip(image.view().data, kW, kH, bytes, stride);
         tqa::hflip(image.view().data, kW, kH, bytes, stride);
         tqa::vflip(image.view().data, kW, kH, bytes, stride);
         return SLayoutRun{image.Packed(), image.GuardsKept()};
       }},
      {"interlace and deinterlace", {2, 4, 8}, true,
       [](int bytes, const SViewLayout& layout) {
         CLaidOutView in(OfWidth(bytes), kW, kH, layout);
         in.Fill(Pattern(kW * kH * bytes, 3));
         CLaidOutView out(OfWidth(bytes), kW, kH, layout);
         const int stride = static_cast<int>(in.view().rowStride);
         tqa::interlace(out.view().data, in.view().data, kW, kH, bytes, stride, stride);
         tqa::deinterlace(out.view().data, kW, kH, bytes, stride);
         return SLayoutRun{out.Packed(), out.GuardsKept() && in.GuardsKept()};
       }},
      {"MinMax", {0, 1, 2, 3, 4, 5, 6, 8, 9}, false,
       [](int code, const SViewLayout& layout) {
         const auto type = static_cast<EDataType>(code);
         CLaidOutView in(type, kW, kH, layout);
         Bytes values = Pattern(kW * kH * static_cast<size_t>(tqa::DataTypeWidth(type)), 4);
         // Finite floats: the exponent bits cleared.
         if (type == EDataType::Flt32)
           for (size_t i = 3; i < values.size(); i += 4) values[i] &= 0x3F;
         if (type == EDataType::Flt64)
           for (size_t i = 7; i < values.size(); i += 8) values[i] &= 0x3F;
         in.Fill(values);
         double lo = 0, hi = 0;
         tqa::MinMax(tqa::STypedData(in.view().data, type), kW * kH, lo, hi);
         Bytes out(16);
         tqa::num::store<double>(out.data(), lo);
         tqa::num::store<double>(out.data() + 8, hi);
         return SLayoutRun{out, in.GuardsKept()};
       }},
      {"SavePNG16 and LoadPNG16, and the doubled image", {1, 4}, false,
       [](int scale, const SViewLayout& layout) {
         CLaidOutView samples(EDataType::UInt16, kW, kH, layout);
         samples.Fill(Pattern(kW * kH * 2, 5));
         tqa::CMemFile png;
         SLayoutRun run;
         run.ok = tqa::SavePNG16(static_cast<uint16_t*>(samples.view().data), kW, kH, &png);
         png.SeekToBegin();
         const uint64_t side = scale == 4 ? 2 : 1;
         CLaidOutView back(EDataType::UInt16, kW * side, kH * side, layout);
         run.ok = run.ok && tqa::LoadPNG16(&png, static_cast<uint16_t*>(back.view().data),
                                           static_cast<uint32_t>(kW * kH * scale));
         run.result = back.Packed();
         run.guardsKept = samples.GuardsKept() && back.GuardsKept();
         return run;
       }},
      {"JpegLsDecode of 16-bit grey", {0}, false,
       [](int, const SViewLayout& layout) {
         const Bytes& stream = PeerJpegLs();
         tqa::SJpegLsFrame frame;
         SLayoutRun run;
         run.ok = tqa::JpegLsReadFrame(stream.data(), stream.size(), frame);
         CLaidOutView out(EDataType::UInt16, frame.width, frame.height, layout);
         run.ok = run.ok && tqa::JpegLsDecode(out.view().data, frame.decodedBytes, stream.data(), stream.size(), frame);
         run.result = out.Packed();
         run.guardsKept = out.GuardsKept();
         return run;
       }},
  };
  return calls;
}

}  // namespace

TEST(ViewLayouts, PixelOperationsAndCodecsOverMemoryOffAlignment) { tqatest::ExpectTheSameInEveryLayout(Calls()); }
