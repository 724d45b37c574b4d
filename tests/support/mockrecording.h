/*
 * The recording and its single stream are the same object, so a test sets public fields and passes
 * it on as either. The fields are read at each call and nothing is cached, so a change between two
 * calls shows in the next one. Frame requests check the failure switch, the frame number and the
 * view's shape before they write pixels, which come from value through Store. Workspace updates go
 * into extra, so a later GetReduceObjects delivers the new text.
 */
#pragma once
// A recording in memory for the imager-file object: one stream whose sizes, element type,
// base unit, presets, abated and superframe modes and failures the test sets, and whose
// record objects it delivers as copies (source info always, the others as set). Pixel i
// of frame f in preset p holds value(f, p, i).

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace tqatest {

class CMockRecording : public tqa::file::IImagerFile, public tqa::file::IImagerFileStream {
 public:
  uint32_t w = 4, h = 3, frames = 5;
  tqa::EDataType type = tqa::EDataType::UInt16;
  tqa::EUnit base = tqa::EUnit::Counts;
  tqa::ETempType baseType = tqa::ETempType::Celsius;
  std::vector<int> available{0};
  bool availableResult = true;
  bool withSource = true;
  bool failRecords = false;
  bool failFrames = false;
  // Plain frames: the preset each frame reports (frame modulo the list).
  std::vector<int> framePresets{0};
  // Abated frames: the presets taking part, and the map byte of pixel i.
  bool abated = false;
  // Without mapByte, pixel i takes entry i modulo the list size, so {0, 1} gives even pixels
  // preset 0 and odd pixels preset 1. The list must then not be empty.
  std::vector<int> abatedPresets{0, 1};
  std::function<uint8_t(uint32_t)> mapByte;
  // Superframes: the presets of each superframe.
  bool superframing = false;
  // Entries index the image and filled spans directly, so they must lie in 0 to 7.
  std::vector<int> superframePresets;
  // Frame 2, preset 1, pixel 5 gives 215. Pixel numbers from 10 up run into the next preset's
  // values: pixel 10 of preset 0 equals pixel 0 of preset 1.
  std::function<double(uint32_t, uint8_t, uint32_t)> value = [](uint32_t f, uint8_t p, uint32_t i) {
    return 100.0 * f + 10.0 * p + i;
  };
  // When set, plain frames are these bytes whatever the frame (benchmarks).
  std::vector<uint8_t> fixedFrame;
  // Records delivered besides the source info (built from the fields above).
  tqa::reduce::CReduceObjectArray extra;
  tqa::SGuid pixelType{};
  int32_t adBits = 14;
  // Workspace updates.
  bool canUpdate = true;
  bool failUpdate = false;
  // Counts accepted updates; refused ones and direct calls of SetWorkspace leave it alone.
  int updates = 0;

  void SetWorkspace(const std::string& text) {
    auto ws = extra.GetObjectOfType<tqa::reduce::CWorkspaceReduceObject>(-1, true);
    ws->workspaceText = text;
  }

  const char* GetName() override { return "Mock"; }
  std::wstring GetFilename(int) override { return L"mock"; }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override { return true; }
  uint16_t streamOffset() override { return 0; }
  void setStreamOffset(uint16_t) override {}
  void Close() override {}
  // Any stream number gives this same object, still owned by the test, which must keep it alive
  // while the pointer is in use.
  tqa::file::IImagerFileStream* stream(uint16_t) override { return this; }

  bool GetReduceObjects(tqa::reduce::CReduceObjectArray& records) override {
    if (failRecords) return false;
    // The extra records go in first, so the source info fields set below are the final ones.
    extra.Duplicate(records);
    if (withSource) {
      auto source = records.GetObjectOfType<tqa::reduce::CSourceInfoReduceObject>(-1, true);
      source->valid = true;
      source->baseUnit = base;
      source->baseTempType = baseType;
      source->dataType = type;
      // The record holds 16 bits, so a w of 65536 would read 0 here while width() still returns
      // 65536.
      source->imageWidth = static_cast<uint16_t>(w);
      source->imageHeight = static_cast<uint16_t>(h);
      source->pixelType = pixelType;
      source->adBits = adBits;
      // Cleared first, so that a preset missing from available ends up off whatever the record
      // held before.
      for (auto& preset : source->presets) preset.available = false;
      for (int p : available)
        if (p >= 0 && p < 8) source->presets[size_t(p)].available = true;
    }
    return true;
  }
  bool CanUpdateReduceObject(tqa::SGuid id) override {
    return canUpdate && id == tqa::reduce::CWorkspaceReduceObject::typeID;
  }
  // A null record or one of another type fails the cast and is refused. canUpdate is not consulted
  // here; it only shapes the answer of CanUpdateReduceObject.
  bool UpdateReduceObject(std::shared_ptr<tqa::reduce::IReduceObject> record) override {
    if (failUpdate) return false;
    auto ws = std::dynamic_pointer_cast<tqa::reduce::CWorkspaceReduceObject>(record);
    if (!ws) return false;
    ++updates;
    SetWorkspace(ws->workspaceText);
    return true;
  }

  tqa::EDataType dataType() override { return type; }
  tqa::EUnit baseUnit() override { return base; }
  tqa::ETempType baseTempType() override { return baseType; }
  uint32_t width() override { return w; }
  uint32_t height() override { return h; }
  uint32_t numFrames() override { return frames; }
  bool IsAbated() override { return abated; }
  bool IsSuperframing() override { return superframing; }
  // With {0, 2}, frame 3 reports preset 2. The list must hold at least one entry.
  int GetPreset(uint32_t frame) override { return framePresets[frame % framePresets.size()]; }
  int GetInitialPreset() override { return framePresets[0]; }
  // The span is filled even when availableResult makes the call report failure.
  bool GetAvailablePresets(tqa::Span<bool> presets) override {
    for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = false;
    for (int p : available)
      if (p >= 0 && uint64_t(p) < presets.size()) presets[uint64_t(p)] = true;
    return availableResult;
  }
  bool GetAbatedPresets(tqa::Span<bool> presets) override {
    if (!abated) return false;
    for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = false;
    // A negative entry becomes a huge unsigned number and is skipped by the bound check.
    for (int p : abatedPresets)
      if (uint64_t(p) < presets.size()) presets[uint64_t(p)] = true;
    return true;
  }

  bool GetFrame(tqa::TypedImageView image, uint32_t frame, uint8_t& preset, tqa::reduce::CReduceObjectArray&) override {
    if (failFrames || frame >= frames || !Fits(image)) return false;
    preset = static_cast<uint8_t>(GetPreset(frame));
    // Used only when the byte count matches exactly, 24 for 4 x 3 UInt16; any other size, empty
    // included, falls back to computed pixels.
    if (fixedFrame.size() == uint64_t{w} * h * uint64_t(tqa::DataTypeWidth(type)))
      std::memcpy(image.data, fixedFrame.data(), fixedFrame.size());
    else
      Fill(image, frame, preset);
    return true;
  }
  bool GetAbatedFrame(tqa::TypedImageView image, uint32_t frame, tqa::TypedImageView map,
                      tqa::reduce::CReduceObjectArray&) override {
    // Only the map's type is checked, so its buffer must hold w * h bytes.
    if (failFrames || !abated || frame >= frames || !Fits(image) || map.type != tqa::EDataType::UInt8) return false;
    auto* m = static_cast<uint8_t*>(map.data);
    for (uint32_t i = 0; i < w * h; ++i) {
      m[i] = mapByte ? mapByte(i) : uint8_t(abatedPresets[i % abatedPresets.size()]);
      // The map byte just written serves as the preset, so image and map agree: frame 1, pixel 3
      // with default settings gets map byte 1 and value 113.
      Store(image, i, value(frame, m[i], i));
    }
    return true;
  }
  bool GetSuperframe(tqa::Span<tqa::TypedImageView> images, uint32_t frame, tqa::Span<bool> filled,
                     tqa::reduce::CReduceObjectArray&) override {
    if (failFrames || frame >= frames || images.size() < 8 || filled.size() < 8) return false;
    for (uint64_t p = 0; p < 8; ++p) filled[p] = false;
    for (int p : superframePresets) {
      // A view that does not fit ends the call with the flags and images of earlier presets
      // already written.
      if (!Fits(images[uint64_t(p)])) return false;
      filled[uint64_t(p)] = true;
      Fill(images[uint64_t(p)], frame, uint8_t(p));
    }
    return true;
  }

 private:
  // Nothing is converted or resized, so callers must provide views of exactly the stream's type
  // and size.
  bool Fits(const tqa::TypedImageView& v) const { return v.type == type && v.width == w && v.height == h && v.data; }
  void Fill(tqa::TypedImageView image, uint32_t frame, uint8_t preset) {
    for (uint32_t i = 0; i < w * h; ++i) Store(image, i, value(frame, preset, i));
  }
  // Integer types drop the fraction. The value must fit the type, as an out-of-range conversion is
  // undefined; the default formula passes 65535 at frame 656.
  void Store(tqa::TypedImageView image, uint32_t i, double v) {
    switch (image.type) {
      case tqa::EDataType::UInt16: static_cast<uint16_t*>(image.data)[i] = static_cast<uint16_t>(v); break;
      case tqa::EDataType::Int16: static_cast<int16_t*>(image.data)[i] = static_cast<int16_t>(v); break;
      case tqa::EDataType::Flt32: static_cast<float*>(image.data)[i] = static_cast<float>(v); break;
      case tqa::EDataType::Flt64: static_cast<double*>(image.data)[i] = v; break;
      default: static_cast<uint8_t*>(image.data)[i] = static_cast<uint8_t>(v); break;
    }
  }
};

}  // namespace tqatest
