// An ordered list of name and value pairs, names compared ignoring ASCII case.

#include <string>

#include "tqa/ascii.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"

namespace tqa {

// Keeps name and value pairs in the order they were added. Each access by name goes through
// FindTag, a linear scan in which the first match wins. GetTagValue leaves the list unchanged and
// gives an empty string for an unknown name, while operator[] by name appends a tag with an empty
// value, which is how SetTagValue creates one. Assigning a number to a TAG stores its text.
CTagArray::TAG& CTagArray::TAG::operator=(const std::string& text) {
  value = text;
  return *this;
}

CTagArray::TAG& CTagArray::TAG::operator=(int number) {
  value = CInt32::ToString(number);
  return *this;
}

CTagArray::TAG& CTagArray::TAG::operator=(double number) {
  value = CFlt64::ToString(number);
  return *this;
}

size_t CTagArray::FindTag(const std::string& name) const {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (ascii_case_equals(tags_[i].name, name)) return i;
  return npos;
}

std::string CTagArray::GetTagValue(const std::string& name) const {
  const size_t i = FindTag(name);
  return i == npos ? std::string() : tags_[i].value;
}

void CTagArray::SetTagValue(const std::string& name, const std::string& value) { (*this)[name].value = value; }

void CTagArray::RemoveTag(const std::string& name) {
  const size_t i = FindTag(name);
  if (i != npos) tags_.erase(tags_.begin() + static_cast<std::ptrdiff_t>(i));
}

// The reference points into the vector, so adding or removing a tag can invalidate it.
CTagArray::TAG& CTagArray::operator[](const std::string& name) {
  const size_t i = FindTag(name);
  if (i != npos) return tags_[i];
  tags_.emplace_back(name, std::string());
  return tags_.back();
}

CTagArray::TAG& CTagArray::operator[](int index) {
  static TAG none;
  return index >= 0 && static_cast<size_t>(index) < tags_.size() ? tags_[static_cast<size_t>(index)] : none;
}

}  // namespace tqa
