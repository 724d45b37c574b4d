// Long recordings of 32 x 24 UInt16 frames in every writable format, at 1,000, 10,000
// and 100,000 frames, written through the registry as a host writes them and opened as a
// host opens them. Per format and length, each beside its peer in the same run:
//   write_vs_dd     the recording written and finished, over write(2) of as many bytes,
//                   one call a frame, and fsync (1: as fast as the plain write; above 1
//                   slower);
//   open_vs_pread   an open of the recording (registry, probes, the format's open, close)
//                   over open(2), pread of its first 4 KiB and close;
//   last_vs_first   the first read of the last frame after an open over the first read
//                   of frame 0 after an open (1: the last frame is as near as the first);
//   back_vs_pread   frames read backwards from the last, each, over pread of a frame's
//                   pixel bytes at the same place in the file, backwards;
//   back_vs_fwd     the same frames read backwards over read forwards (1: a frame costs
//                   the same whichever way the host walks).
// Beside them the absolute figures (open_us, first_us, last_us, back_us, fwd_us). The
// formats that merge several files by frame (SEQ-OSP and KVMOV of two presets, the
// frames alternating) are measured beside their one-file form. The recordings are
// removed after each case; the smoke run takes 100 frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smoke.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace {

using Clock = std::chrono::steady_clock;
using tqa::reduce::CReduceObjectArray;

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 24;
constexpr size_t kPixelBytes = size_t{kW} * kH * 2;
// Frames read backwards, and the opens and first reads each figure is the median of.
constexpr uint32_t kBackwards = 1000;
constexpr int kRounds = 5;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The source of each recording: 16-bit counts of one preset.
void Plain(CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = source->frameWidth = source->packetWidth = kW;
  source->imageHeight = source->frameHeight = source->packetHeight = kH;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->dataType = tqa::EDataType::UInt16;
  source->baseUnit = tqa::EUnit::Counts;
  for (auto& preset : source->presets) preset.available = false;
  source->presets[0].available = true;
  source->presets[0].frameRate = 30.0f;
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
}

void Brevix(CReduceObjectArray& records) {
  Plain(records);
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true)->basicData.Set<uint16_t>(0, 2);
  records.GetFrameInfo(0, true)->valid = true;
}

// Preset 1 as well, the frames alternating between the two.
void TwoPresets(CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(false);
  source->presetSequencing = true;
  source->numPresets = 2;
  source->presets[1] = source->presets[0];
  records.GetFrameInfo(1, true)->frameTime = records.GetFrameInfo(0, false)->frameTime;
}

void Ospren(CReduceObjectArray& records) {
  Plain(records);
  auto cal = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, 0, true);
  cal->valid = true;
  cal->R = 400000.0f;
  cal->B = 1450.0f;
  cal->F = 1.0f;
  records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, 0, true)->headerWords = 4;
}

void OsprenTwoPresets(CReduceObjectArray& records) {
  Plain(records);
  TwoPresets(records);
  for (const int p : {0, 1}) {
    auto cal = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, p, true);
    cal->valid = true;
    cal->R = 400000.0f;
    cal->B = 1450.0f;
    cal->F = 1.0f;
    records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, p, true)->headerWords = 4;
  }
}

void PlainTwoPresets(CReduceObjectArray& records) {
  Plain(records);
  TwoPresets(records);
}

void Tolvane(CReduceObjectArray& records) {
  Plain(records);
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(0, true)->valid = true;
}

struct SFormat {
  const char* name;
  const char* label;
  uint32_t createFlags;
  void (*source)(CReduceObjectArray&);
  // Frames alternate between this many presets.
  uint32_t presets = 1;
};

const SFormat kFormats[] = {
    {"QMS", "QMS", 0x80, Plain},
    {"SEQ-QRX", "SEQ-QRX", 0, Brevix},
    {"SEQ-OSP", "SEQ-OSP", 0, Ospren},
    {"SEQ-OSP", "SEQ-OSP-2presets", 0, OsprenTwoPresets, 2},
    {"ZRK", "ZRK", 0, Tolvane},
    {"KVMOV", "KVMOV", 0, Plain},
    {"KVMOV", "KVMOV-2presets", 0, PlainTwoPresets, 2},
    {"FITS", "FITS", 0, Plain},
    {"TIFF", "TIFF", 0, Plain},
};

std::string Folder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/tqa_longrecordings_" + name;
}

// The recording's files in its folder, the largest (its frames) first.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  return files;
}

std::shared_ptr<tqa::file::IImagerFile> Open(const std::string& path) {
  // A set of preset files opens whole from any of its files.
  return tqa::file::imagerFileFactory()->Open(tqa::fileSystem(), tqa::towide(path), 0x2);
}

bool Read(tqa::file::IImagerFile& file, uint32_t frame, std::vector<uint16_t>& pixels, CReduceObjectArray& records) {
  uint8_t preset = 0;
  return file.stream(0)->GetFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, kW, kH), frame, preset,
                                  records);
}

// Frame f carries its number in its first two pixels, 14 bits each (what every format
// keeps).
void Number(std::vector<uint16_t>& pixels, uint32_t f) {
  pixels[0] = static_cast<uint16_t>(f & 0x3FFF);
  pixels[1] = static_cast<uint16_t>(f >> 14);
}

bool Numbered(const std::vector<uint16_t>& pixels, uint32_t f) {
  return pixels[0] == (f & 0x3FFF) && pixels[1] == (f >> 14);
}

void BM_LongRecording(benchmark::State& state, size_t which) {
  const SFormat& format = kFormats[which];
  const auto frames = static_cast<uint32_t>(state.range(0));
  const std::string folder = Folder(std::string(format.label) + "_" + std::to_string(frames));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<uint16_t> pixels(size_t{kW} * kH);
  double writeRatio = 0, openRatio = 0, lastRatio = 0, backRatio = 0, backForwardRatio = 0;
  double openSeconds = 0, firstSeconds = 0, lastSeconds = 0, backSeconds = 0, forwardSeconds = 0;
  for (auto _ : state) {
    // The recording, written and finished as the writer's host does it.
    CReduceObjectArray records;
    format.source(records);
    auto start = Clock::now();
    {
      auto file = tqa::file::imagerFileFactory()->Create(tqa::fileSystem(), tqa::towide(folder + "/rec"), records,
                                                         format.createFlags, format.name);
      bool ok = file != nullptr;
      for (uint32_t f = 0; ok && f < frames; ++f) {
        Number(pixels, f);
        ok = file->stream(0)->PutFrame(tqa::TypedImageView(pixels.data(), tqa::EDataType::UInt16, kW, kH),
                                       static_cast<uint8_t>(f % format.presets), records);
      }
      if (!ok || !file->Finish()) {
        state.SkipWithError("the recording could not be written");
        break;
      }
      file->Close();
    }
    const double write = Seconds(start);
    const std::vector<std::string> files = Files(folder);
    uint64_t bytes = 0;
    for (const std::string& f : files) bytes += std::filesystem::file_size(f);
    // As many bytes, one write a frame, to a plain file beside it.
    const std::string plain = Folder(std::string(format.label) + "_plain");
    std::vector<uint8_t> chunk(static_cast<size_t>((bytes + frames - 1) / frames), 1);
    start = Clock::now();
    {
      const int fd = ::open(plain.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      for (uint64_t done = 0; fd >= 0 && done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - done));
        if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
        done += n;
      }
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    const double dd = Seconds(start);
    std::filesystem::remove(plain);
    writeRatio = write / dd;

    // The file the registry opens is the recording's main one: the one of its frames.
    std::string main;
    for (const std::string& f : files) {
      if (Open(f) != nullptr) {
        main = f;
        break;
      }
    }
    if (main.empty()) {
      state.SkipWithError("the recording does not open");
      break;
    }
    std::vector<double> opens, peers, firsts, lasts;
    for (int r = 0; r < kRounds; ++r) {
      start = Clock::now();
      Open(main).reset();
      opens.push_back(Seconds(start));
      start = Clock::now();
      const int fd = ::open(main.c_str(), O_RDONLY);
      std::vector<uint8_t> head(4096);
      benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
      ::close(fd);
      peers.push_back(Seconds(start));
      for (const uint32_t which : {0u, frames - 1}) {
        auto file = Open(main);
        CReduceObjectArray frameRecords;
        start = Clock::now();
        const bool ok = file != nullptr && Read(*file, which, pixels, frameRecords);
        (which == 0 ? firsts : lasts).push_back(Seconds(start));
        if (!ok || !Numbered(pixels, which)) state.SkipWithError("a frame does not read back");
      }
    }
    openSeconds = Median(opens);
    openRatio = openSeconds / Median(peers);
    firstSeconds = Median(firsts);
    lastSeconds = Median(lasts);
    lastRatio = lastSeconds / firstSeconds;

    // Backwards from the last frame, once the recording is open, beside pread of a
    // frame's pixels where the frames lie in the main file.
    const uint32_t back = std::min(frames, tqabench::Smoke() ? 10u : kBackwards);
    {
      auto file = Open(main);
      CReduceObjectArray frameRecords;
      Read(*file, frames - 1, pixels, frameRecords);
      start = Clock::now();
      for (uint32_t k = 0; k < back; ++k) Read(*file, frames - 1 - k, pixels, frameRecords);
      backSeconds = Seconds(start) / back;
      // The same frames forwards.
      start = Clock::now();
      for (uint32_t k = back; k > 0; --k) Read(*file, frames - k, pixels, frameRecords);
      forwardSeconds = Seconds(start) / back;
    }
    backForwardRatio = backSeconds / forwardSeconds;
    const int fd = ::open(main.c_str(), O_RDONLY);
    const uint64_t size = std::filesystem::file_size(main);
    start = Clock::now();
    for (uint32_t k = 0; k < back; ++k) {
      const uint64_t at = (size / frames) * (frames - 1 - k);
      benchmark::DoNotOptimize(::pread(fd, pixels.data(), kPixelBytes, static_cast<off_t>(at)));
    }
    const double preadSeconds = Seconds(start) / back;
    ::close(fd);
    backRatio = backSeconds / preadSeconds;
  }
  std::filesystem::remove_all(folder);
  state.counters["write_vs_dd"] = writeRatio;
  state.counters["open_vs_pread"] = openRatio;
  state.counters["last_vs_first"] = lastRatio;
  state.counters["back_vs_pread"] = backRatio;
  state.counters["back_vs_fwd"] = backForwardRatio;
  state.counters["open_us"] = openSeconds * 1e6;
  state.counters["first_us"] = firstSeconds * 1e6;
  state.counters["last_us"] = lastSeconds * 1e6;
  state.counters["back_us"] = backSeconds * 1e6;
  state.counters["fwd_us"] = forwardSeconds * 1e6;
}

// One benchmark a format, "LongRecording/<format>/frames:<n>".
const bool registered = [] {
  for (size_t f = 0; f < std::size(kFormats); ++f) {
    auto* b = benchmark::RegisterBenchmark((std::string("LongRecording/") + kFormats[f].label).c_str(),
                                           BM_LongRecording, f);
    if (tqabench::Smoke()) {
      b->Arg(100);
    } else {
      for (const int64_t frames : {1000, 10000, 100000}) b->Arg(frames);
    }
    b->ArgName("frames")->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
