#pragma once
// The frame info record: one frame of one stream and preset, with its time, frame number,
// preset, where its time came from, and an open list of named entries that the frame
// filters decode from camera frame headers and that format readers fill from their own.
//
// Every entry is text (name, value, unit, type, class); the record never interprets the
// unit, type or class. The four built-in entries "Time", "FrameNumber", "Preset" and
// "TimeSource" are views of the record's own fields, converted on access; their names, in
// any letter case, are reserved and never stored in the list.
//
// The record lives in memory only (persist is false and it has no stored form), and is
// used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// Where a frame's time came from; files and filters may hold other values, which read as
// Unknown.
enum class ETimeSource : int32_t { Unknown = 0, PC = 1, Camera = 2, IRIG = 3, TL = 4 };

// The named entries of a frame, in insertion order. Names are compared ignoring ASCII
// case and the first match is the one found; an entry keeps the spelling its name was
// first written with. Every write under a reserved name returns at once and changes
// nothing. A lookup is a linear scan: a frame holds tens of entries.
class TQAREDUCE_API CFrameInfoExtra {
 public:
  struct SEntry {
    std::string name;
    std::string value;
    std::string unit;
    std::string type;
    std::string cls;
  };

  // A proxy naming one entry of one list: it holds no value, every read and write goes to
  // the list by name, so it may name an entry that does not exist yet. It must not
  // outlive its list.
  class TQAREDUCE_API CEntry {
   public:
    CEntry() = default;
    CEntry(CFrameInfoExtra* owner, std::string name);
    CEntry(const CEntry&) = default;
    CEntry(CEntry&&) noexcept = default;
    CEntry& operator=(const CEntry&) = default;
    CEntry& operator=(CEntry&&) noexcept = default;
    ~CEntry() = default;

    CEntry& operator=(const std::string& value);
    CEntry& operator=(int value);
    CEntry& operator=(long long value);
    // The shortest text that reads back to the same double ("0.5", "3", "1e+100").
    CEntry& operator=(double value);

    operator std::string() const;
    std::string getValue() const;
    // The value read as the C library reads numbers, whatever the host's locale: leading
    // white space skipped, a sign accepted, text after the number ignored. A missing entry
    // reads as the empty text. std::invalid_argument ("invalid stoi argument" and
    // siblings) when no number starts the text, std::out_of_range ("stoi argument out of
    // range" and siblings) when it does not fit the type.
    operator int() const;
    operator long long() const;
    // Decimal or C-style hexadecimal, inf and nan included.
    operator double() const;

    bool Exists() const;
    std::string getUnit() const;
    std::string getType() const;
    std::string getClass() const;
    // Each writes that field (adding the entry when missing) and returns what it was given.
    std::string setValue(std::string value);
    std::string setUnit(std::string unit);
    std::string setType(std::string type);
    std::string setClass(std::string cls);

    const std::string& name() const { return name_; }

   private:
    std::string Set(std::string SEntry::*field, std::string text);

    CFrameInfoExtra* owner_ = nullptr;
    std::string name_;
  };

  CFrameInfoExtra();
  CFrameInfoExtra(const CFrameInfoExtra&);
  CFrameInfoExtra& operator=(const CFrameInfoExtra&);
  ~CFrameInfoExtra();

  // Whether name is one of the four built-in names, in any letter case.
  static bool IsReserved(const std::string& name) noexcept;

  // Find or append, then set value, unit and type; an existing entry keeps its class.
  void Add(const std::string& name, const std::string& value, const std::string& unit, const std::string& type);
  void SetValue(const std::string& name, const std::string& value, const std::string& unit, const std::string& type);
  // Find or append, then set unit and type only (a new entry's value is empty).
  void AddPlaceholder(const std::string& name, const std::string& unit, const std::string& type);
  void SetValue(const std::string& name, const std::string& value);
  void SetUnit(const std::string& name, const std::string& unit);
  void SetType(const std::string& name, const std::string& type);
  void SetClass(const std::string& name, const std::string& cls);

  // The field of the entry found, or the empty text.
  std::string GetValue(const std::string& name) const;
  std::string GetUnit(const std::string& name) const;
  std::string GetType(const std::string& name) const;
  std::string GetClass(const std::string& name) const;
  // Index of the first entry of that name, or -1.
  int FindValue(const std::string& name) const;
  // The entry at index; null for an index outside the list.
  const SEntry* EntryAt(int index) const;

  void Remove(const std::string& name);
  void Clear();
  int nValues() const;

  // A proxy for the name as given, whether or not the entry exists.
  CEntry operator[](const std::string& name);
  // A proxy for the stored name of the entry at index; the empty name outside the list.
  CEntry operator[](int index);

 private:
  // The entry of that name, appended empty when missing; null for a reserved name.
  SEntry* FindOrAppend(const std::string& name);
  // One text of the entry found, or the empty text.
  std::string Field(const std::string& name, std::string SEntry::*field) const;
  // Finds or appends, then writes one text; a reserved name changes nothing.
  void SetField(const std::string& name, std::string SEntry::*field, const std::string& text);

  std::vector<SEntry> entries_;
};

class TQAREDUCE_API CFrameInfoReduceObject : public IReduceObject {
 public:
  // A read of the record by name or index; converts to its value.
  struct SEntry {
    std::string name;
    std::string value;
    std::string unit;
    std::string type;
    bool exists = false;

    operator std::string() const { return value; }
  };

  // Indices of the built-in entries; the list's entries follow them.
  enum EBuiltIn : uint32_t { TimeEntry = 0, FrameNumberEntry = 1, PresetEntry = 2, TimeSourceEntry = 3, BuiltIns = 4 };
  static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

  // 881933BF-2488-4D97-A1FE-8D98DA688A3A, registered as "FrameInfo".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Valid, frame 0, preset 0, not persisted; time source Unknown, frame flag set.
  CFrameInfoReduceObject();
  CFrameInfoReduceObject(const CFrameInfoReduceObject&);
  CFrameInfoReduceObject& operator=(const CFrameInfoReduceObject&);
  ~CFrameInfoReduceObject() override;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  // Everything but the payload version, which the copy keeps at its own.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Valid, frame flag set, time now, time source Unknown, no entries; frame, preset,
  // stream, version and persist stay.
  void Default() override;

  // The four built-in entries plus the list's.
  uint32_t NumEntries() const;
  // 0 to 3 the built-in entries, then the list; beyond the end empty texts, exists false.
  SEntry GetAt(uint32_t index) const;
  // A built-in name (any case) reads as its canonical spelling; any other name comes back
  // as passed, with the list entry's texts when there is one.
  SEntry Get(const std::string& name) const;
  // 0 to 3 for the built-in names, list index + 4, or kNoIndex.
  uint32_t GetIndex(const std::string& name) const;
  std::string GetNameAt(uint32_t index) const;
  std::string GetValueAt(uint32_t index) const;
  std::string GetUnitAt(uint32_t index) const;
  std::string GetTypeAt(uint32_t index) const;
  std::string GetValue(const std::string& name) const;
  std::string GetUnit(const std::string& name) const;
  std::string GetType(const std::string& name) const;
  // A built-in field from its text, or the list entry's value. "FrameNumber" and "Preset"
  // take leading decimal digits (none: 0; too many: the field's largest value),
  // "TimeSource" one of its names ignoring case (else Unknown), "Time" the IRIG text it
  // reads as.
  void SetValue(const std::string& name, const std::string& value);

  CDateTime frameTime;
  CFrameInfoExtra frameExtra;
  // Cleared by the frame filter that fills the record when the frame's header says so;
  // nothing here reads it.
  bool frameFlag = true;
  ETimeSource timeSource = ETimeSource::Unknown;
};

// The text of a time source: "Unknown", "PC", "Camera", "IRIG", "TL"; any value outside
// 1 to 4 is "Unknown". Static strings.
TQAREDUCE_API const char* TimeSourceToString(ETimeSource source) noexcept;
// The source named (ASCII case ignored), Unknown for any other text.
TQAREDUCE_API ETimeSource ParseTimeSource(const std::string& text) noexcept;

}  // namespace tqa::reduce
