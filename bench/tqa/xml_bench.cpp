// Loading a generated 20 MB document beside `xmllint --noout` on the same file. Both
// sides read the file from disk: ours through the native file system, xmllint as the
// process it is (its start-up included, a few milliseconds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqa/xmlfile.h"

namespace {

// The generated file, removed at exit.
struct Document {
  std::string path;
  ~Document() { std::remove(path.c_str()); }
};

const std::string& DocumentPath() {
  // Built on the first call and shared by both benchmarks, which ask for the path before their
  // loops, so generation is not timed. The static's destructor deletes the file at exit.
  static const Document document{[] {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps runs going on at the same time from sharing a file.
    std::string p = std::string(tmp ? tmp : "/tmp") + "/xml_bench_" + std::to_string(getpid()) + ".xml";
    tqa::CXMLFile doc;
    doc.Insert(new tqa::CXMLFile::CNode(tqa::CXMLFile::CNode::ProcessingInstruction, "xml",
                                        {{"version", "1.0"}, {"encoding", "UTF-8"}}),
               true);
    doc.Insert(new tqa::CXMLFile::CNode("workspace"), true);
    tqa::CMemFile out;
    // The size changes only when the document is saved, so the loop can end only straight after a
    // save, with out holding every group made so far.
    for (int i = 0; out.GetSize() < 20'000'000; ++i) {
      auto group = new tqa::CXMLFile::CNode(
          "roi", {{"name", "region " + std::to_string(i)}, {"kind", i % 3 ? "rect" : "poly"}});
      for (int k = 0; k < 8; ++k)
        group->InsertChild(new tqa::CXMLFile::CNode(
                               "point", {{"x", std::to_string(i * 7 + k)}, {"y", std::to_string(k * 13)}},
                               "t &amp; " + std::to_string(k)),
                           false);
      // The declaration was inserted first and workspace after it, so root->next is workspace, and
      // each group goes under it.
      doc.root->next->InsertChild(group, false);
      // Saves at i = 999, 1999 and so on, since each save writes the whole document again.
      // Emptying out and rewinding first keeps the new text from following the old.
      if (i % 1000 == 999) {
        out.SetSize(0);
        out.SeekToBegin();
        doc.Save(&out);
      }
    }
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
    return p;
  }()};
  return document.path;
}

void BM_LoadDocument(benchmark::State& state) {
  const std::string& path = DocumentPath();
  const std::wstring wide = tqa::towide(path);
  const int64_t bytes = static_cast<int64_t>(tqa::fileSystem()->GetInfo(wide).size);
  for (auto _ : state) {
    // A new object per pass, so freeing the parsed tree is timed along with loading it.
    tqa::CXMLFile doc;
    if (!doc.Load(wide)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc.root);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_XmllintNoout(benchmark::State& state) {
  // The quotes keep a path with spaces as one argument for the shell that std::system starts.
  const std::string command = "xmllint --noout '" + DocumentPath() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
}

}  // namespace

// Wall time for both, because xmllint works in a child process whose processor time is not charged
// to this one.
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime();
