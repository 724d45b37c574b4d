#pragma once
// SAF header files: a text header of tags, one "name value" line each, that may be
// followed by binary data. The first line is "HdSize auto"; filler lines
// ("saf_padding ...", 40 bytes each) keep spare room before the "DATA" line, so that the
// header can grow in place without moving the data behind it.
//
// In memory the header is an ordered list of tags whose first is HdSize and whose last
// stands for the "DATA" line (it is never written as a tag). Names compare ignoring ASCII
// case; a name may occur twice, and look-ups find the first.
//
// Writing refuses what the reader could not give back: a line over 511 bytes, a name
// holding a blank, CR, LF or NUL, a value holding CR, LF or NUL, a first tag that is not
// HdSize, and a later tag that would end the header early (DATA, or HdSize with a byte
// count). Every write is checked; a save that falls short reports false.

#include <optional>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

class IFileSystem;
class CTagFile;

struct TQA_API SAF_TAG {
  std::string name;
  std::string value;
};

class TQA_API CSAFFile {
 public:
  // A proxy for the first tag of a name; it holds no value of its own.
  class TQA_API CTagValue {
   public:
    CTagValue(CSAFFile* header, std::string name);

    CTagValue& operator=(const std::string& value);
    CTagValue& operator=(int value);
    // The shortest text that reads back to the same double.
    CTagValue& operator=(double value);

    // Empty when no tag has the name.
    std::string ToString() const;
    operator std::string() const { return ToString(); }
    std::wstring ToPathString() const;
    bool Exists() const;
    // The number at the start of the value (leading white space and a sign accepted,
    // what follows ignored); the fallback when no tag has the name or the value starts
    // with no number. Integers out of range give the nearest int.
    double ToDouble(double fallback) const;
    int ToLong(int fallback) const;

   private:
    CSAFFile* header_;
    std::string name_;
  };

  CSAFFile();
  CSAFFile(const CSAFFile& other) = default;
  CSAFFile& operator=(const CSAFFile& other) = default;
  ~CSAFFile();

  // Loading by path ties the header to that file; the stream form ties it to nothing. A
  // file is held to its end: one whose header runs to the end of the file without its
  // DATA line (or HdSize's byte count) is cut short and is refused with a line; a stream's
  // header may end with the stream (Ended tells).
  // A load by path also removes what killed saves of the file left beside it under hidden
  // names (RemoveStaleCopies, tqa/fileupdate.h), where the file system leaves such names.
  [[nodiscard]] bool Load(const std::wstring& path);
  [[nodiscard]] bool Load(IFileSystem* fs, const std::wstring& path);
  [[nodiscard]] bool Load(IFile* file);
  static bool IsSAFFile(IFileSystem* fs, const std::wstring& path);
  // Whether the header read ended where a header ends (its DATA line, or the byte count
  // of its HdSize): one that runs to the end of its file without is cut short, and what it
  // holds is no whole header. A new header is whole.
  bool Ended() const { return ended_; }

  // Two tags, HdSize "auto" and DATA; without keepFile the header is also untied.
  bool New(bool keepFile);

  // A tied header saved to an empty path or to its own file is rewritten in place (the
  // data moves only when the spare room falls below 16 bytes or exceeds 4096); saved
  // elsewhere, the data is copied behind a new header. An untied header creates the
  // file. On success the data position is updated and a non-empty path ties the header.
  // Every form writes a complete new file that takes the path's place only once complete
  // (in place: under the file's update lock, with the room the file holds at that time),
  // so that a failure, a full disk or a kill leaves the file as it was.
  bool Save(const std::wstring& path, bool reserve);
  bool Save(IFileSystem* fs, const std::wstring& path, bool reserve);
  bool Save();
  // The header at the start of an open stream whose data starts at dataPosition, which
  // receives the new start of the data. The stream is changed where it is (its data
  // moved when the header outgrows its room): for a file a writer is still making.
  bool Update(IFile* file, unsigned int& dataPosition, bool reserve);
  // Update with dataPosition 0: a new header in front of whatever the stream holds.
  bool SaveTo(IFile* file, unsigned int& dataPosition, bool reserve);

  unsigned int nTags() const { return static_cast<unsigned int>(tags_.size()); }
  // No range check.
  SAF_TAG& operator[](unsigned int index) { return tags_[index]; }
  CTagValue operator[](const std::string& name) { return CTagValue(this, name); }
  bool FindTag(const std::string& name, unsigned int& index);
  std::optional<std::string> GetTagValue(const std::string& name);
  // Sets the first tag of the name, else inserts one before the last tag; false on a
  // header without tags.
  bool SetTagValue(const std::string& name, const std::string& value);
  bool SetTagValue(unsigned int index, const std::string& value);
  // Inserts before the last tag, also when the name exists.
  bool AddTag(const std::string& name, const std::string& value);
  void RemoveTag(unsigned int index);
  bool RemoveTag(const std::string& name);
  // other becomes a new untied header with this header's tags but HdSize and DATA.
  bool MakeDuplicate(CSAFFile& other);

  // Orders the tags into category groups ("Group" lines naming a category of the tag
  // dictionary), each group's members in the dictionary's CompareTags order, comment
  // tags travelling with the tag that follows them; addGroups creates the missing groups.
  bool SortByGroups(bool addGroups);
  // Moves the group lines, and the group comments after the first of them, to the front.
  bool BubbleGroups();

  void Destroy();
  void DropData();
  unsigned int GetDataPosition() const { return dataPosition_; }
  IFileSystem* GetFileSystem() const { return fileSystem_; }
  std::wstring GetFilename() const { return fileName_; }
  CTagFile& GetTagFile() { return *tagFile_; }

 private:
  // A POD table is a SAF header followed by its rows: its load ties its header with the
  // table's clean-up and line, the loads within its save (which cleans up itself) with none.
  friend class CPODFile;
  // Load by path, whose clean-up beside the file, if any, is who's (none where null).
  bool Load(IFileSystem* fs, const std::wstring& path, const char* who);
  bool FindTag(const std::string& name, SAF_TAG*& tag);
  bool GetTag(IFile& file, SAF_TAG& tag, char* buffer, int size);
  bool SaveInPlace(uint64_t header, unsigned int& dp);

  std::wstring fileName_;
  IFileSystem* fileSystem_ = nullptr;
  unsigned int dataPosition_ = 0;
  bool ended_ = false;
  CTagFile* tagFile_ = nullptr;
  std::vector<SAF_TAG> tags_;
};

}  // namespace tqa
