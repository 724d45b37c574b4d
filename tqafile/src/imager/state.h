#pragma once
// The private state of CImagerFile and the steps its operations share.

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tqa/typedbuffer.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/palette.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"

namespace tqa::file {

struct SIsothermBaseValues {
  uint8_t minPreset = 0;
  uint8_t maxPreset = 0;
  float minBase = 0;
  float maxBase = 0;
};

using IsothermBaseMap = std::unordered_map<const reduce::SRoi*, SIsothermBaseValues>;

struct CImagerFile::SState {
  explicit SState(CImagerFile& owner);

  CImagerFile& self;
  std::shared_ptr<ITypedBuffer> originalBuffer;
  std::shared_ptr<ITypedBuffer> nucBuffer;
  std::shared_ptr<ITypedBuffer> adjustedBuffer;
  std::shared_ptr<ITypedBuffer> convertedBuffer;
  std::shared_ptr<ITypedBuffer> finalBuffer;
  std::array<std::shared_ptr<ITypedBuffer>, kNumPresets> subframeBuffers;
  bool activePresets[kNumPresets] = {};
  std::shared_ptr<ITypedBuffer> subframeMapBuffer;
  std::shared_ptr<ITypedBuffer> statusBuffer;
  // The status buffer holds zeros that nothing has written over since: no conversion wrote
  // it, it was not replaced, and no host has been handed it (status()), holds it or gave it
  // through an allocator of its own.
  bool statusZeroed = false;
  uint8_t preset = 0;
  EDataType scaledFormat = EDataType::None;
  std::shared_ptr<ITypedBuffer> scaledBuffer;
  std::shared_ptr<IImagerFile> file;
  reduce::CReduceObjectArray reduceObjects;
  reduce::CConvertContext convertContext;
  std::vector<EUnit> supportedUnits;
  reduce::CObjectParametersReduceObject savedObjectParameters;
  std::shared_ptr<reduce::CObjectParametersReduceObject> hostObjectParameters;
  std::shared_ptr<reduce::CObjectParametersReduceObject> imageObjectParameters;
  bool objectParametersOverridden = false;
  EUnit outputUnit = EUnit::None;
  ETempType outputTempType = ETempType::Error;
  bool unitSet = false;
  bool isSuperframe = false;
  uint32_t frameNumber = kNoFrame;
  Allocator allocator = &tqa::AllocTypedBuffer;
  AllocatorC allocatorC = nullptr;
  reduce::CRoiList rois;
  uint32_t availablePresets[kNumPresets] = {};
  uint32_t numAvailablePresets = 0;
  reduce::CScaler scaler;
  IsothermBaseMap isothermBaseValues;
  reduce::CPalette palette;
  EUnit workspaceUnit = EUnit::None;
  ETempType workspaceTempType = ETempType::Error;
  std::string workspaceText;

  IImagerFileStream* stream0() const;

  // ---- workspace (workspace.cpp)
  void ApplyWorkspace(const std::string& text);

  // ---- buffers and loads (frames.cpp)
  std::shared_ptr<ITypedBuffer> AllocBuffer(EDataType type, uint32_t count);
  // Reuses the buffer at equal type and count, else replaces it; true when it now holds
  // exactly that.
  bool Alloc(std::shared_ptr<ITypedBuffer>& buffer, EDataType type, uint32_t count);
  // Alloc of the status buffer, which forgets that it holds zeros when it is replaced.
  bool AllocStatus(uint32_t count);
  // Takes in the object parameters and hands the frame's presets to the conversion;
  // false where the conversion refuses them.
  [[nodiscard]] bool Prepare();
  // The frame's values in the output unit; false when a buffer cannot be had or the
  // conversion fails (the latter said in one line, under operation's name).
  [[nodiscard]] bool CorrectAndConvert(const std::string& operation);
  [[nodiscard]] bool ConvertMerged(const std::string& operation);
  // The output unit and what converts into it, as a failure line names them.
  std::string ConversionName() const;
  // A load whose conversion failed holds no frame: one line, and no converted buffer,
  // region statistics or display image a host could take for the frame's. False.
  bool ConversionFailed(const std::string& operation, const std::string& why);
  // Zeros into the status buffer unless it holds them already.
  void ClearStatus();
  void Finish(uint32_t previous, bool updateRois);

  // ---- ROIs and display (rois.cpp)
  void UpdateRoiData(uint32_t i);
  void UpdateRoiStats(uint32_t i);
  // Whether the region's statistics are those of the frame under its mask (neither an
  // isotherm nor a region with values of its own).
  bool OnFrame(const reduce::SRoi& roi) const;
  // The statistics of every region OnFrame, the image region first, in one pass.
  void UpdateFrameRoiStats();
  // The owner's fields of the region's record: areas and the length of lines.
  void TakeAreas(reduce::SRoi& roi);
  // A region every pixel of which the conversion flagged invalid (no value was computed)
  // has no statistics, with its line.
  void DropWithoutValues(reduce::SRoi& roi);
  // Kept for UpdateFrameRoiStats, so that a frame allocates nothing.
  std::vector<reduce::CStats*> frameRoiRecords;
  std::vector<TypedImageView> frameRoiMasks;
  void UpdateIsothermData(uint32_t i);
  void UpdateIsothermStats(uint32_t i);
  // Field of view and object parameters of stream 0 give the footprint of one pixel at
  // the distance; false when either is missing or not valid.
  bool Footprint(const reduce::SRoi& roi, double& fh, double& fv);

  // ---- units (units.cpp)
  void PreChangeUnit(reduce::EIsothermUnit old);
  void PostChangeUnit(reduce::EIsothermUnit now);
  void CheckInitialUnit();
  // Back-conversion of the isotherm's limits in u into base values; false when the
  // context cannot or the limits are missing.
  bool ToBase(const reduce::SRoi& roi, reduce::EIsothermUnit u, SIsothermBaseValues& out);
  void FromBase(reduce::SRoi& roi, reduce::EIsothermUnit now, const SIsothermBaseValues& base);
};

bool IsValueIsotherm(const reduce::SRoi& roi);

}  // namespace tqa::file
