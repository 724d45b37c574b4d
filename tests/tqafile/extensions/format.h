/*
 * Gives a format that registers under any name but opens no file, one object serving as both the
 * file and its stream; derived classes need only override the name.
 */
#pragma once
// The format class of the test extensions: reads nothing, names itself.

#include <string>

#include "tqafile/imagerfile.h"

class CExtensionFormat : public tqa::file::IImagerFile, public tqa::file::IImagerFileStream {
 public:
  const char* GetName() override { return "extension"; }
  std::wstring GetFilename(int) override { return {}; }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return false; }
  uint16_t streamOffset() override { return 0; }
  void setStreamOffset(uint16_t) override {}
  void Close() override {}
  // Any offset yields this same object, so the pointer lives only as long as the file.
  tqa::file::IImagerFileStream* stream(uint16_t) override { return this; }
  tqa::EDataType dataType() override { return tqa::EDataType::UInt16; }
  uint32_t width() override { return 0; }
  uint32_t height() override { return 0; }
  uint32_t numFrames() override { return 0; }
};
