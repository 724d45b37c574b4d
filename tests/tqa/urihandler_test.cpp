// The scheme registry: "file:" forms, registered schemes in registration order, and
// paths left alone.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/urihandler.h"

namespace {

// A file system only told apart by its address.
class NamedFs : public tqa::CFileSystem {};

// Registries are never destroyed but by the process; private copies stay reachable.
tqa::CUriHandler& PrivateCopy() {
  static tqa::CUriHandler* copies[4];  // trivially destroyed: still reachable at exit
  static int count = 0;
  copies[count] = new tqa::CUriHandler(*tqa::CUriHandler::instance());
  return *copies[count++];
}

TEST(UriHandler, SchemesAndTheirPaths) {
  static NamedFs mem, ab, abc, longer;
  // A private copy keeps the process-wide registry empty for the file: cases below.
  tqa::CUriHandler& registry = PrivateCopy();
  registry.RegisterHandler(L"mem:", &mem);
  registry.RegisterHandler(L"ab:", &ab);
  registry.RegisterHandler(L"abc:", &abc);
  registry.RegisterHandler(L"abc:/x", &longer);  // shadowed by the earlier abc:
  registry.RegisterHandler(L"file:", &mem);      // never consulted
  struct Case {
    const wchar_t* in;
    tqa::IFileSystem* fs;
    const wchar_t* out;
  } cases[] = {
      {L"file:///C:/data/a.seq", tqa::fileSystem(), L"C:/data/a.seq"},
      {L"file://C:/a", tqa::fileSystem(), L"C:/a"},
      {L"file:/C:/a", tqa::fileSystem(), L"C:/a"},
      {L"file:C:\\a", tqa::fileSystem(), L"C:\\a"},
      {L"file://server/share/a", tqa::fileSystem(), L"server/share/a"},
      // A Unix path keeps its root.
      {L"file:///tmp/a", tqa::fileSystem(), L"/tmp/a"},
      {L"file:/tmp/a", tqa::fileSystem(), L"/tmp/a"},
      {L"file:////tmp", tqa::fileSystem(), L"//tmp"},
      {L"file:", tqa::fileSystem(), L""},
      {L"file:///", tqa::fileSystem(), L"/"},
      {L"file:///1:/a", tqa::fileSystem(), L"/1:/a"},
      {L"FILE:///C:/a", nullptr, L"FILE:///C:/a"},
      {L"mem://x/y", &mem, L"x/y"},
      {L"mem:/x", &mem, L"/x"},
      {L"mem:", &mem, L""},
      {L"abc:/x", &abc, L"/x"},
      {L"ab:///x", &ab, L"/x"},
      {L"/plain/path", nullptr, L"/plain/path"},
      {L"", nullptr, L""},
  };
  for (const auto& c : cases) {
    std::wstring uri = c.in;
    EXPECT_EQ(registry.GetHandler(uri), c.fs) << std::string(uri.begin(), uri.end());
    EXPECT_EQ(uri, c.out);
  }

  // A scheme without its colon registered first takes a longer one's paths.
  tqa::CUriHandler& bare = PrivateCopy();
  bare.RegisterHandler(L"ab", &ab);
  bare.RegisterHandler(L"abc:", &abc);
  std::wstring uri = L"abc:/x";
  EXPECT_EQ(bare.GetHandler(uri), &ab);
  EXPECT_EQ(uri, L"c:/x");
  // An empty scheme is a prefix of every path.
  bare.RegisterHandler(L"", &longer);
  uri = L"";
  EXPECT_EQ(bare.GetHandler(uri), &longer);
  uri = L"zz://q";
  EXPECT_EQ(bare.GetHandler(uri), &longer);
  EXPECT_EQ(uri, L"zz://q");
}

TEST(UriHandler, TheProcessRegistryIsOne) {
  EXPECT_EQ(tqa::CUriHandler::instance(), tqa::CUriHandler::instance());
  static NamedFs host;
  tqa::CUriHandler::instance()->RegisterHandler(L"host:", &host);
  std::wstring uri = L"host://a";
  EXPECT_EQ(tqa::CUriHandler::instance()->GetHandler(uri), &host);
  EXPECT_EQ(uri, L"a");
}

// Eight threads register 200 schemes each on the process registry while they resolve
// their own and a neighbour's, and a ninth assigns the registry to a private copy over
// and over: from its registration on, every scheme resolves to its file system, in the
// registry and in every later copy.
TEST(UriHandler, ConcurrentRegistrationAndResolution) {
  constexpr int kThreads = 8, kSchemes = 200;
  static NamedFs fs[kThreads];
  const auto scheme = [](int t, int i) { return L"thread" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L":"; };
  tqa::CUriHandler* registry = tqa::CUriHandler::instance();
  // Resolves scheme i of thread t and checks file system and remaining path.
  const auto resolves = [&](tqa::CUriHandler& r, int t, int i) {
    std::wstring uri = scheme(t, i) + L"//rest";
    return r.GetHandler(uri) == &fs[t] && uri == L"rest";
  };
  std::atomic<int> registered[kThreads] = {};
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const int next = (t + 1) % kThreads;
      for (int i = 0; i < kSchemes; ++i) {
        registry->RegisterHandler(scheme(t, i), &fs[t]);
        registered[t].store(i + 1, std::memory_order_release);
        if (!resolves(*registry, t, i) || !resolves(*registry, t, i / 2)) ++failures;
        const int theirs = registered[next].load(std::memory_order_acquire);
        if (theirs > 0 && !resolves(*registry, next, theirs - 1)) ++failures;
        // Never registered: the path stays as it is.
        std::wstring uri = scheme(t, kSchemes + i);
        if (registry->GetHandler(uri) != nullptr || uri != scheme(t, kSchemes + i)) ++failures;
      }
    });
  }
  std::thread copier([&] {
    tqa::CUriHandler& copy = PrivateCopy();
    start.arrive_and_wait();
    while (!done.load()) {
      int before[kThreads];
      for (int t = 0; t < kThreads; ++t) before[t] = registered[t].load(std::memory_order_acquire);
      copy = *registry;
      for (int t = 0; t < kThreads; ++t)
        if (before[t] > 0 && !resolves(copy, t, before[t] - 1)) ++failures;
    }
  });
  for (auto& th : threads) th.join();
  done = true;
  copier.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kSchemes; ++i) ASSERT_TRUE(resolves(*registry, t, i)) << t << " " << i;
}

}  // namespace
