#pragma once
// The version resource of a Windows module: the VS_VERSIONINFO tree of length-prefixed
// UTF-16 blocks (fixed file information, string tables, the translation list), read from
// and written to bytes, and found inside a module file's resources.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/datetime.h"
#include "tqa/export.h"

namespace tqa {

class IFile;

class TQA_API CVersionInfo {
 public:
  struct SVersionInfo {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
    CDateTime date;
    bool prerelease = false;
    bool privateBuild = false;
    bool specialBuild = false;
  };
  struct SRecord;

  CVersionInfo();
  // Copies share one record and see each other's changes; it goes with the last of them.
  CVersionInfo(const CVersionInfo& other) = default;
  CVersionInfo& operator=(const CVersionInfo& other) = default;
  ~CVersionInfo();

  // Empties the string tables and variable entries and resets the order and language; the
  // headers and fixed information stay.
  void Destroy();
  // Parses a block from the current position; every length is bounded by its parent block
  // and by the data. False only when not even the root and fixed information are there.
  bool Load(IFile* file);
  // False, with nothing written, when a length does not fit its 16-bit field.
  bool Save(IFile* file);
  // The version resource (type 16, id 1, language 1033 or else the first) of a module file
  // (PE); false for other files and modules without one.
  bool Extract(IFile* module);
  // Writes the block over the module's version resource when it fits there; otherwise false.
  bool Update(IFile* module);
  // The same on files opened through the native file system; false when one cannot be
  // opened. Save and Update change the file whole or not at all (a new file, or a working
  // copy of the module, renamed into its place); a failure is false with one log line.
  bool Load(const wchar_t* path);
  bool Save(const wchar_t* path);
  bool Extract(const wchar_t* module);
  bool Update(const wchar_t* module);

  bool GetVersion(uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d) const;
  bool SetVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  bool GetBeta(bool& beta) const;
  bool SetBeta(bool beta);

  // File version, flags and file date of a module; zeros and false without version data.
  static SVersionInfo GetVersionInfo(IFile* module);
  static SVersionInfo GetVersionInfo(const std::wstring& path);

 private:
  std::shared_ptr<SRecord> record_;
};

}  // namespace tqa
