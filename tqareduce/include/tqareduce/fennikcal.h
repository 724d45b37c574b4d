#pragma once
// The factory calibration of one preset of a Fennik camera: the counts-to-radiance
// polynomial, the Planck constants, the atmosphere-model constants, the calibrated
// ranges, a temperature polynomial, the band limits and an optional two-column lookup
// table that the record owns. Nothing in the kit computes with the table, the temperature
// polynomial or the band limits; they travel with the record through copies and files.
//
// Stored from version 0x10001 as a packed 512-byte record (little-endian whatever the
// stream's byte-order flag says) followed by the two columns as raw doubles; version
// 0x10000 and earlier stored the fields as typed values with the columns raw in between.

#include <cstdint>
#include <memory>
#include <vector>

#include "tqareduce/export.h"
#include "tqareduce/reduceobject.h"

namespace tqa::reduce {

// The calibration's own fields but the table, so that they can be reset, copied without
// the table and compared as one value.
struct SFennikFactoryCal {
  // Order of the counts-to-radiance polynomial: 0 to 6, or -1 and -2 (background forms).
  int32_t polyOrder = 0;
  double coeff[7] = {};  // C0 to C6, lowest power first
  double bgValue = 0.0;  // background counts of the orders -1 and -2
  // Planck constants of the radiance R / (exp(B / T) - F).
  double R = 0.0;
  double B = 0.0;
  double F = 0.0;
  int32_t tempPolyOrder = 0;
  double tempCoeff[7] = {};
  double bandpassHigh = 0.0;
  double bandpassLow = 0.0;
  // Constants X, alpha1, alpha2, beta1, beta2 of the atmospheric transmission.
  double atmX = 0.0;
  double atmA1 = 0.0;
  double atmA2 = 0.0;
  double atmB1 = 0.0;
  double atmB2 = 0.0;
  float minTemp = 0.0f;  // Celsius
  float maxTemp = 0.0f;
  float minRad = 0.0f;
  float maxRad = 0.0f;
  uint16_t minCounts = 0;
  uint16_t maxCounts = 0;

  friend bool operator==(const SFennikFactoryCal&, const SFennikFactoryCal&) = default;
};

class TQAREDUCE_API CFennikFactoryCalReduceObject : public IReduceObject, public SFennikFactoryCal {
 public:
  static constexpr uint32_t kVersion = 0x10001;
  static constexpr uint32_t kRecordSize = 512;
  // Record versions from this one on are refused.
  static constexpr uint32_t kRecordVersionLimit = 0x20000;
  // A column's byte count travels as a 32-bit size: tables hold fewer entries than this.
  static constexpr int32_t kLutSizeLimit = int32_t{1} << 29;

  // 7ED232C7-2ECF-4552-BB67-D406D5E87E61, registered as "FennikFactoryCal".
  static const SGuid typeID;
  static SGuid classTypeID() noexcept { return typeID; }
  static bool Register();

  // Not valid, not per frame or preset, persisted, version 0x10001, every field 0, no table.
  CFennikFactoryCalReduceObject();
  // Every base field (the version too) and every field; the copy owns columns of its own.
  CFennikFactoryCalReduceObject(const CFennikFactoryCalReduceObject&) = default;
  CFennikFactoryCalReduceObject& operator=(const CFennikFactoryCalReduceObject&) = default;
  ~CFennikFactoryCalReduceObject() override;

  // The same record without its table (lutSize 0): for holders that compute with the
  // calibration and have no use for the table.
  CFennikFactoryCalReduceObject CopyWithoutTable() const;

  SGuid GetTypeID() const override;
  const char* GetName() const override;
  bool IsCalObj() const override;
  // The copy, with columns of its own, keeps its own class version.
  std::shared_ptr<IReduceObject> Duplicate() const override;
  // Not valid, every field 0, the table released.
  void Default() override;
  // Default, then the packed record and the table (from version 0x10001) or the typed
  // fields (up to 0x10000). A record cut short, with a size field other than 512 or a
  // version of 0x20000 or later is refused whole. A table length of 2^29 or more, or one
  // whose two columns need more bytes than the stream still holds, is refused before
  // anything is allocated for it; a stream that cannot tell its size has its columns
  // grown as their bytes arrive. A failed table leaves no table; the fields read before
  // the failure stay.
  [[nodiscard]] bool Load(IFile* file, uint32_t version, uint32_t flags) override;
  // The packed record, then both columns. Without both columns (each of at least lutSize
  // entries) the table length is 0 and no column is written; a table of 2^29 entries or
  // more is refused and nothing is written.
  bool Save(IFile* file, uint32_t flags) const override;

  // Releases both columns; for 0 < n < 2^29 makes two columns of n zeros. Always true for
  // n below the limit; a larger n leaves no table and gives false.
  [[nodiscard]] bool CreateLUT(int32_t n);
  // The table length Save writes: lutSize when both columns hold it, else 0.
  int32_t StoredLutSize() const noexcept;

  std::vector<double> lutColumn1;
  std::vector<double> lutColumn2;
  // Entries per column; 0 when there is no table.
  int32_t lutSize = 0;

 private:
  void ClearLUT() noexcept;
  [[nodiscard]] bool LoadPacked(IFile* file);
  [[nodiscard]] bool LoadTyped(IFile* file);
  // Both columns of n entries from the stream; false, no table, when they are refused or
  // do not arrive whole.
  [[nodiscard]] bool LoadTable(IFile* file, int32_t n);
};

}  // namespace tqa::reduce
