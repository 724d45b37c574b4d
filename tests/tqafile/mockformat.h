#pragma once
// Formats for the imager-file tests: CPlainFormat implements only what every format must
// (it inherits every default), CScriptedFormat answers presets and frames from a script
// and records what it was asked.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tqafile/imagerfile.h"

namespace tqatest {

class CPlainFormat : public tqa::file::IImagerFile, public tqa::file::IImagerFileStream {
 public:
  const char* GetName() override { return "Plain"; }
  std::wstring GetFilename(int) override { return path_; }
  bool Open(tqa::IFileSystem*, const std::wstring& path, uint32_t) override {
    path_ = path;
    return true;
  }
  uint16_t streamOffset() override { return offset_; }
  void setStreamOffset(uint16_t offset) override { offset_ = offset; }
  void Close() override { path_.clear(); }
  tqa::file::IImagerFileStream* stream(uint16_t) override { return this; }
  tqa::EDataType dataType() override { return tqa::EDataType::UInt16; }
  uint32_t width() override { return 4; }
  uint32_t height() override { return 2; }
  uint32_t numFrames() override { return 6; }

 private:
  std::wstring path_;
  uint16_t offset_ = 0;
};

class CScriptedFormat : public CPlainFormat {
 public:
  // Presets of frames not listed: 0.
  std::map<uint32_t, int> presets;
  std::array<bool, 8> available{};
  bool availableResult = true;
  // GetFrame fails on this call (1 the first), never when 0.
  size_t failOnCall = 0;
  struct SCall {
    uint32_t frame;
    void* view;
  };
  std::vector<SCall> calls;

  int GetPreset(uint32_t frame) override {
    const auto it = presets.find(frame);
    return it == presets.end() ? 0 : it->second;
  }
  bool GetAvailablePresets(tqa::Span<bool> table) override {
    for (uint64_t p = 0; p < table.size() && p < available.size(); ++p) table[p] = available[p];
    return availableResult;
  }
  bool GetFrame(tqa::TypedImageView image, uint32_t frame, uint8_t& preset,
                tqa::reduce::CReduceObjectArray&) override {
    calls.push_back({frame, image.data});
    preset = static_cast<uint8_t>(GetPreset(frame));
    return calls.size() != failOnCall;
  }
};

}  // namespace tqatest
