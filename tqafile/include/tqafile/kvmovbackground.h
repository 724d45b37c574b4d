#pragma once
// A KVMOV background image file (the writer gives it the extension ".bgimg"): a single
// KVMOV image of the recording's size whose one frame becomes per-pixel doubles, through
// the correction tables its own header names when it has them, limited to the file's
// "ADBits" range when it has that key.

#include <cstdint>
#include <string>

#include "tqafile/export.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

class TQAFILE_API CBGFile : public CKVMOVImagerFile {
 public:
  CBGFile();
  ~CBGFile() override;

  using CKVMOVImagerFile::Open;
  // Closes what was open, empties the records, then opens path as one KVMOV file.
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path);
  void Close() override;
  // The one frame as width x height doubles; false, values untouched, when the file is
  // not of that size or does not hold exactly one frame.
  bool GetBackground(double* values, uint32_t width, uint32_t height);

 private:
  reduce::CReduceObjectArray records_;
};

}  // namespace tqa::file
