// The format registry over scripted formats: registration, the choice of a format for
// writing, creating at a path, file sets, and probing and opening a stream.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/imagerfilefactoryimpl.h"
#include "logcapture.h"
#include "mockformat.h"
#include "mockrecording.h"
#include "refusal_checks.h"
#include "support.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqareduce/reduceobjectarray.h"

using tqa::file::CImagerFileFactoryImpl;
using tqa::file::IImagerFile;
using Score = IImagerFile::ECanCreateResult;

namespace {

// What format N does, set by each test.
enum class EStreamOpen { Refuse, Take, Drop };
// The defaults make a format that claims nothing (both probes say no, the score is None) but
// succeeds at whatever it is then asked to do. A test therefore only switches on the acceptance it
// needs and the failure it is about.
struct SScript {
  bool acceptsStream = false;
  bool acceptsPath = false;
  bool opensPath = true;
  EStreamOpen openStream = EStreamOpen::Take;
  Score score = Score::None;
  bool createSucceeds = true;
  std::wstring extension = L".seq";
  bool hasFileSet = false;
  bool fileSetResult = true;
};
// Indexed by the template argument of CFormat. The state is global because the hooks are static
// functions registered as plain pointers, with no object of their own to read a script from.
std::array<SScript, 4> scripts;
// What the formats were asked, in order.
std::vector<std::string> asked;
// The path the last Create at a path was given, with whatever the factory appended to it. It stays
// empty when no format's Create was reached, and is set even when that Create then fails.
std::wstring createdAt;

// Each N is a type of its own with its own static hooks, so one factory can hold several scripted
// formats at once, and a dynamic_cast on the returned file tells which of them made it.
template <int N>
class CFormat : public tqatest::CPlainFormat {
 public:
  const char* GetName() override { return "format"; }
  bool Open(std::unique_ptr<tqa::IFile>&& file, uint32_t) override {
    asked.push_back("open stream " + std::to_string(N));
    // The stream arrives as an rvalue reference, so it remains the caller's until the body moves
    // or resets it. Refuse returns false with the pointer still set, Take empties it and returns
    // true, and Drop empties it and returns false.
    switch (scripts[N].openStream) {
      case EStreamOpen::Refuse:
        return false;
      case EStreamOpen::Take:
        file_ = std::move(file);
        return true;
      case EStreamOpen::Drop:
        // The stream is destroyed here, which leaves the caller with a null pointer and a failure:
        // nothing is left to offer to the next format.
        file.reset();
        return false;
    }
    // The switch returns for each of the three enumerators, so this is reached only by a value
    // outside them.
    return false;
  }
  bool Open(tqa::IFileSystem*, const std::wstring&, uint32_t) override {
    asked.push_back("open path " + std::to_string(N));
    return scripts[N].opensPath;
  }
  bool Create(tqa::IFileSystem*, const std::wstring& path, tqa::reduce::CReduceObjectArray&, uint32_t) override {
    // Recorded before the scripted result is returned, so a test can see the path of a failed
    // attempt too.
    createdAt = path;
    return scripts[N].createSucceeds;
  }
  bool Create(std::unique_ptr<tqa::IFile>&& file, tqa::reduce::CReduceObjectArray&, uint32_t) override {
    // A refusal comes before the move, so the caller still owns the stream afterwards.
    if (!scripts[N].createSucceeds) return false;
    file_ = std::move(file);
    return true;
  }
  tqa::IFile* file() override { return file_.get(); }

  // The hooks. A stream probe moves the stream and flips its byte order on purpose.
  static bool CanOpenFile(tqa::IFile* file, uint32_t) {
    asked.push_back("probe stream " + std::to_string(N));
    // Formats 0, 1 and 2 leave the stream at 1, 4 and 7. The tests that check the position start
    // from 17 or 5, so a position that was not put back can't pass for the original one.
    file->SetPosition(N * 3 + 1);
    // An even number of flips cancels out, so an unchanged byte order alone does not prove that it
    // was put back. The tests check it together with the position, which each probe sets outright.
    file->swapBytes = !file->swapBytes;
    return scripts[N].acceptsStream;
  }
  static bool CanOpen(tqa::IFileSystem*, const std::wstring&, uint32_t) {
    asked.push_back("probe path " + std::to_string(N));
    return scripts[N].acceptsPath;
  }
  static Score CanCreate(tqa::reduce::CReduceObjectArray&, uint32_t) { return scripts[N].score; }
  static std::wstring GetDefaultExtension(tqa::reduce::CReduceObjectArray&, uint32_t) { return scripts[N].extension; }
  static bool GetFileSet(std::vector<std::wstring>& files, tqa::IFileSystem*, const std::wstring& path, uint32_t) {
    // The entry carries N, so path /r gives "/r#1" from format 1 and shows who answered. It is
    // added even when the scripted result is false, which lets a test see what the list holds
    // after a failure.
    files.push_back(path + L"#" + std::to_wstring(N));
    return scripts[N].fileSetResult;
  }

 private:
  std::unique_ptr<tqa::IFile> file_;
};

template <int N>
bool Register(CImagerFileFactoryImpl& factory, const std::string& name, bool withFileSet = false) {
  using F = CFormat<N>;
  // The template argument selects the script and the hooks, while the name is only what the
  // factory files them under; the same N may be registered under several names. Without
  // withFileSet the last hook is null, which is a case the factory has to handle itself.
  return factory.Register(name, &tqa::file::CImagerFileFactory::CreateInstance<F>,
                          &tqa::file::CImagerFileFactory::DestroyInstance<F>, &F::CanOpen, &F::CanOpenFile,
                          &F::CanCreate, &F::GetDefaultExtension, withFileSet ? &F::GetFileSet : nullptr);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty factory,
// separate from the registry that imagerFileFactory() returns.
class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts and the two records are globals and outlive the fixture. Without this reset, the
    // settings of one test would still be in force in the next.
    scripts = {};
    asked.clear();
    createdAt.clear();
  }
  // Three formats, registered as 0, 1 and 2 under these names.
  void RegisterThree(const char* a = "A", const char* b = "B", const char* c = "C") {
    // The order matters: script index and registration order agree, and tests rely on that when
    // they expect the first registered format to win or to be probed first. A failed ASSERT leaves
    // only this helper, not the test that called it.
    ASSERT_TRUE(Register<0>(factory, a));
    ASSERT_TRUE(Register<1>(factory, b));
    ASSERT_TRUE(Register<2>(factory, c));
  }
  std::string Chosen(const char* format) {
    // The records are empty and the flags 0 because the scripted CanCreate looks at neither; the
    // score alone decides. A null format means that no name was requested.
    const auto* entry = factory.ChooseWritableFormat(records, 0, format);
    return entry == nullptr ? "none" : entry->name;
  }

  CImagerFileFactoryImpl factory;
  tqa::reduce::CReduceObjectArray records;
};

}  // namespace

TEST_F(Factory, RegisterRefusesADuplicateNameSilently) {
  tqatest::LogCapture log;
  EXPECT_TRUE(Register<0>(factory, "QMS"));
  // The name alone decides: the hooks here belong to another format, and the registration is still
  // refused.
  EXPECT_FALSE(Register<1>(factory, "QMS"));
  EXPECT_TRUE(Register<1>(factory, "qms"));  // another letter case is another name
  EXPECT_EQ(log.Take(), "");
  // Seeded to show that formats() replaces what the list held.
  std::vector<std::string> names = {"left over"};
  factory.formats(names);
  EXPECT_EQ(names, (std::vector<std::string>{"QMS", "qms"}));
}

TEST_F(Factory, RegisterRefusesCanCreateWithoutAnExtensionAndSaysSoOnce) {
  using F = CFormat<0>;
  tqatest::LogCapture log;
  // The only hook given is CanCreate. A format that offers to write must also supply an extension,
  // since creating at a path appends one.
  EXPECT_FALSE(factory.Register("ZVW", &tqa::file::CImagerFileFactory::CreateInstance<F>, nullptr, nullptr, nullptr,
                                &F::CanCreate, nullptr, nullptr));
  EXPECT_EQ(log.Take(), "CImagerFileFactory::Register(ZVW): Error: CanCreate is not NULL, but GetDefaultExtension "
                        "is NULL.\r\n");
  // The refused registration must leave nothing behind; the name is free again, which is why the
  // registration below under the same name succeeds.
  std::vector<std::string> names;
  factory.formats(names);
  EXPECT_TRUE(names.empty());
  // Without either hook, or with only the extension, the format registers.
  EXPECT_TRUE(factory.Register("ZVW", nullptr, nullptr, nullptr, nullptr, nullptr, &F::GetDefaultExtension, nullptr));
}

TEST_F(Factory, FormatListsAndPreferences) {
  using F = CFormat<0>;
  ASSERT_TRUE(Register<0>(factory, "TIFF"));
  // Registered without CanCreate, so it can open but not write: it appears in formats() and is
  // missing from writableFormats().
  ASSERT_TRUE(factory.Register("RO", &tqa::file::CImagerFileFactory::CreateInstance<F>, nullptr, &F::CanOpen, nullptr,
                               nullptr, nullptr, nullptr));
  ASSERT_TRUE(Register<1>(factory, "QMS"));
  // Unlike formats(), writableFormats() appends, so the seeded entry survives the first call and
  // is gone after the second.
  std::vector<std::string> names = {"kept"};
  factory.writableFormats(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "TIFF", "QMS"}));
  factory.formats(names);
  EXPECT_EQ(names, (std::vector<std::string>{"TIFF", "RO", "QMS"}));

  factory.formatPreference(names);
  EXPECT_EQ(names, (std::vector<std::string>{"TIFF", "QMS", "KVMOV", "SEQ-OSP"}));
  EXPECT_TRUE(factory.preferQmsFormat());
  factory.setFormatPreference({"FITS", "X"});
  // This replaces the whole preference list, not just the place of one name: FITS and X, set a
  // line earlier, are gone, and the result is the default list with QMS and KVMOV exchanged.
  factory.setPreferQmsFormat(false);
  EXPECT_FALSE(factory.preferQmsFormat());
  factory.formatPreference(names);
  EXPECT_EQ(names, (std::vector<std::string>{"TIFF", "KVMOV", "QMS", "SEQ-OSP"}));
  factory.setPreferQmsFormat(true);
  EXPECT_TRUE(factory.preferQmsFormat());
  factory.setFormatPreference({"FITS", "qms"});
  EXPECT_FALSE(factory.preferQmsFormat());  // exact names only
  // Reads the list out and sets it back, which must change nothing. The getter replaces the four
  // names still held from before, so exactly two remain.
  factory.formatPreference(names);
  factory.setFormatPreference(names);
  factory.formatPreference(names);
  EXPECT_EQ(names, (std::vector<std::string>{"FITS", "qms"}));
}

TEST_F(Factory, ChoiceOfTheFormatForWriting) {
  // The rule the table pins down: only the formats sharing the highest positive score are
  // candidates. Among them the requested name decides, then the first match in the preference
  // list, then registration order. In the first case TIFF scores 10 against 100 and drops out
  // although requested; of FITS and KVMOV, the default list names only KVMOV, so that one is
  // chosen.
  struct Case {
    const char* what;
    std::array<Score, 3> scores;
    std::vector<std::string> preference;  // empty: the default list
    const char* requested;
    std::string chosen;
  };
  // Lets the table give scores as plain numbers, including zero and a negative one, neither of
  // which qualifies a format.
  const auto s = [](int v) { return static_cast<Score>(v); };
  // Registered in this order: FITS, KVMOV, TIFF.
  const std::vector<Case> cases = {
      {"a lower score's name is not enough", {s(100), s(100), s(10)}, {}, "TIFF", "KVMOV"},
      {"a requested name ignoring case", {s(100), s(100), s(10)}, {}, "fits", "FITS"},
      {"no name: the preference list", {s(100), s(100), s(10)}, {}, nullptr, "KVMOV"},
      {"an unknown name: the preference list", {s(100), s(100), s(10)}, {}, "ZRK", "KVMOV"},
      {"the list names neither: registration order", {s(100), s(100), s(10)}, {"QMS"}, nullptr, "FITS"},
      {"preference names ignoring case", {s(100), s(100), s(10)}, {"kvmov"}, nullptr, "KVMOV"},
      {"one candidate whatever is requested", {s(10), s(100), s(10)}, {}, "FITS", "KVMOV"},
      {"the highest score", {s(10), s(50), s(100)}, {}, nullptr, "TIFF"},
      {"equal lower scores", {s(10), s(0), s(10)}, {"SEQ-OSP"}, nullptr, "FITS"},
      {"no positive score", {s(0), s(-5), s(0)}, {}, "FITS", "none"},
  };
  RegisterThree("FITS", "KVMOV", "TIFF");
  for (const Case& c : cases) {
    for (size_t i = 0; i < 3; ++i) scripts[i].score = c.scores[i];
    // Set on each turn because the factory keeps the list of the previous case. An empty
    // preference in the table stands for the default list, so the table can't express a list that
    // is really empty.
    factory.setFormatPreference(c.preference.empty() ? std::vector<std::string>{"TIFF", "QMS", "KVMOV", "SEQ-OSP"}
                                                     : c.preference);
    EXPECT_EQ(Chosen(c.requested), c.chosen) << c.what;
  }
}

TEST_F(Factory, DefaultExtensionAndCreateAtAPath) {
  RegisterThree();
  // A recognisable value, to show that the output argument is left alone when no format qualifies.
  std::wstring extension = L"untouched";
  EXPECT_FALSE(factory.GetDefaultExtension(extension, records, 0, nullptr));
  EXPECT_EQ(extension, L"untouched");
  EXPECT_EQ(factory.Create(nullptr, L"/data/rec", records, 0, nullptr), nullptr);
  // With every score at None no format is chosen, so no Create was called and no path recorded.
  EXPECT_EQ(createdAt, L"");

  scripts[1].score = Score::Full;
  scripts[1].extension = L".seq";
  EXPECT_TRUE(factory.GetDefaultExtension(extension, records, 0, nullptr));
  EXPECT_EQ(extension, L".seq");
  const auto file = factory.Create(nullptr, L"/data/rec", records, 0, nullptr);
  ASSERT_NE(file, nullptr);
  // Format 1 is the only one with a positive score, and the type of the returned object proves
  // that it was the one created.
  EXPECT_NE(dynamic_cast<CFormat<1>*>(file.get()), nullptr);
  EXPECT_EQ(createdAt, L"/data/rec.seq");
  // The extension is appended, never exchanged: a path that already ends in .fts becomes
  // /data/rec.fts.seq.
  EXPECT_NE(factory.Create(nullptr, L"/data/rec.fts", records, 0, nullptr), nullptr);
  EXPECT_EQ(createdAt, L"/data/rec.fts.seq");

  // The format is still chosen by its score, but its Create now fails, and the caller gets null
  // instead of a half-made file object.
  scripts[1].createSucceeds = false;
  EXPECT_EQ(factory.Create(nullptr, L"/data/rec", records, 0, nullptr), nullptr);
}

TEST_F(Factory, CreateIntoAStream) {
  RegisterThree();
  auto stream = tqa::CMemFile::Create();
  // Kept to compare identity later: ownership moves from one pointer to another, but the object
  // must stay the same.
  tqa::IFile* raw = stream.get();
  std::unique_ptr<tqa::IFile> file = std::move(stream);
  EXPECT_EQ(factory.Create(std::move(file), records, 0, nullptr), nullptr);
  EXPECT_EQ(file.get(), raw);  // nothing qualified: still the caller's

  // Any positive score is enough when no other format scores higher; Full is not required.
  scripts[2].score = Score::Partial;
  const auto created = factory.Create(std::move(file), records, 0, nullptr);
  ASSERT_NE(created, nullptr);
  // The format holds the very stream the caller passed in, not a copy of it.
  EXPECT_EQ(created->file(), raw);
}

TEST_F(Factory, FileSetIsDecidedByTheFirstAcceptingFormat) {
  ASSERT_TRUE(Register<0>(factory, "A", true));
  ASSERT_TRUE(Register<1>(factory, "B", true));
  ASSERT_TRUE(Register<2>(factory, "C", false));
  std::vector<std::wstring> files = {L"left over"};
  // No format accepts the path, so the answer is false, and the list is emptied all the same.
  EXPECT_FALSE(factory.GetFileSet(files, nullptr, L"/r", 0));
  EXPECT_TRUE(files.empty());

  // B and C both accept, and B comes first. Its false is final: C is not consulted as a fallback,
  // and the entry B added before failing stays in the list.
  scripts[1].acceptsPath = true;
  scripts[1].fileSetResult = false;
  scripts[2].acceptsPath = true;
  EXPECT_FALSE(factory.GetFileSet(files, nullptr, L"/r", 0));
  EXPECT_EQ(files, (std::vector<std::wstring>{L"/r#1"}));

  scripts[1].fileSetResult = true;
  EXPECT_TRUE(factory.GetFileSet(files, nullptr, L"/r", 0));
  // One entry and not two, because each call starts by emptying the list left from the call
  // before.
  EXPECT_EQ(files, (std::vector<std::wstring>{L"/r#1"}));

  scripts[1].acceptsPath = false;  // C accepts and has no hook: the path alone
  EXPECT_TRUE(factory.GetFileSet(files, nullptr, L"/r", 0));
  EXPECT_EQ(files, (std::vector<std::wstring>{L"/r"}));
}

TEST_F(Factory, OpenAPath) {
  RegisterThree();
  EXPECT_FALSE(factory.CanOpen(nullptr, L"/r", 0));
  EXPECT_EQ(factory.Open(nullptr, L"/r", 0), nullptr);
  scripts[1].acceptsPath = true;
  // Format 1 recognises the path but then fails to open it, so the walk has to go on to format 2.
  scripts[1].opensPath = false;
  scripts[2].acceptsPath = true;
  // CanOpen goes by the probes alone. It is true here on the word of format 1, whose Open would
  // fail.
  EXPECT_TRUE(factory.CanOpen(nullptr, L"/r", 0));
  // The CanOpen and Open calls above have recorded their own probes; only those of the next Open
  // are to be compared.
  asked.clear();
  const auto file = factory.Open(nullptr, L"/r", 0);
  EXPECT_NE(dynamic_cast<CFormat<2>*>(file.get()), nullptr);
  // Each format is probed and, if it accepts, opened before the next one is probed. The failure of
  // format 1 therefore shows up between the probes of 1 and 2.
  EXPECT_EQ(asked, (std::vector<std::string>{"probe path 0", "probe path 1", "open path 1", "probe path 2",
                                             "open path 2"}));
}

TEST_F(Factory, StreamProbesLeavePositionAndByteOrderAsTheyWere) {
  RegisterThree();
  // A format without a stream probe is passed over.
  ASSERT_TRUE(factory.Register("no probe", &tqa::file::CImagerFileFactory::CreateInstance<CFormat<3>>, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
  auto stream = tqa::CMemFile::Create();
  // Gives the stream enough bytes that the starting position 17 and the probes' positions 1, 4 and
  // 7 all lie inside it.
  ASSERT_TRUE(stream->WriteZeros(64));
  // Both byte orders are tried, so that resetting the flag to a fixed value could not pass for
  // putting back the one the caller had set.
  for (bool swap : {false, true}) {
    stream->SetPosition(17);
    stream->swapBytes = swap;
    std::unique_ptr<tqa::IFile> file = std::move(stream);
    EXPECT_FALSE(factory.CanOpen(file.get(), 0));
    EXPECT_EQ(factory.Open(std::move(file), 0), nullptr);
    // A stream that no format takes still belongs to the caller, even though it was passed with
    // std::move.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetPosition(), 17);
    EXPECT_EQ(file->swapBytes, swap);
    // Hands the stream back for the next round, since the move above left the original pointer
    // empty. The downcast holds because the object was created as a CMemFile.
    stream.reset(static_cast<tqa::CMemFile*>(file.release()));
  }
  // The cast selects the stream overload. The answer must come before any probe runs, because the
  // scripted probes use the pointer without checking it.
  EXPECT_FALSE(factory.CanOpen(static_cast<tqa::IFile*>(nullptr), 0));
}

TEST_F(Factory, OpenAStream) {
  RegisterThree();
  auto memory = tqa::CMemFile::Create();
  ASSERT_TRUE(memory->WriteZeros(64));
  // A position that none of the probes sets (they use 1, 4 and 7), so the check after opening is
  // meaningful.
  memory->SetPosition(5);
  tqa::IFile* raw = memory.get();
  std::unique_ptr<tqa::IFile> file = std::move(memory);

  // Accepted by a format whose Open refuses (or that has none over a stream), then by
  // one that takes it: each Open sees the stream as the caller left it.
  scripts[0].acceptsStream = true;
  scripts[0].openStream = EStreamOpen::Refuse;
  scripts[2].acceptsStream = true;
  EXPECT_TRUE(factory.CanOpen(file.get(), 0));
  asked.clear();
  const auto opened = factory.Open(std::move(file), 0);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->file(), raw);
  // The probe of format 2 had moved the stream to 7, and the scripted Open does not move it. The 5
  // found here is therefore what Open was given: the state is put back between a probe and the
  // Open that follows, not only at the end.
  EXPECT_EQ(raw->GetPosition(), 5);
  EXPECT_FALSE(raw->swapBytes);
  // Format 1 is probed and says no, so it has no open entry; the refusal of format 0 did not stop
  // the walk.
  EXPECT_EQ(asked, (std::vector<std::string>{"probe stream 0", "open stream 0", "probe stream 1", "probe stream 2",
                                             "open stream 2"}));
}

TEST_F(Factory, AFormatThatDropsTheStreamEndsTheWalk) {
  RegisterThree();
  scripts[0].acceptsStream = true;
  scripts[0].openStream = EStreamOpen::Drop;
  // Format 1 would take the stream, so its absence from the record below shows that the walk
  // stopped because the stream was gone, not for want of a willing format.
  scripts[1].acceptsStream = true;
  auto memory = tqa::CMemFile::Create();
  std::unique_ptr<tqa::IFile> file = std::move(memory);
  tqatest::LogCapture log;
  EXPECT_EQ(factory.Open(std::move(file), 0), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"probe stream 0", "open stream 0"}));
  // The message gives the name the format was registered under, "A", not the "format" that its
  // GetName returns.
  EXPECT_NE(log.Take().find("CImagerFileFactoryImpl::Open: Error: A failed and did not give the stream back."),
            std::string::npos);
}

TEST_F(Factory, OpenRawWithoutARecordingIsEmpty) {
  // The two overloads, one over a pair of streams and one over a pair of paths: empty streams and
  // a null file system both end in null.
  EXPECT_EQ(factory.OpenRaw(tqa::CMemFile::Create(), tqa::CMemFile::Create()), nullptr);
  EXPECT_EQ(factory.OpenRaw(nullptr, L"/a.raw", L"/a.inf"), nullptr);
}

TEST(ImagerFileFactory, TheProcessHasOne) {
  tqa::file::CImagerFileFactory* factory = tqa::file::imagerFileFactory();
  ASSERT_NE(factory, nullptr);
  // Repeated calls return the same object, so a setting changed through it, such as the format
  // preference, is seen by all its users in the process.
  EXPECT_EQ(tqa::file::imagerFileFactory(), factory);
  EXPECT_TRUE(tqa::file::LoadImagerFilePlugins());
}

// ---- the open path of the process's registry, every built-in format probing ----

namespace {

struct SKnownFile {
  std::string path;
  std::string kind;  // "opens", "refused" (a format knows it and declines), "unknown"
};

// Files of outside tools, and recordings the kit writes through every format it writes.
std::vector<SKnownFile> FilesOfEveryKind(const tqatest::TempDir& dir) {
  std::vector<SKnownFile> files;
  // The script writes its files into the directory and prints a file name and a kind for each,
  // separated by white space. A name containing a space would be split and throw the pairs out of
  // step.
  std::istringstream lines(tqatest::Peer("decline_files.py", {dir.path()}));
  for (SKnownFile f; lines >> f.path >> f.kind;) {
    // The script prints bare names; from here on the list holds full paths, which the expected log
    // lines are built from.
    f.path = dir.file(f.path);
    files.push_back(f);
  }
  std::vector<std::string> writable;
  tqa::file::imagerFileFactory()->writableFormats(writable);
  for (const std::string& format : writable) {
    tqatest::CMockRecording source;
    source.pixelType = tqa::kPixelTypeGrayscaleUInt16;
    tqa::reduce::CReduceObjectArray records;
    EXPECT_TRUE(source.GetReduceObjects(records));
    std::wstring extension;
    // False means that no format can write these records, so there is nothing to add for this
    // name.
    if (!tqa::file::imagerFileFactory()->GetDefaultExtension(extension, records, tqa::file::kFlagDecodedFrames,
                                                             format.c_str()))
      continue;
    const std::string base = dir.file("written-" + format);
    IImagerFile::SExtractOptions options;
    options.preferredFormat = format;
    const std::string path = base + tqa::toutf8(extension);
    // A format named only breaks ties: names that give the same format give one file.
    bool seen = false;
    // Compares from the last dot on, so files of the outside tools count as well: an extension
    // they already cover is not written again. Each path must contain a dot, or substr would
    // throw.
    for (const SKnownFile& f : files) seen = seen || f.path.substr(f.path.rfind('.')) == tqa::toutf8(extension);
    // Extract is given the path without an extension and the file is expected at base plus
    // extension. It stands last in the condition, so nothing is written for an extension already
    // seen.
    if (seen || !IImagerFile::Extract(&source, tqa::fileSystem(), tqa::towide(base), options)) continue;
    files.push_back({path, "opens"});
  }
  return files;
}

}  // namespace

// Opening through the process's registry, with every built-in format probing: a file no
// format knows gives one line that names it; a file a format knows and declines gives one
// line too, naming the file, the format and its reason, and nothing else; a file that
// opens gives none. No probe speaks for a format other than its own (a header probe once
// logged the header loader's complaint about every file that was not a header).
TEST(ImagerFileFactory, OpeningLogsOnlyWhatTheFileIsAndWhyItIsDeclined) {
  tqatest::TempDir dir;
  // The reason expected for each refused file, keyed by bare file name. A percent sign stands for
  // the full path, which is known only at run time because the directory is temporary.
  const std::map<std::string, std::string> refusals = {
      {"rgba.bmp", "Image: LoadBMP: a bitmap of 32 bits a pixel, compression 0, is not read (only uncompressed 24-bit "
                   "bitmaps are)"},
      {"cmyk.jpg", "Image: LoadJPEG: colour space 4 does not give RGB"},
      {"half.tif", "Image: LoadTIFF: 16-bit floating-point samples are not read: no element type holds them (32- and "
                   "64-bit ones are read)"},
      {"halfpages.tif", "Image: CMultiPageTIFFFile::Open: 16-bit floating-point samples are not read: no element type "
                        "holds them (32- and 64-bit ones are read)"},
      {"naxis1.fits", "FITS: CFITSImagerFile::CanOpen(%): a one-dimensional array (NAXIS 1) is not an image"},
      {"bitpix64.fits", "FITS: CFITSImagerFile::CanOpen(%): BITPIX 64 is not read (8, 16, 32, -32 and -64 are)"},
      {"extension.fits", "FITS: CFITSImagerFile::CanOpen(%): the primary header holds no image (NAXIS 0); images in "
                         "extensions are not read"},
      {"text.mat", "MAT: CMATImagerFile::CanOpen(%): the first matrix is a text matrix; only full real matrices of "
                   "doubles are read"},
      {"level5.mat", "MAT: CMATImagerFile::CanOpen(%): a MAT-file of Level 5 or later; only Level 4 files are read"},
      {"bigendian.mat", "MAT: CMATImagerFile::CanOpen(%): a big-endian Level 4 file; only little-endian ones are read"},
  };
  const std::vector<SKnownFile> files = FilesOfEveryKind(dir);
  EXPECT_GE(files.size(), 19u);  // the outside tools' files and two the kit wrote
  for (const SKnownFile& f : files) {
    const std::string name = f.path.substr(f.path.rfind('/') + 1);
    SCOPED_TRACE(name);
    // Stays empty for a file that opens, so the comparison below then demands that nothing at all
    // was logged.
    refusalcheck::Lines expected;
    const std::string prefix = "CImagerFileFactoryImpl::Open(" + f.path + "): ";
    if (f.kind == "refused") {
      // A file the script calls refused but that has no entry here ends the test with a clear
      // failure; without this check, at() would throw.
      ASSERT_EQ(refusals.count(name), 1u);
      std::string reason = refusals.at(name);
      // Replaces the first percent sign only, which is enough because no reason holds more than
      // one.
      if (const size_t at = reason.find('%'); at != std::string::npos) reason.replace(at, 1, f.path);
      expected.push_back(prefix + "no format opens the file: " + reason);
    } else if (f.kind == "unknown") {
      expected.push_back(prefix + "no format recognises the file");
    }
    tqatest::LogCapture log;
    const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(f.path), 0);
    // The whole list is compared, not searched, so one extra line from any probing format is a
    // failure.
    EXPECT_EQ(refusalcheck::LoggedLines(log.Take()), expected);
    EXPECT_EQ(opened != nullptr, f.kind == "opens");
    // Only the unrecognised files are opened a second time, as streams.
    if (f.kind != "unknown") continue;
    // The same through a stream, which has no name to give.
    tqatest::LogCapture streamLog;
    EXPECT_EQ(tqa::file::imagerFileFactory()->Open(tqa::CFile::Create(tqa::towide(f.path), tqa::OpenExisting | tqa::Read), 0),
              nullptr);
    EXPECT_EQ(refusalcheck::LoggedLines(streamLog.Take()),
              refusalcheck::Lines{"CImagerFileFactoryImpl::Open: no format recognises the stream"});
  }
}

// What a format logs while it opens a file it takes names the file: a picture whose text
// chunk fails its checksum opens, and libpng's warning about it comes with the path.
TEST(ImagerFileFactory, LinesOfTheFormatThatOpensAFileNameIt) {
  tqatest::TempDir dir;
  const std::string path = dir.file("warned.png");
  // The picture is 3 by 2 pixels of 8-bit RGB: each row is a filter byte 0 and nine sample bytes,
  // 0 to 8 and then 10 to 18. The checksums are computed except for the tEXt chunk, which gets a
  // fixed number. That chunk is ancillary, so libpng can warn and carry on, where a damaged
  // critical chunk would be an error.
  tqatest::Python(R"(
import struct, sys, zlib
def chunk(t, data, crc=None):
    c = zlib.crc32(t + data) & 0xffffffff if crc is None else crc
    return struct.pack('>I', len(data)) + t + data + struct.pack('>I', c)
raw = b''.join(b'\0' + bytes([r * 10 + x for x in range(9)]) for r in range(2))
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 2, 0, 0, 0)) +
                              chunk(b'tEXt', b'Comment\0hello', 12345) + chunk(b'IDAT', zlib.compress(raw)) +
                              chunk(b'IEND', b''))
)", {path});
  tqatest::LogCapture log;
  const auto opened = tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0);
  const refusalcheck::Lines lines = refusalcheck::LoggedLines(log.Take());
  EXPECT_NE(opened, nullptr);
  // Without this the loop below would pass on an empty list, and a lost warning would go
  // unnoticed.
  ASSERT_FALSE(lines.empty());
  // The path must appear in parentheses and quotes, as in ("/dir/warned.png"), on each line and
  // not just the first.
  for (const std::string& line : lines) EXPECT_NE(line.find("(\"" + path + "\")"), std::string::npos) << line;
}
