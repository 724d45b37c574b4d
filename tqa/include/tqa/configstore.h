#pragma once
// The interface of the hierarchical settings stores: a tree of named nodes holding text,
// addressed by "/"-separated paths relative to a current path. The typed get and set
// pairs, navigation and copying are built here on the two text operations each store
// provides. Getters never fail for a missing key: the memory-based stores create it
// holding the default's text.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/geometry.h"

namespace tqa {

class TQA_API IConfigStore {
 public:
  // The rectangle {0, 0, 0, 0}, made when the library is loaded.
  static const SRect DefaultRect;

  IConfigStore();
  IConfigStore(const IConfigStore& other);
  IConfigStore& operator=(const IConfigStore& other);
  virtual ~IConfigStore();

  // currentPath = the path resolved against it; checks and creates nothing; true.
  virtual bool cd(const std::string& path);
  // The subtree below sourcePath of this store to destinationPath of destination.
  virtual bool copy(IConfigStore& destination, const std::string& destinationPath, const std::string& sourcePath);
  virtual bool copyValue(IConfigStore& destination, const std::string& destinationKey,
                         const std::string& sourceKey) = 0;
  // Appends the names of the children of path to names (not cleared first).
  virtual bool list(std::vector<std::string>& names, const std::string& path) = 0;
  // Removes the node with its subtree; this base form does nothing and returns false.
  virtual bool unlink(const std::string& path);
  virtual bool isLeaf(const std::string& path) = 0;
  virtual bool isEntry(const std::string& path) = 0;

  virtual double GetDouble(const std::string& key, double defaultValue);
  virtual bool SetDouble(const std::string& key, double value);
  virtual float GetFloat(const std::string& key, float defaultValue);
  virtual bool SetFloat(const std::string& key, float value);
  // Reads as std::stol does: throws std::invalid_argument ("invalid stol argument") for
  // a text without digits and std::out_of_range ("stol argument out of range") for a
  // number outside 32 bits.
  virtual int32_t GetInt32(const std::string& key, int32_t defaultValue);
  virtual bool SetInt32(const std::string& key, int32_t value);
  virtual uint32_t GetUInt32(const std::string& key, uint32_t defaultValue);
  virtual bool SetUInt32(const std::string& key, uint32_t value);
  virtual uint64_t GetUInt64(const std::string& key, uint64_t defaultValue);
  virtual bool SetUInt64(const std::string& key, uint64_t value);
  virtual uint16_t GetUInt16(const std::string& key, uint16_t defaultValue);
  virtual bool SetUInt16(const std::string& key, uint16_t value);
  virtual uint8_t GetUInt8(const std::string& key, uint8_t defaultValue);
  virtual bool SetUInt8(const std::string& key, uint8_t value);
  virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
  virtual bool SetString(const std::string& key, const std::string& value) = 0;
  // "{ top, left, bottom, right }"; unreadable text gives the zero rectangle.
  virtual SRect GetRect(const std::string& key, SRect defaultValue);
  virtual bool SetRect(const std::string& key, SRect value);
  // "RGB(red, green, blue)" from bits 0-7, 8-15, 16-23; unreadable text gives 0xFFFFFFFF.
  virtual uint32_t GetClr(const std::string& key, uint32_t defaultValue);
  virtual bool SetClr(const std::string& key, uint32_t value);
  virtual bool GetBool(const std::string& key, bool defaultValue);
  virtual bool SetBool(const std::string& key, bool value);

  // cd(".\" + the formatted text), the result cut at 511 bytes.
  bool cdin(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  bool cdout();

  static bool copy(IConfigStore& destination, const std::string& destinationPath, IConfigStore& source,
                   const std::string& sourcePath);

  // The text readers behind the typed getters, for callers that hold the text already.
  static int32_t ParseInt32(const std::string& text);
  static SRect ParseRect(const std::string& text);
  static uint32_t ParseClr(const std::string& text);
  static std::string FormatRect(SRect value);
  static std::string FormatClr(uint32_t value);

  std::string currentPath;
};

}  // namespace tqa
