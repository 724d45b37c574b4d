// Memory, string copies, arrays and delegates for hosts; heap and exception helpers
// for native callers.

#include "tqa/basics.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "tqa/flatguard.h"

namespace tqa {

namespace {

// The host installs its duplicators once, but nothing stops another thread from copying
// a string at the same time, so the pointers are atomics.
std::atomic<tqaDupStrFn> gDupStr{nullptr};
std::atomic<tqaDupStrFnW> gDupStrW{nullptr};

// Every copy the library makes itself is recorded here, and tqaStrFree frees only what
// it finds. Deciding by the duplicator installed at the time of the free would hand a
// host's block to free() once the host has reset its duplicator, or leak the library's
// own copies made before one was installed. A tag stored in front of each block would
// make the copies something other than plain malloc blocks, and reading in front of a
// host's pointer is out of bounds; a registry touches nothing it does not own.
class CCopyRegistry {
 public:
  void Add(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.insert(p);
  }
  bool Remove(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.erase(p) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<void*> blocks_;
};

// Never destroyed: hosts free strings from their own exit handlers.
CCopyRegistry& OwnCopies() {
  static CCopyRegistry* registry = new CCopyRegistry;
  return *registry;
}
CCopyRegistry& OwnWideCopies() {
  static CCopyRegistry* registry = new CCopyRegistry;
  return *registry;
}

template <class T, class H>
T* Of(H h) {
  return reinterpret_cast<T*>(h);
}

// An empty vector allocates nothing, so only the nothrow new can fail.
template <class Vector, class H>
H NewArray() {
  return reinterpret_cast<H>(new (std::nothrow) Vector());
}

// A null handle reads as an empty array.
template <class Vector, class H>
uint32_t SizeOf(H h) {
  return h != nullptr ? static_cast<uint32_t>(Of<Vector>(h)->size()) : 0;
}

template <class Vector, class H>
typename Vector::value_type At(H h, uint32_t index) {
  if (h == nullptr) return typename Vector::value_type();
  const Vector& v = *Of<Vector>(h);
  return index < v.size() ? v[index] : typename Vector::value_type();
}

// The host's duplicator when one is installed, else the library's own recorded copy.
template <class Ch, class Fn>
Ch* Duplicate(const Ch* text, const std::atomic<Fn>& hostFn, Ch* (*ownCopy)(const Ch*), CCopyRegistry& own) {
  if (!text) return nullptr;
  if (const Fn fn = hostFn.load(std::memory_order_acquire)) return fn(text);
  Ch* copy = ownCopy(text);
  if (copy && !flat::Guarded(false, [&] {
        own.Add(copy);
        return true;
      })) {
    // Unrecorded, tqaStrFree would never release it.
    std::free(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

void* Alloc(size_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Realloc(void* block, size_t size) { return std::realloc(block, size); }

SNameValuePair::SNameValuePair() = default;
SNameValuePair::SNameValuePair(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
SNameValuePair::SNameValuePair(const SNameValuePair& other) = default;
SNameValuePair& SNameValuePair::operator=(const SNameValuePair& other) {
  if (this != &other) {
    name = other.name;
    value = other.value;
  }
  return *this;
}
SNameValuePair::~SNameValuePair() = default;

void ThrowBadAllocException() { throw std::bad_alloc(); }
void ThrowException() { throw std::exception(); }
void ThrowInvalidArgumentException(const std::string& message) { throw std::invalid_argument(message); }
void ThrowLogicErrorException(const std::string& message) { throw std::logic_error(message); }
void ThrowOutOfRangeException(const std::string& message) { throw std::out_of_range(message); }
void ThrowRuntimeErrorException(const std::string& message) { throw std::runtime_error(message); }

}  // namespace tqa

using tqa::Of;

extern "C" {

void* tqaAlloc(uint32_t size) { return std::malloc(size); }

void tqaFree(void* block) {
  if (!block) return;
  // A host that returns one of the library's string copies here must not leave it
  // recorded: the address could later belong to a host's copy.
  tqa::flat::Guarded([&] {
    tqa::OwnCopies().Remove(block);
    tqa::OwnWideCopies().Remove(block);
  });
  std::free(block);
}

tqaByteArray tqaByteArray_Alloc(void) { return tqa::NewArray<std::vector<uint8_t>, tqaByteArray>(); }
void tqaByteArray_Free(tqaByteArray array) { delete Of<std::vector<uint8_t>>(array); }
uint32_t tqaByteArray_size(tqaByteArray array) { return tqa::SizeOf<std::vector<uint8_t>>(array); }
uint8_t tqaByteArray_at(tqaByteArray array, uint32_t index) {
  return tqa::At<std::vector<uint8_t>>(array, index);
}

tqaDoubleArray tqaDoubleArray_Alloc(void) { return tqa::NewArray<std::vector<double>, tqaDoubleArray>(); }
void tqaDoubleArray_Free(tqaDoubleArray array) { delete Of<std::vector<double>>(array); }
uint32_t tqaDoubleArray_size(tqaDoubleArray array) { return tqa::SizeOf<std::vector<double>>(array); }
double tqaDoubleArray_at(tqaDoubleArray array, uint32_t index) {
  return tqa::At<std::vector<double>>(array, index);
}

tqaStringArray tqaStringArray_Alloc(void) { return tqa::NewArray<std::vector<std::string>, tqaStringArray>(); }
void tqaStringArray_Free(tqaStringArray array) { delete Of<std::vector<std::string>>(array); }
uint32_t tqaStringArray_size(tqaStringArray array) { return tqa::SizeOf<std::vector<std::string>>(array); }
void tqaStringArray_Add(tqaStringArray array, const char* text) {
  if (array == nullptr) return;
  // A failed append leaves the array as it was.
  tqa::flat::Guarded([&] { Of<std::vector<std::string>>(array)->emplace_back(text ? text : ""); });
}
char* tqaStringArray_at(tqaStringArray array, uint32_t index) {
  if (array == nullptr) return tqaStrDup("");
  const auto& v = *Of<std::vector<std::string>>(array);
  return tqaStrDup(index < v.size() ? v[index].c_str() : "");
}

void tqaSetDupStrFn(tqaDupStrFn fn) { tqa::gDupStr.store(fn, std::memory_order_release); }
void tqaSetDupStrFnW(tqaDupStrFnW fn) { tqa::gDupStrW.store(fn, std::memory_order_release); }

char* tqaStrDup(const char* text) {
  return tqa::flat::Guarded(nullptr, [&] { return tqa::Duplicate(text, tqa::gDupStr, strdup, tqa::OwnCopies()); });
}

wchar_t* tqaStrDupW(const wchar_t* text) {
  return tqa::flat::Guarded(nullptr,
                            [&] { return tqa::Duplicate(text, tqa::gDupStrW, wcsdup, tqa::OwnWideCopies()); });
}

// A copy that cannot be looked up is not known to be the library's, so it stays.
void tqaStrFree(char* copy) {
  if (copy && tqa::flat::Guarded(false, [&] { return tqa::OwnCopies().Remove(copy); })) std::free(copy);
}

void tqaStrFreeW(wchar_t* copy) {
  if (copy && tqa::flat::Guarded(false, [&] { return tqa::OwnWideCopies().Remove(copy); })) std::free(copy);
}

// The callbacks are the host's; one that throws gives the empty, unowned delegate.
tqaDelegate tqaDelegate_Clone(tqaDelegate delegate) {
  return tqa::flat::Guarded(tqaDelegate{}, [&] {
    if (delegate.ops && delegate.ops->clone) delegate.context = delegate.ops->clone(delegate.context);
    return delegate;
  });
}

void tqaDelegate_Destroy(tqaDelegate delegate) {
  tqa::flat::Guarded([&] {
    if (delegate.ops && delegate.ops->destroy) delegate.ops->destroy(delegate.context);
  });
}

}  // extern "C"
