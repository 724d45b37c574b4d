#include "tqa/imagefile.h"

#include <utility>

#include "tqa/bmp.h"
#include "tqa/png.h"

namespace tqa {

bool IsImageFile(IFile* file) {
  if (!file) return false;
  return IsBMP(file) || IsPNG(file);
}

bool LoadBitmapFile(IFile* file, TypedImage& image) { return LoadBitmapFile(file, CPropertyArray(), image); }

bool LoadBitmapFile(IFile* file, CPropertyArray options, TypedImage& image) {
  if (!file) return false;
  if (IsBMP(file)) return LoadBMP(file, image);
  if (IsPNG(file)) return LoadPNG(file, std::move(options), image);
  return false;
}

}  // namespace tqa
