// Arbitrary bytes as a legacy image and its side files: the input is cut at every
// "--next--\n" into the image d/i.img, an included header d/inc.saf and the tables
// d/bp.kbp, d/g.kqg and d/o.kqo. No file outside d/ may be opened; an image that loads
// holds width x height elements, and saved again it reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "calibration/legacyimage.h"
#include "sidefiles.h"
#include "tqa/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  tqatest::MemFileSystem fs;
  tqatest::PutCutInput(fs, std::string_view(reinterpret_cast<const char*>(data), size),
                       {L"d/i.img", L"d/inc.saf", L"d/bp.kbp", L"d/g.kqg", L"d/o.kqo"});

  uint16_t width = 0, height = 0;
  std::shared_ptr<tqa::ITypedBuffer> image;
  const bool loaded = tqa::LoadLegacyImage(&fs, L"d/i.img", width, height, image);
  for (const std::wstring& path : fs.opened)
    if (!tqatest::InsideTheFolder(path, L"d/")) std::abort();
  if (!loaded) {
    if (image) std::abort();
    return 0;
  }
  if (!image || image->size() != uint64_t{width} * height) std::abort();

  if (!tqa::SaveLegacyImage(&fs, L"d/out.img", width, height, image)) std::abort();
  uint16_t w = 0, h = 0;
  std::shared_ptr<tqa::ITypedBuffer> back;
  if (!tqa::LoadLegacyImage(&fs, L"d/out.img", w, h, back) || w != width || h != height ||
      back->type() != image->type() || back->size() != image->size())
    std::abort();
  const uint64_t bytes = uint64_t{image->size()} * tqa::DataTypeWidth(image->type());
  if (bytes && std::memcmp(back->data(), image->data(), bytes) != 0) std::abort();
  return 0;
}
