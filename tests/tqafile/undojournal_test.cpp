// The undo journal a change written in place leaves when it is killed, against every file
// it may meet: one table of journals that are the file's, that belong to another file
// (copied beside another recording of the same name, or left behind by a recording
// renamed away), that the file has moved past (brought back after a later change), that
// are cut short or damaged (before and after the file was written), forged with valid
// checks by someone who may not write the file, or that are no file at all (a link, a
// FIFO, a folder). The table runs over QMS, SEQ-OSP and SEQ-QRX recordings and a bare
// in-place change. Each case checks the file's bytes after the next open (unchanged
// unless the journal is provably the file's and whole), the one log line naming the file
// (also where a journal is applied), whether the journal stays or is set aside, and what
// the next update does.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bytes.h"
#include "faultsweep.h"
#include "logcapture.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/inplaceupdate.h"
#include "tqa/memfile.h"
#include "tqa/persistedarray.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqafile/seqospfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace {

namespace fs = std::filesystem;
namespace red = tqa::reduce;
using red::CReduceObjectArray;
using tqatest::Bytes;

std::shared_ptr<red::CWorkspaceReduceObject> Workspace(const std::string& text) {
  auto ws = std::make_shared<red::CWorkspaceReduceObject>();
  ws->workspaceText = text;
  ws->valid = true;
  ws->preset = static_cast<uint8_t>(-1);
  return ws;
}

// The record text of change n: each one longer than the last, so that it moves or grows
// the record and spans several pieces of the journal.
std::string Text(int n) { return std::string(700 + 150 * static_cast<size_t>(n), static_cast<char>('a' + n)); }

// ---- the recordings ---------------------------------------------------------------------

struct SFormat {
  const char* name;
  const char* file;  // the recording's name in its folder
  // Writes a recording at path: kind 0 the one the cases start from, 1 another, larger.
  std::function<void(const std::string& path, int kind)> make;
  // Opens the recording (which resolves a journal beside it); its result.
  std::function<bool(const std::string& path)> open;
  // Opens it and changes a record to version n; the change's result.
  std::function<bool(const std::string& path, int n)> change;
  // Every frame as its reader gives it, after their count; what fails where one does not
  // read.
  std::function<std::string(const std::string& path)> frames;
};

void MakeQms(const std::string& path, int kind) {
  CReduceObjectArray records;
  auto info = records.GetSourceInfoForStream(0, true);
  info->imageWidth = info->frameWidth = info->packetWidth = 4;
  info->imageHeight = info->frameHeight = info->packetHeight = 2;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  records.push_back(Workspace(std::string(300, 'w')));
  tqa::file::CQMSImagerFile qms;
  ASSERT_TRUE(qms.Create(std::make_unique<tqa::CMemFile>(), records, 0));
  for (int k = 0; k < 3 + 7 * kind; ++k) {
    Bytes px(16);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + k * 31 + 1);
    ASSERT_TRUE(qms.stream(0)->PutFrame(tqa::Span<const uint8_t>(px.data(), px.size()), 0,
                                        tqa::CDateTime::FromTimestampFiletime(130000000000000000 + k * 10000000LL,
                                                                              tqa::CDateTime::Utc, std::nullopt)));
  }
  std::unique_ptr<tqa::IFile> file = qms.ReleaseFile();
  tqatest::WriteFile(path, tqatest::Contents(*static_cast<tqa::CMemFile*>(file.get())));
}

void MakeSeqQrx(const std::string& path, int kind, size_t workspace = 300) {
  constexpr uint32_t kW = 4, kH = 3;
  CReduceObjectArray r;
  auto source = r.GetSourceInfo(true);
  source->valid = true;
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kW;
  source->imageHeight = kH;
  r.GetObjectOfType<red::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  auto camera = r.GetObjectOfType<red::CBrevixCameraInfoReduceObject>(-1, true);
  for (size_t k = 0; k < tqa::SBasicData::kSize; ++k) camera->basicData.bytes[k] = static_cast<uint8_t>(k * 5 + 1);
  camera->basicData.Set<uint16_t>(0, 0x0200);
  camera->basicData.Set<uint16_t>(22, 2);
  r.GetFrameInfo(0, true)->valid = true;
  r.push_back(Workspace(std::string(workspace, 'w')));
  tqa::file::CSEQQRXImagerFile seq;
  ASSERT_TRUE(seq.Create(tqa::fileSystem(), tqa::towide(path), r, 0));
  for (uint32_t n = 0; n < 3 + 5 * static_cast<uint32_t>(kind); ++n) {
    r.GetFrameInfo(0, false)->frameTime = tqa::CDateTime::FromTimestampFiletime(
        (1772366400LL + 11644473600LL) * 10000000LL + n * 2500000LL, tqa::CDateTime::Utc, std::nullopt);
    std::vector<uint16_t> p(kW * kH);
    for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint16_t>(0x1234 + n * 0x1111 + k * 0x0101);
    ASSERT_TRUE(seq.PutFrame(tqa::TypedImageView(p.data(), tqa::EDataType::UInt16, kW, kH), 0, r));
  }
  ASSERT_TRUE(seq.Finish());
  seq.Close();
}

// SEQ-OSP recordings from the independent writer of the layout, made once; the folder
// goes when GoogleTest tears its environments down, before the scratch folder is checked.
struct SOspFixtures : testing::Environment {
  void TearDown() override { dir.reset(); }
  std::unique_ptr<tqatest::TempDir> dir;
};

const std::string& OspFixtures() {
  static SOspFixtures* fixtures = [] {
    auto* f = new SOspFixtures;
    f->dir = std::make_unique<tqatest::TempDir>();
    tqatest::Peer("seqosp_layout.py", {"fixtures", f->dir->path()});
    testing::AddGlobalTestEnvironment(f);
    return f;
  }();
  return fixtures->dir->path();
}

void MakeSeqOsp(const std::string& path, int kind) {
  tqatest::WriteFile(path, tqatest::ReadFile(OspFixtures() + (kind == 0 ? "/cam32.seq" : "/row0.seq")));
}

void MakeBare(const std::string& path, int kind) {
  Bytes b(size_t{9000} + 30000 * static_cast<size_t>(kind));
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + kind);
  tqatest::WriteFile(path, b);
}

template <typename T>
bool Opened(const std::string& path) {
  T file;
  return file.Open(tqa::fileSystem(), tqa::towide(path), 0);
}

template <typename T>
bool ChangedWorkspace(const std::string& path, int n) {
  T file;
  return file.Open(tqa::fileSystem(), tqa::towide(path), 0) && file.UpdateReduceObject(Workspace(Text(n)));
}

bool ChangedFieldOfView(const std::string& path, int n) {
  tqa::file::CSEQImagerFile seq;
  if (!seq.Open(tqa::fileSystem(), tqa::towide(path), 0)) return false;
  auto fov = std::make_shared<red::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 40.0 + n;
  fov->iVFov = 30.0 - n;
  return seq.UpdateReduceObject(fov);
}

// A bare change: bytes rewritten in the middle, and more appended.
bool ChangedBare(const std::string& path, int n) {
  tqa::CInPlaceUpdate update;
  if (!update.Begin(nullptr, tqa::towide(path), nullptr)) return false;
  tqa::IFile& f = *update.file();
  const std::string middle(1300, static_cast<char>('A' + n)), tail(300 + 100 * static_cast<size_t>(n), static_cast<char>('a' + n));
  if (f.Seek(1000, tqa::IFile::kBegin) != 1000 || f.Write(middle.data(), static_cast<uint32_t>(middle.size())) != middle.size())
    return false;
  f.Seek(0, tqa::IFile::kEnd);
  if (f.Write(tail.data(), static_cast<uint32_t>(tail.size())) != tail.size()) return false;
  return update.Commit();
}

template <typename T>
std::string FramesOf(const std::string& path) {
  T file;
  if (!file.Open(tqa::fileSystem(), tqa::towide(path), 0) || file.stream(0) == nullptr) return "does not open";
  tqa::file::IImagerFileStream& s = *file.stream(0);
  std::string all = std::to_string(s.numFrames()) + " frames:";
  std::vector<uint8_t> pixels(size_t{s.width()} * s.height() * 8);
  for (uint32_t n = 0; n < s.numFrames(); ++n) {
    uint8_t preset = 0;
    CReduceObjectArray records;
    if (!s.GetFrame(tqa::TypedImageView(pixels.data(), s.dataType(), s.width(), s.height()), n, preset, records))
      return all + " frame " + std::to_string(n) + " does not read";
    all.append(pixels.begin(), pixels.end());
  }
  return all;
}

const SFormat kFormats[] = {
    {"QMS", "rec.qms", MakeQms, Opened<tqa::file::CQMSImagerFile>, ChangedWorkspace<tqa::file::CQMSImagerFile>,
     FramesOf<tqa::file::CQMSImagerFile>},
    {"SEQ_OSP", "rec.seq", MakeSeqOsp, Opened<tqa::file::CSEQImagerFile>, ChangedFieldOfView,
     FramesOf<tqa::file::CSEQImagerFile>},
    {"SEQ_QRX", "rec.seq", [](const std::string& p, int kind) { MakeSeqQrx(p, kind); }, Opened<tqa::file::CSEQQRXImagerFile>,
     ChangedWorkspace<tqa::file::CSEQQRXImagerFile>, FramesOf<tqa::file::CSEQQRXImagerFile>},
    {"bare", "rec.bin", MakeBare,
     [](const std::string& p) { return tqa::RecoverInPlaceUpdate(tqa::fileSystem(), tqa::towide(p)); }, ChangedBare,
     [](const std::string&) { return std::string("no frames"); }},
};

std::string JournalOf(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".tqa-undo")).string();
}

int ErrorLines(const std::string& log) {
  int n = 0;
  for (size_t at = log.find(": Error: "); at != std::string::npos; at = log.find(": Error: ", at + 1)) ++n;
  return n;
}

// ---- the journals a kill leaves ---------------------------------------------------------

struct SSetup {
  const SFormat* format = nullptr;
  tqatest::TempDir dir;
  std::string path;        // the recording, the same file (inode) throughout
  Bytes former, changed;   // before and after change 1
  Bytes beforeWrite;       // the journal of change 1 killed before the file was written
  Bytes afterWrite;        // and killed once the file was written whole
  std::string Journal() const { return JournalOf(path); }
  void Put(const Bytes& file) const { tqatest::WriteFile(path, file); }  // in place: the same inode
};

void Prepare(const SFormat& format, SSetup& s) {
  s.format = &format;
  s.path = s.dir.file(format.file);
  format.make(s.path, 0);
  s.former = tqatest::ReadFile(s.path);
  ASSERT_TRUE(format.change(s.path, 1));
  s.changed = tqatest::ReadFile(s.path);
  ASSERT_NE(s.changed, s.former);
  const auto run = [&] { return format.change(s.path, 1); };
  s.Put(s.former);
  const uint64_t calls = tqatest::CountIoCalls(s.dir.path(), run);
  for (uint64_t k = 1; k <= calls; ++k) {
    s.Put(s.former);
    tqatest::KillAt(s.dir.path(), k, run);
    if (!tqatest::Exists(s.Journal())) continue;
    const Bytes file = tqatest::ReadFile(s.path), journal = tqatest::ReadFile(s.Journal());
    std::remove(s.Journal().c_str());
    if (file == s.former && s.beforeWrite.empty()) s.beforeWrite = journal;
    if (file == s.changed) s.afterWrite = journal;
  }
  ASSERT_FALSE(s.beforeWrite.empty()) << "no kill left a journal before the file was written";
  ASSERT_FALSE(s.afterWrite.empty()) << "no kill left a journal after the file was written";
  s.Put(s.former);
}

// ---- the table --------------------------------------------------------------------------

// What one arrangement of files and journal must give.
struct SExpect {
  std::string what;
  std::string opened;       // the file opened
  Bytes file;               // its bytes after the open
  bool left = true;         // the journal stays, as it was
  int lines = 1;            // error lines of the open, naming the file
  bool opens = true;        // the open's result
  std::optional<bool> next;  // the next update's result, where it is tried
  bool aside = false;       // the journal is set aside under a name that says whose it is
};

// The journal set aside beside path as another file's, or empty.
std::string AsideOf(const std::string& path) {
  const std::string prefix = fs::path(JournalOf(path)).filename().string() + ".of-inode-";
  for (const std::string& name : tqatest::FolderNames(fs::path(path).parent_path().string()))
    if (name.rfind(prefix, 0) == 0) return fs::path(path).parent_path().string() + "/" + name;
  return {};
}

using Check = std::function<void(const SExpect&)>;

struct SJournalCase {
  const char* what;
  std::function<void(SSetup&, const Check&)> run;
};

void PutJournal(const std::string& journal, const Bytes& bytes) {
  fs::remove_all(journal);
  tqatest::WriteFile(journal, bytes);
  ::chmod(journal.c_str(), 0600);
}

// A journal in the documented layout written by someone else, whose checks all hold: it
// names the file's device and inode, keeps one piece as the file holds it and claims the
// next ones as the change's bytes, so that putting back would write what the forger chose:
// zeros over the frames ("zeros"), or the file cut to half its length ("half").
Bytes Forged(const std::string& path, const std::string& kind) {
  const std::string out = path + ".forged";
  tqatest::Python(R"(
import os, struct, sys, zlib
path, out, kind = sys.argv[1:4]
data = open(path, 'rb').read()
st = os.stat(path)
size = len(data)
def piece(at, n, former, new):
    flags = (1 if former is not None else 0) | (2 if new is not None else 0)
    body = struct.pack('<qII', at, n, flags) + (former or b'') + (new or b'')
    return body + struct.pack('<I', zlib.crc32(body))
pieces = [piece(0, 512, data[:512], b'\xff' * 512)]
if kind == 'zeros':
    former = length = cut = size
    for at in range(512, min(size, 512 * 9) - 511, 512):
        pieces.append(piece(at, 512, bytes(512), data[at:at + 512]))
else:
    former = cut = size // 2 // 512 * 512
    length = size
    for at in range(former, size, 512):
        n = min(512, size - at)
        pieces.append(piece(at, n, None, data[at:at + n]))
body = b''.join(pieces)
total = 64 + len(body) + 4
head = struct.pack('<8sQQQqqqI', b'TQAUNDO4', total, st.st_dev, st.st_ino, former, length, cut, 512)
head += struct.pack('<I', zlib.crc32(head))
whole = head + body
open(out, 'wb').write(whole + struct.pack('<I', zlib.crc32(whole)))
)",
                  {path, out, kind});
  Bytes b = tqatest::ReadFile(out);
  std::remove(out.c_str());
  return b;
}

// The file with the first piece (of 512 bytes) that change 1 wrote still as it was: what a
// kill between two of the change's writes leaves.
Bytes PartOfChange(const SSetup& s) {
  size_t first = 0;
  while (first < s.former.size() && first < s.changed.size() && s.former[first] == s.changed[first]) ++first;
  Bytes part = s.changed;
  const size_t from = first / 512 * 512, to = std::min({from + 512, s.former.size(), s.changed.size()});
  std::copy(s.former.begin() + from, s.former.begin() + to, part.begin() + from);
  return part;
}

const std::vector<SJournalCase>& Table() {
  static const std::vector<SJournalCase> cases = {
      {"the file's own journal, killed before the file was written",
       [](SSetup& s, const Check& check) {
         s.Put(s.former);
         PutJournal(s.Journal(), s.beforeWrite);
         check({"", s.path, s.former, false, 0, true, true});
       }},
      {"the file's own journal, killed once the file was written whole",
       [](SSetup& s, const Check& check) {
         s.Put(s.changed);
         PutJournal(s.Journal(), s.afterWrite);
         check({"", s.path, s.changed, false, 0, true, true});
       }},
      {"the file's own journal, killed between two writes: put back",
       [](SSetup& s, const Check& check) {
         const Bytes part = PartOfChange(s);
         if (part == s.former) return;  // a change of one piece has no such state
         s.Put(part);
         PutJournal(s.Journal(), s.afterWrite);
         check({"", s.path, s.former, false, 1, true, true});
       }},
      {"copied beside another recording of the same name",
       [](SSetup& s, const Check& check) {
         const std::string other = s.dir.file("other");
         fs::create_directory(other);
         const std::string there = other + "/" + s.format->file;
         s.format->make(there, 1);
         const Bytes bytes = tqatest::ReadFile(there);
         PutJournal(JournalOf(there), s.afterWrite);
         // Set aside: it stands against no file of that name, and changes go on.
         check({"", there, bytes, false, 1, true, true, true});
         fs::remove_all(other);
       }},
      {"left by a recording renamed away, a new one made under its name",
       [](SSetup& s, const Check& check) {
         const std::string renamed = s.dir.file(std::string("renamed-") + s.format->file);
         s.Put(s.changed);
         PutJournal(s.Journal(), s.afterWrite);
         ASSERT_EQ(std::rename(s.path.c_str(), renamed.c_str()), 0);
         // The new recording is written with the journal beside it; a writer that
         // finishes it in place sets the journal aside, with the line, and finishes.
         const std::string elsewhere = s.dir.file("elsewhere");
         fs::create_directory(elsewhere);
         s.format->make(elsewhere + "/" + s.format->file, 1);
         const Bytes fresh = tqatest::ReadFile(elsewhere + "/" + s.format->file);
         fs::remove_all(elsewhere);
         std::string lines;
         {
           tqatest::LogCapture log;
           s.format->make(s.path, 1);
           lines = log.Take();
         }
         const bool finishedInPlace = std::string(s.format->name) == "SEQ_QRX";
         EXPECT_EQ(ErrorLines(lines), finishedInPlace ? 1 : 0) << lines;
         if (!finishedInPlace) {  // the other writes stamp no time of their own in
           EXPECT_TRUE(tqatest::ReadFile(s.path) == fresh);
         }
         const Bytes made = tqatest::ReadFile(s.path);
         check({"the new recording", s.path, made, false, finishedInPlace ? 0 : 1, true, true, true});
         // The journal taken along with the renamed recording is its own again.
         const std::string aside = AsideOf(s.path);
         ASSERT_FALSE(aside.empty());
         ASSERT_EQ(std::rename(aside.c_str(), JournalOf(renamed).c_str()), 0);
         check({"the renamed recording with its journal", renamed, s.changed, false, 0, true, std::nullopt});
         std::remove(s.path.c_str());
         ASSERT_EQ(std::rename(renamed.c_str(), s.path.c_str()), 0);
       }},
      {"an earlier journal of the file brought back after a later change",
       [](SSetup& s, const Check& check) {
         s.Put(s.changed);
         ASSERT_TRUE(s.format->change(s.path, 2));
         const Bytes later = tqatest::ReadFile(s.path);
         ASSERT_NE(later, s.changed);
         for (const Bytes* journal : {&s.beforeWrite, &s.afterWrite}) {
           s.Put(later);
           PutJournal(s.Journal(), *journal);
           // Set aside, the file as it is: the journal names the file's own inode, but the
           // file is in no state its change passes through.
           check({journal == &s.beforeWrite ? "the journal of before the write" : "the journal of after the write",
                  s.path, later, false, 1, true, true, true});
           std::remove(AsideOf(s.path).c_str());
         }
       }},
      {"cut short at every length",
       [](SSetup& s, const Check& check) {
         for (const bool written : {false, true}) {
           const Bytes& journal = written ? s.afterWrite : s.beforeWrite;
           const Bytes& file = written ? s.changed : s.former;
           for (size_t n = 0; n < journal.size(); ++n) {
             s.Put(file);
             PutJournal(s.Journal(), Bytes(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(n)));
             // A journal not whole is never applied: the file stays, the journal goes.
             const bool tryNext = n % 97 == 0 || n == 63 || n == 64 || n + 1 == journal.size();
             check({(written ? "after the write, cut to " : "before the write, cut to ") + std::to_string(n), s.path,
                    file, false, 1, true, tryNext ? std::optional<bool>(true) : std::nullopt});
           }
         }
       }},
      {"one bit flipped at sampled offsets",
       [](SSetup& s, const Check& check) {
         for (const bool written : {false, true}) {
           const Bytes& journal = written ? s.afterWrite : s.beforeWrite;
           const Bytes& file = written ? s.changed : s.former;
           const size_t stride = std::max<size_t>(1, journal.size() / 61);
           for (size_t at = 0; at < journal.size(); at += (at < 64 ? 5 : stride)) {
             Bytes flipped = journal;
             flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
             s.Put(file);
             PutJournal(s.Journal(), flipped);
             // A damaged header proves nothing: the journal stays and changes are refused;
             // damage further on leaves a header that names the file, which checks.
             const bool header = at < 64;
             check({(written ? "after the write, bit flipped at " : "before the write, bit flipped at ") +
                        std::to_string(at),
                    s.path, file, header, 1, true, !header});
             fs::remove_all(s.Journal());
           }
         }
       }},
      {"forged with valid checks by someone who may not write the file",
       [](SSetup& s, const Check& check) {
         for (const char* kind : {"zeros", "half"}) {
           for (const bool byOwner : {true, false}) {
             s.Put(s.changed);
             PutJournal(s.Journal(), Forged(s.path, kind));
             if (byOwner) {
               if (::geteuid() != 0) continue;  // only the superuser gives a file away
               ASSERT_EQ(::chown(s.Journal().c_str(), 65534, 65534), 0);
             } else {
               ASSERT_EQ(::chmod(s.Journal().c_str(), 0666), 0);
             }
             check({std::string(kind) + (byOwner ? ", owned by another user" : ", writable by everyone"), s.path,
                    s.changed, true, 1, true, false});
             std::remove(s.Journal().c_str());
           }
         }
       }},
      {"a link, a FIFO or a folder",
       [](SSetup& s, const Check& check) {
         const std::string aside = s.dir.file("aside");
         tqatest::WriteFile(aside, s.afterWrite);
         for (const char* kind : {"link", "FIFO", "folder"}) {
           s.Put(s.changed);
           fs::remove_all(s.Journal());
           const std::string k = kind;
           if (k == "link") {
             ASSERT_EQ(::symlink(aside.c_str(), s.Journal().c_str()), 0);
           } else if (k == "FIFO") {
             ASSERT_EQ(::mkfifo(s.Journal().c_str(), 0600), 0);
           } else {
             ASSERT_TRUE(fs::create_directory(s.Journal()));
           }
           check({kind, s.path, s.changed, true, 1, true, false});
           fs::remove_all(s.Journal());
         }
         EXPECT_EQ(tqatest::ReadFile(aside), s.afterWrite);
         std::remove(aside.c_str());
       }},
      {"the file's own journal, to be put back by a reader that may not write it",
       [](SSetup& s, const Check& check) {
         const Bytes part = PartOfChange(s);
         if (part == s.former) return;
         s.Put(part);
         PutJournal(s.Journal(), s.afterWrite);
         ASSERT_EQ(::chmod(s.path.c_str(), 0444), 0);
         check({"read-only", s.path, part, true, 1, false, std::nullopt});
         ASSERT_EQ(::chmod(s.path.c_str(), 0644), 0);
         check({"writable again", s.path, s.former, false, 1, true, true});
       }},
  };
  return cases;
}

class JournalCases : public testing::TestWithParam<size_t> {};

TEST_P(JournalCases, NoJournalChangesAFileItDoesNotProvablyBelongTo) {
  const SFormat& format = kFormats[GetParam()];
  SSetup s;
  Prepare(format, s);
  if (HasFatalFailure()) return;
  for (const SJournalCase& c : Table()) {
    SCOPED_TRACE(c.what);
    const Check check = [&](const SExpect& e) {
      SCOPED_TRACE(e.what);
      const std::string journal = JournalOf(e.opened);
      const bool wasFile = fs::is_regular_file(fs::symlink_status(journal));
      const Bytes before = wasFile ? tqatest::ReadFile(journal) : Bytes();
      tqatest::LogCapture log;
      EXPECT_EQ(format.open(e.opened), e.opens);
      const std::string lines = log.Take();
      EXPECT_EQ(ErrorLines(lines), e.lines) << lines;
      if (e.lines > 0) {
        EXPECT_NE(lines.find(e.opened), std::string::npos) << lines;
      }
      EXPECT_TRUE(tqatest::ReadFile(e.opened) == e.file) << "the file's bytes changed";
      EXPECT_EQ(tqatest::Exists(journal), e.left);
      if (e.left && wasFile) {
        EXPECT_TRUE(tqatest::ReadFile(journal) == before) << "the journal changed";
      }
      const std::string aside = AsideOf(e.opened);
      EXPECT_EQ(!aside.empty(), e.aside);
      if (e.aside && !aside.empty() && wasFile) {
        EXPECT_TRUE(tqatest::ReadFile(aside) == before) << "the journal set aside changed";
      }
      if (!e.aside && !aside.empty()) std::remove(aside.c_str());
      if (e.next.has_value()) {
        tqatest::LogCapture quiet;
        EXPECT_EQ(format.change(e.opened, 3), *e.next);
        if (!*e.next) {
          EXPECT_TRUE(tqatest::ReadFile(e.opened) == e.file) << "a refused update changed the file";
        }
      }
    };
    c.run(s, check);
    fs::remove_all(s.Journal());
    s.Put(s.former);
  }
}

// A recording and its journal copied together while a change was under way (cp -a, as a
// backup or a copy of the card's folder takes them), killed before each of its calls in
// turn: the copy is another inode, and its journal still belongs to it. There the copy
// reads as it was or as changed, byte for byte, with every frame (a workspace grown in two
// writes, cut between them, once lost a SEQ-QRX frame), and its next update goes through.
TEST_P(JournalCases, ACopyTakenMidChangeReadsTheOldOrTheNewStateWithEveryFrame) {
  const SFormat& format = kFormats[GetParam()];
  SSetup s;
  Prepare(format, s);
  if (HasFatalFailure()) return;
  const std::string frames = format.frames(s.path);
  const auto run = [&] { return format.change(s.path, 1); };
  tqatest::TempDir copies;
  const std::string there = copies.file(format.file);
  const uint64_t calls = tqatest::CountIoCalls(s.dir.path(), run);
  int journals = 0;
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "killed before call " << k);
    s.Put(s.former);
    tqatest::KillAt(s.dir.path(), k, run);
    const bool journal = tqatest::Exists(s.Journal());
    journals += journal ? 1 : 0;
    for (const std::string& name : tqatest::FolderNames(copies.path())) fs::remove(copies.file(name));
    ASSERT_EQ(tqatest::Run("cp -a " + tqatest::ShellQuote(s.path) + " " +
                           (journal ? tqatest::ShellQuote(s.Journal()) + " " : std::string()) +
                           tqatest::ShellQuote(copies.path())),
              0);
    {
      tqatest::LogCapture quiet;
      EXPECT_TRUE(format.open(there));
    }
    const Bytes now = tqatest::ReadFile(there);
    EXPECT_TRUE(now == s.former || now == s.changed) << "the copy is neither as it was nor as changed";
    EXPECT_TRUE(format.frames(there) == frames) << "the copy's frames: " << format.frames(there).substr(0, 40);
    EXPECT_EQ(tqatest::FolderNames(copies.path()), std::set<std::string>{format.file});
    EXPECT_TRUE(format.change(there, 2));
    EXPECT_TRUE(format.frames(there) == frames) << "after the copy's next update";
    fs::remove_all(s.Journal());
  }
  EXPECT_GT(journals, 0) << "no kill left a journal to copy";
}

// ---- the journal sweep ------------------------------------------------------------------

template <typename T>
T Field(const Bytes& b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

template <typename T>
void SetField(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

uint32_t Crc32(const uint8_t* p, size_t n) { return static_cast<uint32_t>(::crc32(0, p, static_cast<uInt>(n))); }

// A journal edited here closed again: its length, the header's check, the trailer.
void Reseal(Bytes& j) {
  SetField<uint64_t>(j, 8, j.size());
  SetField<uint32_t>(j, 60, Crc32(j.data(), 60));
  SetField<uint32_t>(j, j.size() - 4, Crc32(j.data(), j.size() - 4));
}

// The journal naming the device and inode of the file at path: the file's own.
Bytes NamingFile(Bytes j, const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  SetField<uint64_t>(j, 16, st.st_dev);
  SetField<uint64_t>(j, 24, st.st_ino);
  Reseal(j);
  return j;
}

// The journal in the form the release before wrote ("TQAUNDO3"): of the bytes a change
// appends, a CRC-32 of each piece in place of the bytes. appended takes those pieces.
Bytes InFormerForm(const Bytes& j, std::vector<std::pair<int64_t, int64_t>>& appended) {
  EXPECT_EQ(std::string(j.begin(), j.begin() + 8), "TQAUNDO4");
  Bytes out(j.begin(), j.begin() + 64);
  std::memcpy(out.data(), "TQAUNDO3", 8);
  for (size_t at = 64; at + 4 < j.size();) {
    const auto offset = Field<int64_t>(j, at);
    const auto n = Field<uint32_t>(j, at + 8);
    const auto flags = Field<uint32_t>(j, at + 12);
    const size_t body = ((flags & 1) != 0 ? n : 0) + ((flags & 2) != 0 ? n : 0);
    Bytes piece(j.begin() + static_cast<std::ptrdiff_t>(at), j.begin() + static_cast<std::ptrdiff_t>(at + 16 + body));
    SetField<uint32_t>(piece, 12, flags & 3);  // it marked no pass
    if ((flags & 3) == 2) {
      piece.resize(20);
      SetField<uint32_t>(piece, 16, Crc32(j.data() + at + 16, n));
      appended.emplace_back(offset, offset + n);
    }
    const uint32_t check = Crc32(piece.data(), piece.size());
    out.insert(out.end(), piece.begin(), piece.end());
    out.resize(out.size() + 4);
    SetField<uint32_t>(out, out.size() - 4, check);
    at += 16 + body + 4;
  }
  out.resize(out.size() + 4);
  Reseal(out);
  return out;
}

template <typename T>
bool Updated(const std::string& path, const std::shared_ptr<red::IReduceObject>& record) {
  T file;
  return file.Open(tqa::fileSystem(), tqa::towide(path), 0) && file.UpdateReduceObject(record);
}

template <typename T>
bool WorkspaceRemoved(const std::string& path) {
  T file;
  return file.Open(tqa::fileSystem(), tqa::towide(path), 0) &&
         file.RemoveReduceObject(0, red::CWorkspaceReduceObject::typeID, -1);
}

std::shared_ptr<red::CFOVReduceObject> FieldOfView(int n) {
  auto fov = std::make_shared<red::CFOVReduceObject>();
  fov->valid = true;
  fov->iHFov = 40.0 + n;
  fov->iVFov = 30.0 - n;
  return fov;
}

// A bare change as a format makes one: bytes rewritten in the middle (rewrite), more
// appended (grow) or the end cut off (cut, negative), and a header at the start that
// names the file's new length and the change, as every format's header or index names
// where its records lie. (Two changes that write the same bytes into the journal's
// ranges from different states leave nothing there to tell them apart.)
bool ChangedBareAs(const std::string& path, char kind, int64_t grow, size_t rewrite) {
  tqa::CInPlaceUpdate update;
  if (!update.Begin(nullptr, tqa::towide(path), nullptr)) return false;
  tqa::IFile& f = *update.file();
  const std::string middle(rewrite, kind), tail(grow > 0 ? static_cast<size_t>(grow) : 0, static_cast<char>(kind + 32));
  if (f.Seek(1000, tqa::IFile::kBegin) != 1000 || f.Write(middle.data(), static_cast<uint32_t>(middle.size())) != middle.size())
    return false;
  f.Seek(0, tqa::IFile::kEnd);
  if (grow < 0 ? !f.SetSize(f.GetSize() + grow) : f.Write(tail.data(), static_cast<uint32_t>(tail.size())) != tail.size())
    return false;
  char header[16] = {kind};
  const int64_t length = f.GetSize();
  std::memcpy(header + 8, &length, 8);
  return f.Seek(0, tqa::IFile::kBegin) == 0 && f.Write(header, sizeof header) == sizeof header && update.Commit();
}

struct SKind {
  const char* name;
  std::function<bool(const std::string& path)> run;
};

template <typename T>
std::vector<SKind> RecordKinds() {
  return {
      {"workspace grown", [](const std::string& p) { return Updated<T>(p, Workspace(Text(1))); }},
      {"workspace grown more", [](const std::string& p) { return Updated<T>(p, Workspace(Text(3))); }},
      {"workspace shrunk", [](const std::string& p) { return Updated<T>(p, Workspace(std::string(40, 's'))); }},
      {"field of view", [](const std::string& p) { return Updated<T>(p, FieldOfView(1)); }},
      {"another field of view", [](const std::string& p) { return Updated<T>(p, FieldOfView(2)); }},
      {"workspace removed", WorkspaceRemoved<T>},
  };
}

// The kinds of change each format's sweep makes; those a format refuses drop out.
std::vector<SKind> KindsOf(size_t format) {
  switch (format) {
    case 0: return RecordKinds<tqa::file::CQMSImagerFile>();
    case 1: return RecordKinds<tqa::file::CSEQImagerFile>();
    case 2: return RecordKinds<tqa::file::CSEQQRXImagerFile>();
    default:
      return {{"grown", [](const std::string& p) { return ChangedBareAs(p, 'G', 400, 1300); }},
              {"grown more", [](const std::string& p) { return ChangedBareAs(p, 'M', 600, 1300); }},
              {"rewritten", [](const std::string& p) { return ChangedBareAs(p, 'R', 0, 200); }},
              {"cut", [](const std::string& p) { return ChangedBareAs(p, 'C', -700, 200); }}};
  }
}

// Every journal a kill leaves, from each kind of change (from the recording as made and
// from the first state a change gave it) killed before each of its calls, against every
// state a change reported true whose length lies in the journal's range: put beside the
// file as its own journal, beside a copy of the state (another inode), and in the form
// the release before wrote. No such state is ever changed; the journal goes, set aside
// with one line naming it and the file where the file is neither the change's former
// state nor its new one. Each state a kill left is put right in all three arrangements
// (the form before where its checks prove the file), and through a second hard-link
// name: a change made through it while a kill's journal lies beside the first name
// stays after the next open through the first.
TEST_P(JournalCases, NoJournalAKillLeavesChangesAStateAChangeReportedTrue) {
  const SFormat& format = kFormats[GetParam()];
  const std::vector<SKind> kinds = KindsOf(GetParam());
  tqatest::TempDir work, lab, other;
  const std::string scratch = work.file(format.file), path = lab.file(format.file), there = other.file(format.file);
  format.make(scratch, 0);
  if (HasFatalFailure()) return;
  const Bytes made = tqatest::ReadFile(scratch);
  // What change k makes of from; false where it is refused or changes nothing.
  const auto result = [&](const Bytes& from, const SKind& k, Bytes& out) {
    tqatest::WriteFile(scratch, from);
    tqatest::LogCapture quiet;
    if (!k.run(scratch)) return false;
    out = tqatest::ReadFile(scratch);
    return out != from;
  };
  std::vector<Bytes> states{made}, first;
  const auto add = [&](const Bytes& b) {
    if (std::find(states.begin(), states.end(), b) == states.end()) states.push_back(b);
  };
  for (const SKind& k : kinds)
    if (Bytes b; result(made, k, b)) {
      first.push_back(b);
      add(b);
    }
  ASSERT_FALSE(first.empty());
  for (const Bytes& from : std::vector<Bytes>(first))
    for (const SKind& k : kinds)
      if (Bytes b; result(from, k, b)) add(b);

  struct SLeft {
    Bytes journal, file, from, to;
  };
  std::vector<SLeft> left;
  const auto clearLab = [&] {
    for (const std::string& name : tqatest::FolderNames(lab.path()))
      if (name != format.file) fs::remove_all(lab.file(name));
  };
  for (const Bytes* from : std::vector<const Bytes*>{&made, &first[0]})
    for (const SKind& k : kinds) {
      Bytes to;
      if (!result(*from, k, to)) continue;
      const auto run = [&] { return k.run(path); };
      tqatest::WriteFile(path, *from);
      const uint64_t calls = tqatest::CountIoCalls(lab.path(), run);
      for (uint64_t c = 1; c <= calls; ++c) {
        tqatest::WriteFile(path, *from);
        tqatest::KillAt(lab.path(), c, run);
        if (tqatest::Exists(JournalOf(path))) {
          SLeft l{tqatest::ReadFile(JournalOf(path)), tqatest::ReadFile(path), *from, to};
          if (std::none_of(left.begin(), left.end(),
                           [&](const SLeft& o) { return o.journal == l.journal && o.file == l.file; }))
            left.push_back(std::move(l));
        }
        clearLab();
      }
    }
  ASSERT_FALSE(left.empty()) << "no kill left a journal";

  // Opens file with journal beside it; the file's bytes after, and the log. The open
  // succeeds but where it leaves a torn state as it is.
  const auto openWith = [&](const std::string& file, const Bytes& state, const Bytes& journal, std::string& lines) {
    tqatest::WriteFile(file, state);
    PutJournal(JournalOf(file), journal);
    bool opened = false;
    {
      tqatest::LogCapture log;
      opened = format.open(file);
      lines = log.Take();
    }
    const Bytes now = tqatest::ReadFile(file);
    EXPECT_TRUE(opened || now == state) << lines;
    return now;
  };
  // What stays beside file after an open: nothing, or the journal set aside, with the line
  // naming the journal and the file.
  const auto nothingLeft = [&](const std::string& file, const std::string& lines) {
    EXPECT_FALSE(tqatest::Exists(JournalOf(file))) << lines;
    const std::string aside = AsideOf(file);
    if (!aside.empty()) {
      // One line of the update's own; a state torn by a kill may draw the reader's too.
      size_t own = 0;
      for (size_t at = lines.find("CInPlaceUpdate: Error: "); at != std::string::npos;
           at = lines.find("CInPlaceUpdate: Error: ", at + 1))
        ++own;
      EXPECT_EQ(own, 1u) << lines;
      EXPECT_NE(lines.find(JournalOf(file)), std::string::npos) << lines;
      EXPECT_NE(lines.find("\"" + file + "\""), std::string::npos) << lines;
      std::remove(aside.c_str());
    }
    fs::remove_all(JournalOf(file));
  };

  // A journal of the form before that names the file and that the file fits only where
  // its checks can tell (the file's end inside bytes it keeps a check of, or bytes of a
  // range written before the appended ones are all there, which its change did and
  // another may): the open is refused with one line naming an interrupted change, and
  // the file, its journal and a change of it left as they are. True where it was so.
  const auto refusedAsUnproven = [&](const std::string& file, const Bytes& state, const Bytes& journal,
                                     const std::string& lines) {
    if (!tqatest::Exists(JournalOf(file))) return false;
    EXPECT_NE(lines.find("an interrupted change left the file part-changed"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"" + file + "\""), std::string::npos) << lines;
    EXPECT_TRUE(tqatest::ReadFile(file) == state);
    EXPECT_TRUE(tqatest::ReadFile(JournalOf(file)) == journal);
    bool opened = true, changed = true;
    {
      tqatest::LogCapture quiet;
      opened = format.open(file);
      changed = format.change(file, 9);
    }
    EXPECT_FALSE(opened) << "a file an unproven journal names opens";
    EXPECT_FALSE(changed) << "a change runs on a file an unproven journal names";
    EXPECT_TRUE(tqatest::ReadFile(file) == state);
    fs::remove_all(JournalOf(file));
    return true;
  };

  size_t pairs = 0, provable = 0, refused = 0;
  for (const SLeft& l : left) {
    SCOPED_TRACE(testing::Message() << "the journal of " << l.journal.size() << " bytes, the file of " << l.file.size());
    const auto former = Field<int64_t>(l.journal, 32), length = Field<int64_t>(l.journal, 40),
               cut = Field<int64_t>(l.journal, 48);
    std::vector<std::pair<int64_t, int64_t>> appended;
    tqatest::WriteFile(path, l.file);
    const Bytes own = NamingFile(l.journal, path), old = NamingFile(InFormerForm(l.journal, appended), path);
    const struct {
      const char* what;
      const std::string& file;
      const Bytes& journal;
    } arrangements[] = {{"its own", path, own}, {"another inode's", there, l.journal}, {"in the form before", path, old}};
    // The state the kill left, and where the change appends, the state a full disk leaves
    // half-way through the first bytes it appends: put right, to the former state or the
    // new one; by the form before where no piece of appended bytes, which it keeps a check
    // of, holds the file's end.
    std::vector<Bytes> torn{l.file};
    if (length > former && static_cast<int64_t>(l.from.size()) == former && static_cast<int64_t>(l.to.size()) == length) {
      Bytes half = l.from;
      half.insert(half.end(), l.to.begin() + former, l.to.begin() + former + std::max<int64_t>(1, std::min<int64_t>(length - former, 512) / 2));
      torn.push_back(half);
    }
    for (const Bytes& state : torn)
    for (const auto& a : arrangements) {
      SCOPED_TRACE(a.what);
      std::string lines;
      const Bytes now = openWith(a.file, state, a.journal, lines);
      const auto size = static_cast<int64_t>(state.size());
      const bool proven = &a.journal != &old || std::none_of(appended.begin(), appended.end(), [&](const auto& r) {
                            return r.first < size && size < r.second;
                          });
      if (&a.journal == &old && refusedAsUnproven(a.file, state, a.journal, lines)) {
        ++refused;
        continue;
      }
      EXPECT_TRUE(proven) << "a journal of the form before applied without proof: " << lines;
      EXPECT_TRUE(now == l.from || now == l.to) << "the state a kill left is not put right: " << lines;
      provable += proven ? 1 : 0;
      nothingLeft(a.file, lines);
    }
    // The order of the form before: a range within the former length written before what
    // it appends, with no sync between, so that a kill at its third write leaves the first
    // piece within the former length as changed, the file at its former length and
    // nothing appended. Its journal cannot tell that from a state another change left:
    // the open is refused with a line, the file left as it is.
    if (length > former && static_cast<int64_t>(l.from.size()) == former && static_cast<int64_t>(l.to.size()) == length) {
      int64_t at = 0;
      while (at < former && l.from[at] == l.to[at]) ++at;
      if (at < former) {
        SCOPED_TRACE("cut in the order of the form before");
        Bytes early = l.from;
        const int64_t end = std::min<int64_t>(former, (at / 512 + 1) * 512);
        std::copy(l.to.begin() + at, l.to.begin() + end, early.begin() + at);
        std::string lines;
        EXPECT_TRUE(openWith(path, early, old, lines) == early);
        EXPECT_TRUE(refusedAsUnproven(path, early, old, lines)) << lines;
        ++refused;
      }
    }
    // Every state a change reported true: never changed.
    for (const Bytes& state : states) {
      const auto size = static_cast<int64_t>(state.size());
      if (size < cut || size > std::max(former, length)) continue;
      ++pairs;
      for (const auto& a : arrangements) {
        SCOPED_TRACE(a.what);
        std::string lines;
        EXPECT_TRUE(openWith(a.file, state, a.journal, lines) == state)
            << "a state a change reported true was changed: " << lines;
        if (&a.journal == &old && refusedAsUnproven(a.file, state, a.journal, lines)) continue;
        nothingLeft(a.file, lines);
      }
    }
  }
  // A change through a second name of the file, while a kill's journal lies beside the
  // first: what it reported true stays when the file is opened through the first.
  const std::string second = lab.file("second-" + std::string(format.file));
  tqatest::WriteFile(path, made);
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  size_t throughSecond = 0;
  for (const SLeft& l : left)
    for (const SKind& k : kinds) {
      SCOPED_TRACE(k.name);
      tqatest::WriteFile(path, l.file);
      PutJournal(JournalOf(path), NamingFile(l.journal, path));
      bool changed = false;
      {
        tqatest::LogCapture quiet;
        changed = k.run(second);
      }
      const Bytes reported = tqatest::ReadFile(second);
      // A change that found nothing to write (the record as it would make it) leaves the
      // state the kill left, which the journal puts right.
      if (changed && reported != l.file) {
        ++throughSecond;
        std::string lines;
        const Bytes now = openWith(path, reported, NamingFile(l.journal, path), lines);
        EXPECT_TRUE(now == reported) << "a change through the second name was undone: " << lines;
        nothingLeft(path, lines);
      }
      fs::remove_all(JournalOf(path));
      std::remove(AsideOf(path).c_str());
    }
  std::cout << format.name << ": " << left.size() << " journals (" << provable << " arrangements of them proven, "
            << refused << " of the form before refused), "
            << states.size() << " states, " << pairs << " pairs, " << throughSecond
            << " changes through a second name\n";
}

// Each kind of change killed at each of its calls, the file then opened on a file system
// that refuses to set a file's length to the one it has (FAT through a user-space driver
// answers ftruncate so with EPERM): on the scratch disk with the fault plan's refusal, and
// on FAT32 through FUSE itself. Every journal a kill left is put right all the same, the
// file as it was or as changed, nothing left beside it, no put-back refused, also where
// the former bytes written back give the file its former length (a shrink cut short).
TEST_P(JournalCases, APutBackNeedsNoLengthTheFileHasAlready) {
  const SFormat& format = kFormats[GetParam()];
  tqatest::TempDir work, disk;
  const std::string scratch = work.file(format.file);
  format.make(scratch, 0);
  if (HasFatalFailure()) return;
  const Bytes from = tqatest::ReadFile(scratch);
  const auto sweep = [&](const std::string& folder, uint32_t lacks) {
    const std::string path = folder + "/" + format.file;
    size_t atFormerLength = 0;
    for (const SKind& k : KindsOf(GetParam())) {
      SCOPED_TRACE(k.name);
      tqatest::WriteFile(scratch, from);
      {
        tqatest::LogCapture quiet;
        if (!k.run(scratch)) continue;
      }
      const Bytes to = tqatest::ReadFile(scratch);
      const auto run = [&] { return k.run(path); };
      const auto put = [&] {
        fs::remove(path);
        tqatest::WriteFile(path, from);
      };
      tqatest::SweepKills(folder, put, run, [&](uint64_t call) {
        SCOPED_TRACE(testing::Message() << "killed before call " << call);
        if (!tqatest::Exists(JournalOf(path))) return;
        const Bytes journal = tqatest::ReadFile(JournalOf(path)), left = tqatest::ReadFile(path);
        const bool torn = left != from && left != to;
        // Where it is no longer than before, the former bytes written back give it its
        // former length: the put-back's cut then sets the length it has.
        atFormerLength += torn && journal.size() >= 64 && static_cast<int64_t>(left.size()) <= Field<int64_t>(journal, 32);
        tqa::SIoFaultPlan plan;
        plan.folder = folder;
        plan.lacks = lacks;
        tqa::SetIoFaultPlan(plan);
        std::string lines;
        bool opened = false;
        {
          tqatest::LogCapture log;
          opened = format.open(path);
          lines = log.Take();
        }
        tqa::ClearIoFaultPlan();
        EXPECT_TRUE(opened) << lines;
        EXPECT_EQ(lines.find("cannot put back"), std::string::npos) << lines;
        const Bytes now = tqatest::ReadFile(path);
        EXPECT_TRUE(now == from || now == to) << lines;
        EXPECT_FALSE(tqatest::Exists(JournalOf(path))) << lines;
      });
    }
    return atFormerLength;
  };
  // A kill between the writes of a change that does not lengthen the file: the case at
  // hand, which the shrinks and the bare file's changes of several ranges meet.
  const size_t planned = sweep(disk.path(), tqa::kIoNoSameSizeCut);
  if (std::string(format.name) == "bare" || std::string(format.name) == "SEQ_QRX") {
    EXPECT_GT(planned, 0u) << "no torn file at its former length was put back";
  }
  // fusefat is slow: the formats that meet the case.
  if (planned == 0) return;
  tqatest::ScratchMount fat(tqatest::MountKind::Fat32);
  if (!fat.mounted()) return;  // it has said why on the output
  SCOPED_TRACE("FAT32");
  EXPECT_GT(sweep(fat.path(), 0), 0u) << "no torn file at its former length was put back on FAT32";
}

INSTANTIATE_TEST_SUITE_P(Formats, JournalCases, testing::Range<size_t>(0, std::size(kFormats)),
                         [](const testing::TestParamInfo<size_t>& info) { return kFormats[info.param].name; });

// ---- on the file systems of cards and disks ------------------------------------------

// The names in a folder but a fresh ext4's lost+found.
std::set<std::string> NamesOn(const std::string& folder) {
  std::set<std::string> names = tqatest::FolderNames(folder);
  names.erase("lost+found");
  return names;
}

using CardCase = std::tuple<size_t, tqatest::MountKind>;

class JournalsOnCards : public testing::TestWithParam<CardCase> {};

// exFAT and FAT32 (no hard links, no nameless files; FAT refuses modes) and ext4 keeping
// whole seconds: the recording is written there (the SEQ-QRX writer finishes in place),
// every change goes through and gives the bytes the same change gives on the scratch
// disk; a kill before each call of a change leaves, after the next update, the recording
// alone, with every frame; a journal the kill left is applied after a remount, which may
// give the file other numbers.
TEST_P(JournalsOnCards, ChangesGoThroughAndAKillLeavesOnlyTheRecording) {
  const SFormat& format = kFormats[std::get<0>(GetParam())];
  tqatest::ScratchMount mount(std::get<1>(GetParam()));
  TQA_SKIP_UNLESS_MOUNTED(mount);
  const std::string path = mount.file(format.file);
  format.make(path, 0);
  if (HasFatalFailure()) return;
  const Bytes former = tqatest::ReadFile(path);
  const std::string frames = format.frames(path);
  ASSERT_NE(frames, "does not open");
  tqatest::TempDir disk;
  const std::string there = disk.file(format.file);
  tqatest::WriteFile(there, former);
  ASSERT_TRUE(format.change(there, 1));
  const Bytes changed = tqatest::ReadFile(there);
  const std::set<std::string> alone = {format.file};

  bool made = false;
  std::string log;
  {
    tqatest::LogCapture capture;
    made = format.change(path, 1);
    log = capture.Take();
  }
  // A change the file system did not keep is refused there: the refusal, with the file
  // as it was, is what ChangesOnFat32 checks.
  if (!made && mount.kind() == tqatest::MountKind::Fat32 && log.find("the file system did not keep") != std::string::npos) {
    ASSERT_TRUE(mount.Remount()) << mount.reason();
    EXPECT_TRUE(tqatest::ReadFile(path) == former) << "refused, and the card holds other bytes than the former";
    GTEST_SKIP() << "FAT32 through FUSE did not keep the change of this small recording, which was refused";
  }
  EXPECT_TRUE(made) << log;
  EXPECT_TRUE(format.open(path));
  EXPECT_TRUE(tqatest::ReadFile(path) == changed) << "the change on the card differs from the one on the disk";
  EXPECT_EQ(NamesOn(mount.path()), alone);
  EXPECT_TRUE(format.change(path, 2));
  EXPECT_TRUE(format.frames(path) == frames);

  const auto put = [&] {
    fs::remove(path);
    tqatest::WriteFile(path, former);
  };
  const auto run = [&] { return format.change(path, 1); };
  put();
  const uint64_t calls = tqatest::CountIoCalls(mount.path(), run);
  EXPECT_GE(calls, 3u);
  bool remounted = false;
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "killed before call " << k);
    put();
    tqatest::KillAt(mount.path(), k, run);
    const bool journal = tqatest::Exists(JournalOf(path));
    const bool torn = journal && tqatest::ReadFile(path) != former && tqatest::ReadFile(path) != changed;
    // fusefat refuses (EPERM) to set the length a file has, which putting back a SEQ-QRX
    // workspace's growth cut between its writes would ask of it: the put-back does not.
    if (torn && !remounted) {
      // Cut between the change's writes: put right after a remount as before it.
      remounted = true;
      ASSERT_TRUE(mount.Remount()) << mount.reason();
      tqatest::LogCapture log;
      EXPECT_TRUE(format.open(path)) << log.Take();
      EXPECT_TRUE(tqatest::ReadFile(path) == former) << "the journal was not applied after the remount";
      EXPECT_FALSE(tqatest::Exists(JournalOf(path)));
    }
    bool opened = false, changedAgain = false;
    std::set<std::string> afterOpen;
    {
      tqatest::LogCapture quiet;
      opened = format.open(path);
      afterOpen = NamesOn(mount.path());
      changedAgain = format.change(path, 2);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(afterOpen, alone) << "after the next open";
    EXPECT_TRUE(changedAgain);
    EXPECT_EQ(NamesOn(mount.path()), alone);
    EXPECT_TRUE(format.frames(path) == frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, JournalsOnCards,
                         testing::Combine(testing::Range<size_t>(0, std::size(kFormats)),
                                          testing::ValuesIn(tqatest::ScratchMount::All())),
                         [](const testing::TestParamInfo<CardCase>& info) {
                           const tqatest::MountKind kind = std::get<1>(info.param);
                           return std::string(kFormats[std::get<0>(info.param)].name) + "_" +
                                  (kind == tqatest::MountKind::Exfat   ? "exFAT"
                                   : kind == tqatest::MountKind::Fat32 ? "FAT32"
                                                                       : "ext4_seconds");
                         });

}  // namespace

namespace {

// A small file's bytes changed in place: the byte at `read` read through the change (which
// reads the file on the descriptor it then writes on), then `text` written at `at`. Or
// the same through a working copy made from the file and renamed over it (`copy`).
struct SSmallChange {
  const char* name;
  size_t size;
  int64_t read;
  int64_t at;
  bool copy = false;
};

template <typename Update>
bool WriteSmallChange(Update& update, const SSmallChange& c) {
  tqa::IFile& f = *update.file();
  char one = 0;
  const std::string text = "#changed#";
  return f.Seek(c.read, tqa::IFile::kBegin) == c.read && f.Read(&one, 1) == 1 && f.Seek(c.at, tqa::IFile::kBegin) == c.at &&
         f.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size() && update.Commit();
}

bool ChangedSmall(const std::string& path, const SSmallChange& c) {
  if (c.copy) {
    tqa::CFileUpdate update;
    return update.Begin(nullptr, tqa::towide(path), nullptr, true) && WriteSmallChange(update, c);
  }
  tqa::CInPlaceUpdate update;
  return update.Begin(nullptr, tqa::towide(path), nullptr) && WriteSmallChange(update, c);
}

// FAT32 through FUSE takes a read or a write that starts within the cluster where the
// descriptor's last transfer ended to start there, whatever its offset: a write after a
// read lands elsewhere, a read after a write gives other bytes (which a change that moves
// a file's bytes, reading them back, would write on), and the page cache shows what was
// written until the file is read from the disk again. A change there is refused, with its
// line naming the file, and the file is as it was; or it is true, and the image mounted
// again holds the bytes the same change gives on the scratch disk. Each recording is made
// on the scratch disk and copied to the card, so that a writer's own finishing does not
// decide the case.
TEST(ChangesOnFat32, AChangeSaidTrueIsOnTheCardAfterARemount) {
  tqatest::ScratchMount mount(tqatest::MountKind::Fat32);
  TQA_SKIP_UNLESS_MOUNTED(mount);
  tqatest::TempDir disk;
  struct SCase {
    std::string name;
    std::function<bool(const std::string&)> change;
    Bytes former, expected, after;
    bool result = false;
    std::string log;
    // What brings the file to the state the change starts from, on the card as on the
    // disk (the file then written by the kit itself); former is what it leaves.
    std::function<bool(const std::string&)> prepare = nullptr;
  };
  std::vector<SCase> cases;
  for (const SFormat& format : kFormats) {
    const std::string made = disk.file(std::string(format.name) + "." + format.file);
    format.make(made, 0);
    if (HasFatalFailure()) return;
    cases.push_back({format.name, [&format](const std::string& p) { return format.change(p, 1); }, tqatest::ReadFile(made), {}, {}, false, {}});
  }
  // Through a working copy the copy is read (on the descriptor it is then written on)
  // before the write: it is renamed over the file only where, read back from the card,
  // it holds the change.
  for (const SSmallChange& c :
       {SSmallChange{"small_100", 100, 99, 0}, SSmallChange{"small_5000", 5000, 4999, 0},
        SSmallChange{"small_5000_tail", 5000, 100, 4500}, SSmallChange{"small_9000_past_4k", 9000, 100, 5000},
        SSmallChange{"copy_100", 100, 99, 0, true}, SSmallChange{"copy_5000", 5000, 4999, 0, true},
        SSmallChange{"copy_5000_tail", 5000, 100, 4500, true}, SSmallChange{"copy_9000_past_4k", 9000, 100, 5000, true}}) {
    Bytes b(c.size);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
    cases.push_back({c.name, [c](const std::string& p) { return ChangedSmall(p, c); }, b, {}, {}, false, {}});
  }
  // Changes made through a working copy that reads its own bytes back to move them: a
  // field of view added to the first container of a SEQ-QRX recording (every frame moves
  // behind it), small and larger, and an element removed from a persisted array.
  for (const auto& [kind, workspace] : {std::pair{0, size_t{120}}, {0, size_t{300}}, {1, size_t{300}}}) {
    const std::string name = "SEQ_QRX_field_of_view_" + std::to_string(kind) + "_" + std::to_string(workspace);
    const std::string made = disk.file(name);
    MakeSeqQrx(made, kind, workspace);
    if (HasFatalFailure()) return;
    cases.push_back({name,
                     [](const std::string& p) {
                       tqa::file::CSEQQRXImagerFile seq;
                       auto fov = std::make_shared<red::CFOVReduceObject>();
                       fov->valid = true;
                       fov->iHFov = 41.5;
                       fov->iVFov = 29.25;
                       return seq.Open(tqa::fileSystem(), tqa::towide(p), 0) && seq.UpdateReduceObject(fov);
                     },
                     tqatest::ReadFile(made), {}, {}, false, {}});
  }
  for (const uint32_t removed : {3u, 700u, 1049u}) {
    Bytes elements(size_t{4} * 1000);
    for (size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<uint8_t>(i * 5 + (i >> 9));
    cases.push_back({"array_removal_" + std::to_string(removed),
                     [removed](const std::string& p) {
                       tqa::TPersistedArray<uint32_t> a;
                       return a.Open(tqa::fileSystem(), tqa::towide(p)) && a.GetCount() == 1050 && a.Remove(removed);
                     },
                     elements, {}, {}, false, {}, [](const std::string& p) {
                       tqa::TPersistedArray<uint32_t> a;
                       if (!a.Open(tqa::fileSystem(), tqa::towide(p))) return false;
                       for (uint32_t i = 0; i < 50; ++i) a.Append() = i * 2654435761u;
                       return a.Flush();
                     }});
  }
  // A small side file saved whole: written anew beside the file and renamed over it.
  Bytes side(100, 'o');
  cases.push_back({"side_saved_whole",
                   [](const std::string& p) {
                     const std::string text(120, 'n');
                     return tqa::SaveWholeFile(tqa::fileSystem(), tqa::towide(p), "test", text.data(), text.size());
                   },
                   side, {}, {}, false, {}});
  for (SCase& c : cases) {
    const std::string there = disk.file("expected." + c.name);
    const std::string path = mount.file(c.name);
    tqatest::WriteFile(there, c.former);
    tqatest::WriteFile(path, c.former);
    if (c.prepare) {
      tqatest::LogCapture quiet;
      ASSERT_TRUE(c.prepare(there) && c.prepare(path)) << c.name;
      c.former = tqatest::ReadFile(there);
      ASSERT_TRUE(tqatest::ReadFile(path) == c.former) << c.name << " is prepared otherwise on the card";
    }
    {
      tqatest::LogCapture quiet;
      ASSERT_TRUE(c.change(there)) << c.name << " on the scratch disk";
    }
    c.expected = tqatest::ReadFile(there);
    tqatest::LogCapture log;
    c.result = c.change(path);
    c.log = log.Take();
  }
  ASSERT_TRUE(mount.Remount()) << mount.reason();
  std::set<std::string> names;
  for (SCase& c : cases) {
    SCOPED_TRACE(c.name);
    names.insert(c.name);
    const std::string path = mount.file(c.name);
    c.after = tqatest::ReadFile(path);
    if (c.result) {
      EXPECT_TRUE(c.after == c.expected) << "said true, and the card does not hold the change";
      EXPECT_EQ(ErrorLines(c.log), 0) << c.log;
    } else {
      EXPECT_TRUE(c.after == c.former) << "refused, and the card holds other bytes than the former";
      EXPECT_NE(c.log.find("Error: the file system did not keep the change written over \"" + path + "\""), std::string::npos)
          << c.log;
    }
    std::cout << c.name << ": " << (c.result ? "made" : "refused") << "\n";
    // Where putting the former bytes back could not be read back either, the journal
    // stays for the next open, which finds the file as it was.
    tqatest::LogCapture quiet;
    EXPECT_TRUE(tqa::RecoverInPlaceUpdate(tqa::fileSystem(), tqa::towide(path)));
    EXPECT_TRUE(tqatest::ReadFile(path) == c.after) << "the next open changed the file";
  }
  EXPECT_EQ(NamesOn(mount.path()), names) << "a journal or copy stayed after the next open";
}

}  // namespace
