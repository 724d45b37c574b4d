#pragma once
// What the fixed and variable user frame headers share: the kinds of field and how a
// field's bytes and its entry's text turn into each other, the choice of a field for a
// frame-info entry, the record a configuration is made from, and the two loops that run
// the fields of a header in either direction. Each form maps its own type codes onto the
// kinds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/ifile.h"
#include "tqa/memfile.h"
#include "tqa/span.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce::userheader {

// Descriptors a configuration may hold.
inline constexpr uint32_t kMaxFields = 4096;

enum class EKind : uint32_t { None, Bool, Signed, Unsigned, Float, FixedText, VarText, Irig };

// A kind with its width: the bytes of an integer or float, the size of a fixed text.
struct SCodec {
  EKind kind = EKind::None;
  uint32_t width = 0;
};

// The bytes a field of the codec takes in a header, a variable text's four-byte count
// without its bytes.
uint64_t EncodedWidth(SCodec codec);

// Reads one field at the file's position. A field whose bytes the file lacks decodes as
// the empty text and moves the position to the end, so that every field after it is
// empty too; nothing is read or allocated beyond what the file holds.
std::string Decode(IFile& file, SCodec codec);
// Writes one field from its entry's text; false when a write falls short.
bool Encode(IFile& file, SCodec codec, const std::string& text);

// The field CreateConfig chooses for an entry, before a form gives it a code.
enum class EChoice { Bool, Int32, Int64, UInt64, Float, Irig, Text };
EChoice Choose(const std::string& typeText, const std::string& unit);

// The width of a text field for a value of n bytes: the power of two p from 2 on that
// first reaches 2n, at least 32; false when it passes 32 bits.
bool TextWidth(uint64_t n, uint32_t& width);

// The frame-info record of the stream of the first preset of 0 to 7 that has one, when it
// holds extra entries.
std::shared_ptr<CFrameInfoReduceObject> ConfigRecord(CReduceObjectArray& objects, uint16_t stream);

// A read-only memory file over bytes, in little-endian order.
class CBytesFile {
 public:
  explicit CBytesFile(Span<const uint8_t> bytes) {
    if (bytes.data() != nullptr && bytes.size() > 0) file_.Attach(const_cast<uint8_t*>(bytes.data()), bytes.size(), false);
  }
  IFile& file() { return file_; }

 private:
  CMemFile file_;
};

// Sets class, unit, type and the decoded value of the entry of every field, in order.
template <class Field, class CodecOf>
bool ParseFields(const std::vector<Field>& fields, CodecOf codecOf, Span<const uint8_t> header,
                 CReduceObjectArray& objects, uint16_t stream, uint8_t preset) {
  const auto info = objects.GetFrameInfoForStream(stream, preset, true);
  if (info == nullptr) return false;
  CBytesFile bytes(header);
  for (const Field& f : fields) {
    // Add finds or appends the entry once for value, unit and type (keeping its class).
    CFrameInfoExtra& extra = info->frameExtra;
    extra.Add(f.name, Decode(bytes.file(), codecOf(f)), f.unit, f.typeName);
    extra.SetClass(f.name, f.className);
  }
  return true;
}

// Writes every field from the value of the entry of its name; false at the first failed
// write.
template <class Field, class CodecOf>
bool WriteFields(const std::vector<Field>& fields, CodecOf codecOf, const CFrameInfoReduceObject& info, IFile& file) {
  for (const Field& f : fields) {
    if (!Encode(file, codecOf(f), info.frameExtra.GetValue(f.name))) return false;
  }
  return true;
}

// The four texts every descriptor ends with.
template <class Field>
bool PutTexts(IFile& file, const Field& f) {
  return file.PutString(f.name) && file.PutString(f.unit) && file.PutString(f.className) && file.PutString(f.typeName);
}

}  // namespace tqa::reduce::userheader
