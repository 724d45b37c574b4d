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
#include "memfilesystem.h"
#include "tqa/log.h"

namespace {

// A path below d/ without a ".." segment, a drive or a scheme.
bool InsideTheFolder(const std::wstring& path) {
  if (path.rfind(L"d/", 0) != 0 || path.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'/' && path[i] != L'\\') continue;
    if (path.compare(start, i - start, L"..") == 0) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  static const wchar_t* const kNames[] = {L"d/i.img", L"d/inc.saf", L"d/bp.kbp", L"d/g.kqg", L"d/o.kqo"};
  constexpr std::string_view kCut = "--next--\n";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tqatest::MemFileSystem fs;
  size_t at = 0;
  for (const wchar_t* name : kNames) {
    const size_t end = std::min(input.find(kCut, at), input.size());
    fs.Put(name, std::string(input.substr(at, end - at)));
    if (end == input.size()) break;
    at = end + kCut.size();
  }

  uint16_t width = 0, height = 0;
  std::shared_ptr<tqa::ITypedBuffer> image;
  const bool loaded = tqa::LoadLegacyImage(&fs, L"d/i.img", width, height, image);
  for (const std::wstring& path : fs.opened)
    if (!InsideTheFolder(path)) std::abort();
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
