#pragma once
// The format "Raw": a headerless file of frames described by a block-structured ".info"
// side file (its source-information record gives the pixel type, the frame and packet
// shapes), with an optional ".psmap" side file of one preset byte per frame. Read only;
// never probed or registered: the registry's OpenRaw operations, or a host, construct it.
// Everything about a frame's contents is the frame filter's of the pixel type.
//
// Sizes and counts come from the side file and are trusted only as far as the data file
// reaches: a frame or packet larger than 4 GiB or than the decode limit of the data file
// is refused, and so is a shape whose frames the data file cannot hold (a packet with
// fewer bytes than frames, or more frames than a decoder may make of the file's bytes);
// no buffer is allocated before a whole frame is known to be there.
//
// The object is its own single stream. Frame reads, header parses and preset look-ups
// take the object's lock; Open, Close, GetReduceObjects, setStreamOffset and Extract do
// not and must not overlap other calls.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tqafile/export.h"
#include "tqafile/framemaps.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {
class IFilter;
}

namespace tqa::file {

class TQAFILE_API CRawImagerFile : public IImagerFile, public IImagerFileStream {
 public:
  static constexpr uint32_t kPresets = 8;
  static constexpr uint32_t kNoFrame = 0xFFFFFFFF;
  static constexpr uint8_t kUnknownPreset = 0xFF;
  // Read the data file as plain frames whatever the side file says of packets.
  static constexpr uint32_t kFlagPlainFrames = kFlagRawOption;
  // The open mode of the data file: an existing file, read.
  static constexpr uint32_t kDataOpenMode = 0x12;

  CRawImagerFile();
  CRawImagerFile(const CRawImagerFile&) = delete;
  CRawImagerFile& operator=(const CRawImagerFile&) = delete;
  ~CRawImagerFile() override;

  // Gives the registry's OpenRaw operations this class; the format is never registered.
  static bool Install();

  // IImagerFile
  const char* GetName() override { return "Raw"; }
  std::wstring GetFilename(int) override { return dataPath_; }
  uint32_t GetFlags() override { return kFormatExtractsItself; }
  using IImagerFile::Open;
  // The info file is the data path with ".info" appended, else with its extension
  // replaced by ".info"; neither present: false.
  [[nodiscard]] bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) override;
  uint16_t streamOffset() override { return streamOffset_; }
  void setStreamOffset(uint16_t offset) override;
  void Close() override;
  IImagerFileStream* stream(uint16_t) override { return this; }
  [[nodiscard]] bool GetReduceObjects(reduce::CReduceObjectArray& records) override;
  bool Create(std::unique_ptr<IFile>&&, reduce::CReduceObjectArray&, uint32_t) override { return false; }
  bool Create(IFileSystem*, const std::wstring&, reduce::CReduceObjectArray&, uint32_t) override { return false; }
  bool ChangeName(const std::wstring&, bool) override { return false; }
  bool CanUpdateReduceObject(SGuid) override { return false; }
  bool RemoveReduceObject(uint16_t, SGuid, int) override { return false; }
  using IImagerFile::Extract;
  bool Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) override;
  // The data file is the object's; the info file is read and stays the caller's. No
  // ".psmap" is used.
  [[nodiscard]] virtual bool Open(std::unique_ptr<IFile>&& data, std::unique_ptr<IFile>&& info, uint32_t flags);
  // The ".psmap" beside the data file (data path with ".psmap" appended) is used and
  // updated when it exists; it is never created.
  [[nodiscard]] virtual bool Open(IFileSystem* fs, const std::wstring& dataPath, const std::wstring& infoPath,
                                  uint32_t flags);
  // Loads the frame's bytes into the frame buffer.
  [[nodiscard]] virtual bool GetFrame(uint32_t frame);
  // Makes sure the preset map knows the frame's preset.
  virtual bool UpdatePresetMap(uint32_t frame);

  // IImagerFileStream
  int GetInitialPreset() override { return initialPreset_; }
  int GetPreset(uint32_t frame) override;
  EDataType dataType() override { return dataType_; }
  EUnit baseUnit() override { return baseUnit_; }
  ETempType baseTempType() override { return baseTempType_; }
  uint32_t width() override { return width_; }
  uint32_t height() override { return height_; }
  uint32_t numFrames() override { return frameCount_; }
  bool IsSuperframing() override { return superframing_; }
  bool IsPresetSequencing() override { return presetSequencing_; }
  bool IsAbated() override { return false; }
  bool GetAvailablePresets(Span<bool> presets) override;
  [[nodiscard]] bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) override;
  [[nodiscard]] bool GetAbatedFrame(TypedImageView, uint32_t, TypedImageView, reduce::CReduceObjectArray&) override {
    return false;
  }
  bool PutFrame(Span<const uint8_t>, uint8_t, CDateTime) override { return false; }
  bool PutFrame(TypedImageView, TypedImageView, reduce::CReduceObjectArray&) override { return false; }
  bool PutFrame(TypedImageView, uint8_t, reduce::CReduceObjectArray&) override { return false; }

  // For tests and tools: the shape as opened, and the bytes of the frame last loaded.
  uint32_t frameSize() const { return frameSize_; }
  uint32_t packetSize() const { return packetSize_; }
  uint16_t framesPerPacket() const { return framesPerPacket_; }
  const std::wstring& infoPath() const { return infoPath_; }
  Span<const uint8_t> frameBytes() const { return {frameBuffer_.get(), frameBuffer_ ? frameSize_ : 0u}; }

 private:
  // The steps after the info file is loaded; psmap empty: no side file.
  bool Describe(uint32_t flags, const std::wstring& psmap);
  bool LoadFrame(uint32_t frame);
  bool UpdatePresetMapLocked(uint32_t frame);
  bool Decode(uint32_t frame, TypedImageView* image, uint8_t& preset, reduce::CReduceObjectArray& records);
  // The target would be one of the recording's own files.
  bool IsOwnFile(IFileSystem* fs, const std::wstring& target) const;
  bool CopyRawFrames(IImagerFile& target, SExtractOptions& options);

  std::shared_ptr<reduce::IFilter> filter_;
  reduce::CReduceObjectArray records_;
  std::array<bool, kPresets> available_{};
  EDataType dataType_ = EDataType::None;
  EUnit baseUnit_ = EUnit::None;
  ETempType baseTempType_ = ETempType::Error;
  SGuid pixelType_{};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t initialPreset_ = 0;
  uint32_t frameCount_ = 0;
  bool superframing_ = false;
  bool presetSequencing_ = false;
  std::wstring dataPath_;
  std::wstring infoPath_;
  IFileSystem* fs_ = nullptr;
  TRawPresetMap presetMap_;
  std::unique_ptr<uint8_t[]> frameBuffer_;
  uint32_t currentFrame_ = kNoFrame;
  std::mutex mutex_;
  std::unique_ptr<IFile> data_;
  uint32_t frameSize_ = 0;
  uint32_t packetSize_ = 0;
  std::unique_ptr<uint8_t[]> packetBuffer_;
  int32_t currentPacket_ = -1;
  uint16_t framesPerPacket_ = 0;
  uint16_t streamOffset_ = 0;
};

}  // namespace tqa::file
