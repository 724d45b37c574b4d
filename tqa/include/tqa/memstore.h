#pragma once
// The settings store over a tree held in memory, one vector of nodes linked by index.
// Names match ignoring ASCII case; nodes keep the name they were created with.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/configstore.h"
#include "tqa/export.h"

namespace tqa {

class TQA_API CMemStore : public IConfigStore {
 public:
  struct TQA_API SNode {
    SNode();
    SNode(const SNode& other);
    SNode(SNode&& other) noexcept;
    SNode& operator=(const SNode& other);
    SNode& operator=(SNode&& other) noexcept;
    ~SNode();

    std::string name;
    std::string value;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
  };

  CMemStore();
  CMemStore(const CMemStore& other);
  CMemStore(CMemStore&& other) noexcept;
  CMemStore& operator=(const CMemStore& other);
  CMemStore& operator=(CMemStore&& other) noexcept;
  ~CMemStore() override;

  bool copyValue(IConfigStore& destination, const std::string& destinationKey, const std::string& sourceKey) override;
  bool list(std::vector<std::string>& names, const std::string& path) override;
  // Unhooks the node from its parent without creating anything; true in every case.
  bool unlink(const std::string& path) override;
  bool isLeaf(const std::string& path) override;
  bool isEntry(const std::string& path) override;
  std::string GetString(const std::string& key, const std::string& defaultValue) override;
  bool SetString(const std::string& key, const std::string& value) override;

  // The value at path when the node exists, looked up without creating anything.
  bool Lookup(const std::string& path, std::string& value) const;

  std::vector<SNode> nodes;

 protected:
  // The node of a resolved path, -1 when it is missing and create is false.
  int32_t GetNode(const std::string& path, bool* created, bool create, int32_t* parentIndex);
  int32_t FindNode(const std::string& path, int32_t* parentIndex) const;
  // Back to the top node alone.
  void Clear();

 private:
  int32_t Resolve(const std::string& path, bool create);
};

}  // namespace tqa
