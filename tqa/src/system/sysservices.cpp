/*
 * Offers the library's system services on top of the platform layer and the in-memory registry:
 * working-set limits, registry helpers, shared memory, COM set-up and timing. The registry helpers
 * hold opened keys in CKey and enumerate through EnumEntry. RegCopy recurses into sub-keys by
 * itself, while RegEmptyKey and RegDeleteKeyExW call each other to take a tree down from its
 * leaves. CSharedMemory and CCOMScope release what they hold when destroyed; CStopwatch only keeps
 * tick counts.
 */
#include "tqa/sysservices.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "platform/sharedmem.h"
#include "platform/stopwatch.h"
#include "system/comscope.h"
#include "system/registry.h"
#include "tqa/strings.h"

namespace tqa {
namespace {

// Read once when the library loads.
const uint64_t pageSize = platform::PageSize();

// Includes kKeySetValue (0x2), the right that RegDeleteValueEx needs on the key it opens.
constexpr uint32_t kReadSetValue = 0x2001B;
constexpr uint32_t kFirstNameChars = 1024;
constexpr uint32_t kFirstDataBytes = 2048;
constexpr uint32_t kCreateAttempts = 10'000;

bool Empty(const wchar_t* text) { return text == nullptr || *text == 0; }

// Closes a key this code opened, on every path out.
class CKey {
 public:
  CKey() = default;
  // A borrowed key is not closed, so one object can stand for either a key the caller passed in or
  // one opened here.
  explicit CKey(void* borrowed) : key_(borrowed) {}
  ~CKey() {
    if (owned_) system::RegClose(key_);
  }
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;
  // A failed open leaves key_ as it was, since RegOpen writes the handle only on success. Open or
  // create once per object: a second success would overwrite the first handle without closing it.
  int Open(void* root, const wchar_t* subKey, uint32_t access) {
    const int rc = system::RegOpen(root, subKey, access, &key_);
    owned_ = rc == kRegOk;
    return rc;
  }
  int Create(void* root, const wchar_t* subKey, uint32_t access) {
    const int rc = system::RegCreate(root, subKey, access, &key_);
    owned_ = rc == kRegOk;
    return rc;
  }
  void* get() const { return key_; }

 private:
  void* key_ = nullptr;
  bool owned_ = false;
};

// Enumerates the value (or, with values false, the sub-key) at index into buffers that grow
// to what the entry needs.
int EnumEntry(void* key, uint32_t index, bool values, std::vector<wchar_t>& name, std::vector<uint8_t>* data,
              uint32_t& type, uint32_t& dataBytes) {
  // Loops rather than retrying once, because another thread can change the entry between calls. A
  // 1024-unit name misses the first buffer: the call reports 1025, the buffer is resized and the
  // next pass fits.
  for (;;) {
    auto nameChars = static_cast<uint32_t>(name.size());
    dataBytes = data == nullptr ? 0 : static_cast<uint32_t>(data->size());
    const int rc = values ? system::RegEnumValue(key, index, name.data(), &nameChars, &type,
                                                 data == nullptr ? nullptr : data->data(), &dataBytes)
                          : system::RegEnumKey(key, index, name.data(), &nameChars);
    if (rc != kRegMoreData) return rc;
    const bool nameGrows = nameChars > name.size();
    const bool dataGrows = data != nullptr && dataBytes > data->size();
    // With nothing to enlarge, another pass would only repeat the same answer.
    if (!nameGrows && !dataGrows) return rc;
    if (nameGrows) name.resize(nameChars);
    if (dataGrows) data->resize(dataBytes);
  }
}

void CopyFallback(wchar_t* buffer, uint32_t bufferChars, const wchar_t* fallback) {
  if (bufferChars == 0) return;
  const std::wstring_view text = fallback == nullptr ? std::wstring_view() : std::wstring_view(fallback);
  // Leaves room for the terminator: hello in 4 units becomes hel. The zero case has returned
  // already, so bufferChars - 1 cannot wrap.
  const size_t n = std::min<size_t>(text.size(), bufferChars - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

}  // namespace

// Memory.

void lockAlloc(uint64_t size) {
  if (size > UINT64_MAX - pageSize) return;
  // Adds between 1 byte and a full page: with 4096-byte pages, 100 becomes 4096 and 4096 becomes
  // 8192. lockFree must use the same formula, or a pair of calls would not restore the limits.
  const uint64_t n = size + pageSize - size % pageSize;
  uint64_t minimum = 0, maximum = 0;
  platform::GetWorkingSet(minimum, maximum);
  if (maximum > UINT64_MAX - n) return;
  platform::SetWorkingSet(minimum + n, maximum + n);
}

void lockFree(uint64_t size) {
  if (size > UINT64_MAX - pageSize) return;
  const uint64_t n = size + pageSize - size % pageSize;
  uint64_t minimum = 0, maximum = 0;
  platform::GetWorkingSet(minimum, maximum);
  // Lowering below zero would wrap to a huge limit; the request fails instead.
  if (minimum < n) return;
  platform::SetWorkingSet(minimum - n, maximum - n);
}

bool GetWorkingSetSize(uint64_t& minimum, uint64_t& maximum) {
  platform::GetWorkingSet(minimum, maximum);
  return true;
}

void* virtAlloc(uint64_t size) { return platform::VirtualAllocate(size); }

void virtFree(void* address, uint64_t) { platform::VirtualRelease(address); }

// Registry.

int RegOpenKey(void* root, const wchar_t* subKey, uint32_t access, void*& key) {
  return system::RegOpen(root, subKey, access, &key);
}
int RegCreateKey(void* root, const wchar_t* subKey, uint32_t access, void*& key) {
  return system::RegCreate(root, subKey, access, &key);
}
int RegCloseKey(void* key) { return system::RegClose(key); }
int RegSetValue(void* key, const wchar_t* valueName, uint32_t type, const void* data, uint32_t bytes) {
  return system::RegSetValue(key, valueName, type, static_cast<const uint8_t*>(data), bytes);
}
int RegQueryInfoKey(void* key, uint32_t& subKeys, uint32_t& values) {
  return system::RegQueryInfo(key, &subKeys, &values);
}

// An empty sub-key path means the given root itself, which is then used without being closed.
// Values go first, then each sub-key by recursion. Target values of the same name are overwritten
// and others stay; a failed write returns at once and leaves in place what was already copied.
int RegCopy(void* sourceRoot, const wchar_t* sourceSubKey, void* targetRoot, const wchar_t* targetSubKey) {
  CKey source(sourceRoot);
  if (!Empty(sourceSubKey))
    if (int rc = source.Open(sourceRoot, sourceSubKey, kKeyRead); rc != kRegOk) return rc;
  CKey target(targetRoot);
  if (!Empty(targetSubKey))
    if (int rc = target.Create(targetRoot, targetSubKey, kKeyWrite); rc != kRegOk) return rc;
  // Buffers grow to each value's name and data, so no value is left behind for its size.
  std::vector<wchar_t> name(kFirstNameChars);
  std::vector<uint8_t> data(kFirstDataBytes);
  uint32_t type = 0, bytes = 0;
  for (uint32_t i = 0; EnumEntry(source.get(), i, true, name, &data, type, bytes) == kRegOk; ++i)
    if (int rc = system::RegSetValue(target.get(), name.data(), type, data.data(), bytes); rc != kRegOk) return rc;
  for (uint32_t i = 0; EnumEntry(source.get(), i, false, name, nullptr, type, bytes) == kRegOk; ++i) {
    const std::wstring sub(name.data());
    if (int rc = RegCopy(source.get(), sub.c_str(), target.get(), sub.c_str()); rc != kRegOk) return rc;
  }
  return kRegOk;
}

int RegDeleteKeyExW(void* root, const wchar_t* path) {
  // An empty path (or one ending in a backslash) would empty the base key itself before the
  // deletion fails: refuse it up front.
  if (Empty(path)) return kRegInvalidParameter;
  const std::wstring_view whole(path);
  // Only the first backslash splits: a\b\c opens a and keeps b\c as sub, which both RegOpen and
  // RegDeleteKey take as a path. Without a backslash, root itself is the base.
  const size_t cut = whole.find(L'\\');
  CKey base(root);
  std::wstring sub(whole);
  if (cut != std::wstring_view::npos) {
    const std::wstring parent(whole.substr(0, cut));
    sub = std::wstring(whole.substr(cut + 1));
    if (sub.empty()) return kRegInvalidParameter;
    if (int rc = base.Open(root, parent.c_str(), kKeyAllAccess); rc != kRegOk) return rc;
  }
  {
    // This block closes the handle before the key is deleted. Emptying comes first because
    // RegDeleteKey refuses a key that still has sub-keys.
    CKey key;
    if (int rc = key.Open(base.get(), sub.c_str(), kKeyAllAccess); rc != kRegOk) return rc;
    if (int rc = RegEmptyKey(key.get()); rc != kRegOk) return rc;
  }
  return system::RegDeleteKey(base.get(), sub.c_str());
}

int RegEmptyKey(void* key) {
  std::vector<wchar_t> name(kFirstNameChars);
  uint32_t type = 0, bytes = 0;
  // Index 0 each time, as a deletion moves the next value down to it; counting up would skip every
  // second one.
  while (EnumEntry(key, 0, true, name, nullptr, type, bytes) == kRegOk)
    if (int rc = system::RegDeleteValue(key, name.data()); rc != kRegOk) return rc;
  while (EnumEntry(key, 0, false, name, nullptr, type, bytes) == kRegOk) {
    const std::wstring sub(name.data());
    // Comes back to RegEmptyKey for the sub-key before deleting it, so recursion goes as deep as
    // the tree.
    if (int rc = RegDeleteKeyExW(key, sub.c_str()); rc != kRegOk) return rc;
  }
  return kRegOk;
}

int RegDeleteValueEx(void* root, const wchar_t* subKey, const wchar_t* valueName) {
  if (Empty(subKey)) return system::RegDeleteValue(root, valueName);
  CKey key;
  if (int rc = key.Open(root, subKey, kReadSetValue); rc != kRegOk) return rc;
  return system::RegDeleteValue(key.get(), valueName);
}

int RegGetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& value,
                     uint32_t fallback) {
  CKey key;
  if (int rc = key.Open(root, subKey, kKeyRead); rc != kRegOk) {
    value = fallback;
    return rc;
  }
  uint8_t data[4];
  // Seeded with the caller's value because a stored value shorter than 4 bytes replaces only the
  // first ones: on a little-endian machine, a single stored byte 0x05 over 0x11223344 gives
  // 0x11223305. A longer value yields kRegMoreData and so the fallback.
  std::memcpy(data, &value, 4);
  uint32_t bytes = 4;
  const int rc = system::RegQueryValue(key.get(), valueName, nullptr, data, &bytes);
  if (rc != kRegOk) {
    value = fallback;
  } else {
    std::memcpy(&value, data, 4);
  }
  return rc;
}

uint32_t RegGetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t fallback) {
  // The starting value matters: bytes that a short stored value does not cover come from here.
  uint32_t value = fallback;
  RegGetValueDWORD(root, subKey, valueName, value, fallback);
  return value;
}

int RegGetValueStr(void* root, const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                   uint32_t bufferChars, const wchar_t* fallback) {
  CKey key;
  if (int rc = key.Open(root, subKey, kKeyRead); rc != kRegOk) {
    CopyFallback(buffer, bufferChars, fallback);
    return rc;
  }
  // The size first, so that the read never needs more room than the value holds.
  uint32_t bytes = 0;
  int rc = system::RegQueryValue(key.get(), valueName, nullptr, nullptr, &bytes);
  std::vector<uint8_t> data;
  if (rc == kRegOk) {
    // Compared in 64 bits so the doubling cannot wrap. Five bytes make 3 units, the odd last byte
    // included, and so pass with bufferChars 3.
    if (bytes > uint64_t{bufferChars} * 2) {
      rc = kRegMoreData;
    } else {
      data.resize(bytes);
      // bytes is the capacity going in and the actual size coming out. A value that grew since the
      // first query fails with kRegMoreData; one that shrank is read at its new length.
      rc = system::RegQueryValue(key.get(), valueName, nullptr, data.data(), &bytes);
    }
  }
  if (rc == kRegOk) {
    // UTF-16 little-endian units as stored; an odd last byte is a unit of its own.
    const size_t units = (size_t{bytes} + 1) / 2;
    for (size_t u = 0; u < units; ++u) {
      const unsigned hi = 2 * u + 1 < bytes ? data[2 * u + 1] : 0u;
      buffer[u] = static_cast<wchar_t>(data[2 * u] | hi << 8);
    }
    // Stored text may lack a terminator. In a 4-unit buffer, abc with its zero fills all 4 and is
    // accepted, while abcd without one falls back. Testing units == 0 first keeps units - 1 from
    // wrapping when bufferChars is 0.
    if (units < bufferChars) {
      buffer[units] = 0;
    } else if (units == 0 || buffer[units - 1] != 0) {
      rc = kRegMoreData;  // no room left for the terminator
    }
  }
  if (rc != kRegOk) CopyFallback(buffer, bufferChars, fallback);
  return rc;
}

int RegGetValueType(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t& type) {
  CKey key;
  if (int rc = key.Open(root, subKey, kKeyRead); rc != kRegOk) return rc;
  uint32_t found = 0;
  const int rc = system::RegQueryValue(key.get(), valueName, &found, nullptr, nullptr);
  if (rc == kRegOk) type = found;
  return rc;
}

int RegSetValueDWORD(void* root, const wchar_t* subKey, const wchar_t* valueName, uint32_t value) {
  CKey key;
  // Creates rather than opens, so a missing path is built before the value is set.
  if (int rc = key.Create(root, subKey, kKeyAllAccess); rc != kRegOk) return rc;
  uint8_t data[4];
  std::memcpy(data, &value, 4);
  return system::RegSetValue(key.get(), valueName, kRegDword, data, 4);
}

int RegSetValueStr(void* root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text) {
  CKey key;
  if (int rc = key.Create(root, subKey, kKeyAllAccess); rc != kRegOk) return rc;
  const std::wstring_view units = text == nullptr ? std::wstring_view() : std::wstring_view(text);
  // Two bytes per unit plus a zeroed terminator: AB becomes 41 00 42 00 00 00, and null text just
  // two zero bytes.
  std::vector<uint8_t> data((units.size() + 1) * 2, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    const auto u = static_cast<uint32_t>(units[i]);
    data[2 * i] = static_cast<uint8_t>(u);
    data[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  if (data.size() > UINT32_MAX) return kRegInvalidParameter;
  return system::RegSetValue(key.get(), valueName, kRegSz, data.data(), static_cast<uint32_t>(data.size()));
}

// Shared memory.

CSharedMemory::~CSharedMemory() { Destroy(); }

bool CSharedMemory::CreateRandom(const wchar_t* prefix, uint32_t size) {
  Destroy();
  if (Empty(prefix)) return false;
  std::random_device random;
  // The first attempt uses the bare prefix; a random number is appended only once a name proves
  // taken.
  std::wstring name = prefix;
  for (uint32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
    platform::SMapping* mapping = nullptr;
    const auto result = platform::CreateMapping(toutf8(name), size, mapping);
    if (result == platform::ECreateResult::NameTaken) {
      // Created exclusively, so a name another process takes meanwhile is simply retried.
      name = prefix + std::to_wstring(random());
      continue;
    }
    if (result != platform::ECreateResult::Created) break;
    // Stored before the view is mapped, so Destroy can close the mapping if MapView fails.
    mapping_ = mapping;
    name_ = name;
    buffer_ = platform::MapView(mapping);
    if (buffer_ == nullptr) break;
    return true;
  }
  Destroy();
  return false;
}

bool CSharedMemory::Open(const wchar_t* name) {
  // Runs before name is read, so name must not be the string this object's own GetSysName
  // returned, which is freed here.
  Destroy();
  if (name == nullptr) return false;
  name_ = name;
  auto* mapping = platform::OpenMapping(toutf8(name_));
  if (mapping != nullptr) {
    mapping_ = mapping;
    buffer_ = platform::MapView(mapping);
    if (buffer_ != nullptr) return true;
  }
  Destroy();
  return false;
}

// Returns the object to its empty state. Each member is reset after its release, so a later call,
// such as the destructor's, does not release the same thing twice.
void CSharedMemory::Destroy() {
  system::SysFreeString(sysName_);
  sysName_ = nullptr;
  name_.clear();
  platform::CloseMapping(static_cast<platform::SMapping*>(mapping_));
  mapping_ = nullptr;
  buffer_ = nullptr;
}

wchar_t* CSharedMemory::GetSysName() {
  if (name_.empty()) return nullptr;
  // Allocated on first request and kept, so repeated calls return the same pointer. The object
  // owns it: Destroy frees it and callers must not.
  if (sysName_ == nullptr) sysName_ = system::SysAllocString(name_.c_str());
  return sysName_;
}

uint32_t SysStringLen(const wchar_t* text) { return system::SysStringLen(text); }

// COM scope.

CCOMScope::CCOMScope(uint32_t flags) : result_(system::CoInitializeEx(flags)) {}

CCOMScope::~CCOMScope() {
  // Negative results are failures by the HRESULT convention; only a successful initialisation is
  // to be balanced.
  if (result_ >= 0) system::CoUninitialize();
}

// Stopwatch.

CStopwatch::CStopwatch() : frequency_(platform::kPerformanceFrequency) {}

void CStopwatch::Start() {
  // A repeated Start must not move started_, or the time running so far would be lost.
  if (running_) return;
  started_ = platform::PerformanceCounter();
  running_ = true;
}

void CStopwatch::Stop() {
  if (!running_) return;
  accumulated_ += platform::PerformanceCounter() - started_;
  running_ = false;
}

void CStopwatch::Reset() {
  running_ = false;
  started_ = 0;
  accumulated_ = 0;
}

void CStopwatch::Restart() {
  started_ = platform::PerformanceCounter();
  accumulated_ = 0;
  running_ = true;
}

double CStopwatch::elapsed() const {
  // Includes the current stretch without storing it, so reading leaves the count undisturbed.
  const int64_t ticks = running_ ? accumulated_ + platform::PerformanceCounter() - started_ : accumulated_;
  return static_cast<double>(ticks) * (1.0 / static_cast<double>(frequency_));
}

double CStopwatch::Lap() {
  // A stopped watch reports its total and keeps it; no new lap begins.
  if (!running_) return static_cast<double>(accumulated_) * (1.0 / static_cast<double>(frequency_));
  // One reading both ends this lap and begins the next, so no ticks fall between them. With
  // accumulated_ 300, started_ 1000 and now 1500, the lap is 800 ticks and the next counts from
  // 1500.
  const int64_t now = platform::PerformanceCounter();
  const double result = static_cast<double>(now + accumulated_ - started_) * (1.0 / static_cast<double>(frequency_));
  started_ = now;
  accumulated_ = 0;
  return result;
}

}  // namespace tqa
