// The binary form of the calibration document: "____RCAL" and a 16-bit 0, the base part,
// and eight extension sections, each read only while the file has bytes left.
//
// Every count the file gives is held against the bytes that remain before anything is
// allocated for it, and a section that stops short of what it announces fails the load:
// a damaged file must not pass as an older revision, whose recomputation would then
// silently replace what the file was meant to hold.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calibration/rcalforms.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/rcalfile.h"

namespace tqa {

using SCalPage = CRCalFile::SCalPage;
using SCalPoint = CRCalFile::SCalPoint;

namespace {

// The least bytes of each repeated record, for holding counts against the file.
constexpr uint64_t kPointRecord = 41;
// A 4-byte type code and three doubles, 4 + 3 * 8 = 28, as the reflected lambda in SaveBinary
// writes them. Section 2 adds this to kPointRecord, because there each point carries both parts.
constexpr uint64_t kReflectedRecord = 28;
// The fixed fields of a page with no points and no lookup rows: 37 bytes up to the tophat values,
// 4 for the point count, 16 for two check values, 4 for the order, 32 for the lookup settings, 16
// for two more check values, 4 for the second order and 4 for the row count. A field added to the
// page record has to be added here too.
constexpr uint64_t kPageRecord = 117;
// One byte at least for the file name and four for the flag. These widths must be lower bounds: a
// figure above the true minimum would make Holds refuse good files.
constexpr uint64_t kResponseRecord = 5;
constexpr uint64_t kTagRecord = 8;
constexpr uint64_t kFirstKindRecord = 20;
// Four 32-bit values of position and size, one type byte, the reserved word and the byte count: 16
// + 1 + 4 + 4 = 25. The first kind has neither type nor reserved word, hence its 20.
constexpr uint64_t kSecondKindRecord = 25;

// Counted in elements, not bytes: the first step of a Block of doubles may thus take 512 KiB.
constexpr size_t kReadChunk = size_t{1} << 16;

// Typed reads that remember the first failure; after it every read gives 0 and reads
// nothing, so a section can be read straight through and judged at its end.
class CReader {
 public:
  explicit CReader(IFile* file) : file_(file) {}

  bool ok() const { return ok_; }

  // Whether count records of at least width bytes fit into what remains. A stream that
  // cannot tell its size passes; its blocks are then taken as the bytes arrive.
  bool Holds(uint64_t count, uint64_t width) {
    if (!ok_) return false;
    const int64_t size = file_->GetSize();
    if (size < 0) return true;
    const int64_t left = std::max<int64_t>(0, size - file_->GetPosition());
    // Dividing what is left, rather than multiplying count by width, keeps a huge count from
    // overflowing. With 100 bytes left and a width of 41 the quotient is 2, so a count of 3 fails.
    // The failure sticks, and the caller need not report it.
    if (count > static_cast<uint64_t>(left) / width) ok_ = false;
    return ok_;
  }

  uint8_t U8() { return Get<uint8_t>(&IFile::GetUInt8); }
  uint32_t U32() { return Get<uint32_t>(&IFile::GetUInt32); }
  int32_t I32() { return Get<int32_t>(&IFile::GetInt32); }
  double F64() { return Get<double>(&IFile::GetDouble); }
  // Only the value 1 reads as true here, whereas Bool32 takes any nonzero value.
  bool Bool8() { return U8() == 1; }
  bool Bool32() { return U32() != 0; }
  std::string Archive() { return Text(&IFile::GetArchiveString); }
  std::string String() { return Text(&IFile::GetString); }

  // n elements as one block, grown as the bytes arrive.
  template <class T>
  void Block(std::vector<T>& v, uint64_t n) {
    v.clear();
    // The vector is already empty at this point, so a refused count leaves no values of an earlier
    // load behind.
    if (!Holds(n, sizeof(T))) return;
    size_t done = 0;
    while (done < n) {
      // The first step is at most kReadChunk elements, and later ones may match what has already
      // arrived, so the memory asked for stays in proportion to the data received even when the
      // stream cannot tell its size. For n = 200000 the steps are 65536, 65536 and 68928.
      const size_t step = std::min<size_t>(n - done, std::max(kReadChunk, done));
      v.resize(done + step);
      if (!file_->ReadArray(v.data() + done, static_cast<uint32_t>(step), sizeof(T))) {
        ok_ = false;
        v.clear();
        return;
      }
      done += step;
    }
  }

  void Skip(uint64_t bytes) {
    // The reader still has to stand on the next record after a skip, so a length that runs past
    // the end is a failure just as it is for a block that is read.
    if (!Holds(bytes, 1) || bytes == 0) return;
    const int64_t at = file_->GetPosition();
    // Success is judged by the position Seek returns; a seek that stops anywhere else marks the
    // reader as failed.
    if (file_->Seek(static_cast<int64_t>(bytes), IFile::kCurrent) != at + static_cast<int64_t>(bytes)) ok_ = false;
  }

 private:
  template <class T>
  T Get(bool (IFile::*get)(T&)) {
    // The value is returned only if the read succeeded, so whatever a failed call may have left in
    // it is dropped and the caller sees zero.
    T value{};
    if (ok_ && !(file_->*get)(value)) ok_ = false;
    return ok_ ? value : T{};
  }
  std::string Text(bool (IFile::*get)(std::string&)) {
    std::string s;
    if (ok_ && !(file_->*get)(s)) ok_ = false;
    return ok_ ? s : std::string();
  }

  IFile* file_;
  bool ok_ = true;
};

// Writes that remember whether every one arrived.
class CWriter {
 public:
  explicit CWriter(IFile* file) : file_(file) {}
  bool ok() const { return ok_; }

  // The write stands before ok_ in the expression, so later writes are still attempted after one
  // has failed. The reader is the opposite and stops touching the file. Swapping the operands
  // would change which bytes reach the file, though not the final verdict.
  void U8(uint8_t v) { ok_ = file_->PutUInt8(v) && ok_; }
  void U16(uint16_t v) { ok_ = file_->PutUInt16(v) && ok_; }
  void U32(uint32_t v) { ok_ = file_->PutUInt32(v) && ok_; }
  void I32(int32_t v) { ok_ = file_->PutInt32(v) && ok_; }
  void F64(double v) { ok_ = file_->PutDouble(v) && ok_; }
  void Bool8(bool v) { U8(v ? 1 : 0); }
  void Bool32(bool v) { I32(v ? 1 : 0); }
  void Archive(const std::string& s) { ok_ = file_->PutArchiveString(s.c_str()) && ok_; }
  void String(const std::string& s) { ok_ = file_->PutString(s) && ok_; }
  void Bytes(const void* data, size_t n) {
    // The length test comes first because the cast would otherwise shorten the block silently; a
    // block that is too long is not written at all and fails the save.
    ok_ = n <= UINT32_MAX && file_->WriteBytes(data, static_cast<uint32_t>(n)) && ok_;
  }
  // A count: what a 32-bit field cannot hold fails the save.
  uint32_t Count(size_t n) {
    // The clamped count is both written and returned, so that callers sizing their arrays by it
    // stay in step with the field in the file.
    if (n > UINT32_MAX) ok_ = false;
    U32(static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)));
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
  }
  // The first n values of v, zeros where it has fewer.
  void Doubles(const std::vector<double>& v, uint32_t n) {
    // Padding keeps arrays that share one count aligned: with n = 5 and three values in v, three
    // are written from the vector and two zeros follow. Values beyond n are left out.
    const uint32_t have = static_cast<uint32_t>(std::min<size_t>(n, v.size()));
    ok_ = file_->WriteArray(v.data(), have, sizeof(double)) && ok_;
    for (uint32_t i = have; i < n; ++i) F64(0.0);
  }
  void CountedDoubles(const std::vector<double>& v) { Doubles(v, Count(v.size())); }

 private:
  IFile* file_;
  bool ok_ = true;
};

void LogDamaged(const char* where) {
  logger()->WriteLine(fmt::format("CRCalFile::Load: the calibration file is cut short or damaged in {}", where));
}

// Points keep their order within the page, which the format depends on: the base part, section 1
// and section 3 each walk the same selection and are matched by position alone. The pointers are
// borrowed from the page and last only as long as its points do.
std::vector<SCalPoint*> Enabled(const SCalPage& page, bool enabled) {
  std::vector<SCalPoint*> out;
  for (const auto& p : page.points)
    if (p->enabled == enabled) out.push_back(p.get());
  return out;
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------------

bool CRCalFile::SaveBinary(IFile* file, unsigned flags) const {
  CWriter w(file);
  // Eight characters without the terminating null. LoadBinary begins with the 16-bit value after
  // them, so its caller must already have consumed these eight bytes.
  w.Bytes("____RCAL", 8);
  w.U16(0);

  w.Archive(spectralResponseFile_);
  w.Bool32(spectralResponseFromFile);
  w.Archive(modtranFile_);
  w.Bool32(totTransEnabled_);
  w.Bool32(pathThrmlEnabled_);
  w.Count(additionalResponses.size());
  for (const auto& r : additionalResponses) {
    w.Archive(r->fileName);
    w.Bool32(r->enabled);
  }
  const auto pointRecord = [&](const SCalPoint& p) {
    w.F64(p.temperature_);
    w.F64(p.emissivity_);
    w.F64(p.area_);
    w.F64(p.distance_);
    w.F64(p.measurement_);
    w.U8(1);
  };
  const auto reflected = [&](const SCalPoint& p) {
    w.U32(static_cast<uint32_t>(p.reflectedRadianceType_));
    w.F64(p.reflectedEmissivity_);
    w.F64(p.reflectedTemperature_);
    w.F64(p.reflectedRadiance_);
  };
  w.Count(pages.size());
  for (const auto& page : pages) {
    const SCalPage& p = *page;
    w.Bool8(p.radiance);
    w.I32(static_cast<int32_t>(p.areaUnits));
    w.I32(static_cast<int32_t>(p.distanceUnits));
    // The tophat belongs to the document but has its place in every page record; LoadBinary takes
    // it from the first page and reads past the others.
    w.Bool32(tophatActive);
    w.F64(tophatStart_);
    w.F64(tophatEnd_);
    w.F64(tophatDelta_);
    const auto enabled = Enabled(p, true);
    w.Count(enabled.size());
    for (const SCalPoint* pt : enabled) pointRecord(*pt);
    w.F64(p.checkCounts);
    w.F64(p.checkRadiance);
    w.U32(static_cast<uint32_t>(p.polyOrder_));
    w.F64(p.lookupStart_);
    w.F64(p.lookupEnd_);
    w.F64(p.lookupEmissivity_);
    w.F64(p.lookupDelta_);
    w.F64(p.checkTemperature);
    w.F64(p.checkLookup);
    w.U32(static_cast<uint32_t>(p.tempPolyOrder_));
    // One count serves both columns of the table. Its length follows the radiance column, and the
    // temperature column is cut or padded with zeros to match.
    const uint32_t rows = w.Count(p.lookupRadiance_.size());
    w.Doubles(p.lookupRadiance_, rows);
    w.Doubles(p.lookupTemperature_, rows);
  }

  // 1: the reflected values of the enabled points.
  for (const auto& page : pages)
    for (const SCalPoint* pt : Enabled(*page, true)) reflected(*pt);
  // 2: the points that are not enabled.
  for (const auto& page : pages) {
    const auto disabled = Enabled(*page, false);
    w.Count(disabled.size());
    for (const SCalPoint* pt : disabled) {
      pointRecord(*pt);
      reflected(*pt);
    }
  }
  // 3: the curves, the band and the fitted values.
  const auto curve = [&](const SResponse& c) {
    const uint32_t n = w.Count(c.wavelength.size());
    w.Doubles(c.wavelength, n);
    w.Doubles(c.value, n);
  };
  curve(spectralResponse);
  // A single count covers three columns, and the wavelengths are written once only. LoadBinary
  // gives the path curve a copy of the wavelengths of the transmission curve.
  const uint32_t m = w.Count(modtranTotalTrans.wavelength.size());
  w.Doubles(modtranTotalTrans.wavelength, m);
  w.Doubles(modtranTotalTrans.value, m);
  w.Doubles(modtranPathThermal.value, m);
  w.F64(bandpassLow);
  w.F64(bandpassHigh);
  for (const auto& r : additionalResponses) curve(r->source);
  for (const auto& page : pages) {
    // Enabled points first, then the others, because that is the order in which loading rebuilds
    // the list. A page holding E1, D1, E2, with D1 disabled, stores its radiances as E1, E2, D1
    // and comes back in that order.
    for (bool enabled : {true, false})
      for (const SCalPoint* pt : Enabled(*page, enabled)) w.F64(pt->radiance_);
    w.CountedDoubles(page->coeffs_);
    w.F64(page->coeffsR2_);
    w.CountedDoubles(page->tempCoeffs_);
    w.F64(page->tempCoeffsR2_);
  }
  // 4: the overrides, the range, the field of view, the page extras.
  w.Bool8(bandpassOverrideValid);
  w.F64(bandpassOverrideLow);
  w.F64(bandpassOverrideHigh);
  w.F64(range);
  w.Bool8(rangeValid);
  w.F64(fovVert);
  w.F64(fovHorz);
  w.Bool8(fovValid);
  for (const auto& page : pages) {
    const SCalPage& p = *page;
    w.Bool8(p.coeffsOverrideValid);
    w.I32(p.overridePolyOrder);
    w.CountedDoubles(p.overrideCoeffs);
    w.Bool8(p.tempCoeffsOverrideValid);
    w.I32(p.overrideTempPolyOrder);
    w.CountedDoubles(p.overrideTempCoeffs);
    w.F64(p.tpfact);
    w.Bool8(p.tpfactValid);
    w.I32(static_cast<int32_t>(p.backgroundType));
    w.F64(p.backgroundValue);
    w.U32(0);  // images of the first kind are only ever read
  }
  // 5: the tags.
  const auto tagList = [&](const std::vector<SNameValuePair>& list) {
    w.Count(list.size());
    for (const SNameValuePair& t : list) {
      w.String(t.name);
      w.String(t.value);
    }
  };
  tagList(tags);
  for (const auto& page : pages) tagList(page->tags);
  // 6.
  w.U32(8);
  // 7: the ranges.
  for (const auto& page : pages) {
    const SCalPage& p = *page;
    w.Bool8(p.autoRange_);
    for (double v : {p.minCounts_, p.maxCounts_, p.minRadiance_, p.maxRadiance_, p.minTemperature_, p.maxTemperature_})
      w.F64(v);
  }
  // 8: the background images, as their bytes are in memory.
  for (const auto& page : pages) {
    // The images are selected before the count is written, so the count matches the records that
    // follow. With kNoBackgrounds the list is empty, yet each page still writes its zero count,
    // which the reader expects.
    std::vector<const SBackgroundFile*> images;
    if ((flags & kNoBackgrounds) == 0)
      for (const SBackgroundFile& b : page->backgroundFiles)
        if (b.data && b.data->data() != nullptr && rcal::ElementWidth(static_cast<uint32_t>(b.data->type())) != 0)
          images.push_back(&b);
    w.Count(images.size());
    for (const SBackgroundFile* b : images) {
      w.U32(b->xOffset);
      w.U32(b->yOffset);
      w.U32(b->width);
      w.U32(b->height);
      w.U8(static_cast<uint8_t>(b->data->type()));
      w.U32(0);
      // The product is formed in 64 bits, since elements times width can pass what 32 bits hold.
      // An image of 307200 two-byte elements gives 614400 bytes; a product above UINT32_MAX fails
      // the save in Count and Bytes.
      const uint64_t bytes = uint64_t{b->data->size()} * rcal::ElementWidth(static_cast<uint32_t>(b->data->type()));
      w.Count(bytes);
      w.Bytes(b->data->data(), bytes);
    }
  }
  return w.ok();
}

// ---- reading ---------------------------------------------------------------------------------

bool CRCalFile::LoadBinary(IFile* file, unsigned flags) {
  uint16_t version = 1;
  // The eight leading bytes are already behind the file position here. Any version other than 0 is
  // refused before the document is touched.
  if (!file->GetUInt16(version) || version != 0) return false;
  const bool skipImages = (flags & kNoBackgrounds) != 0;
  CReader r(file);

  const auto readPoint = [&](SCalPoint& pt) {
    pt.temperature_ = r.F64();
    pt.emissivity_ = r.F64();
    pt.area_ = r.F64();
    pt.distance_ = r.F64();
    pt.measurement_ = r.F64();
    r.U8();  // always 1, never read
  };
  const auto readReflected = [&](SCalPoint& pt) {
    // Read unsigned and turned back through int32_t, which mirrors the cast on saving, so a
    // negative code survives the round trip. The code is not checked here; CalcRadianceEx treats
    // one it does not know as having no reflected part.
    pt.reflectedRadianceType_ = static_cast<EReflectedRadianceType>(static_cast<int32_t>(r.U32()));
    pt.reflectedEmissivity_ = r.F64();
    pt.reflectedTemperature_ = r.F64();
    pt.reflectedRadiance_ = r.F64();
  };
  const auto readCurve = [&](SResponse& c) {
    const uint32_t n = r.U32();
    r.Block(c.wavelength, n);
    r.Block(c.value, n);
  };
  const auto readTags = [&](std::vector<SNameValuePair>& list) {
    list.clear();
    const uint32_t n = r.U32();
    if (!r.Holds(n, kTagRecord)) return;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      std::string name = r.String();
      std::string value = r.String();
      if (r.ok()) list.emplace_back(std::move(name), std::move(value));
    }
  };
  // Adds an image read from the file; one of the same size from section 4 gives way.
  const auto addImage = [&](SCalPage& p, SBackgroundFile image, size_t olderKind) {
    // Only the first olderKind entries are searched, those that section 4 supplied. With one such
    // image of 320x240, a 320x240 image of section 8 takes its slot, while two of 640x480 are both
    // appended.
    const auto older = std::find_if(p.backgroundFiles.begin(), p.backgroundFiles.begin() + static_cast<std::ptrdiff_t>(olderKind),
                                    [&](const SBackgroundFile& b) { return b.width == image.width && b.height == image.height; });
    if (older != p.backgroundFiles.begin() + static_cast<std::ptrdiff_t>(olderKind)) {
      *older = std::move(image);
    } else {
      p.backgroundFiles.push_back(std::move(image));
    }
  };
  const auto readImageHead = [&](SBackgroundFile& b) {
    b.xOffset = r.U32();
    b.yOffset = r.U32();
    b.width = r.U32();
    b.height = r.U32();
  };
  // A refused image costs only itself: its bytes have been read in full, so the position is right
  // for the next record and the load goes on.
  const auto refuseImage = [](const SBackgroundFile& b, uint32_t type, uint64_t bytes) {
    logger()->WriteLine(fmt::format("CRCalFile::Load: a background image of {}x{} is passed over: {} bytes are no "
                                    "whole number of elements of type {}",
                                    b.width, b.height, bytes, type));
  };

  // The base part.
  spectralResponseFile_ = r.Archive();
  spectralResponseFromFile = r.Bool32();
  modtranFile_ = r.Archive();
  totTransEnabled_ = r.Bool32();
  pathThrmlEnabled_ = r.Bool32();
  // A count that does not fit marks the reader as failed, after which the following reads give
  // zero and the page loop is not entered. That is why the base part needs a single test at its
  // end.
  const uint32_t responses = r.U32();
  if (r.Holds(responses, kResponseRecord))
    for (uint32_t i = 0; i < responses && r.ok(); ++i) {
      auto record = std::make_shared<SResponseFile>();
      record->fileName = r.Archive();
      record->enabled = r.Bool32();
      additionalResponses.push_back(std::move(record));
    }
  const uint32_t pageCount = r.U32();
  if (r.Holds(pageCount, kPageRecord))
    for (uint32_t i = 0; i < pageCount && r.ok(); ++i) {
      // Pages are appended, as the additional responses are above, and nothing here empties either
      // list first. The later sections walk all pages, so the document must hold none when the
      // load begins.
      SCalPage& p = *AddPage();
      p.radiance = r.Bool8();
      p.areaUnits = static_cast<EAreaUnits>(r.I32());
      p.distanceUnits = static_cast<EDistanceUnits>(r.I32());
      // The document's tophat, repeated in every page record: the first one counts.
      const bool tophat = r.Bool32();
      const double start = r.F64();
      const double end = r.F64();
      const double delta = r.F64();
      if (i == 0) {
        tophatActive = tophat;
        tophatStart_ = start;
        tophatEnd_ = end;
        tophatDelta_ = delta;
      }
      const uint32_t enabled = r.U32();
      if (r.Holds(enabled, kPointRecord))
        for (uint32_t k = 0; k < enabled && r.ok(); ++k) {
          auto pt = p.NewPoint();
          readPoint(*pt);
          pt->enabled_ = true;
          p.points.push_back(std::move(pt));
        }
      p.checkCounts = r.F64();
      p.checkRadiance = r.F64();
      // Clamped while still unsigned, so a value with the top bit set ends at the upper limit and
      // cannot turn into a negative order.
      p.polyOrder_ = static_cast<int32_t>(std::min(r.U32(), rcal::kMaxPolyOrder));
      p.lookupStart_ = r.F64();
      p.lookupEnd_ = r.F64();
      p.lookupEmissivity_ = r.F64();
      p.lookupDelta_ = r.F64();
      p.checkTemperature = r.F64();
      p.checkLookup = r.F64();
      p.tempPolyOrder_ = static_cast<int32_t>(std::min(r.U32(), rcal::kMaxTempPolyOrder));
      const uint32_t rows = r.U32();
      r.Block(p.lookupRadiance_, rows);
      r.Block(p.lookupTemperature_, rows);
    }
  if (!r.ok()) {
    LogDamaged("its base part");
    return false;
  }

  for (int section = 1; section <= 8; ++section) {
    if (file->GetRemaining() <= 0) break;
    // Set before the section is read, so after a successful load it names the last section that
    // was present. A file that ends after section 3 leaves 3 here.
    revision = section;
    switch (section) {
      case 1:
        // At this stage the pages hold only the enabled points of the base part, which are the
        // ones section 1 describes. Section 2 must therefore come later, or its points would be
        // counted in here.
        for (const auto& p : pages)
          for (const auto& pt : p->points) readReflected(*pt);
        break;
      case 2:
        for (const auto& p : pages) {
          const uint32_t disabled = r.U32();
          // The break leaves the loop over the pages, not the switch; the failed reader is then
          // reported after the switch. The image loops of sections 4 and 8 rely on the same path.
          if (!r.Holds(disabled, kPointRecord + kReflectedRecord)) break;
          for (uint32_t k = 0; k < disabled && r.ok(); ++k) {
            // Nothing sets enabled_ on these points, unlike in the base part, so they keep the
            // state NewPoint gives them.
            auto pt = p->NewPoint();
            readPoint(*pt);
            readReflected(*pt);
            p->points.push_back(std::move(pt));
          }
        }
        break;
      case 3: {
        readCurve(spectralResponse);
        // The file holds no status for its curves, so each one is derived from the samples that
        // arrived.
        spectralResponseStatus_ = rcal::StoredCurveStatus(spectralResponse);
        const uint32_t m = r.U32();
        r.Block(modtranTotalTrans.wavelength, m);
        r.Block(modtranTotalTrans.value, m);
        r.Block(modtranPathThermal.value, m);
        modtranPathThermal.wavelength = modtranTotalTrans.wavelength;
        modtranStatus_ = rcal::StoredCurveStatus(modtranTotalTrans);
        bandpassLow = r.F64();
        bandpassHigh = r.F64();
        for (const auto& a : additionalResponses) {
          readCurve(a->source);
          a->status = rcal::StoredCurveStatus(a->source);
        }
        for (const auto& p : pages) {
          for (const auto& pt : p->points) pt->radiance_ = r.F64();
          r.Block(p->coeffs_, r.U32());
          p->coeffsR2_ = r.F64();
          r.Block(p->tempCoeffs_, r.U32());
          p->tempCoeffsR2_ = r.F64();
        }
        break;
      }
      case 4:
        bandpassOverrideValid = r.Bool8();
        bandpassOverrideLow = r.F64();
        bandpassOverrideHigh = r.F64();
        range = r.F64();
        rangeValid = r.Bool8();
        fovVert = r.F64();
        fovHorz = r.F64();
        fovValid = r.Bool8();
        for (const auto& page : pages) {
          SCalPage& p = *page;
          p.coeffsOverrideValid = r.Bool8();
          const int32_t order = r.I32();
          r.Block(p.overrideCoeffs, r.U32());
          // The order stands before the coefficients in the file but can only be limited once
          // their number is known, hence the detour through a local variable.
          p.overridePolyOrder = rcal::LimitOverrideOrder(order, p.overrideCoeffs.size(), rcal::kMaxPolyOrder);
          p.tempCoeffsOverrideValid = r.Bool8();
          const int32_t tempOrder = r.I32();
          r.Block(p.overrideTempCoeffs, r.U32());
          p.overrideTempPolyOrder =
              rcal::LimitOverrideOrder(tempOrder, p.overrideTempCoeffs.size(), rcal::kMaxTempPolyOrder);
          p.tpfact = r.F64();
          p.tpfactValid = r.Bool8();
          p.backgroundType = static_cast<EBackgroundType>(r.I32());
          p.backgroundValue = r.F64();
          const uint32_t images = r.U32();
          if (!r.Holds(images, kFirstKindRecord)) break;
          for (uint32_t k = 0; k < images && r.ok(); ++k) {
            SBackgroundFile b;
            readImageHead(b);
            const uint32_t count = r.U32();
            if (skipImages) {
              // The count is in doubles, so it is widened to 64 bits before the multiplication; a
              // 32-bit product could wrap and leave the reader inside the image.
              r.Skip(uint64_t{count} * sizeof(double));
              continue;
            }
            std::vector<double> values;
            r.Block(values, count);
            if (!r.ok()) break;
            b.data = rcal::BufferOf(static_cast<uint32_t>(EDataType::Flt64), reinterpret_cast<const uint8_t*>(values.data()),
                                    values.size() * sizeof(double));
            if (b.data) {
              p.backgroundFiles.push_back(std::move(b));
            } else {
              refuseImage(b, static_cast<uint32_t>(EDataType::Flt64), values.size() * sizeof(double));
            }
          }
        }
        break;
      case 5:
        readTags(tags);
        for (const auto& p : pages) readTags(p->tags);
        break;
      case 6:
        r.U32();
        break;
      case 7:
        for (const auto& page : pages) {
          SCalPage& p = *page;
          p.autoRange_ = r.Bool8();
          p.minCounts_ = r.F64();
          p.maxCounts_ = r.F64();
          p.minRadiance_ = r.F64();
          p.maxRadiance_ = r.F64();
          p.minTemperature_ = r.F64();
          p.maxTemperature_ = r.F64();
        }
        break;
      default:
        for (const auto& page : pages) {
          SCalPage& p = *page;
          // Taken before any image of this section is added, because addImage may lengthen the
          // list and the boundary between the two kinds would be lost.
          const size_t olderKind = p.backgroundFiles.size();
          const uint32_t images = r.U32();
          if (!r.Holds(images, kSecondKindRecord)) break;
          for (uint32_t k = 0; k < images && r.ok(); ++k) {
            SBackgroundFile b;
            readImageHead(b);
            const uint32_t type = r.U8();
            r.U32();  // reserved
            const uint32_t bytes = r.U32();
            if (skipImages) {
              r.Skip(bytes);
              continue;
            }
            std::vector<uint8_t> data;
            r.Block(data, bytes);
            if (!r.ok()) break;
            b.data = rcal::BufferOf(type, data.data(), data.size());
            if (b.data) {
              addImage(p, std::move(b), olderKind);
            } else {
              refuseImage(b, type, bytes);
            }
          }
        }
        break;
    }
    // Tested after every section, so a damaged one stops the load before the next is tried. What
    // was read up to then stays in the document, and the caller has to act on the false result.
    if (!r.ok()) {
      LogDamaged(fmt::format("section {}", section).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace tqa
