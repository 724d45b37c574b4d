/*
 * Keeps the extra entries of a frame-info record in a header whose texts take as many bytes as
 * they need, each behind a four-byte count. CreateConfig or LoadConfig fills the descriptor list,
 * and WriteFrameHeader and ParseReduceObjects run through it with VarCodecOf. Because a text can
 * differ in length from frame to frame, fields behind it have no fixed offset and can be found
 * only by decoding in order. The configuration opens with its own total size, and its descriptors
 * carry their lengths, so both are worked out before anything is written.
 */
#include "tqareduce/variableuserframeheaderfilter.h"

#include <cstring>

#include "base/startupsteps.h"
#include "filters/user/userfields.h"
#include "tqareduce/filterfactory.h"
#include "tqareduce/infofile.h"

namespace tqa::reduce {

namespace {

using userheader::EChoice;
using userheader::EKind;
using userheader::SCodec;
using SVarField = SVariableUserFrameHeaderFieldDesc;

constexpr uint32_t kVersion = 0x10000;
constexpr uint32_t kIrigCode = 12;
// Three four-byte numbers open the configuration: total size, version and descriptor count.
constexpr uint64_t kConfigFixedBytes = 12;
// Length, type and time flags take 12 bytes; the other 16 are four for each of the four texts, on
// top of the bytes Written counts.
constexpr uint64_t kDescriptorFixedBytes = 28;

// The type code is the index into this table, and codes are stored in configurations, so entries
// may be added at the end but not moved. A code of 13 or more gives kind None.
SCodec VarCodecOf(const SVarField& f) {
  static constexpr SCodec kCodes[] = {
      {EKind::Bool, 1},     {EKind::Signed, 1},   {EKind::Signed, 2},   {EKind::Signed, 4},   {EKind::Signed, 8},
      {EKind::Unsigned, 1}, {EKind::Unsigned, 2}, {EKind::Unsigned, 4}, {EKind::Unsigned, 8}, {EKind::Float, 4},
      {EKind::Float, 8},    {EKind::VarText, 0},  {EKind::Irig, 8}};
  return f.type < std::size(kCodes) ? kCodes[f.type] : SCodec{};
}

// Each number is a position in the table of VarCodecOf: 3 is the four-byte signed integer, 8 the
// eight-byte unsigned one, 9 the four-byte float. Other codes, such as 1, are not produced here
// but can arrive with a loaded configuration.
uint32_t CodeOf(EChoice choice) {
  switch (choice) {
    case EChoice::Bool: return 0;
    case EChoice::Int32: return 3;
    case EChoice::Int64: return 4;
    case EChoice::UInt64: return 8;
    case EChoice::Float: return 9;
    case EChoice::Irig: return kIrigCode;
    case EChoice::Text: break;
  }
  // Text ends here, at the slot of the variable text.
  return 11;
}

// Bytes of a text as PutString writes it: up to its first NUL.
uint64_t Written(const std::string& text) { return std::strlen(text.c_str()); }

// Must match the reading order of LoadConfig and the 28 fixed bytes counted for a descriptor.
bool PutVarField(IFile& file, const SVarField& f) {
  return file.PutUInt32(f.length) && file.PutUInt32(f.type) && file.PutUInt32(f.timeFlags) &&
         userheader::PutTexts(file, f);
}

}  // namespace

SVariableUserFrameHeaderFieldDesc::SVariableUserFrameHeaderFieldDesc() = default;
SVariableUserFrameHeaderFieldDesc::SVariableUserFrameHeaderFieldDesc(const SVariableUserFrameHeaderFieldDesc&) =
    default;
SVariableUserFrameHeaderFieldDesc::SVariableUserFrameHeaderFieldDesc(SVariableUserFrameHeaderFieldDesc&&) noexcept =
    default;
SVariableUserFrameHeaderFieldDesc& SVariableUserFrameHeaderFieldDesc::operator=(
    const SVariableUserFrameHeaderFieldDesc&) = default;
SVariableUserFrameHeaderFieldDesc& SVariableUserFrameHeaderFieldDesc::operator=(
    SVariableUserFrameHeaderFieldDesc&&) noexcept = default;
SVariableUserFrameHeaderFieldDesc::~SVariableUserFrameHeaderFieldDesc() = default;

CVariableUserFrameHeaderFilter::CVariableUserFrameHeaderFilter() = default;
CVariableUserFrameHeaderFilter::CVariableUserFrameHeaderFilter(const CVariableUserFrameHeaderFilter&) = default;
CVariableUserFrameHeaderFilter::CVariableUserFrameHeaderFilter(CVariableUserFrameHeaderFilter&&) noexcept = default;
CVariableUserFrameHeaderFilter& CVariableUserFrameHeaderFilter::operator=(const CVariableUserFrameHeaderFilter&) =
    default;
CVariableUserFrameHeaderFilter& CVariableUserFrameHeaderFilter::operator=(CVariableUserFrameHeaderFilter&&) noexcept =
    default;
CVariableUserFrameHeaderFilter::~CVariableUserFrameHeaderFilter() = default;

bool CVariableUserFrameHeaderFilter::Register() {
  filterFactory()->Register<CVariableUserFrameHeaderFilter>(
      "VarUser", SFilterFactoryExtraStuff({kStreamTypeVariableUserFrameHeader}));
  return true;
}

bool RegisterVariableUserFrameHeaderFilter() { return CVariableUserFrameHeaderFilter::Register(); }

// Appends a descriptor for every extra entry, sizes the whole configuration, then writes it. No
// header size is reported, unlike in the fixed form, since it depends on the texts of each frame.
bool CVariableUserFrameHeaderFilter::CreateConfig(uint16_t stream, CReduceObjectArray& objects, IFile* file,
                                                  uint32_t& configSize) {
  const auto info = userheader::ConfigRecord(objects, stream);
  if (info == nullptr || file == nullptr) return false;
  // A copy, so that the filter's fields change only after the last write has succeeded.
  std::vector<SVarField> list = fields;
  for (int i = 0; i < info->frameExtra.nValues(); ++i) {
    const CFrameInfoExtra::SEntry& e = *info->frameExtra.EntryAt(i);
    SVarField f;
    f.type = CodeOf(userheader::Choose(e.type, e.unit));
    // Time flags are filled for IRIG fields alone and are 0 otherwise. The test uses the code, so
    // kIrigCode has to stay the table's IRIG position.
    f.timeFlags = f.type == kIrigCode ? EncodeTimeFlags(CDateTime::IrigNoYear, CDateTime::Unknown, std::nullopt) : 0;
    f.name = e.name;
    f.unit = e.unit;
    f.className = e.cls;
    f.typeName = e.type;
    // A field "Temp" in "K" with no class and type "float" takes 28 + 4 + 1 + 0 + 5 = 38 bytes.
    // The sum is kept in 64 bits so that the limit is tested before the value is narrowed.
    const uint64_t length =
        kDescriptorFixedBytes + Written(f.name) + Written(f.unit) + Written(f.className) + Written(f.typeName);
    if (length > UINT32_MAX) return false;
    f.length = static_cast<uint32_t>(length);
    list.push_back(std::move(f));
  }
  // The total is the first number in the file, so it cannot be measured afterwards by position.
  // With the single 38-byte descriptor above it is 12 + 38 = 50.
  uint64_t total = kConfigFixedBytes;
  for (const SVarField& f : list) total += f.length;
  if (list.size() > userheader::kMaxFields || total > UINT32_MAX) return false;

  bool ok = file->PutUInt32(static_cast<uint32_t>(total)) && file->PutUInt32(kVersion) &&
            file->PutUInt32(static_cast<uint32_t>(list.size()));
  for (size_t i = 0; ok && i < list.size(); ++i) ok = PutVarField(*file, list[i]);
  if (!ok) return false;
  fields = std::move(list);
  configSize = static_cast<uint32_t>(total);
  return true;
}

// The count drives the loop, and the stored total is read just to get past it. A refused version
// or count leaves the old fields; a descriptor that is cut short returns false with those before
// it kept.
bool CVariableUserFrameHeaderFilter::LoadConfig(IFile* file) {
  uint32_t total = 0, version = 0, count = 0;
  if (file == nullptr || !file->GetUInt32(total) || !file->GetUInt32(version) || !file->GetUInt32(count)) return false;
  if (version != kVersion || count > userheader::kMaxFields) return false;
  fields.clear();
  for (uint32_t i = 0; i < count; ++i) {
    SVarField f;
    if (!file->GetUInt32(f.length) || !file->GetUInt32(f.type) || !file->GetUInt32(f.timeFlags) ||
        !file->GetString(f.name) || !file->GetString(f.unit) || !file->GetString(f.className) ||
        !file->GetString(f.typeName)) {
      return false;
    }
    fields.push_back(std::move(f));
  }
  return true;
}

// Each field takes the value of the entry of its name. Bytes written before a failing field stay
// in the file.
bool CVariableUserFrameHeaderFilter::WriteFrameHeader(std::shared_ptr<CFrameInfoReduceObject> frameInfo,
                                                      IFile* file) {
  if (frameInfo == nullptr || file == nullptr) return false;
  return userheader::WriteFields(fields, VarCodecOf, *frameInfo, *file);
}

const char* CVariableUserFrameHeaderFilter::GetName() { return "VarUser"; }

bool CVariableUserFrameHeaderFilter::HasPixels(SGuid) { return false; }

bool CVariableUserFrameHeaderFilter::GetPixels(Span<const uint8_t>, SGuid, uint16_t, uint16_t, TypedImageView&) {
  return false;
}

bool CVariableUserFrameHeaderFilter::ParseReduceObjects(Span<const uint8_t> frame, SGuid, uint16_t, uint16_t,
                                                        uint16_t stream, CReduceObjectArray& objects,
                                                        uint8_t& preset) {
  // The given preset picks the record to fill and is not changed.
  return userheader::ParseFields(fields, VarCodecOf, frame, objects, stream, preset);
}

// An IRIG field reaches the caller as a named entry through ParseReduceObjects, not as the time of
// the frame.
bool CVariableUserFrameHeaderFilter::ParseTime(Span<const uint8_t>, SGuid, uint16_t, uint16_t, CDateTime&) {
  return false;
}

bool CVariableUserFrameHeaderFilter::ParseBasicInfo(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t&,
                                                    uint64_t&, CDateTime&) {
  return false;
}

bool CVariableUserFrameHeaderFilter::HasHeader(SGuid) { return false; }

bool CVariableUserFrameHeaderFilter::IsHeader(SGuid) { return false; }

bool CVariableUserFrameHeaderFilter::GetHeaderInfo(SGuid, uint16_t, uint16_t, uint32_t, SGuid& headerType,
                                                   uint32_t& headerSize) {
  headerType = SGuid{};
  headerSize = 0;
  return false;
}

bool CVariableUserFrameHeaderFilter::ExtractHeader(Span<const uint8_t>, SGuid, uint16_t, uint16_t, Span<uint8_t>) {
  return false;
}

bool CVariableUserFrameHeaderFilter::GetConfigSize(SGuid, uint32_t& size) {
  size = 0;
  return false;
}

// Same format as a configuration file, read from memory; the bytes are needed only until the call
// returns.
bool CVariableUserFrameHeaderFilter::SetConfig(SGuid, Span<const uint8_t> config) {
  userheader::CBytesFile bytes(config);
  return LoadConfig(&bytes.file());
}

bool CVariableUserFrameHeaderFilter::GetConfig(SGuid, Span<uint8_t>) { return false; }

}  // namespace tqa::reduce
