#pragma once
// The two interfaces every file format of libtqafile.so implements: IImagerFile, one
// opened or created file of frames, and IImagerFileStream, one stream of frames in it.
// The format registry (tqafile/imagerfilefactory.h) hands formats out as
// std::shared_ptr<IImagerFile>; everything else drives them through these interfaces
// alone. Both are exported, so that hosts and extension libraries derive formats of their
// own; the order of the virtual operations is part of that contract and never changes.
//
// A format overrides what it supports and inherits a refusal or a neutral value for the
// rest. A single-stream format derives from IImagerFile first and IImagerFileStream second
// and is its own only stream; a multi-stream format owns separate stream objects.
// Frame numbers are uint32 from 0, stream numbers uint16, presets 0 to 7; every table of
// presets holds eight entries. Nothing here throws or takes a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tqa/datetime.h"
#include "tqa/guid.h"
#include "tqa/ifile.h"
#include "tqa/span.h"
#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqa/typedimage.h"
#include "tqa/unit.h"
#include "tqa_basics.h"
#include "tqafile/export.h"

namespace tqa {
class IFileSystem;
namespace reduce {
class CReduceObjectArray;
class IReduceObject;
}  // namespace reduce
}  // namespace tqa

namespace tqa::file {

class IImagerFileStream;

// Bits of the flags word that Open, Create and the registry's hooks pass on unchanged;
// the system itself sets only kSingleFrame, kDecodedFrames, kCallerStream, kOnePreset and
// kLargeFile (in extraction), the rest come from the host and each format gives them their
// meaning.
inline constexpr uint32_t kFlagWholeFileSet = 0x2;     // open, file set: every file of a recording
inline constexpr uint32_t kFlagQVMOV = 0x8;            // create: the masked movie flavour
inline constexpr uint32_t kFlagSingleFrame = 0x10;     // create: one frame will be written
inline constexpr uint32_t kFlagDecodedFrames = 0x80;   // create: frames arrive decoded, as images
inline constexpr uint32_t kFlagCallerStream = 0x200;   // create: into a stream the caller supplies
inline constexpr uint32_t kFlagOnePreset = 0x400;      // create: one preset will be written
inline constexpr uint32_t kFlagSeveralStreams = 0x800; // create: host bit for several streams
inline constexpr uint32_t kFlagRawOption = 0x1000;     // open: the raw format's own option
inline constexpr uint32_t kFlagLargeFile = 0x4000;     // create: may pass 4 GiB (TIFF: BigTIFF)

// Bits of a format's own GetFlags().
inline constexpr uint32_t kFormatTakesCameraFrames = 0x40;  // PutFrame of undecoded camera frames
inline constexpr uint32_t kFormatExtractsItself = 0x100;     // its own Extract does the work

class TQAFILE_API IImagerFile {
 public:
  // A format's score for writing a set of record objects; the registry takes the highest
  // positive one. Hooks may return other values: only their order counts.
  enum class ECanCreateResult : int32_t { None = 0, Partial = 10, Full = 100 };
  // The options and results of one extraction, defined with the extraction.
  struct SExtractOptions;

  virtual ~IImagerFile();
  virtual const char* GetName() = 0;
  // A format that keeps one file per preset returns that file for indexes 0 to 3 and the
  // main path otherwise.
  virtual std::wstring GetFilename(int index) = 0;
  virtual uint32_t GetFlags();
  // On success the format owns the stream; on failure it must leave it in the caller's
  // pointer, which the registry hands to the next format.
  [[nodiscard]] virtual bool Open(std::unique_ptr<IFile>&& file, uint32_t flags);
  [[nodiscard]] virtual bool Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) = 0;
  // The stream number under which the file files the record objects of its first stream.
  virtual uint16_t streamOffset() = 0;
  virtual void setStreamOffset(uint16_t offset) = 0;
  virtual IFile* file();
  virtual void Close() = 0;
  // Completes a file being written (its last writes, its flush to the disk, pending
  // renames) and says whether every write of it reached the file; Close afterwards only
  // closes. Close completes a written file too, but can only log a failure. True for a
  // file that is not being written.
  virtual bool Finish();
  virtual std::unique_ptr<IFile> ReleaseFile();
  virtual uint16_t numStreams();
  virtual IImagerFileStream* stream(uint16_t index) = 0;
  [[nodiscard]] virtual bool GetReduceObjects(reduce::CReduceObjectArray& records);
  virtual bool Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records, uint32_t flags);
  virtual bool Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                      uint32_t flags);
  virtual bool ChangeName(const std::wstring& name, bool singleImage);
  virtual bool UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record);
  virtual bool CanUpdateReduceObject(SGuid typeID);
  virtual bool RemoveReduceObject(uint16_t stream, SGuid typeID, int preset);
  // The generic extraction with this file as the source; false for a format with
  // kFormatExtractsItself, which must override them.
  virtual bool Extract(IFile* target, SExtractOptions& options);
  virtual bool Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options);

  // Extraction of frames of stream 0 of source into a new file, in the format the
  // registry chooses for the source's record objects (options.preferredFormat, else the
  // source's own name, breaking ties). A source with kFormatExtractsItself does it by its
  // own virtual Extract. The range, decimation, preset, progress and abort follow the
  // options, which take the results (end frame, times, done). Options that select no
  // frame (a start past the end or the last frame, a decimation of 0, a preset the
  // recording does not hold) are refused with a log line before anything is made.
  //
  // With the source's record objects.
  static bool Extract(IImagerFile* source, IImagerFile* target, SExtractOptions& options);
  // The copy itself, into stream 0 of a target already created.
  static bool Extract(IImagerFile* source, IImagerFile* target, reduce::CReduceObjectArray& records,
                      SExtractOptions& options);
  // Into the caller's stream, which stays the caller's whatever happens: the target
  // format writes through a stand-in that never closes or deletes it.
  static bool Extract(IImagerFile* source, IFile* target, SExtractOptions& options);
  // Into a new file at the path, given without extension (the format's is appended).
  static bool Extract(IImagerFile* source, IFileSystem* fs, std::wstring path, SExtractOptions& options);
};

// The options and results of one extraction.
struct TQAFILE_API IImagerFile::SExtractOptions {
  SExtractOptions() = default;
  SExtractOptions(const SExtractOptions&) = delete;
  SExtractOptions& operator=(const SExtractOptions&) = delete;
  // Releases the progress delegate's context through its operations.
  ~SExtractOptions();

  // Read only by formats that extract by themselves; the generic extraction copies stream 0.
  int32_t stream = -1;
  // Only frames of this preset; -1 every preset.
  int32_t preset = -1;
  uint32_t startFrame = 0;
  // Inclusive; all bits set means the last frame and is replaced by it when the copy
  // starts (a source of no frames leaves it so, an empty range).
  uint32_t endFrame = 0xFFFFFFFF;
  // Every n-th frame of each preset; 0 selects no frame and is refused.
  uint32_t decimation = 1;
  // Set by another thread to stop; read before each frame, never cleared by the copy.
  std::atomic<bool> abort{false};
  CDateTime startTime;
  CDateTime endTime;
  bool done = false;
  // invoke is a bool (*)(void* context, uint32_t done, uint32_t total); true stops the copy.
  tqaDelegate progress{};
  std::string preferredFormat;
  // A failed extraction removes what it wrote (a new file at a path, the bytes it added
  // to a caller's stream) unless this is set; the partial output is then left as it is.
  bool keepPartial = false;
};

class TQAFILE_API IImagerFileStream {
 public:
  virtual ~IImagerFileStream();
  virtual int GetInitialPreset();
  // The first of the available presets; -1 when there is none.
  virtual int GetFirstAvailablePreset();
  virtual int GetPreset(uint32_t frame);
  virtual CDateTime GetTime(uint32_t frame);
  virtual EDataType dataType() = 0;
  virtual EUnit baseUnit();
  virtual ETempType baseTempType();
  virtual uint32_t width() = 0;
  virtual uint32_t height() = 0;
  virtual uint32_t numFrames() = 0;
  virtual bool IsSuperframing();
  virtual bool IsPresetSequencing();
  virtual bool IsAbated();
  // Fills eight entries, one per preset; the default has preset 0 alone and refuses a
  // table of fewer than four entries.
  virtual bool GetAvailablePresets(Span<bool> presets);
  virtual int GetNumAvailablePresets();
  virtual bool GetAbatedPresets(Span<bool> presets);
  [[nodiscard]] virtual bool GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                      reduce::CReduceObjectArray& records);
  [[nodiscard]] virtual bool GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                      reduce::CReduceObjectArray& records);
  [[nodiscard]] virtual bool GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView abated,
                                            reduce::CReduceObjectArray& records);
  // Reads the frames of the superframe that starts at frame into images[preset] (eight
  // views) and marks filled[preset] (eight entries).
  [[nodiscard]] virtual bool GetSuperframe(Span<TypedImageView> images, uint32_t frame, Span<bool> filled,
                                           reduce::CReduceObjectArray& records);
  // Lists in frames (eight entries) the frames of the superframe that starts (backwards:
  // ends) at frame, presets in ascending order.
  virtual bool GetSubframeNumbers(uint32_t frame, Span<uint32_t> frames, uint8_t& count, bool backwards);
  virtual bool PutFrame(Span<const uint8_t> bytes, uint8_t preset, CDateTime time);
  virtual bool PutFrame(TypedImageView image, TypedImageView abated, reduce::CReduceObjectArray& records);
  virtual bool PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records);
};

}  // namespace tqa::file
