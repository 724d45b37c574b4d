// LoadJPEG and JpegDecode beside bare libjpeg decoding the same 1,024 x 768 file from
// memory into RGB rows; baseline and progressive.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "tqa/jpeg.h"
#include "tqa/memfile.h"

namespace {

// Compares three decoders on one synthetic picture of this size. Encoded builds the file before
// timing starts: argument 0 keeps the bytes SaveJPEG wrote, argument 1 turns them into a
// progressive file. BareDecode and JpegDecode fill a caller's packed RGB buffer, while LoadJPEG
// reads through a CMemFile that is rewound on each pass and fills a TypedImage.
constexpr uint32_t kW = 1024, kH = 768;

std::vector<uint8_t> Encoded(bool progressive) {
  tqa::TypedImage picture(tqa::EDataType::RGB24, kW, kH);
  auto* p = static_cast<uint8_t*>(picture.data);
  // The period 3071 is one less than the 3072 bytes of a packed row, so the ramp shifts by a byte
  // per row: i = 3072 gives 1 * 7 + 0 = 7, where row 0 began with 0.
  for (uint64_t i = 0; i < picture.blockSize(); ++i) p[i] = static_cast<uint8_t>((i % 3071) * 7 + i / 9000);
  tqa::CMemFile f;
  tqa::SaveJPEG(picture.view(), &f, {});
  if (!progressive) return std::vector<uint8_t>(f.data(), f.data() + f.size());
  // Re-encode progressively with libjpeg's transcoder.
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  jpeg_error_mgr e1, e2;
  // The error handler goes in before the create calls, which may already report through it. The
  // standard one ends the process on a fatal error, so no return path is needed here.
  in.err = jpeg_std_error(&e1);
  out.err = jpeg_std_error(&e2);
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  jpeg_mem_src(&in, f.data(), static_cast<unsigned long>(f.size()));
  jpeg_read_header(&in, TRUE);
  // Works on the quantized coefficients rather than on pixels, so the progressive file carries the
  // same picture with no second quantization loss.
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  jpeg_copy_critical_parameters(&in, &out);
  // Must follow the parameter copy, which resets the compressor to its defaults and would drop the
  // scan script.
  jpeg_simple_progression(&out);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 makes libjpeg allocate the output itself; the caller has to free it.
  jpeg_mem_dest(&out, &buffer, &size);
  jpeg_write_coefficients(&out, coefficients);
  // The coefficient arrays belong to the decompressor, so compression is finished before that
  // object is finished or destroyed.
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  free(buffer);
  return bytes;
}

void BareDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rows) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set between reading the header, which picks the default output space, and starting
  // decompression, which fixes it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<JSAMPROW> pointers(cinfo.output_height);
  // Rows are kW * 3 bytes apart, so the file must be kW wide and rows must hold 2,359,296 bytes
  // for the full picture.
  for (JDIMENSION r = 0; r < cinfo.output_height; ++r) pointers[r] = rows.data() + size_t{r} * kW * 3;
  // One call may return fewer rows than asked for, so the loop resumes at output_scanline, which
  // libjpeg advances.
  while (cinfo.output_scanline < cinfo.output_height)
    jpeg_read_scanlines(&cinfo, pointers.data() + cinfo.output_scanline, cinfo.output_height - cinfo.output_scanline);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void BM_BareLibjpeg(benchmark::State& state) {
  const auto bytes = Encoded(state.range(0) != 0);
  std::vector<uint8_t> rows(size_t{kW} * kH * 3);
  for (auto _ : state) {
    BareDecode(bytes, rows);
    benchmark::ClobberMemory();
  }
}

void BM_LoadJPEG(benchmark::State& state) {
  auto bytes = Encoded(state.range(0) != 0);
  tqa::CMemFile f;
  f.Attach(bytes.data(), bytes.size(), false);
  tqa::TypedImage image;
  for (auto _ : state) {
    f.SeekToBegin();
    if (!tqa::LoadJPEG(&f, image)) state.SkipWithError("load failed");
    benchmark::ClobberMemory();
  }
}

void BM_JpegDecode(benchmark::State& state) {
  const auto bytes = Encoded(state.range(0) != 0);
  std::vector<uint8_t> rows(size_t{kW} * kH * 3);
  for (auto _ : state) {
    if (!tqa::JpegDecode(rows.data(), rows.size(), bytes.data(), bytes.size())) state.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_BareLibjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJPEG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
