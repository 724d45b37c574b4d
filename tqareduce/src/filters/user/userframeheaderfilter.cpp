/*
 * Turns the extra entries of a frame-info record into a packed frame header and back, driven by an
 * ordered list of field descriptors. CreateConfig derives descriptors from the entries of a
 * recorded stream, while LoadConfig, or SetConfig over bytes in memory, reads them from a stored
 * configuration. WriteFrameHeader and ParseReduceObjects then walk that same list through CodecOf,
 * so one of the loading calls has to come first. The header itself holds neither names nor
 * offsets: the order and widths of the list are its whole layout, and writer and reader must hold
 * the same list.
 */
#include "tqareduce/userframeheaderfilter.h"

#include "base/startupsteps.h"
#include "filters/user/userfields.h"
#include "tqareduce/filterfactory.h"

namespace tqa::reduce {

namespace {

using userheader::EChoice;
using userheader::EKind;
using userheader::SCodec;
using SField = CUserFrameHeaderFilter::SField;

// A typed configuration stores four texts per descriptor; an untyped one stops after the class,
// and LoadConfig makes up the type text itself.
constexpr uint32_t kVersionTyped = 0x10001;
constexpr uint32_t kVersionUntyped = 0x10000;

// Sizes come from loaded descriptors and may be any 32-bit number, so they are tested here before
// they become the width of a codec or a type text.
bool IsNumberWidth(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Maps the stored type code and size onto a codec. Bool and IRIG take 1 and 8 bytes whatever size
// says. A number of unsupported width becomes kind None instead of failing the configuration: type
// 1 with size 8 is an eight-byte signed integer, type 1 with size 3 is None.
SCodec CodecOf(const SField& f) {
  switch (f.type) {
    case 0: return {EKind::Bool, 1};
    case 1: return IsNumberWidth(f.size) ? SCodec{EKind::Signed, f.size} : SCodec{};
    case 2: return IsNumberWidth(f.size) ? SCodec{EKind::Unsigned, f.size} : SCodec{};
    case 3: return f.size == 4 || f.size == 8 ? SCodec{EKind::Float, f.size} : SCodec{};
    case 4: return {EKind::FixedText, f.size};
    case 5: return {EKind::Irig, 8};
    default: return {};
  }
}

// The type text a configuration without type texts implies.
std::string DerivedTypeText(uint32_t type, uint32_t size) {
  // Anything but 1, 2 and 4 ends as "64", so the callers below test the width first. Type 2 with
  // size 2 gives "UInt16"; texts, IRIG times and unsupported widths get the empty string.
  const auto bits = [size](const char* prefix) {
    return std::string(prefix) + (size == 1 ? "8" : size == 2 ? "16" : size == 4 ? "32" : "64");
  };
  if (type == 0) return "Bool";
  if (type == 1 && IsNumberWidth(size)) return bits("Int");
  if (type == 2 && IsNumberWidth(size)) return bits("UInt");
  if (type == 3 && (size == 4 || size == 8)) return size == 4 ? "Flt32" : "Flt64";
  return std::string();
}

// LoadConfig reads type, size, name, unit, class and type text in this order, so the two must
// change together.
bool PutField(IFile& file, const SField& f) {
  return file.PutUInt32(f.type) && file.PutUInt32(f.size) && userheader::PutTexts(file, f);
}

}  // namespace

CUserFrameHeaderFilter::CUserFrameHeaderFilter() = default;
CUserFrameHeaderFilter::CUserFrameHeaderFilter(const CUserFrameHeaderFilter& other) = default;
CUserFrameHeaderFilter::CUserFrameHeaderFilter(CUserFrameHeaderFilter&& other) noexcept = default;
CUserFrameHeaderFilter& CUserFrameHeaderFilter::operator=(const CUserFrameHeaderFilter& other) = default;
CUserFrameHeaderFilter& CUserFrameHeaderFilter::operator=(CUserFrameHeaderFilter&& other) noexcept = default;
CUserFrameHeaderFilter::~CUserFrameHeaderFilter() = default;

bool CUserFrameHeaderFilter::Register() {
  filterFactory()->Register<CUserFrameHeaderFilter>("User", SFilterFactoryExtraStuff({kStreamTypeUserFrameHeader}));
  return true;
}

bool RegisterUserFrameHeaderFilter() { return CUserFrameHeaderFilter::Register(); }

// Builds one descriptor per extra entry and writes the typed configuration at the file's position.
// Nothing is written until the whole list has passed its limits, but a write that fails midway
// returns false with the earlier bytes already in the file.
bool CUserFrameHeaderFilter::CreateConfig(uint16_t stream, CReduceObjectArray& objects, IFile* file,
                                          uint32_t& headerSize, uint32_t& configSize) {
  const auto info = userheader::ConfigRecord(objects, stream);
  if (info == nullptr || file == nullptr) return false;
  // Works on a copy that starts with the descriptors already held, so the new ones follow them and
  // a failure leaves the filter's fields as they were.
  std::vector<SField> list = fields;
  for (int i = 0; i < info->frameExtra.nValues(); ++i) {
    const CFrameInfoExtra::SEntry& e = *info->frameExtra.EntryAt(i);
    SField f{0, 0, e.name, e.unit, e.cls, e.type};
    switch (userheader::Choose(e.type, e.unit)) {
      case EChoice::Bool: f.type = 0, f.size = 1; break;
      case EChoice::Int32: f.type = 1, f.size = 4; break;
      case EChoice::Int64: f.type = 1, f.size = 8; break;
      case EChoice::UInt64: f.type = 2, f.size = 8; break;
      case EChoice::Float: f.type = 3, f.size = 4; break;
      case EChoice::Irig: f.type = 5, f.size = 8; break;
      case EChoice::Text:
        f.type = 4;
        // The width is fixed for the whole recording, so it leaves room for longer values than the
        // present one: 5 bytes give the minimum of 32, 20 bytes need 40 and give 64.
        if (!userheader::TextWidth(e.value.size(), f.size)) return false;
        break;
    }
    list.push_back(std::move(f));
  }
  // A configuration LoadConfig would refuse, or sizes 32 bits cannot report, is not
  // written at all. The header size is what WriteFrameHeader writes.
  uint64_t header = 0;
  // Summed in 64 bits so that the test below sees an overflow: two texts of 2^31 bytes already
  // reach 2^32.
  for (const SField& f : list) header += userheader::EncodedWidth(CodecOf(f));
  if (list.size() > userheader::kMaxFields || header > UINT32_MAX) return false;

  // The size of the configuration is measured as the distance the position moves, which spares
  // this code from knowing how PutString lays out a text.
  const int64_t start = file->GetPosition();
  bool ok = file->PutUInt32(kVersionTyped) && file->PutUInt32(static_cast<uint32_t>(list.size()));
  for (size_t i = 0; ok && i < list.size(); ++i) ok = PutField(*file, list[i]);
  const int64_t written = file->GetPosition() - start;
  if (!ok || start < 0 || written < 0 || static_cast<uint64_t>(written) > UINT32_MAX) return false;
  fields = std::move(list);
  headerSize = static_cast<uint32_t>(header);
  configSize = static_cast<uint32_t>(written);
  return true;
}

// The old fields survive a bad version or count. Once those are accepted the list is rebuilt, and
// a descriptor that is cut short returns false with those before it kept.
bool CUserFrameHeaderFilter::LoadConfig(IFile* file) {
  uint32_t version = 0, count = 0;
  if (file == nullptr || !file->GetUInt32(version) || !file->GetUInt32(count)) return false;
  if ((version != kVersionTyped && version != kVersionUntyped) || count > userheader::kMaxFields) return false;
  fields.clear();
  for (uint32_t i = 0; i < count; ++i) {
    SField f;
    if (!file->GetUInt32(f.type) || !file->GetUInt32(f.size) || !file->GetString(f.name) ||
        !file->GetString(f.unit) || !file->GetString(f.className)) {
      return false;
    }
    if (version == kVersionTyped) {
      if (!file->GetString(f.typeName)) return false;
    } else {
      f.typeName = DerivedTypeText(f.type, f.size);
    }
    fields.push_back(std::move(f));
  }
  return true;
}

// Values are looked up by field name, in list order. On false the fields before the failed one are
// already in the file.
bool CUserFrameHeaderFilter::WriteFrameHeader(std::shared_ptr<CFrameInfoReduceObject> frameInfo, IFile* file) {
  if (frameInfo == nullptr || file == nullptr) return false;
  return userheader::WriteFields(fields, CodecOf, *frameInfo, *file);
}

const char* CUserFrameHeaderFilter::GetName() { return "User"; }

bool CUserFrameHeaderFilter::HasPixels(SGuid) { return false; }

bool CUserFrameHeaderFilter::GetPixels(Span<const uint8_t>, SGuid, uint16_t, uint16_t, TypedImageView&) {
  return false;
}

bool CUserFrameHeaderFilter::ParseReduceObjects(Span<const uint8_t> frame, SGuid, uint16_t, uint16_t, uint16_t stream,
                                                CReduceObjectArray& objects, uint8_t& preset) {
  // The preset is an input here: it selects the record that receives the entries and is handed
  // back unchanged.
  return userheader::ParseFields(fields, CodecOf, frame, objects, stream, preset);
}

bool CUserFrameHeaderFilter::ParseTime(Span<const uint8_t>, SGuid, uint16_t, uint16_t, CDateTime&) { return false; }

bool CUserFrameHeaderFilter::ParseBasicInfo(Span<const uint8_t>, SGuid, uint16_t, uint16_t, uint8_t&, uint64_t&,
                                            CDateTime&) {
  return false;
}

bool CUserFrameHeaderFilter::HasHeader(SGuid) { return false; }

bool CUserFrameHeaderFilter::IsHeader(SGuid) { return false; }

bool CUserFrameHeaderFilter::GetHeaderInfo(SGuid, uint16_t, uint16_t, uint32_t, SGuid& headerType,
                                           uint32_t& headerSize) {
  headerType = SGuid{};
  headerSize = 0;
  return false;
}

bool CUserFrameHeaderFilter::ExtractHeader(Span<const uint8_t>, SGuid, uint16_t, uint16_t, Span<uint8_t>) {
  return false;
}

bool CUserFrameHeaderFilter::GetConfigSize(SGuid, uint32_t& size) {
  size = 0;
  return false;
}

// The memory file lives for this call only, which is enough because LoadConfig reads the
// descriptors into the filter's own list.
bool CUserFrameHeaderFilter::SetConfig(SGuid, Span<const uint8_t> config) {
  userheader::CBytesFile bytes(config);
  return LoadConfig(&bytes.file());
}

bool CUserFrameHeaderFilter::GetConfig(SGuid, Span<uint8_t>) { return false; }

}  // namespace tqa::reduce
