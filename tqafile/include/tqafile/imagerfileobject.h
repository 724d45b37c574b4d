#pragma once
// CImagerFile: what a host drives to read a recording frame by frame. It opens a file
// through the format registry (or takes one already opened), keeps the recording's
// record objects and derives from each frame of stream 0 the buffers a host reads: the
// frame as stored, after correction, converted to the output unit with one status byte
// per pixel, and a display image through the scaler and the palette; it keeps ROI and
// isotherm statistics up to date and reads and writes the workspace settings stored
// with the recording.
//
// One thread at a time uses an object. Buffers a host took stay valid after the object
// replaces them (they are shared); a buffer of unchanged type and size is reused in
// place by the next load.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/span.h"
#include "tqa/temptype.h"
#include "tqa/typedbuffer.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqa/unit.h"
#include "tqafile/export.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/roitypes.h"

namespace tqa {
class IFile;
class IFileSystem;
namespace reduce {
class CConvertContext;
class CObjectParametersReduceObject;
class CPalette;
class CReduceObjectArray;
class CRoiList;
class CScaler;
struct SRoi;
}  // namespace reduce
}  // namespace tqa

namespace tqa::file {

class TQAFILE_API CImagerFile {
 public:
  // Frame buffers in the exported classes' form, and the flat functions' form, which hands
  // over a new heap-held shared pointer that the object takes over and deletes.
  using Allocator = std::shared_ptr<ITypedBuffer> (*)(EDataType type, uint32_t count);
  using AllocatorC = std::shared_ptr<ITypedBuffer>* (*)(EDataType type, uint32_t count);

  static constexpr uint32_t kNoFrame = 0xFFFFFFFF;
  static constexpr uint8_t kNumPresets = 8;

  CImagerFile();
  // The state has one owner.
  CImagerFile(const CImagerFile&) = delete;
  CImagerFile& operator=(const CImagerFile&) = delete;
  ~CImagerFile();

  // ---- opening, attaching, workspace settings
  [[nodiscard]] bool Open(std::unique_ptr<IFile>&& file, uint32_t flags);
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags);
  // False, holding nothing afterwards, for an empty file, record objects that cannot be
  // read, no source info, a frame size of 0 or above 65535 either way or beyond the
  // decode-size limit, and a stream that lists no preset.
  [[nodiscard]] bool Attach(std::shared_ptr<IImagerFile> file);
  void Close();
  bool isOpen() const;
  std::shared_ptr<IImagerFile> file() const;

  reduce::CReduceObjectArray& reduceObjects();
  reduce::CRoiList& rois();
  reduce::CScaler& scaler();
  reduce::CPalette& palette();
  reduce::CConvertContext& convertContext();

  EUnit workspaceUnit() const;
  ETempType workspaceTempType() const;
  bool hasWorkspaceUnit() const;
  const std::string& workspaceText() const;
  bool SaveWorkspaceToReduceObject();
  bool SaveWorkspace();

  bool Extract(IFile* target, IImagerFile::SExtractOptions& options);
  bool Extract(IFileSystem* fs, std::wstring path, IImagerFile::SExtractOptions& options);

  // ---- frames and buffers
  // A load fails without a file, when the stream cannot deliver, when a preset or a
  // preset-map byte lies outside 0 to 7, and when an allocator delivers no buffer or one
  // of another type or count.
  [[nodiscard]] bool GetFrame(uint32_t frame, bool updateRois);
  [[nodiscard]] bool GetSuperframe(uint32_t n, bool updateRois);
  [[nodiscard]] bool UpdateFrame(bool updateRois);
  [[nodiscard]] bool GetFrame(uint32_t frame, TypedImageView image, uint8_t& preset);
  [[nodiscard]] bool GetFrame(uint32_t frame, TypedImageView image, TypedImageView presetMap);
  [[nodiscard]] bool GetFrame(uint32_t frame, Span<TypedImageView> images, Span<bool> presets);
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset);

  std::shared_ptr<ITypedBuffer> original() const;
  std::shared_ptr<ITypedBuffer> adjusted() const;
  std::shared_ptr<ITypedBuffer> final() const;
  std::shared_ptr<ITypedBuffer> status() const;
  std::shared_ptr<ITypedBuffer> subframeMap() const;
  std::shared_ptr<ITypedBuffer> subframe(uint8_t n) const;
  bool subframeValid(uint8_t n) const;
  uint32_t frameNumber() const;
  bool hasFrame() const;
  uint8_t preset() const;
  bool isSuperframe() const;

  void setAllocator(Allocator fn);
  void setAllocatorC(AllocatorC fn);

  // ---- correction and presets
  bool EnableNUC(bool gainOffset, bool badPixels);
  bool hasNUC();
  bool hasBP();
  bool GetAvailablePresets(Span<bool> out);
  uint8_t numPresets();
  bool GetAbatedPresets(Span<bool> out);
  int GetPreset(uint32_t frame);
  int initialPreset();

  // ---- object parameters
  void setObjectParameters(std::shared_ptr<reduce::CObjectParametersReduceObject> parameters);
  void OverrideObjectParameters();
  void DefaultObjectParameters();
  bool objectParametersOverridden() const;
  std::shared_ptr<reduce::CObjectParametersReduceObject> objectParameters(bool create);
  std::shared_ptr<reduce::CObjectParametersReduceObject> imageObjectParameters() const;
  bool canChangeObjectParameters() const;

  // ---- navigation over stream 0, without loading a frame
  // preset selects: -1 every frame, -2 the first frames of superframes, -3 the starts of
  // complete cycles of the available presets, any other value the frames of that preset.
  // A search that has moved maxSteps + 1 times gives false with the end flag clear; one
  // that runs past the first or last frame sets the flag. False, flag clear, without a file.
  bool FirstFrame(int preset, uint32_t& frame, bool& atEnd, uint32_t maxSteps);
  bool NextFrame(uint32_t current, int preset, uint32_t& frame, bool& atEnd, uint32_t maxSteps);
  bool PreviousFrame(uint32_t current, int preset, uint32_t& frame, bool& atStart, uint32_t maxSteps);
  bool LastFrame(int preset, uint32_t& frame, bool& atStart, uint32_t maxSteps);
  bool NearestFrame(uint32_t frame, int preset, uint32_t& result, uint32_t maxSteps);

  // ---- stream 0
  uint16_t width() const;
  uint16_t height() const;
  uint32_t numPixels() const;
  EDataType dataType() const;
  uint32_t numFrames() const;
  bool isSuperframing() const;
  bool isAbated() const;

  // ---- ROIs and the display image
  void UpdateRois();
  void UpdateRoi(uint32_t index);
  void UpdateScaled();
  // Writes only into a view of the display types (1, 10, 5 and 12) of at least the
  // frame's size.
  void UpdateScaled(TypedImageView view);
  // 1, 10, 12 and 14 (none); other values are ignored.
  void setScaledFormat(EDataType type);
  EDataType scaledFormat() const;
  std::shared_ptr<ITypedBuffer> scaled() const;

  // ---- units
  EUnit unit() const;
  ETempType tempType() const;
  void GetUnit(EUnit& unit, ETempType& tempType) const;
  // A unit the context refuses changes nothing: unit, converter, isotherm limits and the
  // scaler stay as they were.
  bool SetUnit(EUnit unit, ETempType tempType);
  bool GetUnits(std::vector<EUnit>& units) const;
  bool HasUnit(EUnit unit) const;
  uint32_t numSupportedUnits() const;
  EUnit supportedUnit(uint32_t index) const;
  EUnit baseUnit() const;
  ETempType baseTempType() const;
  // The isotherm's limits in u; a temperature unit without limits of its own takes them
  // from the first temperature unit (C, K, F, R) that has, converted between the scales.
  static bool GetIsothermLimits(const reduce::SRoi& roi, reduce::EIsothermUnit u, double& min, double& max);

  struct SState;

 private:
  friend struct SState;
  std::unique_ptr<SState> s_;
};

}  // namespace tqa::file
