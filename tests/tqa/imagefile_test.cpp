// Image-file dispatch by content and resampling of 8-bit RGB images.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "faultsweep.h"
#include "filesizelimit.h"
#include "image_checks.h"
#include "scratchmount.h"
#include "support.h"
#include "tqa/bmp.h"
#include "tqa/imagefile.h"
#include "tqa/jpeg.h"
#include "tqa/tiff.h"
#include "tqa/png.h"
#include "tqa/strings.h"

using imagecheck::Bytes;
using imagecheck::FileOf;

namespace {

// The view points into b without copying it, which is how ResizeImage's output lands in a caller's
// buffer. So b must outlive the view and hold at least w * h * 3 bytes with rows packed tightly; a
// 4 x 2 image needs 24.
tqa::TypedImageView View(Bytes& b, uint64_t w, uint64_t h) {
  return tqa::TypedImageView(b.data(), tqa::EDataType::RGB24, w, h);
}

TEST(ImageFile, DispatchesByContent) {
  // A 4 x 2 image written in each format loads back through the dispatch (the same
  // pixels but for lossy JPEG, which is checked for shape only).
  Bytes pixels(24);
  // The values run from 0 to 23 * 11 = 253 without wrapping, so no two bytes are equal and any
  // swapped channel, column or row shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 11);
  tqa::CMemFile bmp, png, tiff, jpeg;
  ASSERT_TRUE(tqa::SaveBMP(View(pixels, 4, 2), &bmp, tqa::CPropertyArray()));
  ASSERT_TRUE(tqa::SavePNG(View(pixels, 4, 2), &png, tqa::CPropertyArray()));
  ASSERT_TRUE(tqa::SaveTIFF(View(pixels, 4, 2), &tiff, tqa::CPropertyArray()));
  ASSERT_TRUE(tqa::SaveJPEG(View(pixels, 4, 2), &jpeg, tqa::CPropertyArray()));
  // Writing moved the stream's position, so it goes back to the first byte before the loader looks
  // at the content.
  jpeg.SeekToBegin();
  tqa::TypedImage jpegImage;
  ASSERT_TRUE(tqa::LoadBitmapFile(&jpeg, jpegImage));
  EXPECT_EQ(jpegImage.type, tqa::EDataType::RGB24);
  EXPECT_EQ(jpegImage.width, 4u);
  EXPECT_EQ(jpegImage.height, 2u);
  EXPECT_EQ(jpegImage.rowStride, 12u);
  for (tqa::CMemFile* f : {&bmp, &png, &tiff}) {
    f->SeekToBegin();
    EXPECT_TRUE(tqa::IsImageFile(f));
    // The check has to put the position back, because the load below starts without another seek.
    EXPECT_EQ(f->GetPosition(), 0);
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadBitmapFile(f, image));
    EXPECT_EQ(image.type, tqa::EDataType::RGB24);
    // Pixels copies rowStride * height bytes, so the comparison with the 24 source bytes holds
    // only when rows carry no padding: 3 * 4 = 12 bytes a row, two rows.
    EXPECT_EQ(image.rowStride, 3 * image.width);
    EXPECT_EQ(imagecheck::Pixels(image), pixels);
  }
}

TEST(ImageFile, OptionsReachThePngReader) {
  tqatest::TempDir dir;
  const std::string path = dir.file("a.png");
  tqatest::Python(
      "import sys\nfrom PIL import Image\n"
      "Image.frombytes('RGBA', (2, 1), bytes([9, 9, 9, 0, 7, 7, 7, 255])).save(sys.argv[1])\n",
      {path});
  tqa::CMemFile f = FileOf(tqatest::ReadFile(path));
  tqa::CPropertyArray options;
  // The colour travels as decimal text, here 197121, with red in the lowest byte: 0x030201 is red
  // 1, green 2, blue 3. The first pixel has alpha 0 and must come out as exactly that background,
  // while the second has alpha 255 and keeps its own 7, 7, 7.
  options.SetValue("BackgroundColor", std::to_string(0x030201));
  tqa::TypedImage image;
  ASSERT_TRUE(tqa::LoadBitmapFile(&f, options, image));
  EXPECT_EQ(imagecheck::Pixels(image), (Bytes{1, 2, 3, 7, 7, 7}));
}

TEST(ImageFile, StreamsNoReaderTakes) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // These sit just below what a signature needs: one byte of the two in "BM", and seven of the
  // eight bytes of the PNG signature.
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {'B'}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"PNG signature cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqa::CMemFile f = FileOf(c.bytes);
    EXPECT_FALSE(tqa::IsImageFile(&f));
    // The image starts with a pixel of its own, so the pointer comparison below proves that a
    // refused load neither frees nor replaces what the caller already had.
    tqa::TypedImage image(tqa::EDataType::UInt8, 1, 1);
    const void* before = image.data;
    EXPECT_FALSE(tqa::LoadBitmapFile(&f, image));
    EXPECT_EQ(image.data, before);
  }
  // "BM" that the bitmap reader refuses: no other format is tried.
  Bytes bm(60, 0);
  // Only the two signature bytes are set and the rest stays zero. The check accepts the stream and
  // the load refuses it, so a true IsImageFile doesn't promise that loading will succeed.
  bm[0] = 'B', bm[1] = 'M';
  tqa::CMemFile f = FileOf(bm);
  EXPECT_TRUE(tqa::IsImageFile(&f));
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::LoadBitmapFile(&f, image));
}

// The writer chosen by the extension, told by the bytes the file begins with.
std::string Kind(const Bytes& b) {
  // Each test checks the size before it indexes, so empty or very short input falls through to
  // "?".
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return "bmp";
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') return "png";
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "jpeg";
  // TIFF begins with its byte order written twice, "II" or "MM", hence the comparison of the
  // second byte with the first.
  if (b.size() >= 4 && (b[0] == 'I' || b[0] == 'M') && b[1] == b[0]) return "tiff";
  return "?";
}

TEST(ImageFile, ByPathSavesByExtensionAndLoadsBack) {
  tqatest::TempDir dir;
  Bytes pixels(4 * 2 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 9);
  struct Case {
    const char* name;
    const char* kind;
  };
  // The extension is matched without regard to case, and an unknown or absent one gives BMP. In
  // "e.png.d/f" the dots belong to the folder, so the file f counts as having no extension.
  const Case cases[] = {{"a.png", "png"},  {"b.PNG", "png"},  {"c.jpg", "jpeg"},  {"d.JPG", "jpeg"},
                        {"e.jpeg", "jpeg"}, {"f.tif", "tiff"}, {"g.TiF", "tiff"}, {"h.tiff", "tiff"},
                        {"i.bmp", "bmp"},  {"j.xyz", "bmp"},  {"noext", "bmp"},   {"e.png.d/f", "bmp"}};
  // The folder has to exist beforehand, because saving does not create folders; the
  // "no/such/x.bmp" case below relies on the same rule.
  ASSERT_EQ(tqatest::Run("mkdir " + tqatest::ShellQuote(dir.file("e.png.d"))), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = tqa::towide(dir.file(c.name));
    ASSERT_TRUE(tqa::SaveBitmapFile(View(pixels, 4, 2), tqa::fileSystem(), path));
    EXPECT_EQ(Kind(tqatest::ReadFile(dir.file(c.name))), c.kind);
    EXPECT_TRUE(tqa::IsImageFile(tqa::fileSystem(), path));
    tqa::TypedImage image;
    ASSERT_TRUE(tqa::LoadBitmapFile(tqa::fileSystem(), path, image));
    EXPECT_EQ(image.type, tqa::EDataType::RGB24);
    EXPECT_EQ(image.rowStride, 3 * image.width);
    if (std::string(c.kind) != "jpeg") {  // JPEG is lossy
      EXPECT_EQ(imagecheck::Pixels(image), pixels);
    }
  }
  const std::wstring missing = tqa::towide(dir.file("missing.png"));
  tqa::TypedImage image;
  EXPECT_FALSE(tqa::IsImageFile(tqa::fileSystem(), missing));
  EXPECT_FALSE(tqa::LoadBitmapFile(tqa::fileSystem(), missing, image));
  EXPECT_FALSE(tqa::SaveBitmapFile(View(pixels, 4, 2), tqa::fileSystem(), tqa::towide(dir.file("no/such/x.bmp"))));
  // A null file system is reported as a failed save, just like a folder that doesn't exist.
  EXPECT_FALSE(tqa::SaveBitmapFile(View(pixels, 4, 2), nullptr, tqa::towide(dir.file("x.bmp"))));
}

// A picture saved on a disk that fills up, a real one (a small tmpfs, or the native file
// system with every file held to a size), over no file and over an earlier picture: true
// and the whole picture at the path, as PIL reads it, or false and the path as it was,
// byte for byte; nothing else is left beside it.
TEST(ImageFile, ByPathOnAFullDiskSavesTheWholePictureOrLeavesThePathAsItWas) {
  constexpr uint32_t kW = 64, kH = 48;  // some 9 KB of noise, which no format makes much smaller
  Bytes pixels(kW * kH * 3);
  // Each byte is bits 13 to 20 of the product, which gives repeatable noise without a random
  // generator: the first three are 0, 187 and 119.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  // The earlier picture differs from the new one in both size and content, so neither can pass for
  // the other.
  Bytes earlier(8 * 4 * 3, 200);
  tqatest::ScratchTmpfs tmpfs(1024);
  tqatest::TempDir native, copies;
  struct SDisk {
    std::string name, folder;
    std::function<bool()> fill;  // after the earlier picture is saved
    int64_t fileLimit = -1;
  };
  // Where the tmpfs could not be mounted, only the four size-limited entries on the native file
  // system are run.
  std::vector<SDisk> disks;
  for (const uint64_t free : {0u, 4096u, 8192u, 16384u}) {
    if (tmpfs.mounted())
      disks.push_back({"tmpfs with " + std::to_string(free) + " bytes free", tmpfs.file("pictures"),
                       [&tmpfs, free] { return tmpfs.LeaveFree(free); }, -1});
  }
  for (const int64_t limit : {0, 1000, 5000, 20000})
    disks.push_back({"files held to " + std::to_string(limit) + " bytes", native.path(), [] { return true; }, limit});
  struct SLeft {
    std::string what, copy;
    Bytes expected;  // the picture the peer is to read; empty for a JPEG, read as the kit reads it
  };
  std::vector<SLeft> left;
  std::vector<std::string> peerArgs;
  for (const char* name : {"p.png", "p.jpg", "p.tif", "p.bmp"}) {
    for (const bool over : {false, true}) {
      for (const SDisk& d : disks) {
        const std::string what = std::string(name) + (over ? " over an earlier one" : "") + " on " + d.name;
        SCOPED_TRACE(what);
        // Starting each case with an empty folder means the check of names below sees only what
        // this case left behind.
        std::filesystem::remove_all(d.folder);
        std::filesystem::create_directories(d.folder);
        const std::string path = d.folder + "/" + name;
        if (over) {
          ASSERT_TRUE(tqa::SaveBitmapFile(View(earlier, 8, 4), tqa::fileSystem(), tqa::towide(path)));
        }
        // No value means there was no file at all, which is kept distinct from a file that was
        // there but empty.
        const std::optional<Bytes> before =
            over ? std::optional<Bytes>(tqatest::ReadFile(path)) : std::optional<Bytes>();
        ASSERT_TRUE(d.fill());
        bool saved = false;
        {
          std::optional<tqatest::FileSizeLimit> limit;
          // Zero is a real limit, under which no byte can be written, so only a negative value
          // means unlimited. The limit lives just for this block, which keeps the later reading
          // and copying outside it.
          if (d.fileLimit >= 0) limit.emplace(static_cast<uint64_t>(d.fileLimit));
          saved = tqa::SaveBitmapFile(View(pixels, kW, kH), tqa::fileSystem(), tqa::towide(path));
        }
        const std::set<std::string> names = tqatest::FolderNames(d.folder);
        // A failed save over nothing must leave an empty folder. In the other cases the picture is
        // the only name allowed, so a leftover temporary or partial file fails here.
        EXPECT_EQ(names, (saved || over ? std::set<std::string>{name} : std::set<std::string>{}));
        if (!saved) {
          if (before) {
            EXPECT_TRUE(tqatest::ReadFile(path) == *before) << "the earlier picture changed";
          }
          // With no earlier picture there is nothing at the path to load. After a failed save over
          // one, the case goes on, to prove that the old picture can still be decoded.
          if (!over) continue;
        }
        tqa::TypedImage image;
        ASSERT_TRUE(tqa::LoadBitmapFile(tqa::fileSystem(), tqa::towide(path), image));
        const Bytes read = imagecheck::Pixels(image);
        // After a failed save the pixels read are those of the earlier picture, so they are
        // compared with the new ones only if the save succeeded.
        if (saved && std::string(name) != "p.jpg") {
          EXPECT_TRUE(read == pixels) << "the kit reads other pixels";
        }
        left.push_back({what, copies.file(std::to_string(left.size()) + name), read});
        // The next case wipes the folder, so the peer gets a copy. The index in front keeps names
        // apart: the first p.png becomes "0p.png".
        std::filesystem::copy_file(path, left.back().copy);
        // The peer takes two arguments for each picture and answers with one line for each, in the
        // same order, which is what lets the loop below pair lines with entries of left.
        peerArgs.insert(peerArgs.end(), {"picture", left.back().copy});
      }
    }
  }
  std::filesystem::remove_all(tmpfs.file("pictures"));
  // Were every save to fail over an empty path, the loop below would have nothing to check and the
  // test would pass without proving anything.
  ASSERT_FALSE(left.empty());
  std::istringstream lines(tqatest::Peer("leftfiles_peers.py", peerArgs));
  for (const SLeft& l : left) {
    SCOPED_TRACE(l.what);
    std::string line, peer, width, height, hex;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream(line) >> peer >> width >> height >> hex;
    ASSERT_EQ(peer, "pil");
    ASSERT_NE(width, "error") << line;
    std::string expected;
    // The high half of the byte comes first, in lower case, to match the peer's text: 200 becomes
    // "c8". The bytes are the ones the kit's loader returned, for JPEG as well, so both decoders
    // must agree exactly.
    for (const uint8_t b : l.expected) expected += "0123456789abcdef"[b >> 4], expected += "0123456789abcdef"[b & 15];
    EXPECT_TRUE(hex == expected) << "PIL reads other pixels than the kit";
  }
}

// ---- resampling ----

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

TEST(Resize, DefinedCases) {
  // Nearest from 2 columns into 4: columns 0, 0, 1, 1.
  Bytes src{10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
  Bytes dst(4 * 2 * 3, 0);
  tqa::ResizeImage(View(src, 2, 2), View(dst, 4, 2), tqa::kResizeNearest);
  EXPECT_EQ(dst, (Bytes{10, 11, 12, 10, 11, 12, 20, 21, 22, 20, 21, 22,  //
                        30, 31, 32, 30, 31, 32, 40, 41, 42, 40, 41, 42}));

  // Bilinear 2 x 2 (0 | 255) into 3 x 2: 0, 127.5 truncated, 255.
  Bytes lr{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255};
  // The buffer is filled with 1, a value absent from the expected result, so a byte left unwritten
  // is noticed.
  Bytes three(3 * 2 * 3, 1);
  tqa::ResizeImage(View(lr, 2, 2), View(three, 3, 2), tqa::kResizeBilinear);
  EXPECT_EQ(three, (Bytes{0, 0, 0, 127, 127, 127, 255, 255, 255, 0, 0, 0, 127, 127, 127, 255, 255, 255}));

  // Bicubic of a uniform image stays uniform, enlarged and reduced.
  for (uint64_t w : {2, 7, 13}) {
    // Five columns go to 2, 7 or 13 while four rows always go to 3, so the wider cases enlarge one
    // axis and reduce the other in a single call.
    Bytes uni = Filled(5 * 4 * 3, 77), out(w * 3 * 3, 0);
    tqa::ResizeImage(View(uni, 5, 4), View(out, w, 3), tqa::kResizeBicubic);
    EXPECT_EQ(out, Filled(w * 3 * 3, 77)) << w;
  }

  // Overshoot of the cubic is clamped: a sharp edge stays within 0 to 255.
  Bytes edge{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
  Bytes wide(9 * 3, 0);
  // The row has a single step from 0 to 255 between its second and third pixels. Stored in a byte
  // without a clamp, -5 would turn into 251 and 260 into 4.
  tqa::ResizeImage(View(edge, 4, 1), View(wide, 9, 1), tqa::kResizeBicubic);
  EXPECT_EQ(wide.front(), 0);
  EXPECT_EQ(wide.back(), 255);
}

TEST(Resize, DegenerateViewsAndMethods) {
  Bytes src(3 * 3 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  // In a 3 x 3 image the middle pixel starts at byte (1 * 3 + 1) * 3 = 12.
  const Bytes centre(src.begin() + 12, src.begin() + 15);
  // A one-pixel destination axis samples the middle of the source (no 0 / 0).
  for (int method : {0, 1, 2}) {
    Bytes one(3, 0);
    tqa::ResizeImage(View(src, 3, 3), View(one, 1, 1), method);
    EXPECT_EQ(one, centre) << method;
    Bytes column(3 * 3, 0);
    tqa::ResizeImage(View(src, 3, 3), View(column, 1, 3), method);
    // The height stays at 3, so the middle row of the column, bytes 3 to 5, comes from the middle
    // source row and again holds the centre pixel.
    EXPECT_EQ(Bytes(column.begin() + 3, column.begin() + 6), centre) << method;
  }
  // Unknown methods, an empty source and empty destinations write nothing.
  Bytes dst(2 * 2 * 3, 0xab);
  // The methods run from 0 to 2, so 3 and -1 are the nearest values outside on either side.
  tqa::ResizeImage(View(src, 3, 3), View(dst, 2, 2), 3);
  tqa::ResizeImage(View(src, 3, 3), View(dst, 2, 2), -1);
  tqa::ResizeImage(View(src, 0, 3), View(dst, 2, 2), 1);
  tqa::ResizeImage(View(src, 3, 0), View(dst, 2, 2), 2);
  tqa::ResizeImage(tqa::TypedImageView(nullptr, tqa::EDataType::RGB24, 3, 3), View(dst, 2, 2), 0);
  EXPECT_EQ(dst, Filled(12, 0xab));
  // These views have no area but still point at dst, so a stray write would change the 0xab bytes.
  tqa::ResizeImage(View(src, 3, 3), View(dst, 0, 2), 1);
  tqa::ResizeImage(View(src, 3, 3), View(dst, 2, 0), 1);
  EXPECT_EQ(dst, Filled(12, 0xab));
}

}  // namespace
