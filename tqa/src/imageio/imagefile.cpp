/*
 * Tells, loads and saves bitmap images by handing each file to the BMP, PNG, JPEG or TIFF code.
 * Reading picks the format from the file's content, while saving picks it from the path's
 * extension, so a misnamed file still loads. The path overloads open the file and pass it to the
 * overloads that take an open one.
 */
#include "tqa/imagefile.h"

#include <memory>
#include <utility>

#include "tqa/ascii.h"
#include "tqa/bmp.h"
#include "tqa/jpeg.h"
#include "tqa/path.h"
#include "tqa/png.h"
#include "tqa/tiff.h"
#include "updates/wholefile.h"

namespace tqa {

namespace {

// A null file system gives a null file, which the callers turn into false.
std::unique_ptr<IFile> Open(IFileSystem* fs, const std::wstring& path, uint32_t mode) {
  return fs ? fs->OpenFile(path, mode) : nullptr;
}

}  // namespace

bool IsImageFile(IFile* file) {
  if (!file) return false;
  // A match does not promise a load: the JPEG probe reads only the header, and LoadJPEG still
  // refuses a CMYK picture.
  return IsBMP(file) || IsPNG(file) || IsJPEG(file) || IsTIFF(file);
}

bool IsImageFile(IFileSystem* fs, const std::wstring& path) {
  const std::unique_ptr<IFile> file = Open(fs, path, OpenExisting | Read | ShareRead);
  return file && IsImageFile(file.get());
}

bool LoadBitmapFile(IFile* file, TypedImage& image) { return LoadBitmapFile(file, CPropertyArray(), image); }

// Only PNG uses the options. The first matching format decides, and its loader's failure is final.
bool LoadBitmapFile(IFile* file, CPropertyArray options, TypedImage& image) {
  if (!file) return false;
  if (IsBMP(file)) return LoadBMP(file, image);
  if (IsPNG(file)) return LoadPNG(file, std::move(options), image);
  // IsJPEG has rewound the file, so decoding starts at its first byte. The null argument leaves
  // radiometric segments uncollected.
  if (IsJPEG(file)) return LoadJPEG(file, image, nullptr);
  if (IsTIFF(file)) return LoadTIFF(file, image);
  return false;
}

bool LoadBitmapFile(IFileSystem* fs, const std::wstring& path, TypedImage& image) {
  return LoadBitmapFile(fs, path, CPropertyArray(), image);
}

bool LoadBitmapFile(IFileSystem* fs, const std::wstring& path, CPropertyArray options, TypedImage& image) {
  const std::unique_ptr<IFile> file = Open(fs, path, OpenExisting | Read);
  return file && LoadBitmapFile(file.get(), std::move(options), image);
}

bool SaveBitmapFile(const TypedImageView& image, IFileSystem* fs, const std::wstring& path) {
  return SaveBitmapFile(image, fs, path, CPropertyArray());
}

bool SaveBitmapFile(const TypedImageView& image, IFileSystem* fs, const std::wstring& path,
                    CPropertyArray options) {
  const std::wstring extension = path::GetExtension(path);
  const auto is = [&extension](const wchar_t* e) { return ascii_case_equals(extension, e); };
  // Any other extension, or none, writes BMP data: "out.gif" holds a BMP. The cast chooses between
  // SaveJPEG's two overloads.
  auto save = is(L".png")                   ? &SavePNG
              : is(L".jpeg") || is(L".jpg") ? static_cast<bool (*)(const TypedImageView&, IFile*, CPropertyArray)>(&SaveJPEG)
              : is(L".tiff") || is(L".tif") ? &SaveTIFF
                                            : &SaveBMP;
  // The whole image or the file as it was: each saver logs why its writes failed.
  return detail::SaveWholeFileOwnLines(fs, path, "SaveBitmapFile",
                                       [&](IFile& file) { return save(image, &file, std::move(options)); });
}

}  // namespace tqa
