// Every format's frames into views whose rows lie off their elements' alignment (a view
// at an odd address, an odd row stride): the recordings the formats' own peers write
// (Python struct, numpy, astropy, scipy, PIL), opened through the registry, each frame
// read once into a packed aligned view and again into every other layout. A read that
// succeeds gives the same pixels and touches nothing outside them; a format that only
// takes packed rows may refuse an odd row stride, never an odd address. Under the
// sanitizer a store through a misaligned element pointer fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqafile/imagerfile.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/reduceobjectarray.h"
#include "viewlayouts.h"

namespace {

using tqa::EDataType;
using tqatest::CLaidOutView;
using tqatest::ViewLayouts;

// TIFF files of every sample type PIL writes, one big-endian, and a folder of frames.
constexpr const char* kPilTiffs = R"(
import os, sys
import numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(7)
w, h = 5, 3
def save(name, arr, mode):
    Image.fromarray(arr, mode).save(os.path.join(d, name))
save('u8.tif', rng.integers(0, 256, (h, w), dtype=np.uint8), 'L')
save('u16.tif', rng.integers(0, 65536, (h, w), dtype=np.uint16), 'I;16')
be = rng.integers(0, 65536, (h, w), dtype=np.uint16).astype('>u2')
Image.frombytes('I;16B', (w, h), be.tobytes()).save(os.path.join(d, 'u16be.tif'))
save('i32.tif', rng.integers(-2**31, 2**31, (h, w), dtype=np.int32), 'I')
save('f32.tif', rng.standard_normal((h, w)).astype(np.float32), 'F')
os.makedirs(os.path.join(d, 'frames'))
for i in (1, 2):
    save(os.path.join('frames', 'frame%d.tif' % i), rng.integers(0, 65536, (h, w), dtype=np.uint16), 'I;16')
)";

struct SSource {
  const char* what;
  std::function<void(const std::string& folder)> write;
  const char* skip;  // names that begin so are not read; "!prefix" reads only those
};

std::function<void(const std::string&)> Peer(const char* script, std::vector<std::string> before) {
  return [script, before](const std::string& folder) {
    std::vector<std::string> args = before;
    args.push_back(folder);
    tqatest::Peer(script, args);
  };
}

// Correction tables of the three types, each a file the peer writes.
void NormTables(const std::string& folder) {
  const char* tables[][2] = {{"gain.kqg", "0"}, {"offset.kqo", "1"}, {"bad.kbp", "2"}};
  for (const auto& t : tables) tqatest::Peer("normfile_struct.py", {"write", folder + "/" + t[0], "2", t[1], "5", "3", "0", "9"});
}

// The fixtures of each format's own peer (KVMOV's frames of every element type, not its
// many record fixtures; not the two large SEQ-OSP sets). QMS and raw recordings decode
// their frames through the filters, swept in the filters' own test and into every layout
// in the QMS and raw tests.
const SSource kSources[] = {
    {"fits_astropy.py", Peer("fits_astropy.py", {"write"}), nullptr},
    {"kvmov_frames.py", Peer("kvmov_frames.py", {"write"}), "!frm_"},
    {"kqeost_struct.py", Peer("kqeost_struct.py", {"write"}), nullptr},
    {"ulka_struct.py", Peer("ulka_struct.py", {"write"}), nullptr},
    {"seqosp_layout.py", Peer("seqosp_layout.py", {"fixtures"}), "long-"},
    {"zvw_struct.py", Peer("zvw_struct.py", {}), nullptr},
    {"mat_files.py", Peer("mat_files.py", {}), nullptr},
    {"image_format_files.py", Peer("image_format_files.py", {}), nullptr},
    {"seqqrx_layout.py", Peer("seqqrx_layout.py", {"write"}), nullptr},
    {"zrk_struct.py", Peer("zrk_struct.py", {"write"}), nullptr},
    {"normfile_struct.py", NormTables, nullptr},
    {"PIL TIFFs", [](const std::string& folder) { tqatest::Python(kPilTiffs, {folder}); }, nullptr},
};

bool Skipped(const SSource& source, const std::string& name) {
  if (source.skip == nullptr) return false;
  const bool keepOnly = source.skip[0] == '!';
  const std::string prefix = source.skip + (keepOnly ? 1 : 0);
  return (name.rfind(prefix, 0) == 0) != keepOnly;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The frames read of a stream: the first and the last.
std::vector<uint32_t> FramesOf(tqa::file::IImagerFileStream& s) {
  const uint32_t n = s.numFrames();
  if (n == 0) return {};
  if (n == 1) return {0};
  return {0, n - 1};
}

}  // namespace

TEST(ViewLayouts, EveryFormatsFramesIntoViewsOffAlignment) {
  std::map<std::string, std::set<EDataType>> typesByFormat;
  for (const SSource& source : kSources) {
    SCOPED_TRACE(source.what);
    tqatest::TempDir dir;
    source.write(dir.path());
    int read = 0;
    for (const std::string& name : Names(dir.path())) {
      if (Skipped(source, name)) continue;
      SCOPED_TRACE(name);
      std::shared_ptr<tqa::file::IImagerFile> file =
          tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(dir.file(name)), 0);
      if (file == nullptr) continue;
      for (uint16_t k = 0; k < file->numStreams(); ++k) {
        tqa::file::IImagerFileStream* s = file->stream(k);
        if (s == nullptr || s->dataType() == EDataType::None || s->width() == 0 || s->height() == 0) continue;
        for (const uint32_t frame : FramesOf(*s)) {
          SCOPED_TRACE(frame);
          std::vector<uint8_t> expected;
          for (const tqatest::SViewLayout& layout : ViewLayouts()) {
            SCOPED_TRACE(layout.name);
            CLaidOutView target(s->dataType(), s->width(), s->height(), layout);
            tqa::reduce::CReduceObjectArray records;
            uint8_t preset = 0;
            const bool ok = s->GetFrame(target.view(), frame, preset, records);
            if (layout.offset == 0 && layout.padding == 0) {
              if (!ok) break;  // a frame the format does not deliver at all
              expected = target.Packed();
              ++read;
              typesByFormat[file->GetName()].insert(s->dataType());
              continue;
            }
            if (!ok) {
              EXPECT_NE(layout.padding, 0u) << "a packed view at an odd address is refused";
              continue;
            }
            EXPECT_EQ(target.Packed(), expected);
            EXPECT_TRUE(target.GuardsKept());
          }
        }
      }
      file->Close();
    }
    EXPECT_GT(read, 0) << "no frame of these files was read";
  }
  // What the sweep covered, for the log.
  for (const auto& [format, types] : typesByFormat) {
    std::string list;
    for (EDataType t : types) list += " " + std::to_string(static_cast<int>(t));
    std::printf("%s:%s\n", format.c_str(), list.c_str());
  }
}
